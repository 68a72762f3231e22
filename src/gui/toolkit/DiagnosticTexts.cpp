/*
 * Builds plain report texts by asking the framework, the operating system, the remote device list
 * or a given property set, and returns them as new strings. The system report is the composite: it
 * writes labelled blocks itself and then inserts the file-system roots, display, IP and MAC texts
 * from their own functions, so a change in one of those also changes the report. The remote dump,
 * the shortcut line and the settings list stand alone. The machine texts end their lines with
 * "\r\n", these three with "\n". Only the remote dump takes a lock.
 */
#include "DiagnosticTexts.h"

#include "messaging/SecretRedaction.h"
#include "messaging/RscLockGuards.h"
#include "remote/RscOSCRemoteDevice.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    constexpr const char* crlf = "\r\n";

    // The label is a plain pointer, so it must outlive the appendBlock call; the string literals
    // used here do. Labels carry their own colon and padding blanks, which align the values of a
    // block in a fixed-width font.
    struct Line
    {
        const char* label;
        juce::String value;
    };

    // Writes the lines in list order and closes the block with an empty line, so callers add no
    // separator between blocks. An empty value still leaves its label in the text.
    void appendBlock (juce::String& text, std::initializer_list<Line> lines)
    {
        for (auto& line : lines)
            text << line.label << line.value << crlf;
        text << crlf;
    }

    juce::String special (juce::File::SpecialLocationType type)
    {
        return juce::File::getSpecialLocation (type).getFullPathName();
    }
}

juce::String getSystemStatisticsText()
{
    using Stats = juce::SystemStats;
    using F = juce::File;
    juce::String text;

    text << "Here are a few system statistics..." << crlf << crlf;
    // The current time has seconds and the 12-hour form, the build date no time of day. The "0" is
    // the text a duration of zero gets.
    appendBlock (text, {
        { "Time and date:    ", juce::Time::getCurrentTime().toString (true, true, true, false) },
        { "System up-time:   ", juce::RelativeTime::milliseconds ((juce::int64) juce::Time::getMillisecondCounterHiRes())
                                    .getDescription ("0") },
        { "Compilation date: ", juce::Time::getCompilationDate().toString (true, false) } });
    appendBlock (text, {
        { "Operating system: ", Stats::getOperatingSystemName() },
        { "Host name:        ", Stats::getComputerName() },
        { "Device type:      ", Stats::getDeviceDescription() },
        { "Manufacturer:     ", Stats::getDeviceManufacturer() },
        { "User logon name:  ", Stats::getLogonName() },
        { "Full user name:   ", Stats::getFullUserName() },
        { "User region:      ", Stats::getUserRegion() },
        { "User language:    ", Stats::getUserLanguage() },
        { "Display language: ", Stats::getDisplayLanguage() } });
    appendBlock (text, {
        { "Number of logical CPUs:  ", juce::String (Stats::getNumCpus()) },
        { "Number of physical CPUs: ", juce::String (Stats::getNumPhysicalCpus()) },
        { "Memory size:             ", juce::String (Stats::getMemorySizeInMegabytes()) + " MB" },
        { "CPU vendor:              ", Stats::getCpuVendor() },
        { "CPU model:               ", Stats::getCpuModel() },
        { "CPU speed:               ", juce::String (Stats::getCpuSpeedInMegahertz()) + " MHz" } });
    appendBlock (text, {
        { "Current working directory:  ", F::getCurrentWorkingDirectory().getFullPathName() },
        { "Current application file:   ", special (F::currentApplicationFile) },
        { "Current executable file:    ", special (F::currentExecutableFile) },
        { "Invoked executable file:    ", special (F::invokedExecutableFile) } });
    appendBlock (text, {
        { "User home folder:               ", special (F::userHomeDirectory) },
        { "User desktop folder:            ", special (F::userDesktopDirectory) },
        { "User documents folder:          ", special (F::userDocumentsDirectory) },
        { "User application data folder:   ", special (F::userApplicationDataDirectory) },
        { "User music folder:              ", special (F::userMusicDirectory) },
        { "User movies folder:             ", special (F::userMoviesDirectory) },
        { "User pictures folder:           ", special (F::userPicturesDirectory) },
        { "Common application data folder: ", special (F::commonApplicationDataDirectory) },
        { "Common documents folder:        ", special (F::commonDocumentsDirectory) },
        { "Local temp folder:              ", special (F::tempDirectory) } });

    text << "File System roots: " << getFileSystemRootsText() << crlf;
    text << "Free space in home folder: "
         << F::descriptionOfSizeInBytes (F::getSpecialLocation (F::userHomeDirectory).getBytesFreeOnVolume()) << crlf
         << crlf;

    // The display text ends without a line end, so the first line end closes its last line and the
    // second leaves a blank one. The address lists below close their own lines and need just one
    // more.
    text << getDisplayInfoText() << crlf << crlf;
    text << "Network IP addresses: " << crlf << getIpAddressList() << crlf;
    text << "Network card MAC addresses: " << crlf << getMacAddressList() << crlf;
    return text;
}

juce::String getDisplayInfoText()
{
    juce::String text;

    // Desktop is used only when a message manager already exists; asking for it this way does not
    // create one. In a process without a GUI the display list is left out and the orientation line
    // alone remains.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        const auto& displays = juce::Desktop::getInstance().getDisplays().displays;

        for (int i = 0; i < displays.size(); ++i)
        {
            const auto& d = displays.getReference (i);
            // Displays are counted from 1 in the text but from 0 in the array, so the entry at
            // index 0 reads "Display 1".
            text << "Display " << (i + 1) << (d.isMain ? " (main)" : "") << ":" << crlf
                 << "  Total area: " << d.totalArea.toString() << crlf
                 << "  User area:  " << d.userArea.toString() << crlf
                 << "  DPI: " << d.dpi << crlf
                 << "  Scale: " << d.scale << crlf
                 << crlf;
        }
    }

    return text + "Orientation: Upright";
}

juce::String getIpAddressList()
{
    juce::String text;
    // The false leaves IPv6 addresses out.
    for (auto& address : juce::IPAddress::getAllAddresses (false))
        text << "   " << address.toString() << crlf;
    return text;
}

juce::String getMacAddressList()
{
    juce::String text;
    for (auto& mac : juce::MACAddress::getAllAddresses())
        text << mac.toString() << crlf;
    return text;
}

juce::String getFileSystemRootsText()
{
    juce::Array<juce::File> roots;
    juce::File::findFileSystemRoots (roots);

    juce::StringArray names;
    for (auto& root : roots)
        names.add (root.getFullPathName());

    return names.joinIntoString (", ");
}

// Holds the read lock from before the first size() until the return, because the loop uses raw
// device pointers from the list. If the lock is not obtained within the guard's limit of 2000, the
// result is empty as well, so an empty text does not prove that the list is empty.
juce::String getRemoteDevicesDump (bool withDictionaries)
{
    juce::String text;
    const ReadLockTryGuard guard (RemoteDeviceList::getLock(), 2000);
    if (! guard.isEntered())
        return text;

    for (int i = 0; i < RemoteDeviceList::size(); ++i)
    {
        auto* remote = getRemoteDevice (i);
        // A slot without a device is passed over and leaves no separator line either.
        if (remote == nullptr)
            continue;

        text << "Remote: " << remote->getConsoleAddress().toString() << ":" << remote->getConsolePort() << " to "
             << remote->getDeviceAddress().toString() << "\n";

        // The state tree can be missing even when dictionaries are asked for; the variables and
        // checksum still follow.
        if (withDictionaries)
            if (auto state = remote->createXml())
                text << "Dict: \n" << state->toString (juce::XmlElement::TextFormat()) << "\n";

        text << "Local Vars: \n" << remote->dumpVariables();
        text << "Chksum: " << remote->getStateChecksum();
        text << "\n----------------";
    }

    return text;
}

juce::String appendShortcutLine (const juce::String& text, const juce::String& name, const juce::String& key,
                                 const juce::String& secondKey)
{
    auto cleaned = name;
    // One pass turns four blanks into two, so the replacement repeats until no pair is left.
    while (cleaned.contains ("  "))
        cleaned = cleaned.replace ("  ", " ");
    // Removes a colon with its following blank, since the line adds its own: "Save  as: " becomes
    // "Save as: " and then "Save as". This must come before trim(), which would take the final
    // blank and leave the colon behind.
    cleaned = cleaned.replace (": ", "").trim();

    // The key goes through KeyPress and back, so the text shows the framework's spelling of the
    // key, not the caller's.
    auto line = text + "\n" + cleaned + ": " + juce::KeyPress::createFromDescription (key).getTextDescription();

    if (secondKey.isNotEmpty())
        line << " or " << juce::KeyPress::createFromDescription (secondKey).getTextDescription();

    return line;
}

juce::String describeAppSettingsForReport (juce::PropertySet& settings)
{
    juce::String text;
    const auto& all = settings.getAllProperties();

    for (int i = 0; i < all.size(); ++i)
    {
        // Keys and values are parallel arrays of the same set, so one index addresses both.
        const auto key = all.getAllKeys()[i];
        // These two keys vanish from the text altogether, name included, whatever their case. For
        // other keys isSecretKey decides: the name stays and the value is replaced, so a new
        // secret setting has to be recognised there or listed here.
        if (key.equalsIgnoreCase ("PW") || key.equalsIgnoreCase ("QuaselTargetPW"))
            continue;

        text << key << " : " << (SecretRedaction::isSecretKey (key) ? juce::String (SecretRedaction::redactedValue) : all.getAllValues()[i]) << "\n";
    }

    return text;
}
