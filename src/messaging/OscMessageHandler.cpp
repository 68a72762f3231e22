/*
 * Queues received OSC messages on each handler's own pool and runs them there, while links let
 * other threads reach a handler that may be shutting down. A message becomes a shared packet,
 * queueJob wraps it in a job, and the job passes it through dispatchToHandler to the subclass's
 * handleOSC. Before queueing, a process-wide packet count guards against a runaway backlog and an
 * older queued copy may be dropped. Shutdown has a fixed order: leave the handler list, end the
 * uses through links, disable queueing, then drain the pool. Wake-ups can be held back per thread
 * and released together.
 */
#include "OscMessageHandler.h"

#include "OscAddresses.h"
#include "OscMessageText.h"
#include "VornaLog.h"
#include "VornaTime.h"
#include "DeviceConfigFacts.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace
{
    // Each on a cache line of its own: the count changes with every queued message on
    // several threads, the level is read as often.
    alignas (64) std::atomic<int> livePackets { 0 };
    alignas (64) std::atomic<int> oscDebugLevel { 0 };

    // Every live handler, for dismissAllIncoming.
    struct HandlerList
    {
        juce::CriticalSection lock;
        juce::Array<OscMessageHandler::Link> handlers;
    };

    // The list is built on first use, so a handler constructed during static initialisation finds
    // it ready.
    HandlerList& getHandlerList()
    {
        static HandlerList list;
        return list;
    }

    struct IncomingStatistics
    {
        juce::CriticalSection lock;
        std::map<juce::String, juce::int64> counts, totals;
        std::atomic<juce::uint32> start { 0 };
    };

    IncomingStatistics& getStatistics()
    {
        static IncomingStatistics statistics;
        return statistics;
    }


    // Whether queued copies of an address may be superseded, decided once per address text
    // on each thread (the answer depends on the text alone).
    bool isSupersedableAddress (const OscAddress& address)
    {
        // One slot of the per-thread cache. A colliding address overwrites the slot, which costs a
        // new decision but cannot give a wrong one, because the text is compared before the answer
        // is used.
        struct Entry
        {
            juce::String text;
            bool supersedable = false;
        };

        thread_local std::array<Entry, 64> cache;
        // The unsigned cast keeps the slot between 0 and 63 for negative hashes too: -1 becomes
        // 4294967295, which falls in slot 63.
        auto& entry = cache[(juce::uint32) address.getHash() % cache.size()];

        // The addresses that the decoding makes of one received text share that text, which is
        // then not compared character by character.
        const auto& text = address.getText();
        // The entry's copy shares the string's reference-counted buffer and so keeps it allocated.
        // An equal pointer therefore means the same text, not a new string at a reused place.
        const bool same = entry.text.getCharPointer() == text.getCharPointer()
                          || (entry.text.isNotEmpty() && entry.text == text);

        if (! same)
        {
            entry.text = address.getText();
            entry.supersedable = shouldCheckPendingJobsFor (entry.text);
        }

        return entry.supersedable;
    }

    // The wake-ups held back on this thread: the handlers whose workers are still to be woken.
    struct HeldWakes
    {
        // scopes counts the nested ScopedHeldWakes on this thread; jobs counts what was queued
        // since the last release, over all handlers together.
        int scopes = 0, jobs = 0;
        std::vector<OscMessageHandler::Link> handlers;
    };

    thread_local HeldWakes heldWakes;

    // Called on a handler's worker after a message has been processed, with the time in
    // milliseconds that it took.
    void recordStatistics (const juce::String& addressText, juce::uint32 now, juce::uint32 duration)
    {
        auto& s = getStatistics();

        juce::uint32 expected = 0;
        // Zero means that no period has begun, so the first message recorded after the start or a
        // reset sets the beginning and later ones leave it alone.
        s.start.compare_exchange_strong (expected, now);

        // Dropping the digits groups the channels of one kind: "/input/12/gain" and
        // "/input/7/gain" are both counted under "/input//gain".
        const auto key = addressText.removeCharacters ("0123456789");
        // The lock is only tried, so a worker loses a sample rather than waiting for a report or
        // another worker.
        const juce::ScopedTryLock stl (s.lock);

        if (stl.isLocked())
        {
            s.counts[key] += 1;
            s.totals[key] += duration;
        }
    }
}

//==============================================================================
// What a handler's links share: the handler while it lives, and how many uses are running.
// A use takes no lock (it runs for every message a receive server dispatches): it counts
// itself and then reads the handler, while retiring clears the handler and then reads the
// count, so that one of the two always sees the other.
struct OscMessageHandler::Registration
{
    // identity keeps the handler's address after retire has cleared handler. It serves for
    // comparison, so a link can still be matched to its handler.
    explicit Registration (OscMessageHandler& h) : handler (&h), identity (&h) {}

    // Ends every use: the handler is used no more, and this waits for the uses that run on
    // other threads (a use on the calling thread itself cannot end while it waits).
    void retire()
    {
        // Set before the count is read, while useEnded lowers the count before it reads this flag.
        // Either the count is already seen lowered here or the ending use sees the flag and
        // notifies; with another order a wake could be lost.
        retiring = true;
        handler = nullptr;
        // Nested uses are counted one by one. If this thread is inside two uses of the handler,
        // the wait ends when users has fallen to 2, as waiting for 0 would block for good.
        const int own = (int) std::count (usesOfThisThread().begin(), usesOfThisThread().end(), this);

        std::unique_lock<std::mutex> sl (lock);
        idle.wait (sl, [this, own] { return users.load() <= own; });
    }

    // Called by a use that ends: wakes a retiring thread.
    void useEnded()
    {
        // Lowered before retiring is read; retire relies on this order.
        --users;

        if (retiring.load())
        {
            // Taken so that the wake cannot fall between the retiring thread's look and its wait.
            {
                const std::lock_guard<std::mutex> sl (lock);
            }

            idle.notify_all();
        }
    }

    // Holds one entry for each running use on this thread, duplicates included, so that retire can
    // tell its own thread's uses from those of others.
    static std::vector<const Registration*>& usesOfThisThread()
    {
        thread_local std::vector<const Registration*> uses;
        return uses;
    }

    std::mutex lock;
    std::condition_variable idle;
    std::atomic<OscMessageHandler*> handler;
    std::atomic<bool> retiring { false };
    const OscMessageHandler* const identity;
    std::atomic<int> users { 0 };
};

// The link shares ownership of the registration, not of the handler, so it can outlive the handler
// and still find out that it is gone.
OscMessageHandler::Link::Link (OscMessageHandler* handler)
    : registration (handler != nullptr ? handler->registration : nullptr)
{
}

bool OscMessageHandler::Link::refersTo (const OscMessageHandler* handler) const noexcept
{
    return registration != nullptr && registration->identity == handler;
}

// The answer holds for the moment of the call, since the handler may begin to shut down straight
// afterwards. Work on the handler belongs inside use, which holds the destruction off.
bool OscMessageHandler::Link::isAlive() const
{
    return use ([] (OscMessageHandler&) {});
}

OscMessageHandler::Link::Use::Use (Registration* r)
    : registration (r)
{
    if (registration == nullptr)
        return;

    // Counted before the handler is read. The other way round, retire could see a count of zero
    // between the two steps and let the handler be destroyed while this use goes on to work with
    // it.
    ++registration->users;
    handler = registration->handler.load();

    if (handler == nullptr)
    {
        // The count is taken back at once, and handler stays null so that the destructor does not
        // lower it a second time.
        registration->useEnded();
        return;
    }

    Registration::usesOfThisThread().push_back (registration);
}

OscMessageHandler::Link::Use::~Use()
{
    if (handler == nullptr)
        return;

    auto& uses = Registration::usesOfThisThread();
    // Removes one entry only, so an outer use of the same handler on this thread stays recorded.
    const auto found = std::find (uses.begin(), uses.end(), registration);
    if (found != uses.end())
        uses.erase (found);

    // Comes last: once the count drops, a waiting retire may return and the handler may be
    // destroyed.
    registration->useEnded();
}

//==============================================================================
OscMessageHandler::HandleOSC::HandleOSC (const juce::String& src, std::unique_ptr<oscpkt::Message> msg,
                                         std::unique_ptr<OscAddress> addr, bool isRelayed)
    : source (src), message (std::move (msg)), address (std::move (addr)), relayed (isRelayed)
{
    trailingId = message != nullptr ? getTrailingIdArgument (*message) : juce::String();
    // getTrailingIdArgument gives an empty string when there is no identifier, and the last four
    // characters of the source then stand in: "abcdef" gives "cdef".
    clientId = trailingId.length() < 4 ? source.getLastCharacters (4) : trailingId;

    // Queued copies are compared by this hash instead of by their texts. dispatchToHandler
    // replaces it when it has to derive the address itself.
    dismissalKey = address != nullptr ? address->hashJoinedWith ({ "/", clientId, "/", source })
                                      : OscAddress::hashOfJoined ({ "/", clientId, "/", source });
    ++livePackets;
}

OscMessageHandler::HandleOSC::~HandleOSC()
{
    // The exchange lets the packet be uncounted once, whether jobDoneWith or the destructor comes
    // first.
    if (counted.exchange (false))
        --livePackets;
}

// The finished job still holds its own reference, so a count of 1 means that no other job or
// handler has the packet. If two finished jobs both hold it, neither uncounts it and the
// destructor does so later.
void OscMessageHandler::HandleOSC::jobDoneWith() noexcept
{
    // Held by the caller alone: no one can take the packet up again.
    if (getReferenceCount() == 1 && counted.exchange (false))
        --livePackets;
}

int OscMessageHandler::HandleOSC::getNumLive() noexcept
{
    return livePackets.load();
}

//==============================================================================
OscMessageHandler::OscJob::OscJob (HandleOSC::Ptr p, OscMessageHandler* h)
    : VornaPoolJob ({}),
      packet (std::move (p)),
      handler (h),
      created (VornaTime::getMillisecondCounter()),
      addressKnownWhenQueued (packet != nullptr && packet->address != nullptr)
{
    deleteOnAddingThread = true;
}

void OscMessageHandler::OscJob::finishedAwaitingDeletion() noexcept
{
    if (packet != nullptr)
        packet->jobDoneWith();
}

// The name depends on a constant flag rather than on the address pointer, because
// dispatchToHandler may fill in a missing address on the worker while another thread asks for the
// name.
juce::String OscMessageHandler::OscJob::getJobName() const
{
    return "OSC Handler: " + (addressKnownWhenQueued ? packet->address->getText() : juce::String());
}

VornaPoolJob::JobStatus OscMessageHandler::OscJob::runJob()
{
    const auto start = VornaTime::getMillisecondCounter();
    // Published before any work so that dismissSupersededJob, on another thread, can measure how
    // long the job has been running.
    started = start;

    // The first test keeps a wrapped or uneven millisecond counter from making a fresh job look
    // ancient: created 4294967290 and start 5 skips the check. Otherwise a job that waited more
    // than 200 seconds is dropped unprocessed.
    if (created < start && start - created > 200000)
    {
        VornaLog::write ("CRITICAL: Dismissing OSC packet that is " + juce::String (start - created) + " ms old.");
        return jobHasFinished;
    }

    if (packet == nullptr || packet->message == nullptr)
    {
        VornaLog::write ("ERROR: OSC Paket is gone. But why?");
        return jobHasFinished;
    }

    // The weak reference yields null if the handler is gone, which dispatchToHandler accepts.
    dispatchToHandler (packet, handler.get());

    const auto now = VornaTime::getMillisecondCounter();
    const auto duration = now - start;
    // With the debug level at 0, a message that took 1200 ms is logged as INFO, one of 6000 ms as
    // CRITICAL, and one of 40 ms leaves no trace.
    const bool slow = duration > 1000, recorded = getOscDebugLevel() >= 1;
    if (! slow && ! recorded)
        return jobHasFinished; // the address text is built only for a log line or the statistics

    const auto addressText = packet->address != nullptr ? packet->address->getText()
                                                        : oscString (packet->message->addressPattern());

    if (slow)
    {
        VornaLog::write (juce::String (duration > 5000 ? "CRITICAL: took " : "INFO: took ")
                         + juce::String (duration) + " ms to process OSC msg to " + addressText
                         + " had to wait " + juce::String (start - created) + " ms.\n "
                         + oscMessageToLogString (*packet->message));
    }

    if (recorded)
        recordStatistics (addressText, now, duration);

    return jobHasFinished;
}

//==============================================================================
OscMessageHandler::ScopedHeldWakes::ScopedHeldWakes() noexcept
{
    ++heldWakes.scopes;
}

OscMessageHandler::ScopedHeldWakes::~ScopedHeldWakes()
{
    // Closing a scope wakes no one. Workers still noted stay noted until releaseHeldWakes runs on
    // this thread.
    --heldWakes.scopes;
}

void OscMessageHandler::releaseHeldWakes()
{
    auto& held = heldWakes;
    held.jobs = 0;

    if (held.handlers.empty())
        return;

    std::vector<Link> toWake;
    // The list is taken out before the workers are woken, so the loop does not walk the thread's
    // shared list while calling into handlers.
    toWake.swap (held.handlers);

    for (auto& link : toWake)
        link.use ([] (OscMessageHandler& h) { h.pool.wakeIdleWorker(); });

    toWake.clear();
    held.handlers.swap (toWake); // keeps the capacity
}

//==============================================================================
OscMessageHandler::OscMessageHandler (const juce::String& name)
    : handlerName (name), registration (std::make_shared<Registration> (*this)), pool (name, 1)
{
    pool.addJob (new VornaSetThreadName (name), true);

    auto& list = getHandlerList();
    const juce::ScopedLock sl (list.lock);
    // From here on another thread's dismissAllIncoming can reach this handler.
    list.handlers.add (getLink());
}

OscMessageHandler::~OscMessageHandler()
{
    shutDownHandler();
}

void OscMessageHandler::shutDownHandler()
{
    if (shutDown.exchange (true))
        return;

    {
        auto& list = getHandlerList();
        const juce::ScopedLock sl (list.lock);
        // Leaving the list stops new copies of the link from being taken there. Copies that
        // dismissAllIncoming took earlier are dealt with by retire, which must be called without
        // this lock.
        list.handlers.removeIf ([this] (const Link& l) { return l.refersTo (this); });
    }

    // Threads that reached this handler through a link are done with it from here on.
    registration->retire();
    enabled = false;
    // Named with its class so that a subclass's override is not called while that subclass is
    // being destroyed.
    OscMessageHandler::dismissOldestIncoming (false);

    {
        const juce::ScopedLock sl (prefixLock);
        prefixes.clear();
        prefixAddresses.clear();
    }

    // Wait for the running job; new ones are no longer queued (disabled).
    while (! pool.removeAllJobs (false, 200000))
    {
    }

    // Repeats until the pool reports no jobs, without an overall limit, so a handler's job has to
    // return for the destruction to finish.
    while (pool.getNumJobs() > 0)
        pool.removeAllJobs (false, 200000);
}

void OscMessageHandler::handleIncomingMessage (const juce::String& source, const oscpkt::Message& message,
                                               const juce::String& addressText, bool relayed)
{
    // Tested before the message is cloned, which saves the copy for a disabled handler. The clone
    // is needed because the worker reads the message after the caller's reference may have ended.
    if (! enabled)
        return;

    queueOscPacket (new HandleOSC (source, std::make_unique<oscpkt::Message> (cloneOscMessage (message)),
                                   std::make_unique<OscAddress> (addressText), relayed));
}

void OscMessageHandler::queueOscPacket (HandleOSC::Ptr packet)
{
    queueJob (std::move (packet));
}

void OscMessageHandler::queueJob (HandleOSC::Ptr packetToQueue)
{
    if (! enabled || packetToQueue == nullptr)
        return;

    // Owns the job until it is released to a pool, so an early exit or exception frees it. The
    // argument has been moved from, and the packet is read through the job from here on.
    std::unique_ptr<OscJob> job (new OscJob (std::move (packetToQueue), this));
    const auto& packet = job->packet;

    // Counts the packets of all handlers in the process, including the one being queued.
    const auto live = HandleOSC::getNumLive();

    if (live > 500000)
    {
        const auto now = VornaTime::getMillisecondCounter();
        juce::uint32 waiting = 0;
        bool flush = false;

        {
            // Held so that job 1000 cannot be removed between finding it and reading its age. The
            // flush itself waits for a running job and therefore comes after the lock is released.
            const VornaThreadPool::ScopedJobLock sl (pool.getJobLock());

            // More than 1000 jobs are needed for index 1000 to exist. If that job has waited over
            // 30 seconds, this pool is flushed first.
            if (pool.getNumJobs() > 1000)
                if (auto* old = dynamic_cast<OscJob*> (pool.getJob (1000)))
                    if (now - old->created > 30000)
                    {
                        waiting = now - old->created;
                        flush = true;
                    }
        }

        if (flush)
        {
            VornaLog::write ("CRITICAL: Incoming OSC Backlog: " + juce::String (live) + ". Job 1000 is waiting for "
                             + juce::String (waiting) + " ms. I will flush all old messages now.");
            pool.removeAllJobs (false, 1000);
        }

        VornaLog::write ("CRITICAL: Incoming OSC Backlog: " + juce::String (live));
        // Runs whenever the limit is passed, even if job 1000 was young. The new job is not in the
        // pool yet and survives the flush.
        dismissAllIncoming (true);
    }

    if (dismissSuperseded && packet->message != nullptr)
    {
        if (packet->address != nullptr)
        {
            // With the trailing identifier "ab12", this probe and the key of an older copy are
            // both the hash of the address, "ab12" and the source, so a copy from another client
            // or source is left alone.
            if (isSupersedableAddress (*packet->address))
                dismissSupersededJob (packet->address->hashJoinedWith ({ "/", packet->trailingId, "/", packet->source }));
        }
        else
        {
            const auto addressText = oscString (packet->message->addressPattern());
            dismissDoubleIncomingJobs (addressText, OscAddress::hashOfJoined ({ addressText, "/", packet->trailingId,
                                                                                "/", packet->source }));
        }
    }

    auto& held = heldWakes;

    if (held.scopes == 0)
    {
        pool.addJob (job.release(), true);
        return;
    }

    pool.addJobWithoutWaking (job.release(), true);

    // Each handler is noted once, however many jobs it gets, because one wake is enough for its
    // single worker.
    if (std::none_of (held.handlers.begin(), held.handlers.end(), [this] (const Link& l) { return l.refersTo (this); }))
        held.handlers.push_back (getLink());

    VornaThreadPool::callBeforeWaiting (&OscMessageHandler::releaseHeldWakes);

    // The limit counts jobs over all handlers: 40 for one and 24 for another make 64 and wake
    // both.
    if (++held.jobs >= maxHeldWakes)
        releaseHeldWakes();
}

void OscMessageHandler::dismissDoubleIncomingJobs (const juce::String& addressText, int probeKey)
{
    // The address is tested first, since the search holds the pool's job lock and walks the queue.
    if (shouldCheckPendingJobsFor (addressText))
        dismissSupersededJob (probeKey);
}

// Walks the pool from the front, removing the first match and reporting overlong jobs on the way.
// With 30 jobs, those at 0 to 19 are never removed and a match is sought at 20 to 29.
void OscMessageHandler::dismissSupersededJob (int probeKey)
{
    juce::uint32 now = 0;
    bool haveNow = false;

    const VornaThreadPool::ScopedJobLock sl (pool.getJobLock());
    const int n = pool.getNumJobs();

    for (int i = 0; i < pool.getNumJobs(); ++i)
    {
        auto* job = dynamic_cast<OscJob*> (pool.getJob (i));
        if (job == nullptr)
            continue;

        if (job->isRunning())
        {
            if (! haveNow)
            {
                // The clock is read once, and only if a running job is met.
                now = VornaTime::getMillisecondCounter();
                haveNow = true;
            }

            const auto start = job->started.load();
            // The other thread may record its start just after now was read. With now 1000 and
            // start 1003 the signed difference gives 3 ms, where an unsigned one would give over
            // four billion.
            const auto runningFor = (juce::uint32) std::abs ((int) (now - start));

            // A start of zero means that the job counts as running but has not reached runJob's
            // first lines yet.
            if (start != 0 && runningFor > job->runLimit.load())
            {
                const auto seconds = runningFor / 1000;
                const auto threadName = juce::Thread::getCurrentThread() != nullptr
                                            ? juce::Thread::getCurrentThread()->getThreadName()
                                            : juce::String();
                const auto jobAddress = job->packet != nullptr && job->packet->address != nullptr
                                            ? job->packet->address->getText() : juce::String();

                VornaLog::write ("OSC Job " + juce::String (i) + " of " + juce::String (n) + " in " + threadName
                                 + " takes very long: " + jobAddress + ". Has been running for "
                                 + juce::String (seconds) + "s and not finshed yet:\n"
                                 + (job->packet != nullptr && job->packet->message != nullptr
                                        ? oscMessageToLogString (*job->packet->message) : juce::String()));

                // Doubling the limit spaces the reports out: a stuck job is reported after 5
                // seconds, then after 10, 20 and so on, not with every message that probes the
                // queue.
                job->runLimit = job->runLimit.load() * 2;

                if (seconds > 120000)
                    DeviceConfigFacts::get().requestLogViaEmail ("OSC Job " + juce::String (i) + " of " + juce::String (n)
                                                                 + " in " + threadName + " takes very long");

                job->signalJobShouldExit();
            }
        }
        else if (i >= 20 && job->packet != nullptr && job->packet->dismissalKey.load() == probeKey)
        {
            if (getOscDebugLevel() > 1)
                VornaLog::write ("Dismissed  OSC Job " + juce::String (i) + " of " + juce::String (n) + " for "
                                 + job->getJobName().fromFirstOccurrenceOf ("OSC Handler: ", false, false));

            // The job may be gone after this call and the indices have shifted, so the walk ends
            // here.
            pool.removeJob (job, false, 500);
            return;
        }
    }
}

void OscMessageHandler::dismissOldestIncoming (bool log)
{
    // Stays set after the queue has been emptied, until clearDismissing is called.
    dismissing = true;
    pool.removeAllJobs (false, 2000);

    if (log)
        VornaLog::write ("DEBUG: Dismissing ALL oldest incoming UDP/OSC packets");
}

void OscMessageHandler::dismissAllIncoming (bool log)
{
    dismissing = true;
    pool.removeAllJobs (false, 1000);

    if (log)
        VornaLog::write ("CRITICAL: Dismissing all incoming UDP/OSC packets");

    // Each handler's dismissal may wait for its running job: the list is copied and the
    // handlers are called outside its lock, each held alive for its call.
    juce::Array<Link> handlers;
    {
        auto& list = getHandlerList();
        const juce::ScopedLock sl (list.lock);
        handlers = list.handlers;
    }

    // The list normally includes this handler as well, so its pool is emptied a second time.
    // Handlers that began to shut down after the copy are skipped.
    for (auto& link : handlers)
        link.use ([log] (OscMessageHandler& h) { h.dismissOldestIncoming (log); });
}

bool OscMessageHandler::handleOSC (const juce::String&, const oscpkt::Message&, const OscAddress&, bool)
{
    return false;
}

void OscMessageHandler::setAddressPrefix (const juce::String& prefix)
{
    // prefixes and prefixAddresses describe the same entries and are changed together under this
    // lock.
    const juce::ScopedLock sl (prefixLock);
    prefixes.clear();
    prefixAddresses.clear();
    prefixes.add (prefix);
    prefixAddresses.add (new OscAddress (prefix));
}

void OscMessageHandler::addAddressPrefix (const juce::String& prefix)
{
    const juce::ScopedLock sl (prefixLock);

    if (prefixes.contains (prefix))
        return;

    prefixes.add (prefix);
    prefixAddresses.add (new OscAddress (prefix));
}

void OscMessageHandler::removeAddressPrefix (const juce::String& prefix)
{
    const juce::ScopedLock sl (prefixLock);
    prefixes.removeString (prefix);

    // Runs backwards because removing an entry moves the later ones down.
    for (int i = prefixAddresses.size(); --i >= 0;)
        if (prefixAddresses.getUnchecked (i)->getText() == prefix)
            prefixAddresses.remove (i);
}

// A plain, case-sensitive text comparison without regard to path segments: the prefix "/input"
// also accepts "/inputs/1". A handler without prefixes accepts nothing.
bool OscMessageHandler::acceptsAddress (const juce::String& addressText) const
{
    const juce::ScopedLock sl (prefixLock);

    for (auto& p : prefixes)
        if (addressText.startsWith (p))
            return true;

    return false;
}

juce::StringArray OscMessageHandler::getAddressPrefixes() const
{
    const juce::ScopedLock sl (prefixLock);
    // Returns a copy, which stays valid when the prefixes change later.
    return prefixes;
}

void OscMessageHandler::dispatchToHandler (const HandleOSC::Ptr& packet, OscMessageHandler* handler)
{
    if (packet == nullptr || packet->message == nullptr)
        return;

    if (packet->address == nullptr)
    {
        const auto fullText = oscString (packet->message->addressPattern());
        packet->relayed = fullText.endsWithIgnoreCase ("/Relayed");

        const auto cut = fullText.lastIndexOf ("/Relayed");
        // "/mix/3/Relayed" becomes the address "/mix/3" with relayed set, so handlers see the same
        // address for direct and relayed messages.
        packet->address = std::make_unique<OscAddress> (cut >= 0 ? fullText.substring (0, cut) : fullText);
        packet->dismissalKey = packet->address->getHash();

        // Only an address derived here is tested against the prefixes. For a packet that came with
        // its address, the choice of handler is left to whoever queued it.
        if (handler == nullptr || ! handler->acceptsAddress (fullText))
            return;
    }

    // The handler's return value is not used, so false from handleOSC has no effect here.
    if (handler != nullptr)
        handler->handleOSC (packet->source, *packet->message, *packet->address, packet->relayed);
}

//==============================================================================
juce::String getTrailingIdArgument (const oscpkt::Message& message)
{
    const auto& args = message.getArguments();

    if (args.empty() || args.back().type != 's')
        return {};

    // 4 or 32 characters take 4 to 128 bytes.
    const auto& text = args.back().text;
    // A quick test on bytes before any string is built. It lets through texts such as "hello",
    // which the exact character count below then turns down.
    if (text.size() < 4 || text.size() > 128)
        return {};

    // A sender appends the same identifier to every message: its string is made once per thread.
    struct Entry
    {
        std::string bytes;
        juce::String id;
        bool filled = false;
    };

    thread_local std::array<Entry, 32> cache;
    // The full text is compared as well, so two identifiers that share a slot replace each other
    // but are not mixed up.
    auto& entry = cache[std::hash<std::string>() (text) % cache.size()];

    if (! entry.filled || entry.bytes != text)
    {
        const auto id = oscString (text);
        // The empty answer is cached too, so a repeated final string that is no identifier is
        // converted once while it keeps its slot.
        entry.id = id.length() == 4 || id.length() == 32 ? id : juce::String();
        entry.bytes = text;
        entry.filled = true;
    }

    return entry.id;
}

bool shouldCheckPendingJobsFor (const juce::String& addressText)
{
    using namespace OscAddresses;

    // These two must match in full, while the requests tested below match by their beginning.
    if (addressText == shortRequestAll.getText() || addressText == appControlAutoconnect.getText())
        return true;

    return startsWithSupersedableRequest (addressText);
}

void setOscDebugLevel (int level)
{
    VornaLog::write ("CRITICAL: OSC Debug Level set to " + juce::String (level));
    oscDebugLevel = level;
}

int getOscDebugLevel() noexcept
{
    return oscDebugLevel.load();
}

juce::String getIncomingOscStatistics()
{
    // Counts gathered earlier are kept but not shown while the level is 0.
    if (getOscDebugLevel() <= 0)
        return "Osc Statistics disabled";

    auto& s = getStatistics();
    const juce::ScopedLock sl (s.lock);

    const auto minutes = (float) (VornaTime::getMillisecondCounter() - s.start.load()) / 60000.0f;
    juce::String text ("Incoming OSC Statistics over " + juce::String (minutes, 2) + "min:\n");

    for (auto& [key, count] : s.counts)
    {
        // Counts and totals are written together under the same lock, so each key has its total.
        const auto total = s.totals[key];
        // The rate is fractional: 45 messages in 0.5 minutes give 90 per minute. The average is a
        // whole number rounded down: 10 ms over 4 messages shows 2 ms.
        text << key << " : Count: " << juce::String (count) << ". Rate: "
             << juce::String ((float) count / minutes, 2) << "/min. Total processing time: " << juce::String (total)
             << "ms. Average processing time: " << juce::String (total / juce::jmax ((juce::int64) 1, count)) << "ms.\n";
    }

    return text;
}

void resetIncomingOscStatistics()
{
    auto& s = getStatistics();
    const juce::ScopedLock sl (s.lock);
    s.counts.clear();
    s.totals.clear();
    // Zero makes the next recorded message begin a new period.
    s.start = 0;
}
