/*
 * Exercises the behaviour that GUI elements share, using test elements bound to connections whose
 * target, device type and mode the test sets itself. Most cases change the connection, the
 * settings or the status tree and then ask the element what it now allows, shows or sends. The
 * timing cases move a test clock forward instead of waiting, so limits can be checked to the
 * millisecond. Application settings, help flag, interface test mode and the pending status request
 * are shared by the whole process, so cases that change them put them back or start from a known
 * state.
 */
#include "GuiTestSupport.h"
#include "gui/toolkit/OscGUIElement.h"
#include "messaging/AppSettings.h"
#include "messaging/ProcessFigures.h"
#include "messaging/VornaTime.h"

// The cases run in the order written, within one call of runTest. A failed expect is recorded but
// does not stop the run, so later lines must cope with an earlier failure.
class OscGUIElementTests : public juce::UnitTest
{
public:
    OscGUIElementTests() : juce::UnitTest ("Element base", "gui") {}

    void runTest() override
    {
        beginTest ("automatic interface test: every live element, only while connected");
        {
            OscMsgSenderAdvanced connection;
            connection.holdPassesForTesting (true);
            connection.setConnectionState (true, true, {});
            OscMsgSenderAdvanced offline;
            offline.holdPassesForTesting (true);

            TestElement a (nullptr, nullptr, &connection), b (nullptr, nullptr, &offline);
            // One call reaches both elements. The timer of b runs as well, although its connection
            // is offline; the connection is only looked at when a step is due.
            startGuiTestMode (10);
            expect (OscGUIElement::isGuiTestModeActive());
            expect (a.isTimerRunning() && b.isTimerRunning());
            expectEquals (a.getTestModeInterval(), 10);

            // Once a has made three steps, b has had about the same time with its timer running,
            // so a count of zero shows that the missing connection held it back.
            expect (waitUntil ([&] { return a.steps.load() >= 3; }));
            expectEquals (b.steps.load(), 0, "no steps without a connection");

            stopGuiTestMode();
            expect (! OscGUIElement::isGuiTestModeActive());
            expect (! a.isTimerRunning() && ! b.isTimerRunning());

            // Started on one element, the mode counts as active for the process, but only that
            // element's timer runs. Stopping that timer ends the mode again.
            a.startTestMode (10);
            expect (OscGUIElement::isGuiTestModeActive() && a.isTimerRunning() && ! b.isTimerRunning());
            a.stopTestTimer();
            expect (! OscGUIElement::isGuiTestModeActive() && ! a.isTimerRunning());
        }

        beginTest ("beta features and the offline editor");
        {
            auto* settings = getAppSettings();
            OscMsgSenderAdvanced connection;
            connection.holdPassesForTesting (true);
            TestElement alone, bound (nullptr, nullptr, &connection);

            expect (! alone.areBetaFeaturesEnabled() && ! bound.areBetaFeaturesEnabled());
            connection.setTechnicianMode (45);
            expect (bound.areBetaFeaturesEnabled(), "Maintenance mode");
            connection.setTechnicianMode (40);
            expect (! bound.areBetaFeaturesEnabled());

            // Unlike the technician mode, which needs a connection to ask, the stored setting also
            // works for the element without one.
            settings->setValue ("BetaFeatures", true);
            expect (alone.areBetaFeaturesEnabled() && bound.areBetaFeaturesEnabled());
            settings->removeValue ("BetaFeatures");

            expect (! bound.isOfflineEditor() && ! alone.isOfflineEditor());
            connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
            // The first flag marks the local engine as the offline editor, the second as the demo
            // unit; the checks of the channel tone use both.
            connection.setLocalEngineStartedForTesting (true, false);
            expect (bound.isOfflineEditor());
            expectEquals (bound.getUnitVersionNumber(), 0);
            // Takes the mode out of the shared settings so that the following cases do not start
            // with it.
            settings->removeValue ("TechnicianMode");
        }

        beginTest ("the channel tone: beta features, a connection, and a unit that has it");
        {
            auto* settings = getAppSettings();
            OscMsgSenderAdvanced connection;
            connection.holdPassesForTesting (true);
            TestElement alone, bound (nullptr, nullptr, &connection);
            connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
            connection.setLocalEngineStartedForTesting (false, true);
            connection.setConnectionState (true, true, {});

            // The demo unit is connected at this point, so beta features are the only condition
            // not met.
            expect (! bound.isChannelToneAvailable(), "beta features off");

            connection.setTechnicianMode (45);
            expect (bound.isChannelToneAvailable(), "demo unit in Maintenance mode");
            expect (! alone.isChannelToneAvailable(), "no connection");

            // The mode stays at 45 and the demo unit stays set, so the lost connection alone
            // decides the answer.
            connection.setConnectionState (false, false, {});
            expect (! bound.isChannelToneAvailable(), "not connected");
            connection.setConnectionState (true, true, {});

            connection.setLocalEngineStartedForTesting (true, false);
            expect (bound.isChannelToneAvailable(), "offline editor");

            // A real unit also needs its version, which is unknown (0) until its status is read.
            connection.setLocalEngineStartedForTesting (false, false);
            connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);
            // Type 3000 counts as second generation, as the next line confirms, and the mode is
            // still 45. That leaves the unknown version as the reason for the refusal.
            connection.setDeviceType (3000);
            expect (connection.isSecondGenerationDevice());
            expect (! bound.isChannelToneAvailable(), "version not known yet");

            // Mode 20 is too low to bring beta features, so the answer below must come from the
            // stored setting.
            connection.setTechnicianMode (20);
            settings->setValue ("BetaFeatures", true);
            connection.setLocalEngineStartedForTesting (false, true);
            connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
            expect (bound.isChannelToneAvailable(), "beta features from the setting");
            settings->removeValue ("BetaFeatures");
            settings->removeValue ("TechnicianMode");
            // Writes the removals to the settings file too, not just to memory.
            settings->saveIfNeeded();
        }

        beginTest ("a help tip stays under the pointer and over the click that showed it; a click or the end of help mode ends it");
        {
            TestElement element (nullptr, nullptr, nullptr);
            auto* tip = element.getTooltipWindow();
            expect (tip != nullptr);
            OscGUIElement::setHelpFlag (true);
            tip->displayTip ({ 100, 100 }, "The help of a control");
            expect (tip->isVisible());
            // A click's tip lies over the clicked control: the pointer enters it at once, and
            // the click that showed it reaches the window's listeners after it.
            const juce::MouseEvent entered (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {}, 1.0f, 0.0f, 0.0f,
                                            0.0f, 0.0f, tip, tip, juce::Time::getCurrentTime(), { 10.0f, 10.0f },
                                            juce::Time::getCurrentTime(), 1, false);
            // Called through the MouseListener base, so the tip's handlers run at once without a
            // real pointer. A stock JUCE tooltip window hides itself when the pointer enters it,
            // which is why this step needs a check.
            static_cast<juce::MouseListener&> (*tip).mouseEnter (entered);
            static_cast<juce::MouseListener&> (*tip).mouseDown (entered);
            // Several ticks of the tip's own timer, with no pointer over any component here.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (600);
            expect (tip->isVisible(), "the tip stays");
            // No button is needed: the click handler itself ends the tip, and the tip is gone when
            // the call returns.
            element.handleButtonClick (nullptr);
            expect (! tip->isVisible(), "a click ends it");

            tip->displayTip ({ 100, 100 }, "The help of a control");
            OscGUIElement::setHelpFlag (false);
            // Clearing the flag does not have to hide the tip within the call, so this waits for
            // it while the flag is already off.
            expect (waitUntil ([&] { return ! tip->isVisible(); }), "the end of help mode ends it");
        }

        beginTest ("user activity and the idle test");
        {
            noteUserActivity();
            expect (! isUserIdle());
            // 119 s is still inside the limit; the 2 s added next make 121 s, just past two
            // minutes.
            VornaTime::advanceForTesting (119000);
            expect (! isUserIdle());
            VornaTime::advanceForTesting (2000);
            expect (isUserIdle(), "idle after more than two minutes");
            noteUserActivity();
            expect (! isUserIdle());

            // A stamp ten minutes ahead could otherwise give a meaningless age. The idle test is
            // asked first, and afterwards the stored time no longer lies ahead of the clock.
            setLastUserActivityTime (VornaTime::getMillisecondCounter() + 600000);
            expect (! isUserIdle(), "a stored time in the future is lowered to now");
            expect (getLastUserActivityTime() <= VornaTime::getMillisecondCounter());
        }

        beginTest ("refresh schedule: every 100 ms at most, the hold-off after a touch, the holds, a pending refresh");
        {
            ScopedFrozenClock clock;
            TestElement element;

            // One row of the schedule. The advance is in milliseconds and comes before the
            // refresh, force goes to updateElement, and the last two fields say whether a refresh,
            // and a forced one, is expected.
            struct Step
            {
                const char* what;
                juce::uint32 advance;
                bool force, stampTouch, holdStatus, holdUserInfo, pending;
                bool runs, forced;
            };

            // The rows build on each other and must stay in order. The refresh skipped at 50 ms
            // does not restart the interval, so 100 ms more makes 150 since the last run. After
            // the touch, 999 ms is too early and 2 ms more gives 1001. In the last row 500 + 500 +
            // 10 = 1010 ms have passed since the last touch, so an ordinary refresh would be due
            // as well; the forced count is what shows the pending flag at work.
            const Step steps[] = {
                { "first refresh",                         0,   false, false, false, false, false, true,  false },
                { "50 ms later: skipped",                  50,  false, false, false, false, false, false, false },
                { "150 ms after the last: runs",           100, false, false, false, false, false, true,  false },
                { "a touch: 999 ms later skipped",         999, false, true,  false, false, false, false, false },
                { "1001 ms after the touch: runs",         2,   false, false, false, false, false, true,  false },
                { "a touch, forced at once: runs",         0,   true,  true,  false, false, false, true,  true  },
                { "held for status: even forced skipped",  500, true,  false, true,  false, false, false, false },
                { "held for user info: forced skipped",    500, true,  false, false, true,  false, false, false },
                { "pending: the next runs, forced",        10,  false, false, false, false, true,  true,  true  },
            };

            for (auto& step : steps)
            {
                // The flag is shared by all elements, so every row starts with help mode off.
                OscGUIElement::setHelpFlag (false);
                // The touch is stamped before the clock moves, so the advance is the time since
                // the touch. The sixth row advances by 0 and gets its refresh at the very moment
                // of the touch.
                if (step.stampTouch)
                {
                    element.stampInteractionTime();
                    clock.advance (step.advance);
                }
                else
                {
                    clock.advance (step.advance);
                }

                element.holdRefreshForStatusUpdate (step.holdStatus);
                if (step.holdUserInfo)
                    element.holdRefreshForUserInfo (true);
                element.setRefreshPending (step.pending);

                // The counters run on through the whole table, so each row compares the
                // difference, not the total.
                const int before = element.refreshes.load(), forcedBefore = element.forcedRefreshes.load();
                element.updateElement (step.force);

                expectEquals (element.refreshes.load() - before, step.runs ? 1 : 0, step.what);
                expectEquals (element.forcedRefreshes.load() - forcedBefore, step.forced ? 1 : 0, step.what);

                // Both holds are released after each row. Left set, they would block the rows that
                // follow, as a hold stops even a forced refresh.
                element.holdRefreshForStatusUpdate (false);
                element.holdRefreshForUserInfo (false);
            }

            // The last row set the flag and was refreshed, and nothing has cleared it by hand
            // since.
            expect (! element.isRefreshPending(), "a refresh clears the pending flag");
        }

        beginTest ("the hold-off after a touch holds across the wrap of the millisecond counter");
        {
            // The element and the clock are new in this case, so no refresh or touch from the
            // table above plays a part.
            ScopedFrozenClock clock;
            TestElement element;

            // The counter 300 ms before it wraps.
            clock.advance ((juce::uint32) (0xffffffffu - 299u - VornaTime::getMillisecondCounter()));
            // The counter now stands at 0xfffffed4, so the touch is stamped close to the top of
            // the 32-bit range.
            element.stampInteractionTime();

            clock.advance (200);
            element.updateElement (false);
            expectEquals (element.refreshes.load(), 0, "200 ms after the touch, before the wrap");

            // The counter passes zero and reads 500. Unsigned subtraction of the stamp still gives
            // 800 ms, whereas comparing against stamp plus 1000 without regard to the wrap could
            // go wrong here.
            clock.advance (600);
            element.updateElement (false);
            expectEquals (element.refreshes.load(), 0, "800 ms after the touch, after the wrap");

            // The counter reads 800, which is 1100 ms after the touch and past the one-second
            // hold-off. This is the element's first refresh, hence a total of 1.
            clock.advance (300);
            element.updateElement (false);
            expectEquals (element.refreshes.load(), 1, "1100 ms after the touch");
        }

        beginTest ("status requests: one a second for the process; a deferred one stays pending until sent");
        {
            ScopedFrozenClock clock;
            RecordingConnection connection;
            connection.setTarget (juce::IPAddress ("127.0.0.1"), 9999);
            connection.setReceivePort (9333);
            connection.setConnectionState (true, true, {});
            TestElement element (nullptr, nullptr, &connection);
            const juce::String address ("/VORNAgorvel/Hardware/StatusUpdate");

            // The limit is shared by the process, so five seconds are added first to get clear of
            // a request sent by an earlier case.
            clock.advance (5000);
            expect (element.sendStatusUpdateRequest());
            // False means the request was put off, not dropped: the count stays at 1 and the
            // pending flag is set for a later tick.
            expect (! element.sendStatusUpdateRequest(), "the second within the second waits");
            expectEquals (connection.count (address), 1);
            expect (OscGUIElement::isStatusRequestPending());

            auto sent = connection.withAddress (address);
            expect (sent.size() == 1 && sent[0].port == 9999 && sent[0].target == juce::IPAddress ("127.0.0.1"));
            std::int32_t port = 0;
            // The check above does not stop the test, so an empty list has to be ruled out before
            // its first entry is read.
            if (! sent.empty())
                sent[0].message.arg().popInt32 (port);
            expectEquals ((int) port, 9333, "the request names the window's receive port");

            clock.advance (500);
            // The tick is called directly, so the result does not depend on a running timer or
            // message loop.
            element.timerCallback();
            expectEquals (connection.count (address), 1, "a tick inside the second sends nothing");
            expect (OscGUIElement::isStatusRequestPending(), "and keeps the request pending");

            // 500 + 600 = 1100 ms since the first request, so the next tick sends the one that was
            // put off and clears the flag.
            clock.advance (600);
            element.timerCallback();
            expectEquals (connection.count (address), 2, "the next tick after the second sends it");
            expect (! OscGUIElement::isStatusRequestPending());

            // The clock moving back does not hold the requests until it has caught up again.
            clock.advance (3600000);
            // An hour ahead, the third request goes out and leaves its time stamp there.
            expect (element.sendStatusUpdateRequest());
            // Takes the clock back, so the last request now lies in the future. Waiting for the
            // clock to catch up would silence the requests for an hour; the fourth is sent at once
            // instead.
            VornaTime::resetTestOffset();
            expect (element.sendStatusUpdateRequest(), "after the clock went back an hour");
            expectEquals (connection.count (address), 4);

            connection.setConnectionState (false, true, {});
        }

        beginTest ("sends: the target's port must be below 12000, the address set");
        {
            RecordingConnection connection;
            TestElement element (nullptr, nullptr, &connection);
            const oscpkt::Message m ("/Vg/ui/1/gaindB");

            // The sent field is the number of messages expected, 0 or 1.
            struct Case { const char* address; int port; int sent; };
            // The pair 12000 and 11999 pins the limit: the first is refused, the second still goes
            // out. The last row has a valid port, so only the unset address stops it.
            const Case cases[] = { { "127.0.0.1", 12000, 0 }, { "127.0.0.1", 11999, 1 }, { "127.0.0.1", 9110, 1 },
                                   { "0.0.0.0", 9110, 0 } };

            for (auto& c : cases)
            {
                // Clears the record for each row, so that a message from the row before is not
                // counted again.
                connection.clearSent();
                connection.setTarget (juce::IPAddress (c.address), c.port);
                element.sendToUnit (m);
                expectEquals (connection.count ("/Vg/ui/1/gaindB"), c.sent, juce::String (c.address) + ":" + juce::String (c.port));
            }

            connection.clearSent();
            connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
            // The application port is one above the target's port: 9110 gives 9111. The target
            // itself is not changed for this.
            element.sendToUnitAppPort (m);
            auto sent = connection.getSent();
            expect (sent.size() == 1 && sent[0].port == 9111, "the application port");
        }

        beginTest ("help tooltips: blanks folded, the shortcut and the width tag");
        {
            juce::Component c;
            struct Case { const char* text; const char* shortcut; float width; const char* stored; };
            // In the first row the leading blank goes, two blanks become one and the blank after
            // the line break is dropped; then come the shortcut, after an empty line, and the
            // width tag. Folding is a single pass over pairs, so the four blanks between a and b
            // leave two. A width of 0 adds no tag.
            const Case cases[] = {
                { " Solo  the\n channel", "S", 0.5f, "Solo the\nchannel\n\nSHORTCUT: S<w=0.5>" },
                { " Solo  the\n channel", "S", 0.0f, "Solo the\nchannel\n\nSHORTCUT: S" },
                { "a    b", "", 0.0f, "a  b" },
                { "Mute", "", 0.25f, "Mute<w=0.25>" },
            };

            for (auto& k : cases)
            {
                OscGUIElement::setHelpTooltip (c, k.text, k.shortcut, k.width);
                // The finished text is kept as a property of the component, so a plain
                // juce::Component will do here.
                expectEquals (c.getProperties()["Tooltip"].toString(), juce::String (k.stored));
            }
        }

        beginTest ("technician mode: the unit's own settings above 40, never on a control surface or offline");
        {
            RecordingConnection connection;
            connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);
            connection.setDeviceType (3000);
            TestElement element (nullptr, nullptr, &connection);

            // Builds a status tree that carries the mode where the unit reports its own
            // application settings, inside the Status part. The top-level Settings element stays
            // empty, so the mode can only come from there.
            auto treeWithMode = [] (int mode)
            {
                return makeStatusTree ("<VORNA:gorvel><Status><Entry Name=\"AppSettings\"><Settings>"
                                       "<VALUE name=\"TechnicianMode\" val=\"" + juce::String (mode) + "\"/>"
                                       "</Settings></Entry></Status><Settings/></VORNA:gorvel>");
            };

            // The element gets bare pointers, so both trees are held in locals for the rest of the
            // case.
            auto maintenance = treeWithMode (45), personal = treeWithMode (20);
            element.setStatusXml (maintenance.get());
            expect (element.isTechnicianModeRefreshed (true), "45 in the unit's settings");

            element.setStatusXml (personal.get());
            bool fromWorker = false;
            // The tree already says 20, but the worker still gets the answer cached for 45, even
            // though it asks for a refresh. The join comes before the result is read, so the plain
            // bool needs no lock.
            std::thread worker ([&] { fromWorker = element.isTechnicianModeRefreshed (true); });
            worker.join();
            expect (fromWorker, "off the message thread the cached answer");
            expect (! element.isTechnicianModeRefreshed (true), "re-read on the message thread");

            // Mode 45 is back in place, so the device type alone has to turn the answer to false.
            element.setStatusXml (maintenance.get());
            connection.setDeviceType (6000);
            expect (! element.isTechnicianModeRefreshed (true), "a personal-mixer control surface");
            connection.setDeviceType (3000);

            // The tree still holds 45 and the device type is 3000 again, leaving the offline
            // editor as the only reason for false.
            connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
            connection.setLocalEngineStartedForTesting (true, false);
            expect (! element.isTechnicianModeRefreshed (true), "the offline editor");
            connection.setLocalEngineStartedForTesting (false, false);
            // The trees are destroyed before the element, which was declared before them, so it
            // must let go of them here.
            element.setStatusXml (nullptr);
        }

        beginTest ("devices a remote drives from the window");
        {
            ScopedConnectionSettings restore;
            RecordingConnection connection;
            connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);
            connection.setDeviceType (3000);
            TestElement element (nullptr, nullptr, &connection), alone;

            auto technician = makeStatusTree ("<VORNA:gorvel><Status><Entry Name=\"AppSettings\"><Settings>"
                                              "<VALUE name=\"TechnicianMode\" val=\"90\"/></Settings></Entry></Status>"
                                              "<Settings/></VORNA:gorvel>");

            // This is the mode of the connection, separate from the mode in the unit's status
            // tree. At 45 it is enough by itself for the secondary device to count.
            connection.setTechnicianMode (45);
            connection.addSecondaryDevice ("Unit", "id", juce::IPAddress ("127.0.0.3"), 9110, 3000);
            expectEquals (element.getNumRemoteControlledDevices(), 1, "mode 45 with one secondary device");

            connection.setTechnicianMode (40);
            expectEquals (element.getNumRemoteControlledDevices(), 0, "mode 40 outside technician mode");
            element.setStatusXml (technician.get());
            // Called for its effect, not its result: it renews the cached technician mode that the
            // count relies on. Setting the tree alone would not be enough.
            element.isTechnicianModeRefreshed (true);
            expectEquals (element.getNumRemoteControlledDevices(), 1, "mode 40 in technician mode");
            element.setStatusXml (nullptr);
            // Renews the cached answer once more without a tree, so that technician mode does not
            // linger into the checks below.
            element.isTechnicianModeRefreshed (true);

            connection.setDeviceType (200);
            expectEquals (element.getNumRemoteControlledDevices(), 0, "connected to an application");
            {
                // The remote exists only inside this block, so it is gone again before the next
                // checks. The secondary device is still registered, but the count of 1 matches the
                // remote alone.
                ScopedRemote midiA (true);
                expectEquals (element.getNumRemoteControlledDevices(), 1, "an application with a MIDI remote");
            }

            connection.setTechnicianMode (20);
            expectEquals (element.getNumRemoteControlledDevices(), 0, "below Admin");
            expectEquals (alone.getNumRemoteControlledDevices(), 0, "without a connection");
            connection.clearSecondaryDevices();
        }
    }
};

static OscGUIElementTests oscGUIElementTests;
