/*
 * Reads and sets a socket's send buffer size, and paces a sender with short pauses.
 */
#include "SocketSendOptions.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#if JUCE_WINDOWS
 #include <winsock2.h>
#else
 #include <sys/socket.h>
#endif

int SocketSendOptions::getSendBufferSize (int socketHandle)
{
    int size = 0;
    socklen_t length = sizeof (size);

    // A result of 0 stands for a bad handle or a failed call.
    if (socketHandle < 0 || getsockopt (socketHandle, SOL_SOCKET, SO_SNDBUF, (char*) &size, &length) != 0)
        return 0;

    return size;
}

bool SocketSendOptions::setSendBufferSize (int socketHandle, int bytes)
{
    // Linux doubles the size it is given, within a system limit, so getSendBufferSize may return
    // another number.
    return socketHandle >= 0
        && setsockopt (socketHandle, SOL_SOCKET, SO_SNDBUF, (const char*) &bytes, sizeof (bytes)) == 0;
}

juce::String SocketSendOptions::getLastSystemErrorText()
{
    return juce::String (std::strerror (errno));
}

void SocketSendOptions::pauseNanoseconds (juce::int64 nanoseconds)
{
    if (nanoseconds <= 0)
        return;

    constexpr juce::int64 shortestSleep = 50000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds (nanoseconds);

    // Sleeps 25 microseconds less than asked and yields for the rest: 200000 ns sleeps 175000
    // first. Shorter pauses than shortestSleep only yield.
    if (nanoseconds >= shortestSleep)
        std::this_thread::sleep_for (std::chrono::nanoseconds (nanoseconds - shortestSleep / 2));

    while (std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}
