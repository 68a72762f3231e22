/*
 * Drives the production test harness window against a fake unit and a loopback sound card, and
 * checks its properties and layout, its defaults by device type, its reply store, and a run from
 * the click to the result file. Most sections share one rig and reset it first; those that need
 * another sound card build a rig of their own. Input goes in through settings, button clicks and
 * OSC messages, and the results are read from getters, the harness log and the desktop folder. A
 * run works on its own thread and clicks are delivered later, so such sections poll for an outcome
 * instead of looking once.
 */
#include "FactoryTestSupport.h"
#include "SnapshotSupport.h"
#include "gui/factory/FactoryTestTexts.h"

namespace
{
    // A file logger that also hands every line to the test log hub, installed for a scope.
    // It stays alive after the scope: a thread may still hold the pointer it read.
    class ForwardingFileLogger : public juce::FileLogger
    {
    public:
        // The second argument is the welcome text that juce::FileLogger writes into the log when
        // it opens it.
        explicit ForwardingFileLogger (const juce::File& file) : juce::FileLogger (file, "harness test log") {}

        // JUCE has a single current logger. While this one is installed the hub gets nothing
        // directly, so without the second call it would miss these lines.
        void logMessage (const juce::String& message) override
        {
            juce::FileLogger::logMessage (message);
            TestLogHub::getInstance().logMessage (message);
        }
    };

    // Swaps the process-wide logger for the length of a scope. The destructor installs the hub and
    // not the logger found at the start, so scopes must not be nested: the end of an inner one
    // would leave the outer one without its file.
    struct ScopedFileLogger
    {
        ScopedFileLogger()
        {
            // Built at the first scope only. The random part of the name keeps processes apart,
            // while later scopes in the same process go on writing to the same file, which may
            // then hold lines of earlier scopes.
            static ForwardingFileLogger logger (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                                    .getChildFile ("vorna-harness-" + juce::Uuid().toDashedString() + ".log"));
            file = logger.getLogFile();
            // JUCE does not take ownership of the logger it is given; the static storage above
            // keeps the pointer valid.
            juce::Logger::setCurrentLogger (&logger);
        }

        ~ScopedFileLogger() { juce::Logger::setCurrentLogger (&TestLogHub::getInstance()); }

        juce::File file;
    };

    // Builds a message with one string argument, which the store's section reads back as argument
    // 0. The address in the message is fixed, but handleOSC also takes an address of its own, so a
    // test can file the same message under many addresses.
    oscpkt::Message statusMessage (const juce::String& text)
    {
        return oscpkt::Message ("/VORNAGUI/StatusUpdate").pushStr (text.toStdString());
    }
}

class MainContentComponentTests : public juce::UnitTest
{
public:
    MainContentComponentTests() : juce::UnitTest ("Production test harness window", "gui") {}

    void runTest() override
    {
        // One window and unit for the sections that need nothing else; each starts afresh.
        HarnessRig rig (*this);
        rig.useFakeUnit();

        namespace T = FactoryTestTexts;

        beginTest ("the properties in order, with their texts and defaults, and the layout at 800 x 600");
        {
            // Set before the window is built, so that its constructor already finds the type from
            // which the defaults follow.
            rig.resetSection();
            rig.connection.setDeviceType (1000);
            // A fresh window beside the rig's own, on the same connection and server, so no
            // earlier section has touched its settings.
            MainContentComponent harness (&rig.connection, &rig.window.server);
            auto& properties = harness.getProperties();

            const juce::StringArray names { T::selectTest, T::targetIp, T::sampleRateMode, T::eqMode, T::pauseOnError,
                                            T::iterations, "Check 1", "Check 2", "Check 3", "Check 4", "Check 5", "Check 6" };
            expectEquals (properties.size(), names.size());
            // The smaller of the two sizes bounds the loop: expectEquals does not stop the test,
            // and a missing property must show as a failure, not as a read past the end.
            for (int i = 0; i < juce::jmin (properties.size(), names.size()); ++i)
                expectEquals (properties[i]->getName(), names[i]);

            // Joining the choices lets one comparison check their texts, order and number.
            if (auto* choice = dynamic_cast<juce::ChoicePropertyComponent*> (properties[0]))
                expectEquals (choice->getChoices().joinIntoString ("|"), juce::String ("VORNA:gorvel|VORNA:sulm|XJQ-VORNA"));
            else
                expect (false, "Select Test is a choice");

            const juce::StringArray buttonTexts { T::eqMode, "Pause On Error", "Dante Pre-Check", "ADAT Check", "MADI Check",
                                                  "DSP Check 1", "Preset save and load.", "SelfTests on Device." };
            // The text beside a toggle differs from the property's name, as with "Check 1" and
            // "Dante Pre-Check", and is found only on the button inside the component. Eight of
            // the twelve properties are toggles.
            juce::StringArray shown;
            for (auto* p : properties)
                if (dynamic_cast<juce::BooleanPropertyComponent*> (p) != nullptr)
                    for (auto* child : p->getChildren())
                        if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child))
                            shown.add (toggle->getButtonText());
            expectEquals (shown.joinIntoString ("|"), buttonTexts.joinIntoString ("|"));

            expectEquals (harness.getDeviceType(), 1000);
            expect (harness.isPauseOnError() && harness.getIterations() == 1 && harness.isEqMode());
            for (int i = 0; i < 6; ++i)
                expect (harness.isCheckEnabled (i), "check " + juce::String (i + 1) + " on for type 1000");

            expect (harness.getBounds() == juce::Rectangle<int> (0, 0, 800, 600));
            // The selector fits its own height to the options it shows.
            const auto selector = harness.getDeviceSelector().getBounds();
            // The height has only an upper bound, since it depends on the options; the other three
            // numbers are exact.
            expect (selector.getX() == 80 && selector.getY() == 0 && selector.getWidth() == 320 && selector.getHeight() <= 300);
            expect (harness.getPropertyPanel().getBounds() == juce::Rectangle<int> (400, 0, 320, 300));
            // The numbers are shares of the window: x is 10 % of 800, y 55 % of 600, the width 80
            // % and the height 20 %.
            expect (harness.getLogView().getBounds() == juce::Rectangle<int> (80, 330, 640, 120));
            expect (harness.getRunTestButton().getBounds() == juce::Rectangle<int> (80, 450, 640, 60));
            expectEquals (harness.getRunTestButton().getButtonText(), juce::String ("Run Test"));
            expect (harness.getLogView().isMultiLine());

            harness.setSize (1000, 700);
            // The same shares at the new size: 10 % of 1000 is 100, 55 % of 700 is 385, 80 % of
            // 1000 is 800 and 20 % of 700 is 140. Fixed pixel positions would fail here.
            expect (harness.getLogView().getBounds() == juce::Rectangle<int> (100, 385, 800, 140));
            harness.setSize (800, 600);

            SnapshotFolder snapshots;
            // The pixel at (5, 590) lies left of the children's margin of 80 and below the run
            // button, which ends at 510, so it shows the window's own background.
            const auto image = snapshots.snapshot (harness, "production-test-harness");
            expect (image.isValid() && image.getPixelAt (5, 590) == juce::Colours::black, "the black ground");
        }

        beginTest ("the defaults of the checks by model, and the demo unit counts as the main processor");
        {
            // The type and demo flag go in; the type the window reports, the six checks and the EQ
            // mode are expected out.
            struct Case { int type; bool demo; int shownType; bool checks[6]; bool eq; };
            // Type 2000 comes twice. Without the demo flag it is shown as 2000 with only checks 4
            // and 5 on and EQ off; with the flag it is shown as 1000 and has everything on, as a
            // real type 1000 has in the section above.
            const Case cases[] = { { 400, false, 400, { false, false, false, true, true, true }, true },
                                   { 2000, false, 2000, { false, false, false, true, true, false }, false },
                                   { 3000, false, 3000, { true, true, true, true, true, true }, true },
                                   { 2000, true, 1000, { true, true, true, true, true, true }, true } };

            for (const auto& c : cases)
            {
                rig.resetSection();
                rig.connection.setDeviceType (c.type);
                // Written for every case, also when false, so that no case inherits the flag of
                // the one before.
                rig.connection.setLocalEngineStartedForTesting (false, c.demo);
                MainContentComponent harness (&rig.connection, &rig.window.server);
                expectEquals (harness.getDeviceType(), c.shownType);
                expect (harness.isEqMode() == c.eq);
                for (int i = 0; i < 6; ++i)
                    expect (harness.isCheckEnabled (i) == c.checks[i],
                            "type " + juce::String (c.type) + " check " + juce::String (i + 1));
            }
        }

        beginTest ("the sample-rate mode follows the sound card: 2 at 96000 Hz, 1 at 48000 Hz");
        {
            for (const double rate : { 96000.0, 48000.0, 44100.0 })
            {
                LoopbackAudioDeviceType::Options options;
                options.sampleRate = rate;
                // The card's options are taken when the rig is built, so each rate needs a new
                // rig.
                HarnessRig cardRig (*this, options);
                expect (cardRig.device != nullptr, "the window takes the card it is given");
                // 50000 only parts the three rates of this test: 96000 expects mode 2, while 48000
                // and 44100 expect mode 1.
                expectEquals (cardRig.harness->getSampleRateMode(), rate > 50000.0 ? 2 : 1);

                const auto log = getHarnessLog (*cardRig.harness);
                expect (log.contains (cardRig.connection.getUuid()), "the connection's identity is logged");
            }
        }

        beginTest ("the network sound card is preferred when it is there");
        {
            LoopbackAudioDeviceType::Options options;
            // The wanted card stands second, so a window that simply took the first name would
            // fail.
            options.deviceNames = { "Some Card", T::soundCardName };
            HarnessRig cardRig (*this, options);
            expect (cardRig.device != nullptr && cardRig.device->getName() == T::soundCardName);
        }

        beginTest ("without a sound card the window opens, measures nothing and stays at single rate");
        {
            // The factory is static and so applies to windows built from now on. This one offers a
            // device type with an empty list of names.
            MainContentComponent::setAudioDeviceTypeForTesting ([]
            {
                LoopbackAudioDeviceType::Options none;
                none.deviceNames = {};
                return std::unique_ptr<juce::AudioIODeviceType> (std::make_unique<LoopbackAudioDeviceType> (none));
            });

            {
                // Lives in an inner block so that it is destroyed before the normal card is
                // installed again.
                MainContentComponent harness (&rig.connection, &rig.window.server);
                expect (harness.deviceManager.getCurrentAudioDevice() == nullptr);
                expectEquals (harness.getSampleRateMode(), 1);
                // With no device open, the measurement has to report failure by returning false.
                expect (! harness.getTester().measureChannel (0, 0, false, 0.0f, 2.0f, true));
            }
            // Undoes the static replacement above, which would otherwise outlast this section.
            rig.soundCard.install();
        }

        beginTest ("\"SampleRate Mode\" and \"Iterations\" are read as numbers held to 1..2 and 0..99");
        {
            rig.resetSection();
            auto& harness = *rig.harness;
            struct Case { juce::var value; int mode, iterations; };
            // Text that is no number reads as 0, so "abc" gives mode 1, the lower limit, and 0
            // iterations. "-3" is raised to 1 and 0; "7" is cut to mode 2 but stays 7 iterations.
            // Spaces around a number do no harm, and a var holding an int works like its text.
            const Case cases[] = { { "2", 2, 2 }, { "1", 1, 1 }, { "0", 1, 0 }, { "abc", 1, 0 }, { "-3", 1, 0 },
                                   { "7", 2, 7 }, { " 2 ", 2, 2 }, { 2, 2, 2 }, { "99", 2, 99 }, { "", 1, 0 } };

            for (const auto& c : cases)
            {
                harness.getSettingValue (MainContentComponent::sampleRateModeSetting) = c.value;
                harness.getSettingValue (MainContentComponent::iterationsSetting) = c.value;
                expectEquals (harness.getSampleRateMode(), c.mode, "mode of \"" + c.value.toString() + "\"");
                expectEquals (harness.getIterations(), c.iterations, "iterations of \"" + c.value.toString() + "\"");
            }

            // The run's thread reads the mirror, which follows the values.
            harness.getSettingValue (MainContentComponent::sampleRateModeSetting) = "x";
            // Starts outside the range 1..2, so the 1 expected below can only come from the other
            // thread.
            int modeOffThread = 0;
            expect (runOffMessageThread ([&]
            {
                // The mirror may lag behind the value, so the thread first waits for the "x" to
                // arrive before it reads the mode.
                waitUntil ([&] { return harness.readSetting (MainContentComponent::sampleRateModeSetting) == "x"; });
                modeOffThread = harness.getSampleRateMode();
            }));
            expectEquals (modeOffThread, 1);
        }

        beginTest ("the reply store keeps the latest message of each address, only from the unit under test");
        {
            rig.resetSection();
            auto& harness = *rig.harness;
            rig.connection.setTarget (juce::IPAddress ("127.0.0.3"), 9110);

            // The sender is compared as "address:port" with the target set above. The second
            // message replaces the first under the same address, which leaves one entry with the
            // text "second".
            harness.handleOSC ("127.0.0.3:9110", statusMessage ("first"), OscAddress ("/VORNAGUI/StatusUpdate"), false);
            harness.handleOSC ("127.0.0.3:9110", statusMessage ("second"), OscAddress ("/VORNAGUI/StatusUpdate"), false);
            // Forged messages go to a used and to an unused address: if accepted, the first would
            // replace "second" and the next would raise the count to 2. A message marked "local"
            // is refused as well.
            harness.handleOSC ("127.0.0.4:9110", statusMessage ("forged"), OscAddress ("/VORNAGUI/StatusUpdate"), false);
            harness.handleOSC ("127.0.0.4:9110", statusMessage ("forged"), OscAddress ("/Vq/other"), false);
            harness.handleOSC ("local", statusMessage ("inside"), OscAddress ("/Vq/other"), false);

            expectEquals (harness.getNumReplies(), 1);
            {
                // An index holds only while no other thread changes the store, so the lock covers
                // both the search and the take.
                const juce::ScopedLock sl (harness.getReplyLock());
                const int index = harness.findReplyIndex ("/VORNAGUI/StatusUpdate");
                expectEquals (index, 0);
                // Taking removes the entry: the search then gives -1, and an index past the end
                // gives a null pointer.
                const auto reply = harness.takeReplyAt (index);
                expect (reply != nullptr && reply->getArguments()[0].text == "second");
                expectEquals (harness.findReplyIndex ("/VORNAGUI/StatusUpdate"), -1);
                expect (harness.takeReplyAt (0) == nullptr);
            }

            LogCapture log;
            // Ten addresses more than the store holds. The surplus is dropped, and the log gets
            // one line for the whole flood, not ten.
            for (int i = 0; i < MainContentComponent::maxReplyAddresses + 10; ++i)
                harness.handleOSC ("127.0.0.3:9110", statusMessage ("x"), OscAddress ("/Vq/flood/" + juce::String (i)), false);
            expectEquals (harness.getNumReplies(), MainContentComponent::maxReplyAddresses);
            expectEquals (log.countContaining ("reply store full"), 1);
            harness.clearReplies();
            expectEquals (harness.getNumReplies(), 0);
        }

        beginTest ("replies reach the store through the window's receive server");
        {
            rig.resetSection();
            rig.unit->reply (statusMessage ("over the wire"));
            // The message crosses a socket and another thread, so its arrival is polled; an index
            // of 0 or more means it is stored.
            expect (waitUntil ([&] { return rig.harness->findReplyIndex ("/VORNAGUI/StatusUpdate") >= 0; }));
        }

        beginTest ("the result file: \"VORNAtest_\" + date + \"T\" + time, cut before the milliseconds");
        {
            // juce::Time counts months from 0, so 11 is December. The 123 ms must leave no trace
            // in the name.
            const juce::Time end (2025, 11, 31, 23, 59, 59, 123, true);
            expectEquals (MainContentComponent::makeResultFileName (end), juce::String ("VORNAtest_20251231T235959.txt"));
            // Single digits are padded: month 0, day 2, 03:04:05 becomes 20240102T030405.
            expectEquals (MainContentComponent::makeResultFileName (juce::Time (2024, 0, 2, 3, 4, 5, 0, true)),
                          juce::String ("VORNAtest_20240102T030405.txt"));
        }

        beginTest ("one click gives one run: \"Great!\", and the log file copied to the desktop");
        {
            rig.resetSection();
            // With zero iterations a run still goes through to its end, as the log lines counted
            // below show.
            rig.harness->getSettingValue (MainContentComponent::iterationsSetting) = 0;
            // A fixed clock makes the name of the result file known beforehand.
            rig.harness->setClockForTesting ([] { return juce::Time (2025, 11, 31, 23, 59, 59, 123, true); });

            const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
            const auto result = desktop.getChildFile ("VORNAtest_20251231T235959.txt");
            // Removes what an earlier run may have left, so that the file found later is this
            // run's.
            result.deleteFile();

            {
                // Must stay installed until the run has ended, because the run copies the current
                // logger's file; hence the wait for the end inside this block.
                ScopedFileLogger logger;
                // Switched on so that the check after the start proves the run turned it off.
                rig.harness->getTester().setNoiseOutput (true);
                // triggerClick only posts the click, so the start has to be waited for.
                rig.harness->getRunTestButton().triggerClick();
                expect (waitUntil ([&] { return rig.harness->isRunInProgress(); }), "the click starts a run");
                expect (! rig.harness->getTester().isNoiseOutput(), "a run starts without noise");
                rig.harness->getRunTestButton().triggerClick();
                expect (waitUntil ([&] { return rig.harness->getNumRunsFinished() == 1; }), "the run ends");
            }

            // A second click during the run started nothing: a short look for a run that must
            // not come (a slow machine only makes it weaker).
            waitUntil ([] { return false; }, 300);
            expectEquals (rig.harness->getNumRunsFinished(), 1);
            expect (! rig.harness->isTimerRunning());

            const auto log = getHarnessLog (*rig.harness);
            // Exactly one of each line: a second run would have logged them again.
            expectEquals (countLines (log, "Testing Unit #1 of 1."), 1);
            expectEquals (countLines (log, "Getting LOGs"), 1);
            expectEquals (countLines (log, "Great!"), 1);
            expect (rig.harness->getLastRunResult());
            expect (result.existsAsFile(), "the result file lies on the desktop of the test's home");
            expect (result.loadFileAsString().contains ("Getting LOGs"), "it is the application log");
            expect (desktop.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));
            result.deleteFile();
        }

        beginTest ("a run that counts an error ends \"!!!! FAILED !!!!\"; without a file logger no result file");
        {
            rig.resetSection();
            // A unit that never answers the status request makes the run count an error.
            rig.unit->statusAnswer = FakeUnit::Answer::never;
            rig.harness->getSettingValue (MainContentComponent::iterationsSetting) = 0;
            const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
            // Comparing the number of files catches a result file under any name. No file logger
            // is installed here, so there is no log to copy.
            const int filesBefore = desktop.getNumberOfChildFiles (juce::File::findFiles);

            rig.harness->getRunTestButton().triggerClick();
            expect (waitUntil ([&] { return rig.harness->getNumRunsFinished() == 1; }), "the run ends");

            const auto log = getHarnessLog (*rig.harness);
            expectEquals (countLines (log, "!!!! FAILED !!!!"), 1);
            expect (! rig.harness->getLastRunResult());
            expectEquals (desktop.getNumberOfChildFiles (juce::File::findFiles), filesBefore);
        }

        beginTest ("closing the window during a run ends the run at its next step");
        {
            rig.resetSection();
            // The run's steps are its waits. The closing window turns its message handler off
            // (after it has told the run to end): from then on at most the step under way is
            // made.
            auto* window = rig.harness.get();
            // Written by the run's thread and read by this one, hence atomic. They are declared
            // outside the window because the run may use them until the window is gone.
            std::atomic<int> steps { 0 }, stepsAfterClose { 0 };
            // The lambda holds a plain pointer because rig.harness is already null while reset()
            // destroys the window. This relies on the closing window waiting for its run before
            // the object goes away.
            rig.harness->setSleepForTesting ([window, &steps, &stepsAfterClose] (int)
            {
                ++steps;
                if (! window->OscMessageHandler::isEnabled())
                    ++stepsAfterClose;
                juce::Thread::sleep (5);
                return true;
            });
            rig.harness->getRunTestButton().triggerClick();
            // At least one step must have been made; otherwise the window could close before the
            // run reaches its waits, and the test would prove nothing.
            expect (waitUntil ([&] { return rig.harness->isRunInProgress() && steps.load() > 0; }), "the click starts a run");

            // The count is read only after the destructor has returned, when the run can add no
            // more steps.
            rig.harness.reset();
            expect (stepsAfterClose.load() <= 1, "the run went on for " + juce::String (stepsAfterClose.load()) + " steps");
        }
    }
};

// Construction enters the object in JUCE's list of unit tests; without this instance the runner
// would not find the class.
static MainContentComponentTests mainContentComponentTests;
