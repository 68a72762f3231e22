#pragma once

#include "OscMessageHandler.h"
#include "VornaUnitTestRunner.h"
#include "RscReadWriteLock.h"
#include "VornaOscMeasure.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

// One UDP socket and its receive thread. Every datagram goes to the decoding handler
// "UDPtoOSC", which hands its messages to the handlers registered here.
class OSCServer : public juce::Thread,
                  private UnitTestListLockBeforeBase,
                  public juce::UnitTest,
                  private UnitTestListLockAfterBase
{
public:
    explicit OSCServer (bool decodeOnPool = true);
    ~OSCServer() override;

    // Registers a handler (each at most once) and opens the port; callers register before start.
    void addHandler (OscMessageHandler* handler);

    // Registers a handler without opening the port.
    void registerHandler (OscMessageHandler* handler);

    // Takes a handler off the list, so that stopping this server leaves it enabled (a
    // handler that other servers feed too).
    void removeHandler (const OscMessageHandler* handler);

    // Closes an open socket, sets the port and registers the handler, opening the port.
    void setPortAndAddHandler (OscMessageHandler* handler, int port);

    // Binds a new socket to the port, or the next free one above it, enlarges its receive
    // buffer and joins the multicast group when the settings ask for it.
    void openPort();
    void closeSocket();
    bool waitUntilReady();
    bool joinMulticastGroup();

    // Joins or leaves the multicast group of the address text on the socket; false when the
    // socket is missing or not open, or the system refuses.
    bool joinMulticast (const juce::String& groupAddress);
    bool leaveMulticast (const juce::String& groupAddress);

    // priority on the framework's scale 0 to 10; -1 means 9.
    void start (int priority = -1);
    void stop (int timeoutMs);

    // Jobs queued or running in the decoder's pool and in the pools of the registered handlers.
    int getIncomingBacklog() const;

    // Hands a datagram to the decoder; false (dropped) while no handler is registered.
    bool queueDatagram (const void* data, int size, const juce::String& sender);

    // Every received message passes the filter before any handler sees it; none by default.
    void setMessageFilter (OscMessageHandler::MessageFilter filter);

    int getPort() const;
    bool isReady() const noexcept { return ready.load(); }
    bool isServerRunning() const noexcept { return running.load(); }
    bool holdsHandler (const OscMessageHandler* handler) const;
    OscMessageHandler& getDecoder() noexcept { return *decoder; }

    // The receive-buffer negotiation: applyAndReadBack sets a size and returns what the system
    // granted. Returns the last size granted.
    static int negotiateReceiveBuffer (const std::function<int (int request)>& applyAndReadBack);

    // The port search: tries firstPort, then each next port, until tryPort succeeds; gives up
    // after port 65535 or once shouldStop answers true. Returns the port, or -1.
    static int searchPort (int firstPort, const std::function<bool (int port)>& tryPort,
                           const std::function<bool()>& shouldStop);

    // Shuts the socket down as a failed readiness check does (tests only).
    void shutDownSocketForTesting();

    // Replaces the own device type that decides the forwarding to engine B (0: the real one).
    static void setOwnDeviceTypeForTesting (int deviceType) noexcept;

    static constexpr int enginePort = 9110;
    static constexpr int engineBPort = 9110;
    static constexpr int receiveBufferBytes = 131072;
    static constexpr int burstLimit = 50;
    static constexpr int maxLoadTestMessages = 1000000;
    static const char* const multicastGroup;

    void run() override;
    void runTest() override {}

private:
    class ScopedSocketLock;

    void openPort (bool mayRejoinMulticast);
    bool joinMulticastGroup (bool mayReopen);
    std::shared_ptr<juce::DatagramSocket> getSocket() const;
    void receiveBursts (bool forward, const juce::String& engineB);
    void runLoadTest (const char* data, int size, const juce::String& sender);
    void applyRequestedPriority();

    RscReadWriteLock socketLock;
    std::shared_ptr<juce::DatagramSocket> socket;
    std::atomic<int> port { enginePort };
    std::atomic<bool> ready { false }, running { false }, polling { true };

    OscMessageHandler::HandlerArray handlers;
    std::unique_ptr<OscMessageHandler> decoder;

    juce::HeapBlock<char> receiveBuffer;
    const bool decodeOnPool;
    int lastSize = 0;
    juce::uint32 lastActivity = 0;

    std::unique_ptr<VornaOscMeasure> testReceiverA, testReceiverB;

    OscMessageHandler::MessageFilterPtr getMessageFilter() const;

    OscMessageHandler::MessageFilterPtr messageFilter;
    mutable juce::SpinLock messageFilterLock;

    juce::CriticalSection startLock;
    std::atomic<int> requestedPriority { -1 }, appliedPriority { -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OSCServer)
};

// The first server whose handler list holds the handler, else none.
OSCServer* findServerOfHandler (const OscMessageHandler* handler);
OSCServer* getServer (int index);
int getNumServers();

// Writes "RESUMED" to the log (the application calls it when it is resumed).
void logResumed();
