// The SYSTEM page: the model's rules between clock and EQ, RESTART kept off until the page
// shows the unit's configuration, the five restart messages in order, and the offline
// editor's model choice with its setting, message and button text.

#include "ConfigScreenTestSupport.h"
#include "DialogTestSupport.h"
#include "RoutingTestSupport.h"
#include "SnapshotSupport.h"
#include "client/ConnectionSettings.h"
#include "devices/VORNAdeviceConfig.h"
#include "gui/config/SystemSettings.h"
#include "gui/config/UserMenu.h"
#include "messaging/AppSettings.h"

namespace SystemSettingsTestsDetail
{
    // The flag changes nothing but Direction2; Bidirectional2 stays 1 in both forms, so the second
    // MADI port can be switched whichever way it starts.
    juce::String madiStatus (bool secondInput)
    {
        return unitStatus ({}, {}, "<VALUE name=\"MADI\" val=\"1\"/>", "5.6.12",
                           juce::String ("<E Name=\"MADI\" Ready=\"1\" Direction2=\"") + (secondInput ? "1" : "0")
                               + "\" Bidirectional2=\"1\"/>");
    }

    // The page gets a bare pointer to a tree that status owns. Because page is declared after
    // status it is destroyed first, and the base class, which holds the connection the page was
    // given, outlives both.
    struct SystemFixture : ConfigFixture
    {
        // addChildComponent leaves the page hidden, so a test decides when it is first shown and
        // can look at it before a status arrives.
        SystemFixture()
        {
            host.addChildComponent (page);
            page.setBounds (0, 0, 1000, 900);
        }

        // This body runs before the members are destroyed, so the page lets go of the tree while
        // the tree still exists.
        ~SystemFixture() { page.setStatusXml (nullptr); }

        // Assigning status frees the tree of an earlier call, so the page must get the new pointer
        // before anything reads the old one. Text that does not parse gives null, which the page
        // then receives as no status.
        void showWithStatus (const juce::String& text)
        {
            page.setVisible (true);
            status = juce::parseXML (text);
            page.setStatusXml (status.get());
            page.updateFromState (true);
        }

        // Calls the page's handler directly, so its effects are there on return without a message
        // loop. A real click would already have changed a toggling button, so that is done first,
        // silently, to keep the handler from running twice. The button is always set on, never
        // flipped: a second click leaves it on.
        void click (juce::Button& button)
        {
            if (button.getClickingTogglesState())
                button.setToggleState (true, juce::dontSendNotification);
            page.handleButtonClick (&button);
        }

        std::unique_ptr<juce::XmlElement> status;
        SystemSettings page { &connection };
    };

class SystemSettingsTests : public juce::UnitTest
{
public:
    SystemSettingsTests() : juce::UnitTest ("SystemSettings", "gui") {}

    void runTest() override
    {
        beginTest ("RESTART stays off until the labels show the unit's configuration");
        {
            SystemFixture f;
            f.page.setVisible (true);
            f.page.updateFromState (true);
            expect (! f.page.getRestartButton().isEnabled(), "no status yet: the labels still read 24 and 8");
            // The direct call reaches the handler although the button is disabled. The page must
            // still be able to load a configuration afterwards, which the next steps check.
            f.page.handleButtonClick (&f.page.getRestartButton());
            f.showWithStatus (madiStatus (false));
            expect (f.page.getRestartButton().isEnabled());
            // The labels are compared with the working configuration instead of fixed counts, so
            // these checks hold whatever numbers the status leads to.
            expectEquals (f.page.getShownInputs(), f.page.getWorkingConfig()->getTotalNumberOfInputs());
            expectEquals (f.page.getShownMixes(), f.page.getWorkingConfig()->getTotalNumberOfUsers());
        }

        beginTest ("on the 1000 model DOUBLE switches EQ off and EQ ON switches SINGLE on; the mixes buttons show");
        {
            SystemFixture f;
            f.showWithStatus (madiStatus (false));
            expect (f.page.getMixesPlusButton().isVisible() && f.page.getMixesMinusButton().isVisible());
            // EQ is switched on first so that DOUBLE has something to switch off. The path is EQ
            // on, then mode 2 with EQ off, then EQ on again with mode 1.
            f.click (f.page.getEqOnButton());
            f.click (f.page.getDoubleButton());
            expectEquals (f.page.getSrMode(), 2);
            expect (! f.page.isEqOn());
            expect (f.page.getEqOffButton().getToggleState() && ! f.page.getEqOnButton().getToggleState());
            f.click (f.page.getEqOnButton());
            expectEquals (f.page.getSrMode(), 1);
            expect (f.page.isEqOn() && f.page.getSingleButton().getToggleState());
            expect (f.page.hasChangesPending());

            // The count may already be at its limit, so an unchanged number is accepted. What must
            // hold is that the label follows the configuration and does not go down.
            const int mixes = f.page.getShownMixes();
            f.page.handleButtonClick (&f.page.getMixesPlusButton());
            expectEquals (f.page.getShownMixes(), f.page.getWorkingConfig()->getTotalNumberOfUsers());
            expect (f.page.getShownMixes() >= mixes);

            SnapshotFolder snapshots;
            expect (snapshots.snapshot (f.page, "system-settings-gorvel").isValid());

            // Another model: no mixes buttons.
            f.connection.setDeviceType (3000);
            // The device type changed while the page was up. Hiding and showing it, followed by a
            // forced update, makes it build its state again for the new model.
            f.page.setVisible (false);
            f.page.setVisible (true);
            f.page.updateFromState (true);
            expect (! f.page.getMixesPlusButton().isVisible());
        }

        beginTest ("RESTART on a processor sends the five messages in order, disconnects with its reason");
        {
            SystemFixture f;
            LogCapture log;
            f.showWithStatus (madiStatus (false));
            // The status starts with Direction2 at 0, so this click is what puts the T into the
            // third expected message.
            f.click (f.page.getMadiInputButton());
            expect (f.page.isMadiSecondInput());
            // Whatever was sent while setting up is dropped here, leaving just the messages that
            // RESTART causes.
            f.connection.clearSent();
            f.page.handleButtonClick (&f.page.getRestartButton());

            juce::StringArray sent;
            // A message becomes its address, a space and its arguments. Restart has no arguments,
            // which is why its expected line ends in a space.
            for (auto& s : f.connection.getSent())
                sent.add (juce::String (s.message.addressPattern()) + " " + argumentsText (s.message, true));
            const juce::StringArray expected {
                "/VORNAgorvel/Hardware/SetSRMode " + juce::String (f.page.getSrMode()),
                juce::String ("/VORNAgorvel/Hardware/SetEQMode ") + (f.page.isEqOn() ? "T" : "F"),
                "/VORNAgorvel/Hardware/SetMadiDirections 2,T",
                "/VORNAgorvel/Hardware/SetNumberOfInputsAndOutputs " + juce::String (f.page.getShownInputs()) + ","
                    + juce::String (f.page.getShownMixes()),
                "/VORNAgorvel/Hardware/Restart " };
            // Comparing the joined text catches a missing, extra or misplaced message in one
            // check, and a failure prints both whole lists.
            expectEquals (sent.joinIntoString ("\n"), expected.joinIntoString ("\n"));
            expect (! f.page.getRestartButton().isEnabled());
            expect (! f.connection.isConnected());
            expectEquals (log.countContaining ("because We asked the device to restart"), 1);
        }

        beginTest ("RESTART in a window: the warning, and the window's timer 9 with 5000 ms");
        {
            DialogWindow w (9770);
            w.connect (40, 3000, 9110);
            auto* page = w.main.getUserMenu().getSystemSettings();
            expect (page != nullptr);
            // A failed expect does not stop the test, so the null page needs its own exit. It
            // leaves runTest altogether, and the offline editor block is then not run.
            if (page == nullptr)
                return;
            // Stopped beforehand so that a running timer 9 can be put down to the click and not to
            // the connection made above.
            w.main.stopTimer (9);
            page->handleButtonClick (&page->getRestartButton());
            expect (w.main.isTimerRunning (9), "the window's timer 9 runs");
            expectEquals (w.main.getTimerInterval (9), 5000);
            expect (w.lastText().isNotEmpty(), "the restart warning shows");
            expect (! w.connection().isConnected());
            w.main.stopTimer (9);
        }

        beginTest ("offline editor: VORNA:tirne+ then VORNA:tirne changes the model, RESTART writes the setting and sends it");
        {
            SystemFixture f;
            LogCapture log;
            // Loopback target, started local engine and type 5000 together put the page into its
            // offline editor state; the visible type list confirms it.
            f.connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
            f.connection.setLocalEngineStartedForTesting (true, false);
            f.connection.setDeviceType (5000);
            f.showWithStatus (unitStatus ({}, {}, {}, "5.6.12"));
            expect (f.page.getTypeList().isVisible(), "the type list shows in the offline editor");
            // The button text is checked after a paint call. The small image merely gives paint a
            // target, and its pixels are not looked at.
            juce::Image image (juce::Image::ARGB, 10, 10, true);
            juce::Graphics g (image);
            f.page.paint (g);
            expectEquals (f.page.getRestartButton().getButtonText(), juce::String ("Stop Offline Editor"));

            // The choice is set silently and the handler called by hand, so it runs once and at
            // once. Type 5001 gives 64 channels and going back to 5000 gives 24.
            f.page.getTypeList().setSelectedId (5001, juce::dontSendNotification);
            f.page.comboBoxChanged (&f.page.getTypeList());
            expect (f.page.isModelChanged());
            expectEquals (f.page.getWorkingConfig()->getMaxActiveChannels(), 64);
            f.page.getTypeList().setSelectedId (5000, juce::dontSendNotification);
            f.page.comboBoxChanged (&f.page.getTypeList());
            expectEquals (f.page.getWorkingConfig()->getMaxActiveChannels(), 24);
            // Taken after the last model choice, so the expected arguments come from the
            // configuration that RESTART is about to send. Returning to the starting type still
            // counts as a change: the text does not go back to "Stop Offline Editor".
            auto* config = f.page.getWorkingConfig();
            f.page.paint (g);
            expectEquals (f.page.getRestartButton().getButtonText(), juce::String ("Change Offline Editor Settings"));

            // Built before the click, because RESTART clears the pending state. The order is type,
            // mixes, sample rate mode, EQ and channels, so here the text starts with 5000 and ends
            // with 24.
            const auto expectedArgs = juce::String (config->getDeviceType()) + "," + juce::String (config->getTotalNumberOfUsers())
                                      + "," + juce::String (config->getSRMode()) + "," + (config->isEQenabled() ? "T" : "F")
                                      + "," + juce::String (config->getMaxActiveChannels());
            f.connection.clearSent();
            f.page.handleButtonClick (&f.page.getRestartButton());
            const auto xml = getAppSettings()->getXmlValue (ConnectionSettings::offlineEditor);
            expect (xml != nullptr && xml->hasTagName ("OfflineEditor") && xml->getIntAttribute ("TypeID") == 5000);
            // Joining with a bar makes a second OfflineEditor message show up as a mismatch.
            expectEquals (f.sentArguments ("/Vg/co/OfflineEditor").joinIntoString ("|"), expectedArgs);
            expectEquals (log.countContaining ("because We asked the Offline Editor to change config."), 1);
            expect (! f.page.isModelChanged() && ! f.page.hasChangesPending());
            f.connection.setLocalEngineStartedForTesting (false, false);
        }
    }
};

// Constructing a juce::UnitTest adds it to JUCE's global list, where a test runner finds it, so
// this object needs no other reference.
static SystemSettingsTests systemSettingsTests;
} // namespace SystemSettingsTestsDetail
