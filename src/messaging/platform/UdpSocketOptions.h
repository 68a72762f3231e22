#pragma once

#include <juce_core/juce_core.h>

// Socket calls that the framework's datagram socket does not offer, on its raw handle.
namespace UdpSocketOptions
{
    // The receive-buffer size as the system reports it; -1 on error.
    int getReceiveBufferSize (int socketHandle) noexcept;

    // Asks for a receive-buffer size; the system may grant another one.
    bool setReceiveBufferSize (int socketHandle, int bytes) noexcept;

    // Reads one waiting datagram without blocking: its size (0 for an empty datagram),
    // or -1 when nothing waits or the read failed. The sender is set only for a datagram.
    int receiveDatagramNow (int socketHandle, void* buffer, int maxBytes,
                            juce::String& senderAddress, int& senderPort) noexcept;
}
