// The start of the external-control remotes by commands 321 and 322: what is rebuilt and
// when, the reset of a remote whose processor changed, the translator file, Remote mode
// with a second window, and MIDI controllers over fake ports (CI has no MIDI sequencer).

#include "GuiTestSupport.h"
#include "gui/app/ConfirmationDialogComponent.h"
#include "gui/app/MainVORNAappComponent.h"
#include "messaging/AppSettings.h"
#include "messaging/DataFolders.h"
#include "remote/platform/MidiPorts.h"
#include "server/EngineClientsTestSupport.h"

namespace
{
    // The tests send commands 321 and 322 straight to a main window and read the outcome from the
    // shared remote list, the captured log and the confirmation dialog. A test first sets its
    // starting state, a console link or MIDI settings, because the command acts on what it finds
    // at that moment. The remote list is reached through static calls and not through the window,
    // so the fixture stops the remotes when it goes and the next test starts from an empty list.
    // Command 321 rebuilds when something has changed, while 322 rebuilds regardless.
    struct RemotesWindow
    {
        // The four timers are stopped so that no timed work of the window runs between the steps
        // of a test; what happens then comes from the commands the test sends.
        RemotesWindow() : main (false, findFreeUdpPort (9680))
        {
            for (int id : { 1, 2, 3, 10 })
                main.stopTimer (id);
        }

        // Remotes are stopped while the window still exists, and the connection loses its target
        // before the members are destroyed.
        ~RemotesWindow()
        {
            main.stopRemoteDevices();
            main.getConnection().setTarget ({}, 0);
        }

        // Sets the state for a console remote but starts nothing: the caller still sends 321 or
        // 322. Processor and console get different loopback addresses, so that a test can open a
        // peer for each on the same machine.
        void consoleMode (const juce::String& processor = "127.0.0.2")
        {
            main.getConnection().connectToDevice (juce::IPAddress (processor), 9110, 1, {});
            main.getConnection().setDeviceType (400);
            main.getConnection().setTechnicianMode (90);
            main.setDigiIP ("127.0.0.3");
            main.setDigiPort (8200);
        }

        // Gives the texts in dialog order. The tests call contains on the result, which compares
        // whole strings, so a message has to match to the last character.
        juce::StringArray confirmations()
        {
            juce::StringArray texts;
            for (int i = 0; i < main.getConfirmationDialog().getNumItems(); ++i)
                texts.add (main.getConfirmationDialog().getItem (i).text);
            return texts;
        }

        // Declared before the window, so the scoped settings are in place when the window is built
        // and outlive it.
        ScopedConnectionSettings settings;
        MainVORNAappComponent main;
    };

    // The port names hold for the life of this object, so it has to outlive the commands that look
    // for controllers. Its end puts empty lists in their place, so the names do not reach later
    // tests.
    struct ScopedFakeMidi
    {
        ScopedFakeMidi (const juce::StringArray& inputs, const juce::StringArray& outputs)
        {
            MidiPorts::setFakePortsForTesting (inputs, outputs);
        }
        ~ScopedFakeMidi() { MidiPorts::setFakePortsForTesting ({}, {}); }
    };
}

class RemoteStartTests : public juce::UnitTest
{
public:
    RemoteStartTests() : juce::UnitTest ("External-control remotes start", "gui") {}

    void runTest() override
    {
        beginTest ("321 with an unchanged console remote rebuilds nothing, 322 rebuilds; a new target resets it");
        {
            RemotesWindow w;
            LogCapture log;
            // The template setting is just the middle of the file name: "StartDesk" leads to
            // OSC_StartDesk_template.VORNAremote in the application's data folder. The file lies
            // outside any scratch folder, so the test deletes it itself.
            const auto file = getAppDataFolder().getChildFile ("OSC_StartDesk_template.VORNAremote");
            file.replaceWithText ("<OSCRemoteDevice><Dictionaries><Word Source=\"/a\"/></Dictionaries></OSCRemoteDevice>");
            w.consoleMode();
            w.main.setOscTemplate ("StartDesk");

            w.main.handleCommandMessage (321);
            expectEquals (RemoteDeviceList::size(), 1);
            expectEquals (log.countContaining ("ERROR: Remote starting with 1 devices."), 1);
            {
                // The pointer from getRemoteDevice belongs to the shared list, so it is used under
                // the read lock. The inner scope releases the lock before the next command, which
                // may rebuild the list.
                const ReadLockTryGuard guard (RemoteDeviceList::getLock(), 1000);
                auto* remote = getRemoteDevice (0);
                expect (remote != nullptr && remote->getNumDictionaryWords() == 1);
                expect (remote != nullptr && remote->getConsoleAddress().toString() == "127.0.0.3");
                expect (remote != nullptr && remote->getVariable ("ID", {}) == "1");
            }
            expect (w.main.getAddressPrefixes().contains ("/ZX"));

            // The log count is cumulative: it stays at 1 after this 321, and the forced 322 raises
            // it to 2.
            w.main.handleCommandMessage (321);
            expectEquals (log.countContaining ("ERROR: Remote starting with 1 devices."), 1, "nothing changed");
            w.main.handleCommandMessage (322);
            expectEquals (log.countContaining ("ERROR: Remote starting with 1 devices."), 2, "forced");

            w.main.getConnection().connectToDevice (juce::IPAddress ("127.0.0.5"), 9110, 1, {});
            w.main.handleCommandMessage (321);
            expectEquals (log.countContaining ("INFO: RemoteReset."), 1);
            file.deleteFile();
        }

        beginTest ("a console translator from a template file: the console's fader reaches the processor translated");
        {
            // The peers use the addresses and ports that consoleMode sets, and stand before the
            // window so that they are listening before it sends and are closed after it.
            LoopbackPeer processor ("127.0.0.2", 9110), console ("127.0.0.3", 8200);
            RemotesWindow w;
            const auto file = getAppDataFolder().getChildFile ("OSC_FixtureDesk_template.VORNAremote");
            juce::File (VORNA_TEST_FIXTURES).getChildFile ("remote/ConsoleLink.VORNAremote").copyFileTo (file);
            w.consoleMode();
            w.main.setOscTemplate ("FixtureDesk");
            w.main.handleCommandMessage (321);
            expectEquals (RemoteDeviceList::size(), 1);

            // Fader 3 of the console goes in under the prefix /ZX and comes out at the processor
            // as the gain of mix 1. The value -6 is exact as a float, so the test can compare with
            // ==.
            oscpkt::Message fader ("/ZX/fader/3");
            fader.pushFloat (-6.0f);
            console.send (w.main.getReceivePort(), fader);
            expect (processor.waitFor ("/Vg/ui/1/gaindB"), "console aux 3 is local mix 1");
            float value = 0;
            std::string id;
            // Guards front() against an empty list when the wait above ran out. The message must
            // carry exactly two arguments, the gain and then the window's own identifier.
            if (processor.count ("/Vg/ui/1/gaindB") > 0)
                expect (processor.withAddress ("/Vg/ui/1/gaindB").front().arg().popFloat (value).popStr (id).isOkNoMoreArgs()
                        && value == -6.0f && juce::String (id) == w.main.getConnection().getUuid());
            file.deleteFile();
        }

        beginTest ("the translator file: a missing one is logged with the setting, a broken one shown");
        {
            RemotesWindow w;
            LogCapture log;
            w.consoleMode();
            w.main.setOscTemplate ("NoSuchDesk");
            w.main.handleCommandMessage (322);
            expectEquals (log.countContaining ("ERROR: Translator-File not found: NoSuchDesk"), 1);
            expectEquals (RemoteDeviceList::size(), 1, "the remote still runs");

            const auto file = getAppDataFolder().getChildFile ("OSC_BrokenDesk_template.VORNAremote");
            file.replaceWithText ("<OSCRemoteDevice><unclosed>");
            w.main.setOscTemplate ("BrokenDesk");
            // A remote is already running from the step before, so the forced command makes sure
            // that the new file is read.
            w.main.handleCommandMessage (322);
            expect (w.confirmations().contains ("Broken Translator-File"));
            file.deleteFile();
        }

        beginTest ("Remote mode with a second window: the error, and the mode drops to 40");
        {
            RemotesWindow w;
            // The second window exists before the command is sent and searches for its port from
            // another start number than the first one.
            MainVORNAappComponent second (false, findFreeUdpPort (9690));
            w.consoleMode();
            w.main.handleCommandMessage (321);
            expect (w.confirmations().contains ("Remote Mode will NOT work with multiple instances. Please restart :app."));
            expectEquals (w.main.getConnection().getTechnicianMode(), 40);
        }

        beginTest ("MIDI controllers: banks of 8 from 0, the highest banks of 18; deleted files and beta features off");
        {
            RemotesWindow w;
            ScopedTempFolder folder;
            ScopedFakeMidi midi ({ "Ctl A", "Ctl B", "Ctl C" }, { "Ctl A", "Ctl B" });
            auto* settings = getAppSettings();

            const auto fileA = folder.get().getChildFile ("a.VORNAremote"), fileB = folder.get().getChildFile ("b.VORNAremote");
            fileA.replaceWithText ("<OSCRemoteDevice/>");
            fileB.replaceWithText ("<OSCRemoteDevice/>");
            settings->setValue ("MIDI:Ctl A", fileA.getFullPathName());
            settings->setValue ("MIDI:Ctl B", fileB.getFullPathName());
            // This path names a file that is never written, which stands for a controller whose
            // translator was deleted.
            settings->setValue ("MIDI:Ctl C", folder.get().getChildFile ("deleted.VORNAremote").getFullPathName());
            settings->setValue ("BetaFeatures", true);
            w.main.getConnection().setTechnicianMode (20);

            w.main.handleCommandMessage (321);
            expectEquals (RemoteDeviceList::size(), 2, "the deleted file makes none");
            {
                const ReadLockTryGuard guard (RemoteDeviceList::getLock(), 1000);
                // Columns are the start offset, the lowest and the highest. With 18 banks of 8
                // there are 144 channels; two controllers side by side take 16, so the first can
                // go up to 144 - 16 = 128 and the second up to 136.
                const char* expected[2][3] = { { "0", "0", "128" }, { "8", "8", "136" } };
                for (int i = 0; i < 2; ++i)
                    if (auto* remote = getRemoteDevice (i))
                    {
                        expect (remote->isMidiDevice());
                        expectEquals (remote->getVariable ("ChOffset", {}), juce::String (expected[i][0]));
                        expectEquals (remote->getVariable ("ChOffset_min", {}), juce::String (expected[i][1]));
                        expectEquals (remote->getVariable ("ChOffset_max", {}), juce::String (expected[i][2]));
                        expectEquals (remote->getNumInitRuns(), 1);
                        expectEquals (remote->getLocalAuxForRemote (7), 7);
                    }
            }
            expect (settings->containsKey ("MIDI:Ctl C"), "left alone");

            // Switching the beta features off is change enough for a plain 321 to empty the list.
            settings->setValue ("BetaFeatures", false);
            w.main.handleCommandMessage (321);
            expectEquals (RemoteDeviceList::size(), 0);
            expect (! settings->containsKey ("MIDI:Ctl A") && ! settings->containsKey ("MIDI:Ctl B"),
                    "beta features off remove the settings");

            // Also names the keys that the command should have removed, so that a failed check
            // leaves no setting behind for later tests.
            for (auto* key : { "MIDI:Ctl A", "MIDI:Ctl B", "MIDI:Ctl C", "BetaFeatures" })
                settings->removeValue (key);
        }
    }
};

// The base class constructor enters the object in JUCE's list of tests, so this static is what
// lets a runner find it.
static RemoteStartTests remoteStartTests;
