// The window's top-bar commands on a real window (the processor a fake address, 127.0.0.2):
// the second pages of STAGE and FADERS, the long presses of METER and CONFIG, zoom, "2nd/alt",
// the cue buttons, the mix buttons and the snapshot buttons.

#include "GuiTestSupport.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/WindowTopBar.h"
#include "gui/config/UserMenu.h"
#include "gui/mix/SliderGroup.h"
#include "gui/mix/StageLayout.h"
#include "gui/toolkit/ScreenCalls.h"
#include "panel/controllerGUI.h"
#include "messaging/AppSettings.h"
#include "model/RscUser.h"

namespace
{
    // A real main window with a session set up by hand and a clock that moves only when a test
    // advances it. The clock is declared after the window and so is destroyed first, which means
    // the window is torn down with time running again.
    struct CommandWindow
    {
        explicit CommandWindow (juce::UnitTest& test) : main (false, findFreeUdpPort (9650))
        {
            // Stops the window's periodic work, so that it cannot change anything between a test's
            // click and its check.
            for (int id : { 1, 2, 3, 10 })
                main.stopTimer (id);
            // The new size is laid out later, not within this call, so the constructor waits until
            // no resize is pending.
            main.setBounds (0, 0, 1200, 700);
            test.expect (waitUntil ([this] { return ! main.isResizePending(); }), "the window's layout pass of its size");
            // Frozen only now: the layout pass waits on the clock.
            clock.emplace();
            // The settings outlive a window. Removing the two zoom keys makes each one start from
            // the defaults, on which the zoom section's numbers depend.
            getAppSettings()->removeValue ("SlidersPerPage");
            getAppSettings()->removeValue ("InstSize");
            ScreenCalls::clear();
        }

        // The alt latch is static and the settings are shared, so what a section leaves there
        // would reach the next one. The target is cleared first, while the window still exists.
        ~CommandWindow()
        {
            connection().setTarget ({}, 0);
            connection().setTechnicianMode (20);
            OscGUIElement::setAltLatch (false);
            getAppSettings()->removeValue ("SlidersPerPage");
            getAppSettings()->removeValue ("InstSize");
        }

        OscMsgSenderAdvanced& connection() { return main.getConnection(); }
        WindowTopBar& bar() { return main.getTopBar(); }
        juce::Button& screenButton (int screen) { return main.getScreenButton (screen); }
        // A cast to a reference throws std::bad_cast if the button is of another kind, so a wrong
        // screen number cannot go on with a null pointer.
        RscDrawableButton& pages (int screen) { return dynamic_cast<RscDrawableButton&> (screenButton (screen)); }

        // Puts the window into a connected state without a processor that answers: mode, address
        // and type are set, three mixes are announced, and the connection is declared up by hand.
        // The mix buttons are rebuilt last, once the mixes they stand for are known.
        void connect (int mode, int deviceType = 3000)
        {
            connection().setTechnicianMode (mode);
            connection().connectToDevice (juce::IPAddress (processor), 9110, 1, {});
            connection().setDeviceType (deviceType);
            for (int m : { 1, 2, 3 })
            {
                // The three announcements differ only in the mix's name and number, so they count
                // as three mixes of one processor.
                auto a = makeAnnouncement ("Mix " + juce::String (m), "ZQ1234", "ZQ1234", processor, m, deviceType);
                connection().updateKnownUser (a);
            }
            connection().setConnectionState (true, false, "test");
            // A switch chosen by the user would count as pending and block the mix buttons, so
            // each test starts without one.
            connection().setMixChosenByUser (false);
            main.rebuildMixButtons();
        }

        // A click that leaves a toggling button on, as the framework delivers it.
        void click (juce::Button& b, bool on = true)
        {
            // JUCE changes a toggling button's state before it tells the listeners. The state is
            // set silently here so that buttonClicked runs once, from the next line, and not a
            // second time through a notification.
            b.setToggleState (on, juce::dontSendNotification);
            main.buttonClicked (&b);
        }

        // A press held for ms, with the click that arrives at its end (a repeat or the release).
        void hold (juce::Button& b, juce::uint32 ms, bool releaseFirst = false)
        {
            b.setState (juce::Button::buttonDown);
            clock->advance (ms);
            // With releaseFirst the button is already up when the click arrives, as at a mouse
            // release. Without it the button is still down, as with a repeat during the press.
            if (releaseFirst)
                b.setState (juce::Button::buttonNormal);
            click (b);
            b.setState (juce::Button::buttonNormal);
            // Puts a second between this press and the next, so that two holds in a row are not
            // taken for one or for a quick repeat.
            clock->advance (1000);
        }

        MainVORNAappComponent main;
        std::optional<ScopedFrozenClock> clock;
    };
}

class MainVORNAappComponentButtonsTests : public juce::UnitTest
{
public:
    MainVORNAappComponentButtonsTests() : juce::UnitTest ("MainVORNAappComponent buttons", "gui") {}

    void runTest() override
    {
        beginTest ("STAGE on STAGE1 opens STAGE2 only in display mode 3 or 4");
        {
            CommandWindow w (*this);
            w.connect (40);
            for (int mode : { 1, 2, 3, 4 })
            {
                // Leaves STAGE first, so that the next click on it is a change of screen and not a
                // change of page.
                w.click (w.screenButton (MainVORNAappComponent::configScreen));
                w.main.getUser()->setMode (mode);
                auto& stage = w.screenButton (MainVORNAappComponent::stageScreen);
                w.click (stage);
                expectEquals (w.main.getCurrentScreen(), (int) MainVORNAappComponent::stageScreen);
                // The first click always lands on the first page. View modes count from 0 and
                // button pages from 1, so view mode 0 is page 1.
                expectEquals (w.main.getStageLayout()->getViewMode(), 0);
                expectEquals (w.pages (MainVORNAappComponent::stageScreen).getIndicatorCount(), mode >= 3 ? 2 : 1);

                // STAGE is already showing, so this click asks for the second page: modes 3 and 4
                // go to view mode 1, while modes 1 and 2 have a single page and stay at 0.
                w.click (stage);
                expectEquals (w.main.getStageLayout()->getViewMode(), mode >= 3 ? 1 : 0, "mode " + juce::String (mode));
                expectEquals (w.pages (MainVORNAappComponent::stageScreen).getCurrentPage(), mode >= 3 ? 2 : 1);
                w.click (stage);
                expectEquals (w.main.getStageLayout()->getViewMode(), 0, "back to STAGE1");
            }
        }

        beginTest ("FADERS on page 1 opens page 2, except on a personal-mixer control surface (type 6000)");
        {
            // The device type is part of the connection's setup, so each type gets its own window.
            for (int type : { 3000, 6000 })
            {
                CommandWindow w (*this);
                w.connect (40, type);
                auto& faders = w.screenButton (MainVORNAappComponent::fadersScreen);
                // Narrows the bank to one group beforehand; the first click on FADERS must lift
                // that filter, which -1 stands for.
                w.main.getSliderGroup().scrollToGroup (2, true);
                w.click (faders);
                expectEquals (w.main.getCurrentScreen(), (int) MainVORNAappComponent::fadersScreen);
                expectEquals (w.main.getSliderGroup().getGroupFilter(), -1, "all channels again");
                w.click (faders);
                // Unlike STAGE, the second page of FADERS is a screen of its own, yet its page
                // number is still shown on the FADERS button.
                expectEquals (w.main.getCurrentScreen(), type == 6000 ? (int) MainVORNAappComponent::fadersScreen
                                                                      : (int) MainVORNAappComponent::groupScreen);
                expectEquals (w.pages (MainVORNAappComponent::fadersScreen).getIndicatorCount(), type == 6000 ? 1 : 2);
                expectEquals (w.pages (MainVORNAappComponent::fadersScreen).getCurrentPage(), type == 6000 ? 1 : 2);
                // Type 3000 comes back from page 2 here, while type 6000 has never left page 1.
                w.click (faders);
                expectEquals (w.main.getCurrentScreen(), (int) MainVORNAappComponent::fadersScreen);
            }
        }

        beginTest ("long presses: METER past 2.1 s opens the maintenance dialog in mode 40 only, CONFIG past 1.4 s the wizard");
        {
            // One press: which button, in which technician mode and for how long, then how many
            // dialogs of each kind it opens and which screen is showing afterwards.
            struct Case
            {
                int screen, mode;
                juce::uint32 held;
                int wizards, maintenance, screenAfter;
            };

            // METER has an upper limit as well: 2170 ms opens the dialog, but 4300 ms does not,
            // and neither do modes 45 and 30. CONFIG opens the wizard at 1470 ms in mode 20 as in
            // mode 40, but not at 770 ms. A press that opens something leaves STAGE showing; any
            // other changes to the button's own screen.
            const Case cases[] = {
                { MainVORNAappComponent::meterScreen, 40, 2170, 0, 1, MainVORNAappComponent::stageScreen },
                { MainVORNAappComponent::meterScreen, 40, 1470, 0, 0, MainVORNAappComponent::meterScreen },
                { MainVORNAappComponent::meterScreen, 40, 4300, 0, 0, MainVORNAappComponent::meterScreen },
                { MainVORNAappComponent::meterScreen, 45, 2170, 0, 0, MainVORNAappComponent::meterScreen },
                { MainVORNAappComponent::meterScreen, 30, 2170, 0, 0, MainVORNAappComponent::meterScreen },
                { MainVORNAappComponent::configScreen, 20, 1470, 1, 0, MainVORNAappComponent::stageScreen },
                { MainVORNAappComponent::configScreen, 40, 1470, 1, 0, MainVORNAappComponent::stageScreen },
                { MainVORNAappComponent::configScreen, 40, 770, 0, 0, MainVORNAappComponent::configScreen },
                { MainVORNAappComponent::configScreen, 40, 0, 0, 0, MainVORNAappComponent::configScreen },
            };

            CommandWindow w (*this);
            w.connect (40);
            for (auto& c : cases)
            {
                w.connection().setTechnicianMode (c.mode);
                // Starting from STAGE, the screen seen afterwards tells whether the press also
                // worked as a normal click.
                w.click (w.screenButton (MainVORNAappComponent::stageScreen));
                // One window serves all the cases and its counters only grow, so each case
                // compares the difference.
                const int wizards = w.main.getNumWizardOpenings(), maintenance = w.main.getNumMaintenanceDialogOpenings();
                w.hold (w.screenButton (c.screen), c.held);
                const auto what = juce::String (c.screen) + " held " + juce::String (c.held) + " in " + juce::String (c.mode);
                expectEquals (w.main.getNumWizardOpenings() - wizards, c.wizards, what);
                expectEquals (w.main.getNumMaintenanceDialogOpenings() - maintenance, c.maintenance, what);
                expectEquals (w.main.getCurrentScreen(), c.screenAfter, what);
            }
        }

        beginTest ("zoom: page size on FADERS, icon size on STAGE, nothing on CONFIG, METER and FADERS page 2");
        {
            CommandWindow w (*this);
            w.connect (40);
            // Forty channels are more than the largest page size reached below, which is 23.
            for (int i = 1; i <= 40; ++i)
                w.main.getUser()->addChannel ("Ch " + juce::String (i), i);
            auto& bank = w.main.getSliderGroup();
            auto* stage = w.main.getStageLayout();
            // Presses zoom in once and zoom out twice. With one press of each, a step in and a
            // step out could cancel and hide a zoom that did work; the uneven number leaves a
            // difference to be seen.
            const auto unchanged = [&] (const char* what)
            {
                const int pages = bank.getSlidersPerPage();
                const float size = stage->getInstrumentSize();
                w.main.buttonClicked (&w.bar().zoomInButton);
                w.main.buttonClicked (&w.bar().zoomOutButton);
                w.main.buttonClicked (&w.bar().zoomOutButton);
                expectEquals (bank.getSlidersPerPage(), pages, what);
                expectEquals (stage->getInstrumentSize(), size, what);
            };

            w.click (w.screenButton (MainVORNAappComponent::configScreen));
            unchanged ("CONFIG");
            w.click (w.screenButton (MainVORNAappComponent::meterScreen));
            unchanged ("METER");
            w.click (w.screenButton (MainVORNAappComponent::fadersScreen));
            w.click (w.screenButton (MainVORNAappComponent::fadersScreen));
            expectEquals (w.main.getCurrentScreen(), (int) MainVORNAappComponent::groupScreen);
            unchanged ("FADERS page 2");

            // A third click returns from page 2 to page 1, where zoom acts on the page size again.
            w.click (w.screenButton (MainVORNAappComponent::fadersScreen));
            w.main.buttonClicked (&w.bar().zoomOutButton);
            expectEquals (bank.getSlidersPerPage(), 13, "+1 from the absent key's 12");
            // The latch is static and is read at the click. It makes the step ten times as large,
            // from 13 to 23, and is switched off again so that the STAGE zoom below takes its
            // normal step.
            OscGUIElement::setAltLatch (true);
            w.main.buttonClicked (&w.bar().zoomOutButton);
            expectEquals (bank.getSlidersPerPage(), 23, "+10 with the second function");
            OscGUIElement::setAltLatch (false);

            w.click (w.screenButton (MainVORNAappComponent::stageScreen));
            const float size = stage->getInstrumentSize();
            w.main.buttonClicked (&w.bar().zoomInButton);
            // Each step multiplies the size by 1.1 within 0.04 to 0.25: from 0.10 it goes to 0.11,
            // while 0.24 would give 0.264 and is held at 0.25.
            expectWithinAbsoluteError (stage->getInstrumentSize(), juce::jlimit (0.04f, 0.25f, size * 1.1f), 1e-5f);
        }

        beginTest ("\"2nd/alt\" switches at each press; a click not held, over 200 ms after the last press, leaves it off");
        {
            CommandWindow w (*this);
            auto& alt = w.bar().altButton;
            // The button goes down before the click is delivered, because a click counts as a
            // press only while the button is held.
            alt.setState (juce::Button::buttonDown);
            w.click (alt, true);
            expect (OscGUIElement::isAltLatchSet(), "on at the press");
            // Only the next press ends the latch; time alone does not.
            w.clock->advance (3000);
            expect (OscGUIElement::isAltLatchSet(), "however long it is held");
            alt.setState (juce::Button::buttonNormal);

            // The second press arrives with the toggle off, as JUCE would have flipped it, and the
            // latch follows.
            alt.setState (juce::Button::buttonDown);
            w.click (alt, false);
            expect (! OscGUIElement::isAltLatchSet(), "off at the next press");
            alt.setState (juce::Button::buttonNormal);

            w.clock->advance (300);
            // The button is up, and 300 ms have passed since the last press, more than the 200 ms
            // allowed. The click comes with the toggle on, so the window has to reject it and also
            // set the toggle back.
            w.click (alt, true);
            expect (! OscGUIElement::isAltLatchSet(), "a keyboard click long after the press");
            expect (! alt.getToggleState());
        }

        beginTest ("musician cue while the engineer cue runs ends the engineer cue first, without a mix switch");
        {
            CommandWindow w (*this);
            w.connect (40);
            // Remembered because ending one cue to start the other must not move the user to
            // another mix.
            const int selected = w.connection().getSelectedOutput();
            w.click (w.bar().tecCueModeButton, true);
            expectEquals (w.main.getCueMode(), 2);
            w.click (w.bar().cueModeButton, true);
            // Mode 2 is the engineer's cue, 1 the musician's and 0 none. The change from 2 to 1
            // happens within one click, which also releases the other button.
            expectEquals (w.main.getCueMode(), 1);
            expect (! w.bar().tecCueModeButton.getToggleState());
            expectEquals (w.connection().getSelectedOutput(), selected);
            // The default of -1 is no cue mode, so a missing key cannot pass for the stored value.
            expectEquals (getAppSettings()->getIntValue ("CueMode", -1), 1);
            w.click (w.bar().cueModeButton, false);
            expectEquals (w.main.getCueMode(), 0);
        }

        beginTest ("a mix button held 200 ms or longer, or clicked while a switch is pending, does nothing");
        {
            CommandWindow w (*this);
            w.connect (40);
            expect (w.bar().mixButtons.size() >= 2);
            // A failed expectation does not stop the test, so this return keeps the index below
            // within range.
            if (w.bar().mixButtons.size() < 2)
                return;
            auto& second = *w.bar().mixButtons[1];
            const int target = second.getIntValue ("Output", 0);
            // If the second button stood for the mix already selected, the last click would have
            // nothing to change and the check would prove nothing.
            expect (target != w.connection().getSelectedOutput());

            // Selects output 3 as the user's choice, which leaves the switch pending. The press
            // that follows lasts only 50 ms, so nothing but the pending switch can stop it.
            w.connection().switchUser (3, true);
            w.hold (second, 50, true);
            expectEquals (w.connection().getSelectedOutput(), 3, "pending");
            // Ends the pending state, so that from here on only the length of the press decides.
            w.connection().setMixChosenByUser (false);

            // The limit itself already counts as too long: 200 ms does nothing, 150 ms switches.
            w.hold (second, 200, true);
            expectEquals (w.connection().getSelectedOutput(), 3, "held 200 ms");

            w.hold (second, 150, true);
            expectEquals (w.connection().getSelectedOutput(), target, "a short click");
        }

        beginTest ("snapshots: the first take leaves next and previous disabled, the second enables them");
        {
            // Bound before the window connects, so that the commands sent to port 9110 queue up
            // here until the loop below reads them.
            juce::DatagramSocket unit (false);
            expect (unit.bindToPort (9110, processor), "the fake processor's port");
            CommandWindow w (*this);
            w.connect (40);
            auto& bar = w.bar();
            // Both buttons are disabled by hand, so that finding them enabled later can only be
            // the work of a take.
            bar.snapshotNextButton.setEnabled (false);
            bar.snapshotPreviousButton.setEnabled (false);
            // No snapshot is known at this moment, so next and previous have nowhere to go and
            // stay disabled; naming and recalling are allowed at once.
            w.main.buttonClicked (&bar.snapshotTakeButton);
            expect (! bar.snapshotNextButton.isEnabled() && ! bar.snapshotPreviousButton.isEnabled());
            expect (bar.snapshotNameButton.isEnabled() && bar.snapshotRecallButton.isEnabled());

            // Nothing answers from the fake processor, so the entry that its first snapshot would
            // bring is put in by hand. The next take then finds a snapshot known.
            juce::PropertySet entry;
            entry.setValue ("Name", "First");
            entry.setValue ("ID", 1);
            w.connection().setSnapshotEntry (0, 1, entry);
            w.main.buttonClicked (&bar.snapshotTakeButton);
            expect (bar.snapshotNextButton.isEnabled() && bar.snapshotPreviousButton.isEnabled());

            w.main.buttonClicked (&bar.snapshotNextButton);
            w.main.buttonClicked (&bar.snapshotPreviousButton);
            w.main.buttonClicked (&bar.snapshotRecallButton);

            // The preset page sends each command to the processor.
            juce::StringArray heard;
            // These are compared byte for byte with what is sent, so the spelling has to stay
            // exactly as it is.
            const juce::StringArray wanted { "/VORNAgorvel/control/TakeSnaphot",
                                             "/VORNAgorvel/control/RecallNextSnapshot",
                                             "/VORNAgorvel/control/RecallPreviousSnapshot",
                                             "/VORNAgorvel/control/RecallSnapshotByIndex" };
            // Each poll first empties the socket and then succeeds only if all four addresses have
            // been heard. The list is declared outside, so commands that arrive in different polls
            // add up.
            waitUntil ([&]
                       {
                           char buffer[2048];
                           // A timeout of 0 only asks whether a datagram is there, so an empty
                           // socket hands control back to waitUntil instead of blocking it.
                           while (unit.waitUntilReady (true, 0) == 1)
                           {
                               const int n = unit.read (buffer, (int) sizeof (buffer) - 1, false);
                               if (n <= 0)
                                   break;
                               // Messages or bundles of them: look for each address in the bytes.
                               const std::string bytes (buffer, (size_t) n);
                               // OSC ends an address with a zero byte. Searching with that byte
                               // included keeps a longer address that merely begins the same from
                               // counting as a match.
                               for (auto& address : wanted)
                                   if (bytes.find (address.toStdString() + '\0') != std::string::npos)
                                       heard.addIfNotAlreadyThere (address);
                           }
                           for (auto& address : wanted)
                               if (! heard.contains (address))
                                   return false;
                           return true;
                       });
            // Checked one by one after the wait, so that a failure names the missing command and
            // lists those that did arrive.
            for (auto& address : wanted)
                expect (heard.contains (address), address + " reaches the processor; heard: " + heard.joinIntoString (" "));

            // Naming a snapshot is done on the CONFIG screen, so the button leads there.
            w.main.buttonClicked (&bar.snapshotNameButton);
            expectEquals (w.main.getCurrentScreen(), (int) MainVORNAappComponent::configScreen);
        }

        beginTest ("snapshots known before a take: the mix's own in Personal mode, the show's in the others");
        {
            struct Case
            {
                int mode;
                bool mixHasOne, showHasOne, enabled;
            };

            // Mode 20 is the Personal mode: there only the mix's own snapshot enables the buttons,
            // and the show's does not. In mode 30 the mix's own does not count, and in mode 40 the
            // show's does.
            const Case cases[] = {
                { 20, true, false, true },
                { 20, false, true, false },
                { 30, true, false, false },
                { 40, false, true, true },
            };

            for (auto& c : cases)
            {
                // A new window for each case, because a snapshot given to one would still be known
                // in the next.
                CommandWindow w (*this);
                w.connect (c.mode);
                // The mix's own snapshots live in the user list, the show's in the connection's
                // table of entries; each flag fills only its own place.
                if (c.mixHasOne)
                    w.connection().getUserList().takeSnapshot ("Mine", 0, true);
                if (c.showHasOne)
                {
                    juce::PropertySet entry;
                    entry.setValue ("Name", "Show's");
                    entry.setValue ("ID", 1);
                    w.connection().setSnapshotEntry (0, 1, entry);
                }

                auto& bar = w.bar();
                w.main.buttonClicked (&bar.snapshotTakeButton);
                const auto what = "mode " + juce::String (c.mode) + (c.mixHasOne ? ", the mix's" : ", the show's");
                expect (bar.snapshotNextButton.isEnabled() == c.enabled, what);
                expect (bar.snapshotPreviousButton.isEnabled() == c.enabled, what);
            }
        }

        beginTest ("a screen button closes the front-panel simulator, then acts");
        {
            CommandWindow w (*this);
            w.connect (40);
            // The command is handed over directly, so the simulator is open when the call returns
            // and no message loop is needed.
            w.main.handleCommandMessage (MainVORNAappComponent::simulatorCommand);
            expect (w.main.getSimulator() != nullptr);
            w.click (w.screenButton (MainVORNAappComponent::meterScreen));
            expect (w.main.getSimulator() == nullptr);
            // Closing the simulator must also bring back technician mode 40, and the same click
            // must still change to METER.
            expectEquals (w.connection().getTechnicianMode(), 40, "the mode from before the simulator");
            expectEquals (w.main.getCurrentScreen(), (int) MainVORNAappComponent::meterScreen);
        }

        beginTest ("the history button shows every stored message over the CONFIG page, off only the pending ones");
        {
            CommandWindow w (*this);
            w.connect (40);
            auto& overlay = w.main.getConfirmationDialog();
            auto& history = w.bar().confirmationHistoryButton;
            // One message whose time has run out, one still to be shown.
            overlay.addItem ({ 1, "Saved Intro", juce::Time::currentTimeMillis() - 10000 });
            // Adds a message that is still due, beside the one dated ten seconds back. The refresh
            // then leaves only this one showing.
            w.main.showConfirmation ("Saved Verse", false, false);
            w.main.refreshConfirmation();
            expectEquals (overlay.getShownLines().size(), 1, "only the pending one");

            // CONFIG has to be the current screen, since the history takes the place of its page.
            w.click (w.screenButton (MainVORNAappComponent::configScreen));
            w.click (history, true);
            expect (overlay.isVisible());
            expect (! w.main.getUserMenu().isVisible(), "the history replaces the CONFIG page");
            // Compared with the overlay's own count and not with a fixed number, because the
            // window adds messages itself, such as "APP start.".
            expectEquals (overlay.getShownLines().size(), overlay.getNumItems(), "every stored message");
            expect (overlay.getShownText().contains ("Saved Intro") && overlay.getShownText().contains ("APP start."));
            expect (overlay.getHeight() > w.main.getHeight() / 2, "over the screens' area");

            // Switching the history off brings back both the CONFIG page and the short view with
            // the pending message.
            w.click (history, false);
            expect (w.main.getUserMenu().isVisible());
            expectEquals (overlay.getShownLines().size(), 1, "the pending one again");
            expect (overlay.getShownText().contains ("Saved Verse"));

            // The overlay's close ends the history too (the framework delivers the click later).
            w.click (history, true);
            // triggerClick posts the click, so the overlay closes only once messages are handled;
            // the next line waits for that.
            overlay.getCloseButton().triggerClick();
            expect (waitUntil ([&] { return ! overlay.isVisible(); }), "the close click reaches the overlay");
            // Run before the checks so that the history button and the CONFIG page follow the
            // closed overlay: the toggle goes off without a click of its own.
            w.main.refreshConfirmation();
            expect (! history.getToggleState());
            expect (! overlay.isVisible());
            expect (w.main.getUserMenu().isVisible());
        }

        beginTest ("musician cue on a cascaded mix in mode 40: started and ended at once, its \"LinkedOutput\" removed");
        {
            CommandWindow w (*this);
            w.connect (40);
            // Announces mix 1 again, now with a "LinkedOutput", which is what makes it a cascaded
            // mix.
            auto linked = makeAnnouncement ("Mix 1", "ZQ1234", "ZQ1234", processor, 1, 3000);
            linked.setValue ("LinkedOutput", 2);
            w.connection().updateKnownUser (linked);
            w.connection().setUserName ("Stage (2)");
            auto before = w.connection().getCurrentKnownUser();
            // The key must be there beforehand, otherwise its absence after the click would prove
            // nothing.
            expect (before != nullptr && before->containsKey ("LinkedOutput"));

            w.click (w.bar().cueModeButton, true);
            // The cue is already over when the click returns: mode 0, and the button released
            // although the click had set it on.
            expectEquals (w.main.getCueMode(), 0);
            expect (! w.bar().cueModeButton.getToggleState());
            auto after = w.connection().getCurrentKnownUser();
            expect (after != nullptr && ! after->containsKey ("LinkedOutput"));
        }

        beginTest ("display modes: the mix's mode, the stage's pages, and STAGE2 left for mono");
        {
            CommandWindow w (*this);
            w.connect (40);
            auto& bar = w.bar();
            // Selects display mode 4, one of the two modes that give STAGE a second page.
            w.click (bar.q7VButton);
            expectEquals (w.main.getUser()->getMode(), 4);
            expectEquals (w.pages (MainVORNAappComponent::stageScreen).getIndicatorCount(), 2);
            // The first click changes to STAGE, the second turns to STAGE2.
            w.click (w.screenButton (MainVORNAappComponent::stageScreen));
            w.click (w.screenButton (MainVORNAappComponent::stageScreen));
            expectEquals (w.main.getStageLayout()->getViewMode(), 1);
            // Mono is mode 1, with one page only. The window is showing STAGE2 at this moment, so
            // the change also has to lead the view back to the first page.
            w.click (bar.monoButton);
            expectEquals (w.main.getUser()->getMode(), 1);
            expectEquals (w.pages (MainVORNAappComponent::stageScreen).getIndicatorCount(), 1);
            expectEquals (w.main.getStageLayout()->getViewMode(), 0, "STAGE2 has no page in mono");
        }
    }
};

// Construction enters the tests in JUCE's list, from which the runner takes them.
static MainVORNAappComponentButtonsTests mainVORNAappComponentButtonsTests;
