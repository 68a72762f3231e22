/*
 * Reads and sets a UDP socket's receive buffer size and fetches a waiting datagram without
 * blocking. The getter and the receive call return -1 on failure, the setter false.
 */
#include "UdpSocketOptions.h"

// The POSIX body (Linux); a Windows body would use the same calls through Winsock.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

int UdpSocketOptions::getReceiveBufferSize (int socketHandle) noexcept
{
    int size = 0;
    socklen_t length = sizeof (size);

    if (socketHandle < 0 || getsockopt (socketHandle, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*> (&size), &length) != 0)
        return -1;

    return size;
}

bool UdpSocketOptions::setReceiveBufferSize (int socketHandle, int bytes) noexcept
{
    return socketHandle >= 0
           && setsockopt (socketHandle, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*> (&bytes), sizeof (bytes)) == 0;
}

int UdpSocketOptions::receiveDatagramNow (int socketHandle, void* buffer, int maxBytes,
                                          juce::String& senderAddress, int& senderPort) noexcept
{
    if (socketHandle < 0)
        return -1;

    sockaddr_in from {};
    socklen_t fromLength = sizeof (from);

    // With nothing waiting this fails at once, so the caller gets the same -1 as for an error. A
    // datagram longer than maxBytes is cut.
    const auto n = recvfrom (socketHandle, buffer, (size_t) maxBytes, MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*> (&from), &fromLength);

    // Zero is not a failure but an empty datagram, and its sender is still filled in. On -1 both
    // sender arguments stay untouched.
    if (n < 0)
        return -1;

    char text[INET_ADDRSTRLEN] = {};
    inet_ntop (AF_INET, &from.sin_addr, text, sizeof (text));
    senderAddress = juce::String (text);
    senderPort = ntohs (from.sin_port);
    return (int) n;
}
