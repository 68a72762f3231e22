/*
 * Drives the process-wide device configuration through replacement and deletion, first on one
 * thread and then with other threads running. SlowCountsConfig stands in for a real model and
 * makes a read of a deleted object likely to show. The two races share one scheme: workers count
 * their passes in an atomic while the main thread does the opposing work, until both sides reach a
 * quota or time runs out. The pointer found at the start is put back as the last step.
 */
#include "TestHelpers.h"
#include "TestWorkers.h"
#include "devices/VORNAdeviceConfigVORNAdemoMode.h"
#include "messaging/OscAddressRanges.h"
#include "messaging/VornaUnitTestRunner.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
    // A model whose counts are read through a member after a pause, so that a reader that
    // reaches a configuration being deleted touches its freed memory.
    struct SlowCountsConfig : public VORNAdeviceConfigVORNAdemoMode
    {
        explicit SlowCountsConfig (int u) : users (std::make_unique<int> (u)) {}
        // Withdrawal has to happen in this body, because members are destroyed right after it and
        // before the base destructor runs. Left to the base, a reader could still enter
        // getTotalNumberOfUsers when users is already gone.
        ~SlowCountsConfig() override { withdrawFromUse(); }

        int getTotalNumberOfUsers() override
        {
            // Yielding between entry and the dereference gives the publishing thread a chance to
            // delete this object in the middle of the call.
            std::this_thread::yield();
            return *users;
        }

        std::unique_ptr<int> users;
    };
}

class DeviceConfigLifetimeTests : public juce::UnitTest
{
public:
    DeviceConfigLifetimeTests() : juce::UnitTest ("Device configuration lifetimes", "devices") {}

    void runTest() override
    {
        auto* const before = getGlobalDeviceConfig();

        beginTest ("the process keeps one fallback however often the published configuration goes");
        {
            juce::Array<VORNAdeviceConfig*> fallbacks;

            for (int i = 0; i < 3; ++i)
            {
                {
                    // Nothing unpublishes this object explicitly. It leaves scope while still
                    // published, so its destructor alone must bring the fallback back.
                    SlowCountsConfig published (4);
                    setGlobalDeviceConfig (&published);
                    expect (getGlobalDeviceConfig() == &published);
                }

                // Only distinct pointers are kept, so a size of 1 after three rounds means the
                // same fallback came back each time.
                fallbacks.addIfNotAlreadyThere (getGlobalDeviceConfig());
            }

            expectEquals (fallbacks.size(), 1);
            expect (fallbacks[0] != nullptr);
        }

        // Each race runs until the other threads have met the changes often enough, however
        // slowly the machine runs them (with a bound only a fault reaches), and checks its
        // outcome once, so that every run makes the same checks.
        constexpr int racesWanted = 2000;
        constexpr juce::uint32 raceBoundMs = 120000;

        beginTest ("readers on other threads keep the published configuration alive while they use it");
        {
            std::atomic<int> expansions { 0 };
            int published = 0;
            {
                TestWorkers readers (3, [&]
                {
                    oscpkt::Message message ("/Vg/ui/:/mute");
                    juce::OwnedArray<oscpkt::Message> expanded;
                    if (expandAddressRanges (message, expanded) && ! expanded.isEmpty())
                        ++expansions;
                });

                // As the engine does: the new one is published, then the old one deleted.
                std::unique_ptr<SlowCountsConfig> current;
                const auto start = juce::Time::getMillisecondCounter();
                // Both quotas must be met, so the faster side keeps going past 2000 until the
                // slower one arrives. The unsigned subtraction stays right if the millisecond
                // counter wraps.
                while ((published < racesWanted || expansions.load() < racesWanted)
                       && juce::Time::getMillisecondCounter() - start < raceBoundMs)
                {
                    auto next = std::make_unique<SlowCountsConfig> (6);
                    setGlobalDeviceConfig (next.get());
                    // The move assignment deletes the previous configuration, which is no longer
                    // the published one by now but may still be in a reader's hands.
                    current = std::move (next);
                    ++published;
                }

                setGlobalDeviceConfig (nullptr);
                current.reset();
            }

            expect (expansions.load() >= racesWanted, "the readers expanded " + juce::String (expansions.load()) + " times");
        }

        beginTest ("configurations made and deleted on other threads while the test list is walked");
        {
            std::atomic<int> made { 0 };
            int walks = 0, wrongWalks = 0;
            {
                // Each pass builds a configuration and destroys it when the lambda returns,
                // without ever publishing it.
                TestWorkers makers (3, [&] { SlowCountsConfig config (2); ++made; });

                const auto start = juce::Time::getMillisecondCounter();
                while ((walks < racesWanted || made.load() < racesWanted)
                       && juce::Time::getMillisecondCounter() - start < raceBoundMs)
                {
                    VornaUnitTestRunner::Options options;
                    options.category = "devices";
                    if (! VornaUnitTestRunner::getCategories().contains ("devices")
                        || VornaUnitTestRunner (options).describeEmptyChoice().isNotEmpty())
                        ++wrongWalks;
                    ++walks;
                }
            }

            expectEquals (wrongWalks, 0, "walks that missed the registered tests");
            expect (made.load() >= racesWanted, "the other threads made " + juce::String (made.load()) + " configurations");
        }

        setGlobalDeviceConfig (before);
    }
};

// The juce::UnitTest constructor adds this object to the static test list, which is also what
// gives the walks above a "devices" category to find.
static DeviceConfigLifetimeTests deviceConfigLifetimeTests;
