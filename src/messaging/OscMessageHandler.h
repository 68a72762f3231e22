#pragma once

#include "OscAddress.h"
#include "OscPacket.h"
#include "RecycledAllocation.h"
#include "RscCriticalSection.h"
#include "VornaThreadPool.h"

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

class VornaOscMeasure;

// The base of every object that receives OSC: a name, accepted address prefixes and one
// worker thread of its own, on which queued messages run one at a time in queue order.
class OscMessageHandler
{
    struct Registration;

public:
    // A reference to a handler for threads that may meet it while it is going: a use holds
    // the handler's destruction off until it ends, and a handler that has begun to shut
    // down is used no more. Cheap to copy; the empty link refers to nothing.
    class Link
    {
    public:
        Link() = default;
        Link (OscMessageHandler* handler);

        // Runs fn with the handler while it is alive; false (fn not run) once it is going.
        template <typename Fn>
        bool use (Fn&& fn) const
        {
            const Use scope (registration.get());

            if (auto* handler = scope.get())
            {
                std::forward<Fn> (fn) (*handler);
                return true;
            }

            return false;
        }

        bool refersTo (const OscMessageHandler* handler) const noexcept;
        bool isAlive() const;

    private:
        class Use
        {
        public:
            explicit Use (Registration* registration);
            ~Use();
            OscMessageHandler* get() const noexcept { return handler; }

        private:
            Registration* const registration;
            OscMessageHandler* handler = nullptr;

            JUCE_DECLARE_NON_COPYABLE (Use)
        };

        std::shared_ptr<Registration> registration;
    };

    // One received message, shared by every job and handler that receives it.
    class HandleOSC : public juce::ReferenceCountedObject, public RecycledAllocation<HandleOSC>
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<HandleOSC>;

        // address may be null: dispatchToHandler then derives it from the message.
        HandleOSC (const juce::String& source, std::unique_ptr<oscpkt::Message> message,
                   std::unique_ptr<OscAddress> address, bool relayed);
        ~HandleOSC() override;

        const juce::String source;
        const std::unique_ptr<oscpkt::Message> message;
        std::unique_ptr<OscAddress> address;
        std::atomic<int> dismissalKey { 0 };
        bool relayed = false;
        juce::String clientId;

        // The message's trailing identifier argument (getTrailingIdArgument), read once.
        juce::String trailingId;

        // The number of packets in existence that a handler has still to take: a packet whose
        // last job has finished no longer counts while it waits to be freed.
        static int getNumLive() noexcept;

        // Called by a finished job that holds the packet: uncounts it when no one else does.
        void jobDoneWith() noexcept;

    private:
        std::atomic<bool> counted { true };

        JUCE_DECLARE_NON_COPYABLE (HandleOSC)
    };

    // A queued message on the handler's pool.
    class OscJob : public VornaPoolJob, public RecycledAllocation<OscJob>
    {
    public:
        OscJob (HandleOSC::Ptr packet, OscMessageHandler* handler);

        JobStatus runJob() override;
        void finishedAwaitingDeletion() noexcept override;

        // "OSC Handler: " and the address, made only when asked.
        juce::String getJobName() const override;

        const HandleOSC::Ptr packet;
        const juce::WeakReference<OscMessageHandler> handler;
        std::atomic<juce::uint32> started { 0 };
        std::atomic<juce::uint32> runLimit { 5000 };
        const juce::uint32 created;

    private:
        const bool addressKnownWhenQueued;
    };

    // The handlers registered with one receive server, in registration order.
    using HandlerArray = juce::Array<Link, RscCriticalSection>;

    // A receive server's test of each received message, before any handler sees it: the
    // sender's address text and the message's address without "/Relayed"; false drops it.
    using MessageFilter = std::function<bool (const juce::String& sender, const juce::String& addressText)>;
    using MessageFilterPtr = std::shared_ptr<const MessageFilter>;

    // One received datagram, decoded on the decoding handler's worker thread: parsed (or
    // inflated and parsed), unpacked, and every message handed to each matching handler.
    // Kept for reuse by the thousand: a receiving thread that runs ahead of its decoding
    // worker gets its blocks back in bursts of as many.
    class HandleUDP : public VornaPoolJob, public RecycledAllocation<HandleUDP, 2048>
    {
    public:
        HandleUDP (const void* data, int size, const juce::String& sender, HandlerArray& serverHandlers,
                   OscMessageHandler* decoder, MessageFilterPtr filter = {});
        ~HandleUDP() override;

        JobStatus runJob() override;

        // The number of datagram jobs in existence.
        static int getNumLive() noexcept;

        // The most bytes that a datagram, or what it inflates to, may hold.
        static constexpr int maxDatagramSize = 131072;

    private:
        JobStatus decode();

        // A decoded datagram waiting to be freed no longer counts as live.
        void finishedAwaitingDeletion() noexcept override { uncount(); }
        void uncount() noexcept;
        std::atomic<bool> counted { true };

        // Small datagrams (nearly all) are kept inline, saving an allocation per datagram.
        static constexpr int inlineSize = 512;
        char inlineData[inlineSize];
        juce::HeapBlock<char> heapData;
        char* data;
        const int size;
        const juce::String sender;
        HandlerArray& serverHandlers;
        OscMessageHandler* const decoder;
        const MessageFilterPtr filter;
        juce::HeapBlock<char> inflateBuffer;
        const juce::uint32 created;

        JUCE_DECLARE_NON_COPYABLE (HandleUDP)
    };

    // While one is open on a thread, the jobs that this thread queues on handlers' pools wake
    // no worker at once: the workers are woken together by releaseHeldWakes, called after at
    // most maxHeldWakes jobs and by the decoding of a datagram when no further datagram is
    // queued (or its worker is about to wait). A busy worker takes the jobs as it would; an
    // idle one wakes once for the lot instead of once per job. The jobs are queued at once, in
    // order, so what the queues hold (and dismiss) is the same.
    class ScopedHeldWakes
    {
    public:
        ScopedHeldWakes() noexcept;
        ~ScopedHeldWakes();

        JUCE_DECLARE_NON_COPYABLE (ScopedHeldWakes)
    };

    static constexpr int maxHeldWakes = 64;
    static void releaseHeldWakes();

    explicit OscMessageHandler (const juce::String& name);
    virtual ~OscMessageHandler();

    // Entry for a message that arises inside the process (for example from a link).
    virtual void handleIncomingMessage (const juce::String& source, const oscpkt::Message& message,
                                        const juce::String& addressText, bool relayed);

    // Queues a shared packet as a job on this handler's pool.
    virtual void queueOscPacket (HandleOSC::Ptr packet);

    // Removes the queued jobs that are not running, waiting up to 2000 ms for running ones.
    virtual void dismissOldestIncoming (bool log);

    // Empties this pool (1000 ms for running jobs), then every handler's queue.
    virtual void dismissAllIncoming (bool log);

    // The subclass's message handler; runs on this handler's worker thread for queued
    // messages, or on a receive server's decoding thread for messages handled at once.
    virtual bool handleOSC (const juce::String& source, const oscpkt::Message& message,
                            const OscAddress& address, bool relayed);

    // The address a handler stands for when a sender delivers messages to it in-process
    // (a console translator keeps its console's address); none by default.
    virtual juce::IPAddress getLocalDeliveryAddress() const { return {}; }

    void setAddressPrefix (const juce::String& prefix);
    void addAddressPrefix (const juce::String& prefix);
    void removeAddressPrefix (const juce::String& prefix);
    bool acceptsAddress (const juce::String& addressText) const;
    juce::StringArray getAddressPrefixes() const;

    static void dispatchToHandler (const HandleOSC::Ptr& packet, OscMessageHandler* handler);

    // Called by a receive server on its thread for every datagram: queues one decoding job
    // on this (decoding) handler's pool. Returns the number of datagram jobs alive on entry.
    int queueUdpPacket (const void* data, int size, const juce::String& sender, HandlerArray& serverHandlers,
                        MessageFilterPtr filter = {});

    // With dismiss-superseded on: removes one queued, not running job at index 20 or beyond
    // whose dismissal key equals the probe key; reports jobs that run too long.
    void dismissDoubleIncomingJobs (const juce::String& addressText, int probeKey);

    const juce::String& getHandlerName() const noexcept { return handlerName; }
    Link getLink() noexcept { return Link (this); }
    VornaThreadPool& getPool() noexcept { return pool; }

    // Disables the handler and stops its worker, waiting up to timeoutMs for a running job
    // (a wait of that job for the message-manager lock gives up); false when it still runs.
    bool stopRunningJob (int timeoutMs)
    {
        enabled = false;
        return pool.stopRunningJobs (timeoutMs);
    }

    bool isEnabled() const noexcept { return enabled.load(); }
    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }

    bool getDismissSuperseded() const noexcept { return dismissSuperseded.load(); }
    void setDismissSuperseded (bool shouldDismiss) noexcept { dismissSuperseded = shouldDismiss; }

    bool isDismissing() const noexcept { return dismissing.load(); }
    void clearDismissing() noexcept { dismissing = false; }

    // Order and loss receivers; set only on a receive server's decoding handler.
    VornaOscMeasure* testReceiverA = nullptr;
    VornaOscMeasure* testReceiverB = nullptr;

protected:
    // Stops the handler: leaves the process-wide list, drops queued jobs and waits for the
    // running one. Subclasses call it first in their destructors, so that no job runs into
    // a half-destroyed object; the base destructor calls it again (it is idempotent).
    void shutDownHandler();

private:
    void queueJob (HandleOSC::Ptr packet);
    void dismissSupersededJob (int probeKey);

    juce::StringArray prefixes;
    juce::OwnedArray<OscAddress> prefixAddresses;
    mutable juce::CriticalSection prefixLock;

    const juce::String handlerName;
    const std::shared_ptr<Registration> registration;
    std::atomic<bool> dismissing { false }, enabled { true }, dismissSuperseded { true }, shutDown { false };
    VornaThreadPool pool;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OscMessageHandler)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscMessageHandler)
};

// The last argument when it is a string of exactly 4 or 32 characters (the client
// identifier that senders append), else the empty string.
juce::String getTrailingIdArgument (const oscpkt::Message& message);

// True for the addresses whose queued copies may be superseded by a newer one.
bool shouldCheckPendingJobsFor (const juce::String& addressText);

// The process-wide OSC debug level that gates diagnostics (0 at start).
void setOscDebugLevel (int level);
int getOscDebugLevel() noexcept;

// Diagnostic traffic (load tests, order and loss bursts) makes work on request, so it is
// run only for datagrams from this machine's own addresses or while the debug level is 1
// or more.
bool isDiagnosticSenderAllowed (const juce::String& senderAddress);

// "Osc Statistics disabled" at level 0, else the counts and times per address key.
juce::String getIncomingOscStatistics();
void resetIncomingOscStatistics();
