/*
 * Checks the conversion of OSC messages to text and back, and the functions that copy a message or
 * take its contents. Messages are built with chained push calls, turned into text or parsed from
 * command lines, and compared by that text, by their type tags and in places by their serialised
 * bytes. The tags are compared beside the text because they tell the types apart even where a
 * value is written without detail. Parse errors are read from a log capture, which has to exist
 * before the parser runs.
 */
#include "TestHelpers.h"
#include "messaging/OscMessageText.h"

class OscMessageTextTests : public juce::UnitTest
{
public:
    OscMessageTextTests() : juce::UnitTest ("OSC message text forms", "messaging") {}

    void runTest() override
    {
        beginTest ("text form per type");
        {
            oscpkt::Message m ("/x");
            expectEquals (oscMessageToString (m), juce::String ("/x"));
            // A null message gives an empty text.
            expectEquals (oscMessageToString (nullptr), juce::String());

            // Both arguments join the message that was just shown bare. Each is written as its
            // tag, a colon, the value and a semicolon, with strings in quotes, so 3 and "x" follow
            // the address as i: 3; s: "x";
            m.pushInt32 (3).pushStr ("x");
            expectEquals (oscMessageToString (m), juce::String ("/x i: 3; s: \"x\";"));

            oscpkt::Message all ("/y");
            const char blob[] = { 1 };
            // The floats show that 0.5 keeps no trailing zeros and that 1.0e7 goes over to
            // exponent form. The blob's content is not written, and the double has no tag of its
            // own in the text.
            all.pushFloat (0.5f).pushFloat (1.0e7f).pushInt64 (-5).pushBlob (blob, 1).pushBool (true).pushBool (false).pushDouble (2.0);
            expectEquals (oscMessageToString (all),
                          juce::String ("/y f: 0.5; f: 1e+07; i64: -5; blob: ; b: true; b: false; (unknown): ;"));
        }

        beginTest ("parsing typed command lines");
        {
            LogCapture log;

            auto m = parseOscMessageFromText ("/Vg/co/oscStats i 1");
            expectEquals (juce::String (m.addressPattern()), juce::String ("/Vg/co/oscStats"));
            expectEquals (juce::String (m.typeTags()), juce::String ("i"));
            std::int32_t i = 0;
            // Beside the value itself, this checks that nothing follows the one integer.
            expect (m.arg().popInt32 (i).isOkNoMoreArgs());
            expectEquals (i, 1);

            // Types are accepted with and without a colon, and quotes hold a value with blanks
            // together. 9000000000 does not fit into 32 bits, so it needs i64, whose tag is h. The
            // words yes, 0 and TRUE become T, F and T, which gives sifhTFT.
            auto quoted = parseOscMessageFromText ("/a s \"two words\" i: 7 f 2.5 i64 9000000000 b yes b 0 b TRUE");
            expectEquals (juce::String (quoted.typeTags()), juce::String ("sifhTFT"));
            std::string s;
            quoted.arg().popStr (s);
            expectEquals (juce::String (s), juce::String ("two words"));

            // The value 5 is skipped together with its unknown type, so parsing goes on at "i 2"
            // and one integer remains.
            auto unknown = parseOscMessageFromText ("/a x 5 i 2");
            expectEquals (log.countStartingWith ("ERROR: Unknown or unsupported type: x"), 1);
            expectEquals (juce::String (unknown.typeTags()), juce::String ("i"));

            // A type at the end of the line without a value still gives an argument; just its tag
            // is checked here.
            auto missingValue = parseOscMessageFromText ("/a i");
            expectEquals (juce::String (missingValue.typeTags()), juce::String ("i"));

            log.clear();
            parseOscMessageFromText ("");
            // The message ends with the input itself, which is empty here, hence the trailing
            // blank.
            expect (log.getLines().contains ("ERROR: Not enough input: "));

            auto bad = parseOscMessageFromText ("Vg/co i 1");
            expect (log.getLines().contains ("ERROR: Invalid OSC address: Vg/co i 1"));
            // An address without a leading slash leaves the returned message in an error state, so
            // a caller can detect the failure without the log.
            expectEquals ((int) bad.getErr(), (int) oscpkt::MALFORMED_ADDRESS_PATTERN);
        }

        beginTest ("the text form reads back as the same message");
        {
            oscpkt::Message m ("/VORNAapp/control/confirmation");
            m.pushStr ("x").pushStr ("with blank").pushInt32 (-12).pushFloat (0.25f).pushBool (true).pushBool (false).pushInt64 (77);

            // 0.25 is exact in binary, so the float survives being written and read. Equal text on
            // the way back is backed by equal tags.
            const auto text = oscMessageToString (m);
            const auto back = parseOscMessageFromText (text);
            expectEquals (oscMessageToString (back), text);
            expectEquals (juce::String (back.typeTags()), juce::String (m.typeTags()));
        }

        beginTest ("copies");
        {
            oscpkt::Message m ("/src", oscpkt::TimeTag (99));
            m.pushInt32 (1).pushStr ("two");
            // The nil argument stands third, with an integer behind it. The expected tags "is"
            // therefore show that copying ends at the nil: skipping it would give "isi".
            oscpkt::Message::Argument nil;
            nil.type = 'N';
            m.pushArgument (nil);
            m.pushInt32 (4);

            const auto clone = cloneOscMessage (m);
            expectEquals (juce::String (clone.addressPattern()), juce::String ("/src"));
            expect (clone.timeTag().v == 99);
            expectEquals (juce::String (clone.typeTags()), juce::String ("is"));

            const auto moved = copyOscMessageWithAddress ("/dst", m);
            expectEquals (juce::String (moved.addressPattern()), juce::String ("/dst"));
            expectEquals (juce::String (moved.typeTags()), juce::String ("is"));
        }

        beginTest ("password-carrying messages are masked in log texts only");
        {
            oscpkt::Message m ("/Vg/co/setPW");
            m.pushStr ("secret").pushInt32 (40);
            // The string is masked while the integer beside it stays readable. The ordinary text
            // form, checked next, still holds the string, so it must not be used for logging such
            // a message.
            expectEquals (oscMessageToLogString (m), juce::String ("/Vg/co/setPW s: \"***\"; i: 40;"));
            expect (oscMessageToString (m).contains ("secret"));

            oscpkt::Message plain ("/Vg/ui/1/ch/1/name");
            plain.pushStr ("Kick");
            expectEquals (oscMessageToLogString (plain), oscMessageToString (plain));
        }

        beginTest ("taking a message gives what its copy gives");
        {
            const char blob[] = { 1, 2, 3 };
            // Going through bytes gives a message made by the parser instead of by push calls, so
            // the taking is tried on parsed contents.
            auto parsed = [] (const oscpkt::Message& m)
            {
                const auto bytes = m.serialise();
                return oscpkt::Message (bytes.data(), bytes.size());
            };

            oscpkt::Message plain ("/Vg/ui/1/ch/3/gaindB");
            plain.pushFloat (-6.5f).pushStr ("ab12");
            oscpkt::Message all ("/y", oscpkt::TimeTag (77));
            all.pushInt32 (3).pushInt64 (-5).pushFloat (0.5f).pushDouble (2.0).pushStr ("s").pushBlob (blob, 3).pushBool (true).pushBool (false);

            // Types the copy stops at: the taken message is then a copy, the source left whole.
            oscpkt::Message::Argument symbol, nil;
            symbol.type = 'S';
            symbol.text = "sym";
            nil.type = 'N';
            oscpkt::Message stops ("/z");
            stops.pushInt32 (1).pushArgument (symbol).pushInt32 (2);
            oscpkt::Message stopsFirst ("/w");
            stopsFirst.pushArgument (nil).pushStr ("x");

            for (auto* source : { &plain, &all, &stops, &stopsFirst })
            {
                auto message = parsed (*source);
                expect (message.isOk(), juce::String (source->addressPattern()));
                // The copy and the text have to be made before the message is taken, since taking
                // may leave it empty.
                const auto copy = cloneOscMessage (message);
                const auto before = oscMessageToString (message);

                const auto taken = takeOscMessage (message);
                expectEquals (oscMessageToString (taken), oscMessageToString (copy));
                expectEquals (juce::String (taken.typeTags()), juce::String (copy.typeTags()));
                expect (taken.timeTag().v == copy.timeTag().v);
                expect (taken.serialise() == copy.serialise());

                // A complete copy means the contents were moved out: "plain" has two arguments and
                // so has its copy, so the source must read as empty afterwards. For "stops" the
                // copy holds one argument of three, and the source must still give its earlier
                // text.
                const bool whole = copy.getArguments().size() == source->getArguments().size();
                expectEquals (oscMessageToString (message), whole ? juce::String() : before);
            }
        }
    }
};

// Constructing the static object enters the test into JUCE's list of unit tests, from which a
// runner picks it up.
static OscMessageTextTests oscMessageTextTests;
