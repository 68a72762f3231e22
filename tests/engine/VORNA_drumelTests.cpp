/*
 * Checks the base processor without audio hardware: the limits setUp applies, the log lines it
 * writes, and the fixed answers of its meter, filter and limiter calls. Log checks depend on where
 * the LogCapture stands relative to the object under test, since it has to exist before the
 * message is written. The closing part runs a buffer through mix and expects it back unchanged. A
 * static instance at the end registers the class with JUCE's test runner.
 */
#include "TestHelpers.h"
#include "engine/VORNA_drumel.h"

class VORNA_drumelTests : public juce::UnitTest
{
public:
    VORNA_drumelTests() : juce::UnitTest ("VORNA_drumel", "engine") {}

    void runTest() override
    {
        const juce::String usersLine ("Error: More Users than I can handle. Reducing to 16");
        const juce::String inputsLine ("Error: More Inputs than I can handle. Reducing to 64");

        beginTest ("construction logs and starts with no users and no inputs");
        {
            // The capture must exist before the object, because the message comes from the
            // constructor.
            LogCapture log;
            VORNA_drumel dsp;
            expect (log.getLines().contains ("DEBUG: New VORNA:drumel object created."));
            expectEquals (dsp.getNumberOfUsers(), 0);
            expectEquals (dsp.getNumberOfInputs(), 0);
        }

        beginTest ("setUp limits users to 16 and inputs to 64, logs the limit and writes it back");
        {
            struct Case
            {
                int users, inputs, expectedUsers, expectedInputs;
                bool usersLogged, inputsLogged;
            };

            // The pairs sit on both sides of the limits: 17 becomes 16 with a log line, 16 stays
            // 16 without one. Only the upper end is limited, so -3 and -1 come back as they went
            // in.
            const Case cases[] {
                { 17, 65, 16, 64, true, true },   { 16, 64, 16, 64, false, false }, { 40, 8, 16, 8, true, false },
                { 2, 1000, 2, 64, false, true },  { -3, -1, -3, -1, false, false }, { 0, 0, 0, 0, false, false },
            };

            for (const auto& c : cases)
            {
                const auto what = juce::String (c.users) + " users, " + juce::String (c.inputs) + " inputs";
                VORNA_drumel dsp;
                LogCapture log;
                // setUp changes users and inputs in the caller's variables, so each case copies
                // its values into locals first; c is const and keeps the originals for the
                // messages.
                int length = 64, users = c.users, inputs = c.inputs;
                dsp.setUp (length, users, inputs, 5);

                expectEquals (users, c.expectedUsers, what);
                expectEquals (inputs, c.expectedInputs, what);
                expectEquals (length, 64, what);
                expectEquals (dsp.getNumberOfUsers(), c.expectedUsers, what);
                expectEquals (dsp.getNumberOfInputs(), c.expectedInputs, what);
                expect (log.getLines().contains ("DEBUG: New DSP init."), what);
                expect (log.getLines().contains (usersLine) == c.usersLogged, what);
                expect (log.getLines().contains (inputsLine) == c.inputsLogged, what);
            }
        }

        beginTest ("the base processor: fixed results, no effect, a meter test pattern");
        {
            VORNA_drumel dsp;
            // No setUp came before, so user 3 lies beyond the zero users, yet the same fixed
            // levels are expected.
            expectEquals (dsp.GetPeakUserLeft (3), -3.0f);
            expectEquals (dsp.GetPeakUserRight (3), -3.0f);
            expectEquals (dsp.GetRMSUserLeft (3), -9.0f);
            expectEquals (dsp.GetRMSUserRight (3), -9.0f);
            expectEquals (dsp.GetAverageInput (0), -6.0f);
            expectEquals (dsp.GetPeakInput (7), -7.0f);

            const float taps[64] {};
            const float record[6] { 1, 0, 0, 1, 0, 0 };
            expect (dsp.write_filter (0, 0, taps, taps, 1, 1, 1, 1));
            expect (dsp.write_filter_direct (0, 0, taps, taps, 64));
            expect (dsp.write_input_IIR (0, 0, record));
            expect (dsp.write_output_IIR (0, 0, record));
            expect (dsp.SyncFilterStatus ("x"));
            expect (dsp.ResetDSP (0));
            expect (dsp.isReady());
            expect (! dsp.flushFilterForMix (1));
            expect (! dsp.is_limiter_enabled() && ! dsp.is_compressor_enabled());
            expectEquals (dsp.get_missed_blocks(), -1);
            expectEquals (dsp.getFilterTimeouts(), -1);
            expectEquals (dsp.getFirmwareVersion(), 1);
            expectEquals (dsp.getDSPworkload (1, 0), 0.0f);
            expectEquals (dsp.getNumberOfAvailableInputIIRs(), 0);
            expectEquals (dsp.getNumberOfAvailableOutputIIRs(), 0);
            expectEquals (dsp.enable_limiter (0), 0);
            expectEquals (dsp.get_reduction_dB (0), 0.0f);
            expect (dsp.PrintMessagefromDSP().isEmpty());

            juce::AudioBuffer<float> block (2, 16);
            // Each sample gets its own value, such as 19 for channel 1, sample 3, so a swap, shift
            // or gain in mix would show.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 16; ++i)
                    block.setSample (ch, i, (float) (ch * 16 + i));
            dsp.startPlayback (true);
            dsp.mix (block);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 16; ++i)
                    expectEquals (block.getSample (ch, i), (float) (ch * 16 + i));
        }
    }
};

static VORNA_drumelTests vornaDrumelTests;
