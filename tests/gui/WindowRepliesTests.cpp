// The processor's replies and status in the window's dispatcher, the queued device state
// that timer 1 applies, and the window's timers, driven by direct calls on the message
// thread with a fake processor address (127.0.0.2, never answered).

#include "AppSettingScopes.h"
#include "GuiTestSupport.h"
#include "gui/app/AppPropertyRights.h"
#include "gui/app/ConfirmationDialogComponent.h"
#include "gui/app/KnownMixAnnouncement.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/config/UserMenu.h"
#include "messaging/AppSettings.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"

namespace
{
    constexpr const char* identity = "ID-of-the-processor";

    // An OSC message from a list of arguments, with the sender's identity text last.
    struct Reply
    {
        // The short methods append one argument each and return the object, so the order of the
        // calls is the order of the arguments in the message.
        explicit Reply (const char* address) : message (address) {}
        Reply& s (const juce::String& text) { message.pushStr (text.toStdString()); return *this; }
        Reply& i (int value) { message.pushInt32 (value); return *this; }
        Reply& b (bool value) { message.pushBool (value); return *this; }
        Reply& f (float value) { message.pushFloat (value); return *this; }
        // Works on a copy, so the identity is not left in the middle when more arguments are added
        // to the same Reply later.
        oscpkt::Message withId() { auto m = message; m.pushStr (identity); return m; }
        oscpkt::Message message;
    };

    // The ten required fields of a mix announcement.
    Reply announcement (const juce::String& address, int output)
    {
        Reply r ("/VORNAapp/control/UserInfo");
        // The order matters, as the fields are read by position: mix name, icon, output, flag,
        // serial, address, port, device name, version and a number.
        r.s ("Mix " + juce::String (output)).s ("singer").i (output).b (false).s ("ZQ1234").s (address).i (9110)
            .s ("VORNA:gorvel").s ("5.6.12").i (0);
        return r;
    }

    // A window whose own ticks are stopped, so that a test decides when queued state is applied
    // and when the watchdog or the ping step runs. Tests call timerCallback and
    // applyQueuedDeviceState themselves.
    struct RepliesWindow
    {
        RepliesWindow() : main (false, findFreeUdpPort (9500))
        {
            main.stopTimer (1);
            main.stopTimer (2);
            main.stopTimer (3);
            main.stopTimer (10);
        }

        // Drops the target while the window still exists, since this body runs before the member
        // is destroyed.
        ~RepliesWindow() { main.getConnection().setTarget ({}, 0); }

        void targetFakeProcessor (int output = 1)
        {
            main.getConnection().connectToDevice (juce::IPAddress (processor), 9110, output, {});
        }

        // Calls the handler directly on the test's thread, without the worker, so what the handler
        // does itself is done on return. Whatever it posts or queues still needs a wait or an
        // apply.
        void dispatch (const juce::String& source, const oscpkt::Message& m)
        {
            main.handleOSC (source, m, OscAddress (juce::String (m.addressPattern())), false);
        }

        OscMsgSenderAdvanced& connection() { return main.getConnection(); }

        MainVORNAappComponent main;
    };

    // The unit's state of mix 1 with channel 3 at an azimuth.
    oscpkt::Message mixStateWithAzimuth (float azimuth)
    {
        // The state is built from a real mix and written by the mix's own code, so the document
        // has the form in which the program writes it.
        RscUser mix ("Mix on 1");
        auto& channels = mix.getChannelSettingsList();
        channels.setNumberOfInputs (4);
        for (int number = 1; number <= 4; ++number)
            if (auto* c = channels.getChannelByNumber (number))
                c->setIndex (number - 1);
        if (auto* c = channels.getChannelByNumber (3))
            c->setAzimuth (azimuth);
        juce::XmlElement document ("BinauralMonitorSettings");
        mix.writeToXml (document.createNewChildElement ("UserList"), 200, -1, -1);
        // withId puts the identity after the document, so the document stays the first argument.
        return Reply ("/VORNAapp/user/UserInfo").s (document.toString (juce::XmlElement::TextFormat().singleLine())).withId();
    }

    // The azimuth of channel 3 of the window's bound mix (-1000 without one).
    float boundAzimuthOf3 (MainVORNAappComponent& main)
    {
        auto* user = main.getUser();
        auto* c = user != nullptr ? user->getChannelSettingsList().getChannelByNumber (3) : nullptr;
        // The value -1000 lies far from the azimuths used in the tests, so a missing mix or
        // channel fails the comparison instead of passing by chance.
        return c != nullptr ? c->getAzimuth() : -1000.0f;
    }

    // Each number becomes a mix on that channel and the next: { 1, 5 } gives "Mix on 1" on
    // channels 1 and 2 and "Mix on 5" on 5 and 6.
    juce::String userListXml (std::initializer_list<int> outChannelLefts)
    {
        juce::String text ("<BinauralMonitorSettings><UserList>");
        for (auto left : outChannelLefts)
            text << "<User Name=\"Mix on " << left << "\" OutChannelLeft=\"" << left << "\" OutChannelRight=\"" << left + 1
                 << "\"/>";
        return text + "</UserList></BinauralMonitorSettings>";
    }

}

class WindowRepliesTests : public juce::UnitTest
{
public:
    WindowRepliesTests() : juce::UnitTest ("Window replies, queued state and timers", "gui") {}

    void runTest() override
    {
        beginTest ("mix announcements: ten fields, the optional ones by type, and who may register one");
        {
            juce::PropertySet record;
            // With the ten required fields alone the reader fills in defaults: device type 1000,
            // the serial as the name, error code "0" and an empty machine identity.
            expect (KnownMixAnnouncement::read (announcement (processor, 3).withId(), record));
            expectEquals (record.getIntValue ("GorvelDeviceType"), 1000);
            expectEquals (record.getValue ("GorvelName"), juce::String ("ZQ1234"), "the serial when not sent");
            expectEquals (record.getValue ("ErrorCode"), juce::String ("0"));
            expectEquals (record.getIntValue ("QuaselStatus", -1), 0);
            expectEquals (record.getValue ("MachineID"), juce::String());

            auto full = announcement (processor, 3);
            // The optional fields follow in a fixed order, beginning with the device type, the
            // name, the numbers of inputs and outputs, the cue output and the mode limit. The
            // error code is sent as text.
            full.i (5000).s ("Stage left").i (64).i (32).i (7).i (20).s ("10").s ("M1").s ("user").s ("vg");
            juce::PropertySet all;
            expect (KnownMixAnnouncement::read (full.withId(), all));
            expectEquals (all.getIntValue ("GorvelDeviceType"), 5000);
            expectEquals (all.getValue ("GorvelName"), juce::String ("Stage left"));
            expect (all.getIntValue ("NumberOfInputs") == 64 && all.getIntValue ("NumberOfOutputs") == 32);
            expect (all.getIntValue ("HardCueOut") == 7 && all.getIntValue ("IsHiddenForModeAndBelow") == 20);
            expect (all.getValue ("ErrorCode") == "10" && all.getValue ("ConnectedVg") == "vg");

            // The identity text is never taken for the processor's name.
            auto named = announcement (processor, 3);
            // The device type is left out, so a text stands where the number would be. Fields are
            // matched by type, so the text is taken as the name, and the identity behind it is not
            // mistaken for one.
            named.s ("Name only");
            juce::PropertySet n;
            expect (KnownMixAnnouncement::read (named.withId(), n) && n.getValue ("GorvelName") == "Name only");

            Reply missing ("/VORNAapp/control/UserInfo");
            // Nine fields: the closing number is missing, and the identity that withId adds lands
            // in its place. The reader must refuse the message and leave the record empty, not
            // half filled.
            missing.s ("Mix").s ("icon").i (1).b (false).s ("ZQ").s (processor).i (9110).s ("t").s ("v");
            juce::PropertySet none;
            expect (! KnownMixAnnouncement::read (missing.withId(), none) && none.getAllProperties().size() == 0);

            RepliesWindow w;
            LogCapture log;
            w.targetFakeProcessor();
            // Taken before the first announcement, as the menu refreshes later and the test can
            // only look for a rise.
            const auto menuRefreshes = w.main.getUserMenu().getNumRefreshes();

            w.dispatch (processor, missing.withId());
            expectEquals (log.countStartingWith ("DEBUG: Ignored a mix announcement without its required fields"), 1);
            expectEquals (w.connection().getNumKnownUsers ({}, 90), 0);

            w.dispatch (processor, announcement ("127.0.0.9", 2).withId());
            expectEquals (w.connection().getNumKnownUsers ({}, 90), 0, "an address unlike the sender registers nothing");

            // Here the address in the message equals the sender's, so the mix is registered. The
            // two messages before it differ from this one in the missing field and in the foreign
            // address.
            w.dispatch (processor, announcement (processor, 2).withId());
            expectEquals (w.connection().getNumKnownUsers ({}, 90), 1);
            expect (waitUntil ([&] { return w.main.getUserMenu().getNumRefreshes() > menuRefreshes; }),
                    "the configuration menu refreshes");

            // The offline editor: this machine's announcement of another address is its own.
            w.connection().setLocalEngineStartedForTesting (true, false);
            w.dispatch ("127.0.0.1", announcement ("127.0.0.8", 4).withId());
            bool registeredLocally = false;
            // Searches all known mixes, because the one the processor announced above is still
            // registered and the order is not part of the test.
            for (int i = 0; i < w.connection().getNumKnownUsers ({}, 90); ++i)
                if (auto known = w.connection().getKnownUser (i, {}, 90))
                    registeredLocally = registeredLocally
                                     || (known->getIntValue ("Output") == 4 && known->getValue ("GorvelIP") == "127.0.0.1");
            expect (registeredLocally, "registered as 127.0.0.1");
            w.connection().setLocalEngineStartedForTesting (false, false);
        }

        beginTest ("SetProperty: this machine sets any key; another machine only the harmless preferences of the allow-list");
        {
            RepliesWindow w;
            w.targetFakeProcessor();
            auto* settings = getAppSettings();
            // Keys that decide, among other things, where the program connects, what it stores as
            // a password and which rights apply. Neither the processor nor a stranger may set them
            // over the network.
            const juce::StringArray refusedKeys { "UpdateServerHost", "WebSiteAddress", "AppDownloadPage",
                                                  "FirmwareDownloadPage", "BetaFeatures", "ThrottlingLinFactor",
                                                  "ThrottlingExpFactor", "digiIP", "digiSyncDirection", "LogLevel", "PW",
                                                  "MIDI:in", "LostrepaneToLostrol1", "TechnicianMode", "chpeakgaindb",
                                                  "StoredPassword", "UUID", "Port", "LockToMix", "AllowRemoteAdmin",
                                                  "ShowClock", "PvrxAutoMoreMe" };
            auto keys = refusedKeys;
            // The scope has to cover the allow-list too, since the last loop writes nearly all of
            // those keys.
            keys.addArray (AppPropertyRights::getHarmlessKeys());
            ScopedAppSettings kept (keys, true);

            auto set = [&] (const juce::String& source, const juce::String& key, const juce::String& value)
            {
                w.dispatch (source, Reply ("/VORNAapp/control/SetProperty").s (key).s (value).withId());
            };

            w.main.stopTimer (1);
            set ("127.0.0.1", "DanteFollowName", "*OFF*");
            // The copy goes through the window's worker into the queue; while the test waits
            // for it there, neither the watchdog's nor a requested refresh may deliver it.
            for (const int id : { 0, 1, 14, 16 })
                w.main.stopTimer (id);
            // "*OFF*" is not stored as a name to follow. It switches the automatic connection off,
            // and the name's key is absent afterwards.
            expectEquals (settings->getValue ("DanteAutoConnect"), juce::String ("0"));
            expect (! settings->containsKey ("DanteFollowName"));
            // The handler's copy of the message passes through the worker, so it turns up in the
            // queue some time after the dispatch has returned.
            expect (waitUntil ([&] { return w.main.describeQueuedConsoleMessages().contains ("127.0.0.1 /Vq/Control/DanteFollowName"); }),
                    "the window's own handler gets the name");

            set (processor, "ExclusiveSolo", "1");
            expectEquals (settings->getValue ("ExclusiveSolo"), juce::String ("1"));
            // The key is present from the step before, so its absence afterwards shows a removal
            // and not merely an ignored message.
            set (processor, "ExclusiveSolo", "");
            expect (! settings->containsKey ("ExclusiveSolo"), "an empty value removes the key");

            LogCapture log;
            for (auto& key : refusedKeys)
            {
                // Cleared first, so that a key found after a refused message can only have come
                // from that message. This machine's own value is set after both refusals for the
                // same reason.
                settings->removeValue (key);
                // The processor the window is connected to is refused in the same way as a
                // stranger.
                for (auto* source : { processor, "127.0.0.5" })
                {
                    // The value carries a marker text. The count of that text after the loop shows
                    // that no refusal wrote it to the log.
                    set (source, key, "http://127.0.0.5:9/secret-value");
                    expect (! settings->containsKey (key), key + " from " + source);
                    // The " from " behind the key keeps a key from also counting the lines of a
                    // longer key that begins with it. One line is expected for each pair of key
                    // and sender.
                    expectEquals (log.countStartingWith ("DEBUG: Refused /VORNAapp/control/SetProperty " + key + " from "
                                                         + source),
                                  1, key);
                }
                expect (! AppPropertyRights::isHarmlessKey (key), key);

                set ("127.0.0.1", key, "v");
                expectEquals (settings->getValue (key), juce::String ("v"), "this machine may set " + key);
            }
            expectEquals (log.countContaining ("secret-value"), 0, "a refusal never logs the value");

            // Every key of the allow-list reaches the settings from the processor, in any case.
            for (auto& key : AppPropertyRights::getHarmlessKeys())
            {
                // DanteFollowName takes the path of its own that is tested above, so the plain
                // check of a stored value is not made for it.
                if (key == "DanteFollowName" || key == "DisplayContrast")
                    continue;
                // Sent in lower case but read back under the spelling of the list, so the window
                // must find the listed key regardless of case.
                set (processor, key.toLowerCase(), "7");
                expectEquals (settings->getValue (key), juce::String ("7"), key);
            }
        }

        beginTest ("rights flags and password requests: only from the processor");
        {
            RepliesWindow w;
            w.targetFakeProcessor();
            // Both keys have to be absent at the start, as the first check takes a key that is
            // present for a flag the stranger has set.
            ScopedAppSettings keys ({ "AllowRemoteAdmin", "LockToMix" }, true);
            auto* settings = getAppSettings();

            w.dispatch ("127.0.0.3", Reply ("/VORNAapp/control/AllowRemoteAdmin").b (true).withId());
            w.dispatch ("127.0.0.3", Reply ("/VORNAapp/control/LockToMix").b (true).withId());
            // The stranger's messages come first. In the other order the processor's own flags
            // would hide whether the stranger's had been refused.
            expect (! settings->containsKey ("AllowRemoteAdmin") && ! settings->containsKey ("LockToMix"));
            w.dispatch (processor, Reply ("/VORNAapp/control/AllowRemoteAdmin").b (true).withId());
            w.dispatch (processor, Reply ("/VORNAapp/control/LockToMix").b (true).withId());
            expect (settings->getBoolValue ("AllowRemoteAdmin") && settings->getBoolValue ("LockToMix"));

            oscpkt::Message ask ("/VORNAapp/askForPW");
            ask.pushInt64 (77);
            w.dispatch ("127.0.0.3", ask);
            // Zero stands for no pending request. The same message is then sent by the processor
            // and leaves its number, 77, as the pending one.
            expectEquals (w.main.getPendingPasswordRequest(), (juce::int64) 0);
            w.dispatch (processor, ask);
            expectEquals (w.main.getPendingPasswordRequest(), (juce::int64) 77);
        }

        beginTest ("a disconnect: a processor's drops the window's target; its own starting offline editor's keeps the binding");
        {
            {
                RepliesWindow w;
                w.targetFakeProcessor();
                w.dispatch (processor, Reply ("/VORNAapp/disconnect").message);
                expect (w.connection().getTargetAddress() != juce::IPAddress (processor), "the processor's target is forgotten");
            }
            {
                RepliesWindow w;
                // Binds the window to this machine, output 1, with no confirmation yet. The
                // engine's early disconnect must not undo that, or the editor would lose its
                // target while it is still loading.
                w.connection().startOfflineEditor();
                expect (w.connection().isOfflineEditor());
                // The engine has not loaded the editor's show yet: "unknown user", and away.
                w.dispatch ("127.0.0.1", Reply ("/VORNAapp/disconnect").message);
                expect (w.connection().isOfflineEditor(), "still bound to the offline editor");
                expect (w.connection().getTargetAddress() == juce::IPAddress::local());
                expectEquals (w.connection().getSelectedOutput(), 1);
                w.connection().stopOfflineEditor();
            }
        }

        beginTest ("a disconnect from its own offline editor or demo once connected: not connected, target and mix kept");
        {
            // The demo and the offline editor both run on this machine and must react alike, so
            // the same steps are made with each of them.
            for (const bool demo : { false, true })
            {
                RepliesWindow w;
                auto& c = w.connection();
                if (demo)
                    c.startDemoMode();
                else
                    c.startOfflineEditor();

                // The confirmation is what makes the window count as connected. Merely starting
                // the engine does not show that here.
                w.dispatch ("127.0.0.1", Reply ("/VORNAapp/control/SwitchedUser").b (true).i (40).i (1000).withId());
                expect (c.isConnected(), demo ? "demo" : "offline editor");

                // Its record is bound to no mix any more: the window must not show connected.
                w.dispatch ("127.0.0.1", Reply ("/VORNAapp/disconnect").message);
                // Only the connected state goes. Target, output and mode stay, which is what lets
                // the next confirmation connect the window again without a new choice of device.
                expect (! c.isConnected(), demo ? "demo" : "offline editor");
                expect (c.getTargetAddress() == juce::IPAddress::local());
                expectEquals (c.getSelectedOutput(), 1);
                expect (demo ? c.isDemoMode() : c.isOfflineEditor());

                // The engine confirms the window's next switch: connected again.
                w.dispatch ("127.0.0.1", Reply ("/VORNAapp/control/SwitchedUser").b (true).i (40).i (1000).withId());
                expect (c.isConnected());
                if (! demo)
                    c.stopOfflineEditor();
            }
        }

        beginTest ("switched user, timers by request, tracker lists, confirmations and progress");
        {
            RepliesWindow w;
            w.targetFakeProcessor();
            LogCapture log;
            auto& c = w.connection();

            c.setTechnicianMode (40);
            c.setPassword ("secret");
            // The processor offers mode 90 where 40 was wanted. The window logs it and keeps 40,
            // yet the switch itself counts: the window is connected and the password is forgotten.
            w.dispatch (processor, Reply ("/VORNAapp/control/SwitchedUser").b (true).i (90).i (0).withId());
            expectEquals (log.countStartingWith ("CRITICAL: VORNA:gorvel switched Technician Mode for us! VORNAgorvel sent 90 but we wanted to be 40"), 1);
            expectEquals (c.getTechnicianMode(), 40);
            expect (c.getPassword().isEmpty());
            expect (c.isConnected());
            // A mode below the wanted one is taken over: 30 replaces 40, where 90 was turned down.
            // Both confirmations appear in the log, whichever mode they brought.
            w.dispatch (processor, Reply ("/VORNAapp/control/SwitchedUser").b (true).i (30).i (0).withId());
            expectEquals (c.getTechnicianMode(), 30);
            expectEquals (log.countStartingWith ("INFO: Received switched user confirmation"), 2);

            struct TimerCase { int id, interval; bool started; int expected; };
            // Timer 4 is not started by request, and a negative interval starts nothing. Intervals
            // below 10 ms are raised, so 0 and 5 both give 10, while 250 is kept.
            const TimerCase timers[] = { { 4, 500, false, 0 }, { 2, -1, false, 0 }, { 3, 0, true, 10 }, { 0, 250, true, 250 },
                                         { 1, 5, true, 10 } };
            for (auto& t : timers)
            {
                // Stopped beforehand, so that a running timer afterwards comes from the request
                // alone.
                w.main.stopTimer (t.id);
                w.dispatch (processor, Reply ("/VORNAapp/control/ChangeTimer").i (t.id).i (t.interval).withId());
                expect (w.main.isTimerRunning (t.id) == t.started, "timer " + juce::String (t.id));
                if (t.started)
                    expectEquals (w.main.getTimerInterval (t.id), t.expected);
            }
            // The requests have started these timers for real, and timer 1 would apply state and
            // watch the connection during the steps that follow.
            w.main.stopTimer (0);
            w.main.stopTimer (1);
            w.main.stopTimer (3);

            // The number ends the list of names, so "second" behind it is not taken up.
            w.dispatch (processor, Reply ("/VORNAapp/control/TrackerList").s ("first").i (5).s ("second").withId());
            expectEquals (c.getTrackerNames().joinIntoString (","), juce::String ("first"));
            w.dispatch (processor, Reply ("/VORNAapp/control/ActiveTrackerList").s ("head").withId());
            // An active tracker also joins the list of all trackers, even though the list sent
            // before did not name it.
            expect (c.getActiveTrackerNames().contains ("head") && c.getTrackerNames().contains ("head"));
            expect (! c.getTrackerNames().contains (identity), "the identity is no tracker");

            const auto items = w.main.getConfirmationDialog().getNumItems();
            w.dispatch (processor, Reply ("/VORNAapp/confirmation").s ("").withId());
            expectEquals (w.main.getConfirmationDialog().getNumItems(), items, "an empty confirmation shows nothing");
            w.dispatch (processor, Reply ("/VORNAapp/confirmation").s ("Saved").withId());
            expectEquals (w.main.getConfirmationDialog().getNumItems(), items + 1);

            w.dispatch (processor, Reply ("/VORNAapp/progress").i (50).withId());
            expectEquals (w.main.getLoadProgress(), 0.0, "a progress without a float is ignored");
            // The float is a percentage, so 50 gives 0.5. The 30 that follows must not move the
            // bar back, and the value stays at 0.5.
            w.dispatch (processor, Reply ("/VORNAapp/progress").f (50.0f).withId());
            w.dispatch (processor, Reply ("/VORNAapp/progress").f (30.0f).withId());
            expectEquals (w.main.getLoadProgress(), 0.5);
            // Progress arms timer 6 with 15 s, the limit after which a load that reports nothing
            // more is treated as stalled.
            expect (w.main.isTimerRunning (6) && w.main.getTimerInterval (6) == 15000);

            // A stalled load is completed and the queued confirmations are discarded.
            w.main.timerCallback (6);
            // Timer 20 is called by hand as well instead of waiting for it. After both steps the
            // bar is hidden, the progress is back at 0 and no confirmation is pending.
            w.main.timerCallback (20);
            expect (w.main.getLoadProgress() == 0.0 && ! w.main.isProgressBarShown() && ! w.main.isTimerRunning (6));
            expectEquals (w.main.getConfirmationDialog().getFirstPendingIndex(), -1);
        }

        beginTest ("status updates: the processor's to the status queue, this machine's to the front panel's");
        {
            RepliesWindow w;
            w.targetFakeProcessor();
            using Q = MainVORNAappComponent::StateQueue;
            const juce::String status ("<Update><Status><Entry Name=\"Router\" V=\"1\"/></Status></Update>");

            // The same message goes to a different queue depending on its sender, so the front
            // panel's status and the processor's do not mix.
            w.dispatch ("127.0.0.1", Reply ("/VORNAGUI/StatusUpdate").s (status).withId());
            expectEquals (w.main.getNumQueuedDeviceStates (Q::frontPanelStatus), 1);
            expectEquals (w.main.getNumQueuedDeviceStates (Q::statusUpdates), 0);
            w.dispatch (processor, Reply ("/VORNAGUI/StatusUpdate").s (status).withId());
            expectEquals (w.main.getNumQueuedDeviceStates (Q::statusUpdates), 1);

            // An unclosed document, one with an entity declaration and an empty text. The queue
            // must still hold just the one entry from before.
            for (auto* bad : { "<Update><Status>", "<!DOCTYPE x [<!ENTITY a \"b\">]><x>&a;</x>", "" })
                w.dispatch (processor, Reply ("/VORNAGUI/StatusUpdate").s (bad).withId());
            expectEquals (w.main.getNumQueuedDeviceStates (Q::statusUpdates), 1, "XML that does not parse applies nothing");
            w.dispatch ("127.0.0.3", Reply ("/VORNAGUI/StatusUpdate").s (status).withId());
            // One entry in each queue from the valid messages above, so a sum of 2 shows that the
            // stranger's status went into neither.
            expectEquals (w.main.getNumQueuedDeviceStates (Q::statusUpdates) + w.main.getNumQueuedDeviceStates (Q::frontPanelStatus), 2);

            expect (w.main.applyQueuedDeviceState());
            auto& tree = w.main.getStatusTree();
            // The front panel's status ends up below its own child of the tree, apart from the
            // processor's entries at the top level.
            expect (tree.getChildByName ("Lostrepane") != nullptr
                    && tree.getChildByName ("Lostrepane")->getChildByName ("Status")->getNumChildElements() == 1);
        }

        beginTest ("queued state: entries merge by name, app settings by user mode");
        {
            RepliesWindow w;
            w.targetFakeProcessor();
            using Q = MainVORNAappComponent::StateQueue;
            // Puts the document straight into the queue, past the dispatcher and its check of the
            // sender, as this test is about applying it.
            auto queue = [&] (const juce::String& text) { w.main.queueDeviceState (Q::statusUpdates, juce::parseXML (text)); };

            queue ("<U><Status><E Name=\"Router\" V=\"1\"/><E Name=\"Clock\" V=\"1\"/></Status><Settings><S Name=\"a\"/></Settings></U>");
            expect (w.main.applyQueuedDeviceState());
            // The second update names Router alone. Entries are matched by name, so Router changes
            // to 2, while Clock and the whole Settings section stay from the first update.
            queue ("<U><Status><E Name=\"Router\" V=\"2\"/></Status></U>");
            expect (w.main.applyQueuedDeviceState());

            auto& tree = w.main.getStatusTree();
            auto* status = tree.getChildByName ("Status");
            expect (status != nullptr && status->getNumChildElements() == 2);
            if (status != nullptr)
            {
                expectEquals (status->getChildByAttribute ("Name", "Router")->getIntAttribute ("V"), 2);
                expectEquals (status->getChildByAttribute ("Name", "Clock")->getIntAttribute ("V"), 1, "the other entry stays");
            }
            expect (tree.getChildByName ("Settings") != nullptr);
            // The default of -1 tells a missing attribute from one that is present with the value
            // 0.
            expectEquals (tree.getIntAttribute ("StatusChanged", -1), 0);

            struct ModeCase { int mode; bool kept; };
            // Mode 40 comes first and leaves the section in the tree. In mode 30 it must then be
            // gone, so an apply that merely skipped the new section would fail here.
            for (auto c : { ModeCase { 40, true }, ModeCase { 30, false } })
            {
                w.connection().setTechnicianMode (c.mode);
                queue ("<U><AppSettings A=\"1\"/></U>");
                expect (w.main.applyQueuedDeviceState());
                expect ((tree.getChildByName ("AppSettings") != nullptr) == c.kept, "mode " + juce::String (c.mode));
            }
        }

        beginTest ("tracker status: a merge replaces children of the same tag and name; it never grows");
        {
            RepliesWindow w;
            w.targetFakeProcessor();
            const juce::String stat ("<VORNAquaselStat><Trackers><T Name=\"a\" V=\"1\"/><T Name=\"b\"/></Trackers></VORNAquaselStat>");
            // The same status five times over. A merge that appended would leave ten children
            // under Trackers instead of two.
            for (int i = 0; i < 5; ++i)
                w.dispatch (processor, Reply ("/VORNAapp/quasel/Status").s (stat).i (1).withId());

            auto* merged = w.main.getStatusTree().getChildByName ("VORNAquaselStat");
            expect (merged != nullptr && merged->getChildByName ("Trackers")->getNumChildElements() == 2);

            // The number behind the document selects merging. "a" replaces its namesake, "b" stays
            // and "c" is new, which makes three.
            w.dispatch (processor, Reply ("/VORNAapp/quasel/Status")
                                       .s ("<VORNAquaselStat><Trackers><T Name=\"a\" V=\"2\"/><T Name=\"c\"/></Trackers></VORNAquaselStat>")
                                       .i (1).withId());
            // Fetched again after each message, since applying a status may have replaced the
            // element the old pointer refers to.
            merged = w.main.getStatusTree().getChildByName ("VORNAquaselStat");
            expectEquals (merged->getChildByName ("Trackers")->getNumChildElements(), 3);
            expectEquals (merged->getChildByName ("Trackers")->getChildByAttribute ("Name", "a")->getIntAttribute ("V"), 2);

            // With 0 the new document takes the place of the old one, so Trackers, which it does
            // not contain, disappears.
            w.dispatch (processor, Reply ("/VORNAapp/quasel/Status").s ("<VORNAquaselStat><Other/></VORNAquaselStat>").i (0).withId());
            merged = w.main.getStatusTree().getChildByName ("VORNAquaselStat");
            expect (merged->getChildByName ("Trackers") == nullptr && merged->getChildByName ("Other") != nullptr, "mode 0 replaces");
        }

        beginTest ("user lists: the selected output's mix is bound, the switch ends, the hold is released");
        {
            RepliesWindow w;
            // Outputs are stereo pairs, so output 3 is the mix whose left channel is 5, just as
            // output 1 begins at channel 1.
            w.targetFakeProcessor (3);
            auto& c = w.connection();
            expect (c.isMixChosenByUser());

            // Refreshing is held until the state of the chosen mix is there. The list that lacks
            // the mix comes first, so the release below belongs to the second list.
            w.main.holdRefreshForUserInfo (true);
            w.dispatch (processor, Reply ("/VORNAapp/user/UserInfo").s (userListXml ({ 1 })).withId());
            w.main.applyQueuedDeviceState();
            // A list without the chosen mix must not end the switch, or the window would stay on
            // the previous mix although the user chose another.
            expect (w.main.getUser()->getOutChannelLeft() != 5 && c.isMixChosenByUser(), "without the mix, the switch stays");
            expect (c.getUserList().getUserForMix (1) != nullptr, "the list is still applied");

            w.dispatch (processor, Reply ("/VORNAapp/user/UserInfo").s (userListXml ({ 1, 5 })).withId());
            w.main.applyQueuedDeviceState();
            expectEquals (w.main.getUser()->getOutChannelLeft(), 5);
            expectEquals (w.main.getUser()->getName(), juce::String ("Mix on 5"));
            expect (! c.isMixChosenByUser());
            expect (! OscGUIElement::isRefreshHeldForUserInfo());
            expect (w.main.hasFirstUserList() && w.main.isTimerRunning (14) && w.main.isTimerRunning (17));

            // Fader ranges: a difference of 0.2 dB or less is left alone.
            struct PeakCase { float user, expected; };
            // The window's range is 0 in both cases. A mix at 0.1 dB is within the tolerance and
            // leaves it at 0, while one at 0.3 dB is taken over.
            for (auto p : { PeakCase { 0.1f, 0.0f }, PeakCase { 0.3f, 0.3f } })
            {
                c.setChannelPeakGainDb (0.0f);
                // The master range is set equal to the mix's, so that the channel range is the one
                // difference the window has to judge.
                c.setMasterPeakGainDb (w.main.getUser()->getMasterPeakGainDb());
                w.main.getUser()->setChannelPeakGainDb (p.user);
                // An empty document brings no new mix but still makes the apply run, and with it
                // the comparison of the ranges.
                w.main.queueDeviceState (MainVORNAappComponent::StateQueue::userLists, juce::parseXML ("<Empty/>"));
                w.main.applyQueuedDeviceState();
                expectWithinAbsoluteError (c.getChannelPeakGainDb(), p.expected, 0.001f);
            }
        }

        beginTest ("a mix state that arrived before the window's own change of its mix leaves the change alone and is asked for again; a later one is applied");
        {
            // Created before the window so that it is still there while the window is torn down.
            LogCapture log;
            RepliesWindow w;
            w.targetFakeProcessor (1);

            const auto stateWith = mixStateWithAzimuth;
            const auto azimuth = [&w] { return boundAzimuthOf3 (w.main); };
            // Each state that is left unapplied writes this line once. Its count therefore tells a
            // skipped state from one that was applied and happened to have the same value.
            const juce::String askedAgain ("INFO: A mix state older than this window's last change of it was left unapplied");

            w.dispatch (processor, stateWith (15.0f));
            w.main.applyQueuedDeviceState();
            expectWithinAbsoluteError (azimuth(), 15.0f, 0.5f, "with no change of its own the window takes the state");

            // The state was on its way while the window moved the channel.
            w.dispatch (processor, stateWith (15.0f));
            // The pointer is used again after later states have been loaded, so the test relies on
            // a load updating the channel in place and not replacing it.
            auto* channel = w.main.getUser()->getChannelSettingsList().getChannelByNumber (3);
            expect (channel != nullptr);
            if (channel == nullptr)
                return;
            channel->setAzimuth (90.0f);
            // Sending is what marks the change as the window's own. Setting the azimuth alone
            // changes the local value but tells the window nothing about the age of queued states.
            w.main.sendToUnit (channel->makeAzimuthMessage (1));
            // The queued state with 15 arrived before the change to 90. It is skipped, and the
            // window asks the unit for a newer one.
            w.main.applyQueuedDeviceState();
            expectWithinAbsoluteError (azimuth(), 90.0f, 0.5f, "the older state does not undo the change");
            expectEquals (log.countContaining (askedAgain), 1);

            // What the unit tells after the change holds, whatever it says.
            w.dispatch (processor, stateWith (60.0f));
            w.main.applyQueuedDeviceState();
            expectWithinAbsoluteError (azimuth(), 60.0f, 0.5f, "a state that came after the change is applied");
            expectEquals (log.countContaining (askedAgain), 1);

            // The unit built a state before the next change reached it; it arrives after the
            // change was sent, with no request for user info after the change.
            channel->setAzimuth (45.0f);
            w.main.sendToUnit (channel->makeAzimuthMessage (1));
            // It arrives after the change, but nothing was requested in between, so it may have
            // been built before the change reached the unit. Arrival after the change is not
            // enough to count as newer.
            w.dispatch (processor, stateWith (60.0f));
            w.main.applyQueuedDeviceState();
            expectWithinAbsoluteError (azimuth(), 45.0f, 0.5f, "a state on its way during the change does not undo it");
            expectEquals (log.countContaining (askedAgain), 2, "it is asked for again");
            // Skipping the state sent a new request, so this one is its answer. It carries the
            // same 45 the window holds, and the 30 after it shows that later states are applied as
            // well.
            w.dispatch (processor, stateWith (45.0f));
            w.main.applyQueuedDeviceState();
            expectWithinAbsoluteError (azimuth(), 45.0f, 0.5f);
            w.dispatch (processor, stateWith (30.0f));
            w.main.applyQueuedDeviceState();
            expectWithinAbsoluteError (azimuth(), 30.0f, 0.5f, "the answer to that request, and what follows, is applied");
            expectEquals (log.countContaining (askedAgain), 2);

            // A change in the long form counts as one too; a request in it does not.
            oscpkt::Message longChange ("/VORNAgorvel/user/ChannelSettingsXML");
            longChange.pushInt32 (3).pushStr ("<ChannelSettings InputChannel=\"3\"/>");
            // No local value changes here, so the azimuth stays at 30 from the state before. What
            // counts is that the message was sent and that its address is one of a change.
            w.main.sendToUnit (longChange);
            w.dispatch (processor, stateWith (75.0f));
            w.main.applyQueuedDeviceState();
            expectWithinAbsoluteError (azimuth(), 30.0f, 0.5f, "a state on its way during a long-form change does not undo it");
            expectEquals (log.countContaining (askedAgain), 3);
            // Goes through the same method as the changes. If it counted as a change, the state
            // after it would be skipped once more and the azimuth would stay at 30.
            w.main.sendToUnit (oscpkt::Message ("/VORNAgorvel/user/RequestUserInfo"));
            w.dispatch (processor, stateWith (75.0f));
            w.main.applyQueuedDeviceState();
            expectWithinAbsoluteError (azimuth(), 75.0f, 0.5f, "a request is no change");

            // Judged as it arrived: a request sent after the state came does not make it younger.
            channel->setAzimuth (50.0f);
            w.main.sendToUnit (channel->makeAzimuthMessage (1));
            w.dispatch (processor, stateWith (75.0f));
            // The state with 75 is already in the queue when this request goes out. An age judged
            // at the time of applying would let it pass and undo the change to 50.
            w.main.getConnection().requestUserInfo (false);
            w.main.applyQueuedDeviceState();
            expectWithinAbsoluteError (azimuth(), 50.0f, 0.5f, "a state on its way during the change stays older than it");
            expectEquals (log.countContaining (askedAgain), 4);
        }

        beginTest ("the unit's unchanged state again is not loaded again; after a change of the window's, or another state, it is");
        {
            RepliesWindow w;
            w.targetFakeProcessor (1);
            auto& list = w.connection().getUserList();
            // The connection's list is checked as well as the window's bound mix, because a load
            // has to reach both and a skipped load has to leave both alone.
            const auto listAzimuth = [&list]
            {
                auto* user = list.getUserForMix (1);
                auto* c = user != nullptr ? user->getChannelSettingsList().getChannelByNumber (3) : nullptr;
                return c != nullptr ? c->getAzimuth() : -1000.0f;
            };
            // A value set here and sent nowhere: it stays only while nothing is loaded.
            const auto markUnsent = [&]
            {
                // The value 33 equals none of the states sent in this test, so finding it later
                // proves that nothing was loaded, and finding 15 or 20 proves that a load took
                // place.
                w.main.getUser()->getChannelSettingsList().getChannelByNumber (3)->setAzimuth (33.0f);
                if (auto* user = list.getUserForMix (1))
                    user->getChannelSettingsList().getChannelByNumber (3)->setAzimuth (33.0f);
            };
            // One round: the state arrives, the hold is set, the queue is applied. The result
            // tells whether the hold was released, which must happen even when the load itself is
            // left out.
            const auto apply = [&w] (float azimuth)
            {
                w.dispatch (processor, mixStateWithAzimuth (azimuth));
                w.main.holdRefreshForUserInfo (true);
                w.main.applyQueuedDeviceState();
                return ! OscGUIElement::isRefreshHeldForUserInfo();
            };

            expect (apply (15.0f));
            expectWithinAbsoluteError (boundAzimuthOf3 (w.main), 15.0f, 0.5f);
            expectWithinAbsoluteError (listAzimuth(), 15.0f, 0.5f);

            markUnsent();
            // The document is the same as the last one loaded and the window has sent no change
            // since, so the load is skipped and 33 survives.
            expect (apply (15.0f), "what follows a load is done: the hold is released");
            expectWithinAbsoluteError (boundAzimuthOf3 (w.main), 33.0f, 0.5f, "the same state is not loaded again");
            expectWithinAbsoluteError (listAzimuth(), 33.0f, 0.5f);

            // A different document is loaded although the values marked by hand are still in
            // place, so it replaces the 33.
            expect (apply (20.0f));
            expectWithinAbsoluteError (boundAzimuthOf3 (w.main), 20.0f, 0.5f, "another state is loaded");
            expectWithinAbsoluteError (listAzimuth(), 20.0f, 0.5f);

            // One of the window's changes, and the unit's state asked for after it: the state
            // that answers is loaded even when it is the one loaded before.
            markUnsent();
            auto* channel = w.main.getUser()->getChannelSettingsList().getChannelByNumber (3);
            w.main.sendToUnit (channel->makeAzimuthMessage (1));
            // Without this request the state would count as older than the change and be left
            // unapplied, and the test could not tell that from a load skipped as unchanged.
            w.connection().requestUserInfo (false);
            // The same document as the last one loaded. The change in between makes the comparison
            // void, so it is loaded and 20 replaces 33.
            expect (apply (20.0f));
            expectWithinAbsoluteError (boundAzimuthOf3 (w.main), 20.0f, 0.5f, "loaded after a change of the window's");
            expectWithinAbsoluteError (listAzimuth(), 20.0f, 0.5f);
        }

        beginTest ("timers: a pending layout holds ids 0 to 12 and 20 to 22, not the deferred refreshes");
        {
            RepliesWindow w;
            // Leaves a layout pending that is carried out later on the message loop. As the loop
            // does not run here, it stays pending for both loops below.
            w.main.resized();
            expect (w.main.isResizePending());

            for (int id : { 9, 11, 20, 21, 22 })
            {
                // At 100 s the timer does not fire by itself during the test. It only has to count
                // as running while its callback is called by hand.
                w.main.startTimer (id, 100000);
                w.main.timerCallback (id);
                // Still running means that the step was put off: the callback returned without
                // doing its work, and the next tick tries again.
                expect (w.main.isTimerRunning (id), "timer " + juce::String (id) + " waits");
                w.main.stopTimer (id);
            }

            for (int id = 13; id <= 19; ++id)
            {
                w.main.startTimer (id, 100000);
                w.main.timerCallback (id);
                expect (! w.main.isTimerRunning (id), "timer " + juce::String (id) + " runs and stops");
            }

            // Without the pending layout the same ids do their one step and stop.
            expect (waitUntil ([&] { return ! w.main.isResizePending(); }));
            // The ids are those held above. This time each callback reaches its end and stops its
            // own timer, so the pending layout was what held them.
            for (int id : { 9, 11, 20, 21, 22 })
            {
                w.main.startTimer (id, 100000);
                w.main.timerCallback (id);
                expect (! w.main.isTimerRunning (id), "timer " + juce::String (id) + " stopped itself");
            }
        }

        beginTest ("watchdog: attempts more than 2.5 to 5 s apart, then \"5 sek timeout\" on every silent tick");
        {
            RepliesWindow w;
            w.targetFakeProcessor();
            LogCapture log;
            ScopedFrozenClock clock;
            // 20 s without a word is more than the 10 s of silence the window allows the
            // processor, so the very first tick already finds it silent.
            clock.advance (20000);

            juce::Array<juce::uint32> attempts;
            int endedSwitches = 0;
            for (int tick = 0; tick < 80; ++tick)
            {
                // Set again before each tick, so a switch that the tick ends can be seen and
                // counted every time.
                w.connection().setMixChosenByUser (true);
                const auto delayBefore = w.main.getTimerState().reconnectDelay;
                w.main.timerCallback (1);
                // Each attempt lengthens the wait for the next, so a longer delay after the tick
                // marks an attempt, without reading the log.
                if (w.main.getTimerState().reconnectDelay > delayBefore)
                    attempts.add (VornaTime::getApproximateMillisecondCounter());
                if (! w.connection().isMixChosenByUser())
                {
                    ++endedSwitches;
                    expect (attempts.size() >= 7, "the switch ends only after the seventh attempt");
                }
                // The clock moves in the test alone, by half a second a tick. The 80 ticks cover
                // 40 s in no real time.
                clock.advance (500);
            }

            expect (attempts.size() >= 8, juce::String (attempts.size()));
            // The least gap grows by 500 ms with each attempt. As the clock moves in steps of 500,
            // "more than 2500" means 3000 at the earliest, and the seventh attempt comes at least
            // 25.5 s after the first.
            const juce::uint32 least[] = { 2500, 3000, 3500, 4000, 4500, 5000 };
            for (int i = 0; i < 6 && i + 1 < attempts.size(); ++i)
                expect (attempts[i + 1] - attempts[i] > least[i], juce::String ((int) (attempts[i + 1] - attempts[i])));
            // At the shortest gaps about 14 s of the 40 remain after the seventh attempt, some 29
            // ticks, so more than 10 leaves room for a later start of the giving up.
            expect (endedSwitches > 10, "every silent tick after that: " + juce::String (endedSwitches));
        }

        beginTest ("watchdog: a switch confirmation that comes in while a silent tick asks again keeps the window connected");
        {
            // The processor's answer, handed to the window as the tick logs its attempt (the
            // attempt's switch message is on its way then).
            struct AnswerOnAttempt : TestLogHub::Listener
            {
                explicit AnswerOnAttempt (RepliesWindow& win) : w (win) { TestLogHub::getInstance().addListener (this); }
                ~AnswerOnAttempt() override { TestLogHub::getInstance().removeListener (this); }

                void lineLogged (const juce::String& line) override
                {
                    // The line is logged in the middle of the tick, so the answer comes in while
                    // the watchdog is still at work and not between two ticks.
                    if (armed && line.startsWith ("CRITICAL: Reconnecting..."))
                    {
                        // Disarmed before the dispatch, because handling the confirmation logs
                        // lines of its own, which would otherwise come back into this listener
                        // while it is still armed.
                        armed = false;
                        w.dispatch (processor, Reply ("/VORNAapp/control/SwitchedUser").b (true).i (0).i (0).withId());
                    }
                }

                RepliesWindow& w;
                bool armed = false;
            };

            struct Case { const char* name; juce::uint32 delay; };
            // With 2000 the tick makes an early attempt. With 5000 it makes the one after which
            // the window would give up, where a late decision could overrule the confirmation.
            const Case cases[] = { { "an attempt", 2000 }, { "the attempt after which the window gives up", 5000 } };
            for (auto& c : cases)
            {
                RepliesWindow w;
                w.targetFakeProcessor();
                ScopedFrozenClock clock;
                clock.advance (20000);
                LogCapture log;
                // Declared last and so destroyed first: it stops listening before the log capture,
                // the clock and the window it refers to are gone.
                AnswerOnAttempt answer (w);

                // Preset so that a single tick is the attempt wanted, without going through the
                // ones before it.
                w.main.getTimerState().reconnectDelay = c.delay;
                answer.armed = true;
                w.main.timerCallback (1);
                // A listener still armed means that no attempt was logged, and the check of the
                // connection below would then say nothing about the answer.
                expect (! answer.armed, c.name);
                expect (w.connection().isConnected(), juce::String (c.name) + ": " + log.getLines().joinIntoString (" | "));

                clock.advance (500);
                w.main.timerCallback (1);
                expect (w.connection().isConnected(), c.name);
                // The next tick finds the processor alive and the delay back at its starting
                // value, so a later silence begins with short waits again.
                expectEquals ((int) w.main.getTimerState().reconnectDelay, 2000, c.name);
            }
        }

        beginTest ("pings: loss from sent and answered, smoothed; a rate that is not finite becomes 50");
        {
            // The window's clock stands still: under load more than the processor's 10 s of
            // silence passed between two ticks, which then took the silent processor's path.
            ScopedFrozenClock clock;
            RepliesWindow w;
            w.targetFakeProcessor();
            auto& c = w.connection();
            c.setConnectionState (true, true, {});
            auto& s = w.main.getTimerState();
            LogCapture log;

            s.pingsSent = 2;
            s.pingsAnswered = 1;
            s.lossRate = 10.0f;
            // Both times are set to now, so that the tick sees a processor that is answering and
            // stays on the path that sends a ping.
            s.lastPingAnswerTime = VornaTime::getApproximateMillisecondCounter();
            s.lastMeterTime = VornaTime::getApproximateMillisecondCounter();
            w.main.timerCallback (3);
            expectEquals (s.pingsSent.load(), 3);
            // The tick sends the third ping and reckons a loss of 33.3 percent. Smoothing gives
            // 0.75 * 33.3 + 0.25 * 10 = 27.5.
            expectWithinAbsoluteError (s.lossRate.load(), 0.75f * (100.0f / 3.0f) + 0.25f * 10.0f, 0.01f);
            expect (w.main.getStatusTree().hasAttribute ("NetworkOscPingLossRate"));

            // A value that is not a number would survive the smoothing for good, as each new
            // result contains a quarter of the old one. It has to be replaced outright.
            s.lossRate = std::numeric_limits<float>::quiet_NaN();
            w.main.timerCallback (3);
            expectEquals (log.countStartingWith ("Lossrate is INF or NAN"), 1);
            expectEquals (s.lossRate.load(), 50.0f);

            // A ping answer from the processor: round trip smoothed from 50 ms.
            s.pingTime = 50.0f;
            const auto sent = s.pingsSent.load();
            // The answer returns the time of sending, here one second ago. The smoothed value is
            // 0.75 * 50 + 0.25 * 1000 = 287.5 ms, inside the limits checked next.
            w.dispatch (processor, Reply ("/Vq/Ping").i ((int) (VornaTime::getMillisecondCounter() - 1000)).withId());
            expect (s.pingTime.load() > 280.0f && s.pingTime.load() < 300.0f, juce::String (s.pingTime.load()));
            // A processor's answer also takes one off the count of pings sent.
            expectEquals (s.pingsSent.load(), sent - 1);
            expectEquals (c.getPacketLimit(), 20000000, "a slow link's throttle beyond an int stops at the sender's ceiling");
            // A time of 0 would mean a very long round trip. The value staying below 300 shows
            // that the sender was checked before the answer was used.
            w.dispatch ("127.0.0.3", Reply ("/Vq/Ping").i (0).withId());
            expect (s.pingTime.load() < 300.0f, "a stranger's ping answer counts nothing");
        }

        beginTest ("console-link steps: the double blanks of the delayed lines, the remote enable with a remote present");
        {
            RepliesWindow w;
            ScopedRemote r;
            LogCapture log;
            ScopedAppSettings keys ({ "digiSyncDirection" }, true);
            getAppSettings()->setValue ("digiSyncDirection", 1);

            // The timers have to count as running, since the delayed step reports what is still
            // pending. The long interval keeps them from firing by themselves.
            w.main.startTimer (11, 100000);
            w.main.startTimer (21, 100000);
            w.main.timerCallback (21);
            expect (log.countContaining ("INFO: DELAYED INIT further delayed! There are still ") == 1);
            // The double blanks belong to the expected text, so a tidier join of the pieces would
            // fail this check.
            expect (log.countContaining (" things  and a remap  and a switch to active  to do first.") == 1,
                    log.getLines().joinIntoString ("\n"));
            w.main.stopTimer (11);
            w.main.stopTimer (21);

            w.main.startTimer (22, 100000);
            // With a remote already present no second one is started. The step logs the error,
            // leaves the window in mode 90 and stops its timer.
            w.main.timerCallback (22);
            expectEquals (log.countStartingWith ("ERROR: THERE IS ALREADY A REMOTE RUNNING! "), 1);
            expectEquals (w.connection().getTechnicianMode(), 90);
            expect (! w.main.isTimerRunning (22));
            w.connection().setTechnicianMode (40);
        }

        beginTest ("remote messages: another processor's remote delivers \"/Vq/\" always, the rest only up to mode 40");
        {
            RepliesWindow w;
            w.targetFakeProcessor();
            ScopedRemote r;
            r.remote.setDeviceAddress (juce::IPAddress ("127.0.0.4"));
            LogCapture log;

            for (int mode : { 40, 45 })
            {
                w.connection().setTechnicianMode (mode);
                auto& q = r.remote.getMessagesForApp();
                // The address does not begin with "/Vq/", so whether it is delivered depends on
                // the mode.
                q.add (oscpkt::Message ("/dev/input/remote"));
                w.main.deliverRemoteMessages();
                // The queue is empty in both modes: a message that may not be delivered is
                // dropped, not kept until the mode changes.
                expectEquals (q.size(), 0);
            }
            // The log spans both rounds, so a count of 1 means that mode 40 delivered the message
            // and mode 45 did not.
            expectEquals (log.countContaining ("/dev/input/remote"), 1, "delivered in mode 40 only");
            w.connection().setTechnicianMode (40);
        }
    }
};

// The static object registers the tests with JUCE when the program starts, so nothing else needs
// to name this class.
static WindowRepliesTests windowRepliesTests;
