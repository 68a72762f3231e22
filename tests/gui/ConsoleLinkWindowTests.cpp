// The console link in the window: the console-detected dialog, the auto-mapping pass over
// the links' socket names, the offer, the removal beyond the console's size, the console
// init request, the CONFIG icon and the firmware offer.

#include "GuiTestSupport.h"
#include "SnapshotSupport.h"
#include "AppSettingScopes.h"
#include "gui/app/ConfirmationDialogComponent.h"
#include "gui/app/MainVORNAappComponent.h"
#include "messaging/AppSettings.h"
#include "devices/VORNAdeviceConfig.h"
#include "remote/RscOSCRemoteDevice.h"
#include "remote/VariableReadProbe.h"
#include "server/EngineClientsTestSupport.h"

#include <atomic>
#include <thread>

namespace
{
    const juce::String consoleIp ("127.0.0.3");

    // The dialog's buttons in the order they were added.
    juce::Array<juce::Button*> dialogButtons (juce::AlertWindow& dialog)
    {
        // Only text buttons are picked, so the dialog's text editors and other children don't
        // shift the positions. The tests depend on this order: index 3 is the fourth button added.
        juce::Array<juce::Button*> buttons;
        for (auto* child : dialog.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child))
                buttons.add (b);
        return buttons;
    }

    // Holds a lock on a thread of its own from hold() until release(); both wait until done.
    class LockHolder
    {
    public:
        explicit LockHolder (const RscCriticalSection& l) : lock (l) {}
        ~LockHolder() { release(); }

        void hold()
        {
            // A second hold() while the thread is still running returns at once. Assigning a new
            // thread to a joinable std::thread would end the program.
            if (thread.joinable())
                return;
            // The thread sets this local by reference. That works because hold() does not return
            // before the flag is true, and the thread does not touch it afterwards.
            std::atomic<bool> entered { false };
            // Must be reset before the thread starts. After an earlier release() it is still true,
            // and the new thread would give up the lock immediately.
            releaseRequested = false;
            thread = std::thread ([this, &entered]
            {
                // The lock is taken and given up inside the thread's own scope, because a critical
                // section has to be left by the thread that entered it. release() therefore only
                // raises a flag and joins.
                const juce::GenericScopedLock<RscCriticalSection> sl (lock);
                entered = true;
                while (! releaseRequested.load())
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            });
            while (! entered.load())
                std::this_thread::yield();
        }

        void release()
        {
            // Makes a repeated release() harmless, which the test needs: the probe, the test body
            // and the destructor each call it.
            if (! thread.joinable())
                return;
            releaseRequested = true;
            thread.join();
        }

    private:
        // Held by reference, so the holder has to be destroyed before the link that owns the lock.
        // In the test it is declared after the window, which puts the destruction in that order.
        const RscCriticalSection& lock;
        std::thread thread;
        std::atomic<bool> releaseRequested { false };
    };

    struct LinkWindow
    {
        LinkWindow() : main (false, findFreeUdpPort (9760))
        {
            // With these timers stopped the window does not act by itself, and a test sees the
            // effect of its own calls. Code that starts one again, such as the delayed init on
            // timer 21, needs another stopTimer in the test.
            for (int id : { 1, 2, 3, 10, 11, 12, 21 })
                main.stopTimer (id);
        }

        // The body runs while the window still exists. Dialogs are closed and the remote devices
        // stopped first. Each link then leaves the global list before it is deleted, so a walk
        // over the list does not meet a freed translator.
        ~LinkWindow()
        {
            main.closeServiceDialogs();
            main.stopRemoteDevices();
            for (auto* link : links)
            {
                RemoteDeviceList::remove (link);
                delete link;
            }
            main.getConnection().setTarget ({}, 0);
        }

        void connect (int mode, const juce::String& processor = "127.0.0.2")
        {
            main.getConnection().connectToDevice (juce::IPAddress (processor), 9110, 1, {});
            // Type 400 is the default for these tests. The routing check sets 3000 after calling
            // connect(), since an earlier value would be overwritten here.
            main.getConnection().setDeviceType (400);
            main.getConnection().setConnectionState (true, true, "test");
            main.getConnection().setTechnicianMode (mode);
        }

        void announce (const juce::String& from = consoleIp)
        {
            // The three arguments are the console's address, its port 8200 and the redundancy mode
            // 1. The same values come back in the dialog's hidden fields "consoleIP",
            // "CustomOscRcvPort:" and "RedundancyMode".
            oscpkt::Message m ("/ZX/console");
            m.pushStr (from.toStdString()).pushInt32 (8200).pushInt32 (1);
            // Detection is armed anew on each call. A second announcement is thus not ignored
            // merely for being unarmed, and the test can show that the open dialog holds it back.
            main.setConsoleDetectionArmed (true);
            main.handleOSC (from, m, OscAddress ("/ZX/console"), false);
        }

        // A link in the list, talking to the processor peer, with the window as listener.
        RscOSCRemoteDevice& addLink (const juce::String& processor = "127.0.0.2")
        {
            // The link is owned by the raw pointers in "links" and freed in the destructor, so the
            // returned reference is good for as long as the LinkWindow lives.
            auto* link = new RscOSCRemoteDevice();
            link->setDeviceAddress (juce::IPAddress (processor));
            link->setDevicePort (9110);
            // The sizes the console reports bound the tests below: with "nCh" 48, console channel
            // 60 lies outside, and "nAuxes" 8 sets the last aux of an init request.
            link->setVariable ("nCh", "48");
            link->setVariable ("nGroups", "8");
            link->setVariable ("nAuxes", "8");
            RemoteDeviceList::add (link);
            links.add (link);
            return *link;
        }

        juce::StringArray confirmations()
        {
            juce::StringArray texts;
            for (int i = 0; i < main.getConfirmationDialog().getNumItems(); ++i)
                texts.add (main.getConfirmationDialog().getItem (i).text);
            return texts;
        }

        // An empty string means no dialog is open or it has no text buttons. Otherwise the labels
        // are joined in the order they were added, so one comparison checks both their presence
        // and their order.
        juce::String buttonTexts()
        {
            juce::StringArray texts;
            if (auto* d = main.getServiceDialog())
                for (auto* b : dialogButtons (*d))
                    texts.add (b->getButtonText());
            return texts.joinIntoString ("|");
        }

        // Declared before the window so that the settings scope is entered before the window is
        // built and left after it is destroyed.
        ScopedConnectionSettings settings;
        MainVORNAappComponent main;
        juce::Array<RscOSCRemoteDevice*> links;
    };
}

class ConsoleLinkWindowTests : public juce::UnitTest
{
public:
    ConsoleLinkWindowTests() : juce::UnitTest ("Console link in the window", "gui") {}

    void runTest() override
    {
        testDetectedDialog();
        testAutoMapping();
        testOfferAndRemoval();
        testInitRequest();
        testConfigIcon();
        testRoutingCheck();
    }

    void testRoutingCheck()
    {
        beginTest ("routing check on type 3000: two routings to 3Zizo pass, three do not, none and a non-linear one tell");
        {
            LinkWindow w;
            w.connect (40);
            // Set after connect(), which puts type 400 in place, and before the device
            // configuration is fetched, so that the table edited below belongs to the type under
            // test.
            w.main.getConnection().setDeviceType (3000);
            auto config = w.main.getConnection().getDeviceConfig();
            expect (config != nullptr);
            if (config == nullptr)
                return;

            // Each call rebuilds the routing table from pairs of first sink and first source
            // channel. It returns just the texts added by this check: the number of items is noted
            // beforehand, so a warning from an earlier call can't satisfy or spoil a later one.
            auto check = [&] (std::initializer_list<std::pair<int, int>> sinkAndSource)
            {
                auto& table = config->getMainRoutings();
                table.clear();
                for (auto& r : sinkAndSource)
                    table.add (RoutingObject ("3Zizo", r.first, "Dante", r.second, 32, 0.0f, 1));
                table.add (RoutingObject ("3Zizo", 25, "Silence", 1, 8, 0.0f, 1)); // silence never counts
                auto& dialog = w.main.getConfirmationDialog();
                const int before = dialog.getNumItems();
                w.main.check3DiemRouting();
                juce::StringArray texts;
                for (int i = before; i < dialog.getNumItems(); ++i)
                    texts.add (dialog.getItem (i).text);
                return texts.joinIntoString ("|");
            };

            // Sinks 1 and 33 both start from source 1, and two such routings draw no warning on
            // this type. The next call has three, starting at sinks 1, 9 and 17, and does.
            expect (! check ({ { 1, 1 }, { 33, 1 } }).contains ("Multiple inputs"), "two on type 3000");
            expect (check ({ { 1, 1 }, { 9, 1 }, { 17, 1 } }).contains ("Multiple inputs routed to 3D or non-linear routing."));
            // The table is not really empty here: the "Silence" row is still added. The message
            // appears all the same, which shows that silence is not taken for a routed channel.
            expect (check ({}).contains ("No channels routed to 3Zizo!"));
            // A single routing is enough for this one: sink 1 is fed from source 3, so the channel
            // numbers on the two sides don't run in step.
            expect (check ({ { 1, 3 } }).contains ("Non-linear routing: "));
        }
    }

    void testDetectedDialog()
    {
        beginTest ("the console-detected dialog: title, text, hidden fields, buttons; ACTIVATE stores and starts the link");
        {
            LinkWindow w;
            // Mapping mode and template are set before the announcement because the dialog's
            // buttons depend on them: mode 2 makes ACTIVATE the choice 4, and a template that is
            // not lite brings the WIPE&ACTIVATE button.
            ScopedAppSetting mapping ("digiMappingMode", 2);
            ScopedAppSetting templ ("OscTemplate", "OSC_DiGiCo_2023_template.VORNAremote");
            w.connect (30);
            w.announce();
            expect (waitUntil ([&] { return w.main.getServiceDialog() != nullptr; }), "the dialog opens");
            auto* d = w.main.getServiceDialog();
            if (d == nullptr)
                return;

            expectEquals (d->getName(), juce::String ("DiGiCo CONSOLE DETECTED | IP: 127.0.0.3"));
            expectEquals (w.buttonTexts(), juce::String ("Cancel|Online Help|ACTIVATE|WIPE&ACTIVATE"));
            // Index 3 is WIPE&ACTIVATE, so the return key belongs to that button. An index past
            // the end of a juce::Array of pointers gives nullptr, so the null check also covers a
            // dialog with fewer buttons.
            expect (dialogButtons (*d)[3] != nullptr && dialogButtons (*d)[3]->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)));
            const std::pair<const char*, const char*> fields[] = { { "consoleIP", "127.0.0.3" },
                                                                   { "CustomOscRcvPort:", "8200" },
                                                                   { "RedundancyMode", "1" } };
            // The fields carry the announced values to the button's handler without being shown,
            // so they must exist and hold the text while being neither visible nor enabled.
            for (auto& f : fields)
            {
                auto* editor = d->getTextEditor (f.first);
                expect (editor != nullptr && ! editor->isVisible() && ! editor->isEnabled(), f.first);
                expectEquals (editor != nullptr ? editor->getText() : juce::String(), juce::String (f.second));
            }
            expectEquals (w.main.getConnection().getTechnicianMode(), 30, "detection raises no mode");

            // Nothing opens over it.
            w.announce();
            // The announcement and this command message both ask for a dialog. The pointer must
            // still be the same afterwards: the first dialog was neither replaced nor covered.
            w.main.handleCommandMessage (5555);
            expect (w.main.getServiceDialog() == d);

            d->triggerButtonClick ("ACTIVATE"); // 4 in auto mapping
            // The button's result is handled through the message loop, so the stored address, port
            // and mode are checked only once the dialog has gone.
            expect (waitUntil ([&] { return w.main.getServiceDialog() == nullptr; }));
            expectEquals (getAppSettings()->getValue ("digiIP"), consoleIp);
            expectEquals (getAppSettings()->getIntValue ("digiPort"), 8200);
            // The mode was 30 up to the click and is raised to 90 by the activation, not by the
            // detection.
            expectEquals (w.main.getConnection().getTechnicianMode(), 90);
            expectEquals (w.main.getDigiSyncDirection(), 1, "set-up until the console has sent its first data");
        }

        beginTest ("the dialog: manual mapping gives ACTIVATE 5, a lite template no WIPE&ACTIVATE, unconnected nothing");
        {
            LinkWindow w;
            ScopedAppSetting mapping ("digiMappingMode", 1);
            ScopedAppSetting templ ("OscTemplate", "OSC_DiGiCo_2023_lite_template.VORNAremote");
            // The same command message as above, but before connect(), so the missing connection
            // is what keeps the dialog from opening.
            w.main.handleCommandMessage (5555);
            expect (w.main.getServiceDialog() == nullptr, "not while unconnected");

            w.connect (30);
            w.announce();
            expect (waitUntil ([&] { return w.main.getServiceDialog() != nullptr; }));
            expectEquals (w.buttonTexts(), juce::String ("Cancel|Online Help|ACTIVATE"));
            if (auto* d = w.main.getServiceDialog())
            {
                expect (! d->getName().isEmpty());
                d->triggerButtonClick ("ACTIVATE"); // 5: manual mapping, active at once
            }
            expect (waitUntil ([&] { return w.main.getServiceDialog() == nullptr; }));
            expectEquals (w.main.getDigiMappingMode(), 1);
            // Manual mapping goes straight to direction 4, whereas the auto mapping activation in
            // the test above stays at 1 at first.
            expectEquals (w.main.getDigiSyncDirection(), 4);
        }
    }

    void testAutoMapping()
    {
        beginTest ("auto mapping: a table of socket names on a link, and what the processor receives");
        {
            // Listens on the address and port that addLink() gives the link, so it receives what
            // the link sends to its processor. It is created before the window and therefore also
            // outlives it.
            LoopbackPeer processor ("127.0.0.2", 9110);
            LinkWindow w;
            ScopedAppSetting mapping ("digiMappingMode", 1);
            w.connect (40);
            auto& link = w.addLink();

            // Pre-links that the pass must take away.
            link.setInputMapping (14, 7, 64);
            link.setInputMapping (15, 8, 64);

            struct Row { int n; const char* name; int local; bool linked; };
            // Columns are console channel, socket name, processor input and whether a link is
            // expected. Letter case does not matter, and text after ";" does not disturb: "vorna
            // 13;x" gives 13. A number behind a foreign name, "Stage box 14", is not enough, and
            // "VORNA 999" links nothing.
            const Row rows[] = {
                { 5, "Wembera 12", 12, true },
                { 6, "vorna 13;x", 13, true },
                { 7, "Stage box 14", 14, false },
                { 8, "VORNA 999", 15, false },
                { 60, "VORNA 20", 20, false }, // console channel above "nCh" 48
            };
            for (auto& row : rows)
                link.setVariable ("InputDirectOut" + juce::String (row.n), row.name);

            // Stereo state and name belong to console channel 5. Since that channel gets linked to
            // input 12, the processor has to receive them under channel 12.
            link.setVariable ("InputStereo5", "1");
            link.setVariable ("InputName5", "Kick");
            // Two merge numbers share one stereo mix: 1 belongs to mix 1, 3 and 4 to mix 2. As
            // auxes 3 and 4 both ask for mix 2, the later one, 4, is left holding it.
            link.setVariable ("AuxMerge1", "VORNA 1");
            link.setVariable ("AuxMerge3", "VORNA 3");
            link.setVariable ("AuxMerge4", "VORNA 4");
            link.setVariable ("AuxName3", "Drums");

            LogCapture log;
            // State 1 runs the pass at once, even though the mapping setting is 1 here. The log
            // capture has to exist before this call to see its lines.
            w.main.setConsoleLinkState (1);

            for (auto& row : rows)
                expectEquals (link.getInputMapping (row.local), row.linked ? row.n : 999, row.name);

            expectEquals (link.getRemoteAux (1), 1, "merge 1 gives mix 1");
            expectEquals (link.getRemoteAux (2), 4, "3 and 4 give mix 2: the later aux holds it");
            // The messages travel over a real socket, so the test waits for one to arrive before
            // it looks at the counts for name and stereo.
            expect (processor.waitFor ("/Vg/ui/1/ch/12/remoteInput"));
            expect (processor.count ("/Vg/ui/1/ch/12/name") > 0 && processor.count ("/Vg/ui/1/ch/12/stereo") > 0);
            expect (processor.waitFor ("/Vg/ui/2/remoteAux"));
            expect (log.countContaining ("DEBUG: SDinput:5 >>>>> DIRECTOUT:12") == 1);
            expectEquals (w.main.getAutoDiGiCoMapState(), 8, "changed: the state grows");

            // State 3 runs the pass again in its update-only form. The names have not changed
            // since, and the state falls from 8 to 0.
            w.main.setConsoleLinkState (3);
            expectEquals (w.main.getAutoDiGiCoMapState(), 0, "an update-only pass ends at 0");
        }

        beginTest ("auto mapping: a cascade user name warns of a merge name without suffix; garbage never crashes");
        {
            LinkWindow w;
            w.connect (40);
            // The "(2)" is the cascade suffix. A merge name is then expected to carry it as well,
            // so the plain "VORNA 3" below gives a warning and no mix.
            w.main.getConnection().setUserName ("Stage (2)");
            auto& link = w.addLink();
            link.setVariable ("AuxMerge2", "VORNA 3");
            // Seven characters repeated 1500 times make 10,500. Just the end of the name decides,
            // so the result is input 9, not a number pieced together from the repeats.
            link.setVariable ("InputDirectOut3", juce::String::repeatedString ("VORNA 9", 1500));
            link.setVariable ("InputDirectOut4", "VORNA 99999999999999999999");
            // Sizes that no console has: the largest int for the channels and a negative number of
            // auxes. The pass must still finish, link socket 3 and give the warning.
            link.setVariable ("nCh", "2147483647");
            link.setVariable ("nAuxes", "-5");
            w.main.setConsoleLinkState (1);

            bool warned = false;
            for (auto& text : w.confirmations())
                warned = warned || text.contains ("VORNA processor device name contains cascade suffix");
            expect (warned);
            expectEquals (link.getRemoteAux (2), 999, "no mix without the suffix");
            expectEquals (link.getInputMapping (9), 3, "a name of 10,500 characters still ends in VORNA 9");
            // Socket 3 is the one link that may come out of this. The count would be 2 if the
            // twenty-digit number of socket 4 had wrapped round to some valid input.
            expectEquals (link.countMappedInputs(), 1, "a number beyond int is no input");
        }

        beginTest ("auto mapping: a socket-name read that times out on the variable lock leaves that link alone");
        {
            LinkWindow w;
            ScopedAppSetting mapping ("digiMappingMode", 1);
            w.connect (40);
            auto& link = w.addLink();
            link.setVariable ("InputDirectOut5", "VORNA 12");
            link.setVariable ("InputDirectOut6", "VORNA 13");
            link.setVariable ("AuxMerge3", "VORNA 3");
            link.setVariable ("AuxMerge5", "VORNA 5");
            // A first undisturbed pass sets up the links: sockets 5 and 6 feed inputs 12 and 13,
            // auxes 3 and 5 feed mixes 2 and 3. The second pass can then show which of them are
            // kept and which are dropped.
            w.main.setConsoleLinkState (1);
            expect (link.getInputMapping (12) == 5 && link.getInputMapping (13) == 6 && link.getRemoteAux (2) == 3
                        && link.getRemoteAux (3) == 5,
                    "linked from the socket names");

            // The console renames socket 6 and aux 5 away; the reads of socket 5 and aux 3 find
            // the variable lock held by another thread for longer than a read waits.
            link.setVariable ("InputDirectOut6", "Stage box");
            link.setVariable ("AuxMerge5", "Stage box");
            LockHolder holder (link.getVariableLock());
            // The probe is called before and after a variable read. Ahead of the two chosen names
            // it has the holder take the lock, and once the read is over it lets go, so the reads
            // of socket 6 and aux 5 in the same pass get through.
            VariableReadProbe::set ([&] (const RscOSCRemoteDevice& device, const juce::String& name, bool readOver)
            {
                if (&device != &link || (name != "InputDirectOut5" && name != "AuxMerge3"))
                    return;
                if (readOver)
                    holder.release();
                else
                    holder.hold();
            });
            LogCapture log;
            w.main.setConsoleLinkState (3);
            // The probe is taken out before the link and the holder go, because its lambda refers
            // to both. The release after it covers a read that ended without its second call.
            VariableReadProbe::set ({});
            holder.release();

            // At least two, one for socket 5 and one for aux 3. The exact number is left open
            // because a pass may read a name more than once.
            expect (log.countContaining ("INFO: Timeout") >= 2, "both reads timed out");
            expectEquals (link.getInputMapping (12), 5, "a timed-out read is no socket name: socket 5 stays linked");
            expectEquals (link.getRemoteAux (2), 3, "aux 3 stays linked");
            // The counterpart to the two checks above: a name that was read and no longer fits
            // does remove the link. Without it, a pass that did nothing at all would pass the
            // test.
            expectEquals (link.getInputMapping (13), 999, "socket 6, read, is unlinked");
            expectEquals (link.getRemoteAux (3), 999, "aux 5, read, is unlinked");
        }
    }

    void testOfferAndRemoval()
    {
        beginTest ("the offer: once per window, never in auto mapping; AUTO Mapping switches");
        {
            LinkWindow w;
            ScopedAppSetting mapping ("digiMappingMode", 1);
            w.connect (40);
            auto& link = w.addLink();

            // Kind 2 reports a variable with its old and new value. A socket name changing from
            // empty to "VORNA 3" in manual mapping shows that auto mapping is possible, so the
            // offer opens and the flag is set on the link.
            w.main.remoteDeviceChanged (2, "InputDirectOut3", "", "VORNA 3", &link);
            auto* d = w.main.getServiceDialog();
            expect (d != nullptr && d->getName() == "AUTO MAPPING AVAILABLE");
            expectEquals (w.buttonTexts(), juce::String ("Online Help|Manual Mapping|AUTO Mapping"));
            expectEquals (link.getVariable ("AutoMappingAvailable", {}), juce::String ("1"));
            // The first offer is closed before the second change. Otherwise the null check would
            // fail on the dialog that is still open and say nothing about a repeat.
            w.main.closeServiceDialogs();

            w.main.remoteDeviceChanged (2, "InputDirectOut4", "", "VORNA 4", &link);
            expect (w.main.getServiceDialog() == nullptr, "shown once per window");

            // The offer is remembered per window, so a new one is needed to see it again. Here the
            // call in mapping mode 2 comes first: it shows nothing and must not use up the one
            // showing, because the call in mode 1 below still has to open the dialog.
            LinkWindow fresh;
            fresh.connect (40);
            fresh.main.setDigiMappingMode (2);
            fresh.main.showAutoMappingAvailableDialog();
            expect (fresh.main.getServiceDialog() == nullptr, "never in auto mapping");

            fresh.main.setDigiMappingMode (1);
            LogCapture log;
            fresh.main.showAutoMappingAvailableDialog();
            if (auto* offer = fresh.main.getServiceDialog())
                offer->triggerButtonClick ("AUTO Mapping");
            // The click is handled later through the message loop, so both the switch to mode 2
            // and the log line of the scheduled remap are waited for.
            expect (waitUntil ([&] { return fresh.main.getDigiMappingMode() == 2; }), "AUTO Mapping (6) switches");
            expect (waitUntil ([&] { return log.countContaining ("INFO: DELAYED REMAP") > 0; }), "and schedules the remap");
        }

        beginTest ("the listener records unmapped channels, inputs and auxes; lite records none");
        {
            LinkWindow w;
            w.connect (40);
            auto& link = w.addLink();
            // Kind 0 is an input and kind 1 a mix, each followed by its number, the old and the
            // new link. Input 12 loses console channel 5 and mix 2 loses aux 3, as 999 means "not
            // linked".
            w.main.remoteDeviceChanged (0, "12", "5", "999", &link);
            w.main.remoteDeviceChanged (1, "2", "3", "999", &link);
            // An input is recorded for the current user, so without one the count stays 0. The
            // mixes in list 2 don't depend on that.
            expectEquals (w.main.getNumUnmapped (1), w.main.getUser() != nullptr ? 1 : 0);
            expectEquals (w.main.getNumUnmapped (2), 1);
            // The same mix gets aux 3 back, from 999 to 3, and its record has to disappear again.
            w.main.remoteDeviceChanged (1, "2", "999", "3", &link);
            expectEquals (w.main.getNumUnmapped (2), 0);
        }

        beginTest ("unmapBeyondConsoleSize: with nCh 48 channel 60 loses its link");
        {
            LoopbackPeer processor ("127.0.0.2", 9110);
            LinkWindow w;
            w.connect (40);
            auto& link = w.addLink();
            // Input 5 is linked to console channel 60 and input 6 to 12. With "nCh" 48 the first
            // lies outside and the second inside, so one pass shows both outcomes.
            link.setInputMapping (5, 60, 64);
            link.setInputMapping (6, 12, 64);
            LogCapture log;
            w.main.unmapBeyondConsoleSize();
            expectEquals (link.getInputMapping (5), 999);
            expectEquals (link.getInputMapping (6), 12);
            // Exactly one line: the link to channel 12 must not be reported.
            expectEquals (log.countContaining ("CRITICAL: Unmapping channel 60 as Console only has 48 inputs."), 1);
            expect (processor.waitFor ("/Vg/ui/1/ch/5/remoteInput"));
        }
    }

    void testInitRequest()
    {
        beginTest ("console init request: nAuxes 8 from start aux 12 covers 1 to 8, the next call 2 to 8; limits raise it");
        {
            LinkWindow w;
            w.connect (40);
            auto& link = w.addLink();
            link.setTrackQueries (false);

            w.main.sendConsoleInitRequest();
            // Sets the start aux to 12 for a request that timer 21 would send later. The timer is
            // stopped right away so that it can't use up the start value between the calls below.
            w.main.scheduleDelayedInit (100, 12);
            w.main.stopTimer (21);
            expectEquals (w.main.getConsoleInitStartAux(), 12);

            // Rebuilds the list of auxes from the log: for each request line it takes what follows
            // the last "Working on AUX ", so the result shows the order as well as the range.
            auto covered = [] (LogCapture& log)
            {
                juce::StringArray auxes;
                for (auto& line : log.getLines())
                    if (line.contains ("INFO: Console Init Request. SyncMode: "))
                        auxes.add (line.fromLastOccurrenceOf ("Working on AUX ", false, false).trim());
                return auxes.joinIntoString (" ");
            };

            {
                // Start aux 12 is above the console's 8 auxes, so this call covers the whole range
                // from 1.
                LogCapture log;
                w.main.sendConsoleInitRequest();
                expectEquals (covered (log), juce::String ("1 2 3 4 5 6 7 8"));
            }
            {
                // The second call begins at aux 2 and runs to 8. It has its own log capture in its
                // own block, so the lines of the first call are not counted again.
                LogCapture log;
                w.main.sendConsoleInitRequest();
                expectEquals (covered (log), juce::String ("2 3 4 5 6 7 8"));
            }

            // "/Vq/control/initRequest" raises the count; a hostile one is bounded.
            oscpkt::Message m ("/Vq/control/initRequest");
            m.pushInt32 (std::numeric_limits<int>::max()).pushInt32 (2).pushInt32 (0);
            w.main.handleOSC ("127.0.0.1", m, OscAddress ("/Vq/control/initRequest"), false);
            // The largest int was sent, but the stored limit for auxes stops at 192. Without a
            // bound, a single message could make later requests run almost without end.
            expectEquals (w.main.getConsoleLinkFields().consoleInitLimits.auxes, 192);
            w.main.stopTimer (21);
        }

        beginTest ("console init request without a link only resets the restart reference");
        {
            LinkWindow w;
            // A value other than -1 is put in first, so that the reset by the call is visible. No
            // link was added, and therefore no request may appear in the log.
            w.main.getConsoleLinkFields().consoleLastSeen = 5;
            LogCapture log;
            w.main.sendConsoleInitRequest();
            expectEquals (w.main.getConsoleLinkFields().consoleLastSeen.load(), -1);
            expectEquals (log.countContaining ("Console Init Request"), 0);
        }
    }

    void testConfigIcon()
    {
        beginTest ("the CONFIG icon: the suffix table, in snapshots; firmware offers");
        {
            LinkWindow w;
            SnapshotFolder snapshots;
            w.connect (40);
            w.main.setSize (1000, 700);

            struct Row { int mode; const char* templ; const char* name; };
            // Below mode 90 the mode alone picks the suffix. At 90 the template decides: the 2023
            // lite template gives "D", "DiGiCo Lite desk" gives "DL" and a name without DiGiCo
            // gives "OSC". The word "lite" in a name is thus not enough for "DL".
            const Row rows[] = {
                { 20, "", "vorna_plendor_buttons_settingsP" },
                { 30, "", "vorna_plendor_buttons_settingsS" },
                { 10, "", "vorna_plendor_buttons_settingsM" },
                { 40, "", "vorna_plendor_buttons_settings" },
                { 90, "OSC_DiGiCo_2023_lite_template.VORNAremote", "vorna_plendor_buttons_settingsD" },
                { 90, "DiGiCo Lite desk", "vorna_plendor_buttons_settingsDL" },
                { 90, "FixtureDesk", "vorna_plendor_buttons_settingsOSC" },
            };

            for (auto& row : rows)
            {
                // Template and mode have to be in place before the update, because the icon's name
                // is worked out from both in that call.
                getAppSettings()->setValue ("OscTemplate", row.templ);
                w.main.getConnection().setTechnicianMode (row.mode);
                w.main.updateConfigButtonIcon();
                expectEquals (w.main.getConfigButtonIconName(), juce::String (row.name));

                auto& button = w.main.getScreenButton (MainVORNAappComponent::configScreen);
                // Fixed bounds keep the snapshots the same size whatever the window's layout gave
                // the button.
                button.setBounds (0, 0, 90, 70);
                const auto image = snapshots.snapshot (button, juce::String ("config-icon-") + row.name);
                expect (image.isValid());
            }
            // The rows wrote to the shared application settings directly, not through a
            // ScopedAppSetting, so the last template is removed by hand.
            getAppSettings()->removeValue ("OscTemplate");

            w.main.offerFirmwareUpdate ("Another unit");
            expect (w.confirmations().contains ("JQZ update available"));
        }
    }
};

// Constructing this static object adds the class to JUCE's list of unit tests, from which the
// runner picks it up.
static ConsoleLinkWindowTests consoleLinkWindowTests;
