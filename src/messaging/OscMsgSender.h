#pragma once

#include "FaderLawSettings.h"
#include "OscMessageHandler.h"
#include "OscPacket.h"
#include "RscCriticalSection.h"
#include "SenderIdentity.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class VornaOscMeasure;

// The one way the system sends OSC over UDP. Producers on any thread queue messages;
// the thread "OscMsgSender" (started by the first message or broadcast queued, so that
// it never runs while a derived sender is still being built) wakes at least every 15 ms,
// gathers what was queued into
// bundles per target, compresses large datagrams and writes them. It also drops
// superseded duplicates, writes pings at once, appends the sender's identity, copies
// messages to secondary devices, broadcasts, and delivers messages in-process.
class OscMsgSender : public juce::Thread,
                     public juce::ChangeListener
{
public:
    // One queued message.
    struct OutgoingPacket
    {
        OutgoingPacket() = default;

        // Makes this entry the given message, with the sender's id appended when one is
        // given; the entry's earlier room is reused.
        void fill (const juce::IPAddress& target, const oscpkt::Message& message, const std::string* id, int port,
                   int pauseNs);

        // The same, stamped with a reading of the millisecond counter the caller made.
        void fill (const juce::IPAddress& target, const oscpkt::Message& message, const std::string* id, int port,
                   int pauseNs, juce::uint32 now);

        // Whether the entry's room is small enough to be kept for a later message.
        bool isWorthKeeping() const noexcept;

        // 64-bit string hash of target text + port + address, the key of duplicate dismissal;
        // the part of target and port is kept from the previous call on the same thread.
        static juce::int64 makeKey (const juce::IPAddress& target, int port, const std::string& address);

        juce::IPAddress target;
        oscpkt::Message message;
        int port = 0;
        int pause = 0;
        juce::uint32 queuedAt = 0;
        juce::int64 key = 0;
    };

    // A further processor that gets copies of some of what is sent to the current target.
    struct SecondaryDevice
    {
        juce::String name, id;
        juce::IPAddress address;
        int port = 0;
        int deviceType = 0;
        int kind = 2; // 3 when the name ends with "_)"
    };

    class ConnectionChangeListener
    {
    public:
        virtual ~ConnectionChangeListener() = default;
        virtual void connectionChanged (int reasonCode, bool async) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (ConnectionChangeListener)
    };

    static constexpr int secondaryDeviceAddedCode = 5008;
    static constexpr int broadcastPort = 9110;
    static constexpr int compressionThreshold = 1458;

    OscMsgSender();
    ~OscMsgSender() override;

    // The process-wide instance (created on first use); null while it is being created.
    static OscMsgSender* getInstance();

    // Ends the process-wide instance's send thread before the process ends (the instance
    // stays): running on into the exit, the thread would use the framework's statics while
    // they are destroyed.
    static void stopInstanceBeforeExit();

    // Ends the send thread within 2 s and sends once more what was queued until then; a
    // message queued later starts no thread.
    void stopBeforeExit();

    // The messages of the batch that the send thread is working on.
    int getNumBeingSent() const;

    //==============================================================================
    virtual void sendMessage (const juce::IPAddress& target, int port, const oscpkt::Message& message,
                              bool withoutId = false, bool deliverLocally = true, int pauseNs = 0,
                              bool forwardToSecondaries = true);

    void sendAndDestroy (const juce::IPAddress& target, int port, oscpkt::Message message,
                         bool withoutId = false, bool deliverLocally = true, int pauseNs = 0);

    void sendToMany (const juce::IPAddress& target, int port, const std::vector<oscpkt::Message>& messages,
                     bool withoutId = false, bool deliverLocally = true, int pauseNs = 0);

    // Drops everything queued for unicast; waiting broadcasts are kept.
    void flushOutgoingMessages();

    virtual int getTechnicianMode() const;

    //==============================================================================
    void setPacketLimit (int nanoseconds);
    int getPacketLimit() const noexcept;
    int updateDoubleMessageCheckCount();
    void setNumberToCheck (int n) noexcept { numberToCheck = n; }
    int getNumberToCheck() const noexcept { return numberToCheck; }
    bool isDismissingDoubles() const noexcept { return dismissDoubles; }
    void setUseCompression (bool shouldCompress) noexcept { useCompression = shouldCompress; }
    bool isUsingCompression() const noexcept { return useCompression; }

    // The fader law of the application settings (cached on first use).
    float getMasterMidGain()           { return faderLaw.getMasterMidGain(); }
    float getChannelMidGain()          { return faderLaw.getChannelMidGain(); }
    float getMasterPeakGain()          { return faderLaw.getMasterPeakGain(); }
    float getChannelPeakGain()         { return faderLaw.getChannelPeakGain(); }
    float getMasterPeakGainDb()        { return faderLaw.getMasterPeakGainDb(); }
    float getChannelPeakGainDb()       { return faderLaw.getChannelPeakGainDb(); }
    bool setMasterPeakGainDb (float dB)  { return faderLaw.setMasterPeakGainDb (dB); }
    bool setChannelPeakGainDb (float dB) { return faderLaw.setChannelPeakGainDb (dB); }
    float getMasterFaderExponent()     { return faderLaw.getMasterFaderExponent(); }
    float getChannelFaderExponent()    { return faderLaw.getChannelFaderExponent(); }

    // The identity that outgoing messages carry (see SenderIdentity).
    bool createUuid()                   { return identity.createUuid(); }
    void applyUuidForm()                { identity.applyUuidForm(); }
    juce::String getUuid()              { return identity.getUuid(); }
    juce::String getVersionText()       { return identity.getVersionText (getTechnicianMode()); }

    juce::String getUserName() const;
    juce::String getUserBaseName() const;
    bool userNameEndsWithBracket() const;
    void setUserName (const juce::String& name);

    //==============================================================================
    void addConnectionChangeListener (ConnectionChangeListener* listener);
    // Takes the listener off the list and returns once no other thread is inside one of its
    // calls, so that its owner may be deleted right after; from within its own call it
    // returns at once.
    void removeConnectionChangeListener (ConnectionChangeListener* listener);
    void notifyConnectionChange (int reasonCode);

    //==============================================================================
    // Secondary devices
    void addSecondaryDevice (const juce::String& name, const juce::String& id, const juce::IPAddress& address,
                             int port, int deviceType);
    void clearSecondaryDevices();
    int getNumSecondaryDevices() const;
    juce::String getSecondaryDeviceName (int index) const;
    juce::String getSecondaryDeviceId (int index) const;
    int getSecondaryDeviceKind (int index) const;
    juce::String getSecondaryDeviceAddress (int index) const;
    int getSecondaryDevicePort (int index) const;
    juce::String getSecondaryDeviceNameByIp (const juce::IPAddress& address) const;

    // A copy of the list, empty when there is none.
    juce::Array<SecondaryDevice> getSecondaryDeviceList() const;

    // The list's lock, for callers that read or rebuild the list as a whole.
    const RscCriticalSection& getSecondaryDeviceLock() const noexcept { return secondaryDevices.getLock(); }
    bool shouldForwardToSecondary (const oscpkt::Message& message, int index, int userMode) const;

    //==============================================================================
    // Broadcasts
    void broadcastMessage (const oscpkt::Message& message, bool withoutId = false);
    void sendToBroadcastAddresses (int port, oscpkt::Message message);

    //==============================================================================
    // Local delivery: each handler stands for the address it reports (getLocalDeliveryAddress).
    void addLocalHandler (OscMessageHandler* handler);
    bool hasLocalHandlers() const { return ! getLocalHandlers()->empty(); }
    void deliverLocally (const juce::IPAddress& target, const oscpkt::Message& message);
    void deliverLocallyAll (const juce::IPAddress& target, std::vector<oscpkt::Message> messages);

    //==============================================================================
    // Packet writing
    void sendPendingMessages();
    int writePacket (const juce::String& address, int port, const void* data, int size);
    int writeToSocket (const juce::String& address, int port, const void* data, int size);
    void closeSocket();

    // For tests: the number of queued unicast entries, and a switch that holds the send
    // passes back, so that a test can queue several messages before one pass takes them.
    int getNumQueued() const;
    void holdPassesForTesting (bool shouldHold) noexcept { passesHeld = shouldHold; }

    // For tests: the socket's readiness (positive ready, 0 timed out, negative an error) and
    // the result of each write (bytes written) come from these instead of the socket, so
    // that a test can make the network fail; nothing is then written to the socket.
    struct TransportHooks
    {
        std::function<int (int timeoutMs)> waitUntilReady;
        std::function<int (const juce::String& address, int port, const void* data, int size)> write;
    };

    void setTransportHooksForTesting (TransportHooks hooks);

    // For tests: the entries a pass kept because the network was not ready (-1 while a
    // pass runs).
    int getNumKeptForTesting() const;

    // Entries kept across passes that could not send are dropped beyond this number.
    static constexpr int maxKeptEntries = 100000;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    using LocalHandlerList = std::vector<OscMessageHandler::Link>;

    void run() override;

    // Starts the send thread on the first call; later calls (and calls once the destructor
    // has begun) do nothing.
    void startSendThreadOnce();

    void dismissQueuedDuplicates (const OutgoingPacket& newEntry);
    std::unique_ptr<OutgoingPacket> takeSpareEntryLocked();
    void keepSpareEntries (std::vector<OutgoingPacket*>& sent);
    void createSocketIfNeeded();
    int waitUntilSocketReady (int timeoutMs);
    int writeToTransport (const juce::String& address, int port, const void* data, int size);
    void mergeQueueIntoKeptEntries();
    void dropBroadcasts();
    void noteWriteResult (const juce::String& address, int port, int size, int result, juce::uint32 took);
    void sendBroadcastPackets (int readiness);
    // Producers on any thread add to the broadcast queue under its lock: it is counted
    // under it too. The packets are the send pass's own.
    int getNumQueuedBroadcasts() const;
    std::shared_ptr<const LocalHandlerList> getLocalHandlers() const;
    void removeGoneLocalHandlers();
    SecondaryDevice getSecondaryDevice (int index) const;
    bool hasSecondaryDevices() const noexcept { return numSecondaryDevices.load (std::memory_order_relaxed) > 0; }

    // queue and pass
    juce::OwnedArray<OutgoingPacket, RscCriticalSection> queue;
    juce::OwnedArray<OutgoingPacket, RscCriticalSection> working;

    // Entries of sent messages, kept under the queue's lock for the next messages: the
    // calling threads then allocate nothing that the send thread frees.
    static constexpr size_t maxSpareEntries = 512;
    std::vector<std::unique_ptr<OutgoingPacket>> spareEntries;
    std::vector<OutgoingPacket*> sentEntries; // the send thread's, during a pass
    oscpkt::PacketWriter passWriter;           // the datagram being built; its room serves the next
    RscCriticalSection passLock;

    // broadcasts
    juce::OwnedArray<oscpkt::Message, RscCriticalSection> broadcastQueue;
    juce::OwnedArray<oscpkt::PacketWriter, RscCriticalSection> broadcastPackets;

    // socket
    std::unique_ptr<juce::DatagramSocket> socket;
    RscCriticalSection socketLock;
    bool socketReady = false;
    int errors = 0, successes = 0;
    juce::Array<juce::IPAddress> blacklist;
    int currentPause = 0, lastOctet = -1;
    std::atomic<int> packetLimit { 10 };
    int floodLimit = 100000;
    std::atomic<bool> abortFlag { false }, passesHeld { false };
    std::atomic<int> waitTime { 15 };
    std::once_flag sendThreadStart;
    const int shortWaitTime = 15;

    std::atomic<juce::int64> nextBackupTime { 0 };
    bool dismissDoubles = true;
    std::atomic<int> numberToCheck { 20 };
    std::atomic<bool> useCompression { true };

    juce::String userName;
    juce::CriticalSection userNameLock;
    juce::StringArray commandAddresses;

    juce::Array<SecondaryDevice, RscCriticalSection> secondaryDevices;
    std::atomic<int> numSecondaryDevices { 0 }; // the list's size, set under its lock: read per message without it
    // Copied on change: a delivery walks the list it took, while handlers register from
    // other threads; the links keep each handler alive while a message is queued to it.
    std::shared_ptr<const LocalHandlerList> localHandlers { std::make_shared<LocalHandlerList>() };
    juce::SpinLock localHandlersLock;
    std::atomic<bool> anyLocalHandlers { false }; // the list is not empty; set under its lock
    // Changes are notified from the message thread and from handler threads alike: the list
    // is read and changed under its lock, and its listeners are called on a copy without it.
    // The calls under way are listed, so that a removal can wait for them.
    struct ListenerCall
    {
        ConnectionChangeListener* listener;
        std::thread::id thread;
    };
    juce::Array<juce::WeakReference<ConnectionChangeListener>> connectionListeners;
    std::vector<ListenerCall> connectionListenerCalls;
    std::mutex connectionListenersLock;
    std::condition_variable connectionListenerCallEnded;

    std::shared_ptr<const TransportHooks> transportHooks;
    juce::SpinLock transportHooksLock;

    std::shared_ptr<VornaOscMeasure> measurement;
    FaderLawSettings faderLaw;
    SenderIdentity identity;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OscMsgSender)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscMsgSender)
};

// Whether a newer queued message for the same target, port and address may replace an older one.
bool isDismissableOutgoingAddress (const std::string& address);

/** Whether the message's effect depends on the state it finds (a link or unlink, a swap, a
    decrement, a mute or solo toggle): two of them are never folded into one. */
bool isOrderDependentMessage (const oscpkt::Message& message);

/** Whether a queued message for the same target, port and address may be replaced by this
    one: its address is dismissable and the message is no order-dependent one. */
bool isDismissableOutgoingMessage (const oscpkt::Message& message);

// The counts of sent messages per address key and the socket timings.
juce::String getOutgoingOscStatistics();
