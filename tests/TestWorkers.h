#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

// Threads that run a body in rounds until the scope ends; the destructor stops and joins them.
// A body added with add() gets its round number offset by its place among the workers.
class TestWorkers
{
public:
    TestWorkers() = default;

    TestWorkers (int count, const std::function<void()>& body)
    {
        for (int i = 0; i < count; ++i)
            add ([body] (int) { body(); });
    }

    ~TestWorkers()
    {
        stop = true;
        for (auto& t : threads)
            t.join();
    }

    void add (std::function<void (int)> body)
    {
        const int n = (int) threads.size();
        threads.emplace_back ([this, body, n] { for (int round = 0; ! stop; ++round) body (round + n); });
    }

    TestWorkers (const TestWorkers&) = delete;
    TestWorkers& operator= (const TestWorkers&) = delete;

private:
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
};
