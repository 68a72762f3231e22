// The unit's own settings and the console-link settings as every element changes them.
// The unit's settings live in the window's copy of its status tree and go to the unit as
// "/VORNAgorvel/Hardware/SetProperty". The console-link settings live in the connection;
// in technician mode (the window edits a processor's own application) they are read from
// and written to that processor's "AppSettings" entry as well. The four console-link
// flags are mirrored into every console translator as variables.

#include "OscGUIElement.h"

#include "gui/app/MainVORNAappComponent.h"
#include "messaging/HardwareMessages.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "remote/RscOSCRemoteDevice.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    // Tag of the list that replaceSetting rebuilds. The unit's own list hangs directly under the
    // status root, while the application's list hangs under the "AppSettings" entry, so both
    // setters share this tag and differ in the parent they pass.
    constexpr const char* settingsTag = "Settings";
    // Longest wait, in milliseconds, for the translator list's read lock. An operation that cannot
    // enter by then is skipped and not retried.
    constexpr juce::uint32 translatorListMs = 2000;

    // A write entry to the status lock; logs the time-out line of its call site.
    struct StatusWriteGuard
    {
        // The constructor returns whether or not the lock was entered, so a caller must test ok()
        // before touching the tree. The line is passed in because __LINE__ written here would log
        // this constructor for every time-out.
        explicit StatusWriteGuard (int line) : guard (OscGUIElement::getStatusLock(), OscGUIElement::statusLockTimeoutMs)
        {
            if (! guard.isEntered())
                VornaLog::write (VornaLog::timeoutText ("INFO: ", "OscGUIElement", line));
        }

        bool ok() const noexcept { return guard.isEntered(); }
        // Holds the lock for as long as the surrounding StatusWriteGuard lives, so the guard has
        // to be a named local that outlasts the last use of the tree.
        WriteLockTryGuard guard;
    };

    // Replaces one key of a "Settings" list child of parent.
    bool replaceSetting (juce::XmlElement& parent, const juce::String& key, const juce::String& value)
    {
        auto* old = parent.getChildByName (settingsTag);
        if (old == nullptr)
            return false;

        // With false the key names are case-sensitive: "digiIP" and "digiip" would stay two
        // entries. Entries without a "name" are dropped, and of two entries with the same name the
        // later value remains.
        juce::PropertySet set (false);
        for (auto* entry : old->getChildIterator())
            if (entry->hasAttribute ("name"))
                set.setValue (entry->getStringAttribute ("name"), entry->getStringAttribute ("val"));

        // Set after the copy so that the new value wins over the old one; a key that was not in
        // the list is added.
        set.setValue (key, value);
        // The parent deletes the old element and takes ownership of the new one, hence the
        // release().
        parent.replaceChildElement (old, set.createXml (settingsTag).release());
        return true;
    }

    // Calls fn for every translator of the process-wide list, under its read lock.
    template <typename Fn>
    void forEachTranslator (Fn&& fn)
    {
        // An empty list returns before the lock is tried, so no wait and no log line arise when
        // there are no translators. The loop asks for the size again under the lock, since the
        // list may have changed in between.
        if (RemoteDeviceList::size() == 0)
            return;

        const ReadLockTryGuard guard (RemoteDeviceList::getLock(), translatorListMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return;
        }

        for (int i = 0; i < RemoteDeviceList::size(); ++i)
            if (auto* device = getRemoteDevice (i))
                fn (*device);
    }
}

//==============================================================================
bool OscGUIElement::setUnitSetting (const juce::String& key, const juce::String& value)
{
    const StatusWriteGuard guard (__LINE__);
    if (! guard.ok())
        return false;

    if (statusXml == nullptr || ! replaceSetting (*statusXml, key, value))
        return false;

    // Reached when the local list has taken the value, so a failed lock or a missing list sends
    // nothing. The window's copy shows the new value without waiting for the unit's next status.
    sendToUnit (makeHardwareSetPropertyMessage (key, value));
    return true;
}

void OscGUIElement::setProtectMixNamesInPersonalMode (bool protect)
{
    setUnitSetting ("ProtectMixNamesInPersonalMode", protect ? "1" : "0");
}

bool OscGUIElement::setRemoteAppSetting (const juce::String& key, const juce::String& value)
{
    const StatusWriteGuard guard (__LINE__);
    if (! guard.ok())
        return false;

    // The entry is a pointer into the tree, so it is looked up and used while the guard still
    // holds the lock.
    auto* entry = findStatusEntry (statusXml, "AppSettings");
    return entry != nullptr && replaceSetting (*entry, key, value);
}

// The return value separates a missing key from one stored as empty text: a missing key leaves
// value untouched and lets the caller choose its default. It works on a returned property set, not
// on the tree itself.
bool OscGUIElement::readRemoteAppSetting (const char* key, juce::String& value)
{
    const auto settings = getRemoteAppSettings();
    if (! settings.containsKey (key))
        return false;

    value = settings.getValue (key);
    return true;
}

// Shared by the text getters; get and set are the connection's member functions for the same key.
// Although it is a getter, it can write to the connection. The default covers a key missing in
// technician mode; outside that mode a lost connection gives empty text instead.
juce::String OscGUIElement::getConsoleText (const char* key, const juce::String& technicianDefault,
                                            juce::String (OscMsgSenderAdvanced::*get)(),
                                            bool (OscMsgSenderAdvanced::*set)(const juce::String&))
{
    auto* connection = sender.get();

    if (isTechnicianModeRefreshed (false))
    {
        juce::String value;
        if (! readRemoteAppSetting (key, value))
            return technicianDefault;

        if (connection != nullptr)
            (connection->*set) (value);
        return value;
    }

    return connection != nullptr ? (connection->*get)() : juce::String();
}

// The integer counterpart of getConsoleText, except that the default also answers when there is no
// connection. For the port, both a missing key and a missing connection therefore give 8200.
int OscGUIElement::getConsoleInt (const char* key, int technicianDefault, int (OscMsgSenderAdvanced::*get)(),
                                  bool (OscMsgSenderAdvanced::*set)(int))
{
    auto* connection = sender.get();

    if (isTechnicianModeRefreshed (false))
    {
        juce::String value;
        if (! readRemoteAppSetting (key, value))
            return technicianDefault;

        if (connection != nullptr)
            (connection->*set) (value.getIntValue());
        // The default is for a missing key, not for bad text: "8200" gives 8200, but a stored
        // value without leading digits gives 0.
        return value.getIntValue();
    }

    return connection != nullptr ? (connection->*get)() : technicianDefault;
}

//==============================================================================
int OscGUIElement::getDigiRedundancyMode()
{
    return getConsoleInt ("digiRedundancyMode", 0, &OscMsgSenderAdvanced::getDigiRedundancyMode,
                          &OscMsgSenderAdvanced::setDigiRedundancyMode);
}

bool OscGUIElement::setDigiRedundancyMode (int mode)
{
    // Read before the connection stores the new mode. Outside technician mode the getter reads
    // that same connection, so a later read would return the new mode and the comparison below
    // would never see a change.
    const int old = getDigiRedundancyMode();
    if (auto* connection = sender.get())
        connection->setDigiRedundancyMode (mode);

    // Modes 0 and 1 both stand for the main address and 2 for the backup. Going from 0 to 1
    // therefore skips the block below, while 1 to 2 or 2 to 0 runs it.
    const bool wasA = old == 0 || old == 1, isA = mode == 0 || mode == 1;
    if ((wasA && mode == 2) || (old == 2 && isA))
    {
        // Address and port are fetched once, before the translator list is locked, so all
        // translators get the same pair and no settings lookup runs under the list's lock.
        const auto address = juce::IPAddress (getActiveDigiIP());
        const int port = getDigiPort();
        forEachTranslator ([&] (RscOSCRemoteDevice& device) { device.setTarget (address, port); });

        setConsoleTimeoutCounter (1);
        if (auto* main = getMainComponent())
            main->reinitRemoteDevices();
    }

    // The result tells whether "AppSettings" took the mode. Outside technician mode it is false
    // even when the connection has stored the mode, so callers must not read false as a failed
    // change.
    if (isTechnicianModeRefreshed (false))
        return setRemoteAppSetting ("digiRedundancyMode", juce::String (mode));

    return false;
}

// Leaving mode 2 depends on the backup address: text ending in ".0" leads to 0, anything else,
// empty text included, to 1. A toggle from 0 to 2 and back can thus end in 1. Modes outside 0 to 2
// are left alone.
void OscGUIElement::toggleDigiRedundancyMode()
{
    const int mode = getDigiRedundancyMode();

    if (mode == 0 || mode == 1)
        setDigiRedundancyMode (2);
    else if (mode == 2)
        setDigiRedundancyMode (getDigiIPBackup().endsWith (".0") ? 0 : 1);
}

juce::String OscGUIElement::getDigiIP()
{
    return getConsoleText ("digiIP", {}, &OscMsgSenderAdvanced::getDigiIP, &OscMsgSenderAdvanced::setDigiIP);
}

void OscGUIElement::setDigiIP (const juce::String& ip)
{
    if (ip == getDigiIPBackup())
        setDigiIPBackup ({});

    setConsoleValue ("digiIP", ip, &OscMsgSenderAdvanced::setDigiIP);
}

juce::String OscGUIElement::getDigiIPBackup()
{
    return getConsoleText ("digiIPbackup", {}, &OscMsgSenderAdvanced::getDigiIPbackup,
                           &OscMsgSenderAdvanced::setDigiIPbackup);
}

void OscGUIElement::setDigiIPBackup (const juce::String& ip)
{
    // A backup equal to the main address is dropped silently; the previous backup stays.
    if (ip == getDigiIP())
        return;

    setConsoleValue ("digiIPbackup", ip, &OscMsgSenderAdvanced::setDigiIPbackup);
}

juce::String OscGUIElement::getActiveDigiIP()
{
    // Every mode other than 0 and 1 selects the backup, not just 2. getRedundancyConsoleIP makes
    // the opposite choice from the same test, so the two conditions have to change together.
    const int mode = getDigiRedundancyMode();
    return mode == 0 || mode == 1 ? getDigiIP() : getDigiIPBackup();
}

juce::String OscGUIElement::getRedundancyConsoleIP()
{
    const int mode = getDigiRedundancyMode();
    return mode == 0 || mode == 1 ? getDigiIPBackup() : getDigiIP();
}

int OscGUIElement::getDigiPort()
{
    return getConsoleInt ("digiPort", 8200, &OscMsgSenderAdvanced::getDigiPort, &OscMsgSenderAdvanced::setDigiPort);
}

void OscGUIElement::setDigiPort (int port)
{
    setConsoleValue ("digiPort", port, &OscMsgSenderAdvanced::setDigiPort);
}

int OscGUIElement::getDigiSyncDirection()
{
    return getConsoleInt ("digiSyncDirection", 0, &OscMsgSenderAdvanced::getDigiSyncDirection,
                          &OscMsgSenderAdvanced::setDigiSyncDirection);
}

// Does not use setConsoleValue because, outside technician mode, the direction also drives the
// connection's user mode. The early return leaves that mode alone when a processor's application
// settings are being edited.
void OscGUIElement::setDigiSyncDirection (int direction)
{
    auto* connection = sender.get();
    if (connection != nullptr)
        connection->setDigiSyncDirection (direction);

    if (isTechnicianModeRefreshed (false))
    {
        setRemoteAppSetting ("digiSyncDirection", juce::String (direction));
        return;
    }

    if (connection == nullptr)
        return;

    // Any direction from 1 up switches to remoteMode. Going back to 0 changes to adminMode only
    // from remoteMode, so a connection in some other mode keeps it.
    if (direction >= 1)
        connection->setTechnicianMode (remoteMode);
    else if (connection->getTechnicianMode() == remoteMode)
        connection->setTechnicianMode (adminMode);
}

int OscGUIElement::getDigiSyncMaster()
{
    return getConsoleInt ("digiSyncMaster", 0, &OscMsgSenderAdvanced::getDigiSyncMaster,
                          &OscMsgSenderAdvanced::setDigiSyncMaster);
}

void OscGUIElement::setDigiSyncMaster (int master)
{
    setConsoleValue ("digiSyncMaster", master, &OscMsgSenderAdvanced::setDigiSyncMaster);
}

int OscGUIElement::getDigiMappingMode()
{
    return getConsoleInt ("digiMappingMode", 2, &OscMsgSenderAdvanced::getDigiMappingMode,
                          &OscMsgSenderAdvanced::setDigiMappingMode);
}

void OscGUIElement::setDigiMappingMode (int mode)
{
    setConsoleValue ("digiMappingMode", mode, &OscMsgSenderAdvanced::setDigiMappingMode);
}

// Maps a family of stored names to fixed template files; the stored name itself is not rewritten.
// Names outside that family, and empty text, are returned as they are.
juce::String OscGUIElement::getOscTemplate()
{
    const auto found = getConsoleText ("OscTemplate", {}, &OscMsgSenderAdvanced::getOscTemplate,
                                       &OscMsgSenderAdvanced::setOscTemplate);

    if (! found.containsIgnoreCase ("DiGiCo"))
        return found;

    // Tested before the mapping mode, so a lite name gives the lite template in every mode. Of the
    // rest, mode 1 selects the 2022 file and any other value, such as the default 2, the 2023
    // file.
    if (found.containsIgnoreCase ("lite"))
        return "OSC_DiGiCo_2023_lite_template.VORNAremote";

    return getDigiMappingMode() == 1 ? "OSC_DiGiCo_SDQ2022_template.VORNAremote"
                                     : "OSC_DiGiCo_2023_template.VORNAremote";
}

void OscGUIElement::setOscTemplate (const juce::String& templateName)
{
    setConsoleValue ("OscTemplate", templateName, &OscMsgSenderAdvanced::setOscTemplate);
}

bool OscGUIElement::isConsoleSyncActive()
{
    // The direction is asked last because that getter may read the unit's settings and write to
    // the connection; without a live connection it is not called. Sync counts as active from
    // direction 4 up, whereas setDigiSyncDirection already enters remoteMode at 1.
    auto* connection = sender.get();
    return connection != nullptr && connection->isConnected() && connection->hasLocalHandlers()
        && getDigiSyncDirection() > 3;
}

bool OscGUIElement::isLockedByConsoleSync()
{
    return isConsoleSyncActive() && ! isTechnicianModeRefreshed (false);
}

//==============================================================================
namespace
{
    // Takes the weak reference itself, so a connection that is gone reads as false for each of the
    // four flags.
    bool readFlag (const juce::WeakReference<OscMsgSenderAdvanced>& sender, OscMsgSenderAdvanced::ConsoleFlag flag)
    {
        auto* connection = sender.get();
        return connection != nullptr && connection->getConsoleFlag (flag);
    }
}

bool OscGUIElement::isConsoleNameReceived() const       { return readFlag (sender, OscMsgSenderAdvanced::ConsoleFlag::nameReceived); }
bool OscGUIElement::isConsoleNameReceivedBackup() const { return readFlag (sender, OscMsgSenderAdvanced::ConsoleFlag::nameReceivedBackup); }
bool OscGUIElement::isAutoMappingAvailable() const      { return readFlag (sender, OscMsgSenderAdvanced::ConsoleFlag::autoMappingAvailable); }
bool OscGUIElement::isAutoMappingCorrect() const        { return readFlag (sender, OscMsgSenderAdvanced::ConsoleFlag::autoMappingCorrect); }

// Common path of the four flag setters. An unchanged value returns early, which keeps repeated
// calls from raising "ChkSum" or taking the list's lock.
void OscGUIElement::setConsoleFlag (OscMsgSenderAdvanced::ConsoleFlag flag, const char* variable, bool value)
{
    auto* connection = sender.get();
    if (connection == nullptr || connection->getConsoleFlag (flag) == value)
        return;

    forEachTranslator ([&] (RscOSCRemoteDevice& device)
    {
        device.setVariable (variable, value ? "1" : "0");
        // Counts flag changes: a translator at 4 goes to 5, whether the flag was set or cleared.
        device.setVariable ("ChkSum", juce::String (device.getVariableInt ("ChkSum") + 1));
    });

    connection->setConsoleFlag (flag, value);
}

void OscGUIElement::setConsoleNameReceived (bool v)
{
    setConsoleFlag (OscMsgSenderAdvanced::ConsoleFlag::nameReceived, "ConsoleNameReceived", v);
}

void OscGUIElement::setConsoleNameReceivedBackup (bool v)
{
    setConsoleFlag (OscMsgSenderAdvanced::ConsoleFlag::nameReceivedBackup, "ConsoleNameReceivedBackup", v);
}

void OscGUIElement::setAutoMappingAvailable (bool v)
{
    setConsoleFlag (OscMsgSenderAdvanced::ConsoleFlag::autoMappingAvailable, "AutoMappingAvailable", v);
}

void OscGUIElement::setAutoMappingCorrect (bool v)
{
    setConsoleFlag (OscMsgSenderAdvanced::ConsoleFlag::autoMappingCorrect, "AutoMappingCorrect", v);
}

// Each call acts only on a flag that is still set, so with two of the four set, "ChkSum" rises by
// 2; with none set nothing happens.
void OscGUIElement::resetConsoleFlags()
{
    setAutoMappingCorrect (false);
    setAutoMappingAvailable (false);
    setConsoleNameReceived (false);
    setConsoleNameReceivedBackup (false);
}

void OscGUIElement::setConsoleTimeoutCounter (int count)
{
    if (RemoteDeviceList::size() == 0)
        return;

    const ReadLockTryGuard guard (RemoteDeviceList::getLock(), translatorListMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    // The count goes to the first translator alone, unlike the flags, which go to every one. The
    // pointer is used while the list's lock is held.
    if (auto* first = getRemoteDevice (0))
    {
        first->setVariable ("TimeoutCounter", juce::String (count));
        first->setConsoleActivityCounter (count);
    }
}

// A result of 0 can also mean an empty list, a lock time-out or no first translator, so it does
// not prove that the console answers.
int OscGUIElement::getConsoleTimeoutCounter()
{
    if (RemoteDeviceList::size() == 0)
        return 0;

    const ReadLockTryGuard guard (RemoteDeviceList::getLock(), translatorListMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return 0;
    }

    auto* first = getRemoteDevice (0);
    // The larger of the variable and the translator's own counter counts: 1 and 3 give 3.
    return first != nullptr ? juce::jmax (first->getVariableInt ("TimeoutCounter"), first->getTimeoutCounter()) : 0;
}
