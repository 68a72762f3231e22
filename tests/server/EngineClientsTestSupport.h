#pragma once

#include "TestHelpers.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/OscMsgSender.h"
#include "messaging/OscPacket.h"
#include "messaging/VornaTime.h"
#include "model/MixTestSupport.h"
#include "model/RscUserList.h"
#include "server/ClientIdentity.h"
#include "server/RscOSCDeviceListAdvanced.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// Receives the datagrams sent to one loopback address and port and decodes them.
class LoopbackPeer : private juce::Thread
{
public:
    LoopbackPeer (const juce::String& address, int firstPort) : juce::Thread ("LoopbackPeer"), ip (address)
    {
        for (int p = firstPort; p < 12000 && port < 0; ++p)
            if (socket.bindToPort (p, address))
                port = p;

        startThread();
    }

    ~LoopbackPeer() override
    {
        signalThreadShouldExit();
        socket.shutdown();
        stopThread (generousWaitMs);
    }

    int getPort() const noexcept { return port; }
    juce::IPAddress getAddress() const { return juce::IPAddress (ip); }

    std::vector<oscpkt::Message> getMessages() const
    {
        const juce::ScopedLock sl (lock);
        return messages;
    }

    std::vector<oscpkt::Message> withAddress (const std::string& address) const
    {
        std::vector<oscpkt::Message> found;
        for (auto& m : getMessages())
            if (m.addressPattern() == address)
                found.push_back (m);
        return found;
    }

    int count (const std::string& address) const { return (int) withAddress (address).size(); }

    bool waitFor (const std::string& address, int n = 1, int timeoutMs = generousWaitMs) const
    {
        return waitUntil ([&] { return count (address) >= n; }, timeoutMs);
    }

    // Waits until everything the process sender had queued for this peer before the call has
    // arrived here: a marker queued after it the same way comes after it. False when the
    // marker does not come.
    bool sync()
    {
        const int n = ++syncsSent;
        oscpkt::Message marker (syncAddress);
        marker.pushInt32 (n);
        OscMsgSender::getInstance()->sendMessage (getAddress(), port, marker, true, false, 0, false);
        return waitUntil ([this, n] { return syncsSeen.load() >= n; });
    }

    // A short fixed pause, only for a wait that shows that nothing (more) comes: on a slow
    // machine it makes such a check weaker, never failing. A wait for something that is to
    // come uses waitFor or sync.
    void settle (int ms = 200) const { juce::Thread::sleep (ms); }

    // Sends one message from this peer's address and port to a loopback port.
    bool send (int targetPort, const oscpkt::Message& message)
    {
        oscpkt::PacketWriter writer;
        writer.init().addMessage (message);
        return socket.write ("127.0.0.1", targetPort, writer.packetData(), (int) writer.packetSize()) > 0;
    }

    void clear()
    {
        const juce::ScopedLock sl (lock);
        messages.clear();
    }

private:
    void run() override
    {
        std::vector<char> buffer (200000);

        while (! threadShouldExit())
        {
            if (socket.waitUntilReady (true, 50) <= 0)
                continue;

            const int n = socket.read (buffer.data(), (int) buffer.size(), false);
            if (n <= 0)
                continue;

            std::vector<char> plain (buffer.data(), buffer.data() + n);
            if (plain[0] != '/' && plain[0] != '#')
            {
                juce::MemoryInputStream source (buffer.data(), (size_t) n, false);
                juce::GZIPDecompressorInputStream inflater (&source, false, juce::GZIPDecompressorInputStream::zlibFormat);
                juce::MemoryBlock block;
                inflater.readIntoMemoryBlock (block);
                plain.assign ((const char*) block.getData(), (const char*) block.getData() + block.getSize());
            }

            oscpkt::PacketReader reader (plain.data(), plain.size());
            const juce::ScopedLock sl (lock);
            while (auto* m = reader.popMessage())
            {
                if (m->addressPattern() == syncAddress)
                    syncsSeen = juce::jmax (syncsSeen.load(), (int) (m->getArguments().empty() ? 0 : m->getArguments()[0].intValue));
                else
                    messages.push_back (*m);
            }
        }
    }

    static constexpr const char* syncAddress = "/test/peerSync";

    juce::String ip;
    juce::DatagramSocket socket { false };
    int port = -1;
    juce::CriticalSection lock;
    std::vector<oscpkt::Message> messages;
    std::atomic<int> syncsSent { 0 }, syncsSeen { 0 };
};

// Addresses of what the engine sends its clients.
const std::string askForPassword ("/VORNAapp/askForPW");
const std::string switchedUser ("/VORNAapp/control/SwitchedUser");
const std::string controlUserInfo ("/VORNAapp/control/UserInfo");

// The first argument of a message as text; empty when it has none.
inline juce::String firstString (const oscpkt::Message& m)
{
    return m.getArguments().empty() ? juce::String() : juce::String (m.getArguments()[0].text);
}

// Stands for a computer with the given own addresses for a scope.
struct ScopedOwnAddresses
{
    explicit ScopedOwnAddresses (juce::Array<juce::IPAddress> addresses)
    {
        ClientIdentity::setOwnAddressSourceForTesting ([addresses] { return addresses; });
    }

    ~ScopedOwnAddresses() { ClientIdentity::setOwnAddressSourceForTesting ({}); }
};

// The engine's client list over a mix model of its own, with its credentials in a
// scratch folder. Messages are fed as the receive path would hand them over.
struct EngineClients
{
    EngineClients (int inputs = 4, int mixes = 2, int workers = 1)
        : model (inputs, inputs), list (workers, folder.get().getChildFile ("credentials"))
    {
        users.setChannelAndMixCount (inputs, mixes);
        for (int i = 0; i < users.size(); ++i)
            addNamedChannels (*users.getUser (i), inputs);
        users.setDeviceConfig (&model);
        list.setUserList (&users);
        list.setEnforcesPasswords (true);
    }

    ~EngineClients() { list.setUserList (nullptr); }

    // A message ending in the client's identifier, handed to the dispatcher from source.
    bool send (const juce::String& source, oscpkt::Message message, const juce::String& id)
    {
        if (id.isNotEmpty())
            message.pushStr (id.toStdString());

        const OscAddress address (juce::String (message.addressPattern()));
        return list.handleOSC (source, message, address, false);
    }

    bool connect (const LoopbackPeer& peer, const juce::String& id, int mode = 40, int version = 50612)
    {
        oscpkt::Message m ("/VORNAgorvel/control/ConnectRequest");
        m.pushInt32 (peer.getPort()).pushInt32 (version).pushInt32 (mode).pushStr ("macOS");
        return send (peer.getAddress().toString(), m, id);
    }

    bool switchUser (const LoopbackPeer& peer, const juce::String& id, int mix, const juce::String& password,
                     int mode = 40)
    {
        oscpkt::Message m ("/VORNAgorvel/control/SwitchUser");
        m.pushInt32 (mix).pushStr (password.toStdString()).pushInt32 (mode);
        const bool result = send (peer.getAddress().toString(), m, id);
        waitForPasswordChecks (peer.getAddress().toString());
        return result;
    }

    // Password checks run on the check thread; the dispatcher carries on once they are done.
    bool waitForPasswordChecks (const juce::String& source)
    {
        return waitUntil ([&] { return ! list.isWaitingForPasswordCheck (source); });
    }

    RscOSCDeviceList::DevicePtr record (const juce::String& id)
    {
        if (auto listed = list.getDevice (id))
            return listed;
        return list.findWaitingDevice (id);
    }

    ScopedTempFolder folder;
    TestProcessorModel model;
    RscUserList users;
    RscOSCDeviceListAdvanced list;
};
