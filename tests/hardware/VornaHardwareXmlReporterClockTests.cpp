/*
 * Feeds a clock reporter from a fake driver and checks the XML report and the log lines that each
 * step produces. A test sets the fake's rate, lock, signal or selection, calls step() and reads
 * the returned report, the captured log or what the reporter did to the driver. The reporter keeps
 * state between steps, since changes are logged against the step before, so the order of the steps
 * is part of each test. Where time matters the clock is frozen, and in the last test a control
 * object links the reporter to an engine.
 */
#include "HardwareTestSupport.h"
#include "devices/DeviceTestHelpers.h"
#include "engine/BinauralMonitor.h"
#include "hardware/ClockInterfaceDriver.h"
#include "hardware/VornaGorvelHardwareControl.h"
#include "hardware/VornaHardwareXmlReporterClock.h"

#include <map>

namespace
{
    // A driver whose state the test sets: one bit per interface (in the order of names) in
    // the lock and mute masks. Its snapshots carry the top bit, so that a snapshot argument
    // of 0 (asking for the state now) stays apart from them.
    struct FakeClockDriver : public ClockInterfaceDriver
    {
        bool isReady() override { return true; }
        juce::StringArray getInterfaceNames() override { return names; }
        juce::String getSelectedClock() override { return selected; }
        float getMeasuredSampleRate() override { return rate; }
        // With lock at 1 the snapshot is 0x81, and with nothing locked it is 0x80 and not 0. That
        // leaves seven bits for interfaces.
        juce::uint8 getLockSnapshot() override { return (juce::uint8) (lock | 0x80); }
        juce::uint8 getMuteSnapshot() override { return (juce::uint8) (mute | 0x80); }
        juce::int8 getSignalSnapshot() override { return signal; }

        // A snapshot of 0 reads the present mask; any other has its marker bit removed first, so
        // 0x81 becomes 1 and only the first interface counts as locked. isMuted works the same
        // way.
        bool isLocked (const juce::String& n, juce::uint8 s) override    { return bit (s == 0 ? lock : (juce::uint8) (s & 0x7f), n); }
        // Signal snapshots carry no marker, so 0 here simply means that no interface has a signal.
        bool hasSignal (const juce::String& n, juce::int8 s) override    { return bit ((juce::uint8) s, n); }
        bool isMuted (const juce::String& n, juce::uint8 s) override     { return bit (s == 0 ? mute : (juce::uint8) (s & 0x7f), n); }
        bool canBeClockSource (const juce::String& n) override           { return n != "Analog"; }
        float getPhase (const juce::String&) override                    { return phase; }
        float getClockValue (const juce::String&) override               { return 1.3f; }
        float getPhaseDrift (const juce::String&) override               { return -0.5f; }
        bool isUnlockedNow (const juce::String& n) override              { return ! bit (lock, n); }
        bool isMutedNow (const juce::String& n) override                 { return bit (mute, n); }
        bool lockLostLatched (const juce::String&) override              { return false; }
        bool muteLatched (const juce::String&) override                  { return false; }
        bool lockLostLatched() override                                  { return lockLost; }
        bool muteActivatedLatched() override                             { return false; }
        // Clears the latch as well as counting the call, so a lost lock set by a test is seen
        // until the reporter next clears it.
        void clearLatches() override                                     { lockLost = false; ++clears; }
        int getGlobalMute() override                                     { return globalMute ? 1 : 0; }
        int getSpeedMode() override                                      { return 1; }
        void setGlobalMute (bool on) override                            { globalMute = on; }
        // Recorded in a list of its own and not in the mute mask, so muting through the reporter
        // does not change what isMuted answers.
        void muteInterface (const juce::String& n) override              { muted.addIfNotAlreadyThere (n); }
        void unmuteInterface (const juce::String& n) override            { muted.removeString (n); }

        // An unknown name gives false. The contains check has to come first, because indexOf would
        // give -1 and a shift by a negative count is undefined.
        bool bit (juce::uint8 mask, const juce::String& n) const { return names.contains (n) && ((mask >> names.indexOf (n)) & 1) != 0; }

        // The position is the bit number: Dante is bit 0, MADI bit 1 and Analog bit 2.
        juce::StringArray names { "Dante", "MADI", "Analog" };
        juce::String selected { "Dante" };
        float rate = 48004.0f, phase = 270.0f;
        juce::uint8 lock = 0, mute = 0;
        juce::int8 signal = 0;
        bool lockLost = false, globalMute = false;
        int clears = 0;
        juce::StringArray muted;
    };

    // Returns the first child with that name, or null. The element belongs to the report, so it
    // must not be used after the report is replaced by that of a later step.
    juce::XmlElement* findInterface (juce::XmlElement& report, const juce::String& name)
    {
        for (auto* child : report.getChildIterator())
            if (child->getStringAttribute ("Name") == name)
                return child;
        return nullptr;
    }

    // Hands the reporter an engine, so that it tells the engine of rate changes.
    struct EngineControl : public VornaGorvelHardwareControl
    {
        BinauralMonitor* getBinauralMonitor() override { return engine; }
        BinauralMonitor* engine = nullptr;
    };
}

class VornaHardwareXmlReporterClockTests : public juce::UnitTest
{
public:
    VornaHardwareXmlReporterClockTests() : juce::UnitTest ("VornaHardwareXmlReporterClock", "hardware") {}

    void runTest() override
    {
        const ScopedGlobalDeviceConfigRestore restore;

        beginTest ("rate classification and its text: +83 and -83 ppm at 48 kHz, the pull-up warning, error codes");
        {
            struct Case { float measured; const char* text; };
            // 4 Hz off 48000 is 83.3 parts per million, shown as 83 with its sign. 47000 is taken
            // as a nominal rate of its own and not as 48000 with a large deviation, and a negative
            // rate is shown as an error text without a number.
            const Case cases[] = {
                { 48004.0f, "48000 (+83 ppm)" }, { 47996.0f, "48000 (-83 ppm)" },
                { 192000.0f, "192000 - Critical! Pull-Up not supported at 96k!" },
                { 44100.0f, "44100 (+0 ppm)" }, { 47000.0f, "47000 (+0 ppm)" },
                { -3.0f, "INVALID: [Out of range!]" },
            };

            for (auto& c : cases)
            {
                // A new driver and reporter for each case keep the rate of one case from counting
                // as a change in the next.
                FakeClockDriver driver;
                driver.rate = c.measured;
                VornaHardwareXmlReporterClock reporter (&driver, nullptr, 10.0f);
                expectEquals (step (reporter)->getStringAttribute ("ClockValue"), juce::String (c.text));
            }
        }

        beginTest ("selected clock state, the interfaces' elements and the phase folded to -180..180");
        {
            FakeClockDriver driver;
            // Bit 0 in both masks gives Dante, the selected clock, lock and signal, and leaves the
            // other two without.
            driver.lock = 1;
            driver.signal = 1;
            VornaHardwareXmlReporterClock reporter (&driver, nullptr, 10.0f);
            auto report = step (reporter);

            expectEquals (report->getIntAttribute ("Ready"), 1);
            expectEquals (report->getStringAttribute ("Master"), juce::String ("Dante"));
            expectEquals (report->getIntAttribute ("ClockLocked"), 1);
            expectEquals (report->getIntAttribute ("ClockMuted"), 0);

            auto* dante = findInterface (*report, "Dante");
            expect (dante != nullptr && dante->hasTagName ("Status"));
            if (dante != nullptr)
            {
                // The fake reports 270 degrees, which folds to 270 - 360 = -90.
                expectEquals (dante->getStringAttribute ("Phase"), juce::String ("-90.0"));
                expectEquals (dante->getStringAttribute ("Clock"), juce::String ("1.3"));
                expectEquals (dante->getStringAttribute ("PhaseDrift"), juce::String ("-0.5"));
                expectEquals (dante->getIntAttribute ("Locked"), 1);
                expectEquals (dante->getIntAttribute ("ClkSrc"), 1);
            }
            expect (findInterface (*report, "Analog") != nullptr);

            // This name is not among the fake's interfaces, so the fake would answer false for
            // both lock and mute. The report still has to say muted, so a selection without an
            // interface counts as unlocked and muted.
            driver.selected = "NotSet";
            report = step (reporter);
            expectEquals (report->getIntAttribute ("ClockLocked"), 0);
            expectEquals (report->getIntAttribute ("ClockMuted"), 1);
            // Two steps have run on this driver, and each clears the latches once.
            expectEquals (driver.clears, 2);

            VornaHardwareXmlReporterClock withoutDriver (nullptr, nullptr, 10.0f);
            report = step (withoutDriver);
            // The default of -1 tells a missing attribute from a Ready that is really 0.
            expectEquals (report->getIntAttribute ("Ready", -1), 0);
            expect (! report->hasAttribute ("Master"));
        }

        beginTest ("the change table when the selected clock locks, and the lost-clock line when it unlocks");
        {
            FakeClockDriver driver;
            VornaHardwareXmlReporterClock reporter (&driver, nullptr, 10.0f);
            LogCapture log;

            // Gives the reporter its first look at the driver. Starting unlocked must not count as
            // a change, and the next step is compared with this state.
            step (reporter);
            expectEquals (log.countStartingWith ("CRITICAL: Clock changed"), 0, "unlocked as before");

            driver.lock = 1;
            driver.signal = 1;
            step (reporter);

            // The arrow marks the selected clock, whose row also has the measured rate, and (*)
            // stands before a value that differs from the last step. Dante gained signal and lock,
            // so both are marked, while MADI has no marks. The comparison is with the whole log
            // entry, so a row for Analog, which cannot be a clock source, would make it fail.
            const juce::String table = "CRITICAL: Clock changed from unlocked to locked. Lock state changed. \n"
                                       "-->Dante         : (*)   Clock Signal - (*)    locked -    not muted 48004.0 Hz\n"
                                       "   MADI          :    No Clock Signal -    not locked -    not muted\n";
            expect (log.getLines().contains (table), log.getLines().joinIntoString ("|"));

            driver.lock = 0;
            // With the latch set, the heading says that the lock was lost. The step clears the
            // latch again, so the flips further down run without it.
            driver.lockLost = true;
            step (reporter);
            expectEquals (log.countStartingWith ("CRITICAL: Clock changed from locked to unlocked. Lock was lost (*). "), 1);
            expect (log.getLines().contains ("CRITICAL: Selected Clock lost lock. Clock ID:Dante Dante @ 48000 (+83 ppm)"));

            // Every flip of the lock snapshot is logged, without a latch too.
            driver.lock = 1;
            // Drops the lines logged so far, so the count of 2 covers just the lock and the unlock
            // that follow.
            log.clear();
            step (reporter);
            driver.lock = 0;
            step (reporter);
            expectEquals (log.countStartingWith ("CRITICAL: Clock changed"), 2);
        }

        beginTest ("a timed mute of everything ends on the first step after its end");
        {
            ScopedFrozenClock clock;
            FakeClockDriver driver;
            VornaHardwareXmlReporterClock reporter (&driver, nullptr, 10.0f);

            reporter.muteEverythingFor (1000);
            // Muting everything sets the global mute and also mutes each of the three interfaces
            // singly, so both have to be undone at the end.
            expect (driver.globalMute && driver.muted.size() == 3);

            step (reporter);
            expect (driver.globalMute, "not yet over");

            // One millisecond past the 1000 ms asked for. The mute is lifted by the step and not
            // by the passing of time, so without a step it would stay on.
            clock.advance (1001);
            step (reporter);
            expect (! driver.globalMute && driver.muted.isEmpty());
        }

        beginTest ("the engine is told a new nominal rate, never an error code");
        {
            BinauralMonitor engine;
            EngineControl control;
            control.engine = &engine;
            FakeClockDriver driver;
            VornaHardwareXmlReporterClock reporter (&driver, &control, 10.0f);

            // A negative rate is classified as an error, so the engine has to stay at its 48000.
            driver.rate = -3.0f;
            step (reporter);
            expectEquals (getEngineSampleRate(), 48000);

            // The engine gets the nominal 44100 and not the measured 44101, so small deviations do
            // not reach it as new rates.
            driver.rate = 44101.0f;
            step (reporter);
            expectEquals (getEngineSampleRate(), 44100);
            // The engine rate is read without naming an engine, so it is shared state that
            // outlives this test; it is put back to 48000 for the tests that run afterwards.
            noteSampleRateChange (48000);
        }
    }
};

// Constructing the object registers it with JUCE's list of unit tests, from which the runner takes
// it.
static VornaHardwareXmlReporterClockTests vornaHardwareXmlReporterClockTests;
