#pragma once

#include <juce_core/juce_core.h>

// Socket options and system error texts of the send path, per platform.
namespace SocketSendOptions
{
    int getSendBufferSize (int socketHandle);
    bool setSendBufferSize (int socketHandle, int bytes);

    // The text of the last system error of the calling thread.
    juce::String getLastSystemErrorText();

    // Pauses the calling thread for at least the given time. Short pauses are kept by
    // a deadline: the system's sleep does not honour pauses below about 50 microseconds.
    void pauseNanoseconds (juce::int64 nanoseconds);
}
