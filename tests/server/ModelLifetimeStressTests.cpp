/*
 * Lets five workers change one shared user list at the same time: two feed gains and names as
 * clients, one reloads single users with another number of inputs, one loads shows and switches
 * the mix count between 2 and 4, and one removes users and makes them again. The test thread waits
 * until its counters show enough of each. Only after the workers' scope has ended does it walk
 * through the list and check the rules that must hold whatever order the changes came in.
 */
#include "ServerTestSupport.h"
#include "TestWorkers.h"
#include "messaging/RscLockGuards.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace
{
    constexpr int inputs = 16;
    constexpr int mixes = 4;

    // A "User" element of the mix with a changed count of inputs (its channels go or come).
    std::unique_ptr<juce::XmlElement> makeUserElement (RscUserList& users, int mix, int hardwareInputs)
    {
        juce::XmlElement parent ("P");
        // Keeps the users in place while the pointer below is in use, as another worker may be
        // removing this one. If the hold is not entered, or the mix has no user at the moment, the
        // result is null and the caller skips the load.
        const RscUserList::UsersHold hold (&users);
        auto* user = hold.isEntered() ? users.getUserForMix (mix, false, {}) : nullptr;
        if (user == nullptr)
            return nullptr;

        auto* element = user->writeToXml (&parent, 100, -1, -1);
        if (element == nullptr)
            return nullptr;

        element->setAttribute ("HardwareInputs", hardwareInputs);
        // The element belongs to parent, which deletes its children when this function returns, so
        // the caller gets a copy of its own.
        return std::make_unique<juce::XmlElement> (*element);
    }

    // The whole list as a show holds it, with only the first mixes.
    std::unique_ptr<juce::XmlElement> makeShowWithMixes (RscUserList& users, int count)
    {
        auto show = std::make_unique<juce::XmlElement> ("BinauralMonitorSettings");
        auto* list = users.writeToXml (show.get(), 100);
        if (list == nullptr)
            return show;

        // Runs backwards because removing a child moves the later ones down by one. The limit
        // follows from two outputs per mix: with left outputs 1, 3, 5 and 7, a count of 2 removes
        // those above 4 and keeps the first two mixes.
        for (int i = list->getNumChildElements(); --i >= 0;)
            if (auto* child = list->getChildElement (i); child != nullptr && child->getIntAttribute ("OutChannelLeft") > 2 * count)
                list->removeChildElement (child, true);

        return show;
    }
}

class ModelLifetimeStressTests : public juce::UnitTest
{
public:
    ModelLifetimeStressTests() : juce::UnitTest ("Model lifetimes under clients and loads", "server") {}

    void runTest() override
    {
        beginTest ("client records change channels while users and channels are loaded, trimmed and removed");
        {
            UdpTestReceiver receiver (10496);
            EngineMix engine (inputs, mixes, 64);
            auto& users = engine.users;
            // Atomic because the workers add to them while the test thread reads them. Both
            // feeders share fed, and both loading workers share loads.
            std::atomic<int> fed { 0 }, loads { 0 }, removals { 0 };
            constexpr int fedWanted = 2000, loadsWanted = 200, removalsWanted = 200;

            {
                // Declared after the engine and the counters, so it is destroyed before them; the
                // lambdas hold references to both.
                TestWorkers workers;

                for (int w = 0; w < 2; ++w)
                {
                    // Each feeder has its own peer, c000 and c100. Shared ownership keeps it alive
                    // as long as the lambda and leaves the lambda copyable, which a unique_ptr
                    // capture would not.
                    auto peer = std::shared_ptr<RscOSCDevice> (makePeer (receiver, engine, 1, "c" + juce::String (w) + "00"));
                    workers.add ([peer, &fed] (int round)
                    {
                        // The mix changes with each round and the channel after every four, so 64
                        // consecutive rounds reach all 16 channels of all 4 mixes. Round 5, for
                        // example, addresses mix 2, channel 2.
                        const int mix = 1 + round % mixes;
                        const int channel = 1 + (round / mixes) % inputs;
                        const auto base = "/Vg/ui/" + std::to_string (mix) + "/ch/" + std::to_string (channel);

                        oscpkt::Message gain (base + "/gaindB");
                        gain.pushFloat ((float) -(round % 60));
                        feed (*peer, gain);

                        oscpkt::Message name (base + "/name");
                        name.pushStr ("N" + std::to_string (round % 100));
                        feed (*peer, name);
                        // Counts rounds, not messages: one for each pair of gain and name.
                        ++fed;
                    });
                }

                // A user's XML with another count of inputs, applied as a client's would be.
                workers.add ([&users, &loads] (int round)
                {
                    const int mix = 1 + round % mixes;
                    if (auto element = makeUserElement (users, mix, round % 2 == 0 ? inputs / 2 : inputs))
                    {
                        // The hold inside makeUserElement ended when it returned, and the user may
                        // have been removed or replaced since. So the mix is looked up again under
                        // a new hold instead of keeping a pointer from before.
                        const RscUserList::UsersHold hold (&users);
                        if (hold.isEntered())
                            if (auto* user = users.getUserForMix (mix, false, {}))
                                user->loadFromXml (element.get(), {}, &users);
                    }
                    ++loads;
                });

                // Shows with fewer mixes, and the device's counts trimming and restoring them.
                workers.add ([&users, &loads] (int round)
                {
                    // Even rounds load a show with two mixes and cut the count to match, odd
                    // rounds bring it back to four, so mixes 3 and 4 come and go under the other
                    // workers.
                    if (round % 2 == 0)
                    {
                        const auto show = makeShowWithMixes (users, 2);
                        users.loadFromXml (show.get(), {}, false, false);
                        users.setChannelAndMixCount (inputs, 2);
                    }
                    else
                    {
                        users.setChannelAndMixCount (inputs, mixes);
                    }
                    ++loads;
                });

                // Users removed by name and made again.
                workers.add ([&users, &removals] (int round)
                {
                    const int mix = 1 + round % mixes;
                    // Between these two calls the mix may have no user, a gap in which the other
                    // workers' lookups can find nothing.
                    users.removeUser ("Mix " + juce::String (mix));
                    users.getUserForMix (mix, true, "Mix " + juce::String (mix));
                    ++removals;
                });

                // Until every kind of change has met the others often enough, however slowly
                // the machine runs them; the bound is only reached by a fault.
                const auto start = juce::Time::getMillisecondCounter();
                // All three goals must be reached, so a fast worker cannot end the run for a slow
                // one. The counter is unsigned, so the elapsed time comes out right even if it
                // wraps around during the test.
                while ((fed.load() < fedWanted || loads.load() < loadsWanted || removals.load() < removalsWanted)
                       && juce::Time::getMillisecondCounter() - start < 120000)
                    juce::Thread::sleep (10);
            }

            expect (fed.load() >= fedWanted && loads.load() >= loadsWanted && removals.load() >= removalsWanted,
                    "fed " + juce::String (fed.load()) + ", loads " + juce::String (loads.load()) + ", removals "
                        + juce::String (removals.load()));

            // The model's invariants: one user per mix within the count, each channel list
            // within its inputs with every input at most once. Checked once over every user, so
            // that each run makes the same checks whatever state the changes left.
            juce::StringArray broken;
            std::set<int> seenMixes;
            for (int u = 0; u < users.size(); ++u)
            {
                auto* user = users.getUser (u);
                if (user == nullptr)
                {
                    broken.add ("user " + juce::String (u) + " is missing");
                    continue;
                }

                const int mix = user->getMixNumber();
                // The bound is the largest count used, 4, because the last change to the count may
                // have left either 2 or 4 mixes.
                if (mix < 1 || mix > mixes)
                    broken.add ("mix number " + juce::String (mix));
                // insert reports false in second when the number is already in the set, which
                // means two users share a mix.
                if (! seenMixes.insert (mix).second)
                    broken.add ("mix " + juce::String (mix) + " twice");

                auto& list = user->getChannelSettingsList();
                // A list may keep one channel even when its number of inputs is 0.
                if (list.size() > juce::jmax (1, list.getNumberOfInputs()))
                    broken.add ("mix " + juce::String (mix) + ": " + juce::String (list.size()) + " channels for "
                                + juce::String (list.getNumberOfInputs()) + " inputs");

                std::set<int> numbers;
                for (int c = 0; c < list.size(); ++c)
                {
                    auto* channel = list.getChannel (c);
                    // Input numbers start at 1. The null test has to come first, and only numbers
                    // within the range go into the set, so one bad channel is reported once and
                    // not also as a duplicate.
                    if (channel == nullptr || channel->getInputChannel() < 1 || channel->getInputChannel() > list.getNumberOfInputs())
                        broken.add ("mix " + juce::String (mix) + ": channel " + juce::String (c) + " out of range");
                    else if (! numbers.insert (channel->getInputChannel()).second)
                        broken.add ("mix " + juce::String (mix) + ": input " + juce::String (channel->getInputChannel()) + " twice");
                }
            }
            expect (broken.isEmpty(), broken.joinIntoString ("; "));
        }
    }
};

static ModelLifetimeStressTests modelLifetimeStressTests;
