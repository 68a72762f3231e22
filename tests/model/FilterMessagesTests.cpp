/*
 * Builds EQ band messages and compares their addresses, type tags and printed arguments with
 * literal text. One hand-filled band is followed into single messages first, then a whole template
 * is expanded into one message per band. Bad input is covered on both paths: an unusable kind must
 * give an empty message, and an unknown template an empty list plus one log line.
 */
#include "TestHelpers.h"
#include "messaging/OscMessageText.h"
#include "model/FilterMessages.h"
#include "model/InstrumentEqTemplates.h"

class FilterMessagesTests : public juce::UnitTest
{
public:
    FilterMessagesTests() : juce::UnitTest ("EQ band messages", "model") {}

    void runTest() override
    {
        IIRParams band;
        band.type = "PeakFilter";
        band.c1 = 1000.0f;
        band.c2 = 0.5f;
        band.c3 = 2.0f;

        beginTest ("input bands go through mix 1, output bands through their mix");
        {
            // The kind is matched without regard to case. For an input the number is the channel
            // and the mix stays 1; for an output the number is the mix. A number of 0 turns into
            // ":" in the address, so input 0 gives /ch/:/ and output 0 gives /ui/:/.
            const std::tuple<const char*, int, int, const char*> cases[] = {
                { "Input", 7, 0, "/Vg/ui/1/ch/7/inputFilter/0" },
                { "input", 7, 3, "/Vg/ui/1/ch/7/inputFilter/3" },
                { "INPUT", 0, 1, "/Vg/ui/1/ch/:/inputFilter/1" },
                { "Output", 4, 2, "/Vg/ui/4/outputFilter/2" },
                { "oUTPUT", 4, 2, "/Vg/ui/4/outputFilter/2" },
                { "Output", 0, 0, "/Vg/ui/:/outputFilter/0" },
            };

            for (auto& [kind, number, index, address] : cases)
            {
                const auto m = makeFilterBandMessage (kind, number, index, band, 18, 0.5f, 1.5f);
                expect (m.isOk());
                expectEquals (juce::String (m.addressPattern()), juce::String (address));
                expectEquals (juce::String (m.typeTags()), juce::String ("isfffiff"));
                // Cutting at the first space drops the address, already checked above, and leaves
                // the arguments. The index travels twice, as the last part of the address and as
                // the first argument.
                expectEquals (oscMessageToString (m).fromFirstOccurrenceOf (" ", false, false),
                              "i: " + juce::String (index) + "; s: \"PeakFilter\"; f: 1000; f: 0.5; f: 2; i: 18; f: 0.5; f: 1.5;");
            }

            // The template values travel as passed, not as the band holds them.
            band.templateId = 5;
            // The band holds 5 and the call passes 9, so the message has to end with 9.
            const auto m = makeFilterBandMessage ("Output", 1, 0, band, 9, -1.0f, 0.0f);
            expect (oscMessageToString (m).endsWith ("i: 9; f: -1; f: 0;"));
        }

        beginTest ("any other kind gives the empty message");
        // "Inputs" shows that the whole word must match, not just its beginning.
        for (auto* kind : { "", "Inputs", "Channel" })
        {
            const auto m = makeFilterBandMessage (kind, 1, 0, band, 1, 0, 1);
            expect (! m.isOk() && m.addressPattern().empty() && m.getArguments().empty());
        }

        beginTest ("a template becomes four band messages");
        {
            const auto messages = makeFilterTemplateMessages ("Input", 5, 3, -10.0f, 1.0f);
            expectEquals ((int) messages.size(), 4);

            for (int i = 0; i < 4; ++i)
                expectEquals (juce::String (messages[(size_t) i].addressPattern()),
                              "/Vg/ui/1/ch/5/inputFilter/" + juce::String (i));

            expectEquals (oscMessageToString (messages[0]),
                          juce::String ("/Vg/ui/1/ch/5/inputFilter/0 i: 0; s: \"HighPass\"; f: 10; f: 0.707; f: 0; i: 3; f: -10; f: 1;"));
            // The fourth band has the type None and is still sent, which keeps the count at four.
            expect (oscMessageToString (messages[3]).contains ("s: \"None\"; f: 1.17549e-38; f: 1.17549e-38; f: 0; i: 3;"));

            // Root and intensity travel as the template limited them.
            const auto output = makeFilterTemplateMessages ("output", 2, 14, 12.0f, 50.0f);
            expectEquals ((int) output.size(), 4);
            expect (oscMessageToString (output[1]).startsWith ("/Vg/ui/2/outputFilter/1 i: 1; s: \"PeakFilter\""));
            // Here 12 comes out as 10 and 50 as 20, while the -10 and 1 of the first template call
            // pass unchanged.
            expect (oscMessageToString (output[1]).endsWith ("i: 14; f: 10; f: 20;"));

            // The capture has to exist before the call, or the line logged by the call would not
            // be counted.
            LogCapture log;
            expect (makeFilterTemplateMessages ("Input", 5, 47, 0, 1).empty());
            expectEquals (log.countStartingWith ("Unknown Filter Template"), 1);
        }
    }
};

static FilterMessagesTests filterMessagesTests;
