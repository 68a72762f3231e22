/*
 * Exercises per-client change tracking, where polling clients each learn of a change once. A
 * question to the monitor is also a write: a true answer records that client as up to date, so the
 * order of the expectations is part of each test. The first cases run on one thread, the last two
 * let threads share one monitor. JUCE's runner calls runTest on the static object at the end.
 */
#include "TestHelpers.h"
#include "model/MonitorForChangesSpecificForUID.h"
#include "model/RscUsersChannelSettingsList.h"

#include <atomic>
#include <thread>
#include <vector>

class MonitorForChangesSpecificForUIDTests : public juce::UnitTest
{
public:
    MonitorForChangesSpecificForUIDTests() : juce::UnitTest ("Change tracking per client", "model") {}

    void runTest() override
    {
        beginTest ("each client sees a change once, independently of the others");
        {
            MonitorForChangesSpecificForUID m;
            // A new monitor starts out changed, so a client it has never met gets one true without
            // setChanged having been called.
            expect (m.isChanged());
            expect (m.hasChangedForUID ("A"));
            expect (! m.hasChangedForUID ("A"));
            expect (m.hasChangedForUID ("B"));
            expect (! m.hasChangedForUID ("B"));
            expect (m.hasChangedForUID ("a"), "identifiers differing in case are different clients");

            m.setChanged (true);
            expect (m.hasChangedForUID ("A"));
            expect (m.hasChangedForUID ("B"));
            expect (! m.hasChangedForUID ("A"));
        }

        beginTest ("one client made to see a change, one recorded as fetched, flag cleared alone");
        {
            MonitorForChangesSpecificForUID m;
            m.hasChangedForUID ("A");
            m.hasChangedForUID ("B");

            // Passing true reopens the change for A alone; B has already fetched and stays at
            // false. Passing false below does the reverse, taking a pending change away from A
            // while B still gets it.
            m.setChangedForUID ("A", true);
            expect (m.hasChangedForUID ("A"));
            expect (! m.hasChangedForUID ("B"));

            m.setChanged (true);
            m.setChangedForUID ("A", false);
            expect (! m.hasChangedForUID ("A"));
            expect (m.hasChangedForUID ("B"));

            m.setChanged (false);
            expect (! m.isChanged());
            expect (! m.hasChangedForUID ("A"), "clearing the flag leaves the fetched clients");
        }

        beginTest ("a list answers for its channels, and every channel counts as fetched afterwards");
        {
            RscUsersChannelSettingsList list;
            auto* first = list.getOrAddChannel ("Kick", 1);
            auto* second = list.getOrAddChannel ("Snare", 2);
            expect (first != nullptr && second != nullptr);

            // These three answers are dropped: the calls only use up the initial changed state, so
            // that what follows can come from the gain change alone.
            list.hasChangedForUID ("A");
            first->hasAnyChangeForUID ("A");
            second->hasAnyChangeForUID ("A");

            second->setChannelGainDb (-6.0f);
            // A gain change on a channel doesn't show in the list's own answer, and asking the
            // list doesn't use up the channel's pending change, which is still there on the next
            // line.
            expect (! list.hasChangedForUID ("A"));
            expect (second->hasAnyChangeForUID ("A"));
            expect (! second->hasAnyChangeForUID ("A"));
        }

        beginTest ("concurrent setters and two readers: every reader sees the last change");
        {
            MonitorForChangesSpecificForUID m;
            std::atomic<bool> stop { false };
            std::atomic<int> seenA { 0 }, seenB { 0 };

            std::vector<std::thread> threads;
            for (int i = 0; i < 2; ++i)
                threads.emplace_back ([&] { while (! stop) { m.setChanged (true); std::this_thread::yield(); } });

            threads.emplace_back ([&] { while (! stop) { if (m.hasChangedForUID ("A")) ++seenA; std::this_thread::yield(); } });
            threads.emplace_back ([&] { while (! stop) { if (m.hasChangedForUID ("B")) ++seenB; std::this_thread::yield(); } });

            // Until both readers have seen many changes, however the threads are scheduled.
            const bool met = waitUntil ([&] { return seenA >= 100 && seenB >= 100; });
            // The loops end only on this flag, so it must be set before the joins. The threads
            // hold references to the locals and must have ended before the block does.
            stop = true;
            for (auto& t : threads)
                t.join();

            expect (met && seenA > 0 && seenB > 0, juce::String (seenA.load()) + " and " + juce::String (seenB.load()) + " changes seen");

            // Quiet now: each client gets at most one more true, then false, and never
            // two trues without a change in between.
            m.setChanged (true);
            expect (m.hasChangedForUID ("A"));
            expect (m.hasChangedForUID ("B"));
            expect (! m.hasChangedForUID ("A"));
            expect (! m.hasChangedForUID ("B"));
        }

        beginTest ("test and record is one step: many threads asking after one change get one true in all");
        {
            for (int round = 0; round < 20; ++round)
            {
                // The initial changed state serves as the one change here. If testing and
                // recording were separate steps, two of the eight threads could both read true
                // before either had recorded it.
                MonitorForChangesSpecificForUID m;
                std::atomic<int> trues { 0 };
                std::vector<std::thread> askers;

                for (int i = 0; i < 8; ++i)
                    askers.emplace_back ([&] { if (m.hasChangedForUID ("client")) ++trues; });

                for (auto& t : askers)
                    t.join();

                expectEquals (trues.load(), 1);
            }
        }
    }
};

static MonitorForChangesSpecificForUIDTests monitorForChangesSpecificForUIDTests;
