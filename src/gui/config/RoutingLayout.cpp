#include "RoutingLayout.h"

#include "gui/mix/InstrumentSettings.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/ScreenCalls.h"
#include "messaging/OscAddresses.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettings.h"

namespace
{
    constexpr int minimumRows = 21;
}

RoutingLayout::RoutingLayout (OscMsgSenderAdvanced* sender) : RoutingLayout (nullptr, sender) {}

RoutingLayout::RoutingLayout (RscUser* user, OscMsgSenderAdvanced* sender) : OscGUIElement (user, nullptr, sender)
{
    setName ("RoutingLayout");
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    fillGroupEntries();
}

RoutingLayout::~RoutingLayout()
{
    // The rows go before the entries the group rows edit.
    channelRows.clear();
    groupRows.clear();
}

void RoutingLayout::fillGroupEntries()
{
    groupEntries.clear();
    auto* user = getUser();
    if (user == nullptr)
        return;

    auto& channels = user->getChannelSettingsList();
    for (int g = 0; g < user->getGroupCount(); ++g)
        if (auto* entry = groupEntries.getOrAddChannel (user->getGroupName (g), g))
        {
            entry->setGroup (g);
            entry->setIcon (user->getGroupIcon (g));
            entry->setColour (user->getGroupColour (g));
            entry->setVisible (channels.groupHasVisibleChannel (g));
        }
}

void RoutingLayout::computeSizes()
{
    const int unit = getThemeUnitSize();
    const bool themed = getThemeSpacing() != 0;
    rowHeight = juce::jmax (1, juce::jmin (unit, (int) getCellLength (getHeight(), minimumRows, 0, false)));
    channelIndent = rowHeight;
    scrollBarThickness = themed ? juce::jmax (10, 2 * getThemeSpacing()) : viewport.getScrollBarThickness();

    const int gap = getThemeGap();
    const int listWidth = getWidth() - scrollBarThickness;
    columns.update (listWidth, rowHeight, rowHeight - gap, channelIndent, gap);
}

bool RoutingLayout::isAnyRowBusy() const
{
    for (auto* list : { &channelRows, &groupRows })
        for (auto* row : *list)
            if (row->isBusy())
                return true;
    return false;
}

void RoutingLayout::rebuildChannelRows()
{
    auto* user = getUser();

    if (! isAnyRowBusy())
    {
        channelRows.clear();
        groupRows.clear();

        if (user != nullptr)
        {
            fillGroupEntries();
            auto& channels = user->getChannelSettingsList();
            channels.sortByIndex();
            const int groupCount = groupEntries.size();
            const int listWidth = getWidth() - scrollBarThickness;

            const auto addRow = [this] (InstrumentSettings* row)
            {
                row->setComponentID ("Instrument");
                row->setColumnLayout (&columns);
                row->setStatusXml (getStatusXml());
                row->setListComponent (this);
                content.addAndMakeVisible (row);
                return row;
            };

            // Each group's header comes before its first channel; groups without
            // channels after the last channel's group follow at the end.
            const auto addGroupsUpTo = [&] (int last)
            {
                while (groupRows.size() <= last && groupRows.size() < groupCount)
                    groupRows.add (addRow (new InstrumentSettings (user, groupEntries.getChannel (groupRows.size()),
                                                                   getSender(), InstrumentSettings::groupRow,
                                                                   &groupEntries, listWidth, rowHeight)));
            };

            for (int i = 0; i < channels.size(); ++i)
                if (auto* channel = channels.getChannel (i))
                {
                    addGroupsUpTo (channel->getGroup());
                    channelRows.add (addRow (new InstrumentSettings (user, channel, getSender(),
                                                                     InstrumentSettings::channelRow, &groupEntries,
                                                                     listWidth - channelIndent, rowHeight)));
                }

            addGroupsUpTo (groupCount - 1);
        }
    }

    placeRows();
}

void RoutingLayout::placeRows()
{
    auto* user = getUser();
    int p = -1, lastGroup = -1;
    const int listWidth = getWidth() - scrollBarThickness;

    const auto placeGroupsUpTo = [&] (int last)
    {
        while (lastGroup < last && lastGroup + 1 < groupRows.size())
        {
            auto* row = groupRows[++lastGroup];
            row->setBounds (0, (++p) * rowHeight, listWidth, rowHeight);
            row->setVisible (true);
        }
    };

    for (auto* row : channelRows)
    {
        auto* channel = row->getChannelSettings();
        const int group = channel != nullptr ? channel->getGroup() : 0;
        placeGroupsUpTo (group);

        if (row->isBusy())
        {
            ++p;
            continue;
        }

        const bool secondOfPair = channel != nullptr && channel->getLinkedStereoChannel() > 0
                               && channel->getLinkedStereoChannel() < channel->getInputChannel();
        const bool folded = user != nullptr && group >= 0 && group < user->getGroupCount() && user->getGroupFlag (group);
        const bool shown = ! secondOfPair && ! folded;
        const int y = shown ? (++p) * rowHeight : p * rowHeight + 1;
        row->setBounds (channelIndent, y, listWidth - channelIndent, rowHeight);
        row->setVisible (shown);
        row->setLinkButtonEnabled (true);
    }

    placeGroupsUpTo (groupRows.size() - 1);
    content.setSize (listWidth, juce::jmax (1, (p + 1) * rowHeight));
}

//==============================================================================
void RoutingLayout::paint (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());
}

void RoutingLayout::resized()
{
    computeSizes();
    viewport.setBounds (0, rowHeight, getWidth(), juce::jmax (0, getHeight() - rowHeight));
    placeRows();
}

void RoutingLayout::updateFromState (bool force)
{
    computeSizes();
    auto* user = getUser();
    const int channelCount = user != nullptr ? user->getChannelSettingsList().size() : 0;
    const int groupCount = user != nullptr ? user->getGroupCount() : 0;

    if (force || channelRows.size() != channelCount || groupRows.size() != groupCount)
    {
        rebuildChannelRows();
        return;
    }

    for (auto* list : { &channelRows, &groupRows })
        for (auto* row : *list)
            row->updateFromState (false);

    placeRows();
}

void RoutingLayout::handleCommandMessage (int commandId)
{
    if (commandId == 1)
        updateFromState (true);
    else if (commandId == 2 || commandId == 3)
        sendChannelOrder();
}

void RoutingLayout::sendChannelOrder()
{
    auto* user = getUser();
    if (user == nullptr)
        return;

    std::vector<InstrumentSettings*> rows (channelRows.begin(), channelRows.end());
    std::stable_sort (rows.begin(), rows.end(),
                      [] (const InstrumentSettings* a, const InstrumentSettings* b) { return a->getY() < b->getY(); });

    auto& channels = user->getChannelSettingsList();
    oscpkt::Message message (OscAddresses::userUpdateChannelOrder.getText().toStdString());
    int position = 0;

    const auto append = [&message] (int input, int index, int group, int partner)
    {
        message.pushInt32 (input).pushInt32 (index).pushInt32 (group).pushInt32 (partner);
    };

    for (auto* row : rows)
    {
        auto* channel = row->getChannelSettings();
        if (channel == nullptr)
            continue;

        const int input = channel->getInputChannel(), group = channel->getGroup();
        const int partner = channel->getLinkedStereoChannel() >= 0 ? channel->getLinkedStereoChannel() : -1;
        if (partner > 0 && input > partner)
            continue;

        append (input, position, group, partner);
        channel->setIndex (position++);

        if (partner > 0)
            if (auto* other = channels.getChannelByNumber (partner))
            {
                append (partner, position, group, input);
                other->setIndex (position++);
                other->setGroup (group);
            }
    }

    channels.sortByIndex();
    sendToUnit (message);
    updateFromState (false);
}

//==============================================================================
OscGUIElement* RoutingLayout::toggleChannelEditor (int channel, bool, bool)
{
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        for (auto* row : channelRows)
        {
            auto* settings = row->getChannelSettings();
            if (channel > 0 && settings != nullptr && settings->getInputChannel() == channel)
            {
                if (row->isDetailsViewOpen())
                    row->closeDetailsView();
                else
                    row->openDetailsView();
                return row;
            }

            row->closeDetailsView();
        }

        if (channel <= 0)
            return nullptr;

        rebuildChannelRows();
    }

    return nullptr;
}

bool RoutingLayout::isEditorOpen (int channel) const
{
    for (auto* row : channelRows)
        if (auto* settings = row->getChannelSettings(); settings != nullptr && settings->getInputChannel() == channel)
            return row->isDetailsViewOpen();
    return false;
}

void RoutingLayout::rippleMappedOn()
{
    ScreenCalls::note ("RoutingLayout::rippleMappedOn");
}
