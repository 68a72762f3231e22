#pragma once

#include "gui/mix/ChannelRowLayout.h"
#include "gui/toolkit/OscGUIElement.h"
#include "model/RscUsersChannelSettingsList.h"

class InstrumentSettings;

// The CHANNELS page of the CONFIG screen: one editor row per group of the bound mix, each
// followed by the rows of its channels, in a scrolling list. The page owns the column grid
// the rows share and one entry per group that the group rows edit (its InputChannel is the
// group's index). For now it builds, places and re-sorts the rows; the page's header and
// buttons come with the configuration screens.
class RoutingLayout : public juce::Component,
                      public OscGUIElement
{
public:
    explicit RoutingLayout (OscMsgSenderAdvanced* sender = nullptr);
    RoutingLayout (RscUser* user, OscMsgSenderAdvanced* sender);
    ~RoutingLayout() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;
    void testModeStep() override {}
    void updateFromState (bool force) override;

    // Makes one row per channel and group of the bound mix (rows being used stay).
    void rebuildChannelRows();

    // Opens the channel's details view or closes it when open; gives the channel's row.
    // Channel 0 closes every open details view and gives none.
    OscGUIElement* toggleChannelEditor (int channel, bool, bool);
    bool isEditorOpen (int channel) const;

    // Enables the channels that the external control maps.
    void rippleMappedOn();

    // The rows in their vertical order as one "/VORNAgorvel/user/updateChannelOrder"
    // message of (input, position, group, partner) records; the list is renumbered too.
    void sendChannelOrder();

    int getNumChannelRows() const noexcept { return channelRows.size(); }
    int getNumGroupRows() const noexcept { return groupRows.size(); }
    InstrumentSettings* getChannelRow (int index) const noexcept { return channelRows[index]; }
    InstrumentSettings* getGroupRow (int index) const noexcept { return groupRows[index]; }
    const ChannelRowLayout& getColumnLayout() const noexcept { return columns; }
    int getRowHeight() const noexcept { return rowHeight; }
    int getChannelIndent() const noexcept { return channelIndent; }
    RscUsersChannelSettingsList& getGroupEntries() noexcept { return groupEntries; }
    juce::Viewport& getViewport() noexcept { return viewport; }

private:
    void computeSizes();
    void fillGroupEntries();
    void placeRows();
    bool isAnyRowBusy() const;

    juce::OwnedArray<InstrumentSettings> channelRows, groupRows;
    juce::Component content;
    juce::Viewport viewport;
    RscUsersChannelSettingsList groupEntries;
    ChannelRowLayout columns;
    int rowHeight = 0, channelIndent = 0, scrollBarThickness = 10;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingLayout)
};
