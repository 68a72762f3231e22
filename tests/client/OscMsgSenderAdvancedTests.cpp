/*
 * Drives a client connection through its setters and checks the outcome from several sides:
 * getters, captured log lines, listener counts and the stored application settings. All test
 * blocks share one settings store, so most open a ScopedConnectionSettings before building a
 * connection, and those about persistence build a second connection to see what the first one left
 * behind. Python reads the settings file from outside the program to check that passwords are not
 * there in clear text. The last block follows two messages through the sender to a locally
 * registered console handler.
 */
#include "ClientTestSupport.h"
#include "client/ProtectedSettings.h"
#include "devices/VORNAdeviceConfig.h"
#include "remote/RscOSCRemoteDevice.h"
#include "messaging/platform/OwnerOnlyFile.h"

namespace
{
    // Console handler that keeps the address text of what it is handed and marks relayed messages,
    // so "/ZX/fader" passed on by the sender becomes "/ZX/fader relayed". The test polls the list
    // while messages may still be arriving, so reads and writes both take the lock.
    class AddressRecordingRemote : public RscOSCRemoteDevice
    {
    public:
        AddressRecordingRemote() : RscOSCRemoteDevice() {}
        // Called here and not left to the base class, because the list and the lock are destroyed
        // before the base destructor runs. A message handled after that point would touch dead
        // members.
        ~AddressRecordingRemote() override { shutDownHandler(); }

        // Returns true for whatever arrives, so the message counts as handled whether or not its
        // address means anything to a real console.
        bool handleOSC (const juce::String&, const oscpkt::Message&, const OscAddress& address, bool relayed) override
        {
            const juce::ScopedLock sl (lock);
            received.add (address.getText() + (relayed ? " relayed" : ""));
            return true;
        }

        // Returns a copy made under the lock, so the caller can compare or join it while further
        // messages are being added.
        juce::StringArray getReceived() const { const juce::ScopedLock sl (lock); return received; }

    private:
        // Guards the list below. It needs no mutable for the const getter, since a
        // juce::CriticalSection can be entered through a const reference.
        juce::CriticalSection lock;
        juce::StringArray received;
    };


    // Whether python's XML parser finds the text in any value of the settings file.
    bool settingsFileHoldsText (const juce::File& file, const juce::String& text)
    {
        TestChildProcess python;
        // Joins each VALUE's val attribute with its direct element text, so a value written either
        // way is searched. The script prints exactly one of two words when it gets through, and
        // anything else means it did not finish. With -c, sys.argv[1] is the file and sys.argv[2]
        // the text looked for.
        const juce::String script ("import sys, xml.etree.ElementTree as E\n"
                                   "root = E.parse(sys.argv[1]).getroot()\n"
                                   "texts = [v.get('val', '') + (v.text or '') for v in root.iter('VALUE')]\n"
                                   "print('present' if any(sys.argv[2] in t for t in texts) else 'absent')\n");
        // A python that cannot start counts as "text found". The callers expect false, so a
        // missing interpreter fails the test instead of letting it pass unchecked.
        if (! python.start (juce::StringArray { "/usr/bin/python3", "-c", script, file.getFullPathName(), text }))
            return true;

        // Compares with "absent" and not with "present", for the same reason: a parse error or
        // empty output gives true and so fails the caller's check.
        return python.readAllProcessOutput().trim() != "absent";
    }
}

class OscMsgSenderAdvancedTests : public juce::UnitTest
{
public:
    OscMsgSenderAdvancedTests() : juce::UnitTest ("OscMsgSenderAdvanced", "client") {}

    void runTest() override
    {
        namespace S = ConnectionSettings;
        // The store used both by this test and by the connections it builds. A value set here
        // before a connection is constructed is what that connection finds at its start.
        auto* settings = getAppSettings();

        beginTest ("the stored user mode: 3 starts in 20, an unsupported 25 is refused and 20 stays");
        {
            ScopedConnectionSettings scope;

            // Pairs of stored mode and expected error lines. Both end in mode 20, but 3 is
            // replaced silently while 25 costs one error line.
            for (auto [stored, expectedLines] : { std::pair<int, int> { 3, 0 }, { 25, 1 } })
            {
                settings->setValue (S::technicianMode, stored);
                // Starts before the connection is built, so a refusal logged during construction
                // is counted as well as one logged at the first read.
                LogCapture log;
                RecordingConnection connection;
                expectEquals (connection.getTechnicianMode(), 20);
                expectEquals (log.countStartingWith ("ERROR: Unsupported TecMode requested: " + juce::String (stored)),
                              expectedLines);
            }

            RecordingConnection connection;
            for (const int refused : { 0, 25, 50, 1000 })
            {
                // A new capture for each value keeps the counts apart, and each refused request
                // must log exactly one line naming its own number. Mode 20 is checked after each,
                // so no refused value can slip in and be hidden by the next.
                LogCapture log;
                connection.setTechnicianMode (refused);
                expectEquals (log.countStartingWith ("ERROR: Unsupported TecMode requested: " + juce::String (refused)), 1);
                expectEquals (connection.getTechnicianMode(), 20);
            }
        }

        beginTest ("setting the current mode writes, reconnects and notifies nothing; another mode does all three and keeps the known mixes");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            CountingListener listener;
            connection.addConnectionChangeListener (&listener);

            {
                // The inner scope ends this capture before the next one starts. Asking for mode 20
                // while in mode 20 must not even create the settings key, so the check is for the
                // key's absence and not for a value of 20.
                LogCapture log;
                connection.setTechnicianMode (20);
                expect (! settings->containsKey (S::technicianMode));
                expectEquals (log.getLines().size(), 0);
                expectEquals (listener.total(), 0);
            }

            LogCapture log;
            connection.setTechnicianMode (30);
            expectEquals (settings->getIntValue (S::technicianMode), 30);
            // Counts the line that would announce the removal of all known users. Zero lines next
            // to one reconnect line tells a mode change apart from a change that empties the list.
            expectEquals (log.countStartingWith ("INFO: Removing ALL known users "), 0, "the known mixes stay");
            expectEquals (log.countStartingWith ("CRITICAL: Reconnecting..."), 1);
            expectEquals (listener.count (ConnectionChangeKind::USERMODECHANGED), 1);
            expectEquals (connection.getTechnicianMode(), 30);
        }

        beginTest ("the unit version: the identifier form follows the firmware generation, once per change");
        {
            ScopedConnectionSettings scope;
            // Starts from the long identifier form, so that version 5.0.0 has something to change.
            // The identifier is then created before its value is noted, which makes the later
            // comparison one between two real identities.
            settings->setValue (AppSettingsKeys::shortUuid, false);
            RecordingConnection connection;
            connection.createUuid();
            const auto before = settings->getValue (AppSettingsKeys::uuid);

            // The returned value tells whether compression is now in use: true for major version
            // 5, false for 4.9.0 below. The same call switches the stored identifier form and
            // makes a new identifier of 4 characters.
            expect (connection.setUnitVersion (5, 0, 0), "compression on by default from version 5");
            expect (settings->getBoolValue (AppSettingsKeys::shortUuid, false));
            const auto made = settings->getValue (AppSettingsKeys::uuid);
            expect (made != before, "a new identity");
            expectEquals (connection.getUuid().length(), 4);

            // From 5.0.0 to 5.6.12 the major number stays 5, so the identifier must survive. A new
            // one at each version report would make the client look like another device.
            connection.setUnitVersion (5, 6, 12);
            expectEquals (settings->getValue (AppSettingsKeys::uuid), made, "the same major: no new identity");

            // Going back to major version 4 undoes both effects: compression goes off and the long
            // form returns, again with a new identifier.
            expect (! connection.setUnitVersion (4, 9, 0));
            expect (! connection.isUsingCompression());
            expect (! settings->getBoolValue (AppSettingsKeys::shortUuid, true));
            expect (settings->getValue (AppSettingsKeys::uuid) != made);

            // An explicit setting outranks the version rule: 4.9.1 now reports compression
            // although 4.9.0 just did not.
            settings->setValue (S::useCompression, true);
            expect (connection.setUnitVersion (4, 9, 1), "the setting decides when it exists");
            // Takes out the identifier-form key written in this block, so that later blocks do not
            // start from it.
            settings->removeValue (AppSettingsKeys::shortUuid);
        }

        beginTest ("the version getters");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            // Starting at -1 shows that the getter really writes its three reference arguments.
            // With 0 as the start, a call that wrote nothing would pass the check for 0.0.0.
            int major = -1, minor = -1, patch = -1;

            connection.getUnitVersion (major, minor, patch);
            expect (major == 0 && minor == 0 && patch == 0);
            expectEquals (connection.getDeviceFirmwareVersionString(), juce::String ("0.0.0"));
            expectEquals (connection.getDeviceFirmwareVersionNumber(), 0);
            expectEquals (connection.getUnitVersionMajor(), 0);
            expectEquals (connection.getUnitVersionMinor(), 0);

            // The number packs the parts as major * 10000 + minor * 100 + patch: 5.6.12 gives
            // 50000 + 600 + 12 = 50612, and 4.0.3 gives 40003. For 20240101.1.1 the sum is over
            // 202 thousand million, beyond an int, and the result stays at the largest int instead
            // of wrapping round.
            struct Case { int major, minor, patch; const char* text; int number; };
            for (auto c : { Case { 5, 6, 12, "5.6.12", 50612 }, Case { 4, 0, 3, "4.0.3", 40003 }, Case { 0, 0, 0, "0.0.0", 0 },
                            Case { 20240101, 1, 1, "20240101.1.1", std::numeric_limits<int>::max() } })
            {
                connection.setUnitVersion (c.major, c.minor, c.patch);
                expectEquals (connection.getDeviceFirmwareVersionString(), juce::String (c.text));
                expectEquals (connection.getDeviceFirmwareVersionNumber(), c.number);
                expectEquals (connection.getUnitVersionMajor(), c.major);
                expectEquals (connection.getUnitVersionMinor(), c.minor);
                connection.getUnitVersion (major, minor, patch);
                expect (major == c.major && minor == c.minor && patch == c.patch);
            }

            expectEquals (OscMsgSenderAdvanced::getAppVersionNumber(), 50612);
            settings->removeValue (AppSettingsKeys::shortUuid);
        }

        beginTest ("model changes retire configurations: five are kept, and one lives while anyone holds it");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            auto first = connection.getDeviceConfig();
            // Model 200 is what a connection has before any type is set.
            expect (first != nullptr && first->getDeviceType() == 200);
            expect (connection.getDeviceConfig() == first, "made once");
            // Watches the first configuration without keeping it alive, so the test can tell when
            // its last owner has let go.
            std::weak_ptr<VORNAdeviceConfig> firstWatch = first;

            // Six changes retire six configurations: 200, 1000, 2000, 3000, 5000 and 6000, with
            // 400 left as the current one. The list keeps five, so the oldest, 200, falls out, and
            // from then on only the pointer held here keeps it alive.
            for (const int type : { 1000, 2000, 3000, 5000, 6000, 400 })
            {
                connection.setDeviceType (type);
                expectEquals (connection.getDeviceConfig()->getDeviceType(), type);
            }

            expectEquals (connection.getNumRetiredDeviceConfigs(), 5);
            expect (! firstWatch.expired(), "the list dropped its reference; the holder keeps it alive");
            expectEquals (first->getDeviceType(), 200);

            // Giving up this last reference must end the object at once, which proves that nothing
            // else still holds it.
            first.reset();
            expect (firstWatch.expired());

            const auto current = connection.getDeviceConfig();
            connection.setDeviceType (400);
            // The pointer comparison is what proves that nothing was replaced. The count alone
            // could not show it, since the list is already full at five.
            expect (connection.getDeviceConfig() == current, "the same model changes nothing");
            expectEquals (connection.getNumRetiredDeviceConfigs(), 5);
        }

        beginTest ("where the target is, the local engine's flags and the device generation");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            const juce::IPAddress local ("127.0.0.1"), remote ("127.0.0.2");

            // The first three columns are set, the last two expected. Offline wins when both flags
            // are on, so demo mode needs a local target, demo on and offline off. With a remote
            // target neither mode is reported, whatever the flags say, while
            // isOfflineEditorStarted gives the plain flag.
            struct Case { juce::IPAddress target; bool offline, demo, isDemo, isOffline; };
            for (auto c : { Case { local, false, true, true, false }, Case { local, true, false, false, true },
                            Case { local, true, true, false, true }, Case { remote, false, true, false, false },
                            Case { remote, true, false, false, false }, Case { local, false, false, false, false } })
            {
                connection.setTarget (c.target, 9110);
                connection.setLocalEngineStartedForTesting (c.offline, c.demo);
                expect (connection.isDemoMode() == c.isDemo);
                expect (connection.isOfflineEditor() == c.isOffline);
                expect (connection.isOfflineEditorStarted() == c.offline);
            }

            // A remote target with both flags off comes first, because demo mode would replace the
            // type that the loop below reads back.
            connection.setTarget (remote, 9110);
            connection.setLocalEngineStartedForTesting (false, false);
            for (auto [type, second] : { std::pair<int, bool> { 3000, true }, { 1000, false }, { 6000, true }, { 200, false } })
            {
                connection.setDeviceType (type);
                expect (connection.isSecondGenerationDevice() == second);
                expectEquals (connection.getDeviceType(), type);
            }

            // The type set here is still 3000, but a local target with the demo flag makes it read
            // as 1000 and as not second generation. Code that needs the real model cannot rely on
            // these getters in demo mode.
            connection.setDeviceType (3000);
            connection.setTarget (local, 9110);
            connection.setLocalEngineStartedForTesting (false, true);
            expect (! connection.isSecondGenerationDevice(), "never in demo mode");
            expectEquals (connection.getDeviceType(), 1000, "the demo unit reads as 1000");
        }

        beginTest ("a connection target needs an address and a mix, or a sensor device outside demo mode");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            expect (! connection.hasConnectionTarget());

            connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);
            // An address alone is not enough while no mix is selected. Type 100 lifts that demand,
            // and type 3000 brings it back, so a mix has to be selected before the last check
            // holds.
            expect (! connection.hasConnectionTarget());
            connection.setDeviceType (100);
            expect (connection.hasConnectionTarget());

            connection.setDeviceType (3000);
            connection.switchUser (2, true);
            expect (connection.hasConnectionTarget());
            expectEquals (connection.getSelectedMixName(), juce::String ("1"), "no known name: \"1\"");
        }

        beginTest ("a mix counts as chosen only while one is selected; clearing the choice notifies 5002");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            CountingListener listener;
            connection.addConnectionChangeListener (&listener);

            // With no mix selected, shown by output -1, the flag has no visible effect. It reads
            // as true only after switchUser has selected mix 3.
            connection.setMixChosenByUser (true);
            expectEquals (connection.getSelectedOutput(), -1);
            expect (! connection.isMixChosenByUser());

            connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);
            connection.switchUser (3, true);
            expect (connection.isMixChosenByUser());

            // Clearing twice must notify once, since the second call changes nothing. The total of
            // one also covers the earlier calls, so selecting the mix may not send this kind of
            // notice either.
            connection.setMixChosenByUser (false);
            connection.setMixChosenByUser (false);
            expectEquals (listener.count (ConnectionChangeKind::USERCHANGED), 1);
            expect (! connection.isMixChosenByUser());
        }

        beginTest ("snapshot entries: set, cut back to the count, found by id; bad indexes refused");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            juce::PropertySet entry;
            entry.setValue ("Id", 7);
            entry.setValue ("Name", "Verse");

            // Arguments are index, total count and entry. Index 4 lies beyond a count of 3, so
            // after the cut to three entries the one just written is gone, and looking for its id
            // gives null.
            connection.setSnapshotEntry (4, 3, entry);
            expectEquals (connection.getNumSnapshots(), 3);
            expect (connection.getSnapshotById (7) == nullptr, "the entry just written is cut away");

            connection.setSnapshotEntry (1, 3, entry);
            expectEquals (connection.getNumSnapshots(), 3);
            // Compares addresses: looking up by id gives the very entry held at index 1, not a
            // copy of it.
            expect (connection.getSnapshotById (7) == connection.getSnapshot (1));
            expectEquals (connection.getSnapshot (1)->getValue ("Name"), juce::String ("Verse"));
            expect (connection.getSnapshotById (8) == nullptr && connection.getSnapshot (3) == nullptr);

            // Indexes outside the list are ignored on removal, so the count stays 3. The valid
            // removal after them takes it to 2.
            connection.removeSnapshot (9);
            connection.removeSnapshot (-1);
            expectEquals (connection.getNumSnapshots(), 3);
            connection.removeSnapshot (1);
            expect (connection.getSnapshotById (7) == nullptr);

            LogCapture log;
            // Covers both arguments: a negative index, an index of 10000 that is refused although
            // it lies below its count, a huge index, and a huge count with a harmless index. The
            // list must still hold 2 entries afterwards, so a refused call may not apply its count
            // of 3 either.
            for (auto [index, count] : { std::pair<int, int> { -1, 3 }, { 10000, 10001 }, { 2000000000, 3 }, { 2, 2000000000 } })
                connection.setSnapshotEntry (index, count, entry);
            expectEquals (log.countStartingWith ("WARNING: Snapshot entry "), 4);
            expectEquals (connection.getNumSnapshots(), 2);

            connection.clearSnapshots();
            expectEquals (connection.getNumSnapshots(), 0);
        }

        beginTest ("the preset list stays in order without repeats; a console's show name matches by its first word");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            // "Band" comes twice and the names are out of order, so the joined text below checks
            // sorting and the dropping of repeats in one comparison.
            for (auto* name : { "Matinee", "Band", "Zeta", "Band", "Concert 2024", "Alpha" })
                connection.addToPresetList (name);

            expectEquals (connection.getPresetList().joinIntoString ("|"), juce::String ("Alpha|Band|Concert 2024|Matinee|Zeta"));
            // "Concert" is the whole first word of "Concert 2024" and matches. "Conc" is only a
            // part of that word and "2024" is the second one, so neither counts.
            expect (connection.isPresetListed ("Concert"));
            expect (connection.isPresetListed ("Concert 2024"));
            expect (! connection.isPresetListed ("2024") && ! connection.isPresetListed ("Conc"));

            connection.clearPresetList();
            expect (connection.getPresetList().isEmpty());
        }

        beginTest ("the password is stored sealed: never as typed in VORNAapp.ppf, and read back as typed");
        {
            ScopedConnectionSettings scope;
            const juce::String typed ("Stage-Pass 42");
            {
                // The first call leaves the settings key absent. The stored text is read only
                // after the second call with the same password and the end of this scope, where
                // the connection is destroyed.
                RecordingConnection connection;
                connection.setPassword (typed);
                expect (! settings->containsKey (S::password), "a new password waits for the next switch");
                connection.setPassword (typed);
                expectEquals (connection.getPassword(), typed);
            }

            // Writes pending settings to disk. Without it the python check would read an older
            // file and could miss a password that is still only in memory.
            settings->saveIfNeeded();
            const auto stored = settings->getValue (S::password);
            expect (stored.startsWith ("sb1:") && ! stored.contains (typed));
            expect (! settingsFileHoldsText (getAppSettingsFile(), typed));
            expect (OwnerOnlyFile::isOwnerOnly (ProtectedSettings::getKeyFile()));

            {
                // A new connection has not seen the typed text, so it can only get it by opening
                // the sealed value from the settings.
                RecordingConnection connection;
                expectEquals (connection.getPassword(), typed);
            }

            // A switch to a processor on the network stores the password sent.
            {
                RecordingConnection connection;
                connection.setPassword ("Other Pass");
                connection.updateKnownUser (makeAnnouncement ("Drums", "Stage", "ZJ000001", "127.0.0.2", 2));
                connection.connectToDevice (juce::IPAddress ("127.0.0.2"), 9110, 2, {});
                settings->saveIfNeeded();
                expect (! settingsFileHoldsText (getAppSettingsFile(), "Other Pass"));
            }

            {
                RecordingConnection connection;
                expectEquals (connection.getPassword(), juce::String ("Other Pass"));
            }

            // An older version's clear text is read and sealed at once.
            settings->setValue (S::password, "legacy secret");
            {
                RecordingConnection connection;
                expectEquals (connection.getPassword(), juce::String ("legacy secret"));
            }
            // Merely reading the clear password must have replaced it in the settings. The save
            // brings that change to disk, so the file can be checked for the old text too.
            settings->saveIfNeeded();
            expect (settings->getValue (S::password).startsWith ("sb1:"));
            expect (! settingsFileHoldsText (getAppSettingsFile(), "legacy secret"));

            // A sealed text that was altered opens to nothing.
            auto altered = settings->getValue (S::password);
            // Replaces the last four characters and keeps the length and the "sb1:" prefix. If the
            // text already ends in "AAAA" it takes "BBBB", so the result differs from the original
            // in either case.
            altered = altered.substring (0, altered.length() - 4) + (altered.endsWith ("AAAA") ? "BBBB" : "AAAA");
            settings->setValue (S::password, altered);
            LogCapture log;
            RecordingConnection connection;
            // An altered value must give an empty password and one warning, not a wrong password
            // that would be sent on.
            expectEquals (connection.getPassword(), juce::String());
            expectEquals (log.countStartingWith ("WARNING: The stored setting PW could not be opened"), 1);
        }

        beginTest ("console sync needs Remote or Maintenance mode, a console and a direction; the direction is read once");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            expect (! connection.hasRemoteConsoles());
            expectEquals (connection.getDigiSyncDirection(), 0);
            // Reading the direction creates the missing key, so a getter call changes the settings
            // here.
            expect (settings->containsKey (S::digiSyncDirection), "created empty");

            settings->setValue (S::digiSyncDirection, 1);
            // This connection has already read its direction, so the 1 stored behind its back does
            // not reach it. The second connection is built after the change and picks it up.
            expectEquals (connection.getDigiSyncDirection(), 0, "cached");

            RecordingConnection other;
            // Together with the stored direction 1, one console and mode 90 meet the conditions
            // for syncing. Changing only the mode to 40 then switches it off, which shows that the
            // mode counts by itself.
            other.setNumRemoteConsoles (1);
            other.setTechnicianMode (90);
            expect (other.isConsoleSyncActive());
            other.setTechnicianMode (40);
            expect (! other.isConsoleSyncActive());
        }

        beginTest ("a console translator gets what is sent to its console");
        {
            OscMsgSenderAdvanced connection;
            // Declared after the connection, so it is destroyed first, while the connection it
            // points to and is registered with still exists.
            AddressRecordingRemote remote;
            remote.setConnection (&connection);
            remote.setTarget (juce::IPAddress ("127.0.0.9"), 10699);
            remote.setProcessorConnection (&connection);
            expect (remote.getProcessorConnection() == &connection);
            connection.addLocalHandler (&remote);

            oscpkt::Message m ("/ZX/fader");
            m.pushFloat (0.5f);
            connection.sendMessage (juce::IPAddress ("127.0.0.9"), 10699, m);
            connection.sendMessage (juce::IPAddress ("127.0.0.8"), 10699, m);
            // Delivery need not have happened when sendMessage returns, so the test polls for the
            // first message instead of reading the list once.
            expect (waitUntil ([&] { return remote.getReceived().size() == 1; }));
            juce::Thread::sleep (30); // the other console's copy must not come: a slow machine only sees less
            expectEquals (remote.getReceived().joinIntoString (","), juce::String ("/ZX/fader relayed"));
        }
    }
};

// Constructing the object enters it in JUCE's global list of tests, where a runner finds it.
// Without this instance the class would compile but not run.
static OscMsgSenderAdvancedTests oscMsgSenderAdvancedTests;
