#include "TestHelpers.h"
#include "messaging/RecycledAllocation.h"

#include <cstring>
#include <thread>

namespace
{
    struct Small : RecycledAllocation<Small, 4>
    {
        virtual ~Small() = default;
        char bytes[40] {};
    };

    // Takes its base's operator new, but is larger.
    struct Larger : Small
    {
        char more[400] {};
    };
}

class RecycledAllocationTests : public juce::UnitTest
{
public:
    RecycledAllocationTests() : juce::UnitTest ("Recycled allocation", "messaging") {}

    void runTest() override
    {
        beginTest ("a freed block serves the next object on the thread that freed it, up to the list's bound");
        {
            auto* first = new Small();
            delete first;
            auto* again = new Small();
            expect (again == first, "freed block not reused");

           #if defined(__SANITIZE_ADDRESS__)
            delete again;
            expect (__asan_address_is_poisoned (again->bytes) != 0, "a block in the list can be used unnoticed");
            again = new Small();
            expect (__asan_address_is_poisoned (again->bytes) == 0);
           #endif

            // More frees than the list keeps: the rest go back to the allocator (the sanitiser's
            // leak check sees any that are lost).
            Small* many[10];
            for (auto*& p : many)
                p = new Small();
            for (auto* p : many)
                delete p;
            delete again;

            Small* onOtherThread = nullptr;
            Small* reusedThere = nullptr;
            auto* fromHere = new Small();

            std::thread other ([&]
            {
                delete fromHere; // joins the other thread's list
                reusedThere = new Small();
                onOtherThread = reusedThere;
            });
            other.join();

            expect (reusedThere == fromHere, "a block freed on another thread is reused there");
            delete onOtherThread; // freed on this thread: joins this thread's list
        }

        beginTest ("an object of a derived, larger class is given a block of its own size");
        {
            auto* small = new Small();
            delete small; // a Small block waits in the list

            Small* larger = new Larger();
            std::memset (static_cast<Larger*> (larger)->more, 1, sizeof (Larger::more)); // beyond a Small block
            expect (static_cast<void*> (larger) != static_cast<void*> (small));
            delete larger; // through the base: freed with the larger size, not kept

            auto* next = new Small();
            expect (next == small);
            delete next;
        }
    }
};

static RecycledAllocationTests recycledAllocationTests;
