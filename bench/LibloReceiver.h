#pragma once

#include <juce_core/juce_core.h>
#include <lo/lo.h>

#include <atomic>

// The reference receiver of the benchmarks: liblo's own lo_server on a port, counting
// every message it dispatches, on a thread of its own.
class LibloReceiver : private juce::Thread
{
public:
    explicit LibloReceiver (int port) : juce::Thread ("lo_server")
    {
        server = lo_server_new (juce::String (port).toRawUTF8(), nullptr);
        lo_server_add_method (server, nullptr, nullptr, &LibloReceiver::onMessage, this);
        startThread();
    }

    ~LibloReceiver() override
    {
        stopThread (2000);
        lo_server_free (server);
    }

    std::atomic<int> count { 0 };

private:
    static int onMessage (const char*, const char*, lo_arg**, int, lo_message, void* self)
    {
        ++static_cast<LibloReceiver*> (self)->count;
        return 0;
    }

    void run() override
    {
        while (! threadShouldExit())
            lo_server_recv_noblock (server, 10);
    }

    lo_server server = nullptr;
};
