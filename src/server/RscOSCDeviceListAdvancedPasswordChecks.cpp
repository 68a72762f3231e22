// Password checks of the engine's dispatcher: a message that needs one waits on the check
// thread (PasswordCheckQueue), the later messages of its source wait behind it in order,
// and the source's own worker carries on with the result.

#include "RscOSCDeviceListAdvancedDispatch.h"

#include "ClientIdentity.h"
#include "messaging/OscAddresses.h"
#include "messaging/OscMessageText.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

namespace
{
    // Drops inside this interval are only counted; the next warning reports them together.
    constexpr juce::uint32 dropLogIntervalMs = 1000;

    juce::String heldKeyOf (const juce::String& source)
    {
        // All maps in this file use this key. Without the port, messages from different ports of
        // one address share one hold, so a second port can't get past a pending check.
        return ClientIdentity::withoutPort (source);
    }
}

// Runs the rest of a checked message on the worker that serves its source.
class RscOSCDeviceListAdvanced::ResumeJob : public VornaPoolJob
{
public:
    ResumeJob (RscOSCDeviceListAdvanced& l, const juce::String& k, std::shared_ptr<HeldMessage> m,
               const PasswordCheckQueue::Result& r)
        : VornaPoolJob ("PasswordCheckResume"), list (l), key (k), checked (std::move (m)), result (r)
    {
    }

    // A job removed unrun (a flush of the pool) must not leave the source held for ever.
    ~ResumeJob() override
    {
        // After a run the drain has dealt with the source already. Forgetting it again could throw
        // away messages that wait behind a newer check.
        if (! ran)
            list.forgetHeldSource (key);
    }

    JobStatus runJob() override
    {
        // Set before the work starts, so that the destructor leaves the source's state to
        // resumeAfterCheck().
        ran = true;
        list.resumeAfterCheck (key, *checked, result);
        return jobHasFinished;
    }

private:
    RscOSCDeviceListAdvanced& list;
    const juce::String key;
    const std::shared_ptr<HeldMessage> checked;
    const PasswordCheckQueue::Result result;
    bool ran = false;
};

bool RscOSCDeviceListAdvanced::isPasswordAttemptAddress (const juce::String& addressText)
{
    // Compared by prefix, so longer addresses that begin with one of the two count as attempts as
    // well.
    return addressText.startsWith (OscAddresses::controlSwitchUser.getText())
           || addressText.startsWith (OscAddresses::controlSetPW.getText());
}

bool RscOSCDeviceListAdvanced::isWaitingForPasswordCheck (const juce::String& source) const
{
    // The answer holds only for the moment of the call; a check can start or end right after the
    // lock is released.
    const juce::ScopedLock sl (heldSourcesLock);
    return heldSources.find (heldKeyOf (source)) != heldSources.end();
}

bool RscOSCDeviceListAdvanced::isCheckPendingLocked (const juce::String& key) const
{
    // The caller must hold heldSourcesLock, so that the answer still fits what it does next with
    // the maps.
    if (heldSources.find (key) != heldSources.end())
        return true;

    const auto queued = queuedAttempts.find (key);
    // A counted attempt is not under check yet, but is on its way. The age limit keeps an attempt
    // that was never taken from blocking its source for ever.
    return queued != queuedAttempts.end() && queued->second.count > 0
           && VornaTime::getMillisecondCounter() - queued->second.lastQueuedMs < queuedAttemptMaxAgeMs;
}

void RscOSCDeviceListAdvanced::noteQueuedPasswordAttempt (const juce::String& source)
{
    // Only where a password is checked at all, and never for work done on a client's behalf.
    if (source == ClientIdentity::localSource || ClientIdentity::isDelegatedSource (source)
        || ! enforcesPasswords.load() || ! credentials->hasEntries())
        return;

    const juce::ScopedLock sl (heldSourcesLock);
    auto& queued = queuedAttempts[heldKeyOf (source)];
    // Counted, not just flagged, because several attempts of one source can be queued at once;
    // noteTakenPasswordAttempt() takes one off for each.
    ++queued.count;
    queued.lastQueuedMs = VornaTime::getMillisecondCounter();
}

void RscOSCDeviceListAdvanced::noteTakenPasswordAttempt (const juce::String& source)
{
    const auto key = heldKeyOf (source);
    {
        const juce::ScopedLock sl (heldSourcesLock);
        const auto queued = queuedAttempts.find (key);
        // Attempts that were not counted, such as those of the local application, have no entry
        // and end here.
        if (queued == queuedAttempts.end())
            return;

        if (--queued->second.count <= 0)
            queuedAttempts.erase (queued);
    }

    // Called without the lock, because it passes messages to handlers. It checks by itself whether
    // something is still pending, so calling it early does no harm.
    releaseDeferredCommands (key);
}

bool RscOSCDeviceListAdvanced::deferBehindPasswordCheck (OscMessageHandler& handler, const juce::String& source,
                                                         const oscpkt::Message& message, const OscAddress& address,
                                                         bool relayed)
{
    // False tells the caller to process the message now; true means that it was taken over here,
    // even if it was dropped.
    if (source == ClientIdentity::localSource || ClientIdentity::isDelegatedSource (source))
        return false;

    const auto key = heldKeyOf (source);
    bool dropped = false, releaseNow = false;
    {
        const juce::ScopedLock sl (heldSourcesLock);
        // Asked under the same lock that guards the queue, so a check can't end between the
        // question and the insertion.
        const bool pending = isCheckPendingLocked (key);
        auto found = deferredCommands.find (key);

        // Commands deferred before stay ahead of this one, also when their check is over.
        if (! pending && found == deferredCommands.end())
            return false;

        auto& waiting = deferredCommands[key];
        // A full queue drops the newest command; those already waiting keep their place and order.
        if ((int) waiting.size() >= maxHeldMessages)
            dropped = true;
        else
            waiting.push_back ({ handler.getLink(), { source, cloneOscMessage (message), address.getText(), relayed } });

        // True when the check is over but earlier commands still wait: this one joins them and the
        // whole queue goes out at once.
        releaseNow = ! pending;
    }

    if (dropped)
        noteDroppedPasswordAttempt (source);

    if (releaseNow)
        releaseDeferredCommands (key);

    return true;
}

void RscOSCDeviceListAdvanced::releaseDeferredCommands (const juce::String& key)
{
    std::deque<DeferredCommand> ready;
    {
        const juce::ScopedLock sl (heldSourcesLock);
        const auto found = deferredCommands.find (key);
        // Does nothing while a check is pending; the end of that check calls here again.
        if (found == deferredCommands.end() || isCheckPendingLocked (key))
            return;

        // The whole queue is moved out under the lock and handed over after its release, so no
        // handler is called while heldSourcesLock is held.
        ready = std::move (found->second);
        deferredCommands.erase (found);
    }

    // Back on their handlers' queues, in the order they came; a handler that has gone takes none.
    for (auto& deferred : ready)
        deferred.handler.use ([&] (OscMessageHandler& h)
        {
            h.handleIncomingMessage (deferred.command.source, deferred.command.message, deferred.command.addressText,
                                     deferred.command.relayed);
        });
}

bool RscOSCDeviceListAdvanced::holdBehindPasswordCheck (const juce::String& source, const oscpkt::Message& message,
                                                        const OscAddress& address, bool relayed)
{
    bool dropped = false;
    {
        const juce::ScopedLock sl (heldSourcesLock);
        const auto found = heldSources.find (heldKeyOf (source));
        // Not held, so the caller dispatches the message itself. In all other cases it is taken
        // over here, also when it is dropped.
        if (found == heldSources.end())
            return false;

        auto& held = found->second.held;

        if (isPasswordAttemptAddress (address.getText()))
        {
            // The newest attempts are kept: they are what the user typed last, and a client
            // sends a correct entry twice.
            int attempts = 0;
            for (auto& h : held)
                attempts += isPasswordAttemptAddress (h.addressText) ? 1 : 0;

            // Attempts have a limit of their own and replace the oldest one. If the limit were 2
            // and A1, x, A2 were waiting, a new A3 would leave x, A2, A3.
            if (attempts >= maxHeldPasswordAttempts)
            {
                for (auto it = held.begin(); it != held.end(); ++it)
                {
                    if (isPasswordAttemptAddress (it->addressText))
                    {
                        held.erase (it);
                        break;
                    }
                }

                dropped = true;
            }
        }
        else if ((int) held.size() >= maxHeldMessages)
        {
            dropped = true;
        }

        // For an attempt, dropped refers to the older one erased above, so the new one is still
        // added. For other messages it refers to the message itself.
        if (! dropped || isPasswordAttemptAddress (address.getText()))
            held.push_back ({ source, cloneOscMessage (message), address.getText(), relayed });
    }

    if (dropped)
        noteDroppedPasswordAttempt (source);

    return true;
}

void RscOSCDeviceListAdvanced::checkPasswordLater (DispatchContext& c, PasswordCheckQueue::Evaluate evaluate)
{
    const auto key = heldKeyOf (c.source);
    // The context only refers to the caller's message, which may be gone when the result arrives,
    // so a copy of its own waits for it.
    auto checked = std::make_shared<HeldMessage> (HeldMessage { c.source, cloneOscMessage (c.message),
                                                                c.address.getText(), c.relayed });
    {
        const juce::ScopedLock sl (heldSourcesLock);
        // Set before the check is submitted: a fast result then finds the source held, and
        // messages that arrive meanwhile wait behind it.
        heldSources[key].checking = true;
    }

    const bool queued = passwordChecks.submit (key, std::move (evaluate),
                                               [this, key, checked] (const PasswordCheckQueue::Result& result)
                                               {
                                                   queueResume (key, checked, result);
                                               });
    if (queued)
        return;

    // The queue did not take the check, so no result will come. The hold has to be undone here, or
    // the source would wait for ever.
    bool draining = false;
    {
        const juce::ScopedLock sl (heldSourcesLock);
        auto& state = heldSources[key];
        state.checking = false;
        draining = state.draining;
    }

    noteDroppedPasswordAttempt (c.source);

    // Messages that came meanwhile go on in order; a drain under way takes them itself.
    if (! draining)
        drainHeldMessages (key);
}

void RscOSCDeviceListAdvanced::queueResume (const juce::String& key, std::shared_ptr<HeldMessage> checked,
                                            const PasswordCheckQueue::Result& result)
{
    // With no worker to carry on, the checked message and those held behind it are discarded and
    // the source is free again.
    if (! isEnabled() || workerPools.empty())
    {
        forgetHeldSource (key);
        return;
    }

    // The same worker as for the source's other messages, which keeps them in order.
    const auto index = (size_t) getWorkerIndexForSource (checked->source, (int) workerPools.size());
    workerPools[index]->addJob (new ResumeJob (*this, key, std::move (checked), result), true);
}

void RscOSCDeviceListAdvanced::resumeAfterCheck (const juce::String& key, const HeldMessage& checked,
                                                 const PasswordCheckQueue::Result& result)
{
    {
        const juce::ScopedLock sl (heldSourcesLock);
        auto& state = heldSources[key];
        // Both flags change before the dispatch, because the message may start another check. That
        // sets checking again, and if its submission fails, the draining flag keeps
        // checkPasswordLater() from starting a second drain inside this one.
        state.checking = false;
        state.draining = true;
    }

    // The result travels with the message, so the dispatcher can go on from the finished check.
    dispatchMessage (checked.source, checked.message, OscAddress (checked.addressText), checked.relayed, &result);
    drainHeldMessages (key);
}

void RscOSCDeviceListAdvanced::drainHeldMessages (const juce::String& key)
{
    for (;;)
    {
        HeldMessage next;
        {
            const juce::ScopedLock sl (heldSourcesLock);
            const auto found = heldSources.find (key);
            // The source was forgotten while a message was being dispatched, and its held messages
            // went with it.
            if (found == heldSources.end())
                return;

            auto& state = found->second;

            // A held message started a check of its own: its result carries on from here.
            if (state.checking)
            {
                state.draining = false;
                return;
            }

            if (state.held.empty())
            {
                // Erased under the same lock that found the queue empty, so no message can be
                // added in between and be left behind.
                heldSources.erase (found);
                break;
            }

            state.draining = true;
            // One message is taken per round and dispatched without the lock, so others can still
            // be added behind it.
            next = std::move (state.held.front());
            state.held.pop_front();
        }

        // No result is passed on: each held attempt needs a check of its own, which sets checking
        // and ends this loop in the next round.
        dispatchMessage (next.source, next.message, OscAddress (next.addressText), next.relayed, nullptr);
    }

    // Comes after the entry is erased, since deferred commands are not released while their source
    // is still held.
    releaseDeferredCommands (key);
}

void RscOSCDeviceListAdvanced::forgetHeldSource (const juce::String& key)
{
    {
        const juce::ScopedLock sl (heldSourcesLock);
        // Held messages are discarded with the entry, while the deferred commands are still
        // released below.
        heldSources.erase (key);
    }

    releaseDeferredCommands (key);
}

void RscOSCDeviceListAdvanced::noteDroppedPasswordAttempt (const juce::String& source)
{
    const auto now = VornaTime::getMillisecondCounter();
    int dropped = 0;
    {
        const juce::ScopedLock sl (heldSourcesLock);
        ++droppedSinceLog;

        // Zero means that nothing was logged yet. With drops at 0, 300, 600 and 1200 ms after the
        // first, the first is logged as 1, the next two are only counted, and the last is logged
        // as 3.
        if (lastDropLogMs != 0 && now - lastDropLogMs < dropLogIntervalMs)
            return;

        lastDropLogMs = now;
        dropped = droppedSinceLog;
        droppedSinceLog = 0;
    }

    // The count covers all sources since the last warning, while the name is that of the latest
    // one. Logged outside the lock, so that writing does not hold up the dispatcher.
    VornaLog::write ("WARNING: Messages from " + source + " wait behind a password check; " + juce::String (dropped)
                     + " dropped.");
}
