// Reading a "UserList" parent element: every section is read into a staged state and
// checked first, every lock is taken next, and only then does the list change, so that an
// element is either applied as a whole or not at all.
#include "RscUserList.h"

#include "devices/VORNAdeviceConfig.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"

struct RscUserList::StagedLoad
{
    struct ChannelFiltersEntry
    {
        int index = 0; // channel - 1
        std::vector<std::pair<int, IIRParams>> bands;
    };

    bool wholeState = false; // not a recall: snapshots and recall-safe lists start empty
    bool clearsRecallSafeSettings = false;
    std::unique_ptr<juce::XmlElement> defaults;
    bool hasSnapshots = false;
    int lastId = 0, activeId = -1;
    juce::OwnedArray<juce::XmlElement> snapshots;
    std::vector<ChannelFiltersEntry> channelFilters;
    std::optional<juce::Array<int>> inputMap, outputMap;
    const juce::XmlElement* userList = nullptr;
    std::vector<std::pair<int, juce::String>> mixesToCreate;
    std::optional<juce::StringArray> recallSafeSettings;
};

bool RscUserList::loadFromXml (const juce::XmlElement* element, const juce::StringArray& exclusions, bool recallMode,
                               bool recallAllMixes)
{
    if (element == nullptr)
        return false;

    const ReadLockTryGuard guard (usersLock, usersLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return false;
    }

    StagedLoad staged;
    if (! stageLoad (*element, exclusions, recallMode, staged, true))
    {
        VornaLog::write ("ERROR: " + element->getTagName() + " element refused, the user list is unchanged");
        return false;
    }

    // Mixes that the element creates need the write side; it is taken before any change.
    std::optional<WriteLockTryGuard> writeGuard;
    if (staged.userList != nullptr)
    {
        // A whole state empties the recall-safe mixes before its users are read.
        staged.mixesToCreate = findMixesToCreate (*staged.userList, exclusions, recallAllMixes, staged.wholeState);
        if (! staged.mixesToCreate.empty())
        {
            writeGuard.emplace (usersLock, usersLockTimeoutMs);
            if (! writeGuard->isEntered())
            {
                VORNA_LOG_TIMEOUT ("CRITICAL: ");
                return false;
            }
        }
    }

    // Every lock of the sections before the first change: one that cannot be had leaves
    // the whole list as it was.
    std::optional<WriteLockTryGuard> snapshotsGuard;
    if (staged.wholeState || staged.hasSnapshots)
    {
        snapshotsGuard.emplace (snapshotsLock, usersLockTimeoutMs);
        if (! snapshotsGuard->isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return false;
        }
    }

    std::vector<std::unique_ptr<RscLockTryGuard>> sectionGuards;
    const auto hold = [&sectionGuards] (const RscCriticalSection& lock)
    {
        sectionGuards.push_back (std::make_unique<RscLockTryGuard> (lock, 2000));
        return sectionGuards.back()->isEntered();
    };

    // In the order every other holder takes them (users, snapshots, the channel EQ store, its
    // hash cache, the maps, the recall-safe lists): one that takes the store and then its
    // cache, as the XML for a client is built, would otherwise wait this load out, and the
    // load it, both giving up.
    bool held = hold (channelFilters.getLock()) && hold (channelFiltersXmlHashes.getLock());
    if (held && staged.outputMap.has_value())
        held = hold (outputMap.getLock());
    if (held && staged.inputMap.has_value())
        held = hold (inputMap.getLock());
    if (held && (staged.clearsRecallSafeSettings || staged.recallSafeSettings.has_value()))
        held = hold (recallSafeSettingsLock);
    if (held && staged.wholeState)
        held = hold (recallSafeMixes.getLock());

    if (! held)
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    applyLoad (staged, exclusions, recallAllMixes);
    return true;
}

//==============================================================================
bool RscUserList::stageLoad (const juce::XmlElement& element, const juce::StringArray& exclusions, bool recallMode,
                             StagedLoad& staged, bool checkSnapshots) const
{
    staged.wholeState = ! recallMode && ! element.hasTagName ("Snapshot");
    staged.clearsRecallSafeSettings = staged.wholeState && ! exclusions.contains ("RecallSafeList");

    if (auto* defaults = element.getChildByName ("DefaultSettings"))
        staged.defaults = std::make_unique<juce::XmlElement> (*defaults);

    if (auto* snapshotsElement = element.getChildByName ("Snapshots"))
    {
        staged.hasSnapshots = true;
        staged.lastId = snapshotsElement->getIntAttribute ("LastId", 0);
        staged.activeId = snapshotsElement->getIntAttribute ("ActiveID", -1);

        for (auto* snapshot : snapshotsElement->getChildWithTagNameIterator ("Snapshot"))
        {
            // A snapshot that could never be recalled makes the whole element unusable.
            if (checkSnapshots && ! checkSnapshot (*snapshot))
            {
                VornaLog::write ("ERROR: Snapshot " + snapshot->getStringAttribute ("Id") + " refused");
                return false;
            }

            staged.snapshots.add (new juce::XmlElement (*snapshot));
        }
    }

    if (auto* filtersElement = element.getChildByName ("IIRFilters"))
        if (! exclusions.contains ("ChannelIIRs") && ! stageChannelFilters (*filtersElement, staged))
            return false;

    auto* userListElement = element.getChildByName ("UserList");
    const auto* remoteHolder = userListElement != nullptr ? userListElement : &element;

    if (auto* remoteSettings = remoteHolder->getChildByName ("RemoteSettings"))
    {
        if (! exclusions.contains ("ExcludeRemoteData"))
        {
            if (auto* inputs = remoteSettings->getChildByName ("InputMap"))
                if (! stageRemoteMap (*inputs, getInputLimit(), staged.inputMap.emplace()))
                    return false;

            if (auto* outputs = remoteSettings->getChildByName ("OutputMap"))
                if (! stageRemoteMap (*outputs, getMixLimit(), staged.outputMap.emplace()))
                    return false;
        }
    }

    if (userListElement != nullptr)
    {
        if (! checkUserElements (*userListElement, exclusions))
            return false;

        staged.userList = userListElement;
    }

    if (auto* recallSafe = element.getChildByName ("RecallSafeList"))
    {
        if (! exclusions.contains ("RecallSafeList"))
        {
            auto& entries = staged.recallSafeSettings.emplace();
            for (auto* entry : recallSafe->getChildWithTagNameIterator ("RecallSafe"))
                if (entry->getStringAttribute ("Set").isNotEmpty())
                    entries.addIfNotAlreadyThere (entry->getStringAttribute ("Set"));
        }
    }

    return true;
}

bool RscUserList::checkSnapshot (const juce::XmlElement& snapshot) const
{
    // Snapshots inside a snapshot are checked when that snapshot is recalled.
    StagedLoad recall;
    return stageLoad (snapshot, {}, true, recall, false);
}

bool RscUserList::stageChannelFilters (const juce::XmlElement& filtersElement, StagedLoad& staged) const
{
    for (auto* channelElement : filtersElement.getChildWithTagNameIterator ("ChannelFilters"))
    {
        const auto k = channelElement->getIntAttribute ("ID", -1);

        if (! channelElement->hasAttribute ("ID") || k < 0 || (numInputs > 0 && k >= numInputs))
        {
            VornaLog::write ("DEBUG: Dismissing invalid channel IIR");
            continue;
        }

        // Without a count of its own the store may still not grow past the largest device.
        if (k >= maxInputsWithoutDevice)
        {
            VornaLog::write ("ERROR: Channel EQ entry " + juce::String (k) + " above "
                             + juce::String (maxInputsWithoutDevice) + " inputs refused");
            return false;
        }

        StagedLoad::ChannelFiltersEntry entry;
        entry.index = k;

        for (auto* filter : channelElement->getChildWithTagNameIterator ("Filter"))
        {
            const IIRParams band { filter->getStringAttribute ("Type", "None"),
                                   (float) filter->getDoubleAttribute ("C1", 0.0),
                                   (float) filter->getDoubleAttribute ("C2", 0.0),
                                   (float) filter->getDoubleAttribute ("C3", 0.0),
                                   (float) filter->getDoubleAttribute ("Root", 0.0),
                                   (float) filter->getDoubleAttribute ("Intensity", 1.0),
                                   true, 0, filter->getIntAttribute ("Template", 0) };
            const auto bandIndex = filter->getIntAttribute ("ID", 0);

            // Refused bands are logged and left out, as when a client sets them.
            if (checkChannelFilterBand (k + 1, bandIndex, band.c1, band.c2, band.c3))
                entry.bands.emplace_back (bandIndex, band);
        }

        staged.channelFilters.push_back (std::move (entry));
    }

    return true;
}

bool RscUserList::stageRemoteMap (const juce::XmlElement& mapElement, int limit, juce::Array<int>& entries)
{
    for (auto* channel : mapElement.getChildWithTagNameIterator ("Channel"))
    {
        const auto local = channel->getIntAttribute ("Local", -1);
        if (local < 0)
            continue;

        if (local > limit)
        {
            VornaLog::write ("ERROR: Remote map entry " + juce::String (local) + " above " + juce::String (limit)
                             + " refused");
            return false;
        }

        while (entries.size() < local)
            entries.add (0);

        entries.set (local, channel->getIntAttribute ("Remote", -1));
    }

    return true;
}

int RscUserList::userElementMix (const juce::XmlElement& userElement, const juce::StringArray& exclusions) const
{
    const auto fallback = users.isEmpty() ? 0 : users.getFirst()->getOutChannelLeft();
    const auto left = exclusions.contains ("OutChannelLeft") ? fallback
                                                             : userElement.getIntAttribute ("OutChannelLeft", fallback);
    return (left - 1) / 2 + 1;
}

bool RscUserList::checkUserElements (const juce::XmlElement& userListElement, const juce::StringArray& exclusions) const
{
    for (auto* userElement : userListElement.getChildWithTagNameIterator ("User"))
    {
        // Without a device count a mix number still may not run past the largest device.
        const auto mix = userElementMix (*userElement, exclusions);
        if (numMixes < 1 && (mix < 1 || mix > getMixLimit()))
        {
            VornaLog::write ("ERROR: User element for mix " + juce::String (mix) + " refused");
            return false;
        }

        // The group count is bounded by the element's own "MaxGroups".
        if (! RscUser::checkUserElementCounts (*userElement, exclusions, "User element for mix " + juce::String (mix)))
            return false;
    }

    return true;
}

std::vector<std::pair<int, juce::String>> RscUserList::findMixesToCreate (const juce::XmlElement& userListElement,
                                                                          const juce::StringArray& exclusions,
                                                                          bool recallAllMixes, bool recallSafeMixesCleared) const
{
    std::vector<std::pair<int, juce::String>> missing;
    const auto isMissing = [&] (int mix)
    {
        for (auto* user : users)
            if (user->getMixNumber() == mix)
                return false;

        for (const auto& entry : missing)
            if (entry.first == mix)
                return false;

        return true;
    };

    if (userListElement.getChildByName ("User") == nullptr)
        return missing;

    // The first "User" element brings every mix of the device into being...
    for (int n = 1; n <= numMixes; ++n)
        if (isMissing (n))
            missing.emplace_back (n, "User " + juce::String (n));

    // ...and, without a device count, each element its own.
    if (numMixes < 1)
    {
        for (auto* userElement : userListElement.getChildWithTagNameIterator ("User"))
        {
            const auto mix = userElementMix (*userElement, exclusions);
            const bool skipped = ! recallAllMixes
                                 && ((! recallSafeMixesCleared && recallSafeMixes.contains (mix))
                                     || exclusions.contains ("UserOutput:" + juce::String (mix)));
            if (! skipped && isMissing (mix))
                missing.emplace_back (mix, userElement->getStringAttribute ("Name"));
        }
    }

    return missing;
}

//==============================================================================
void RscUserList::applyLoad (StagedLoad& staged, const juce::StringArray& exclusions, bool recallAllMixes)
{
    channelFiltersXmlHashes.clear();

    if (staged.wholeState)
    {
        recallSafeMixes.clear();
        if (staged.clearsRecallSafeSettings)
            recallSafeSettings.clear();
        snapshots.clear();
    }

    if (staged.defaults != nullptr)
        defaultSettings = std::move (staged.defaults);

    if (staged.hasSnapshots)
    {
        lastSnapshotId = staged.lastId;
        activeSnapshotId = staged.activeId;
        snapshots.addArray (staged.snapshots);
        staged.snapshots.clear (false); // the store owns them now
    }

    snapshotsChanged = true;

    for (const auto& entry : staged.channelFilters)
    {
        // Entry 0 starts the store afresh; inputs that the element does not list then get
        // default bands from the refresh below.
        if (entry.index == 0)
            channelFilters.clear();

        while (channelFilters.size() <= entry.index)
            channelFilters.add (new BandArray());

        for (const auto& [band, params] : entry.bands)
            storeChannelFilterBand (entry.index + 1, band, params);
    }

    refreshChannelFilters();

    if (staged.inputMap.has_value())
    {
        inputMap.clearQuick();
        inputMap.addArray (*staged.inputMap);
    }

    if (staged.outputMap.has_value())
    {
        outputMap.clearQuick();
        outputMap.addArray (*staged.outputMap);
    }

    if (staged.userList != nullptr)
    {
        // With the new template in place, as the users created here take their channels from it.
        for (const auto& [mix, name] : staged.mixesToCreate)
            getUserForMix (mix, true, name);

        readUsers (*staged.userList, exclusions, recallAllMixes);
    }

    if (staged.recallSafeSettings.has_value())
    {
        recallSafeSettings.clear();
        recallSafeSettings.addArray (*staged.recallSafeSettings);
    }

    if (auto* config = deviceConfig.get())
        setDeviceConfig (config);

    setChanged (true);
}

void RscUserList::readUsers (const juce::XmlElement& userListElement, const juce::StringArray& exclusions, bool recallAllMixes)
{
    for (auto* userElement : userListElement.getChildWithTagNameIterator ("User"))
    {
        const auto mix = userElementMix (*userElement, exclusions);

        for (int n = 1; n <= numMixes; ++n)
            if (auto* user = getUserForMix (n, true, "User " + juce::String (n)))
                if (numInputs > 0)
                    user->getChannelSettingsList().setNumberOfInputs (numInputs);

        if (numMixes >= 1 && (mix < 1 || mix > numMixes))
            continue;

        if (numMixes < 1 && (mix < 1 || mix > getMixLimit()))
        {
            VornaLog::write ("ERROR: User element for mix " + juce::String (mix) + " refused");
            continue;
        }

        if (! recallAllMixes
            && (recallSafeMixes.contains (mix) || exclusions.contains ("UserOutput:" + juce::String (mix))))
            continue;

        const auto name = userElement->getStringAttribute ("Name");
        auto* user = getUserForMix (mix, true, name);
        if (user == nullptr)
            continue;

        // A kept "Name" (a built-in default applied, protected mix names) keeps the mix's name.
        if (name.isNotEmpty() && user->getName() != name && ! exclusions.contains ("ExcludeRemoteData")
            && ! exclusions.contains ("Name"))
            renameMix (mix, name, false);

        if (numInputs > 0)
            user->getChannelSettingsList().setNumberOfInputs (numInputs);

        user->loadFromXml (userElement, exclusions, this);
    }

    copyPeakGainsFromFirstMix();
    unlinkSecondStereoChannels();
}
