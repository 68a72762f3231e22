/*
 * Holds the mixes (users) of a show together with what they share: snapshots, recall-safe lists,
 * filter bands for each input channel and the maps between local and remote channels. Mixes are
 * looked up by number, name or tracker, created when missing and trimmed to the configured count.
 * The state is written either into an XML tree or straight to text, and a snapshot is such a tree
 * at a low detail level, which a recall loads back. Users, snapshots, filters and maps have
 * separate locks with bounded waits; edits that need both the user and the snapshot lock take the
 * user lock first. Changes are reported through setChanged and narrower flags such as
 * snapshotsChanged.
 */
#include "RscUserList.h"

#include "ValueTexts.h"
#include "XmlAttributeSinks.h"
#include "devices/VORNAdeviceConfig.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "messaging/XmlTextWriter.h"

#include <unordered_set>

namespace
{
    // A remote number counts as a link from 1 to 998. Other values, such as 0 or 999, may be
    // stored in a map but take no part in the duplicate check or in the unlinking of stereo
    // partners.
    bool isRemoteLink (int remote) noexcept { return remote >= 1 && remote <= 998; }

    // Reusing a child lets the same tree be written repeatedly without growing a second section of
    // that name. The returned element belongs to parent.
    juce::XmlElement* getOrAddChild (juce::XmlElement& parent, const juce::String& name)
    {
        if (auto* child = parent.getChildByName (name))
            return child;

        return parent.createNewChildElement (name);
    }

    // The true argument deletes the child as well as detaching it. A missing child is no error.
    void removeFirstChild (juce::XmlElement& parent, const juce::String& name)
    {
        if (auto* child = parent.getChildByName (name))
            parent.removeChildElement (child, true);
    }

    // The attributes of a channel's filter band, named once.
    namespace FilterAttr
    {
        // JUCE interns identifiers in a string pool, so building these once saves a pool lookup
        // for each attribute of each band.
        const juce::Identifier Type ("Type"), C1 ("C1"), C2 ("C2"), C3 ("C3"), Template ("Template"), Root ("Root"),
            Intensity ("Intensity");
    }

    // The search goes by the attribute's text alone and doesn't look at the tag, so the children
    // of one parent should share a tag. A value of 7 matches an attribute "7".
    juce::XmlElement* getOrAddChildWithAttribute (juce::XmlElement& parent, const juce::String& tag,
                                                  const juce::String& attribute, int value)
    {
        if (auto* child = parent.getChildByAttribute (attribute, juce::String (value)))
            return child;

        auto* child = parent.createNewChildElement (tag);
        child->setAttribute (attribute, value);
        return child;
    }
}


RscUserList::RscUserList() = default;

// Taking both write locks lets running readers finish before the lists are emptied. A timeout is
// logged and the clearing goes on, as a destructor has no way to refuse.
RscUserList::~RscUserList()
{
    const WriteLockTryGuard snapshotsGuard (snapshotsLock, usersLockTimeoutMs);
    if (! snapshotsGuard.isEntered())
        VORNA_LOG_TIMEOUT ("CRITICAL: ");

    const WriteLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
        VORNA_LOG_TIMEOUT ("CRITICAL: ");

    users.clear();
    snapshots.clear();
}

//==============================================================================
int RscUserList::size() const
{
    const ReadLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        // A timeout looks like an empty list to the caller.
        return 0;
    }

    return users.size();
}

// The index must be valid, as nothing checks it here; getUser is the variant for an index that may
// be out of range. Null means that the lock could not be had.
RscUser* RscUserList::getUnchecked (int index) const
{
    const ReadLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return nullptr;
    }

    return users.getUnchecked (index);
}

RscUser* const* RscUserList::begin() const
{
    const ReadLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        // Starting at the end gives an empty range whatever end() answers.
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return users.end();
    }

    return users.begin();
}

RscUser* const* RscUserList::end() const
{
    return users.end();
}

// Calls the predicate under the read lock in list order and stops at the first match, so a later
// user with the same name, tracker or link is not found. Null stands for no match and for a
// timeout alike.
template <typename Predicate>
RscUser* RscUserList::findFirst (Predicate&& matches) const
{
    const ReadLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return nullptr;
    }

    for (auto* user : users)
        if (matches (*user))
            return user;

    return nullptr;
}

// Unlike getUnchecked, a negative index or one past the end gives null through JUCE's checked
// operator[].
RscUser* RscUserList::getUser (int index) const
{
    const ReadLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return nullptr;
    }

    return users[index];
}

RscUser* RscUserList::getFirstUser() const
{
    return users.getFirst();
}

// The comparison is case-sensitive. A timeout gives 0, the same answer as for an unknown name.
int RscUserList::countUsersNamed (const juce::String& name) const
{
    const ReadLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return 0;
    }

    int count = 0;
    for (auto* user : users)
        if (user->getName() == name)
            ++count;

    return count;
}

RscUser* RscUserList::getUserByName (const juce::String& name) const
{
    return findFirst ([&name] (const RscUser& u) { return u.getName() == name; });
}

RscUser* RscUserList::getUserForMix (int mix, bool create, const juce::String& name)
{
    // The array is only looked at under the lock: a removal may be shrinking it meanwhile.
    {
        const ReadLockTryGuard guard (usersLock, usersLockTimeoutMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("CRITICAL: ");
            return nullptr;
        }

        for (auto* user : users)
            if (user->getMixNumber() == mix)
                return user;
    }

    // Mix n plays on outputs 2n - 1 and 2n, so mix 3 gets 5 and 6. The read lock is already
    // released here because creation needs the write lock; getOrCreateUserForOutputs searches
    // again under that lock, so a user added in between is found instead of being made twice.
    return create ? getOrCreateUserForOutputs (name, 2 * mix - 1, 2 * mix) : nullptr;
}

RscUser* RscUserList::getUserByTracker (const juce::String& tracker) const
{
    return findFirst ([&tracker] (const RscUser& u) { return u.getTracker() == tracker; });
}

RscUser* RscUserList::getUserLinkedToMix (int mix) const
{
    return findFirst ([mix] (const RscUser& u) { return u.getLinkedMix() == mix; });
}

// Goes by name alone: the first user of that name is returned, and a new one is made when none has
// it and create is set. Each call writes a warning to the log before the lock is tried.
RscUser* RscUserList::getUserDeprecated (const juce::String& name, bool create)
{
    VornaLog::write ("WARNING: Depreceated call "
                     + juce::String (__FILE__).fromLastOccurrenceOf ("/", false, false)
                     + ":" + juce::String (__LINE__));

    const ReadLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return nullptr;
    }

    if (! users.isEmpty() && countUsersNamed (name) > 0)
        return getUserByName (name);

    return create ? addUser (name) : nullptr;
}

// A new user gets its defaults by the ordinary loading path: a temporary "User" element is filled
// with the default channel settings, if there are any, and loaded. The write lock is then taken a
// second time in addUserObject on the same thread, so it has to stay re-entrant.
RscUser* RscUserList::addUser (const juce::String& name)
{
    const WriteLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return nullptr;
    }

    auto* user = new RscUser (name);
    juce::XmlElement element ("User");

    // The channel list is copied because addChildElement takes ownership; handing over the
    // original would pull it out of the defaults and leave none for the next user.
    if (defaultSettings != nullptr)
        if (auto* channels = defaultSettings->getChildByName ("ChannelSettingsList"))
            element.addChildElement (new juce::XmlElement (*channels));

    user->loadFromXml (&element, {}, nullptr);
    setChanged (true);
    return addUserObject (user);
}

// A null or already listed user adds nothing, so an object appears in the list at most once. The
// pointer comes back either way, and null after a timeout.
RscUser* RscUserList::addUserObject (RscUser* user)
{
    const WriteLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return nullptr;
    }

    if (user != nullptr && ! users.contains (user))
        users.add (user);

    setChanged (true);
    return user;
}

RscUser* RscUserList::getOrCreateUserForOutputs (const juce::String& name, int outLeft, int outRight)
{
    // One step for other threads: the user found or made is not removed before it is set up.
    const WriteLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return nullptr;
    }

    // This is the reverse of the output rule in getUserForMix: left output 5 gives (5 - 1) / 2 + 1
    // = 3. Integer division gives the same mix for 6. Passing false keeps the lookup from calling
    // back into this method.
    auto* user = getUserForMix ((outLeft - 1) / 2 + 1, false);
    if (user == nullptr)
        user = addUser (name);

    if (user == nullptr)
        return nullptr;

    // A user fresh from addUser gets its outputs here. For one that already has them nothing is
    // set, so it isn't marked as changed.
    if (user->getOutChannelLeft() != outLeft || user->getOutChannelRight() != outRight)
    {
        user->setOutputChannels (outLeft, outRight);
        user->setChanged (true);
    }

    // The name argument is used for creation alone; a user found by its mix number keeps the name
    // it has. An empty name is replaced by the user's own default.
    if (user->getName().isEmpty())
        user->setName (user->getDefaultMixName(), false, false);

    setChanged (true);
    return user;
}

RscUser* RscUserList::addOrUpdateUserForOutputs (const juce::String& name, int outLeft, int outRight)
{
    auto* user = getOrCreateUserForOutputs (name, outLeft, outRight);
    setChanged (true);
    return user;
}

// Removes the first user of that name and stops; a second one with the same name needs another
// call. The list is marked as changed even when nobody matched.
void RscUserList::removeUser (const juce::String& name)
{
    const WriteLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return;
    }

    for (int i = 0; i < users.size(); ++i)
    {
        if (users.getUnchecked (i)->getName() == name)
        {
            users.remove (i);
            break;
        }
    }

    setChanged (true);
}

// False means that the lock timed out and the users are still there.
bool RscUserList::clear()
{
    const WriteLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return false;
    }

    users.clear();
    setChanged (true);
    return true;
}

void RscUserList::renameMix (int mix, const juce::String& name, bool allowLongNames)
{
    if (name.isNotEmpty())
    {
        // Short names are cut to ten characters, so "Monitor Left" becomes "Monitor Le". An empty
        // name never gets this far and leaves the mix's name as it was.
        const auto newName = allowLongNames ? name : name.substring (0, 10);
        const ReadLockTryGuard guard (usersLock, usersLockTimeoutMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("CRITICAL: ");
            return;
        }

        if (auto* user = getUserForMix (mix, false))
            user->setName (newName, false, allowLongNames);
    }

    setChanged (true);
}

//==============================================================================
void RscUserList::setChannelAndMixCount (int inputs, int mixes)
{
    // The counts are stored before anything else because refreshChannelFilters and the channel
    // range check read numInputs.
    numMixes = mixes;
    numInputs = inputs;

    {
        const RscLockTryGuard guard (channelFilters.getLock(), 2000);
        if (guard.isEntered())
            channelFilters.clear();
        else
            VORNA_LOG_TIMEOUT ("INFO: ");
    }

    // With the table just emptied, this makes default bands for channels 1 to inputs and marks
    // them as pending. Had the clear timed out, existing bands would keep their values and just
    // become pending again.
    refreshChannelFilters();

    // Missing mixes are made before the input count is handed out, so that new users get it along
    // with the old ones. Mixes that exist keep their names.
    for (int n = 1; n <= mixes; ++n)
        getUserForMix (n, true, "Mix " + juce::String (n));

    {
        const ReadLockTryGuard guard (usersLock, usersLockTimeoutMs);
        if (! guard.isEntered())
            VORNA_LOG_TIMEOUT ("CRITICAL: ");
        else
            for (auto* user : users)
                user->getChannelSettingsList().setNumberOfInputs (inputs);
    }

    removeUsersAboveCount (mixes);
    setChanged (true);
}

// Runs in two passes. The first goes by mix number and walks backwards, so that a removal doesn't
// shift the entries still to be visited; the second goes by list length.
void RscUserList::removeUsersAboveCount (int mixes)
{
    const WriteLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return;
    }

    // Mixes beyond the count go first, so that trimming from the end never drops a
    // wanted mix while keeping one beyond the count.
    for (int i = users.size(); --i >= 0;)
        if (users.getUnchecked (i)->getMixNumber() > mixes)
            users.remove (i);

    // Catches what the mix numbers let through: for a count of 2 and users on mixes 1, 2 and 2,
    // the last one goes. The jmax matters for a negative count, with which the loop would never
    // end, since an empty list is still longer than -1.
    while (users.size() > juce::jmax (0, mixes))
        users.removeLast();
}

bool RscUserList::setDeviceConfig (VORNAdeviceConfig* config)
{
    const ReadLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return false;
    }

    bool changed = false;
    // The call stands before the || so that it runs for each user. With changed first, the users
    // after the first change would not get the new config.
    for (auto* user : users)
        changed = user->setDeviceConfig (config) || changed;

    {
        // getDeviceConfig and getDeviceConfigReference take the same spin lock, so they see the
        // reference either before or after this assignment. It is held for the assignment alone,
        // as a spin lock must be.
        const juce::SpinLock::ScopedLockType sl (deviceConfigLock);
        deviceConfig = config;
    }

    return changed;
}

VORNAdeviceConfig* RscUserList::getDeviceConfig() const
{
    const juce::SpinLock::ScopedLockType sl (deviceConfigLock);
    return deviceConfig.get();
}

// The weak reference turns null once the config is deleted, which a caller that keeps it can
// check. The plain pointer from getDeviceConfig gives no such sign.
juce::WeakReference<VORNAdeviceConfig> RscUserList::getDeviceConfigReference() const
{
    const juce::SpinLock::ScopedLockType sl (deviceConfigLock);
    return deviceConfig;
}

// Takes ownership, and null drops the defaults. Users already in the list aren't touched; addUser
// reads the defaults for later ones.
void RscUserList::setDefaultSettings (std::unique_ptr<juce::XmlElement> element)
{
    defaultSettings = std::move (element);
}

void RscUserList::copyPeakGainsFromFirstMix()
{
    const ReadLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return;
    }

    // Mix 1 is the source for all. Without it nothing is changed, as there are no values to copy.
    auto* first = getUserForMix (1, false);
    if (first == nullptr)
        return;

    // Both gains are read before the loop, which also visits mix 1 itself and writes its own
    // values back to it.
    const auto channelPeak = first->getChannelPeakGainDb();
    const auto masterPeak = first->getMasterPeakGainDb();

    for (auto* user : users)
    {
        user->setChannelPeakGainDb (channelPeak);
        user->setChanged (true);
        user->setMasterPeakGainDb (masterPeak);
        user->setChanged (true);
    }
}

// The caller passes the severity under which a timeout is logged. The changed flag is raised in
// either case, so the next write at detail level 50 includes the snapshot section.
void RscUserList::clearSnapshotStore (const char* timeoutLevel)
{
    const WriteLockTryGuard guard (snapshotsLock, usersLockTimeoutMs);
    if (guard.isEntered())
        snapshots.clear();
    else
        VornaLog::timeout (timeoutLevel, __FILE__, __LINE__);

    snapshotsChanged = true;
}

void RscUserList::resetAll (const juce::StringArray& options)
{
    // Brings users and filters to the current counts first. This has to come before the read lock
    // below, because adding and removing users takes the write lock.
    setChannelAndMixCount (numInputs, numMixes);

    const ReadLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("ERROR: ");
        return;
    }

    // Once the cache is empty, getChannelFiltersXmlHash answers -1 until the filters have been
    // written again.
    channelFiltersXmlHashes.clear();
    recallSafeMixes.clear();
    {
        const juce::GenericScopedLock<RscCriticalSection> sl (recallSafeSettingsLock);
        recallSafeSettings.clear();
    }

    {
        clearSnapshotStore ("ERROR: ");
        // Numbering starts over, so the next snapshot gets id 1.
        lastSnapshotId = 0;
    }

    {
        const RscLockTryGuard filtersGuard (channelFilters.getLock(), 2000);
        if (filtersGuard.isEntered())
            channelFilters.clear();
        else
            VORNA_LOG_TIMEOUT ("ERROR: ");
    }

    refreshChannelFilters();

    // An emptied map answers noRemoteLink for any index, and the next setMapEntry grows it back to
    // the size it is given.
    for (auto* map : { &inputMap, &outputMap })
    {
        const RscLockTryGuard mapGuard (map->getLock(), 2000);
        if (mapGuard.isEntered())
            map->clear();
        else
            VORNA_LOG_TIMEOUT ("ERROR: ");
    }

    for (auto* user : users)
        user->resetToDefaults (options);

    // Follows the reset of the users, so that the gains copied are those mix 1 has after it.
    copyPeakGainsFromFirstMix();
    unlinkSecondStereoChannels();

    if (auto* config = deviceConfig.get())
        setDeviceConfig (config);

    setChanged (true);
}

//==============================================================================
int RscUserList::takeSnapshot (const juce::String& name, int position, bool minimal)
{
    // The attributes come first in the element, whatever is written into it before them.
    auto element = std::make_unique<juce::XmlElement> ("Snapshot");
    // These are placeholders. Setting an attribute that exists replaces its value in place, so the
    // real name and id written further down keep the front position.
    element->setAttribute ("Name", juce::String());
    element->setAttribute ("Id", 0);

    {
        const ReadLockTryGuard guard (usersLock, usersLockTimeoutMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("CRITICAL: ");
            return -1;
        }

        // Levels 1 and 5 are below 50, where writeToXml stops after the users. A snapshot
        // therefore holds no filters, no recall-safe list and no other snapshots.
        writeToXml (element.get(), minimal ? 1 : 5);
    }

    // The user lock is free again by now, so the finished element waits for the snapshot lock
    // without holding up work on the mixes.
    const WriteLockTryGuard guard (snapshotsLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return -1;
    }

    // The id is taken only now, so that a snapshot that could not be stored uses none.
    const auto id = ++lastSnapshotId;
    // "Snapshot" and "Snap" count as generic names and get the id appended: with id 7 both become
    // "Snap 7". Any other name is kept as given.
    auto snapshotName = name == "Snapshot" ? juce::String ("Snap") : name;
    if (snapshotName == "Snap")
        snapshotName << " " << id;

    element->setAttribute ("Name", snapshotName);
    element->setAttribute ("Id", id);

    // A negative position appends, and one past the end is pulled back to it: with three snapshots
    // stored, -1 and 99 both give 3. The index returned is the one really used.
    const auto index = position < 0 ? snapshots.size() : juce::jmin (position, snapshots.size());
    // The unique_ptr lets go here because the snapshot list owns its elements from now on.
    snapshots.insert (index, element.release());
    snapshotsChanged = true;
    activeSnapshotId = id;
    setChanged (true);
    return index;
}

// Takes no lock, so the caller must hold snapshotsLock. The -1 for an unknown id can go straight
// into snapshots[], which answers null for it. A snapshot without an "Id" counts as 0.
int RscUserList::findSnapshotIndex (int id) const
{
    for (int i = 0; i < snapshots.size(); ++i)
        if (snapshots.getUnchecked (i)->getIntAttribute ("Id", 0) == id)
            return i;

    return -1;
}

// The common frame for edits of the snapshot list. The user lock is taken before the snapshot
// lock, as in recallSnapshot, so that two threads can't each hold one and wait for the other. If a
// needed lock times out, change isn't run at all. Afterwards the list is marked as changed, even
// if change found nothing to do.
template <typename Change>
void RscUserList::changeSnapshots (bool underUsersLock, Change&& change)
{
    // The guard is built in both cases because its lifetime has to span the whole method. Without
    // underUsersLock it tries with no wait, and the outcome doesn't matter.
    const ReadLockTryGuard usersGuard (usersLock, underUsersLock ? usersLockTimeoutMs : 0);
    if (underUsersLock && ! usersGuard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return;
    }

    const WriteLockTryGuard guard (snapshotsLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return;
    }

    change();
    setChanged (true);
}

void RscUserList::updateSnapshot (int id, bool minimal)
{
    changeSnapshots (true, [&]
    {
        // A negative id stands for the active snapshot.
        const auto wanted = id < 0 ? activeSnapshotId.load() : id;
        if (auto* snapshot = snapshots[findSnapshotIndex (wanted)])
        {
            // Writes into the stored element itself. The existing "UserList" is reused, and the
            // snapshot's name, id and place in the list stay as they were.
            writeToXml (snapshot, minimal ? 1 : 5);
            snapshotsChanged = true;
        }

        activeSnapshotId = wanted;
    });
}

void RscUserList::recallSnapshot (int index, bool recallAllMixes)
{
    const auto start = VornaTime::getMillisecondCounter();
    juce::String stages;
    // Each entry pairs the place reached with the milliseconds since the start, so the log line
    // written at the end shows which stage of a slow recall took the time.
    const auto record = [&] (int stage) { stages << stage << ":" << (int) (VornaTime::getMillisecondCounter() - start) << " "; };

    // The write lock is held through the whole load, so readers of the list see the mixes before
    // or after the recall, not in between.
    const WriteLockTryGuard usersGuard (usersLock, usersLockTimeoutMs);
    if (! usersGuard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return;
    }
    record (__LINE__);

    const ReadLockTryGuard snapshotsGuard (snapshotsLock, usersLockTimeoutMs);
    if (! snapshotsGuard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return;
    }
    record (__LINE__);

    // This is a copy, so the two names added for the recall don't end up in the stored recall-safe
    // list.
    auto exclusions = getRecallSafeSettings();
    exclusions.addIfNotAlreadyThere ("Index");
    exclusions.addIfNotAlreadyThere ("SnapshotRecall");
    record (__LINE__);

    // An index of -1 or one past the end gives null; then nothing is loaded and the active
    // snapshot stays the same.
    if (auto* snapshot = snapshots[index])
    {
        record (__LINE__);
        loadFromXml (snapshot, exclusions, true, recallAllMixes);
        record (__LINE__);
        activeSnapshotId = snapshot->getIntAttribute ("Id", 0);
    }

    record (__LINE__);
    channelFiltersXmlHashes.clear();
    record (__LINE__);
    setChanged (true);
    record (__LINE__);

    VornaLog::write ("INFO: Snapshot Recall took " + juce::String ((int) (VornaTime::getMillisecondCounter() - start))
                     + "ms.\n" + stages);
}

// An unknown id turns into index -1, for which recallSnapshot loads nothing.
void RscUserList::recallSnapshotById (int id)
{
    recallSnapshot (indexOfSnapshotId (id), false);
}

// Steps through the list by position, not by id: with the active snapshot at index 2, an offset of
// -1 recalls index 1. Stepping past either end loads nothing. If the active id isn't in the list
// its index is -1, so an offset of 1 recalls the first snapshot.
void RscUserList::recallSnapshotRelative (int offset, bool recallAllMixes)
{
    recallSnapshot (indexOfSnapshotId (activeSnapshotId) + offset, recallAllMixes);
}

void RscUserList::renameSnapshot (int id, const juce::String& name)
{
    // The user lock isn't needed, as no mix is read. The loop has no early exit, so each snapshot
    // with this id gets the name.
    changeSnapshots (false, [&]
    {
        for (auto* snapshot : snapshots)
        {
            if (snapshot->getIntAttribute ("Id", 0) == id)
            {
                snapshot->setAttribute ("Name", name);
                snapshotsChanged = true;
            }
        }
    });
}

int RscUserList::indexOfSnapshotId (int id) const
{
    const ReadLockTryGuard guard (snapshotsLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return -1;
    }

    return findSnapshotIndex (id);
}

// Hands out a copy that the caller owns, which stays valid after the lock is released, even if the
// snapshot is deleted. Null means a bad index or a timeout.
std::unique_ptr<juce::XmlElement> RscUserList::getSnapshot (int index) const
{
    const ReadLockTryGuard guard (snapshotsLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return {};
    }

    if (auto* snapshot = snapshots[index])
        return std::make_unique<juce::XmlElement> (*snapshot);

    return {};
}

int RscUserList::getNumSnapshots() const
{
    const ReadLockTryGuard guard (snapshotsLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return 0;
    }

    return snapshots.size();
}

// Resets by loading defaults instead of clearing in place, because loading can leave out the
// excluded settings. A temporary list is given the same counts and reset, its state is written out
// in full, and that element is loaded into this list with the exclusions.
void RscUserList::resetKeepingRecallSafe (const juce::StringArray& options, const juce::StringArray& exclusions)
{
    if (size() == 0)
        return;

    RscUserList defaults;
    defaults.setChannelAndMixCount (numInputs, numMixes);
    defaults.resetAll (options);

    juce::XmlElement element ("BinauralMonitor");
    // Level 100 is neither below 50 nor one of the special levels 50 and 75, so users, snapshots,
    // filters and remote maps are all written.
    defaults.writeToXml (&element, 100);
    loadFromXml (&element, exclusions, false, false);
}

// Gives -1 for a bad index, a timeout or a snapshot without an "Id". The searches by id read a
// missing one as 0 instead.
int RscUserList::getSnapshotIdAt (int index) const
{
    const ReadLockTryGuard guard (snapshotsLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return -1;
    }

    auto* snapshot = snapshots[index];
    return snapshot != nullptr ? snapshot->getIntAttribute ("Id", -1) : -1;
}

juce::String RscUserList::getSnapshotNameAt (int index) const
{
    const ReadLockTryGuard guard (snapshotsLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return {};
    }

    auto* snapshot = snapshots[index];
    return snapshot != nullptr ? snapshot->getStringAttribute ("Name") : juce::String();
}

void RscUserList::deleteSnapshot (int id)
{
    changeSnapshots (true, [&]
    {
        const auto index = findSnapshotIndex (id);
        if (index >= 0)
        {
            snapshots.remove (index);
            snapshotsChanged = true;
        }
    });
}

// The counters can go back to 0 because no stored snapshot is left whose id a new one could
// repeat; the next gets id 1.
void RscUserList::deleteAllSnapshots()
{
    changeSnapshots (true, [&]
    {
        lastSnapshotId = 0;
        activeSnapshotId = 0;
        snapshots.clear();
        snapshotsChanged = true;
    });
}

void RscUserList::moveSnapshotUp (int id)
{
    changeSnapshots (false, [&]
    {
        const auto index = findSnapshotIndex (id);
        // Covers two cases at once: -1 for an unknown id and 0 for a snapshot that is already
        // first.
        if (index > 0)
        {
            snapshots.swap (index, index - 1);
            snapshotsChanged = true;
        }
    });
}

void RscUserList::moveSnapshotDown (int id)
{
    changeSnapshots (false, [&]
    {
        const auto index = findSnapshotIndex (id);
        if (index < 0)
            return;

        // Set for any known snapshot, including the last one, which has no place to move down to
        // and stays where it is.
        snapshotsChanged = true;
        if (index < snapshots.size() - 1)
            snapshots.swap (index, index + 1);
    });
}

std::vector<oscpkt::Message> RscUserList::makeSnapshotListMessages() const
{
    // The snapshots before the recall-safe list, as a load takes them: the other way round,
    // a list asked for while a show loads waits the load out, and the load it.
    const ReadLockTryGuard guard (snapshotsLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return {};
    }

    const RscLockTryGuard settingsGuard (recallSafeSettingsLock, 200);
    if (! settingsGuard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return {};
    }

    std::vector<oscpkt::Message> messages;
    const std::string snapshotAddress ("/VORNAapp/control/Snapshot");

    for (int i = 0; i < snapshots.size(); ++i)
    {
        const auto* snapshot = snapshots.getUnchecked (i);
        const auto id = snapshot->getIntAttribute ("Id", 0);
        messages.emplace_back (snapshotAddress);
        // The arguments are position, total, id, name and whether this is the active snapshot.
        // Each message carries the total, so a receiver knows how many belong to the list.
        messages.back().pushInt32 (i).pushInt32 (snapshots.size()).pushInt32 (id)
            .pushStr (snapshot->getStringAttribute ("Name").toStdString()).pushBool (id == activeSnapshotId);
    }

    // An empty list still produces one message, with a total of 0 and an empty name. It has four
    // arguments, as the active flag is left out.
    if (snapshots.isEmpty())
    {
        messages.emplace_back (snapshotAddress);
        messages.back().pushInt32 (0).pushInt32 (0).pushInt32 (0).pushStr ({});
    }

    // All recall-safe names travel in one message, which has no arguments when the list is empty.
    messages.emplace_back ("/VORNAapp/control/RecallSafeSettings");
    for (auto& entry : recallSafeSettings)
        messages.back().pushStr (entry.toStdString());

    return messages;
}

//==============================================================================
juce::StringArray RscUserList::getRecallSafeSettings() const
{
    // Returns a copy made under the lock, so the caller can go through it while other threads
    // change the list.
    const juce::GenericScopedLock<RscCriticalSection> sl (recallSafeSettingsLock);
    return recallSafeSettings;
}

void RscUserList::clearRecallSafeSettings()
{
    {
        // The inner scope releases the lock before setChanged is called, as in the add and remove
        // methods.
        const juce::GenericScopedLock<RscCriticalSection> sl (recallSafeSettingsLock);
        recallSafeSettings.clear();
    }
    setChanged (true);
}

void RscUserList::addRecallSafeSetting (const juce::String& name)
{
    addRecallSafeSettings (juce::StringArray (name));
}

void RscUserList::addRecallSafeSettings (const juce::StringArray& names)
{
    {
        const juce::GenericScopedLock<RscCriticalSection> sl (recallSafeSettingsLock);
        for (auto& name : names)
            recallSafeSettings.addIfNotAlreadyThere (name);
    }
    setChanged (true);
}

void RscUserList::addRecallSafeScope (int scope)
{
    addRecallSafeSettings (getRecallSafeScopeAttributes (scope));
}

void RscUserList::removeRecallSafeSetting (const juce::String& name)
{
    {
        const juce::GenericScopedLock<RscCriticalSection> sl (recallSafeSettingsLock);
        recallSafeSettings.removeString (name);
    }
    setChanged (true);
}

void RscUserList::setRecallSafeSetting (const juce::String& name, bool on)
{
    if (on)
        addRecallSafeSetting (name);
    else
        removeRecallSafeSetting (name);
}

void RscUserList::toggleRecallSafeSetting (const juce::String& name)
{
    toggleRecallSafeSettings (juce::StringArray (name));
}

// Each name is switched on its own, not the group as a whole. With just "Solo" stored, toggling
// "Solo" and "Mute" leaves just "Mute".
void RscUserList::toggleRecallSafeSettings (const juce::StringArray& names)
{
    const juce::GenericScopedLock<RscCriticalSection> sl (recallSafeSettingsLock);
    for (auto& name : names)
    {
        if (recallSafeSettings.contains (name))
            recallSafeSettings.removeString (name);
        else
            recallSafeSettings.add (name);
    }
}

void RscUserList::toggleRecallSafeScope (int scope)
{
    toggleRecallSafeSettings (getRecallSafeScopeAttributes (scope));
}

// Translates a scope number into the setting names kept in the recall-safe list, which
// recallSnapshot passes to the load as exclusions. One scope may need several: 3 gives both
// "ChannelGain" and "ChannelGaindB". An unknown number gives an empty list, so adding or toggling
// it alters no entry.
juce::StringArray RscUserList::getRecallSafeScopeAttributes (int scope)
{
    switch (scope)
    {
        case 1: return { "OutputLevel" };
        case 2: return { "Mode" };
        case 3: return { "ChannelGain", "ChannelGaindB" };
        case 4: return { "LocationX", "LocationY", "LocationZ", "R", "Theta", "Phi", "WidthOffset" };
        case 5: return { "ChannelMode" };
        case 6: return { "Solo", "Mute" };
        default: return {};
    }
}

// Copies the mixes into a plain array without a lock of its own, so the result is a picture of the
// moment of the call.
juce::Array<int> RscUserList::getRecallSafeMixes() const
{
    const juce::GenericScopedLock<RscCriticalSection> sl (recallSafeMixes.getLock());
    return juce::Array<int> (recallSafeMixes.begin(), recallSafeMixes.size());
}

void RscUserList::clearRecallSafeMixes()
{
    recallSafeMixes.clear();
    setChanged (true);
}

// False means that the mix was already listed.
bool RscUserList::addRecallSafeMix (int mix)
{
    return recallSafeMixes.addIfNotAlreadyThere (mix);
}

//==============================================================================
void RscUserList::setUserListChanged (bool flag)
{
    userListChanged = flag;
    // Raising this flag also raises the general one; lowering it leaves the general one alone.
    if (flag)
        setChanged (true);
}

bool RscUserList::hasAnyChangeForUID (const juce::String& uid)
{
    bool any = hasChangedForUID (uid);

    const ReadLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return any;
    }

    for (auto* user : users)
    {
        // The single | makes sure that each user and each channel list is asked, even after a
        // change has been found. With || and any in front, the first hit would end the asking.
        any = user->hasChangedForUID (uid) | any;
        any = user->getChannelSettingsList().hasAnyChangeForUID (uid) | any;
    }

    return any;
}

//==============================================================================
bool RscUserList::isChannelInRange (int channel) const noexcept
{
    // Read once into a local so that both uses below see the same number, even if another thread
    // changes the count. Channels run from 1; while the count is 0, the limit is
    // maxInputsWithoutDevice.
    const int inputs = numInputs;
    return channel >= 1 && channel <= (inputs > 0 ? inputs : maxInputsWithoutDevice);
}

// The shared flag is a quick way out: while it is down, neither the filter lock nor the band is
// touched. Otherwise the band's own pending mark decides, and a band not yet created counts as
// unchanged.
bool RscUserList::isChannelFilterBandChanged (int channel, int band) const
{
    if (! isChannelInRange (channel) || band < 0 || band >= bandsPerChannel || ! channelFiltersChanged.load())
        return false;

    const auto stored = getChannelFilterBand (channel, band);
    return stored.has_value() && stored->pending;
}

void RscUserList::logBandOutOfRange (int channel, int band) const
{
    VornaLog::write ("Channel or index out of Range. Ch:" + juce::String (channel) + " Id:" + juce::String (band)
                     + " Avail:" + juce::String (numInputs) + " : 3");
}

// Channels count from 1 and bands from 0, so the last valid band is bandsPerChannel - 1. A
// rejected pair is logged.
bool RscUserList::checkBandInRange (int channel, int band) const
{
    if (isChannelInRange (channel) && band >= 0 && band < bandsPerChannel)
        return true;

    logBandOutOfRange (channel, band);
    return false;
}

// Grows the table as far as needed and then runs update on the one band. The caller must hold the
// channelFilters lock and have checked the range. Channel 5 with two rows present adds three empty
// rows, and channel n lives in row n - 1; band 3 in an empty row adds four copies of filler, the
// last of which is then updated. If the row's own lock times out, update isn't run.
template <typename Update>
void RscUserList::updateBand (int channel, int band, const IIRParams& filler, Update&& update)
{
    while (channelFilters.size() < channel)
        channelFilters.add (new BandArray());

    auto& bands = *channelFilters.getUnchecked (channel - 1);
    const RscLockTryGuard bandsGuard (bands.getLock(), 2000);
    if (! bandsGuard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    while (bands.size() <= band)
        bands.add (filler);

    update (bands.getReference (band));
}

// Zero is accepted for the three values and a negative one refuses the whole band. This is tested
// before the range, so a call wrong in both ways logs the values alone.
bool RscUserList::checkChannelFilterBand (int channel, int band, float c1, float c2, float c3) const
{
    if (c1 < 0.0f || c2 < 0.0f || c3 < 0.0f)
    {
        VornaLog::write ("c1, c2, c3 may not be below 0." + juce::String (c1) + " ; " + juce::String (c2) + " ; "
                         + juce::String (c3));
        return false;
    }

    return checkBandInRange (channel, band);
}

void RscUserList::storeChannelFilterBand (int channel, int band, const IIRParams& params)
{
    // The cached hashes describe the filters' text before this change and are dropped, so that
    // nobody compares against them.
    channelFiltersXmlHashes.clearQuick();
    channelFiltersChanged = true;

    // Bands that must be created below this one take its root, intensity and template but
    // otherwise default values. With none stored yet, setting band 2 creates bands 0 and 1 this
    // way.
    IIRParams filler;
    filler.root = params.root;
    filler.intensity = params.intensity;
    filler.templateId = params.templateId;

    updateBand (channel, band, filler, [&] (IIRParams& stored)
    {
        stored = params;
        // A stored band counts as not yet applied, whatever the caller passed: pending is set, and
        // the applied sample rate goes back to 0.
        stored.pending = true;
        stored.appliedSampleRate = 0;
    });

    setChanged (true);
}

void RscUserList::setChannelFilterBand (int channel, int band, const juce::String& type, float c1, float c2, float c3,
                                        int templateId, float root, float intensity)
{
    // Taken before the check, so that the range test and the store see the same table.
    const RscLockTryGuard guard (channelFilters.getLock(), 2000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    if (checkChannelFilterBand (channel, band, c1, c2, c3))
        storeChannelFilterBand (channel, band, IIRParams { type, c1, c2, c3, root, intensity, true, 0, templateId });
}

void RscUserList::setChannelFilterBandState (int channel, int band, bool pending, int sampleRate)
{
    if (! checkBandInRange (channel, band))
        return;

    const RscLockTryGuard guard (channelFilters.getLock(), 2000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    updateBand (channel, band, IIRParams(), [&] (IIRParams& stored)
    {
        channelFiltersChanged = channelFiltersChanged && pending;
        stored.pending = pending;
        // A rate of 0 means that the caller has none to report, as in refreshChannelFilters; the
        // stored one then stays.
        if (sampleRate > 0)
            stored.appliedSampleRate = sampleRate;
    });
}

void RscUserList::refreshChannelFilters()
{
    const RscLockTryGuard guard (channelFilters.getLock(), 2000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    // Must be raised before the loop, because setChannelFilterBandState can keep this flag up but
    // not raise it.
    channelFiltersChanged = true;

    // Besides marking bands as pending, this creates the missing ones, so that each configured
    // channel ends up with at least bandsPerChannel bands. The filter lock is taken again inside
    // the call, on the same thread.
    for (int channel = 1; channel <= numInputs; ++channel)
        for (int band = 0; band < bandsPerChannel; ++band)
            setChannelFilterBandState (channel, band, true, 0);

    channelFiltersXmlHashes.clear();
    setChanged (true);
}

int RscUserList::getChannelFilterBandCount (int channel) const
{
    const RscLockTryGuard guard (channelFilters.getLock(), 2000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return 0;
    }

    // A valid channel whose row hasn't been created yet has no bands, just like one out of range.
    if (! isChannelInRange (channel) || channel > channelFilters.size())
        return 0;

    return channelFilters.getUnchecked (channel - 1)->size();
}

// Returns a copy, so the caller needs no lock to read it. No value means out of range, not created
// yet or a lock timeout. The table's lock gets a longer wait here than in the other filter
// methods.
std::optional<IIRParams> RscUserList::getChannelFilterBand (int channel, int band) const
{
    const RscLockTryGuard guard (channelFilters.getLock(), 10000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return std::nullopt;
    }

    if (! isChannelInRange (channel) || channel > channelFilters.size() || band < 0 || band >= bandsPerChannel)
        return std::nullopt;

    const auto& bands = *channelFilters.getUnchecked (channel - 1);
    const RscLockTryGuard bandsGuard (bands.getLock(), 2000);
    if (! bandsGuard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return std::nullopt;
    }

    if (band >= bands.size())
        return std::nullopt;

    return bands.getUnchecked (band);
}

//==============================================================================
juce::XmlElement* RscUserList::writeToXml (juce::XmlElement* parent, int detailLevel)
{
    // The detail level picks the sections: up to 49 the users alone, 50 leaves out snapshots that
    // haven't changed, 75 leaves out the filters, and other levels write everything. It is also
    // passed on to each user.
    if (parent == nullptr)
        return nullptr;

    auto* userList = getOrAddChild (*parent, "UserList");

    {
        const ReadLockTryGuard guard (usersLock, usersLockTimeoutMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("CRITICAL: ");
            return nullptr;
        }

        for (auto* user : users)
            user->writeToXml (userList, detailLevel, -1, -1);
    }

    if (detailLevel <= 49)
    {
        // The tree may have been filled at a higher level before. Sections this level doesn't
        // write are removed, so that no old values stay in it.
        removeFirstChild (*parent, "Snapshots");
        removeFirstChild (*parent, "IIRFilters");
        removeFirstChild (*parent, "RecallSafeList");
        removeFirstChild (*userList, "RemoteSettings");
        return userList;
    }

    auto* recallSafe = getOrAddChild (*parent, "RecallSafeList");
    // Entries carry nothing to match them by, so the list is rebuilt instead of updated.
    recallSafe->deleteAllChildElements();
    {
        const RscLockTryGuard guard (recallSafeSettingsLock, 2000);
        if (guard.isEntered())
            for (auto& entry : recallSafeSettings)
                recallSafe->createNewChildElement ("RecallSafe")->setAttribute ("Set", entry);
        else
            VORNA_LOG_TIMEOUT ("INFO: ");
    }

    // At level 50 an absent "Snapshots" section stands for an unchanged list, not for an empty
    // one.
    if (snapshotsChanged || detailLevel != 50)
    {
        auto* snapshotsElement = getOrAddChild (*parent, "Snapshots");
        snapshotsElement->setAttribute ("LastId", lastSnapshotId);
        snapshotsElement->setAttribute ("ActiveID", activeSnapshotId);
        snapshotsElement->deleteAllChildElements();

        const WriteLockTryGuard guard (snapshotsLock, usersLockTimeoutMs);
        // A timeout here ends the writing early: filters and remote maps are skipped too.
        // writeXmlText follows the same rule through its complete flag.
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return userList;
        }

        // The tree takes ownership of what is added, so it gets a copy and the stored snapshot
        // stays in the list.
        for (auto* snapshot : snapshots)
            snapshotsElement->addChildElement (new juce::XmlElement (*snapshot));
    }
    else
    {
        removeFirstChild (*parent, "Snapshots");
    }

    if (detailLevel == 75)
        removeFirstChild (*parent, "IIRFilters");
    else
        writeChannelFiltersToXml (parent, -1, -1);

    writeRemoteMapsToXml (userList);
    return userList;
}

void RscUserList::writeRemoteMapsToXml (juce::XmlElement* userListElement)
{
    if (userListElement == nullptr)
        return;

    // Both maps are locked before anything is written, so either both appear or neither does.
    // writeRemoteMapsText takes the locks in the same order.
    const RscLockTryGuard outputGuard (outputMap.getLock(), 2000);
    const RscLockTryGuard inputGuard (inputMap.getLock(), 2000);
    if (! outputGuard.isEntered() || ! inputGuard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    auto* remoteSettings = getOrAddChild (*userListElement, "RemoteSettings");

    const auto writeMap = [remoteSettings] (const juce::String& tag, const RemoteMap& map, int count)
    {
        auto* mapElement = getOrAddChild (*remoteSettings, tag);
        // With an equal number of entries the elements are updated in place. Otherwise they are
        // rebuilt, as a map that got shorter would leave old entries behind. Slot 0 is written as
        // well, so a count of 4 allows entries 0 to 4.
        if (mapElement->getNumChildElements() != map.size())
            mapElement->deleteAllChildElements();

        // Without a device count every entry is written.
        for (int i = 0; i < map.size() && (count <= 0 || i <= count); ++i)
            getOrAddChildWithAttribute (*mapElement, "Channel", "Local", i)->setAttribute ("Remote", map.getUnchecked (i));
    };

    writeMap ("InputMap", inputMap, numInputs);
    writeMap ("OutputMap", outputMap, numMixes);
}

// The two channel arguments are 0-based rows with an exclusive end: 2 and 5 write rows 2, 3 and 4.
// A first or end value of 0 or below means from the start or to the last row. Returns the hash of
// the resulting text, or 0 if nothing was written.
int RscUserList::writeChannelFiltersToXml (juce::XmlElement* parent, int firstChannel, int endChannel)
{
    if (parent == nullptr)
        return 0;

    const RscLockTryGuard guard (channelFilters.getLock(), 2000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return 0;
    }

    auto* filtersElement = getOrAddChild (*parent, "IIRFilters");
    const auto end = endChannel > 0 ? endChannel : channelFilters.size();
    const auto first = firstChannel > 0 ? firstChannel : 0;

    if (filtersElement->getNumChildElements() < end - first)
        filtersElement->deleteAllChildElements();

    for (int k = 0; k < channelFilters.size(); ++k)
    {
        auto* channelElement = filtersElement->getChildByAttribute ("ID", juce::String (k));

        // A tree reused from a call with another range may hold rows that don't belong to this
        // one; they are deleted, since the hash covers the whole element.
        if (k < first || k >= end)
        {
            if (channelElement != nullptr)
                filtersElement->removeChildElement (channelElement, true);
            continue;
        }

        if (channelElement == nullptr)
        {
            channelElement = filtersElement->createNewChildElement ("ChannelFilters");
            channelElement->setAttribute ("ID", k);
        }

        const auto& bands = *channelFilters.getUnchecked (k);
        const RscLockTryGuard bandsGuard (bands.getLock(), 2000);
        if (! bandsGuard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            continue;
        }

        // A different number of bands means that old elements could be left over, so the row
        // starts afresh.
        if (channelElement->getNumChildElements() != bands.size())
            channelElement->deleteAllChildElements();

        for (int b = 0; b < bands.size(); ++b)
        {
            auto* filter = getOrAddChildWithAttribute (*channelElement, "Filter", "ID", b);
            writeChannelBandAttributes (TreeAttributes { *filter, false }, bands.getReference (b));
        }
    }

    // Taken over the finished text, so any change to a value, a band or the range shows up in it.
    const auto hash = filtersElement->toString().hashCode();
    cacheChannelFiltersXmlHash (firstChannel, hash);
    return hash;
}

void RscUserList::cacheChannelFiltersXmlHash (int firstChannel, int hash)
{
    // Slot 0 holds the hash of the whole table, stored under -1, and a range starting at row 3
    // goes to slot 4. Slots skipped on the way are filled with -1, the answer for "not known".
    const auto index = firstChannel + 1;
    if (index < 0)
        return;

    const RscLockTryGuard cacheGuard (channelFiltersXmlHashes.getLock(), 2000);
    if (cacheGuard.isEntered())
    {
        while (channelFiltersXmlHashes.size() <= index)
            channelFiltersXmlHashes.add (-1);

        channelFiltersXmlHashes.set (index, hash);
    }
    else
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
    }
}

// Serves the tree writer and the text writer through their attribute sinks. Names, order and
// number format thus stay the same in both, which the hash depends on.
template <typename Attributes>
void RscUserList::writeChannelBandAttributes (const Attributes& a, const IIRParams& band)
{
    a.set (FilterAttr::Type, band.type);
    a.set (FilterAttr::C1, formatXmlDouble (band.c1));
    a.set (FilterAttr::C2, formatXmlDouble (band.c2));
    a.set (FilterAttr::C3, formatXmlDouble (band.c3));
    a.set (FilterAttr::Template, band.templateId);
    a.set (FilterAttr::Root, formatXmlDouble (band.root));
    a.set (FilterAttr::Intensity, formatXmlDouble (band.intensity));
}

//==============================================================================
void RscUserList::writeXmlText (XmlTextWriter& writer, int detailLevel)
{
    // The sections that follow "UserList" are read before the remote maps that close it,
    // as the tree writer reads them; their text waits for the maps.
    juce::MemoryOutputStream laterText;
    XmlTextWriter later (laterText, writer);

    writer.startElement ("UserList");

    {
        const ReadLockTryGuard guard (usersLock, usersLockTimeoutMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("CRITICAL: ");
            // The element is closed on failure too, so that the text stays well formed.
            writer.endElement();
            return;
        }

        // Needed so that both ways of writing give the same result; the direct path would write
        // two elements where the tree has one.
        if (usersShareAnOutput (detailLevel))
        {
            // The tree writer merges users of one output into one element.
            juce::XmlElement merged ("UserList");
            for (auto* user : users)
                user->writeToXml (&merged, detailLevel, -1, -1);

            for (auto* element : merged.getChildIterator())
                writer.element (*element);
        }
        else
        {
            for (auto* user : users)
                user->writeXmlText (writer, detailLevel, -1, -1);
        }
    }

    // Nothing has gone into the later text at this point, so there is nothing to append.
    if (detailLevel <= 49)
    {
        writer.endElement();
        return;
    }

    later.startElement ("RecallSafeList");
    {
        const RscLockTryGuard guard (recallSafeSettingsLock, 2000);
        if (guard.isEntered())
        {
            for (auto& entry : recallSafeSettings)
            {
                later.startElement ("RecallSafe");
                later.attribute ("Set", entry);
                later.endElement();
            }
        }
        else
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
        }
    }
    later.endElement();

    // Goes false when the snapshots can't be read. Filters and maps are then left out, while the
    // recall-safe list and an empty "Snapshots" element are still written, as in the tree.
    bool complete = true;

    if (snapshotsChanged || detailLevel != 50)
    {
        later.startElement ("Snapshots");
        later.attribute ("LastId", lastSnapshotId.load());
        later.attribute ("ActiveID", activeSnapshotId.load());

        const WriteLockTryGuard guard (snapshotsLock, usersLockTimeoutMs);
        if (guard.isEntered())
        {
            for (auto* snapshot : snapshots)
                later.element (*snapshot);
        }
        else
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            complete = false;
        }

        later.endElement();
    }

    if (complete)
    {
        if (detailLevel != 75)
            writeChannelFiltersText (later);

        // Goes to writer and not to later, because "RemoteSettings" belongs inside the "UserList"
        // element that is still open.
        writeRemoteMapsText (writer);
    }

    writer.endElement();
    // Follows the closing of "UserList", which makes the held-back sections its siblings.
    writer.appendFragment (later);
}

// The caller holds usersLock. A user counts as sharing when its left output was seen before: with
// left outputs 1, 3 and 1, the third insert fails and the answer is true.
bool RscUserList::usersShareAnOutput (int detailLevel) const
{
    // Levels 1 and 75 write no output channels, by which the tree writer finds a user's element.
    if (detailLevel == 1 || detailLevel == 75)
        return false;

    std::unordered_set<int> outputs;
    for (auto* user : users)
        if (user != nullptr && ! outputs.insert (user->getOutChannelLeft()).second)
            return true;

    return false;
}

void RscUserList::writeRemoteMapsText (XmlTextWriter& writer)
{
    const RscLockTryGuard outputGuard (outputMap.getLock(), 2000);
    const RscLockTryGuard inputGuard (inputMap.getLock(), 2000);
    if (! outputGuard.isEntered() || ! inputGuard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    writer.startElement ("RemoteSettings");

    // Has to keep the same entry limit as the lambda in writeRemoteMapsToXml, or the two formats
    // would differ.
    const auto writeMap = [&writer] (const char* tag, const RemoteMap& map, int count)
    {
        writer.startElement (tag);

        for (int i = 0; i < map.size() && (count <= 0 || i <= count); ++i)
        {
            writer.startElement ("Channel");
            writer.attribute ("Local", i);
            writer.attribute ("Remote", map.getUnchecked (i));
            writer.endElement();
        }

        writer.endElement();
    };

    writeMap ("InputMap", inputMap, numInputs);
    writeMap ("OutputMap", outputMap, numMixes);
    writer.endElement();
}

void RscUserList::writeChannelFiltersText (XmlTextWriter& writer)
{
    const RscLockTryGuard guard (channelFilters.getLock(), 2000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    // The hash is that of the element's own text as the framework writes it by default
    // (header, line ends, indentation), made alongside.
    juce::MemoryOutputStream hashedText (64 * 1024);
    XmlTextWriter hashed (hashedText, juce::XmlElement::TextFormat());
    hashed.beginDocument();

    // Each piece goes to the real output and to the hashed copy in one step, so the two can't
    // drift apart in content, just in layout.
    XmlTextWriter* const writers[] { &writer, &hashed };
    const auto forBoth = [&writers] (auto&& write)
    {
        for (auto* w : writers)
            write (*w);
    };

    forBoth ([] (XmlTextWriter& w) { w.startElement ("IIRFilters"); });

    for (int k = 0; k < channelFilters.size(); ++k)
    {
        forBoth ([k] (XmlTextWriter& w) { w.startElement ("ChannelFilters"); w.attribute ("ID", k); });

        const auto& bands = *channelFilters.getUnchecked (k);
        const RscLockTryGuard bandsGuard (bands.getLock(), 2000);
        if (bandsGuard.isEntered())
        {
            for (int b = 0; b < bands.size(); ++b)
            {
                const auto& band = bands.getReference (b);
                forBoth ([b, &band] (XmlTextWriter& w)
                {
                    w.startElement ("Filter");
                    w.attribute ("ID", b);
                    writeChannelBandAttributes (TextAttributes { w }, band);
                    w.endElement();
                });
            }
        }
        else
        {
            // A row that can't be locked leaves a "ChannelFilters" element without bands; it is
            // still closed below, in both texts.
            VORNA_LOG_TIMEOUT ("INFO: ");
        }

        forBoth ([] (XmlTextWriter& w) { w.endElement(); });
    }

    forBoth ([] (XmlTextWriter& w) { w.endElement(); });
    hashed.endDocument();

    // The key -1 stands for the whole table, the same one writeChannelFiltersToXml uses when
    // called with -1.
    cacheChannelFiltersXmlHash (-1, juce::String::fromUTF8 (static_cast<const char*> (hashedText.getData()),
                                                            (int) hashedText.getDataSize()).hashCode());
}

// Pass -1 for the whole table or the first row of a range written before. The answer -1 covers a
// hash not cached, an invalid argument and a timeout, so it should be read as "unknown".
int RscUserList::getChannelFiltersXmlHash (int firstChannel) const
{
    if (firstChannel < -1)
        return -1;

    const RscLockTryGuard guard (channelFiltersXmlHashes.getLock(), 2000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return -1;
    }

    const auto index = firstChannel + 1;
    return index < channelFiltersXmlHashes.size() ? channelFiltersXmlHashes.getUnchecked (index) : -1;
}

// Copies the element, so the caller keeps its own, unlike with setDefaultSettings. Earlier
// defaults are replaced.
void RscUserList::setDefaultUserSettings (const juce::XmlElement& element)
{
    defaultSettings = std::make_unique<juce::XmlElement> (element);
}

// From "/Vg/ui/12/name" the prefix goes, then everything from the next slash on, which leaves 12.
// An address without a number there gives 0.
int parseUiUserNumber (const juce::String& address)
{
    return address.replace ("/Vg/ui/", "").upToFirstOccurrenceOf ("/", false, false).getIntValue();
}

//==============================================================================
int RscUserList::getInputLimit() const
{
    // A config that reports no inputs is treated like no config, so the limit doesn't drop to 0.
    // getMixLimit works the same way for users.
    if (auto* config = deviceConfig.get())
        if (config->getTotalNumberOfInputs() > 0)
            return config->getTotalNumberOfInputs();

    return maxInputsWithoutDevice;
}

int RscUserList::getMixLimit() const
{
    if (auto* config = deviceConfig.get())
        if (config->getTotalNumberOfUsers() > 0)
            return config->getTotalNumberOfUsers();

    return maxMixesWithoutDevice;
}

void RscUserList::setInputMapEntry (int localInput, int remote, int size)
{
    // Checked before the map is touched, because setMapEntry grows the map to whatever size it is
    // given. A size that is too large refuses the whole entry and doesn't cut it down.
    if (size > getInputLimit())
    {
        VornaLog::write ("ERROR: Remote input map size " + juce::String (size) + " above the device's "
                         + juce::String (getInputLimit()) + " inputs refused");
        return;
    }

    setMapEntry (inputMap, localInput, remote, size);
}

void RscUserList::setOutputMapEntry (int mix, int remote, int size)
{
    if (size > getMixLimit())
    {
        VornaLog::write ("ERROR: Remote output map size " + juce::String (size) + " above the device's "
                         + juce::String (getMixLimit()) + " mixes refused");
        return;
    }

    setMapEntry (outputMap, mix, remote, size);
}

int RscUserList::getInputMapEntry (int localInput) const
{
    return getMapEntry (inputMap, localInput);
}

int RscUserList::getOutputMapEntry (int mix) const
{
    return getMapEntry (outputMap, mix);
}

// Stores one link and fits the map to size, with the lock held throughout. An index outside the
// map changes no entry, but the resizing and the clearing of duplicates still take place.
void RscUserList::setMapEntry (RemoteMap& map, int index, int remote, int size)
{
    const RscLockTryGuard guard (map.getLock(), 1000);
    if (! guard.isEntered())
        return;

    bool changed = false;

    // The map has size + 1 slots so that channel numbers from 1 can be used as indices directly.
    // For size 4 the slots are 0 to 4, and a map of 9 loses the 4 entries from index 5 on.
    if (map.size() > size + 1)
    {
        map.removeRange (size + 1, map.size() - (size + 1));
        changed = true;
    }

    while (map.size() <= size)
    {
        map.add (noRemoteLink);
        changed = true;
    }

    // A remote channel belongs to at most one local one. Linking local 3 to remote 7 first
    // releases 7 wherever it was. Values that aren't links may occur many times, so they skip this
    // step.
    if (isRemoteLink (remote))
    {
        for (auto& entry : map)
        {
            if (entry == remote)
            {
                entry = noRemoteLink;
                changed = true;
            }
        }
    }

    if (index >= 0 && index < map.size())
    {
        changed = changed || map.getUnchecked (index) != remote;
        map.set (index, remote);
    }

    // Without a difference neither flag is raised, so a repeated "no link" doesn't cause another
    // update.
    if (changed)
    {
        setChanged (true);
        remoteMapsChanged = true;
    }
}

// Timeouts, indices outside the map and stored values of 0 or below all come out as noRemoteLink,
// so callers have one value to test for.
int RscUserList::getMapEntry (const RemoteMap& map, int index)
{
    const RscLockTryGuard guard (map.getLock(), 1000);
    if (! guard.isEntered())
        return noRemoteLink;

    if (index < 0 || index >= map.size())
        return noRemoteLink;

    const auto entry = map.getUnchecked (index);
    return entry <= 0 ? noRemoteLink : entry;
}

int RscUserList::getLocalInputForRemote (int remote) const
{
    return findMapIndex (inputMap, remote);
}

int RscUserList::getLocalOutputForRemote (int remote) const
{
    return findMapIndex (outputMap, remote);
}

int RscUserList::findMapIndex (const RemoteMap& map, int remote)
{
    const RscLockTryGuard guard (map.getLock(), 1000);
    if (! guard.isEntered())
        return noRemoteLink;

    const auto index = map.indexOf (remote);
    // Covers both the -1 of a failed search and a hit in slot 0, which stands for no channel.
    return index <= 0 ? noRemoteLink : index;
}

// In a stereo pair the first channel alone may carry a remote link. The map is shared by all
// mixes, so a pairing in one of them is enough to remove the link of its second channel.
void RscUserList::unlinkSecondStereoChannels()
{
    const ReadLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return;
    }

    const RscLockTryGuard mapGuard (inputMap.getLock(), 1000);
    if (! mapGuard.isEntered())
        return;

    for (auto* user : users)
    {
        for (int i = 0; i < inputMap.size(); ++i)
        {
            auto* channel = user->getChannelSettingsList().getChannelByNumber (i);
            if (channel == nullptr)
                continue;

            const auto partner = channel->getLinkedStereoChannel();
            const auto remote = inputMap.getUnchecked (i);

            // A channel is second when its partner has the lower number. For the pair 3 and 4,
            // channel 4 sees partner 3 and loses its link, while channel 3 sees partner 4 and
            // keeps it.
            if (partner > 0 && partner < i && isRemoteLink (remote))
            {
                inputMap.set (i, noRemoteLink);
                VornaLog::write ("INFO: Removing remote link for local ch " + juce::String (i) + ". Was connected to remote ch "
                                 + juce::String (remote) + " before, but is a second channel in a stereo pair now, linked to "
                                 + juce::String (partner));
            }
        }
    }
}

// Brings the visible channels in line with the input map, for one mix or, with a negative mix, for
// all that have a linked output. The changes are made at once; the returned messages tell about
// them and still have to be sent by the caller.
std::vector<oscpkt::Message> RscUserList::applyRemoteChannelVisibility (bool hideUnlinked, int mix)
{
    const ReadLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return {};
    }

    std::vector<oscpkt::Message> messages;
    auto* config = deviceConfig.get();

    for (auto* user : users)
    {
        const auto m = user->getMixNumber();
        if ((mix >= 0 && m != mix) || getOutputMapEntry (m) >= noRemoteLink)
            continue;

        auto& list = user->getChannelSettingsList();
        const auto appendMessages = [&messages, m] (const RscUsersChannelSettings& channel)
        {
            messages.push_back (channel.makeModeMessage (m));
            messages.push_back (channel.makeVisibilityMessage (m));
        };

        for (int i = 0; i < list.size(); ++i)
        {
            auto* channel = list.getChannel (i);
            const auto input = channel->getInputChannel();
            // Hides a channel just when hiding was asked for, its input has no link and it is
            // still visible.
            if (! hideUnlinked || getInputMapEntry (input) != noRemoteLink || ! channel->isVisible())
                continue;

            const auto partner = channel->getLinkedStereoChannel();
            // The second channel of a stereo pair has no link of its own, as
            // unlinkSecondStereoChannels removes it. Going by the map alone would hide half of a
            // linked pair.
            if (partner > 0 && partner < input)
                continue;

            channel->setVisible (false);
            channel->setChanged (true);
            appendMessages (*channel);
        }

        // A second pass, run after the hiding is complete, so that the places freed there count
        // towards the limit on active channels.
        for (int i = 0; i < list.size(); ++i)
        {
            auto* channel = list.getChannel (i);
            if (getInputMapEntry (channel->getInputChannel()) == noRemoteLink || channel->isVisible())
                continue;

            // The count is taken anew for each channel, since the ones shown before it in this
            // loop may have used up the limit. Without a config there is no limit.
            if (config == nullptr || list.countListedChannels() < config->getMaxActiveChannels())
            {
                channel->setVisible (true);
                channel->setChanged (true);
            }

            // Sent even if the limit kept the channel hidden, so the messages report the state it
            // really has.
            appendMessages (*channel);
        }
    }

    return messages;
}
