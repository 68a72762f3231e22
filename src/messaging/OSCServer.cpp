/*
 * Receives UDP datagrams on one port and feeds them to a decoder, which passes the messages on to
 * the registered handlers. Callers register handlers and open the port, then start the thread; its
 * run loop waits for data, reopens a missing or unready socket and leaves the reading to
 * receiveBursts, which ends in queueDatagram. The socket is replaced and closed under socketLock,
 * which these methods enter again while already holding it, whereas ready, port and polling are
 * atomics shared with the receive thread. Each server also enters itself in a process-wide list
 * that the free functions at the end search.
 */
#include "OSCServer.h"

#include "AppSettings.h"
#include "SerialNumbers.h"
#include "VornaLog.h"
#include "VornaTime.h"
#include "DeviceConfigFacts.h"
#include "platform/UdpSocketOptions.h"

#include <chrono>
#include <iostream>
#include <thread>

const char* const OSCServer::multicastGroup = "239.255.213.113";

namespace
{
    constexpr int largeModelEngineAType = 3000;
    constexpr int lastPortNumber = 65535;
    constexpr juce::uint32 silenceBeforeReopenMs = 10000;
    constexpr const char* joinMulticastsKey = "JoinMulticasts";

    // Zero stands for no override; getOwnDeviceType then derives the type from the real serial
    // number.
    std::atomic<int> ownDeviceTypeForTesting { 0 };

    struct ServerList
    {
        juce::CriticalSection lock;
        juce::Array<OSCServer*> servers;
    };

    ServerList& getServerList()
    {
        // Built on first use, so a server constructed during static initialization finds it ready.
        // Its construction ends before that server's does, so it is also destroyed after a static
        // server, whose destructor still needs it.
        static ServerList list;
        return list;
    }

    int getOwnDeviceType()
    {
        const auto forTesting = ownDeviceTypeForTesting.load();
        return forTesting != 0 ? forTesting : getDeviceTypeFromSerial (getOwnSerial());
    }

    bool shouldJoinMulticasts()
    {
        return getAppSettings()->getBoolValue (joinMulticastsKey, false);
    }

    // The framework's thread priority scale 0 to 10 on the present thread priorities.
    juce::Thread::Priority toThreadPriority (int priority)
    {
        // A negative value takes the default 9 and with it the highest class. In the bands below,
        // 8 gives high, 4 gives low and 2 gives background.
        if (priority < 0)
            priority = 9;

        if (priority >= 9) return juce::Thread::Priority::highest;
        if (priority >= 7) return juce::Thread::Priority::high;
        if (priority >= 5) return juce::Thread::Priority::normal;
        if (priority >= 3) return juce::Thread::Priority::low;
        return juce::Thread::Priority::background;
    }

    // For example 7 with 5 digits gives 00007; a value that is already longer stays whole.
    juce::String zeroPadded (int value, int digits)
    {
        return juce::String (value).paddedLeft ('0', digits);
    }
}

// The socket lock is a reader/writer lock used only for writing, entered without a limit.
class OSCServer::ScopedSocketLock
{
public:
    // One thread may nest these: openPort holds one while closeSocket and waitUntilReady each take
    // another, so the lock has to be re-entrant for its writer.
    explicit ScopedSocketLock (const RscReadWriteLock& l) noexcept : lock (l) { lock.enterWrite(); }
    ~ScopedSocketLock() noexcept { lock.exitWrite(); }

private:
    const RscReadWriteLock& lock;

    JUCE_DECLARE_NON_COPYABLE (ScopedSocketLock)
};

//==============================================================================
OSCServer::OSCServer (bool shouldDecodeOnPool)
    : juce::Thread ("OSCServer"),
      juce::UnitTest ("OSCServer", "messaging"),
      decoder (std::make_unique<OscMessageHandler> ("UDPtoOSC")),
      receiveBuffer ((size_t) receiveBufferBytes, true),
      decodeOnPool (shouldDecodeOnPool),
      testReceiverA (std::make_unique<VornaOscMeasure> ("UDP /Vg")),
      testReceiverB (std::make_unique<VornaOscMeasure> ("UDP /ZX"))
{
    // The decoder gets plain pointers; this server keeps ownership of both receivers.
    decoder->testReceiverA = testReceiverA.get();
    decoder->testReceiverB = testReceiverB.get();

    auto& list = getServerList();
    const juce::ScopedLock sl (list.lock);
    // Other threads can find this server from here on, so it joins the list only after its members
    // are set up.
    list.servers.add (this);
}

OSCServer::~OSCServer()
{
    {
        // Off the list first, so that no new lookup returns a server being taken apart. The block
        // ends the list lock before stop, which may wait for seconds.
        auto& list = getServerList();
        const juce::ScopedLock sl (list.lock);
        list.servers.removeFirstMatchingValue (this);
    }

    signalThreadShouldExit();
    stop (2000);

    // The decoder's jobs use the handler list and the test receivers: it goes first.
    decoder.reset();

    {
        const ScopedSocketLock sl (socketLock);
        socket.reset();
    }

    testReceiverA.reset();
    testReceiverB.reset();
}

//==============================================================================
void OSCServer::registerHandler (OscMessageHandler* handler)
{
    if (handler == nullptr)
        return;

    const juce::GenericScopedLock<RscCriticalSection> sl (handlers.getLock());

    // Links of handlers that have gone go first: a new handler built where a destroyed one
    // lived has its address, and would otherwise count as registered and never be reached.
    handlers.removeIf ([] (const OscMessageHandler::Link& h) { return ! h.isAlive(); });

    for (auto& h : handlers)
        if (h.refersTo (handler))
            return;

    // Only a link is stored: the handler stays owned by its creator and may be destroyed while
    // registered, which isAlive then tells.
    handlers.add (handler->getLink());
}

void OSCServer::removeHandler (const OscMessageHandler* handler)
{
    const juce::GenericScopedLock<RscCriticalSection> sl (handlers.getLock());
    handlers.removeIf ([handler] (const OscMessageHandler::Link& h) { return h.refersTo (handler) || ! h.isAlive(); });
}

void OSCServer::addHandler (OscMessageHandler* handler)
{
    registerHandler (handler);
    openPort();
}

void OSCServer::setPortAndAddHandler (OscMessageHandler* handler, int newPort)
{
    if (ready)
        closeSocket();

    port = newPort;
    addHandler (handler);
}

bool OSCServer::holdsHandler (const OscMessageHandler* handler) const
{
    const juce::GenericScopedLock<RscCriticalSection> sl (handlers.getLock());

    for (auto& h : handlers)
        if (h.refersTo (handler) && h.isAlive())
            return true;

    return false;
}

int OSCServer::getPort() const
{
    return port.load();
}

// Hands out a shared copy, so a caller can wait on the socket without the lock and the object
// lives on even if another thread replaces it meanwhile.
std::shared_ptr<juce::DatagramSocket> OSCServer::getSocket() const
{
    const ScopedSocketLock sl (socketLock);
    return socket;
}

//==============================================================================
int OSCServer::negotiateReceiveBuffer (const std::function<int (int)>& applyAndReadBack)
{
    // Ask for about 10 MB and home in on what the system grants by halving steps.
    int request = 10383360, step = 5191680, granted = 0;

    // The step shrinks from 5191680 to 316 in 14 rounds, so the loop ends whatever the system
    // grants.
    do
    {
        granted = applyAndReadBack (request);

        // A grant within one byte of the request counts as success and the next request grows;
        // otherwise it shrinks. If the system grants at most 212992, the requests run 10383360,
        // 5191680, 2595840 and so on towards that limit.
        if (request - granted > 1)
            request -= step;
        else
            request += step;

        step /= 2;
        VornaLog::write ("DEBUG: Receive Buffer is this big: " + juce::String (granted)
                         + ". We will request: " + juce::String (request));
    }
    while (step > 512);

    return granted;
}

// Starts at 1 at the lowest, since binding to port 0 would let the system choose. shouldStop is
// asked only after a failure, so the first candidate is tried even while stopping. With 9110 and
// 9111 taken, a search from 9110 returns 9112.
int OSCServer::searchPort (int firstPort, const std::function<bool (int)>& tryPort,
                           const std::function<bool()>& shouldStop)
{
    for (int candidate = juce::jmax (1, firstPort); candidate <= lastPortNumber; ++candidate)
    {
        if (tryPort (candidate))
            return candidate;

        VornaLog::write ("Error opening port " + juce::String (candidate));

        if (shouldStop())
            break;
    }

    return -1;
}

void OSCServer::openPort()
{
    openPort (true);
}

// Works under the socket lock throughout, so getSocket cannot hand out a half-configured socket.
// The flag bounds the recursion with joinMulticastGroup: the reopening after a failed join passes
// false, so a second failure ends it.
void OSCServer::openPort (bool mayRejoinMulticast)
{
    const ScopedSocketLock sl (socketLock);

    if (threadShouldExit())
        VornaLog::write ("DEBUG: Init OscServer while Paused.");

    closeSocket();

    socket = std::make_shared<juce::DatagramSocket> (false);
    // The framework marks its sockets reusable; a second server must find the port taken.
    socket->setEnablePortReuse (false);
    bool bound = socket->bindToPort (port);

    const auto handle = socket->getRawSocketHandle();
    VornaLog::write ("CRITICAL: Default Receive Buffer is this big: "
                     + juce::String (UdpSocketOptions::getReceiveBufferSize (handle)));
    // Sized before the fallback search, which binds this same socket, so the enlarged buffer
    // carries over to whichever port is found.
    negotiateReceiveBuffer ([handle] (int request)
    {
        UdpSocketOptions::setReceiveBufferSize (handle, request);
        return UdpSocketOptions::getReceiveBufferSize (handle);
    });
    VornaLog::write ("CRITICAL: Assigned Receive Buffer is this big: "
                     + juce::String (UdpSocketOptions::getReceiveBufferSize (handle)));

    ready = socket->waitUntilReady (false, 100) == 1;

    if (! (ready && bound))
    {
        ready = socket->waitUntilReady (false, 100) == 1;

        // The search begins with the wanted port itself, so a passing failure there can still turn
        // out well. A candidate counts only when it is both bound and writable, and each one costs
        // at least the 100 ms sleep.
        const auto found = searchPort (port, [this, &bound] (int candidate)
        {
            bound = socket->bindToPort (candidate);
            juce::Thread::sleep (100);
            ready = socket->waitUntilReady (false, 100) == 1;
            return bound && ready.load();
        }, [this] { return threadShouldExit(); });

        if (found < 0)
        {
            // Left unbound and not ready: the search ran out of ports or was asked to end.
            ready = false;
            return;
        }

        // Later reopenings start from the port found here, not from the one first asked for.
        port = found;
    }

    if (waitUntilReady())
        VornaLog::write ("INFO: OSC server init, will listen to packets on " + juce::String (port));
    else
        VornaLog::write ("Error opening port " + juce::String (port));

    if (shouldJoinMulticasts())
        joinMulticastGroup (mayRejoinMulticast);
}

void OSCServer::closeSocket()
{
    const ScopedSocketLock sl (socketLock);
    ready = false;

    // Shutting down comes before the reset because the receive thread may hold its own copy from
    // getSocket; dropping this pointer alone would leave that socket open.
    if (socket != nullptr)
        socket->shutdown();

    socket.reset();
}

// Waits until the socket can send, in up to 100 rounds of about 101 ms at most, roughly 10 s in
// all. Only the write result decides; the read result is ignored. On failure the socket is shut
// down but kept, and run recognises it by its negative handle and reopens it.
bool OSCServer::waitUntilReady()
{
    const ScopedSocketLock sl (socketLock);

    if (socket == nullptr)
        return false;

    // With polling off, run skips its own wait on the socket and sleeps 5 ms per pass. The earlier
    // value is put back below rather than a plain true.
    const bool wasPolling = polling.exchange (false);
    int writable = 0;

    for (int i = 0; i < 100; ++i)
    {
        writable = socket->waitUntilReady (false, 50);
        socket->waitUntilReady (true, 50);
        juce::Thread::sleep (1);

        if (writable > 0)
            break;
    }

    polling = wasPolling;

    if (writable <= 0)
    {
        VornaLog::write (writable == 0 ? "Sock timeout" : "Sock error");
        socket->shutdown();
    }

    ready = writable > 0;
    return ready;
}

bool OSCServer::joinMulticast (const juce::String& groupAddress)
{
    const ScopedSocketLock sl (socketLock);
    return socket != nullptr && socket->getRawSocketHandle() >= 0 && socket->joinMulticast (groupAddress);
}

bool OSCServer::leaveMulticast (const juce::String& groupAddress)
{
    const ScopedSocketLock sl (socketLock);
    return socket != nullptr && socket->getRawSocketHandle() >= 0 && socket->leaveMulticast (groupAddress);
}

bool OSCServer::joinMulticastGroup()
{
    return joinMulticastGroup (true);
}

bool OSCServer::joinMulticastGroup (bool mayReopen)
{
    const ScopedSocketLock sl (socketLock);

    // The engine's port never joins.
    if (port <= enginePort || socket == nullptr)
        return false;

    // Leaving first lets this be called again on a socket that is already a member, since the
    // system refuses a second join of the same group.
    socket->leaveMulticast (multicastGroup);
    const bool joined = socket->joinMulticast (multicastGroup);
    socket->setMulticastLoopbackEnabled (false);

    if (joined)
        return true;

    VornaLog::write ("CRITICAL: Multicast join failed");

    // One fresh socket and one more join per attempt; where multicast has no route at all,
    // reopening again and again would never end.
    if (mayReopen)
        openPort (false);
    else
        VornaLog::write ("CRITICAL: Multicast join given up, receiving unicast only on port " + juce::String (port));

    // False speaks for the join on this socket; the outcome of the join tried by openPort is not
    // passed back.
    return false;
}

//==============================================================================
void OSCServer::start (int priority)
{
    VornaLog::write ("INFO: OSC server start, will listen to packets on " + juce::String (port));

    {
        // Keeps two callers from both seeing the thread stopped and starting it twice. On a
        // running thread only requestedPriority changes, and run picks it up at the head of a
        // later pass.
        const juce::ScopedLock sl (startLock);
        requestedPriority = priority < 0 ? 9 : priority;

        if (! isThreadRunning())
        {
            // Recorded as applied up front, so the first pass of run does not set the same
            // priority again.
            appliedPriority = requestedPriority.load();
            startThread (toThreadPriority (requestedPriority));
        }
    }

    running = true;
}

// Called by run on the receive thread itself, while start may be on another one and only leaves
// its wish. The exchange stores the new value and yields the old, so setPriority is called only on
// a change.
void OSCServer::applyRequestedPriority()
{
    const auto wanted = requestedPriority.load();

    if (wanted != appliedPriority.exchange (wanted))
        setPriority (toThreadPriority (wanted));
}

// Signals first, because a running loop that finds its socket gone opens a new one. With 2000 ms
// the wait makes up to 401 checks 5 ms apart, which gives receiveBursts time to release the socket
// lock that closeSocket needs.
void OSCServer::stop (int timeoutMs)
{
    signalThreadShouldExit();

    for (int i = 0; i <= timeoutMs / 5 && isThreadRunning(); ++i)
        juce::Thread::sleep (5);

    closeSocket();

    // Not under the socket lock: a receive thread still waiting for it could not end.
    stopThread (timeoutMs);

    {
        const juce::GenericScopedLock<RscCriticalSection> sl (handlers.getLock());

        // Comes after the thread has been stopped, so the receive loop queues nothing more behind
        // these calls.
        for (auto& h : handlers)
        {
            h.use ([] (OscMessageHandler& handler)
            {
                handler.setEnabled (false);
                handler.dismissOldestIncoming (false);
            });
        }
    }

    running = false;
}

// The pools are counted one after the other, not at one moment, so under load the sum is an
// estimate.
int OSCServer::getIncomingBacklog() const
{
    int backlog = decoder != nullptr ? decoder->getPool().getNumJobs() : 0;

    const juce::GenericScopedLock<RscCriticalSection> sl (handlers.getLock());

    for (auto& h : handlers)
        h.use ([&backlog] (OscMessageHandler& handler) { backlog += handler.getPool().getNumJobs(); });

    return backlog;
}

// With decodeOnPool the packet goes to the decoder's queue; without it the job runs on the calling
// thread and is finished on return. True means that the packet reached the decoder, not that a
// handler wanted it.
bool OSCServer::queueDatagram (const void* data, int size, const juce::String& sender)
{
    if (handlers.isEmpty() || decoder == nullptr)
        return false;

    if (decodeOnPool)
    {
        decoder->queueUdpPacket (data, size, sender, handlers, getMessageFilter());
    }
    else
    {
        OscMessageHandler::HandleUDP job (data, size, sender, handlers, decoder.get(), getMessageFilter());
        job.runJob();
    }

    return true;
}

void OSCServer::setMessageFilter (OscMessageHandler::MessageFilter filter)
{
    // An empty function becomes a null pointer, the sign for no filter. The shared object is built
    // before the spin lock is taken, which keeps the locked part down to the pointer assignment.
    auto shared = filter ? std::make_shared<const OscMessageHandler::MessageFilter> (std::move (filter))
                         : OscMessageHandler::MessageFilterPtr();
    const juce::SpinLock::ScopedLockType sl (messageFilterLock);
    messageFilter = std::move (shared);
}

// The returned copy keeps the filter alive for packets already on their way when setMessageFilter
// puts in another.
OscMessageHandler::MessageFilterPtr OSCServer::getMessageFilter() const
{
    const juce::SpinLock::ScopedLockType sl (messageFilterLock);
    return messageFilter;
}

//==============================================================================
void OSCServer::run()
{
    const auto engineB = DeviceConfigFacts::get().getEngineBAddress();
    // Decided once per thread start. Forwarding needs both this device type and the engine port,
    // so a server that openPort had moved to 9111 by then does not forward.
    const bool forward = getOwnDeviceType() == largeModelEngineAType && port == enginePort;

    while (! threadShouldExit())
    {
        applyRequestedPriority();

        int readable = 1;
        auto current = getSocket();

        if (polling)
        {
            if (current != nullptr)
                readable = current->waitUntilReady (true, 100);
            else
                juce::Thread::sleep (100);
        }

        if (threadShouldExit())
        {
            VornaLog::write ("INFO: PORT ENDED");
            return;
        }

        if (readable < 0)
        {
            // A socket that was shut down (a failed readiness check) reports errors for good:
            // it is reopened below instead of being asked again and again.
            const bool shutDown = current != nullptr && current->getRawSocketHandle() < 0;

            if (! shutDown)
            {
                // Other errors are taken as passing: a short pause, then another try on the same
                // socket.
                juce::Thread::sleep (5);
                continue;
            }

            ready = false;
        }
        else
        {
            // Even a wait that brought no data counts as activity here, so silence is measured
            // only inside receiveBursts.
            lastActivity = VornaTime::getApproximateMillisecondCounter();

            if (readable == 0)
                continue;
        }

        if (current == nullptr)
        {
            // closeSocket leaves no socket behind, and a thread that has not been told to exit
            // then binds a new one.
            if (polling)
            {
                ready = false;
                openPort();
            }

            continue;
        }

        if (! polling)
        {
            // A readiness check holds the socket for a while; do not spin meanwhile.
            juce::Thread::sleep (5);
            continue;
        }

        if (! ready)
        {
            const ScopedSocketLock sl (socketLock);
            ready = false;
            VornaLog::write ("CRITICAL: Port was closed reopening ...\n");

            if (socket != nullptr)
                socket->shutdown();

            socket.reset();
            openPort();
            // The local copy still refers to the old socket, so the pass ends here and the next
            // one fetches the new socket.
            continue;
        }

        receiveBursts (forward, engineB);
    }

    VornaLog::write ("CRITICAL: PORT ENDED");
}

// Holds the socket lock from entry until 500 ms pass without data, ready drops, the socket is shut
// down or the thread is to end. Until then other threads wait in whatever needs that lock, such as
// getSocket, joinMulticast or closeSocket.
void OSCServer::receiveBursts (bool forward, const juce::String& engineB)
{
    const ScopedSocketLock sl (socketLock);

    while (! threadShouldExit())
    {
        if (socket == nullptr || ! ready)
            return;

        const auto handle = socket->getRawSocketHandle();

        // A shut-down socket is left to the outer loop, which reopens it.
        if (handle < 0 || socket->waitUntilReady (true, 500) == 0)
            return;

        // Counts 0 to 50, so one burst takes up to 51 datagrams before the silence check and the
        // pause; a result of 0 or less ends it early.
        for (int count = 0; count <= burstLimit; ++count)
        {
            juce::String sender;
            int senderPort = 0;
            const auto n = UdpSocketOptions::receiveDatagramNow (handle, receiveBuffer.get(), receiveBufferBytes,
                                                                 sender, senderPort);

            if (n <= 0)
                break;

            lastActivity = VornaTime::getApproximateMillisecondCounter();
            lastSize = n;

            // Leaving out engine B's own datagrams keeps them from being echoed back to it.
            if (forward && sender != engineB)
                socket->write (engineB, engineBPort, receiveBuffer.get(), n);

            // Byte 0 is skipped, so an address that begins with /LOAD matches, and n >= 5 keeps
            // the comparison within the received bytes. The datagram is still queued as an
            // ordinary message afterwards.
            if (decodeOnPool && n >= 5 && std::memcmp (receiveBuffer.get() + 1, "LOAD", 4) == 0)
                runLoadTest (receiveBuffer.get(), n, sender);

            if (n >= receiveBufferBytes)
                VornaLog::write ("Hitting a limit here.");

            queueDatagram (receiveBuffer.get(), n, sender);

            if (threadShouldExit())
            {
                VornaLog::write ("INFO: PORT ENDED");
                return;
            }
        }

        const auto now = VornaTime::getApproximateMillisecondCounter();

        // Keeps the difference below from going under zero: in unsigned 32-bit arithmetic 5000 -
        // 5010 is 4294967286, which would pass for a long silence and force a reopening.
        if (lastActivity > now)
            lastActivity = now;

        // Reached when the socket keeps reporting readiness but yields no datagram, since a quiet
        // one has already left after 500 ms. Clearing ready makes the next pass return, and run
        // can then reopen the socket.
        if (now - lastActivity > silenceBeforeReopenMs)
            ready = false;

        juce::Thread::sleep (5);
    }
}

//==============================================================================
void OSCServer::runLoadTest (const char* data, int size, const juce::String& sender)
{
    // A diagnostic that makes up to a million packets on request: only for this machine
    // or while debugging; otherwise the datagram is just another message.
    if (! isDiagnosticSenderAllowed (sender))
        return;

    oscpkt::PacketReader reader (data, (size_t) size);

    while (auto* message = reader.popMessage())
    {
        std::int32_t count = 35000, pauseMicroseconds = 0;
        std::string prefix = "/ZX/x/";
        float lossPercent = 0.0f;
        bool useBundles = false;

        auto args = message->arg();

        // The arguments are positional: each is read only if those before it had the expected
        // type. With 500 followed by a string, the count is 500 and the rest keep their defaults.
        if (args.isInt32())
        {
            args.popInt32 (count);

            if (args.isInt32())
            {
                args.popInt32 (pauseMicroseconds);

                if (args.isStr())
                {
                    args.popStr (prefix);

                    if (args.isFloat())
                    {
                        args.popFloat (lossPercent);

                        if (args.isBool())
                            args.popBool (useBundles);
                    }
                }
            }
        }

        // Bounded before use, so a negative count generates no messages.
        count = juce::jlimit (0, maxLoadTestMessages, (int) count);
        const auto prefixText = juce::String::fromUTF8 (prefix.data(), (int) prefix.size());
        VornaLog::write (prefixText);

        const auto started = VornaTime::getMillisecondCounter();
        // The width of the largest number gives the addresses equal length: a count of 250 runs
        // from /ZX/x/001 to /ZX/x/250.
        const int digits = juce::String (count).length();
        juce::Random random;
        random.setSeedRandomly();

        oscpkt::PacketWriter writer;
        int used = 0, inPacket = 0, packets = 0;
        juce::int64 bytes = 0;

        // Finishes the packet being built and queues it in the decoder directly, without the
        // socket. Returning on an empty packet lets the call after the loop flush a last, partly
        // filled bundle and do nothing when none is pending.
        auto sendPacket = [&]
        {
            if (inPacket == 0)
                return;

            if (useBundles)
                writer.endBundle();

            size_t packetSize = 0;

            if (writer.isOk())
                packetSize = writer.packetSize();
            else
                std::cerr << "Invalid argument found.\n";

            if (pauseMicroseconds > 0)
                std::this_thread::sleep_for (std::chrono::microseconds (pauseMicroseconds));

            if (packetSize > 0)
                decoder->queueUdpPacket (writer.packetData(), (int) packetSize, sender, handlers, getMessageFilter());

            ++packets;
            // The 28 bytes added per packet are the UDP overhead that the closing log line
            // mentions.
            bytes += (juce::int64) packetSize + 28;
            writer.init();
            inPacket = 0;
        };

        for (int k = 1; k <= count && ! threadShouldExit(); ++k)
        {
            // Simulated loss: a number is left out when the draw falls below lossPercent, so 25
            // drops about one in four. The first and last are sent even at 100.
            if (! (random.nextDouble() * 100.0 >= lossPercent || k == 1 || k == count))
                continue;

            oscpkt::Message generated ((prefixText + zeroPadded (k, digits)).toStdString());
            generated.pushInt32 (k).pushInt32 (count);
            ++used;

            if (useBundles && inPacket == 0)
                writer.startBundle();

            writer.addMessage (generated);
            ++inPacket;

            // Without bundles each message is a packet of its own. A bundle is sent once it has
            // reached 1024 bytes, so it can end somewhat above that.
            if (! useBundles || writer.packetSizeSoFar() >= 1024)
                sendPacket();
        }

        sendPacket();

        VornaLog::write ("Took " + juce::String (VornaTime::getMillisecondCounter() - started) + " ms to send "
                         + juce::String (used) + " messages with a total of " + juce::String (bytes)
                         + " bytes (incl. UDP overhead) in " + juce::String (packets) + " Packets. \n");
    }
}

void OSCServer::shutDownSocketForTesting()
{
    const ScopedSocketLock sl (socketLock);

    // Unlike closeSocket this keeps the pointer, so run meets a socket with a negative handle and
    // has to reopen it.
    if (socket != nullptr)
        socket->shutdown();
}

// run reads the type once as it begins, so a change takes effect only for threads started
// afterwards.
void OSCServer::setOwnDeviceTypeForTesting (int deviceType) noexcept
{
    ownDeviceTypeForTesting = deviceType;
}

//==============================================================================
OSCServer* findServerOfHandler (const OscMessageHandler* handler)
{
    // The lock order is the server list first, then a server's handler list inside holdsHandler.
    // Code holding a handler list's lock must not call this, or two threads could wait for each
    // other.
    auto& list = getServerList();
    const juce::ScopedLock sl (list.lock);

    for (auto* server : list.servers)
        if (server->holdsHandler (handler))
            return server;

    return nullptr;
}

// An index out of range gives null, as the framework's array answers with a default value. The
// list lock ends on return, so the caller has to ensure that the server lives on.
OSCServer* getServer (int index)
{
    auto& list = getServerList();
    const juce::ScopedLock sl (list.lock);
    return list.servers[index];
}

int getNumServers()
{
    auto& list = getServerList();
    const juce::ScopedLock sl (list.lock);
    return list.servers.size();
}

void logResumed()
{
    VornaLog::write ("RESUMED");
}
