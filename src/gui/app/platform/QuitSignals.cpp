/*
 * Carries SIGTERM out of the signal handler through a pipe: the handler writes a byte, the event
 * loop sees it at the read end and runs the callback. On other platforms the object does nothing.
 * The write end is a global, so only one object may exist at a time.
 */
#include "QuitSignals.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>

namespace
{
    // The signal handler may only write to the pipe; the message thread reads it.
    int signalPipeWrite = -1;

    void onTerminate (int)
    {
        if (signalPipeWrite >= 0)
        {
            const char byte = 1;
            [[maybe_unused]] const auto n = write (signalPipeWrite, &byte, 1);
        }
    }
}

struct QuitSignals::Pimpl
{
    explicit Pimpl (std::function<void()> callback) : onQuit (std::move (callback))
    {
        // Non-blocking, so that a full pipe cannot hold up the handler and the emptying loop below
        // ends.
        if (pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;

        signalPipeWrite = fds[1];
        juce::LinuxEventLoop::registerFdCallback (fds[0], [this] (int fd)
        {
            char buffer[16];
            // Emptied before the call, so signals that arrived together cause one call.
            while (read (fd, buffer, sizeof (buffer)) > 0) {}

            if (onQuit)
                onQuit();
        });

        struct sigaction action {};
        action.sa_handler = onTerminate;
        sigemptyset (&action.sa_mask);
        sigaction (SIGTERM, &action, &previous);
    }

    ~Pimpl()
    {
        if (fds[0] < 0)
            return;

        // The earlier handler is back before the pipe closes, so no later signal writes to a
        // closed descriptor.
        sigaction (SIGTERM, &previous, nullptr);
        signalPipeWrite = -1;
        juce::LinuxEventLoop::unregisterFdCallback (fds[0]);
        close (fds[0]);
        close (fds[1]);
    }

    std::function<void()> onQuit;
    int fds[2] { -1, -1 };
    struct sigaction previous {};
};
#else
struct QuitSignals::Pimpl
{
    explicit Pimpl (std::function<void()>) {}
};
#endif

QuitSignals::QuitSignals (std::function<void()> onQuitRequest)
    : pimpl (std::make_unique<Pimpl> (std::move (onQuitRequest)))
{
}

QuitSignals::~QuitSignals() = default;
