// The "ChannelSettingsList" element: the channels of a list, whole or in segments of
// display positions. Segments read into the same list add up, since channels are found
// by number; ordering, stereo validation and group order run once the last one is in.

#include "RscUsersChannelSettingsList.h"

#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "messaging/XmlTextWriter.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace
{
    const juce::String listTag ("ChannelSettingsList");
    const juce::String channelTag ("ChannelSettings");

    namespace ListAttr
    {
        const juce::Identifier TotalChannels ("TotalChannels");
        const juce::Identifier SegmentChannels ("SegmentChannels");
        const juce::Identifier LastSeg ("LastSeg");
        const juce::Identifier InputChannel ("InputChannel");
        const juce::Identifier Index ("Index");
        const juce::Identifier Name ("Name");
    }

    // A segment of display positions as the writers take it: first from 0, end 0 or less the
    // whole list. A channel belongs to the segment by its place in the channel order, so that
    // one whose stored Index is unplaced (-1), shared or beyond the list is still written once.
    struct Segment
    {
        Segment (int total, int from, int to)
            : first (juce::jmax (from, 0)), end (to <= 0 ? total : to), size (end - first), last (end == total)
        {
        }

        const int first, end, size;
        const bool last;
    };

    // Without a "LastSeg" attribute, an element of more than 8 channels is taken as whole.
    constexpr int largestUnmarkedSegment = 8;

    juce::XmlElement* findChildIgnoringCase (juce::XmlElement& parent, const juce::String& tag)
    {
        for (auto* child : parent.getChildIterator())
            if (child->getTagName().equalsIgnoreCase (tag))
                return child;

        return nullptr;
    }

    struct IndexOrder
    {
        static int compareElements (const juce::XmlElement* a, const juce::XmlElement* b) noexcept
        {
            const auto ia = a->getIntAttribute (ListAttr::Index, 0);
            const auto ib = b->getIntAttribute (ListAttr::Index, 0);
            return ia < ib ? -1 : (ia > ib ? 1 : 0);
        }
    };
}

bool RscUsersChannelSettingsList::isLastSegment (const juce::XmlElement& element)
{
    if (element.hasAttribute (ListAttr::LastSeg))
        return element.getIntAttribute (ListAttr::LastSeg) >= 1;

    return element.getNumChildElements() > largestUnmarkedSegment;
}

juce::XmlElement* RscUsersChannelSettingsList::writeToXml (juce::XmlElement* parent, int level, int first, int end) const
{
    if (parent == nullptr)
        return nullptr;

    const ReadLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return nullptr;
    }

    auto* element = findChildIgnoringCase (*parent, listTag);
    if (element == nullptr)
        element = parent->createNewChildElement (listTag);

    // One hold of the array's lock for the pass, instead of one per channel read.
    const ScopedLockType arrayLock (getLock());
    auto* const* channelPointers = ChannelArray::data();
    const auto total = ChannelArray::size();
    const Segment segment (total, first, end);
    const auto segmentSize = segment.size;

    if (element->getNumChildElements() > segmentSize)
        element->deleteAllChildElements();

    element->setAttribute (ListAttr::TotalChannels, total);
    element->setAttribute (ListAttr::SegmentChannels, segmentSize);
    element->setAttribute (ListAttr::LastSeg, segment.last ? 1 : 0);

    RscUsersChannelSettings::ElementIndex children (*element, total);

    for (int i = 0; i < total; ++i)
    {
        auto* channel = channelPointers[i];
        if (channel == nullptr)
            continue;

        if (i >= segment.first && i < segment.end)
        {
            channel->writeToXml (children, level, i);
        }
        else if (element->getNumChildElements() > segmentSize)
        {
            for (auto* child : element->getChildIterator())
            {
                if (child->getIntAttribute (ListAttr::InputChannel, -1) == channel->getInputChannel())
                {
                    children.remove (child);
                    element->removeChildElement (child, true);
                    break;
                }
            }
        }
    }

    children.removeStaleCopies();

    if (! children.isInIndexOrder())
    {
        IndexOrder order;
        element->sortChildElements (order, true);
    }

    return element;
}

void RscUsersChannelSettingsList::writeXmlText (XmlTextWriter& writer, int level, int first, int end) const
{
    const ReadLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    const ScopedLockType arrayLock (getLock());
    auto* const* channelPointers = ChannelArray::data();
    const auto total = ChannelArray::size();
    const Segment bounds (total, first, end);

    std::vector<const RscUsersChannelSettings*> segment;
    segment.reserve ((size_t) juce::jmax (total, 0));

    for (int i = bounds.first; i < juce::jmin (bounds.end, total); ++i)
        if (auto* channel = channelPointers[i])
            segment.push_back (channel);

    // The tree's children end up in the order of their "Index" attribute, which a channel
    // writes from the naming level on (a missing one counts as 0); equal ones keep theirs.
    if (level >= RscUsersChannelSettings::namingLevel)
        std::stable_sort (segment.begin(), segment.end(),
                          [] (const auto* a, const auto* b) { return a->getIndex() < b->getIndex(); });

    writer.startElement (listTag);
    writer.attribute (ListAttr::TotalChannels, total);
    writer.attribute (ListAttr::SegmentChannels, bounds.size);
    writer.attribute (ListAttr::LastSeg, bounds.last ? 1 : 0);

    for (auto* channel : segment)
        channel->writeXmlText (writer, level);

    writer.endElement();
}

void RscUsersChannelSettingsList::loadFromXml (const juce::XmlElement* element, const LockedStringArray& excluded,
                                               RscUserList* userList)
{
    if (element == nullptr)
        return;

    const auto words = copyLockedStringArray (excluded);

    const WriteLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    int placed = 0;

    for (auto* child : element->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase (channelTag))
            continue;

        // Truncated like any number text; values outside int range are no channel.
        const auto value = child->getDoubleAttribute (ListAttr::InputChannel, 0.0);
        if (! (value >= 1.0 && value < (double) std::numeric_limits<int>::max()))
            continue;

        const auto number = (int) value;
        if (number > numberOfInputs && numberOfInputs >= 1)
            continue;

        auto* channel = getOrAddChannelByNumber (child->getStringAttribute (ListAttr::Name), number);
        if (channel == nullptr)
            continue;

        if (words.contains ("InputChannel:" + juce::String (number)))
        {
            if (child->hasAttribute (ListAttr::Index) && ! words.contains ("Index"))
                channel->setIndex (child->getIntAttribute (ListAttr::Index));
        }
        else
        {
            channel->loadFromXml (child, excluded, userList);
        }

        if (channel->getIndex() < 0)
            channel->setIndex (placed);

        ++placed;
    }

    removeChannelsBeyondInputsUnlocked();

    if (words.contains ("PresetLoad") || words.contains ("SnapshotRecall") || isLastSegment (*element))
    {
        sortByIndex();
        validateStereoLinks();
        enforceGroupOrder (-1);
    }
}
