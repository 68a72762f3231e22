#pragma once

#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
 #include <sanitizer/asan_interface.h>
 #define VORNA_POISON_BLOCK(p, n)   ASAN_POISON_MEMORY_REGION (p, n)
 #define VORNA_UNPOISON_BLOCK(p, n) ASAN_UNPOISON_MEMORY_REGION (p, n)
#else
 #define VORNA_POISON_BLOCK(p, n)   ((void) (p), (void) (n))
 #define VORNA_UNPOISON_BLOCK(p, n) ((void) (p), (void) (n))
#endif

// Class-specific allocation from a list of freed blocks per thread, for objects made and
// freed by the thousand on the same threads (one per received datagram or message): their
// memory is reused without a trip through the allocator. A block freed on another thread
// joins that thread's list; each list keeps at most maxKept blocks and returns the rest to
// the allocator, as it does its own at the thread's end. A derived class of another size
// is allocated as usual. Blocks waiting in a list are poisoned for the address sanitiser,
// so that a use after free is still reported.
template <typename T, std::size_t maxKept = 512>
class RecycledAllocation
{
public:
    static void* operator new (std::size_t size)
    {
        if (size == sizeof (T))
        {
            auto& list = freeList();

            if (auto* block = list.head)
            {
                VORNA_UNPOISON_BLOCK (block, sizeof (T));
                list.head = block->next;
                --list.count;
                return block;
            }
        }

        return ::operator new (size);
    }

    static void operator delete (void* p, std::size_t size) noexcept
    {
        if (p == nullptr)
            return;

        static_assert (sizeof (T) >= sizeof (Block), "a block holds the list's link");
        auto& list = freeList();

        if (size != sizeof (T) || list.count >= maxKept || list.closed)
        {
            ::operator delete (p);
            return;
        }

        auto* block = static_cast<Block*> (p);
        block->next = list.head;
        list.head = block;
        ++list.count;
        VORNA_POISON_BLOCK (block, sizeof (T));
    }

    // Construction in place (as containers do) stays as usual.
    static void* operator new (std::size_t, void* where) noexcept { return where; }
    static void operator delete (void*, void*) noexcept {}

private:
    struct Block
    {
        Block* next;
    };

    struct FreeList
    {
        Block* head = nullptr;
        std::size_t count = 0;
        bool closed = false;

        ~FreeList()
        {
            closed = true; // what the thread's other destructors free from here on is freed at once

            while (head != nullptr)
            {
                VORNA_UNPOISON_BLOCK (head, sizeof (T));
                auto* next = head->next;
                ::operator delete (head);
                head = next;
            }
        }
    };

    static FreeList& freeList()
    {
        thread_local FreeList list;
        return list;
    }
};
