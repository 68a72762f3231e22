/*
 * Checks the hash and equality of OscAddress and the table of known addresses in OscAddresses. The
 * hash is recomputed independently from code points, and then compared for joined parts, for
 * colliding texts and over the whole table. Both halves matter together: equality must survive a
 * collision, and the table must not contain one.
 */
#include "messaging/OscAddress.h"
#include "messaging/OscAddresses.h"

#include <set>

class OscAddressTests : public juce::UnitTest
{
public:
    OscAddressTests() : juce::UnitTest ("OscAddress", "messaging") {}

    void runTest() override
    {
        beginTest ("hash is 31 h + code point over the code points");
        {
            // Works in unsigned arithmetic, where overflow wraps by definition, and converts to
            // int at the end. getAndAdvance steps by code point, not by byte.
            auto reference = [] (const juce::String& s)
            {
                juce::uint32 h = 0;
                for (auto p = s.getCharPointer(); ! p.isEmpty();)
                    h = h * 31 + (juce::uint32) p.getAndAdvance();
                return (int) h;
            };

            expectEquals (OscAddress ("").getHash(), 0);
            expectEquals (OscAddress ("/").getHash(), (int) '/');
            // U+00E9 is two bytes in UTF-8; the hash takes the code point 0xE9.
            const auto accented = juce::String (juce::CharPointer_UTF8 ("/caf\xc3\xa9"));
            expectEquals (OscAddress (accented).getHash(), reference (accented));
            // Step by step: 47, 1556, 48333, 1498425 and finally 46451408, which fits an int
            // without wrapping. Hashing the two UTF-8 bytes separately would give another value.
            expectEquals (OscAddress (accented).getHash(), ((((int) '/' * 31 + 'c') * 31 + 'a') * 31 + 'f') * 31 + 0xE9);

            for (auto* a : OscAddresses::getAll())
                expectEquals (a->getHash(), reference (a->getText()), a->getText());
        }

        beginTest ("the hash of joined parts is the hash of their concatenation");
        {
            const auto accented = juce::String (juce::CharPointer_UTF8 ("/caf\xc3\xa9"));
            // Covers empty parts at each position and parts with multi-byte characters, where
            // mixing up byte and character counts would spoil the result.
            const juce::String cases[][3] = {
                { "", "", "" }, { "/Vg/ui/1/ch/3/gaindB", "ab12", "127.0.0.1" }, { accented, "", "10.0.0.2" },
                { "/a", juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac\xe2\x82\xac")), "" },
            };

            for (auto& c : cases)
                expectEquals (OscAddress::hashOfJoined ({ c[0], "/", c[1], "/", c[2] }),
                              OscAddress::hashOf (c[0] + "/" + c[1] + "/" + c[2]), c[0]);
        }

        beginTest ("equality is by hash and text; letter case matters");
        {
            expect (OscAddress ("/Vq/Control/DanteFollowName") == OscAddresses::appCapitalControlDanteFollowName);
            expect (OscAddress ("/Vq/control/DanteFollowName") != OscAddresses::appCapitalControlDanteFollowName);

            const OscAddress copy (OscAddresses::controlPresetSelect);
            expectEquals (copy.getHash(), OscAddresses::controlPresetSelect.getHash());
            expect (OscAddress (OscAddresses::controlPresetSelect.getText()) == OscAddresses::controlPresetSelect);

            // "Aa" and "BB" share a hash: a colliding text must not match.
            expectEquals (OscAddress ("/Aa").getHash(), OscAddress ("/BB").getHash());
            expect (OscAddress ("/Aa") != OscAddress ("/BB"));
        }

        beginTest ("the table holds 177 addresses without a hash collision");
        {
            const auto& all = OscAddresses::getAll();
            expectEquals ((int) all.size(), 177);

            // Sets drop duplicates, so a size equal to the table's proves that the entries differ.
            // An address added to the table has to raise the number 177 in the three checks and in
            // the test's name.
            std::set<int> hashes;
            std::set<juce::String> texts;
            for (auto* a : all)
            {
                hashes.insert (a->getHash());
                texts.insert (a->getText());
                expect (a->getText().startsWithChar ('/'), a->getText());
            }

            expectEquals ((int) hashes.size(), 177);
            expectEquals ((int) texts.size(), 177);

            // spelling slips of the protocol stay as they are
            expectEquals (OscAddresses::controlTakeSnaphot.getText(), juce::String ("/VORNAgorvel/control/TakeSnaphot"));
            expectEquals (OscAddresses::rootLong.getText(), juce::String ("/VORNAgorvel"));
        }
    }
};

static OscAddressTests oscAddressTests;
