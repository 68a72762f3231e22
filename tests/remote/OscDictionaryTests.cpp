/*
 * Builds OscDictionary rules from text, feeds them addresses and arguments, and compares the
 * resulting messages, variables and XML with expected values. A Fixture supplies the translator,
 * which holds the variables, and the two channel maps that its rules work against. match() answers
 * whether Source and filters accept a message, while translate() returns the messages and also
 * carries out the assignments. Variables live in the translator and not in the rule, so a later
 * translate() sees what an earlier one stored, and the order of steps within a block matters.
 * Expressions are also tested directly through RemoteExpression.
 */
#include "TestHelpers.h"
#include "remote/RscOSCRemoteDevice.h"

// The rule language: Source matching, filters, mapping words, placeholders, variables,
// arithmetic, ranges and assignments, and the bounds on what a console can make it do.
class OscDictionaryTests : public juce::UnitTest
{
public:
    OscDictionaryTests() : juce::UnitTest ("OscDictionary", "remote") {}

    // The rules get pointers to this translator and these maps, so a Fixture must outlive its
    // rules. The tests declare it first in their block, which makes it the last to be destroyed. A
    // fresh one per block keeps variables from leaking into the next test.
    struct Fixture
    {
        RscOSCRemoteDevice translator;
        OscDictionary::Map inputs, outputs;

        // Binds the rule to both maps of the fixture. The mapping test builds its unbound rule by
        // hand because this helper can't leave the maps out.
        std::unique_ptr<OscDictionary> rule (const char* source, const char* target, OscDictionary::EntryList args = {},
                                             OscDictionary::EntryList filters = {}, OscDictionary::EntryList assigns = {})
        {
            return std::make_unique<OscDictionary> (source, target, std::move (args), std::move (filters),
                                                    std::move (assigns), true, false, true, &inputs, &outputs, &translator);
        }

        // Fills the remaining parameters with null, zero or empty values, so the result depends on
        // the rule, the address, the arguments and the state of the translator.
        OscDictionary::MessageList translate (OscDictionary& r, const char* address, juce::Array<juce::var> args = {})
        {
            return r.translate (makeIncomingAddress (address), args, nullptr, nullptr, false, {}, 0, 0, {}, 0, 0);
        }
    };

    // The offset is a var because it can be a number, such as -10, or text still to be evaluated,
    // such as "<count>+1".
    static OscDictionary::Entry entry (const char* name, const char* type, juce::var offset, const char* value = "")
    {
        OscDictionary::Entry e;
        e.Name = name;
        e.Type = type;
        e.Offset = offset;
        e.Value = value;
        return e;
    }

    // Keeps the order of the messages. Joined with commas, one string comparison then checks their
    // number, order and addresses together, and an empty list gives an empty string.
    static juce::StringArray addresses (const OscDictionary::MessageList& messages)
    {
        juce::StringArray a;
        for (auto& m : messages)
            a.add (m->addressPattern());
        return a;
    }

    void runTest() override
    {
        beginTest ("Source matching: wildcards within one segment, a trailing slash, letter case");
        {
            Fixture f;
            auto wild = f.rule ("/Aux_Outputs/*/fader", "/x");
            auto plain = f.rule ("/Aux_Outputs/2/fader", "/x");
            // The star stands for exactly one segment: "/Aux_Outputs/2/3/fader" has one too many
            // and "/Aux_Outputs/2" one too few. The lower-case row fails for both rules, with or
            // without a wildcard.
            const struct { const char* address; bool wildMatches, plainMatches; } cases[] = {
                { "/Aux_Outputs/2/fader", true, true },
                { "/Aux_Outputs/2/fader/", true, true },
                { "/Aux_Outputs/2/3/fader", false, false },
                { "/Aux_Outputs/2", false, false },
                { "/aux_outputs/2/fader", false, false },
            };
            for (auto& c : cases)
            {
                expect (wild->match (makeIncomingAddress (c.address), {}, nullptr) == c.wildMatches, c.address);
                expect (plain->match (makeIncomingAddress (c.address), {}, nullptr) == c.plainMatches, c.address);
            }

            // makeIncomingAddress turns the "?" of a query into "$". The "?" in the Source is a
            // wildcard for one character and therefore matches that "$".
            auto query = f.rule ("/Input/?", "/x");
            expect (query->match (makeIncomingAddress ("/Input/?"), {}, nullptr), "a query ends in $ and \"?\" catches it");
            expectEquals (getAddressSegments ("/Input/?")[1], juce::String ("$"));
        }

        beginTest ("A Source that is no address pattern is refused");
        {
            Fixture f;
            // In turn: empty, no leading slash, a space inside, and a "#", which OSC address
            // patterns don't allow.
            for (auto* bad : { "", "Aux", "/Aux Outputs", "/a#b" })
            {
                bool thrown = false;
                // The refusal must come while the rule is being built, so no call to match() or
                // translate() is needed and the returned pointer is dropped.
                try { f.rule (bad, "/x"); } catch (const juce::OSCFormatError&) { thrown = true; }
                expect (thrown, bad);
            }
        }

        beginTest ("Filters: comparisons, placeholders, variables and sums on the right");
        {
            Fixture f;
            f.translator.setVariable ("count", "4");
            // "gt" is strict, so 0.5 against 0.5 fails, and the unknown type "other" lets the
            // message pass. With count at 4, "<count>+1" is 5. An unset variable leaves its bare
            // name in the sum, which makes the whole value 0. "(ad7)" points past the three
            // segments of the address and compares equal to 0. The types with a leading "s"
            // compare text.
            const struct { OscDictionary::Entry filter; double argument; bool holds; } cases[] = {
                { entry ("(ar1)", "gt", 0.5), 0.75, true },
                { entry ("(ar1)", "gt", 0.5), 0.5, false },
                { entry ("(ar1)", "ne", 0.5), 0.5, false },
                { entry ("(ar1)", "other", 0.5), 0.75, true },
                { entry ("(ar1)", "==", "<count>+1"), 5.0, true },
                { entry ("(ar1)", "==", "<nothing>+1"), 0.0, true },
                { entry ("(ar1)", "==", "-3"), -3.0, true },
                { entry ("(ad1)", "s==", "Aux_Outputs"), 0.0, true },
                { entry ("(ad1)", "sne", "Aux_Outputs"), 0.0, false },
                { entry ("(ad7)", "==", "0"), 1.0, true },
            };
            for (auto& c : cases)
            {
                // The wildcard Source accepts this address in each row, so the filter alone
                // decides the result.
                auto r = f.rule ("/Aux_Outputs/*/fader", "/x", {}, { c.filter });
                expect (r->match (makeIncomingAddress ("/Aux_Outputs/2/fader"), { juce::var (c.argument) }, nullptr) == c.holds,
                        c.filter.Name + " " + c.filter.Type + " " + c.filter.Offset.toString());
            }
        }

        beginTest ("Mapping words against the maps");
        {
            Fixture f;
            // The index is the local number and the value the remote one: remote input 2 stands at
            // index 3, so rin2lin turns 2 into 3 and lin2rin turns local 2 into 12.
            f.inputs = { 0, 999, 12, 2, 390 };
            f.outputs = { 0, 3 };
            auto r = f.rule ("/a", "/x");
            // The 390 at index 4 counts as a group: lin2rgrp gives 6 for it and rgr2lin leads from
            // 6 back to 4, while lin2rin reports 999. A failed lookup doesn't have one common
            // value: rin2lin and rout2lout give -1 here, the other words 999. Code that tests for
            // "unmapped" has to know both.
            const struct { const char* word; int in, out; } cases[] = {
                { "(v,rin2lin)", 2, 3 }, { "(v,rin2lin)", 77, -1 }, { "(v,lin2rin)", 2, 12 }, { "(v,lin2rin)", 4, 999 },
                { "(v,lin2rgrp)", 4, 6 }, { "(v,lin2rgrp)", 2, 999 }, { "(v,rgr2lin)", 6, 4 }, { "(v,rgr2lin)", 7, 999 },
                { "(v,lout2rout)", 1, 3 }, { "(v,lout2rout)", 9, 999 }, { "(v,rout2lout)", 3, 1 }, { "(v,rout2lout)", 5, -1 },
            };
            for (auto& c : cases)
            {
                // Number and text are both changed in place. The mapping word is reduced to "(v)",
                // so that the later placeholder step finds an ordinary placeholder for the mapped
                // number.
                int v = c.in;
                juce::String text (c.word);
                expect (r->applyChannelMapping (v, text), c.word);
                expectEquals (v, c.out, juce::String (c.word) + " " + juce::String (c.in));
                expectEquals (text, juce::String ("(v)"));
            }

            // Without an input map the word is still consumed and the call returns true, but
            // rin2lin now yields 999 instead of the -1 for a number that a bound map lacks.
            OscDictionary unbound ("/a", "/x", {}, {}, {}, false, false, false, nullptr, nullptr, &f.translator);
            int v = 3;
            juce::String text ("(v,rin2lin)");
            expect (unbound.applyChannelMapping (v, text));
            expectEquals (v, 999, "an input map not bound to the rule");
        }

        beginTest ("Translation: placeholders, offsets, variables and arithmetic in the Target");
        {
            Fixture f;
            f.outputs = { 0, 3, 999 };
            f.translator.setVariable ("lastUser2", "2");
            // Segments count from 1, so "(ad2)" is the "2" after Aux_Outputs. The offset is added
            // to the argument: -10 + -10 = -20.
            auto gain = f.rule ("/Aux_Outputs/*/fader", "/Vg/ui/(ad2)/gaindB", { entry ("(ar1)", "f", -10) });
            auto m = f.translate (*gain, "/Aux_Outputs/2/fader", { juce::var (-10.0) });
            expectEquals (addresses (m).joinIntoString (","), juce::String ("/Vg/ui/2/gaindB"));
            // Starting at 0 makes the check below fail if no message came or if it holds no float.
            float value = 0;
            if (! m.empty())
                m.front()->arg().popFloat (value);
            expectEquals (juce::roundToInt (value), -20);

            // "(ad3)" gives 2 and the variable another 2. The sum is worked out inside the address
            // segment, so the Target reads /Aux_Outputs/4/fader.
            auto plus = f.rule ("/Vg/ui/*/plus", "/Aux_Outputs/(ad3)+<lastUser2>/fader");
            expectEquals (addresses (f.translate (*plus, "/Vg/ui/2/plus")).joinIntoString (","), juce::String ("/Aux_Outputs/4/fader"));

            // Remote output 3 stands at index 1 of the map, hence user 1. Output 5 isn't in the
            // map, and the message is dropped instead of going out with -1 in its address.
            auto mapped = f.rule ("/Aux_Outputs/*/fader", "/Vg/ui/(ad2,rout2lout)/gaindB");
            expectEquals (addresses (f.translate (*mapped, "/Aux_Outputs/3/fader")).joinIntoString (","), juce::String ("/Vg/ui/1/gaindB"));
            expect (f.translate (*mapped, "/Aux_Outputs/5/fader").empty(), "an unmapped aux sends nothing");

            // An unknown variable isn't an error: its name stays in the address without the angle
            // brackets.
            auto bare = f.rule ("/a", "/b/<noSuchVariable>");
            expectEquals (addresses (f.translate (*bare, "/a")).joinIntoString (","), juce::String ("/b/noSuchVariable"));
        }

        beginTest ("Arguments by type: text untouched, booleans, integers without a source");
        {
            Fixture f;
            // For type "b" the value "0" is false and "2" is true. "nothing" names no source, so
            // its integer becomes 0. The text contains the rule language's own characters and must
            // arrive unparsed.
            auto r = f.rule ("/a", "/b", { entry ("(ar1)", "s", 0), entry ("Value", "b", 0, "0"), entry ("Value", "b", 0, "2"),
                                            entry ("nothing", "i", 0) });
            const juce::String text (">AUX1<><++--()[]");
            auto m = f.translate (*r, "/a", { juce::var (text) });
            expect (m.size() == 1);
            if (m.size() == 1)
            {
                std::string s;
                // The start values are the opposite of what is expected, so a pop that writes
                // nothing is noticed.
                bool b1 = true, b2 = false;
                std::int32_t i = -1;
                expect (m.front()->arg().popStr (s).popBool (b1).popBool (b2).popInt32 (i).isOkNoMoreArgs());
                expectEquals (juce::String (s), text);
                expect (! b1 && b2);
                expectEquals ((int) i, 0);
            }
        }

        beginTest ("Assignments: a sum limited by the variable's _min and _max");
        {
            Fixture f;
            // The first translate() runs before x has limits, and the sum 7 ends up as 0. With 0
            // and 100 set, the same rule stores 7, so a variable that is to take sums needs its
            // limits first.
            auto r = f.rule ("/a", "/b", {}, {}, { entry ("x", "i", 0, "3+4") });
            f.translate (*r, "/a");
            expectEquals (f.translator.getVariable ("x", {}), juce::String ("0"), "without limits");
            f.translator.setVariable ("x_min", "0");
            f.translator.setVariable ("x_max", "100");
            f.translate (*r, "/a");
            expectEquals (f.translator.getVariable ("x", {}), juce::String ("7"));

            // The placeholder works in the variable's name as well, which becomes lastUser99. It
            // has no limits and still receives 99, because a plain value isn't limited the way a
            // sum is.
            auto named = f.rule ("/Vg/ui/*/gain", "/b", {}, {}, { entry ("lastUser(ad3)", "i", 0, "(ad3)") });
            f.translate (*named, "/Vg/ui/99/gain");
            expectEquals (f.translator.getVariableInt ("lastUser99"), 99);
        }

        beginTest ("A range sends one message per number, downwards, and restores its Target");
        {
            Fixture f;
            auto r = f.rule ("/a", "/Vg/ui/(1--3;x)/gaindB", {}, {}, { entry ("n", "i", 0, "<n>+1") });
            // Without a limit the counting sum would be held at 0, as with x in the assignment
            // test.
            f.translator.setVariable ("n_max", "1000");
            f.translator.setVariable ("n", "0");
            auto m = f.translate (*r, "/a");
            // The numbers 3, 2 and 1 give three messages. The assignment runs once for each of
            // them and once more at the end, so n goes from 0 to 4.
            expectEquals (addresses (m).joinIntoString (","), juce::String ("/Vg/ui/3/gaindB,/Vg/ui/2/gaindB,/Vg/ui/1/gaindB"));
            // Expanding works on the Target itself. If it weren't put back, the next message would
            // find a fixed number in place of the range.
            expectEquals (r->getTarget(), juce::String ("/Vg/ui/(1--3;x)/gaindB"));
            expectEquals (f.translator.getVariableInt ("n"), 4, "the assignments run per expansion and once more");
        }

        beginTest ("A range with console-set ends tries only numbers that can pass");
        {
            Fixture f;
            // The ends span about four billion numbers, and one of them comes from a variable that
            // a console could set. Trying them one by one would block the caller, hence the time
            // check below.
            f.translator.setVariable ("end", "2000000000");
            auto r = f.rule ("/a", "/b/(-2000000000--<end>;x)");
            const auto started = juce::Time::getMillisecondCounter();
            auto m = f.translate (*r, "/a");
            expectEquals ((int) m.size(), 999, "0 to 998");
            // The unsigned subtraction stays correct even if the millisecond counter wraps around
            // in between.
            expect (juce::Time::getMillisecondCounter() - started < (juce::uint32) generousWaitMs);
            auto broken = f.rule ("/a", "/b/(x+--3;x)");
            expect (f.translate (*broken, "/a").empty(), "ends that do not parse expand to nothing");
        }

        beginTest ("Expressions: bounds of length and nesting, values that are not finite or not ints");
        {
            int v = 0;
            double d = 0;
            expect (RemoteExpression::evaluateInt ("2+1", v) && v == 3);
            // 2.5 lies halfway between 2 and 3 and goes to the even 2, not up to 3.
            expect (RemoteExpression::evaluateInt ("2.5", v) && v == 2, "a half rounds to the even neighbour");
            expect (RemoteExpression::evaluateInt ("count+1", v) && v == 0, "a name makes the whole value 0");
            expect (RemoteExpression::evaluateInt ("", v) && v == 0);
            expect (! RemoteExpression::evaluateInt ("2+", v));
            expect (! RemoteExpression::evaluate ("1/0", d), "not finite");
            expect (! RemoteExpression::evaluateInt ("1e20", v), "outside the int range");
            // 130 times "1+" plus the final "1" makes 261 characters, just above the limit.
            expect (! RemoteExpression::evaluate (juce::String::repeatedString ("1+", 130) + "1", d), "over 256 characters");
            // 33 nested brackets are refused, and the next line shows that 32 still work. The
            // bound keeps a long run of brackets from driving the nesting ever deeper.
            expect (! RemoteExpression::evaluate (juce::String::repeatedString ("(", 33) + "1" + juce::String::repeatedString (")", 33), d));
            expect (RemoteExpression::evaluate (juce::String::repeatedString ("(", 32) + "1" + juce::String::repeatedString (")", 32), d));
        }

        beginTest ("Bounds: an expanded text stops at 4 KiB, long variable names are not assigned");
        {
            Fixture f;
            // The variable contains itself 1000 times. One replacement already gives 5000
            // characters and brings in new placeholders, so without a length bound the expansion
            // would go on growing. The message is still sent, with an address within the limit.
            f.translator.setVariable ("big", juce::String::repeatedString ("<big>", 1000));
            auto r = f.rule ("/a", "/b/<big>");
            auto m = f.translate (*r, "/a");
            expect (! m.empty() && m.front()->addressPattern().size() <= (size_t) OscDictionary::maxTextLength);

            const auto longName = juce::String::repeatedString ("n", 300);
            auto assign = f.rule ("/a", "/b", {}, {}, { entry (longName.toRawUTF8(), "s", 0, "1") });
            f.translate (*assign, "/a");
            expect (! f.translator.hasVariable (longName));
        }

        beginTest ("The rule's XML form: Args, Filters, then Assigns, each indexed from 0");
        {
            Fixture f;
            // The trailing slash of the Source is dropped, so the XML holds "/a".
            auto r = f.rule ("/a/", "/b", { entry ("(ar1)", "f", 0), entry ("(ar2)", "i", 0) }, { entry ("(ar1)", "gt", 0.5) },
                             { entry ("x", "s", 0, "1") });
            const auto xml = r->createXml();
            expectEquals (xml->getStringAttribute ("Source"), juce::String ("/a"));
            juce::StringArray children;
            for (auto* c : xml->getChildIterator())
                children.add (c->getTagName() + c->getStringAttribute ("Index"));
            // The index restarts with each kind of entry, which is why Filter0 and Assign0 follow
            // Arg1. The readable order depends on args, filters and assigns being written in this
            // sequence.
            expectEquals (children.joinIntoString (","), juce::String ("Arg0,Arg1,Filter0,Assign0"));
            // Child 3 is the assignment, which has no Scale. An argument writes one even when the
            // entry didn't set it, as the next line shows.
            expect (! xml->getChildElement (3)->hasAttribute ("Scale"));
            expectEquals (xml->getChildElement (0)->getStringAttribute ("Scale"), juce::String ("1.0"));
        }
    }
};

// Registers the test with JUCE when the program starts.
static OscDictionaryTests oscDictionaryTests;
