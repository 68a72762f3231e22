/*
 * Checks how a threshold fills itself from one XML element. Each block loads a small literal
 * element into a fresh object and compares its public fields: first with almost no attributes, so
 * that the defaults show, then with every field set to something it does not hold by default. The
 * static instance at the end enters the test in JUCE's global list, from which a runner picks it
 * up.
 */
#include "TestHelpers.h"
#include "messaging/LevelWarningThreshold.h"

class LevelWarningThresholdTests : public juce::UnitTest
{
public:
    LevelWarningThresholdTests() : juce::UnitTest ("Level-warning threshold", "messaging") {}

    void runTest() override
    {
        beginTest ("a threshold with only a name keeps the defaults");
        {
            LevelWarningThreshold t;
            // The parsed element lives only until the end of this statement, so the checks below
            // read what the object itself has kept.
            t.loadFromXml (*juce::parseXML ("<Threshold Name=\"Loud\"/>"));
            expectEquals (t.Name, juce::String ("Loud"));
            expectEquals (t.LevelWarndB, 0.0f);
            expectEquals (t.Timeout, 10.0f);
            expectEquals (t.Seriousness, juce::String ("Default"));
            expectEquals (t.Unit, juce::String ("dBV"));
            expect (! t.WasConfirmed && ! t.WasTriggered && ! t.IsTriggered && ! t.TriggerOnceOnly);
        }

        beginTest ("every attribute is read");
        {
            LevelWarningThreshold t;
            t.loadFromXml (*juce::parseXML (
                "<Threshold Name=\"Peak\" Unit=\"dB\" Key=\"possiblePeakdB\" Seriousness=\"&lt;INFO&gt;\""
                " LevelWarndB=\"-3.5\" WasConfirmed=\"1\" WasTriggered=\"0\" IsTriggered=\"2\""
                " WarningMessage=\"Too loud\" TriggerOnceOnly=\"1\" Timeout=\"2.5\"/>"));
            expectEquals (t.Key, juce::String ("possiblePeakdB"));
            expectEquals (t.Unit, juce::String ("dB"));
            // The XML parser has already turned the escaped angle brackets into plain ones.
            expectEquals (t.Seriousness, juce::String ("<INFO>"));
            expectEquals (t.LevelWarndB, -3.5f);
            // A flag counts as set for a number other than 1 too: IsTriggered was given as 2.
            expect (t.WasConfirmed && ! t.WasTriggered && t.IsTriggered && t.TriggerOnceOnly);
            expectEquals (t.WarningMessage, juce::String ("Too loud"));
            expectEquals (t.Timeout, 2.5f);
        }
    }
};

static LevelWarningThresholdTests levelWarningThresholdTests;
