// The preset page's moves of local show files: to the connected processor and its cascade,
// to a file the user picks, and from files the user picks into the preset folder.

#include "PresetScreen.h"

#include "engine/PresetTransfer.h"
#include "engine/platform/FileReplacement.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/toolkit/platform/FileChoosers.h"
#include "messaging/DataFolders.h"
#include "messaging/OscAddresses.h"
#include "messaging/VornaLog.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    // Units whose version number is below this get the file as one message with a blob; from this
    // number on they get it as a series of segment messages.
    constexpr int firstSegmentVersion = 40100;
    constexpr int segmentPauseNs = 10000;

    const juce::String transferringText ("Transferring preset "),
        loadingAfterwardsText (" to processor and loading it automatically afterwards.");
    const juce::String cascadeMismatchText (
        "Cascade Device Mismatch. Transferring to this device but not to ALL devices of the cascade.");
    const juce::String notFoundText (" cannot be transferred as it cannot be found.");
    const juce::String alreadyThereText (" already exists on the processor and was not transferred.");
    const juce::String emptyText (" is empty and was not transferred.");
    const juce::String backupCut ("_[bkup");
    const juce::String showExtension (".VORNAshow"), personalExtension (".wup");

    const juce::String exportTitle ("Save VORNA Show File as "), exportFailedText (" could not be exported to ");
    const juce::String importTitle ("Import VORNA Show Files:"), importInitialName ("Showfile");
    const juce::String importedText (" imported into VORNA:app."),
        importFailedText ("ERROR: Preset could not be imported into VORNA:app.");

    // Shows a message on the page's window; without a window it is only logged, as the
    // window would log it.
    void tellUser (MainVORNAappComponent* main, const juce::String& text, bool isError, bool isWarning)
    {
        if (main != nullptr)
            main->showConfirmation (text, isError, isWarning);
        else
            VornaLog::write ("CRITICAL: CONFIRMATION: " + text);
    }

    // The text from its last "(" on; a text without one is its own suffix.
    juce::String cascadeSuffixOf (const juce::String& text)
    {
        // "Hall (A)" gives "(A)", while "Hall" gives "Hall". Two texts without a bracket therefore
        // have the same suffix only when they are equal as a whole.
        const int at = text.lastIndexOfChar ('(');
        return at < 0 ? text : text.substring (at);
    }

    // "Tour_(A)" with the suffix "(B)" gives "Tour_(B)". A text without a bracket counts as all
    // suffix, so it is dropped entirely and the new suffix alone remains.
    juce::String withCascadeSuffix (const juce::String& text, const juce::String& suffix)
    {
        return text.dropLastCharacters (cascadeSuffixOf (text).length()) + suffix;
    }

    // Unlike cascadeSuffixOf, this leaves a text without a bracket whole: "Tour(A)" gives "Tour",
    // and "Tour" stays "Tour".
    juce::String cutBeforeLastBracket (const juce::String& text)
    {
        const int at = text.lastIndexOfChar ('(');
        return at < 0 ? text : text.substring (0, at);
    }

    // Existing CRLF pairs are first reduced to LF. Without that step the second replacement would
    // turn "\r\n" into "\r\r\n".
    juce::String withCrlfLineEnds (const juce::String& text)
    {
        return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
    }

    // The byte count leaves out the terminating zero, so files written from this block hold the
    // text alone.
    juce::MemoryBlock bytesOf (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }
}

//==============================================================================
void PresetScreen::transferPresetToProcessor (const juce::String& name, bool loadAfterwards)
{
    // Without a connection nothing is sent and no message is shown.
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    auto* main = getMainComponent();
    const auto source = getPresetSource (name);
    const auto cleaned = cleanPresetName (name, false, false);

    // This appears before any file has been looked up, so a "not found", "empty" or "already
    // exists" message can still follow it.
    if (loadAfterwards)
        tellUser (main, transferringText + cleaned + loadingAfterwardsText, false, false);

    // The file key selects the local files; a backup is sent under the name of its show.
    const auto fileKey = cleaned;
    auto transferName = cleaned;
    if (source == PresetSource::Backup)
    {
        // The marker is searched without regard to case: "Hall_[bkup 2]" is sent as "Hall". A
        // backup name without the marker is sent whole.
        const int cut = transferName.indexOfIgnoreCase (backupCut);
        if (cut >= 0)
            transferName = transferName.substring (0, cut);
    }

    // When the connected device is itself the application, the loop below sends to the
    // connection's own address and port instead of those in the device list.
    const bool toApp = isConnectedDeviceType (applicationType);
    // The personal extension needs both conditions: isSurfaceOrApp() holds and the source is not
    // an application show. In every other case the show extension is used.
    const auto extension = isSurfaceOrApp() && source != PresetSource::AppShow ? personalExtension : showExtension;
    // This message holds only the file name here. The loop adds the content to a copy for each
    // device, because the cascade's devices can need different files.
    oscpkt::Message whole (OscAddresses::controlPresetCopyFromRemote.getText().toStdString());
    whole.pushStr ((transferName + extension).toStdString());
    // The segments carry the name without its bracket part, so each device is sent the same name
    // even though the file behind it differs: "Tour(A)" becomes "Tour.VORNAshow".
    const auto segmentName = cutBeforeLastBracket (transferName) + extension;

    const auto userName = connection->getUserName();
    const auto currentAddress = connection->getTargetAddress();
    const int currentPort = connection->getTargetPort();
    const auto shows = connection->getPresetList();
    const int version = getUnitVersionNumber();

    // The cascade's processors, or the connected one alone.
    auto devices = connection->getSecondaryDeviceList();
    // The substitute entry has the connection's own address and port, so the address check in the
    // loop does not skip it, even when the suffixes do not match.
    if (devices.isEmpty())
        devices.add ({ userName, userName, currentAddress, currentPort, connection->getDeviceType(), 2 });

    // In this loop "continue" gives up on one device and goes on with the next. The one "return"
    // gives up on all the remaining devices too.
    for (auto& device : devices)
    {
        // Each processor of a cascade gets the show of its own suffix.
        auto key = fileKey;
        // This compares the connected unit with the chosen file, not with the device of this turn,
        // so the result is the same for each device. Connected to "Hall (A)" with the file
        // "Tour_(A)", both suffixes are "(A)", and for the device "Hall (B)" the key becomes
        // "Tour_(B)". The replacement turns a suffix such as "(B_)" into "(B)".
        const bool matching = cascadeSuffixOf (userName).equalsIgnoreCase (cascadeSuffixOf (fileKey));
        if (matching)
            key = withCascadeSuffix (key, cascadeSuffixOf (device.name)).replace ("_)", ")");
        else if (userName.endsWith (")"))
            tellUser (main, cascadeMismatchText, false, true);

        // The list is asked for the key without ".xml", and with this device's suffix already in
        // place. GUI test mode goes on with the transfer even if the show exists.
        if (shows.contains (key.replace (".xml", "")) && ! isGuiTestModeActive())
        {
            tellUser (main, "Preset " + key + alreadyThereText, false, true);
            // This ends the whole transfer, not just this device's turn. Devices handled in
            // earlier turns have already been sent their show.
            return;
        }

        const auto path = findLocalTransferFile (key);
        const auto address = toApp ? currentAddress : device.address;
        const int port = toApp ? currentPort : device.port;

        // Without a matching suffix every device would get the same file, so only the one at the
        // connected address is served and the others are logged and skipped. For an application
        // the address is the connection's own, and this check does not apply.
        if (! toApp && ! matching && address != currentAddress)
        {
            VornaLog::write ("INFO: Not sending to " + address.toString() + " because i am connected to "
                             + currentAddress.toString() + " or it does not match Cascade");
            continue;
        }

        // An empty path means that no local file was found. It is kept out of the juce::File
        // constructor, which expects an absolute path.
        const juce::File file (path.isNotEmpty() ? juce::File (path) : juce::File());
        if (path.isEmpty() || ! file.existsAsFile())
        {
            tellUser (main, "Preset " + key + notFoundText, true, false);
            continue;
        }

        // The older way reads the whole file into memory and sends it as a single message: the
        // name, then the content as a blob.
        if (version < firstSegmentVersion)
        {
            juce::MemoryBlock content;
            if (! file.loadFileAsData (content))
            {
                VornaLog::write ("ERROR: File load failed! " + file.getFullPathName());
                tellUser (main, "Preset " + key + notFoundText, true, false);
                continue;
            }

            // An empty file is a warning to the user, not an error, and nothing is sent for it.
            if (content.isEmpty())
            {
                tellUser (main, "Preset " + key + emptyText, false, true);
                continue;
            }

            // The blob goes into a copy. Added to the shared message, it would still be there for
            // the next device, which would then receive two blobs.
            auto copy = whole;
            copy.pushBlob (content.getData(), content.getSize());
            if (! copy.isOk())
            {
                VornaLog::write ("ERROR: Message error! " + file.getFullPathName());
                continue;
            }

            connection->sendAndDestroy (address, port, std::move (copy));
            continue;
        }

        // The stream is opened anew for each device, since the key, and with it the file, can
        // change from one turn to the next.
        juce::FileInputStream in (file);
        if (! in.openedOk())
        {
            VornaLog::write ("ERROR: File load failed! " + in.getStatus().getErrorMessage());
            tellUser (main, "Preset " + key + notFoundText, true, false);
            continue;
        }

        // No segments at all is taken to mean an empty file and is reported just as in the
        // single-message case.
        auto segments = makePresetSegmentMessages (OscAddresses::controlPresetSeg.getText(), segmentName, in, {});
        if (segments.empty())
        {
            tellUser (main, "Preset " + key + emptyText, false, true);
            continue;
        }

        // The flag is appended to each segment, not just to the last one, and comes after the
        // arguments that makePresetSegmentMessages has put in. It has to be added before the
        // segments are sent below.
        for (auto& segment : segments)
            segment.pushBool (loadAfterwards);

        connection->sendToMany (address, port, segments, false, false, segmentPauseNs);
    }
}

// The bare key is tried first, then the key with the list suffix of an application show, a backup
// and a user preset, in that order. The first hit wins and stops further lookups; an empty result
// means that no such file is known.
juce::String PresetScreen::findLocalTransferFile (const juce::String& key) const
{
    // The key names the show without its list suffix; the page's scan lists shows of this
    // application and personal presets only with theirs.
    auto path = getLocalPresetFile (key);
    for (auto source : { PresetSource::AppShow, PresetSource::Backup, PresetSource::UserPreset })
        if (path.isEmpty())
            path = getLocalPresetFile (key + PresetNames::suffixOf (source));
    return path;
}

//==============================================================================
void PresetScreen::exportShowFile (const juce::String& name, bool plainXml)
{
    // GUI test mode must not open the file dialog, so the export ends before anything is read or
    // written.
    if (isGuiTestModeActive())
        return;

    auto* main = getMainComponent();
    const auto path = getLocalPresetFile (name);
    // An unknown name gives the null file here. The dialog still opens, and the export then fails
    // at the existence check and tells the user.
    const juce::File stored (path.isNotEmpty() ? juce::File (path) : juce::File());
    const auto cleaned = cleanPresetName (name, false, false);
    // The extension without its point: "Tour.VORNAshow" gives "VORNAshow", and a file without an
    // extension gives an empty text, for which the dialog later offers "*".
    auto offered = stored.getFileExtension().fromFirstOccurrenceOf (".", false, false);
    auto toCopy = stored;

    // Plain XML: the show decompressed into a temporary file that is then copied, or, for a
    // compressed ".xml" show, the show itself rewritten as plain XML. Either is written
    // beside its target and moved over it, so that a failure leaves every file as it was.
    std::unique_ptr<juce::TemporaryFile> plain;
    // In personal mode, or when the stored file is missing, the request for plain XML is passed
    // over and the stored file is exported as it is.
    if (plainXml && userMode() != personalMode && stored.existsAsFile())
    {
        juce::FileInputStream in (stored);
        if (! in.openedOk())
        {
            VornaLog::write ("ERROR: File load failed! " + in.getStatus().getErrorMessage());
        }
        else
        {
            // The decompressor does not own the file stream (false), so the stream must outlive
            // it; both end with this block. If no text comes out, the copy source and the offered
            // extension stay unchanged and the stored file is exported.
            juce::GZIPDecompressorInputStream unzipped (&in, false, juce::GZIPDecompressorInputStream::zlibFormat);
            const auto text = unzipped.readEntireStreamAsString();

            if (text.isNotEmpty())
            {
                const auto content = bytesOf (withCrlfLineEnds (text));
                const auto sibling = stored.withFileExtension ("xml");

                // Both paths are equal when the stored show already ends in ".xml". The stored
                // file is then itself rewritten, so in this case an export also changes the preset
                // folder, even if the user cancels the dialog afterwards.
                if (sibling == stored)
                {
                    if (! writePresetFileSafely (stored, content))
                        VornaLog::write ("ERROR: " + stored.getFullPathName() + " could not be rewritten as plain XML.");
                    offered = "xml";
                }
                else
                {
                    // A juce::TemporaryFile deletes its file when it is destroyed. Its owner is
                    // therefore declared outside this block, so that the file still exists when it
                    // is copied after the dialog.
                    plain = std::make_unique<juce::TemporaryFile> (sibling.getFileName());
                    if (plain->getFile().replaceWithData (content.getData(), content.getSize()))
                    {
                        // The source is switched only after a complete write. If the write fails,
                        // the stored file is exported under its own extension.
                        toCopy = plain->getFile();
                        offered = "xml";
                    }
                    else
                    {
                        VornaLog::write ("ERROR: " + plain->getFile().getFullPathName() + " could not be written.");
                    }
                }
            }
        }
    }

    auto initialName = cleaned;
    // "Tour" with the extension "xml" becomes "Tour.xml", while a name that already ends so, in
    // any case, is not given a second one.
    if (offered.isNotEmpty() && ! initialName.endsWithIgnoreCase ("." + offered))
        initialName << "." << offered;

    FileChoosers::Request request;
    request.title = exportTitle + offered;
    request.initialFile = getDocumentsFolder().getChildFile (initialName);
    request.patterns = offered.isNotEmpty() ? "*." + offered : juce::String ("*");
    request.saving = true;

    const auto chosen = FileChoosers::chooseFileToSave (request, this);
    // The null file means that the user cancelled. Choosing the source itself ends quietly as
    // well, as there is nothing to copy.
    if (chosen == juce::File() || chosen.getFullPathName().equalsIgnoreCase (toCopy.getFullPathName()))
        return;

    // The order matters: a missing source stops the chain before a folder is created.
    // createDirectory also succeeds when the folder is already there.
    bool copied = toCopy.existsAsFile() && chosen.getParentDirectory().createDirectory().wasOk() && ! chosen.isDirectory();
    if (copied)
    {
        // The copy is first made in the target's own folder, so that an interrupted copy does not
        // leave a half-written target. The temporary file is removed when this block ends if it
        // still exists.
        juce::TemporaryFile beside (chosen, juce::TemporaryFile::useHiddenFile);
        copied = toCopy.copyFileTo (beside.getFile()) && replaceFileAtomically (beside.getFile(), chosen);
    }

    if (! copied)
    {
        VornaLog::write ("ERROR: " + toCopy.getFullPathName() + " could not be copied to " + chosen.getFullPathName());
        tellUser (main, "ERROR: Preset " + cleaned + exportFailedText + chosen.getFullPathName(), true, false);
    }
}

//==============================================================================
void PresetScreen::openImportChooser()
{
    FileChoosers::Request request;
    request.title = importTitle;
    request.initialFile = getDocumentsFolder().getChildFile (importInitialName);
    // In personal mode, or when connected to a control surface or an application, only personal
    // presets are offered.
    request.patterns = userMode() == personalMode || isConnectedDeviceTypeIn ({ controlSurfaceType, applicationType })
                         ? "*.wup"
                         : "*.wup;*.xml;*.VORNAshow";

    // The chooser is kept in a member because it must outlive this method while its window is
    // open.
    importChooser = FileChoosers::makeChooser (request, this);

    // The callback can come after the page has been closed. The safe pointer is then null and the
    // choice is dropped.
    juce::Component::SafePointer<PresetScreen> page (this);
    FileChoosers::launchToOpenFiles (*importChooser, request, [page] (const juce::Array<juce::File>& files)
    {
        if (page != nullptr)
            page->importPresetFiles (files);
    });
}

// Each file is handled by itself, so one failure does not stop the rest. A preset of the same name
// in the folder is replaced without asking.
void PresetScreen::importPresetFiles (const juce::Array<juce::File>& files)
{
    const auto folder = getPresetsFolder();

    for (auto& file : files)
    {
        // Blanks are removed, both plain and written as "%20": "My Show%20A.wup" becomes
        // "MyShowA.wup". Files whose names differ only in blanks share one target, and the later
        // one replaces the earlier.
        const auto targetName = file.getFileName().removeCharacters (" ").replace ("%20", "");
        const auto target = folder.getChildFile (targetName);

        // Written beside the target and moved over it: a failure leaves the previous file.
        juce::MemoryBlock content;
        // The name checks come before any reading or writing: a name that is empty after the
        // blanks are removed, or that would lead out of the preset folder, is refused. The size
        // comparison at the end also counts a file that was not written in full as a failure.
        const bool imported = targetName.isNotEmpty() && targetName != "." && targetName != ".."
                           && target.getParentDirectory() == folder && file.loadFileAsData (content)
                           && writePresetFileSafely (target, content) && target.getSize() == (juce::int64) content.getSize();

        // In GUI test mode the import itself has taken place, but its result is neither shown nor
        // logged.
        if (isGuiTestModeActive())
            continue;

        if (imported)
        {
            MainVORNAappComponent::showConfirmationEverywhere ("Preset " + target.getFileName() + importedText);
        }
        else
        {
            VornaLog::write ("ERROR: " + file.getFullPathName() + " could not be imported as " + target.getFullPathName());
            MainVORNAappComponent::showConfirmationEverywhere (importFailedText);
        }
    }
}
