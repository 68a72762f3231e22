// The "User" element: one mix at a detail level, whole or as one segment of its channels.
//
// Full detail (level 50 and up, first segment) carries the naming, groups, output EQ and
// tracker settings; every first segment carries the output level and mode; level 200
// adds the tracker orientation; levels 1 and 75 carry no output channels.

#include "RscUser.h"

#include "FiniteValues.h"

#include "RscUserList.h"
#include "ValueTexts.h"
#include "XmlAttributeSinks.h"
#include "devices/VORNAdeviceConfig.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VersionNumbers.h"
#include "messaging/VornaLog.h"

#include <limits>
#include <optional>

namespace
{
    namespace Tag
    {
        const juce::String User ("User");
        const juce::String Groups ("Groups");
        const juce::String GroupsBonus ("GroupsBonus");
        const juce::String Group ("Group");
        const juce::String IIRFilters ("IIRFilters");
        const juce::String ChannelFilters ("ChannelFilters");
        const juce::String Filter ("Filter");
        const juce::String ChannelSettingsList ("ChannelSettingsList");
    }

    namespace UserAttr
    {
        // Identifiers are pooled by JUCE, so the long chain of comparisons in applyXmlAttribute
        // compares pointers and not text. The match is exact, case included.
        const juce::Identifier Name ("Name"), MasterPeakGaindB ("MasterPeakGaindB"), ChannelPeakGaindB ("ChannelPeakGaindB"),
            MixHide ("MixHide"), SType ("SType"), BType ("BType"), OutChannelLeft ("OutChannelLeft"),
            OutChannelRight ("OutChannelRight"), OutputLevel ("OutputLevel"), OutputLeveldB ("OutputLeveldB"), Mode ("Mode"),
            UseTracking ("UseTracking"), Tracker ("Tracker"), Icon ("Icon"), Screeninfo ("Screeninfo"),
            Screenlink ("Screenlink"), Credits ("Credits"), HardwareInputs ("HardwareInputs"), PhaseInvert ("PhaseInvert"),
            ZeroLatency ("ZeroLatency"), Qw ("Qw"), Qx ("Qx"), Qy ("Qy"), Qz ("Qz");

        const juce::Identifier NumGroups ("NumGroups"), MaxGroups ("MaxGroups"), ID ("ID"), Colour ("Colour");
        const juce::Identifier Type ("Type"), C1 ("C1"), C2 ("C2"), C3 ("C3"), Template ("Template"), Root ("Root"),
            Intensity ("Intensity");
        const juce::Identifier LastSeg ("LastSeg");
    }

    constexpr int fullDetailLevel = 50;
    constexpr int orientationLevel = 200;
    // "Groups" carries the groups with IDs 0 to 15 and "GroupsBonus" the rest. With 20 groups, IDs
    // 16 to 19 go into the second element.
    constexpr int groupsPerElement = 16;
    // Writing leaves "MaxGroups" out when it has this value, and reading assumes this value when
    // the attribute is missing. Changing it would alter the meaning of elements that were stored
    // without the attribute.
    constexpr int defaultMaxGroups = 16;
    constexpr juce::uint32 groupXmlLockMs = 100;
    constexpr juce::uint32 filterLockMs = 2000;
    constexpr int inputCountLimitWithoutDevice = 1024;
    constexpr int lastFilterTableId = 15; // only the first table is used; more are kept, not grown without bound

    bool hasNoOutputChannels (int level) { return level == 1 || level == 75; }

    // Returns the first match or nullptr. The hasAttribute test keeps a child without the
    // attribute from matching an empty value, as getStringAttribute gives empty text for both. The
    // parent keeps ownership of the result.
    juce::XmlElement* findChildWithAttribute (juce::XmlElement& parent, const juce::Identifier& attribute,
                                              const juce::String& value)
    {
        for (auto* child : parent.getChildIterator())
            if (child->hasAttribute (attribute) && child->getStringAttribute (attribute) == value)
                return child;

        return nullptr;
    }

    juce::XmlElement* getOrCreateChild (juce::XmlElement& parent, const juce::String& tag)
    {
        if (auto* child = parent.getChildByName (tag))
            return child;

        return parent.createNewChildElement (tag);
    }

    // Deletes the child as well as unlinking it, so pointers into it must not be used afterwards.
    // Only the first child with the tag goes, and a missing one is no error.
    void removeChild (juce::XmlElement& parent, const juce::String& tag)
    {
        if (auto* child = parent.getChildByName (tag))
            parent.removeChildElement (child, true);
    }

    // An integer attribute truncated like the framework's number texts, 0 where out of range.
    int truncatedInt (const juce::String& text)
    {
        // The range is tested before the cast because casting a double that does not fit an int is
        // undefined. "3.9" gives 3, "-3.9" gives -3, and "3000000000" gives 0. NaN fails both
        // comparisons and also ends as 0, as does text without a number.
        const auto value = text.getDoubleValue();
        return (value > (double) std::numeric_limits<int>::min() && value < (double) std::numeric_limits<int>::max()) ? (int) value : 0;
    }
}

//==============================================================================
juce::XmlElement* RscUser::writeToXml (juce::XmlElement* parent, int level, int segmentStart, int segmentEnd)
{
    if (parent == nullptr)
        return nullptr;

    // Held until the method returns, so the channel count written as "HardwareInputs" and the
    // channel list below describe the same state. On a time-out the caller gets the parent back,
    // so a non-null result does not prove that a "User" element was written.
    const ReadLockTryGuard guard (channels.getListLock(), 2000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return parent;
    }

    // The left output channel is the key of a mix within the parent: an element left by an earlier
    // write is updated in place instead of being added a second time.
    auto* user = findChildWithAttribute (*parent, UserAttr::OutChannelLeft, juce::String (OutChannelLeft));
    if (user == nullptr)
        user = parent->createNewChildElement (Tag::User);

    // Segment starts of 1, 0 and below all count as the first segment.
    const bool firstSegment = segmentStart <= 1;
    const bool fullDetail = level >= fullDetailLevel && firstSegment;

    if (fullDetail)
    {
        writeGroupsToXml (user, level, Tag::Groups, 0, groupsPerElement);
        writeUserFiltersToXml (user);
    }
    else
    {
        // The element may be one that an earlier write filled at full detail. Its groups and
        // filters would otherwise stay behind as stale content of a lower level or a later
        // segment.
        removeChild (*user, Tag::Groups);
        removeChild (*user, Tag::GroupsBonus);
        removeChild (*user, Tag::IIRFilters);
    }

    writeXmlAttributes (TreeAttributes { *user, false }, level, firstSegment);
    channels.writeToXml (user, level, segmentStart, segmentEnd);
    return user;
}

void RscUser::writeXmlText (XmlTextWriter& writer, int level, int segmentStart, int segmentEnd)
{
    // Taken before startElement, so a time-out leaves the text without this mix but still well
    // formed.
    const ReadLockTryGuard guard (channels.getListLock(), 2000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return;
    }

    const bool firstSegment = segmentStart <= 1;

    writer.startElement (Tag::User);
    // In text the attributes belong to the start tag, so they have to be written before the first
    // child element. writeToXml is free to add them after the groups because a tree keeps
    // attributes and children apart.
    writeXmlAttributes (TextAttributes { writer }, level, firstSegment);

    if (level >= fullDetailLevel && firstSegment)
    {
        writeGroupsText (writer, Tag::Groups, 0, groupsPerElement);
        writeUserFiltersText (writer);
    }

    channels.writeXmlText (writer, level, segmentStart, segmentEnd);
    writer.endElement();
}

// Serves both the tree and the text output, so that the two carry the same attributes. The remove
// calls are there for a tree element that is reused: whatever the present level does not carry
// must not survive from an earlier write.
template <typename Attributes>
void RscUser::writeXmlAttributes (const Attributes& a, int level, bool firstSegment) const
{
    const bool fullDetail = level >= fullDetailLevel && firstSegment;

    if (fullDetail)
    {
        a.set (UserAttr::Name, getName());
        a.set (UserAttr::MasterPeakGaindB, formatXmlDouble ((double) MasterPeakGaindB));
        a.set (UserAttr::ChannelPeakGaindB, formatXmlDouble ((double) ChannelPeakGaindB));
        a.set (UserAttr::MixHide, MixHide);
        a.set (UserAttr::SType, getStereoType());
        a.set (UserAttr::BType, BType.get());
    }
    else
    {
        for (auto* name : { &UserAttr::Name, &UserAttr::MasterPeakGaindB, &UserAttr::ChannelPeakGaindB, &UserAttr::MixHide, &UserAttr::SType, &UserAttr::BType })
            a.remove (*name);
    }

    if (hasNoOutputChannels (level))
    {
        a.remove (UserAttr::OutChannelLeft);
        a.remove (UserAttr::OutChannelRight);
    }
    else
    {
        a.set (UserAttr::OutChannelLeft, OutChannelLeft);
        a.set (UserAttr::OutChannelRight, OutChannelRight);
    }

    // There is no removing branch here: a later segment written into the same element leaves the
    // level and mode as the first segment set them.
    if (firstSegment)
    {
        a.set (UserAttr::OutputLeveldB, formatNumber (getOutputLevelDb(), 2));
        a.set (UserAttr::Mode, Mode);
    }

    if (fullDetail)
    {
        a.set (UserAttr::UseTracking, UseTracking ? 1 : 0);
        a.set (UserAttr::Tracker, Tracker);
        a.set (UserAttr::Icon, getIcon());

        if (isApp())
        {
            a.set (UserAttr::Screeninfo, Screeninfo);
            a.set (UserAttr::Screenlink, Screenlink);
            a.set (UserAttr::Credits, Credits);
        }

        a.set (UserAttr::HardwareInputs, channels.getNumberOfInputs());
        a.set (UserAttr::PhaseInvert, PhaseInvert ? 1 : 0);
    }
    else
    {
        // "ZeroLatency" is removed here although nothing above sets it; applyXmlAttribute still
        // accepts it when an element is read.
        for (auto* name : { &UserAttr::UseTracking, &UserAttr::Screeninfo, &UserAttr::Screenlink, &UserAttr::Tracker, &UserAttr::Icon,
                            &UserAttr::Credits, &UserAttr::ZeroLatency, &UserAttr::HardwareInputs, &UserAttr::PhaseInvert })
            a.remove (*name);
    }

    if (level < orientationLevel || ! firstSegment)
    {
        for (auto* name : { &UserAttr::Qw, &UserAttr::Qx, &UserAttr::Qy, &UserAttr::Qz })
            a.remove (*name);
    }
    else
    {
        a.set (UserAttr::Qw, formatNumber (orientationW, 5));
        a.set (UserAttr::Qx, formatNumber (orientationX, 5));
        a.set (UserAttr::Qy, formatNumber (orientationY, 5));
        a.set (UserAttr::Qz, formatNumber (orientationZ, 5));
    }
}

void RscUser::writeGroupsToXml (juce::XmlElement* parent, int level, const juce::String& tagName, int first, int end)
{
    if (parent == nullptr)
        return;

    // The groups have a lock of their own with a short wait. If it cannot be had, the group
    // elements stay as they are and the rest of the mix is still written.
    const RscLockTryGuard guard (groups.getLock(), groupXmlLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    const auto count = groups.size();
    auto* element = getOrCreateChild (*parent, tagName);

    // Children are reused only while their number equals the total count, which also gets rid of
    // groups that no longer exist. With 10 groups a second write updates the 10 children in place;
    // with 20, "Groups" holds 16 children, so it is emptied and rebuilt on each write.
    if (element->getNumChildElements() != count)
        element->deleteAllChildElements();

    // Both elements get the total, not their own share: with 20 groups "NumGroups" is 20 in each.
    // loadFromXml relies on this, as it sizes the list from "Groups" alone before it reads the
    // bonus groups.
    writeGroupsAttributes (TreeAttributes { *element, false }, count);

    for (int i = first; i < juce::jmin (end, count); ++i)
    {
        auto* child = findChildWithAttribute (*element, UserAttr::ID, juce::String (i));
        if (child == nullptr)
            child = element->createNewChildElement (Tag::Group);

        writeGroupAttributes (TreeAttributes { *child, false }, i);
    }

    // Only the call for "Groups" passes an end of 16. The nested call passes the count, which is
    // above 16, so it cannot recurse again. It takes the groups lock while this call still holds
    // it, so that lock has to be re-entrant.
    if (end == groupsPerElement)
    {
        if (count > groupsPerElement)
            writeGroupsToXml (parent, level, Tag::GroupsBonus, groupsPerElement, count);
        else
            removeChild (*parent, Tag::GroupsBonus);
    }
}

void RscUser::writeUserFiltersToXml (juce::XmlElement* userElement)
{
    if (userElement == nullptr)
        return;

    const RscLockTryGuard guard (userFilters.getLock(), filterLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    auto* filters = getOrCreateChild (*userElement, Tag::IIRFilters);

    // A different number of tables means that the old children no longer match, so they are
    // dropped and built anew. The same is done below for the bands of each table.
    if (filters->getNumChildElements() != userFilters.size())
        filters->deleteAllChildElements();

    for (int i = 0; i < userFilters.size(); ++i)
    {
        auto* table = findChildWithAttribute (*filters, UserAttr::ID, juce::String (i));
        if (table == nullptr)
        {
            table = filters->createNewChildElement (Tag::ChannelFilters);
            table->setAttribute (UserAttr::ID, i);
        }

        // The reference points into the store and is valid only while the filter lock is held,
        // which is until the method returns.
        const auto& bands = *userFilters.getUnchecked (i);

        if (table->getNumChildElements() != bands.size())
            table->deleteAllChildElements();

        for (int j = 0; j < bands.size(); ++j)
        {
            const auto& band = bands.getReference (j);

            auto* filter = findChildWithAttribute (*table, UserAttr::ID, juce::String (j));
            if (filter == nullptr)
                filter = table->createNewChildElement (Tag::Filter);

            writeBandAttributes (TreeAttributes { *filter, false }, j, band);
        }
    }
}

void RscUser::writeGroupsText (XmlTextWriter& writer, const juce::String& tagName, int first, int end)
{
    // Taken before the element is started, so a time-out omits the groups altogether. An empty
    // "Groups" element would instead tell the reader that the mix has no groups.
    const RscLockTryGuard guard (groups.getLock(), groupXmlLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    const auto count = groups.size();

    writer.startElement (tagName);
    writeGroupsAttributes (TextAttributes { writer }, count);

    for (int i = first; i < juce::jmin (end, count); ++i)
    {
        writer.startElement (Tag::Group);
        writeGroupAttributes (TextAttributes { writer }, i);
        writer.endElement();
    }

    writer.endElement();

    // Called after endElement, so that "GroupsBonus" becomes a sibling of "Groups" and not its
    // child; loadFromXml looks for it directly under "User".
    if (end == groupsPerElement && count > groupsPerElement)
        writeGroupsText (writer, Tag::GroupsBonus, groupsPerElement, count);
}

void RscUser::writeUserFiltersText (XmlTextWriter& writer)
{
    const RscLockTryGuard guard (userFilters.getLock(), filterLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    // Written even when there are no tables. On reading, an empty element clears the stored
    // filters, while a missing one leaves them alone.
    writer.startElement (Tag::IIRFilters);

    for (int i = 0; i < userFilters.size(); ++i)
    {
        writer.startElement (Tag::ChannelFilters);
        writer.attribute (UserAttr::ID, i);

        const auto& bands = *userFilters.getUnchecked (i);

        for (int j = 0; j < bands.size(); ++j)
        {
            writer.startElement (Tag::Filter);
            writeBandAttributes (TextAttributes { writer }, j, bands.getReference (j));
            writer.endElement();
        }

        writer.endElement();
    }

    writer.endElement();
}

template <typename Attributes>
void RscUser::writeGroupsAttributes (const Attributes& a, int count) const
{
    a.set (UserAttr::NumGroups, count);
    a.setOrRemove (UserAttr::MaxGroups, MaxGroups != defaultMaxGroups, MaxGroups);
}

template <typename Attributes>
void RscUser::writeGroupAttributes (const Attributes& a, int group) const
{
    a.set (UserAttr::ID, group);
    a.set (UserAttr::Name, getGroupName (group));
    a.set (UserAttr::Icon, getGroupIcon (group));
    a.set (UserAttr::Colour, getGroupColour (group));
}

template <typename Attributes>
void RscUser::writeBandAttributes (const Attributes& a, int band, const IIRParams& params)
{
    a.set (UserAttr::ID, band);
    a.set (UserAttr::Type, params.type);
    a.set (UserAttr::C1, formatXmlDouble ((double) params.c1));
    a.set (UserAttr::C2, formatXmlDouble ((double) params.c2));
    a.set (UserAttr::C3, formatXmlDouble ((double) params.c3));
    a.set (UserAttr::Template, params.templateId);
    a.set (UserAttr::Root, formatNumber ((double) params.root, 3));
    a.set (UserAttr::Intensity, formatNumber ((double) params.intensity, 3));
}

//==============================================================================
void RscUser::applyXmlAttribute (const juce::String& name, const juce::String& value, const juce::StringArray& exclusions)
{
    const juce::Identifier id (name);

    if (id == UserAttr::Name)                   Name = value;
    else if (id == UserAttr::MasterPeakGaindB || id == UserAttr::ChannelPeakGaindB)
    {
        // A ceiling that acceptsFiniteValue turns down leaves the previous one in place; the other
        // attributes of the element are still applied.
        const auto ceiling = value.getFloatValue();
        if (acceptsFiniteValue (ceiling, "ceiling"))
            (id == UserAttr::MasterPeakGaindB ? MasterPeakGaindB : ChannelPeakGaindB) = ceiling;
    }
    else if (id == UserAttr::MixHide)
    {
        const auto hide = truncatedInt (value);
        if (hide != MixHide)
            setMixHide (hide);
    }
    else if (id == UserAttr::SType)             setStereoType (value);
    else if (id == UserAttr::BType)             setBinauralType (value);
    else if (id == UserAttr::OutChannelLeft)    OutChannelLeft = truncatedInt (value);
    else if (id == UserAttr::OutChannelRight)   OutChannelRight = truncatedInt (value);
    else if (id == UserAttr::OutputLevel || id == UserAttr::OutputLeveldB)
    {
        // Receiving an output level in either form ends a temporary mute and marks the mix as
        // changed, even if the level itself is the same as before.
        tempMute = false;
        setChanged (true);

        // Both forms are accepted on reading, while writeXmlAttributes produces only
        // "OutputLeveldB". If an element has both, the one that comes later is applied last.
        if (id == UserAttr::OutputLevel)
            setOutputLevel (value.getFloatValue());
        else
            setOutputLevelDb (value.getFloatValue());
    }
    else if (id == UserAttr::Mode)              setMode (truncatedInt (value));
    else if (id == UserAttr::UseTracking)       UseTracking = truncatedInt (value) != 0;
    else if (id == UserAttr::Tracker)           setTracker (value);
    else if (id == UserAttr::Icon)              setIcon (value);
    else if (id == UserAttr::Screeninfo)        Screeninfo = value;
    else if (id == UserAttr::Screenlink)        Screenlink = value;
    else if (id == UserAttr::Credits)           setCredits (value);
    else if (id == UserAttr::HardwareInputs)
    {
        // With this word the mix keeps its present number of channels, whatever count the element
        // states.
        if (exclusions.contains ("PresetLoad"))
            return;

        // A received count beyond the processor's inputs would create that many channels,
        // and one of 0 or less from a client would remove every channel of the mix.
        const auto inputs = truncatedInt (value);
        // truncatedInt turns an out-of-range number into 0, so "3000000000" from a client is
        // caught here and not by the limit below. Without the client word, 0 or less goes on to
        // setNumberOfInputs.
        if (inputs <= 0 && exclusions.contains (fromClientWord))
        {
            VornaLog::write ("WARNING: HardwareInputs " + value + " from a client ignored");
            return;
        }

        // The count is refused, not cut down to the limit: with a 64-input device, 64 is applied
        // and 65 leaves the channels as they are. Without a device, or with one that reports no
        // inputs, the limit is 1024.
        auto* config = getDeviceConfig();
        const auto limit = config != nullptr && config->getTotalNumberOfInputs() > 0 ? config->getTotalNumberOfInputs()
                                                                                     : inputCountLimitWithoutDevice;
        if (inputs > limit)
        {
            VornaLog::write ("WARNING: HardwareInputs " + value + " above the " + juce::String (limit)
                             + " inputs of the processor ignored");
            return;
        }

        channels.setNumberOfInputs (inputs);
    }
    else if (id == UserAttr::PhaseInvert)       setPhaseInvert (truncatedInt (value) != 0);
    else if (id == UserAttr::ZeroLatency)       setZeroLatency (value.getIntValue() != 0 || value.equalsIgnoreCase ("true"));
    else if (id == UserAttr::Qw)                orientationW = value.getFloatValue();
    else if (id == UserAttr::Qx)                orientationX = value.getFloatValue();
    else if (id == UserAttr::Qy)                orientationY = value.getFloatValue();
    else if (id == UserAttr::Qz)                orientationZ = value.getFloatValue();
    else                                    VornaLog::write ("DEBUG: Unknown Attribute : " + name);
}

// The IDs count through both elements, so the same loop reads "Groups" and "GroupsBonus". A group
// without an ID is taken as group 0, and a missing name, icon or colour is passed on as empty
// text. The list must have its size before this runs.
void RscUser::readGroups (const juce::XmlElement& groupsElement)
{
    for (auto* child : groupsElement.getChildWithTagNameIterator (Tag::Group))
    {
        const auto id = child->getIntAttribute (UserAttr::ID, 0);
        setGroupName (id, child->getStringAttribute (UserAttr::Name));
        setGroupIcon (id, child->getStringAttribute (UserAttr::Icon));
        setGroupColour (id, child->getStringAttribute (UserAttr::Colour));
    }
}

void RscUser::readUserFilters (const juce::XmlElement& filtersElement)
{
    // The stored tables are replaced, not merged: bands that the element does not list are gone
    // afterwards.
    userFilters.clear();

    for (auto* table : filtersElement.getChildWithTagNameIterator (Tag::ChannelFilters))
    {
        const auto id = table->getIntAttribute (UserAttr::ID, 0);

        // The ID is clamped before the store grows. ID 2 yields three tables, 0 to 2; ID 40 is
        // treated as 15 and yields 16; a negative ID is treated as 0 and yields one.
        while (userFilters.size() <= juce::jlimit (0, lastFilterTableId, id))
            userFilters.add (new FilterTable());

        for (auto* filter : table->getChildWithTagNameIterator (Tag::Filter))
            setUserFilterBand (filter->getIntAttribute (UserAttr::ID, 0), filter->getStringAttribute (UserAttr::Type, "None"),
                               (float) filter->getDoubleAttribute (UserAttr::C1, 0.0), (float) filter->getDoubleAttribute (UserAttr::C2, 0.0),
                               (float) filter->getDoubleAttribute (UserAttr::C3, 0.0), filter->getIntAttribute (UserAttr::Template, 0),
                               (float) filter->getDoubleAttribute (UserAttr::Root, 0.0),
                               (float) filter->getDoubleAttribute (UserAttr::Intensity, 1.0));
    }
}

// RscUserList calls this for each "User" element while it is still checking, so that one bad count
// refuses the whole list before anything changes. loadFromXml repeats the check for elements that
// reach it by another way.
bool RscUser::checkUserElementCounts (const juce::XmlElement& userElement, const juce::StringArray& exclusions,
                                      const juce::String& where)
{
    auto* groupsElement = userElement.getChildByName (Tag::Groups);
    // When the groups are excluded the load never reads "MaxGroups", so a bad value there is no
    // reason to refuse the mix.
    if (groupsElement == nullptr || exclusions.contains ("Groups"))
        return true;

    const auto maxGroups = groupsElement->getIntAttribute (UserAttr::MaxGroups, defaultMaxGroups);
    if (maxGroups >= 1 && maxGroups <= maxGroupsLimit)
        return true;

    VornaLog::write ("ERROR: " + where + " with MaxGroups " + juce::String (maxGroups) + " refused");
    return false;
}

// Returns false for a null element, a refused group count or a lock time-out, in each case before
// the mix is changed. After that the order matters: attributes first, as "HardwareInputs" sets the
// channel count, then groups and filters, and the channel lists last.
bool RscUser::loadFromXml (const juce::XmlElement* element, juce::StringArray exclusions, RscUserList* ownerList)
{
    if (element == nullptr || ! checkUserElementCounts (*element, exclusions, "User element"))
        return false;

    // The extended copy governs the mix's own attributes and sections. The original list is kept
    // for the channel lists further down, so words added here do not reach the channels.
    auto words = exclusions;

    // Excluding the level has to cover both of its names, as the written elements carry only the
    // dB form.
    if (words.contains ("OutputLevel"))
        words.addIfNotAlreadyThere ("OutputLeveldB");

    // A mix with an entry in the output map keeps its name when remote data is excluded. "Name"
    // joins the excluded words, so the attribute loop passes over it.
    if (ownerList != nullptr && words.contains ("ExcludeRemoteData")
        && ownerList->getOutputMapEntry (getMixNumber()) != RscUserList::noRemoteLink)
        words.addIfNotAlreadyThere ("Name");

    // All or nothing: every lock that the load needs is taken before the first change, so
    // that a time-out leaves the user as it was.
    auto* groupsElement = words.contains ("Groups") ? nullptr : element->getChildByName (Tag::Groups);

    // Optional because the groups lock is needed only if the element brings groups. It is declared
    // at this level so that the lock lasts to the end of the load.
    std::optional<RscLockTryGuard> groupsGuard;
    if (groupsElement != nullptr)
        groupsGuard.emplace (groups.getLock(), groupXmlLockMs);

    const bool groupsHeld = ! groupsGuard.has_value() || groupsGuard->isEntered();
    // Once one lock has failed, the next ones are tried with a wait of 0, since the load is given
    // up anyway. At worst the three waits add up to 100 + 2000 + 5000 = 7100 ms.
    const RscLockTryGuard filtersGuard (userFilters.getLock(), groupsHeld ? filterLockMs : 0);
    const WriteLockTryGuard channelsGuard (channels.getListLock(), groupsHeld && filtersGuard.isEntered() ? 5000 : 0);

    if (! groupsHeld || ! filtersGuard.isEntered() || ! channelsGuard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    for (int i = 0; i < element->getNumAttributes(); ++i)
    {
        const auto name = element->getAttributeName (i);
        if (words.contains (name))
            continue;

        // The words go along because applyXmlAttribute looks for "PresetLoad" and the client word
        // itself; these qualify how "HardwareInputs" is treated and are not attribute names.
        applyXmlAttribute (name, element->getAttributeValue (i), words);

        // The name is written only at full detail, so its presence marks an element that describes
        // the mix in full. Settings missing from such an element fall back to their defaults
        // instead of keeping the old values. If "Name" is excluded, the continue above skips these
        // defaults too.
        if (juce::Identifier (name) == UserAttr::Name)
        {
            if (! element->hasAttribute (UserAttr::MixHide))
                MixHide = 0;
            if (! element->hasAttribute (UserAttr::SType))
                setStereoType ("STEREO");
            if (! element->hasAttribute (UserAttr::BType))
                setBinauralType ("BINAURAL");
        }
    }

    if (groupsElement != nullptr)
    {
        // Without "NumGroups" the number of child elements serves as the count.
        const auto count = groupsElement->getIntAttribute (UserAttr::NumGroups, groupsElement->getNumChildElements());

        // Already checked to lie between 1 and maxGroupsLimit at the top of this method, and set
        // before setNumberOfGroups so that the new count meets the new maximum.
        MaxGroups = groupsElement->getIntAttribute (UserAttr::MaxGroups, defaultMaxGroups);

        // With a different count the old groups are dropped first. With the same count they stay,
        // and readGroups overwrites those that the element lists.
        if (count != groups.size())
            groups.clear();

        setNumberOfGroups (count, false);
        readGroups (*groupsElement);

        // Read only together with "Groups", which has sized the list for both: with "NumGroups" at
        // 20, groups 16 to 19 exist by now.
        if (auto* bonus = element->getChildByName (Tag::GroupsBonus))
            readGroups (*bonus);
    }

    // The word that excludes these filters is "UserIIRs", not the tag name. The channel filters of
    // the user list use the same tag but have their own word, "ChannelIIRs".
    if (auto* filters = element->getChildByName (Tag::IIRFilters); filters != nullptr && ! words.contains ("UserIIRs"))
        readUserFilters (*filters);

    refreshUserFilters();

    bool lastSegmentRead = false;

    {
        LockedStringArray listExclusions;
        for (const auto& word : exclusions)
            listExclusions.add (word);

        for (auto* list : element->getChildWithTagNameIterator (Tag::ChannelSettingsList))
        {
            channels.loadFromXml (list, listExclusions, ownerList);
            // An element may hold several channel lists. The flag stays set once any of them was
            // the last segment, whatever follows it.
            lastSegmentRead = RscUsersChannelSettingsList::isLastSegment (*list) || lastSegmentRead;
        }
    }

    // Applying the device configuration again waits for the end of a segmented transfer, so the
    // earlier segments do not each trigger it. Presets and snapshot recalls do it whether or not a
    // last segment was read.
    if (auto* config = getDeviceConfig(); config != nullptr
        && (exclusions.contains ("PresetLoad") || exclusions.contains ("SnapshotRecall") || lastSegmentRead))
        setDeviceConfig (config);

    setChanged (true);
    return true;
}
