/*
 * Builds OscDictionary rules from hand-made entries, feeds them an address and arguments, and
 * compares the first message that comes back with a worked result. The rules, the two channel maps
 * and the variables are the device's own members, so a run overwrites whatever the instance held.
 * Maps are set first, because the mapping words in the rules look numbers up in them. Halfway
 * through, the whole state is written as XML and loaded again, which replaces the rule objects
 * made up to then.
 */
#include "RscOSCRemoteDevice.h"

#include "messaging/VornaLog.h"

// The translator's own test: worked examples of the rule language on this translator, in
// order, each depending on the state the earlier ones left. Meant for a fresh instance.

namespace
{
    // Scale stays at 1, so the numbers expected below come from the argument and the offset alone.
    OscDictionary::Entry makeEntry (const char* name, const char* type, juce::var offset, const char* value)
    {
        OscDictionary::Entry e;
        e.Name = name;
        e.Type = type;
        e.Offset = std::move (offset);
        e.Scale = 1.0f;
        e.Value = value;
        return e;
    }

    // An empty string stands for "no message", which is how the checks below express that a rule
    // must not answer.
    juce::String firstAddress (const OscDictionary::MessageList& messages)
    {
        return messages.empty() ? juce::String() : juce::String (messages.front()->addressPattern());
    }

    // The first float (or, for text, the first string) argument of the first message.
    float firstFloat (const OscDictionary::MessageList& messages)
    {
        // The sentinel lies far from the values tested, so an empty list or a first argument that
        // is not a float fails the comparison instead of passing as zero.
        if (messages.empty())
            return -1.0e9f;

        float value = -1.0e9f;
        auto reader = messages.front()->arg();
        if (reader.isOk() && reader.nbArgRemaining() > 0 && reader.isFloat())
            reader.popFloat (value);
        return value;
    }

    juce::String firstText (const OscDictionary::MessageList& messages)
    {
        if (messages.empty())
            return {};

        std::string value;
        auto reader = messages.front()->arg();
        if (reader.isOk() && reader.nbArgRemaining() > 0 && reader.isStr())
            reader.popStr (value);
        return juce::String::fromUTF8 (value.data(), (int) value.size());
    }
}

void RscOSCRemoteDevice::runTest()
{
    beginTest ("Part 1: OSCRemoteDevice");

    const juce::Array<juce::var> minusTen { juce::var (-10.0) };
    // Null connection and sender, empty targets and zero ports and pauses go in, so a check can
    // rest only on the returned list. match() is not called first; translate() itself has to
    // return nothing for an address that does not fit.
    auto translate = [] (OscDictionary& rule, const juce::String& address, const juce::Array<juce::var>& args)
    {
        return rule.translate (makeIncomingAddress (address), args, nullptr, nullptr, false, {}, 0, 0, {}, 0, 0);
    };
    auto makeRule = [this] (const char* source, const char* target, OscDictionary::EntryList args,
                            OscDictionary::EntryList filters, OscDictionary::EntryList assigns)
    {
        return std::make_unique<OscDictionary> (source, target, std::move (args), std::move (filters), std::move (assigns),
                                                true, false, true, &inputMap, &outputMap, this);
    };
    // The list takes over the rule and the raw pointer is only borrowed. Loading a document clears
    // the list, so r1, r2 and r4 must not be used after part 6.
    auto addRule = [this] (std::unique_ptr<OscDictionary> rule)
    {
        const juce::GenericScopedLock<RscCriticalSection> sl (dictionaryRules.getLock());
        return dictionaryRules.add (rule.release());
    };
    auto expectAddress = [this] (const OscDictionary::MessageList& m, const juce::String& expected)
    {
        expectEquals (firstAddress (m), expected);
    };
    auto expectFloat = [this] (const OscDictionary::MessageList& m, int expected)
    {
        const float value = firstFloat (m);
        expect (juce::roundToInt (value) == expected, juce::String (value));
    };

    // With the argument -10 this offset gives -10 + -10 = -20, the value checked in parts 2, 3, 5
    // and 6.
    const auto e1 = makeEntry ("(ar1)", "f", -10, "");
    const auto e2 = makeEntry ("(ar1)", "i", 0.5, "");
    const auto e3 = makeEntry ("(ad2,rout2lout)", "i", 0, "");
    const auto e4 = makeEntry ("(ar1)", "gt", 0.5, "");
    const auto e5 = makeEntry ("lastUser(ad3)", "i", 0.5, "(ad3)");
    const auto e6 = makeEntry ("mv", "i", 0.5, "(ar1)");
    const auto e7 = makeEntry ("mv", "s", 0.5, "(ar1)");
    const auto e8 = makeEntry ("(ar1)", "s", 0.5, "(ar1)");

    // 1. Maps: console channel 2 feeds local input 1; local mix 1 follows console aux 3, mix 3 aux 2.
    {
        const juce::GenericScopedLock<RscCriticalSection> sl (variableLock);
        // The index is the local number and the value the console's. Index 0 is filler, and 999 is
        // a console number that no address below uses.
        inputMap = { 0, 2, 999 };
        outputMap = { 0, 3, 999, 2 };
    }

    // 2. A plain placeholder and the argument's offset.
    auto* r1 = addRule (makeRule ("/Aux_Outputs/*/fader", "/Vg/ui/(ad2)/gaindB", { e1 }, { e2 }, {}));
    {
        const auto m = translate (*r1, "/Aux_Outputs/2/fader", minusTen);
        expectAddress (m, "/Vg/ui/2/gaindB");
        expectFloat (m, -20);
    }

    // 3. A mapping word on an address segment.
    auto* r2 = addRule (makeRule ("/Aux_Outputs/*/fader", "/Vg/ui/(ad2,rout2lout)/gaindB", { e1 }, {}, {}));
    {
        // Segment 2 is 3, and 3 sits at index 1 of outputMap, hence mix 1.
        const auto m = translate (*r2, "/Aux_Outputs/3/fader", minusTen);
        expectAddress (m, "/Vg/ui/1/gaindB");
        expectFloat (m, -20);
        // The first two addresses do not fit the rule's source. The third fits, but 5 is not in
        // outputMap, and an unmapped number must yield no message rather than a wrong channel.
        expectAddress (translate (*r2, "/Vg/ui/2/gaindB", minusTen), {});
        expectAddress (translate (*r2, "/Vg/ui/7/gaindB", minusTen), {});
        expectAddress (translate (*r2, "/Aux_Outputs/5/fader", minusTen), {});
    }

    // 4. Arithmetic before the mapping.
    {
        // 2 + 1 = 3, which maps to 1. This rule is never added to the list, so part 6 counts three
        // rules and not four.
        auto r3 = makeRule ("/Aux_Outputs/*/fader", "/Vg/ui/(ad2+1,rout2lout)/gaindB", { e1 }, {}, {});
        expectAddress (translate (*r3, "/Aux_Outputs/2/fader", minusTen), "/Vg/ui/1/gaindB");
    }

    // 5. Two mapped segments.
    auto* r4 = addRule (makeRule ("/Input_Channels/*/Aux_Send/*/send_level", "/Vg/ui/(ad4,rout2lout)/ch/(ad2,rin2lin)/gaindB",
                                  { e1 }, {}, {}));
    {
        expect (r4->match (makeIncomingAddress ("/Input_Channels/2/Aux_Send/3/send_level"), minusTen, nullptr));
        // Input 222 has no mapping. The result is ignored; the call is there so that the next one
        // runs after a miss.
        translate (*r4, "/Input_Channels/222/Aux_Send/3/send_level", minusTen);
        const auto m = translate (*r4, "/Input_Channels/2/Aux_Send/3/send_level", minusTen);
        expectAddress (m, "/Vg/ui/1/ch/1/gaindB");
        expectFloat (m, -20);
        expectAddress (translate (*r4, "/Input_Channels/12/Aux_Send/3/send_level", minusTen), {});
        expectAddress (translate (*r4, "/Input_Channels/2/Aux_Send/4/send_level", minusTen), {});
    }

    // 6. The dictionary document written, read back and used.
    {
        VornaLog::write (createXml()->toString());
        const auto text = createXml()->toString();
        // Loading replaces the maps and rules with what was just written, so the checks that
        // follow run on rules whose offsets came back as text.
        expect (loadFromXmlText (text));
        expectEquals (dictionaryRules.size(), 3);
        VornaLog::write (createXml()->toString());

        // Keeps the answer of the last rule that gives one. The rule from part 3 comes after the
        // one from part 2 with the same source, so its mapped address wins.
        auto runAll = [&] (const juce::String& address)
        {
            OscDictionary::MessageList last;
            const juce::GenericScopedLock<RscCriticalSection> sl (dictionaryRules.getLock());
            for (auto* rule : dictionaryRules)
                if (rule->match (makeIncomingAddress (address), {}, nullptr))
                    if (auto m = translate (*rule, address, minusTen); ! m.empty())
                        last = std::move (m);
            return last;
        };

        auto m = runAll ("/Aux_Outputs/3/fader");
        expectAddress (m, "/Vg/ui/1/gaindB");
        expectFloat (m, -20);
        m = runAll ("/Input_Channels/2/Aux_Send/3/send_level");
        expectAddress (m, "/Vg/ui/1/ch/1/gaindB");
        expectFloat (m, -20);
    }

    // 7. From local to console numbering.
    {
        const juce::GenericScopedLock<RscCriticalSection> sl (variableLock);
        // With identity maps local 3 is console 3; under the maps of part 1 index 3 held 2.
        inputMap = { 0, 1, 2, 3, 4 };
        outputMap = { 0, 1, 2, 3, 4 };
    }
    auto* r5 = addRule (makeRule ("/Vg/ui/*/gaindB", "/Aux_Outputs/(ad3,lout2rout)/fader", { e1 }, {}, {}));
    expectAddress (translate (*r5, "/Vg/ui/3/gaindB", minusTen), "/Aux_Outputs/3/fader");

    // 8. A filter on the first argument.
    auto* r6 = addRule (makeRule ("/Aux_Outputs/*/sends_to_faders", "/Vq/screen/user", { e3 }, { e4 }, {}));
    // The filter wants the argument above 0.5, so 1.0 matches and 0.0 does not.
    expect (r6->match (makeIncomingAddress ("/Aux_Outputs/1/sends_to_faders"), { juce::var (1.0) }, nullptr));
    expect (! r6->match (makeIncomingAddress ("/Aux_Outputs/1/sends_to_faders"), { juce::var (0.0) }, nullptr));

    // 9. Variables set by an assignment.
    auto* r7 = addRule (makeRule ("/Vg/ui/*/gain", "/Aux_Outputs/<lastUser2>/fader", {}, {}, { e5 }));
    // The variable's name is itself built from the address: segment 3 is 99, so lastUser99 becomes
    // 99.
    translate (*r7, "/Vg/ui/99/gain", minusTen);
    expectEquals (getVariableInt ("lastUser99"), 99);
    translate (*r7, "/Vg/ui/2/gain", minusTen);
    expectEquals (getVariableInt ("lastUser2"), 2);
    // Segment 3 is now 3, yet the target reads lastUser2, which still holds 2 from the call
    // before.
    expectAddress (translate (*r7, "/Vg/ui/3/gain", minusTen), "/Aux_Outputs/2/fader");

    // 10. Text arguments pass through unchanged.
    {
        const juce::GenericScopedLock<RscCriticalSection> sl (variableLock);
        // The value carries angle brackets, and the address expected below has AUX2 without them.
        variables.set ("test", "<AUX2>");
    }
    auto* r8 = addRule (makeRule ("/Vg/ui/*/name", "/Aux_Outputs/<test>/aux_name", { e8 }, {}, { e6, e7 }));
    const auto longText = juce::String::fromUTF8 (u8">AUX1<><++--()[]\u00f6\u00e4\u00fc?\u00df#'+*!\u00a7$%&/()=\\\"\u00b0^;,:.-_@");
    juce::Array<juce::var> textArgs;
    // These texts look like placeholders or patterns and must not be expanded when they arrive as
    // arguments. The empty entry is a marker that the loop swaps for longText.
    for (auto* text : { "<AUX1>", ">AUX1<", "", "(ad1)", "(ar1)", ")ar1(", "[ar1]", "*" })
    {
        const juce::String argument = *text == 0 ? longText : juce::String (text);
        textArgs = { juce::var (argument) };
        const auto m = translate (*r8, "/Vg/ui/3/name", textArgs);
        expectAddress (m, "/Aux_Outputs/AUX2/aux_name");
        expect (firstText (m) == argument, firstText (m));
    }

    // 11. Arithmetic with a variable.
    auto* r9 = addRule (makeRule ("/Vg/ui/*/plus", "/Aux_Outputs/(ad3)+<lastUser2>/fader", { e8 }, {}, { e6, e7 }));
    // textArgs still holds "*" from the loop. The sum is segment 3 plus lastUser2, 2 + 2 = 4, and
    // it must be the same on a second run because this rule does not assign lastUser2.
    translate (*r9, "/Vg/ui/2/plus", textArgs);
    const auto second = translate (*r9, "/Vg/ui/2/plus", textArgs);
    expectEquals (getVariableInt ("lastUser2"), 2);
    expectAddress (second, "/Aux_Outputs/4/fader");

    // 12. The spread of the address hash.
    for (int i = 1; i <= 254; ++i)
    {
        VornaLog::write (juce::String::repeatedString ("#", 95));
        VornaLog::write ("# HASH TESTING 192.168." + juce::String (i) + ".");
    }
    VornaLog::write ("# HASH TEST DONE. " + juce::String (1));
    // Both addresses hold the same characters in a different order, so a hash that merely added
    // them up would collide here.
    expect (juce::String ("/Vg/ui/2/ch/1/azi/").hashCode() != juce::String ("/Vg/ui/1/ch/2/azi/").hashCode());
}
