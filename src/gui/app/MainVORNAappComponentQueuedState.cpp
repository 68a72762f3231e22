// The device state that the window's dispatcher queues (status trees, the front panel's
// status, the processor's and the local engine's user lists), applied by timer 1 on the
// message thread: merged into the window's status tree, loaded into the connection's user
// list and the bound mix, and the fader ranges kept in step with the mix and a console.

#include "MainVORNAappComponent.h"
#include "QueuedStateAttributes.h"

#include "devices/VORNAdeviceConfig.h"
#include "gui/status/StatusScreen.h"
#include "messaging/AppSettings.h"
#include "messaging/RscLockGuards.h"
#include "messaging/UserChannelMessages.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"
#include "remote/RscOSCRemoteDevice.h"

#include <optional>
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    // Carries device state from the thread that receives it to the model and the status tree.
    // queueDeviceState hands each element to one of four locked queues and shortens timer 1;
    // applyQueuedDeviceState then works through them in a fixed order, status tree first, and
    // stops early if the tree's locks cannot be had, leaving the queues for a later call. Status
    // updates are merged under three locks taken in one order. User lists are swapped out and
    // loaded without their queue's lock, and lose their mixes when their counters show that they
    // may lack a newer change.
    constexpr float peakTolerance = 0.2f;
    constexpr juce::uint32 queueLockMs = 2000;
    // A short wait is enough, because a miss loses nothing: the queue stays as it is for the next
    // round.
    constexpr juce::uint32 userListLockMs = 100;
    constexpr int shortenedTimerMs = 5;

    // The child of the tree with the element's tag is replaced by a copy, else a copy is appended.
    void mergeInto (juce::XmlElement& tree, const juce::XmlElement& element)
    {
        // Copies go into the tree because the element still belongs to the queue;
        // replaceChildElement deletes the old child.
        if (auto* existing = tree.getChildByName (element.getTagName()))
            tree.replaceChildElement (existing, new juce::XmlElement (element));
        else
            tree.addChildElement (new juce::XmlElement (element));
    }

    // Each entry of the incoming list replaces the entry of the same "Name", else is appended.
    void mergeByName (juce::XmlElement& list, const juce::XmlElement& incoming)
    {
        // A list of A and B that meets B and C ends as A, new B, C, so a replaced entry keeps its
        // place. Entries without a "Name" read as an empty one and match each other.
        for (auto* entry : incoming.getChildIterator())
        {
            const auto name = entry->getStringAttribute ("Name");
            juce::XmlElement* same = nullptr;

            // The match is just remembered here and replaced after the loop, since replacing it at
            // once would delete the node the iterator stands on.
            for (auto* candidate : list.getChildIterator())
                if (candidate->getStringAttribute ("Name") == name)
                {
                    same = candidate;
                    break;
                }

            if (same != nullptr)
                list.replaceChildElement (same, new juce::XmlElement (*entry));
            else
                list.addChildElement (new juce::XmlElement (*entry));
        }
    }

    void removeChild (juce::XmlElement& tree, const char* tag)
    {
        if (auto* child = tree.getChildByName (tag))
            tree.removeChildElement (child, true);
    }

    // What applying a queue into the status tree holds, in the lock order: the framework's
    // message-manager lock (given up when the connection's send thread is asked to stop),
    // the queue's lock, the write side of the status-tree lock.
    class TreeUpdateLocks
    {
    public:
        // Each lock is tried after the one before it was gained, hence the optionals, and entered
        // turns true once all three are held. A caller must check isEntered before touching the
        // queue or the tree; after a failure the locks already taken go with the object.
        TreeUpdateLocks (juce::Thread& sendThread, RscCriticalSection& queueLock, const RscReadWriteLock& statusLock,
                         juce::uint32 statusTimeoutMs)
            : mml (&sendThread)
        {
            if (! mml.lockWasGained())
                return;

            queueGuard.emplace (queueLock, queueLockMs);
            if (! queueGuard->isEntered())
            {
                MainVORNAappComponent::logTimeout (__LINE__);
                return;
            }

            statusGuard.emplace (statusLock, statusTimeoutMs);
            if (! statusGuard->isEntered())
            {
                MainVORNAappComponent::logTimeout (__LINE__);
                return;
            }

            entered = true;
        }

        bool isEntered() const noexcept { return entered; }

    private:
        // Members are destroyed from last to first, so the status lock is let go first and the
        // message-manager lock last.
        juce::MessageManagerLock mml;
        std::optional<RscLockTryGuard> queueGuard;
        std::optional<WriteLockTryGuard> statusGuard;
        bool entered = false;
    };
}

//==============================================================================
MainVORNAappComponent::XmlQueue& MainVORNAappComponent::getQueue (StateQueue queue) noexcept
{
    switch (queue)
    {
        case StateQueue::statusUpdates:    return statusUpdateQueue;
        case StateQueue::frontPanelStatus: return frontPanelQueue;
        case StateQueue::userLists:        return userListQueue;
        // Leaves the switch for the return below it, which also serves a value outside the
        // enumeration.
        case StateQueue::localUserLists:   break;
    }

    return localUserListQueue;
}

const MainVORNAappComponent::XmlQueue& MainVORNAappComponent::getQueue (StateQueue queue) const noexcept
{
    return const_cast<MainVORNAappComponent*> (this)->getQueue (queue);
}

// Takes the element over in every case: for a null element, a lock timeout or a full queue it
// returns false, and a refused state is deleted with the unique_ptr.
bool MainVORNAappComponent::queueDeviceState (StateQueue queue, std::unique_ptr<juce::XmlElement> element,
                                              juce::uint32 timeoutMs)
{
    if (element == nullptr)
        return false;

    auto& q = getQueue (queue);
    {
        const RscLockTryGuard guard (q.lock, timeoutMs);
        if (! guard.isEntered())
        {
            logTimeout (__LINE__);
            return false;
        }

        // A message thread that does not come round must not let a peer fill the memory.
        if (q.elements.size() >= maxQueuedDeviceStates)
        {
            if (! q.fullLogged)
                VornaLog::write ("CRITICAL: " + juce::String (maxQueuedDeviceStates)
                                 + " device states wait for the window; further ones are dropped until it catches up");
            // Keeps the log to one line per jam; the apply methods lower the flag when they empty
            // the queue.
            q.fullLogged = true;
            return false;
        }

        // The array owns the element from here on, so the release has to come after the last
        // return that refuses the state.
        q.elements.add (element.release());
    }

    // A stopped timer reports an interval of 0 and is therefore not started here. One already at 5
    // ms or less is not restarted, so a stream of states cannot keep pushing its tick back.
    if (getTimerInterval (1) > shortenedTimerMs)
        startTimer (1, shortenedTimerMs);

    return true;
}

int MainVORNAappComponent::getNumQueuedDeviceStates (StateQueue queue) const
{
    auto& q = getQueue (queue);
    const juce::GenericScopedLock<RscCriticalSection> sl (q.lock);
    return q.elements.size();
}

//==============================================================================
bool MainVORNAappComponent::applyQueuedDeviceState()
{
    // If the status tree could not be locked, the front panel is not tried and the user lists wait
    // as well; their queues stay untouched for a later call.
    if (! applyStatusUpdates() || ! applyFrontPanelStatus())
        return false;

    applyUserLists();
    applyLocalUserLists();
    return true;
}

bool MainVORNAappComponent::applyStatusUpdates()
{
    auto& q = statusUpdateQueue;
    // An empty queue returns here, before the message-manager lock and the write lock are asked
    // for.
    if (getNumQueuedDeviceStates (StateQueue::statusUpdates) == 0)
        return true;

    {
        // The queue's lock is held through the whole merge, so no state can slip in between the
        // loop and the clear at its end and be lost unread.
        const TreeUpdateLocks locks (*connection, q.lock, getStatusLock(), statusLockTimeoutMs);
        if (! locks.isEntered())
            return false;

        auto& tree = *ownedStatusXml;
        const auto mode = connection->getTechnicianMode();

        for (auto* u : q.elements)
        {
            // Both marks stand while the queue is merged and fall before the write lock is
            // released, so a reader that takes the status lock finds them at 0.
            tree.setAttribute ("StatusChanged", 1);

            if (auto* status = u->getChildByName ("Status"))
            {
                // Status is merged entry by entry, so a partial update keeps the entries it does
                // not mention, whereas Settings below replaces the whole child.
                if (auto* treeStatus = tree.getChildByName ("Status"))
                    mergeByName (*treeStatus, *status);
                else
                    tree.addChildElement (new juce::XmlElement (*status));
                u->removeChildElement (status, true);
            }

            tree.setAttribute ("SettingsChanged", 1);
            if (auto* settings = u->getChildByName ("Settings"))
            {
                mergeInto (tree, *settings);
                u->removeChildElement (settings, true);

                // The configuration reads the tree's copy, as the incoming Settings element has
                // just been deleted.
                if (auto config = connection->getDeviceConfig())
                    if (auto* merged = tree.getChildByName ("Settings"))
                        config->loadPropertiesFromXml (*merged);
            }

            if (RemoteDeviceList::size() > 0)
            {
                // Follows the merge, so that the counts can reflect the new status. If the list
                // lock is not gained within 2 seconds, this step is skipped for the state at hand.
                const ReadLockTryGuard listGuard (RemoteDeviceList::getLock(), queueLockMs);
                if (listGuard.isEntered())
                    for (int i = 0; i < RemoteDeviceList::size(); ++i)
                        if (auto* device = getRemoteDevice (i))
                            if (device->getDeviceAddress() == connection->getTargetAddress())
                                device->setProcessorCounts (getNumberOfInputsFromStatus(), getNumberOfUsers());
            }

            getUnitVersionNumber();

            if (auto* appSettings = u->getChildByName ("AppSettings"))
            {
                // Below adminMode the child is removed, not merely left unmerged, so that settings
                // received in a higher mode do not linger in the tree.
                if (mode < adminMode)
                    removeChild (tree, "AppSettings");
                else
                    mergeInto (tree, *appSettings);
                u->removeChildElement (appSettings, true);
            }

            if (auto* remoteVars = u->getChildByName ("RemoteVars"))
            {
                // Variables already in the tree go as well when the mode is too low or a MIDI
                // remote is active. Otherwise the first device takes over the received ones.
                if (mode < adminMode || isMidiRemoteActive())
                {
                    removeChild (tree, "RemoteVars");
                }
                else
                {
                    mergeInto (tree, *remoteVars);

                    const ReadLockTryGuard listGuard (RemoteDeviceList::getLock(), queueLockMs);
                    if (listGuard.isEntered())
                        if (auto* first = getRemoteDevice (0))
                            first->restoreVariablesFromXml (*remoteVars);
                }
                // Deleted last, because restoreVariablesFromXml above still reads it.
                u->removeChildElement (remoteVars, true);
            }
        }

        startTimer (16, 20);

        if (isTechnicianModeRefreshed (false) && RemoteDeviceList::size() > 0)
        {
            const auto variables = getAppRemoteVars();
            const ReadLockTryGuard listGuard (RemoteDeviceList::getLock(), queueLockMs);
            if (listGuard.isEntered())
                for (int i = 0; i < RemoteDeviceList::size(); ++i)
                    if (auto* device = getRemoteDevice (i))
                    {
                        // The replacement comes first, so that the activity counter is set from
                        // the TimeoutCounter among the new variables and not from the device's old
                        // one.
                        device->replaceVariables (variables);
                        device->setConsoleActivityCounter (device->getVariableInt ("TimeoutCounter"));
                    }
        }

        tree.setAttribute ("StatusChanged", 0);
        tree.setAttribute ("SettingsChanged", 0);
        q.elements.clear();
        q.fullLogged = false;
        // Only the report's side effects count here: the unit's log level, the card notices.
        if (auto* page = userMenu != nullptr ? userMenu->getStatusScreen() : nullptr)
            page->buildStatusReport (&tree, false);
    }

    // The screens that asked for a new status tree have it.
    holdRefreshForStatusUpdate (false);
    return true;
}

bool MainVORNAappComponent::applyFrontPanelStatus()
{
    auto& q = frontPanelQueue;
    if (getNumQueuedDeviceStates (StateQueue::frontPanelStatus) == 0)
        return true;

    const TreeUpdateLocks locks (*connection, q.lock, getStatusLock(), statusLockTimeoutMs);
    if (! locks.isEntered())
        return false;

    auto& tree = *ownedStatusXml;
    for (auto* f : q.elements)
    {
        // Both levels are created on demand, so the first front-panel state finds a place to merge
        // into. Children of the queued element other than Status are not used.
        auto* panel = tree.getChildByName ("Lostrepane");
        if (panel == nullptr)
            panel = tree.createNewChildElement ("Lostrepane");

        auto* status = panel->getChildByName ("Status");
        if (status == nullptr)
            status = panel->createNewChildElement ("Status");

        if (auto* incoming = f->getChildByName ("Status"))
            mergeByName (*status, *incoming);
    }

    q.elements.clear();
    q.fullLogged = false;
    return true;
}

bool MainVORNAappComponent::isLoadedUserListState (const juce::XmlElement& state, int output) const
{
    // The full tree comparison comes last, after the cheap ones. Another output, bound user,
    // target or change counter forces a new load even for identical content, since the model may
    // have moved on. The false makes attributes in another order count as different, which at
    // worst loads the same state again.
    const auto& last = loadedUserList;
    return last.state != nullptr && last.output == output && last.bound == getUser()
        && last.target == connection->getTargetAddress() && last.mixChangesSent == connection->getMixChangesSent()
        && last.unitChangesFed == unitChangesFed.load() && state.isEquivalentTo (last.state.get(), false);
}

void MainVORNAappComponent::applyUserLists()
{
    juce::OwnedArray<juce::XmlElement> taken;
    {
        const RscLockTryGuard guard (userListQueue.lock, userListLockMs);
        if (! guard.isEntered())
            return;

        // The swap empties the queue in one step, so the loading below runs without the lock and
        // does not hold up queueDeviceState.
        taken.swapWith (userListQueue.elements);
        userListQueue.fullLogged = false;
    }

    if (taken.isEmpty())
        return;

    const int output = connection->getSelectedOutput();
    const auto target = connection->getTargetAddress();
    const auto mode = connection->getTechnicianMode();
    bool staleDropped = false;

    // Index of the last state loaded in full, or -1 for none; its element is kept after the loop.
    int loaded = -1;
    for (int index = 0; index < taken.size(); ++index)
    {
        auto* p = taken.getUnchecked (index);
        // A state that arrived before one of this window's own changes reached the unit, or
        // before one of the unit's later messages that the window's device list applied, was
        // built without that change: applied now it would undo it here while the unit keeps
        // it, until some later state. So may be a state that arrived after one of the
        // window's changes when user info was not asked for after it: it may have been on its
        // way before the unit took the change. Its mixes are left alone and a fresh state is
        // asked for; the answer comes after every change sent before the request.
        const bool counted = p->hasAttribute (mixChangesSeenAttribute);
        // Parsed as 64-bit and then narrowed, since a counter above 2147483647 would not fit a
        // signed int.
        const auto seen = (juce::uint32) p->getStringAttribute (mixChangesSeenAttribute).getLargeIntValue();
        const auto unitSeen = (juce::uint32) p->getStringAttribute (unitChangesSeenAttribute).getLargeIntValue();
        // Whether a change had no request after it is judged as the state arrived: a request
        // sent between its arrival and now does not make it younger.
        const auto requestedAt = p->hasAttribute (QueuedStateAttributes::mixChangesAtRequest)
                                     ? (juce::uint32) p->getStringAttribute (QueuedStateAttributes::mixChangesAtRequest).getLargeIntValue()
                                     : connection->getMixChangesAtLastRequest();
        // The counters are taken out before isLoadedUserListState compares the state, as they
        // would make otherwise equal states differ.
        p->removeAttribute (mixChangesSeenAttribute);
        p->removeAttribute (unitChangesSeenAttribute);
        p->removeAttribute (QueuedStateAttributes::mixChangesAtRequest);
        const auto sent = connection->getMixChangesSent();
        // With 5 changes sent, a state that has seen 4 is stale, and so is one that has seen 5
        // when the last request went out at 4. A state without the counter is not judged stale.
        // The tests are for equality, so a counter that wraps needs no special case.
        const bool stale = counted
                        && (seen != sent || requestedAt != seen || unitSeen != unitChangesFed.load())
                        && p->getChildByName ("UserList") != nullptr;
        staleDropped = staleDropped || stale;

        // A stale state gives up just its mixes; its RemoteSettings are still used below.
        auto* list = stale ? nullptr : p->getChildByName ("UserList");
        const bool alreadyLoaded = ! stale && isLoadedUserListState (*p, output);

        if (auto* maps = p->getChildByName ("RemoteSettings"))
        {
            if (RemoteDeviceList::size() > 0 && mode >= adminMode && ! isMidiRemoteActive())
            {
                const ReadLockTryGuard listGuard (RemoteDeviceList::getLock(), queueLockMs);
                if (listGuard.isEntered())
                    for (int i = 0; i < RemoteDeviceList::size(); ++i)
                        if (auto* device = getRemoteDevice (i))
                            if (device->getDeviceAddress() == target)
                            {
                                // In mapping mode 2 the received maps are loaded just when
                                // isTechnicianModeRefreshed is true, in other modes regardless of
                                // it. ReceivedSomething is set either way, and
                                // updateExternalIndicator asks again while it is empty.
                                if (! (getAppSettings()->getIntValue ("digiMappingMode", 2) == 2
                                       && ! isTechnicianModeRefreshed (false)))
                                    device->loadFromXml (*maps);
                                device->setVariable ("ReceivedSomething",
                                                     juce::String (VornaTime::getApproximateMillisecondCounter()));
                            }
            }
        }

        // The bound mix: the user element on the selected output's left channel. The text
        // match already gives back the output, so no found user ever fails that check.
        if (list != nullptr && output > 0)
        {
            // Output 3 has left channel 5, and (5 - 1) / 2 + 1 leads back to 3.
            const auto left = juce::String (output * 2 - 1);
            for (auto* element : list->getChildIterator())
            {
                if (element->getStringAttribute ("OutChannelLeft") != left
                    || (element->getIntAttribute ("OutChannelLeft") - 1) / 2 + 1 != output)
                    continue;

                if (auto* bound = getUser())
                {
                    // A state already loaded skips the loading but not the steps after it, so that
                    // the hold on refreshes for user info is still lifted.
                    if (! alreadyLoaded)
                        bound->loadFromXml (element, {}, &connection->getUserList());
                    connection->setTrackerIsThisApp (bound->getTracker() == connection->getUuid()
                                                     && monitorLinkOutput == 0);
                }

                finishUserSwitch();
                scheduleRefresh (true, false, false);

                // Timers 14 and 17 are started once, by the first state that holds the selected
                // output's mix.
                if (! firstUserList)
                {
                    startTimer (14, 20);
                    startTimer (17, 20);
                    firstUserList = true;
                }

                holdRefreshForUserInfo (false);
                break;
            }
        }

        if (! stale && ! alreadyLoaded)
        {
            // Runs even when no element matched the output or the output is 0, so the list is kept
            // current without a bound mix.
            connection->getUserList().loadFromXml (p, {}, false, false);
            loaded = index;
        }
    }

    if (loaded >= 0)
    {
        auto& last = loadedUserList;
        // Ownership passes from the batch to loadedUserList, and the other states are deleted with
        // the array. The change counters are read now, after the loading, so a change counted
        // later makes the next equal state load again.
        last.state.reset (taken.removeAndReturn (loaded));
        last.output = output;
        last.bound = getUser();
        last.target = target;
        last.mixChangesSent = connection->getMixChangesSent();
        last.unitChangesFed = unitChangesFed.load();
    }

    if (staleDropped)
    {
        VornaLog::write ("INFO: A mix state older than this window's last change of it was left unapplied; asking again");
        // Asked once for the batch, however many of its states were stale.
        connection->requestUserInfo (false);
    }

    if (! connection->isMixChosenByUser())
        adjustFaderRanges();
}

void MainVORNAappComponent::adjustFaderRanges()
{
    auto* bound = getUser();
    if (bound == nullptr)
        return;

    // The connection follows the bound mix first. Differences of up to 0.2 dB are left alone here
    // and in the console check below.
    if (std::abs (connection->getChannelPeakGainDb() - bound->getChannelPeakGainDb()) > peakTolerance
        || std::abs (connection->getMasterPeakGainDb() - bound->getMasterPeakGainDb()) > peakTolerance)
    {
        connection->setChannelPeakGainDb (bound->getChannelPeakGainDb());
        connection->setMasterPeakGainDb (bound->getMasterPeakGainDb());
    }

    if (connection->getTechnicianMode() < remoteMode || getConnectedDeviceType() == controlSurfaceType
        || RemoteDeviceList::size() == 0)
        return;

    // The values are copied out under the list lock, so that the notice and the messages below run
    // without holding it.
    float channelMax = 0.0f, masterMax = 0.0f;
    {
        const ReadLockTryGuard listGuard (RemoteDeviceList::getLock(), queueLockMs);
        if (! listGuard.isEntered())
        {
            logTimeout (__LINE__);
            return;
        }

        auto* device = getRemoteDevice (0);
        if (device == nullptr)
            return;

        channelMax = device->getMaxChannelGainDb();
        masterMax = device->getMaxMasterGainDb();
    }

    if (std::abs (connection->getChannelPeakGainDb() - channelMax) <= peakTolerance
        && std::abs (connection->getMasterPeakGainDb() - masterMax) <= peakTolerance)
        return;

    showConfirmation ("Adjusting fader range to " + juce::String (channelMax) + " / " + juce::String (masterMax)
                          + " dB to match your console.",
                      false, true);

    // Connection and bound mix get the same figures. If the bound mix were left out, the
    // comparison at the top would find the two apart on the next call and set the connection back.
    connection->setChannelPeakGainDb (channelMax);
    bound->setChannelPeakGainDb (channelMax);
    connection->setMasterPeakGainDb (masterMax);
    bound->setMasterPeakGainDb (masterMax);

    auto master = makePeakMasterGaindBMessage (masterMax);
    auto channel = makePeakChannelGaindBMessage (channelMax);
    sendToUnit (master);
    sendToUnit (channel);
}

void MainVORNAappComponent::applyLocalUserLists()
{
    auto& q = localUserListQueue;
    const juce::GenericScopedLock<RscCriticalSection> sl (q.lock);

    // The break leaves the innermost loop alone, so each queued state with a match is loaded in
    // turn and the newest one stays.
    for (auto* element : q.elements)
        if (auto* list = element->getChildByName ("UserList"))
            for (auto* user : list->getChildIterator())
                if (user->getStringAttribute ("OutChannelLeft") == "1")
                {
                    localUser->loadFromXml (user, {}, nullptr);
                    break;
                }

    q.elements.clear();
    q.fullLogged = false;
}
