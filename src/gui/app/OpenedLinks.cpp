/*
 * Turns a URL into either a file import or an OSC message, depending on its scheme and prefix. The
 * text helpers run in sequence: the link is decoded first, then the message text is cut out of it
 * and parsed. Imports and sends wait in a confirmation callback that may outlive the window, while
 * messages for the application itself are handled at once.
 */
#include "OpenedLinks.h"

#include "MainVORNAappComponent.h"
#include "messaging/DataFolders.h"
#include "messaging/OscMessageText.h"
#include "messaging/VornaLog.h"

juce::String OpenedLinks::getLinkText (const juce::URL& url)
{
    // Plus signs become blanks before the escapes are decoded, so an escaped plus ("%2B") survives
    // as a real "+".
    return juce::URL::removeEscapeChars (url.toString (true).replaceCharacter ('+', ' '));
}

juce::String OpenedLinks::getMessageText (const juce::String& linkText)
{
    // "vornaapp:osc?/a&1" becomes "/a 1", the form the message parser is given.
    return linkText.fromFirstOccurrenceOf ("?", false, true).replaceCharacter ('&', ' ');
}

juce::File OpenedLinks::getImportDestination (const juce::File& source, const juce::File& folder)
{
    // Returning the source itself lets importFile see that nothing has to be copied.
    if (source.getParentDirectory() == folder)
        return source;

    const auto destination = folder.getChildFile (source.getFileName());
    return destination.exists() ? destination.getNonexistentSibling (true) : destination;
}

namespace
{
    void importFile (const juce::File& source, MainVORNAappComponent* window)
    {
        window->askForConfirmation ("IMPORT FILE", "Import " + source.getFileName() + " into the presets folder?",
                                    [source, safeWindow = juce::Component::SafePointer<MainVORNAappComponent> (window)] (bool ok)
        {
            // The safe pointer turns null when the window is deleted while the question is open,
            // so it is tested before each use of the window.
            if (! ok || safeWindow == nullptr)
                return;

            // Worked out only after the answer, so that a name taken in the meantime still leads
            // to a free sibling.
            const auto destination = OpenedLinks::getImportDestination (source, getPresetsFolder());

            if (destination != source && ! source.copyFileTo (destination))
            {
                VornaLog::write ("ERROR: Could not import " + source.getFullPathName());
                return;
            }

            MainVORNAappComponent::showConfirmationEverywhere (destination.getFileName() + OpenedLinks::importedSuffix);
            // Passes on the destination, not the source, so the window works with the copy in the
            // presets folder.
            safeWindow->filesDropped (juce::StringArray (destination.getFullPathName()), 0, 0);
        });
    }

    void sendAfterConfirmation (const oscpkt::Message& message, MainVORNAappComponent* window, bool broadcast)
    {
        const auto& connection = window->getConnection();
        const auto target = broadcast ? juce::String ("every device on the network")
                                      : connection.getTargetAddress().toString() + ":"
                                            + juce::String (connection.getTargetPort());

        window->askForConfirmation ("SEND OSC MESSAGE", "A link asks to send\n" + oscMessageToString (message)
                                                            + "\nto " + target + ".",
                                    [message, broadcast, safeWindow = juce::Component::SafePointer<MainVORNAappComponent> (window)] (bool ok)
        {
            // Refusal and a vanished window end alike: nothing is sent.
            if (! ok || safeWindow == nullptr)
                return;

            if (broadcast)
                safeWindow->getConnection().broadcastMessage (message, false);
            else
                safeWindow->sendToUnit (message);
        });
    }
}

void OpenedLinks::handle (const juce::URL& url, MainVORNAappComponent* window)
{
    if (window == nullptr)
        return;

    const auto text = getLinkText (url);

    if (url.isLocalFile())
    {
        const auto file = url.getLocalFile();
        // Opening the file for a moment proves it readable before the user is asked; an unreadable
        // one is dropped silently.
        if (file.existsAsFile() && juce::FileInputStream (file).openedOk())
            importFile (file, window);
        return;
    }

    if (! text.startsWithIgnoreCase ("vornaapp"))
        return;

    const auto message = parseOscMessageFromText (getMessageText (text));
    const auto address = juce::String (message.addressPattern());

    // The "?" belongs to each prefix: without it, "vornaapp:jqz" would also match the broadcast
    // links starting with "vornaapp:jqzbc".
    if (text.startsWith ("vornaapp:osc?") || text.startsWith ("vornaapp:app?"))
    {
        VornaLog::write ("ERROR: Called to handle in app " + oscMessageToString (message));
        window->handleIncomingMessage (SenderClassifier::linkSender, message, address, false);
    }
    else if (text.startsWith ("vornaapp:jqz?"))
    {
        VornaLog::write ("ERROR: Called to handle in jqz " + oscMessageToString (message));
        sendAfterConfirmation (message, window, false);
    }
    else if (text.startsWith ("vornaapp:jqzbc?"))
    {
        VornaLog::write ("ERROR: Called to handle in jqz as broadcast " + oscMessageToString (message));
        sendAfterConfirmation (message, window, true);
    }
}
