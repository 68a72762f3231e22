/*
 * Keeps the channel settings of a mix in an owning array, where a channel is found by its position
 * or by its input number; stereo links refer to the number. listLock guards the array and the
 * lifetime of its elements: look-ups hold it for reading, while adding, removing and sorting hold
 * it for writing. Guarded methods call one another, so the lock must let the thread that holds it
 * enter again. A guard not obtained in time is logged and the method leaves with a fallback value.
 * When the device changes, channels are added or removed first, then sorted, then hidden from the
 * end.
 */
#include "RscUsersChannelSettingsList.h"

#include "FiniteValues.h"

#include "RscUser.h"
#include "ValueTexts.h"
#include "devices/VORNAdeviceConfig.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"

#include <algorithm>
#include <vector>

RscUsersChannelSettingsList::RscUsersChannelSettingsList() = default;

RscUsersChannelSettingsList::~RscUsersChannelSettingsList()
{
    clear();
}

// 0 stands for a list without an owner.
int RscUsersChannelSettingsList::ownerMixNumber() const
{
    return owner != nullptr ? owner->getMixNumber() : 0;
}

void RscUsersChannelSettingsList::clear()
{
    const WriteLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    // The argument true deletes the channel objects too, so pointers obtained earlier from
    // getChannel and the other look-ups dangle from here on. The write lock keeps this from
    // happening while another thread walks the array under a read guard.
    ChannelArray::clear (true);
    setChanged (true);
}

//==============================================================================
int RscUsersChannelSettingsList::size() const
{
    const ReadLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        // The same answer as for an empty list, so a caller cannot tell the two apart by the
        // result.
        return 0;
    }

    return ChannelArray::size();
}

// A position outside the array gives nullptr, as the array's operator[] checks the range. The
// guard ends on return: a caller that goes on using the pointer needs its own hold of the list
// lock, or the channel may be deleted meanwhile.
RscUsersChannelSettings* RscUsersChannelSettingsList::getChannel (int position) const
{
    const ReadLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return nullptr;
    }

    return ChannelArray::operator[] (position);
}

int RscUsersChannelSettingsList::countSoloedChannels (const RscUsersChannelSettingsList& list)
{
    // Held over the whole loop although size and getChannel lock again for themselves: without it
    // the array could change between two steps, and a channel could be deleted before isSolo is
    // asked.
    const ReadLockTryGuard guard (list.listLock, 5000);
    if (! guard.isEntered())
    {
        VornaLog::write ("INFO: Timeout: RscUsersChannelSettingsList:" + juce::String (__LINE__));
        return 0;
    }

    int count = 0;
    // isSolo also requires visibility, so a channel that is soloed but not visible does not count.
    for (int i = 0; i < list.size(); ++i)
        if (auto* channel = list.getChannel (i); channel != nullptr && channel->isSolo())
            ++count;

    return count;
}

RscUsersChannelSettings* RscUsersChannelSettingsList::getChannelByNumber (int number) const
{
    const ReadLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return nullptr;
    }

    return findChannelByNumberUnlocked (number);
}

// Takes no listLock of its own; the caller holds it for as long as it uses the result.
RscUsersChannelSettings* RscUsersChannelSettingsList::findChannelByNumberUnlocked (int number) const
{
    const auto position = indexOfChannelNumber (number);
    return position >= 0 ? ChannelArray::operator[] (position) : nullptr;
}

// Answers the first position with that number, or -1. It holds only the array's own lock, so the
// position stays valid afterwards only while the caller keeps listLock.
int RscUsersChannelSettingsList::indexOfChannelNumber (int number) const
{
    const ScopedLockType arrayLock (getLock());

    // One hold of the array's lock for the whole scan, not one per element.
    int i = 0;
    for (auto* channel : static_cast<const ChannelArray&> (*this))
    {
        if (channel != nullptr && channel->getInputChannel() == number)
            return i;

        ++i;
    }

    return -1;
}

int RscUsersChannelSettingsList::indexOfChannel (int number) const
{
    const ReadLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return -1;
    }

    return indexOfChannelNumber (number);
}

// Answers nullptr for an empty list. The comparison is strict, so of two channels with the same
// number the one nearer the front wins.
RscUsersChannelSettings* RscUsersChannelSettingsList::getLowestNumberedChannel() const
{
    const ReadLockTryGuard guard (listLock, 1000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return nullptr;
    }

    RscUsersChannelSettings* lowest = nullptr;

    for (auto* channel : *this)
        if (channel != nullptr && (lowest == nullptr || channel->getInputChannel() < lowest->getInputChannel()))
            lowest = channel;

    return lowest;
}

//==============================================================================
template <typename Predicate>
int RscUsersChannelSettingsList::countWhere (juce::uint32 timeoutMs, int onTimeout, Predicate predicate) const
{
    const ReadLockTryGuard guard (listLock, timeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return onTimeout;
    }

    int count = 0;

    for (int i = 0; i < ChannelArray::size(); ++i)
        if (auto* channel = getUnchecked (i); channel != nullptr && predicate (i, *channel))
            ++count;

    return count;
}

// The place of a channel among the listed ones, counted from 1. With numbers 5, 7 and 9 in that
// order and 7 hidden, number 9 gives 2. A channel that is not listed itself gives -1, because it
// is skipped before its number is compared.
int RscUsersChannelSettingsList::getVisiblePosition (int number, int group) const
{
    const ReadLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return -1;
    }

    int position = 0;

    for (auto* channel : *this)
    {
        if (channel == nullptr || ! channel->isListedFor (RscUsersChannelSettings::hiddenLevel, group))
            continue;

        ++position;

        if (channel->getInputChannel() == number)
            return position;
    }

    return -1;
}

int RscUsersChannelSettingsList::countVisibleChannels (int group) const
{
    return countWhere (1000, 0, [group] (int, const RscUsersChannelSettings& c)
                       { return c.isListedFor (RscUsersChannelSettings::hiddenLevel, group); });
}

// Turns a place among the listed channels, counted from 1, into an array position counted from 0.
// With position 1 hidden, n = 2 gives position 2. An n of 0 or less, or beyond the listed
// channels, gives -1.
int RscUsersChannelSettingsList::indexOfNthVisibleChannel (int n, int hideLimit, int group) const
{
    const ReadLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return -1;
    }

    int count = 0;

    for (int i = 0; i < ChannelArray::size(); ++i)
    {
        auto* channel = getUnchecked (i);

        // The increment must stay last in the chain: it is reached only for a listed channel, so
        // the others do not use up a place.
        if (channel != nullptr && channel->isListedFor (hideLimit, group) && ++count == n)
            return i;
    }

    return -1;
}

RscUsersChannelSettings* RscUsersChannelSettingsList::getNthVisibleChannel (int n, int hideLimit, int group) const
{
    // Spans both the search and the access, so that the position found still fits the array when
    // getUnchecked, which checks no range, uses it.
    const ReadLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return nullptr;
    }

    const auto position = indexOfNthVisibleChannel (n, hideLimit, group);
    return position >= 0 ? getUnchecked (position) : nullptr;
}

// Takes no listLock, so the caller holds it. windowStart and windowEnd are array positions, both
// inclusive, and unlisted channels take up room between them: a window from 0 to 7 with position 3
// hidden holds at most 7 listed channels.
bool RscUsersChannelSettingsList::isChannelListed (int position, int hideLimit, int group) const
{
    auto* channel = ChannelArray::operator[] (position);
    return channel != nullptr && channel->isListedFor (hideLimit, group) && position >= windowStart && position <= windowEnd;
}

int RscUsersChannelSettingsList::countChannelsBelowHide (int hideLimit, int group) const
{
    return countWhere (1000, 0, [this, hideLimit, group] (int i, const RscUsersChannelSettings&)
                       { return isChannelListed (i, hideLimit, group); });
}

int RscUsersChannelSettingsList::countVisible() const
{
    return countWhere (1000, 0, [] (int, const RscUsersChannelSettings& c) { return c.isVisible(); });
}

// Counts a linked pair once, through its lower-numbered channel. With 1 and 2 linked, 1 counts as
// its partner's number is not below its own, and 2 does not. This is the count that
// limitActiveChannels compares with the device's limit.
int RscUsersChannelSettingsList::countListedChannels() const
{
    return countWhere (1000, 0, [] (int, const RscUsersChannelSettings& c) { return c.isVisible() && c.isPrimaryOfPair(); });
}

//==============================================================================
namespace
{
    template <typename Append>
    void appendForEachChannel (const RscUsersChannelSettingsList& list, Append append)
    {
        // Held while append runs, so the channels stay alive while their messages are made. On a
        // timeout nothing is appended and the caller's list stays as it was.
        const ReadLockTryGuard guard (list.getListLock(), 5000);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return;
        }

        for (auto* channel : list)
            if (channel != nullptr)
                append (*channel);
    }
}

// A negative group takes in the channels of all groups.
void RscUsersChannelSettingsList::appendSoloMessages (int user, MessageList& messages, int group) const
{
    appendForEachChannel (*this, [&] (const RscUsersChannelSettings& c)
                          {
                              if (group < 0 || c.getGroup() == group)
                                  messages.push_back (c.makeSoloMessage (user));
                          });
}

void RscUsersChannelSettingsList::appendMuteMessages (int user, MessageList& messages, int group) const
{
    appendForEachChannel (*this, [&] (const RscUsersChannelSettings& c)
                          {
                              if (group < 0 || c.getGroup() == group)
                                  messages.push_back (c.makeMuteMessage (user));
                          });
}

void RscUsersChannelSettingsList::appendGainMessages (int user, MessageList& messages) const
{
    appendForEachChannel (*this, [&] (const RscUsersChannelSettings& c) { messages.push_back (c.makeGainMessage (user)); });
}

void RscUsersChannelSettingsList::appendVisibilityMessages (int user, MessageList& messages) const
{
    appendForEachChannel (*this, [&] (const RscUsersChannelSettings& c) { messages.push_back (c.makeVisibilityMessage (user)); });
}

void RscUsersChannelSettingsList::appendAllMessages (int user, MessageList& messages) const
{
    appendForEachChannel (*this, [&] (const RscUsersChannelSettings& c) { c.appendAllMessages (user, messages); });
}

void RscUsersChannelSettingsList::appendStateMessages (int user, MessageList& messages) const
{
    appendForEachChannel (*this, [&] (const RscUsersChannelSettings& c) { c.appendStateMessages (user, messages); });
}

//==============================================================================
bool RscUsersChannelSettingsList::hasAnyChangeForUID (const juce::String& uid)
{
    auto changed = hasChangedForUID (uid);

    const ReadLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        // Without the lock only the list's own change is reported; the channels have not been
        // asked.
        return changed;
    }

    for (auto* channel : *this)
        if (channel != nullptr)
            changed = channel->hasAnyChangeForUID (uid) || changed;

    return changed;
}

// Looks at the positions from first up to, but not including, end; an end of 0 or less means the
// end of the array. With 10 channels, first 8 and end 12 cover positions 8 and 9. Unlike
// hasAnyChangeForUID it leaves out the list's own change.
bool RscUsersChannelSettingsList::hasAnyChangeForUIDInIndexRange (int first, int end, const juce::String& uid)
{
    const ReadLockTryGuard guard (listLock, 1000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    bool changed = false;
    // Keeps the total read next valid for the whole loop, as getUnchecked does not check the
    // range.
    const ScopedLockType arrayLock (getLock());
    const int total = ChannelArray::size();
    const int to = end <= 0 ? total : juce::jmin (end, total);

    for (int i = juce::jmax (first, 0); i < to; ++i)
        if (auto* channel = getUnchecked (i))
            changed = channel->hasChangedForUID (uid) || changed;

    return changed;
}

//==============================================================================
RscUsersChannelSettings* RscUsersChannelSettingsList::getOrAddChannel (const juce::String& name, int number)
{
    const WriteLockTryGuard guard (listLock, 1000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return nullptr;
    }

    auto* channel = findChannelByNumberUnlocked (number);
    if (channel == nullptr)
        channel = add (new RscUsersChannelSettings());

    // Numbered first, so that an empty name gives the default name of that number.
    channel->setInputChannel (number);
    channel->setChannelName (name);
    // -1 is the index of a channel without a place yet. It equals no position, so isSortedByIndex
    // answers false until sortByIndex has numbered the list again.
    channel->setIndex (-1);
    channel->setOwner (owner);
    return channel;
}

// The name is used only when the channel has to be created; an existing one is returned unchanged.
RscUsersChannelSettings* RscUsersChannelSettingsList::getOrAddChannelByNumber (const juce::String& name, int number)
{
    if (auto* existing = findChannelByNumberUnlocked (number))
        return existing;

    return getOrAddChannel (name, number);
}

RscUsersChannelSettings* RscUsersChannelSettingsList::getOrAddChannelLocked (const juce::String& name, int number)
{
    const ReadLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return nullptr;
    }

    return getOrAddChannelByNumber (name, number);
}

// Makes the list hold the numbers 1 to n. With n = 4 and channels 1, 3 and 6 present, 2 and 4 are
// added and 6 is deleted. The write lock is held throughout and the adding methods enter it again.
// Nothing is sorted here, and added channels stand at the end of the array.
void RscUsersChannelSettingsList::setNumberOfInputs (int n)
{
    const WriteLockTryGuard guard (listLock, 1000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    numberOfInputs = n;

    // The numbers already present, found in one pass; only the missing ones are added (in
    // ascending order, as a lookup of every number would add them).
    std::vector<bool> present ((size_t) juce::jmax (0, n) + 1, false);
    {
        const ScopedLockType arrayLock (getLock());

        for (auto* channel : static_cast<const ChannelArray&> (*this))
            if (channel != nullptr && channel->getInputChannel() >= 1 && channel->getInputChannel() <= n)
                present[(size_t) channel->getInputChannel()] = true;
    }

    for (int i = 1; i <= n; ++i)
        if (! present[(size_t) i])
            getOrAddChannelLocked ({}, i);

    // Runs backwards because remove moves the later elements down by one; running forwards would
    // skip the element after each one removed.
    for (int i = ChannelArray::size(); --i >= 0;)
        if (auto* channel = getUnchecked (i); channel != nullptr && channel->getInputChannel() > n)
            remove (i, true);
}

// Needs the write lock held by the caller. Null elements and negative numbers go in any case; the
// upper limit applies only once numberOfInputs is at least 1, so a list that does not know its
// inputs yet keeps its higher numbers. Number 0 stays.
void RscUsersChannelSettingsList::removeChannelsBeyondInputsUnlocked()
{
    for (int i = ChannelArray::size(); --i >= 0;)
    {
        auto* channel = getUnchecked (i);

        if (channel == nullptr || channel->getInputChannel() < 0
            || (numberOfInputs >= 1 && channel->getInputChannel() > numberOfInputs))
            remove (i, true);
    }
}

void RscUsersChannelSettingsList::removeChannelsBeyondInputs()
{
    const WriteLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    removeChannelsBeyondInputsUnlocked();
}

void RscUsersChannelSettingsList::setZeroLatency (bool flag)
{
    if (flag == ZeroLatency)
        return;

    ZeroLatency = flag;

    // Only switching the flag off trims the list to the inputs; switching it on removes nothing.
    if (! flag)
        removeChannelsBeyondInputs();
}

//==============================================================================
bool RscUsersChannelSettingsList::isSortedByIndex() const
{
    const ReadLockTryGuard guard (listLock, 1000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        // Answering true makes sortByIndex leave the list alone when its state could not be read.
        return true;
    }

    // Stricter than ascending order: each index must equal its position, so 0, 2, 3 counts as
    // unsorted and gets renumbered. The elements must not be null.
    for (int i = 0; i < ChannelArray::size(); ++i)
        if (getUnchecked (i)->getIndex() != i)
            return false;

    return true;
}

void RscUsersChannelSettingsList::sortByIndex()
{
    // Checked under a read lock first, so that a list already in order does not need the write
    // lock.
    if (isSortedByIndex())
        return;

    const WriteLockTryGuard guard (listLock, 1000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    const ScopedLockType arrayLock (getLock());
    // Stable, so channels with equal indexes keep their present order: A, B, C with indexes 3, 1,
    // 1 become B, C, A. An index of -1 goes ahead of 0.
    std::stable_sort (begin(), end(), [] (const RscUsersChannelSettings* a, const RscUsersChannelSettings* b)
                      { return a->getIndex() < b->getIndex(); });

    // Closes gaps and resolves duplicates, after which isSortedByIndex holds.
    for (int i = 0; i < ChannelArray::size(); ++i)
        getUnchecked (i)->setIndex (i);
}

// Moves the channel with this number to a position and, unless group is negative, puts it in that
// group. A position below 0 or past the end means the last place. With A, B, C, D, moving A to 2
// gives B, C, A, D, and moving it to 9 gives B, C, D, A. An unknown number changes nothing.
void RscUsersChannelSettingsList::setChannelIndexAndGroup (int number, int position, int group)
{
    {
        const WriteLockTryGuard guard (listLock, 5000);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return;
        }

        const auto current = indexOfChannelNumber (number);
        if (current < 0)
            return;

        auto* channel = getUnchecked (current);

        if (group >= 0)
        {
            channel->setGroup (group);
            channel->setIndex (position);
        }

        const auto last = ChannelArray::size() - 1;
        move (current, (position < 0 || position > last) ? last : position);

        // The place in the array decides from here on: this numbering replaces the index set
        // together with the group above.
        for (int i = 0; i < ChannelArray::size(); ++i)
            getUnchecked (i)->setIndex (i);
    }

    sortByIndex();
}

void RscUsersChannelSettingsList::swapChannelNumbers (int a, int b)
{
    const ReadLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    // Both are looked up before either is renumbered. After the first change two channels would
    // carry the number b, and a search for it could find the wrong one.
    auto* first = findChannelByNumberUnlocked (a);
    auto* second = findChannelByNumberUnlocked (b);

    if (first == nullptr || second == nullptr)
        return;

    // Only the numbers change places; both channels keep their array positions and their other
    // fields are not touched here.
    first->setInputChannel (b);
    second->setInputChannel (a);
}

// Brings both ends of each stereo link into agreement. The channel with the lower number settles
// the pair; the other one is only checked for a partner that exists. Look-ups go by number, so
// channels should be added and removed before this runs.
void RscUsersChannelSettingsList::validateStereoLinks()
{
    const ReadLockTryGuard guard (listLock, 1000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    for (int i = 0; i < ChannelArray::size(); ++i)
    {
        auto* channel = getUnchecked (i);
        if (channel == nullptr)
            continue;

        const auto partnerNumber = channel->getLinkedStereoChannel();

        if (channel->isLinked() && partnerNumber >= channel->getInputChannel())
        {
            // A partner beyond the inputs ends the link. With 8 inputs, a channel 8 linked to 9 is
            // unlinked here.
            if (numberOfInputs > 0 && numberOfInputs < partnerNumber)
                channel->setLinkedStereoChannel (false, -1, this);

            auto* partner = findChannelByNumberUnlocked (partnerNumber);
            channel->syncStereoPairWidth (partner);

            // The partner takes over the link state the channel has now, which may be the
            // unlinking done just above, so a pair is not left linked on one side only.
            if (partner != nullptr)
                partner->setLinkedStereoChannel (channel->isLinked(), channel->getInputChannel(), this);
            else
                channel->setLinkedStereoChannel (false, -1, this);
        }
        else if (channel->isLinked() && findChannelByNumberUnlocked (partnerNumber) == nullptr)
        {
            channel->setLinkedStereoChannel (false, -1, this);
        }

        // Asked again after the branches above, so that a channel unlinked by them also loses its
        // stereo width.
        if (! channel->isLinked())
            channel->setWidth (0.0f, false);
    }
}

// Hides channels from the end of the list until the device's limit is met, and answers whether it
// hid one. With limit 2 and five visible channels of which the last two are a pair, the count is
// 4: hiding the pair makes it 3, hiding position 2 makes it 2, and the loop stops.
bool RscUsersChannelSettingsList::limitActiveChannels (VORNAdeviceConfig* deviceConfiguration)
{
    const WriteLockTryGuard guard (listLock, 5000);
    sortByIndex();

    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    if (deviceConfiguration == nullptr)
        return false;

    const auto limit = deviceConfiguration->getMaxActiveChannels();
    bool hidden = false;

    // The count is taken anew at each step, as hiding a pair changes two channels at once.
    // Stopping at i > 0 keeps position 0 from being hidden here, even with a limit of 0.
    for (int i = ChannelArray::size(); --i > 0 && countListedChannels() > limit;)
    {
        auto* channel = getUnchecked (i);

        if (channel == nullptr || ! channel->isVisible())
            continue;

        channel->setVisible (false);
        hidden = true;

        // The partner is hidden as well, so that no half of a pair stays visible.
        if (channel->isLinked())
            if (auto* partner = findChannelByNumberUnlocked (channel->getLinkedStereoChannel()))
                partner->setVisible (false);
    }

    return hidden;
}

bool RscUsersChannelSettingsList::adaptToDeviceConfig (VORNAdeviceConfig& deviceConfiguration)
{
    const auto inputs = deviceConfiguration.getTotalNumberOfInputs();
    // An input count of 0 or less from the device leaves the channels as they are.
    const bool inputsChanged = inputs > 0 && inputs != numberOfInputs;

    if (inputsChanged)
        setNumberOfInputs (inputs);

    // Runs after the inputs are adapted, so added channels count towards the limit, and in a
    // statement of its own, so that inputsChanged being true does not skip it.
    const bool limited = limitActiveChannels (&deviceConfiguration);
    return inputsChanged || limited;
}

//==============================================================================
void RscUsersChannelSettingsList::resetToDefaults (const juce::StringArray& options)
{
    const WriteLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("ERROR: ");
        return;
    }

    for (auto* channel : *this)
        if (channel != nullptr)
            channel->resetToDefaults (options);

    // The order matters: removal also drops null elements, which sortByIndex would dereference,
    // and it comes before validateStereoLinks, so that links to channels just removed are undone.
    removeChannelsBeyondInputsUnlocked();
    sortByIndex();
    validateStereoLinks();
    enforceGroupOrder (-1);
}

// Answers the largest linear gain after the step, so a caller can see how far the loudest channel
// has gone. An empty list or a refused step gives 0, a timeout -1, which no gain result can be as
// the search starts at 0.
float RscUsersChannelSettingsList::adjustAllChannelGainsDb (float step)
{
    // Tested once before the loop, so that a step that is not finite reaches none of the channels.
    if (! acceptsFiniteValue (step, "gain step"))
        return 0.0f;

    const ReadLockTryGuard guard (listLock, 1000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return -1.0f;
    }

    float largest = 0.0f;

    for (auto* channel : *this)
    {
        if (channel == nullptr)
            continue;

        channel->adjustChannelGainDb (step);
        largest = juce::jmax (largest, channel->getChannelGain());
    }

    return largest;
}

//==============================================================================
juce::String RscUsersChannelSettingsList::toString() const
{
    const ReadLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return {};
    }

    juce::String text ("ChannelSettingsList:\n");

    for (int i = 0; i < ChannelArray::size(); ++i)
        if (auto* channel = getUnchecked (i))
            text << "Index: " << (juce::String (i) + "    ").substring (0, 4) << "  ->  " << channel->toDebugText() << "\n";

    return text;
}

void RscUsersChannelSettingsList::logAllChannels() const
{
    const ReadLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    for (int i = 0; i < ChannelArray::size(); ++i)
        if (auto* channel = getUnchecked (i))
            channel->logWithText ("POS " + juce::String (i) + " ");
}

//==============================================================================
ChannelChangeHold::ChannelChangeHold (const RscUsersChannelSettings* channel, juce::uint32 milliseconds) noexcept
{
    if (auto* owner = channel != nullptr ? channel->getOwner() : nullptr)
        guard.emplace (owner->getChannelSettingsList().getListLock(), milliseconds);
}
