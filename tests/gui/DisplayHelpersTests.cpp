/*
 * Checks the helpers that shorten names, wrap text, look up palette colours, place points on a
 * circle and count soloed channels. The static object at the end puts itself on JUCE's list of
 * unit tests when constructed, and a runner then calls runTest. The blocks run in order and share
 * no data, so each can be changed alone. Only the last one starts a second thread, which holds the
 * list's lock and moves the test clock while the main thread counts.
 */
#include "TestHelpers.h"
#include "gui/toolkit/ChannelColours.h"
#include "gui/toolkit/DisplayHelpers.h"
#include "gui/toolkit/VORNALookAndFeel.h"
#include "messaging/VornaTime.h"
#include "model/RscUsersChannelSettingsList.h"

#include <thread>

class DisplayHelpersTests : public juce::UnitTest
{
public:
    DisplayHelpersTests() : juce::UnitTest ("Display helpers", "gui") {}

    void runTest() override
    {
        beginTest ("names are shortened by one measure after the other, the first character kept");
        {
            const auto font = VORNALookAndFeel::getFontForStyle (5, 58);
            const juce::String name ("Echo Left: Microphone-Amp L");

            expectEquals (abbreviateNameToWidth (name, font, 10000.0f), name, "a name that fits");
            expectEquals (abbreviateNameToWidth ("Kick L", font, 10000.0f), juce::String ("Kick L"), "the suffix only when too wide");

            // Each step's result, at exactly its own width: the steps stop there, in order.
            const char* const steps[] = { "Echo L: Mic-Amp", "EchoL:Mic-Amp", "EchoLMicAmp", "EchLMcAmp", "EchLMcmp" };
            // Every pass starts again from the full name. The limit is measured with the same
            // font, so a result exactly as wide as the limit must count as fitting, while the
            // longer results of earlier steps must not.
            for (auto* expected : steps)
                expectEquals (abbreviateNameToWidth (name, font, font.getStringWidthFloat (expected)), juce::String (expected));

            expectEquals (abbreviateNameToWidth (name, font, 0.0f), juce::String ("EchLMcmp"), "still too wide: the last step");
            // Left is shortened like any other word here, to Lft, whereas the closing Right two
            // lines below becomes R.
            expectEquals (abbreviateNameToWidth ("Left Guitar", font, 1.0f), juce::String ("LftGtr"), "a leading word stays");
            expectEquals (abbreviateNameToWidth ("Aoue", font, 1.0f), juce::String ("A"), "a first vowel stays");
            expectEquals (abbreviateNameToWidth (" Group 7 Right", font, 1.0f), juce::String (" Grp7R"), "a first blank stays");
            // Dropping vowels alone would leave capitals, as in XCHNNL; the small h shows that the
            // word itself was replaced.
            expectEquals (abbreviateNameToWidth ("XCHANNEL one", font, 1.0f), juce::String ("XChn"), "words in any case");
            expectEquals (abbreviateNameToWidth ({}, font, 0.0f), juce::String());
        }

        beginTest ("texts are cut into display lines of seven characters; double blanks end a line");
        {
            // A cut can fall on a blank, which is then dropped: "one two three" fills seven
            // characters with "one two", and the next line starts at "three", not at the blank.
            const std::pair<const char*, juce::StringArray> cases[] = {
                { "ABCDEFGHIJKLMNOP", { "ABCDEFG", "HIJKLMN", "OP" } },
                { "abc  defghij", { "abc", "defghij" } },
                { " abc", { "abc" } },
                { "", { "" } },
                { "one two three", { "one two", "three" } },
                { "ABCDEFG", { "ABCDEFG" } },
            };
            for (auto& [text, lines] : cases)
                expectEquals (wrapTextToDisplayLines (text).joinIntoString ("|"), lines.joinIntoString ("|"), text);
        }

        beginTest ("palette colours and their indices");
        {
            expectEquals (getIndexedChannelColour (0).toDisplayString (true), juce::String ("FF702482"));
            expectEquals (getIndexedChannelColour (16).toDisplayString (true), juce::String ("FF0000FF"));
            expectEquals (getIndexedChannelColour (56).toDisplayString (true), juce::String ("FF000000"));
            expect (getIndexedChannelColour (60) == juce::Colour (0.0f, 0.0f, 0.5f, 1.0f));

            // Several indices can share a colour, so the search need not return the index it began
            // with: 64 is black like 56 and comes back as 56.
            const std::pair<int, int> roundTrips[] = { { 0, 0 }, { 5, 5 }, { 16, 16 }, { 40, 40 }, { 60, 60 }, { 64, 56 }, { 127, 63 } };
            for (auto& [index, found] : roundTrips)
                expectEquals (findIndexedChannelColour (getIndexedChannelColour (index)), found);

            expectEquals (findIndexedChannelColour (juce::Colour (0xff123456)), -1);
            // This is the colour of index 0 with alpha 80 instead of FF, so a match on red, green
            // and blue alone is not enough.
            expectEquals (findIndexedChannelColour (juce::Colour (0x80702482)), -1, "all four channels count");
        }

        beginTest ("points on a circle: 0 up, clockwise");
        {
            // The centre's coordinates differ, so swapped axes would show. Screen y grows
            // downwards, hence angle 0 gives 50 - 10 = 40.
            const juce::Point<int> centre (100, 50);
            const std::tuple<double, float, float> cases[] = {
                { 0.0, 100.0f, 40.0f }, { juce::MathConstants<double>::halfPi, 110.0f, 50.0f },
                { juce::MathConstants<double>::pi, 100.0f, 60.0f }, { -juce::MathConstants<double>::halfPi, 90.0f, 50.0f },
            };
            for (auto& [angle, x, y] : cases)
            {
                const auto p = getPointOnCircle (centre, 10.0f, angle);
                expectWithinAbsoluteError (p.x, x, 1.0e-4f);
                expectWithinAbsoluteError (p.y, y, 1.0e-4f);
            }
        }

        beginTest ("soloed channels: visible and named ones only; a busy lock logs its line and counts none");
        {
            RscUsersChannelSettingsList list;
            struct Case { const char* name; bool solo, visible; };
            // Kick and Vox meet all conditions; each of the others fails exactly one (name,
            // visibility or solo), so the count is 2.
            const Case channels[] = { { "Kick", true, true }, { "", true, true }, { "Snare", true, false },
                                      { "Bass", false, true }, { "Vox", true, true } };
            for (int i = 0; i < (int) std::size (channels); ++i)
            {
                auto* c = list.add (new RscUsersChannelSettings());
                c->setInputChannel (i + 1);
                if (*channels[i].name != 0) // a new channel has no name
                    c->setChannelName (channels[i].name);
                c->setSoloFlag (channels[i].solo);
                c->setVisible (channels[i].visible);
            }
            // Guards the second case: if new channels came with a default name, it would no longer
            // test an unnamed one.
            expect (list[1]->getChannelName().isEmpty());
            expectEquals (RscUsersChannelSettingsList::countSoloedChannels (list), 2);

            LogCapture log;
            std::atomic<bool> held { false }, stop { false };
            std::thread holder ([&]
            {
                // The write lock belongs to the thread that took it, so this thread must also
                // release it. As its owner it may still take the read lock in the loop.
                list.getListLock().enterWrite();
                held = true;
                while (! stop)
                {
                    // The clock moves before the waiter is woken, so that it sees the later time.
                    // The loop repeats because the count may not be waiting yet on the first
                    // rounds.
                    VornaTime::advanceForTesting (1000);
                    list.getListLock().enterRead(); // wakes the waiter to read the clock
                    list.getListLock().exitRead();
                    juce::Thread::sleep (1);
                }
                list.getListLock().exitWrite();
            });
            // Without this wait the count could get the lock first and return 2.
            expect (waitUntil ([&] { return held.load(); }), "the other thread holds the list");

            const auto counted = RscUsersChannelSettingsList::countSoloedChannels (list);
            // The thread uses locals of this block by reference and must be joined before they go,
            // so it is ended before the results are checked.
            stop = true;
            holder.join();

            // Two channels still qualify, but a count that cannot get the lock gives up with 0
            // instead of a partial number.
            expectEquals (counted, 0);
            expectEquals (log.countStartingWith ("INFO: Timeout: RscUsersChannelSettingsList:"), 1);
        }
    }
};

static DisplayHelpersTests displayHelpersTests;
