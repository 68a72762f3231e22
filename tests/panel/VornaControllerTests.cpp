/*
 * Drives a controller by key messages, ticks, clock steps and connection changes, and checks the
 * screen, push mode, LEDs, overlays and outgoing messages that result. Messages wait in an inbox
 * until a refresh handles them; the fixture's input does both steps, while addMessage alone just
 * queues. The current screen and the shown one are separate: an overlay or a lost connection
 * changes what is shown and leaves the bank current. The last two tests send over UDP to port 9110
 * and put marks around one tick, so that its messages can be told from others.
 */
#include "PanelTestSupport.h"
#include "panel/ControllerDeviceSelect.h"
#include "panel/ControllerTriggers.h"

namespace
{
    // The type is a word in the second argument, and the controller derives rank and life span
    // from it. Without one the message has a single argument.
    oscpkt::Message overlay (const char* text, const char* type = nullptr)
    {
        oscpkt::Message m ("/Vq/Vz/OverlayMessage");
        m.pushStr (text);
        if (type != nullptr)
            m.pushStr (type);
        return m;
    }

    // Sends the value with the OSC type tag for a 32-bit integer; the tag matters, since the Dark
    // message takes 1 as true but the text "1" as false.
    oscpkt::Message withInt (const char* address, int v)
    {
        oscpkt::Message m (address);
        m.pushInt32 (v);
        return m;
    }

    // Builds with the standard builder and counts the screens it was asked for.
    struct CountingBuilder
    {
        // In order of request, repeats included, so the last entry is the latest build.
        juce::Array<int> screens;
        // Works once: the next build of the mix selection gets elements that do not fit it and
        // clears the flag, so the build after that is a standard one.
        bool plainOnMixSelection = false;

        // The function keeps a pointer to this object, which must therefore outlive the
        // controller; tests declare the builder before the fixture.
        VornaController::ScreenBuilder get()
        {
            return [this] (VornaController& c, int screen, VornaController::Slots& slots)
            {
                screens.add (screen);
                if (screen == VornaController::mixSelectionScreen && plainOnMixSelection)
                {
                    plainOnMixSelection = false;
                    // Every slot is filled, so the screen is complete and merely of the wrong
                    // class. Elements are numbered from 1, slots from 0.
                    for (int i = 0; i < VornaController::numSlots; ++i)
                        slots.add (new ControllerTextOff (i + 1, c.getSender(), &c));
                    return;
                }
                VornaController::buildStandardScreen (c, screen, slots);
            };
        }
    };
}

class VornaControllerTests : public juce::UnitTest
{
public:
    VornaControllerTests() : juce::UnitTest ("Front-panel controller", "panel") {}

    void runTest() override
    {
        beginTest ("start screens");
        {
            // Start setting, last bank used, whether groups are available, and the screen expected
            // from them.
            struct Case { const char* start; int lastBank; bool groups; int screen; };
            // "LAST" returns to the last bank, so 19 and 7 come back, while "CH1-8" ignores the 5
            // beside it. An unknown word acts like "GROUPS" and gives 0; without groups available,
            // "GROUPS" falls back to bank 1.
            const Case cases[] = { { "CH9-16", 0, true, 2 }, { "CH1-8", 5, true, 1 }, { "CH17-24", 0, true, 3 },
                                   { "AMB/AUX", 0, true, 19 }, { "LAST", 19, true, 19 }, { "LAST", 7, true, 7 },
                                   { "GROUPS", 4, true, 0 }, { "anything", 4, true, 0 }, { "GROUPS", 0, false, 1 } };
            for (auto& c : cases)
            {
                // A fresh scope for each case, filled before the fixture exists, because the
                // controller chooses its start screen while it is constructed.
                ScopedPanelSettings settings;
                getAppSettings()->setValue ("PvrxStartMixBank", c.start);
                getAppSettings()->setValue ("PvrxLastActiveMixBank", c.lastBank);
                getAppSettings()->setValue ("PvrxGroupAvailable", c.groups);
                ControllerFixture f;
                expectEquals (f.controller->getCurrentScreen(), c.screen, c.start);
            }
        }

        beginTest ("overlay list: dark, duplicates, ranks, time-outs and its bound");
        {
            ScopedPanelSettings settings;
            // Time stands still except where the test advances it, so the life spans can be
            // checked to the millisecond.
            ScopedFrozenClock clock;
            ControllerFixture f;
            auto& c = *f.controller;

            f.input (withInt ("/Vq/Vz/Display/Dark", 1));
            expect (c.getOverlayList().size() == 1 && c.getOverlayList()[0].text == "DARK" && c.getOverlayList()[0].type == 12);
            // One day, 86,400,000 ms, which still fits in 32 unsigned bits.
            VornaTime::advanceForTesting (24u * 3600u * 1000u);
            expect (c.isOverlayActive(), "DARK never times out");
            f.input (withInt ("/Vq/Vz/Display/Dark", 0));
            expect (c.getOverlayList().isEmpty());

            f.input (withInt ("/Vq/Vz/Display/Dark", 1));
            // Were the text taken as true, the entry would stay; an empty list shows that it was
            // handled like the 0 above.
            oscpkt::Message text ("/Vq/Vz/Display/Dark");
            text.pushStr ("1");
            f.input (text);
            expect (c.getOverlayList().isEmpty(), "a string argument counts as false");

            f.input (overlay ("Saved", "Warning"));
            f.input (overlay ("Saved", "Warning"));
            expectEquals (c.getOverlayList().size(), 1, "the same text and type once");

            // Counted from the warning's arrival: the confirmation comes at 5000 ms, the warning
            // still shows at 5900 and is gone at 6100, past its 6 s. The confirmation is then 1100
            // ms old and visible; at 2100 ms it has expired as well.
            VornaTime::advanceForTesting (5000);
            f.input (overlay ("Next", "Confirmation"));
            expectEquals (c.getOverlayLine (-1), juce::String ("Saved"), "the higher type is shown first");
            VornaTime::advanceForTesting (900);
            expect (c.isOverlayActive() && c.getOverlayLine (-1) == "Saved");
            VornaTime::advanceForTesting (200);
            expect (c.isOverlayActive() && c.getOverlayLine (-1) == "Next", "after the warning's 6 s the confirmation");
            VornaTime::advanceForTesting (1000);
            expect (! c.isOverlayActive());

            f.input (overlay ("Broken", "Error"));
            VornaTime::advanceForTesting (3600u * 1000u);
            expect (c.isOverlayActive(), "an error stays until dismissed");
            c.removeShownOverlay();
            expect (! c.isOverlayActive());

            // An unknown type word is not refused; the entry gets type 0.
            f.input (overlay ("Plain", "NoSuchType"));
            expect (c.getOverlayList().getLast().type == 0);
            c.removeShownOverlay();

            // Created only now, so that the count below covers the flood alone.
            LogCapture log;
            // Differing texts keep the entries from being merged as duplicates. Of the 150 the
            // oldest 50 go, so the list runs from "Peak 50" to "Peak 149", which is 100 entries.
            for (int i = 0; i < 150; ++i)
            {
                VornaTime::advanceForTesting (1);
                // The temporary string lives until the statement ends, and the message has copied
                // its text by then.
                c.addOverlayMessage (overlay (juce::String ("Peak " + juce::String (i)).toRawUTF8(), "possiblePeakdB"));
            }
            expectEquals (c.getOverlayList().size(), (int) VornaController::maxOverlayEntries);
            // Fifty entries are dropped but one line is logged, so a flood of messages does not
            // become a flood of log lines.
            expectEquals (log.countContaining ("overlay messages; the oldest are dropped"), 1, "one line when the bound bites");
            expect (c.getOverlayList().getFirst().text == "Peak 50" && c.getOverlayList().getLast().text == "Peak 149");
        }

        beginTest ("screen switches: refused configuration screens, bank 1 on a spill, AMB/AUX's messages");
        {
            ScopedPanelSettings settings;
            getAppSettings()->setValue ("PvrxStartMixBank", "CH9-16");
            ControllerFixture f;
            auto& c = *f.controller;
            // The LED of the start bank is read after a refresh, which brings the LEDs in line
            // with the screen.
            f.controller->updateFromState (true);
            expectEquals (c.getButtonLed (VornaController::ch9to16Led).getBrightness(), 1.0f);

            // With this setting off, the screens in the list below are refused and bank 2 stays
            // current.
            getAppSettings()->setValue ("PvrxLocalConfigMenuAvailable", false);
            f.connection.clearSent();
            for (int t : { 20, 21, 23, 24, 27, 28, 29, 30 })
            {
                c.switchScreen (t);
                expectEquals (c.getCurrentScreen(), 2, juce::String (t));
            }
            // The long press on CONFIG is held back by the same setting as the direct switches.
            f.input ("/Vq/Vz/config/LongDown");
            expectEquals (c.getCurrentScreen(), 2);
            bool ledSent = false;
            // A refused switch has to leave the hardware alone as well, so not one LED message may
            // have gone out since the list was cleared.
            for (auto& a : f.connection.getAddresses())
                ledSent = ledSent || a.startsWith ("/VORNAgorvel/Hardware/LEDs");
            expect (! ledSent, "the LEDs keep their state: " + f.connection.getAddresses().joinIntoString (" "));
            expectEquals (c.getButtonLed (VornaController::ch9to16Led).getBrightness(), 1.0f);

            LogCapture log;
            // On bank 2 with a connection the long press must not turn the menu on; the same press
            // counts further down, once screen 19 is current.
            f.input ("/Vq/Vz/amb/LongDown");
            expectEquals (log.countContaining (" Activating: PvrxLocalConfigMenuAvailable"), 0, "only on 19 or disconnected");
            f.input ("/Vq/Vz/amb/Down");
            expectEquals (c.getCurrentScreen(), 19);
            const auto switchUser = f.connection.withAddress ("/VORNAgorvel/control/SwitchUser");
            const auto user = f.connection.withAddress ("/VORNAgorvel/user");
            expect (switchUser.size() == 1 && switchUser[0].target == juce::IPAddress ("127.0.0.1") && switchUser[0].port == 9110);
            // Integer, string, integer. The recorded message is without the identifier that the
            // connection adds on the wire, where the tags read "isis".
            expect (switchUser.size() == 1 && switchUser[0].message.typeTags() == "isi");
            if (switchUser.size() == 1)
            {
                auto r = switchUser[0].message.arg();
                std::int32_t a = 0, b = 0;
                // Starts non-empty, so that an empty result proves the argument was read.
                std::string s = "x";
                r.popInt32 (a).popStr (s).popInt32 (b);
                expect (a == 1 && s.empty() && b == 20);
            }
            // OSC carries false in the type tag F alone, so there is no argument value to read.
            expect (user.size() == 1 && user[0].message.typeTags() == "F" && user[0].port == 9110);
            // Saved so that a start with "LAST" can return to AMB/AUX.
            expectEquals (getAppSettings()->getIntValue ("PvrxLastActiveMixBank"), 19);

            f.input ("/Vq/Vz/amb/LongDown");
            expectEquals (log.countContaining (" Activating: PvrxLocalConfigMenuAvailable"), 1);
            expect (getAppSettings()->getBoolValue ("PvrxLocalConfigMenuAvailable", false));

            f.input ("/Vq/Vz/groups/Down");
            expectEquals (c.getCurrentScreen(), 0);
            // Without an argument the spill selects group 0, and because the groups screen is up
            // it also moves to bank 1.
            f.input ("/Vq/Vz/GroupSpill");
            expectEquals (c.getSelectedGroup(), 0);
            expectEquals (c.getCurrentScreen(), 1, "a first spill goes to bank 1");
            // A spill that is already under way changes its group and stays on the bank.
            f.input (withInt ("/Vq/Vz/GroupSpill", 3));
            expectEquals (c.getSelectedGroup(), 3);
            expectEquals (c.getCurrentScreen(), 1);
            // -1 means that no group is selected. The key ends the spill and leaves push mode 3,
            // channel select.
            f.input ("/Vq/Vz/groups/Down");
            expect (c.getSelectedGroup() == -1 && c.getPushMode() == 3, "GROUPS ends the spill in channel select");
        }

        beginTest ("keys: push modes, channel select to screen 17, CONFIG, the test screen");
        {
            ScopedPanelSettings settings;
            getAppSettings()->setValue ("PvrxStartMixBank", "CH1-8");
            ControllerFixture f;
            auto& c = *f.controller;
            // The modes used here are 1 for solo, 2 for mute and 3 for channel select; the test
            // screen sets 0.
            expectEquals (c.getPushMode(), 2);

            f.input ("/Vq/Vz/solo/Down");
            // The last of solo and mute is remembered apart from the current mode.
            expect (c.getPushMode() == 1 && c.getLastMuteSoloMode() == 1);
            f.input ("/Vq/Vz/mute/Down");
            expect (c.getPushMode() == 2 && c.getLastMuteSoloMode() == 2);
            f.input ("/Vq/Vz/ch1to8/Down");
            expectEquals (getAppSettings()->getIntValue ("PvrxLastActiveMixBank"), 1);
            // On a bank, CONFIG enters channel select; on screen 17 it leads back to the bank and
            // to mode 2, the one in force before.
            f.input ("/Vq/Vz/config/Down");
            expectEquals (c.getPushMode(), 3);
            f.input ("/Vq/Vz/rotaryPush/3/Down");
            expectEquals (c.getCurrentScreen(), 17, "a channel encoder in channel select opens its settings");
            f.input ("/Vq/Vz/config/Down");
            expect (c.getCurrentScreen() == 1 && c.getPushMode() == 2, "CONFIG on 17 returns to the bank, channel select ends");

            f.input ("/Vq/Vz/ch17to24/Down");
            expectEquals (c.getCurrentScreen(), 3);
            // Encoders run from 1 to 8, so 9 and 0 lie just outside on either side, and "toggle"
            // is no known key.
            f.input ("/Vq/Vz/rotaryPush/9/Down");
            f.input (withInt ("/Vq/Vz/rotaryRot/0/Down", 1));
            f.input ("/Vq/Vz/toggle");
            expectEquals (c.getCurrentScreen(), 3, "unknown encoders and addresses are ignored");

            // The lock stops the short presses on the bank keys. A long press on GROUPS lifts it
            // and goes to screen 0.
            getAppSettings()->setValue ("PvrxGroupLock", true);
            f.input ("/Vq/Vz/ch1to8/Down");
            expectEquals (c.getCurrentScreen(), 3, "the group lock holds the bank buttons");
            f.input ("/Vq/Vz/groups/LongDown");
            // Read with a default of true, so that a setting that is merely absent would not pass
            // for an opened lock.
            expect (c.getCurrentScreen() == 0 && ! getAppSettings()->getBoolValue ("PvrxGroupLock", true));

            c.switchScreen (24);
            expect (c.getCurrentScreen() == 24 && c.getPushMode() == 0);
            // Lit by hand first, since a LED that was dark already would prove nothing.
            c.getButtonLed (VornaController::soloLed).setBrightness (1.0f);
            f.input ("/Vq/Vz/solo/Down");
            expectEquals (c.getButtonLed (VornaController::soloLed).getBrightness(), 0.0f, "the test screen turns the LED off");
            f.input ("/Vq/Vz/rotaryPush/4/Down");
            juce::String title;
            // Slots are reached through a callback; the title is copied out and no element pointer
            // is kept. Encoder 4 is slot 3.
            c.withSlots ([&] (VornaController::Slots& s)
            {
                if (auto* t = dynamic_cast<ControllerText*> (s[3]))
                    title = t->getTitle();
            });
            expectEquals (title, juce::String ("DONE."), "the pushed test element is marked done");
            f.input ("/Vq/Vz/config/Down");
            expectEquals (c.getCurrentScreen(), 20, "CONFIG leaves the test screen to the menu");
        }

        beginTest ("refresh: the mix selection while disconnected, a rebuild when a slot no longer fits");
        {
            ScopedPanelSettings settings;
            getAppSettings()->setValue ("PvrxStartMixBank", "CH1-8");
            // Declared before the fixture, whose controller calls into it for its whole life.
            CountingBuilder builder;
            ControllerFixture f (builder.get());
            auto& c = *f.controller;
            expectEquals (c.getShownScreen(), 1);

            // Armed after the first build and before the connection drops, so that it is the mix
            // selection which gets the unfitting elements.
            builder.plainOnMixSelection = true;
            f.connection.setConnectionState (false, true, {});
            c.updateFromState (false);
            // Without a connection the mix selection is laid over the bank, which is remembered as
            // the current screen.
            expect (c.getShownScreen() == 22 && c.getCurrentScreen() == 1, "the bank stays current");
            // The connection change builds with a forced refresh, which finds the plain slot and
            // rebuilds at once.
            expect (builder.screens.size() >= 2 && builder.screens[builder.screens.size() - 2] == 22);
            // The standard elements are in place by now, so this refresh leaves 22 as the last
            // screen asked for.
            c.updateFromState (false);
            expectEquals (builder.screens.getLast(), 22);
            expect (c.getSlotClassName (0).contains ("ControllerDeviceSelect"), "rebuilt with the row: " + c.getSlotClassName (0));
            auto& mute = c.getButtonLed (VornaController::muteLed);
            expect (mute.isBlinking() && mute.getBrightness() == 1.0f, "MUTE blinks while disconnected");

            f.input ("/Vq/Vz/ch9to16/Down");
            expectEquals (c.getCurrentScreen(), 1, "banks are refused while disconnected");
            // AMB/AUX is let through while disconnected, and it becomes the current screen.
            c.switchScreen (19);
            expectEquals (c.getCurrentScreen(), 19, "19 stays reachable");

            f.connection.setConnectionState (true, true, {});
            // The switch is needed because 19 has replaced bank 1 as the current screen.
            c.switchScreen (1);
            c.updateFromState (false);
            expect (c.getShownScreen() == 1, "back on the bank when the connection returns");

            // The overlay screen, its LEDs and its OK element.
            f.input (overlay ("Hello", "Error"));
            expect (c.getSlotClassName (1).contains ("ControllerOverlayMessage"));
            // While an overlay shows, CONFIG blinks at 0.2 and the bank's LED is dark; both are
            // taken from the overlay and not from the bank beneath it.
            expect (c.getButtonLed (VornaController::configLed).isBlinking());
            expectWithinAbsoluteError (c.getButtonLed (VornaController::configLed).getBrightness(), 0.2f, 1.0e-6f);
            expectEquals (c.getButtonLed (VornaController::ch1to8Led).getBrightness(), 0.0f);
            // Encoder 2 dismisses this error.
            f.input ("/Vq/Vz/rotaryPush/2/Down");
            expect (c.getOverlayList().isEmpty(), "OK dismisses the overlay");
            c.updateFromState (false);
            expect (! c.getSlotClassName (1).contains ("ControllerOverlayMessage"));
            // Nothing was saved from before the overlay: the LEDs follow again from the current
            // bank and the push mode.
            expectEquals (c.getButtonLed (VornaController::ch1to8Led).getBrightness(), 1.0f);
            expectEquals (c.getButtonLed (VornaController::muteLed).getBrightness(), 1.0f, "push mode 2 lights MUTE");
            expect (! c.getButtonLed (VornaController::muteLed).isBlinking());
        }

        beginTest ("inbox: copies taken on any thread, at most 1000 waiting, handled in order");
        {
            ScopedPanelSettings settings;
            ControllerFixture f;
            auto& c = *f.controller;
            LogCapture log;
            // Filled from another thread and joined before the count is read, so the number is
            // final. Of 1500 messages 1000 stay and 500 are dropped, with one log line for them
            // all.
            std::thread t ([&] { for (int i = 0; i < 1500; ++i) c.addMessage (oscpkt::Message ("/Vq/Vz/toggle")); });
            t.join();
            expectEquals (c.getNumQueuedMessages(), (int) VornaController::maxQueuedMessages);
            expectEquals (log.countContaining ("key messages waiting"), 1);
            // The inbox is still full, so this key is dropped. Had it been kept, the refresh would
            // have left push mode 1.
            c.addMessage (oscpkt::Message ("/Vq/Vz/solo/Down"));
            c.updateFromState (false);
            // A single refresh empties the whole inbox.
            expectEquals (c.getNumQueuedMessages(), 0);
            expectEquals (c.getPushMode(), 2, "the message beyond the bound was dropped");
            f.input ("/Vq/Vz/solo/Down");
            f.input ("/Vq/Vz/mute/Down");
            expectEquals (c.getPushMode(), 2);
        }

        beginTest ("one tick re-sends 8 displays, 8 display LEDs and 8 button LEDs to the LED server");
        {
            ScopedPanelSettings settings;
            // Bound before anything is sent. The port is checked as well, because the messages go
            // to 9110 whatever port the receiver got.
            UdpTestReceiver peer (9110);
            expectEquals (peer.getPort(), 9110);
            RecordingConnection connection (true);
            connection.setConnectionState (true, true, {});
            RscUser user;
            VornaController c (&user, nullptr, &connection);
            // Stopped so that the tick called by hand is the only one between the marks.
            c.juce::MultiTimer::stopTimer (VornaController::timerId);

            // Sends a message with its own address to the same port and waits until it has
            // arrived. Whatever the constructor sent went out ahead of the first mark and so stays
            // out of the count.
            const auto mark = [&] (const char* address)
            {
                connection.sendMessage (juce::IPAddress ("127.0.0.1"), 9110, oscpkt::Message (address), false, false, 0, false);
                return waitUntil ([&] {
                    for (auto& m : messagesOf (peer.getDatagrams()))
                        if (m.addressPattern() == address)
                            return true;
                    return false;
                });
            };

            expect (mark ("/before"));
            c.timerCallback (VornaController::timerId);
            expect (mark ("/after"));

            int displays = 0, displayLeds = 0, buttons = 0;
            // Turned on by the first mark and off by the second; the marks themselves match none
            // of the prefixes counted below.
            bool counting = false;
            for (auto& m : messagesOf (peer.getDatagrams()))
            {
                const juce::String a (m.addressPattern());
                if (a == "/before") counting = true;
                if (a == "/after") counting = false;
                if (! counting) continue;
                displays += a.startsWith ("/VORNAgorvel/Hardware/DisplayContent") ? 1 : 0;
                displayLeds += a.startsWith ("/VORNAgorvel/Hardware/LEDs/Display") ? 1 : 0;
                // Display LEDs share the LEDs prefix and must be left out here, or they would be
                // counted twice.
                buttons += a.startsWith ("/VORNAgorvel/Hardware/LEDs/") && ! a.contains ("/Display") ? 1 : 0;
            }
            expectEquals (displays, 8);
            expectEquals (displayLeds, 8);
            expectEquals (buttons, 8);
        }

        beginTest ("a python3-liblo LED server on 9110: one tick's 24 messages, each picture decoded, the AMB/AUX switch");
        {
            ScopedPanelSettings settings;
            ScopedTempFolder folder;
            // The peer creates this once it listens; starting the process alone does not mean that
            // its port is open.
            const auto ready = folder.get().getChildFile ("ready");
            TestChildProcess peer;
            expect (peer.start (juce::StringArray { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/led_server_peer.py", "9110",
                                                    juce::String (generousWaitMs / 1000), ready.getFullPathName() }));
            // Also stops waiting when the peer exits early, for example because the port is taken;
            // the second look at the file then fails the check without using up the whole wait.
            expect (waitUntil ([&] { return ready.existsAsFile() || ! peer.isRunning(); }) && ready.existsAsFile(),
                    "the peer listens");

            RecordingConnection connection (true);
            connection.setConnectionState (true, true, {});
            RscUser user;
            VornaController c (&user, nullptr, &connection);
            c.juce::MultiTimer::stopTimer (VornaController::timerId);
            // The marks travel the elements' own road, so they arrive in order with them.
            auto mark = [&] (const char* address)
            {
                connection.sendMessage (juce::IPAddress ("127.0.0.1"), 9110, oscpkt::Message (address), false, false, 0, false);
            };

            mark ("/mark/begin");
            c.timerCallback (VornaController::timerId);
            mark ("/mark/end");
            // Taken before AMB/AUX is pressed, so the pictures are those the tick has just sent.
            // With the timer stopped nothing redraws them in between.
            juce::StringArray shown;
            c.withSlots ([&] (VornaController::Slots& slots)
            {
                for (auto* e : slots)
                {
                    juce::String bits;
                    for (int x = 0; x < 36; ++x)
                        for (int y = 0; y < 24; ++y)
                            bits << (e != nullptr && e->getBitmap()[24 * x + y] ? "1" : "0");
                    shown.add (bits);
                }
            });

            // Pressed after the end mark, which keeps these messages apart from the tick's 24.
            c.addMessage (oscpkt::Message ("/Vq/Vz/amb/Down"));
            c.updateFromState (true);
            expectEquals (c.getCurrentScreen(), (int) VornaController::ambAuxScreen);
            // The peer reports once it has seen this mark, so it has to be the last message sent.
            mark ("/mark/stop");

            bool ended = false;
            // Trimmed so that the last line is the peer's JSON result and not an empty one;
            // anything it printed before goes into the failure text.
            const auto lines = juce::StringArray::fromLines (readChildOutputWithin (peer, "the LED peer", generousWaitMs, ended).trim());
            expect (ended, lines.joinIntoString ("\n"));
            const auto result = juce::JSON::parse (lines[lines.size() - 1]);
            expect ((bool) result["stopped"], "the peer saw every mark");
            expectEquals ((int) result["counts"]["displays"], 8);
            expectEquals ((int) result["counts"]["displayLeds"], 8);
            expectEquals ((int) result["counts"]["buttonLeds"], 8);

            int lit = 0;
            for (int n = 1; n <= VornaController::numSlots; ++n)
            {
                // The pictures are keyed by display number as text, "1" to "8", whereas the list
                // of expected ones starts at 0.
                const auto decoded = result["pictures"][juce::Identifier (juce::String (n))].toString();
                expectEquals (decoded, shown[n - 1], "display " + juce::String (n) + " decodes into its picture");
                lit += decoded.containsChar ('1') ? 1 : 0;
            }
            // Blank pictures on both sides would compare equal as well, so at least one display
            // must have a lit pixel.
            expect (lit > 0, "some display shows something");

            juce::var switchUser, mixUser;
            if (auto* others = result["others"].getArray())
                for (auto& m : *others)
                {
                    if (m["path"] == "/VORNAgorvel/control/SwitchUser")
                        switchUser = m;
                    if (m["path"] == "/VORNAgorvel/user")
                        mixUser = m;
                }
            const auto id = connection.getUuid();
            // Over the wire the connection's identifier follows as a fourth argument, hence one
            // more string tag than in the recorded message.
            expectEquals (switchUser["types"].toString(), juce::String ("isis"), "SwitchUser (1, \"\", 20) and the identifier");
            if (auto* args = switchUser["args"].getArray(); args != nullptr && args->size() == 4)
                expect ((int) (*args)[0] == 1 && (*args)[1].toString().isEmpty() && (int) (*args)[2] == 20
                            && (*args)[3].toString() == id,
                        juce::JSON::toString (switchUser, true));
            // Only the leading false is fixed; tags that follow it are left open.
            expect (mixUser["types"].toString().startsWith ("F"), "\"/VORNAgorvel/user\" (false): " + juce::JSON::toString (mixUser, true));
        }
    }
};

// Enters the test in JUCE's list at start-up; no other code refers to it.
static VornaControllerTests vornaControllerTests;
