#pragma once

#include "TestHelpers.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/OscMsgSender.h"
#include "messaging/OscPacket.h"
#include "messaging/UdpTestReceiver.h"
#include "messaging/UserChannelMessages.h"
#include "model/MixTestSupport.h"
#include "model/RscUserList.h"
#include "server/RscOSCDevice.h"
#include "server/RscOSCDeviceList.h"

#include <memory>
#include <vector>

// The smallest concrete device list: it handles no messages itself.
class TestDeviceList : public RscOSCDeviceList
{
public:
    TestDeviceList() : RscOSCDeviceList ("TestList") {}
    ~TestDeviceList() override { shutDownHandler(); }

    bool handleOSC (const juce::String&, const oscpkt::Message&, const OscAddress&, bool) override { return false; }
    void idleHook() override {}
};

// The OSC messages of one received datagram, inflated first when it is zlib-compressed.
inline std::vector<oscpkt::Message> decodeDatagram (const std::vector<char>& bytes, bool* wasCompressed = nullptr)
{
    std::vector<char> plain (bytes);
    const bool compressed = ! bytes.empty() && bytes[0] != '/' && bytes[0] != '#';

    if (compressed)
    {
        juce::MemoryInputStream source (bytes.data(), bytes.size(), false);
        juce::GZIPDecompressorInputStream inflater (&source, false, juce::GZIPDecompressorInputStream::zlibFormat);
        juce::MemoryBlock block;
        inflater.readIntoMemoryBlock (block);
        plain.assign ((const char*) block.getData(), (const char*) block.getData() + block.getSize());
    }

    if (wasCompressed != nullptr)
        *wasCompressed = compressed;

    std::vector<oscpkt::Message> messages;
    oscpkt::PacketReader reader (plain.data(), plain.size());
    while (auto* m = reader.popMessage())
        messages.push_back (*m);
    return messages;
}

inline std::vector<oscpkt::Message> decodeAll (const UdpTestReceiver& receiver)
{
    std::vector<oscpkt::Message> all;
    for (auto& datagram : receiver.getDatagrams())
        for (auto& m : decodeDatagram (datagram))
            all.push_back (m);
    return all;
}

// Waits until the receiver holds at least n messages and returns them all.
inline std::vector<oscpkt::Message> waitForMessages (const UdpTestReceiver& receiver, size_t n, int timeoutMs = generousWaitMs)
{
    waitUntil ([&] { return decodeAll (receiver).size() >= n; }, timeoutMs);
    return decodeAll (receiver);
}

// Pauses briefly, then returns what arrived: only for a check that nothing (more) comes, which
// a slow machine makes weaker, never failing. What is to come is waited for with waitForMessages.
inline std::vector<oscpkt::Message> settleAndDecode (const UdpTestReceiver& receiver, int ms = 150)
{
    juce::Thread::sleep (ms);
    return decodeAll (receiver);
}

inline const oscpkt::Message* findAddress (const std::vector<oscpkt::Message>& messages, const std::string& address)
{
    for (auto& m : messages)
        if (m.addressPattern() == address)
            return &m;
    return nullptr;
}

// The engine's mix model for a test: mixes with inputs 1..n named "Ch1".., all listed,
// on a processor model that lets maxActive channels be listed at once.
struct EngineMix
{
    EngineMix (int inputs, int mixes, int maxActive) : model (inputs, maxActive)
    {
        users.setChannelAndMixCount (inputs, mixes);
        for (int i = 0; i < users.size(); ++i)
            addNamedChannels (*users.getUser (i), inputs);
        users.setDeviceConfig (&model);
    }

    RscUser& mix (int number) { return *users.getUserForMix (number, false, {}); }

    TestProcessorModel model;
    RscUserList users;
};

// A record of a peer at 127.0.0.1 whose replies reach the receiver, bound to a mix.
inline std::unique_ptr<RscOSCDevice> makePeer (const UdpTestReceiver& receiver, EngineMix& engine, int mix,
                                               const juce::String& name = "ab12")
{
    auto peer = std::make_unique<RscOSCDevice> (juce::IPAddress::local(), receiver.getPort(), name, "vorna:app",
                                                mix > 0 ? &engine.mix (mix) : nullptr);
    peer->setUserList (&engine.users);
    return peer;
}

// Feeds one message to a record as its device list would.
inline bool feed (RscOSCDevice& peer, const oscpkt::Message& message, std::vector<oscpkt::Message>* pending = nullptr)
{
    const OscAddress address (message.addressPattern());
    return peer.handleMessage ("127.0.0.1", message, address, false, nullptr, pending);
}

// The process sender's compression switch for a scope.
class ScopedCompression
{
public:
    explicit ScopedCompression (bool on) : previous (OscMsgSender::getInstance()->isUsingCompression())
    {
        OscMsgSender::getInstance()->setUseCompression (on);
    }

    ~ScopedCompression() { OscMsgSender::getInstance()->setUseCompression (previous); }

private:
    const bool previous;
};
