#pragma once

#include "InterfaceNode.h"
#include "RoutingGridLayout.h"
#include "gui/toolkit/OscGUIElement.h"

#include <vector>

// The routing grids of the older units, which route 39 numbered router ports (each one
// block of channels of one interface; a sink port takes at most one source port). The page
// makes two that work as a pair: the interface grid (mode 0) has the source interfaces as
// rows against the sink interfaces as columns, each cell drawing the port connections
// between its two interfaces in miniature; the channel grid (mode 1) shows the ports of
// the interface pair opened in the interface grid, and a click on one of its cells connects
// or disconnects that port pair on the unit. The interface grid reads the routing from the
// unit's settings ("ConnectSinkToSource-" + sink port) and keeps both up to date.
class RoutingGrid : public juce::Component,
                    public OscGUIElement,
                    public juce::Button::Listener
{
public:
    using Bits = InterfaceNode::Connections;

    RoutingGrid (const juce::StringArray& rowNames, const juce::StringArray& columnNames, int mode, RscUser* user,
                 RscUsersChannelSettings* channel, OscMsgSenderAdvanced* sender);
    ~RoutingGrid() override;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override {}
    void testModeStep() override {}
    void updateFromState (bool force) override;
    void handleButtonClick (juce::Button* button) override;
    void buttonClicked (juce::Button* button) override { handleButtonClick (button); }

    // Links the interface grid to the channel grid it drives.
    void setDetailGrid (RoutingGrid* channelGrid) { detailGrid = channelGrid; }

    // Channel grid: the port lists of an interface pair, and the open pair's bits.
    void setPortLayout (int row, int column);
    void setBits (const Bits& bits);
    Bits getBits() const noexcept { return bits; }

    void setFromName (const juce::String& name);
    void setToName (const juce::String& name);

    int getMode() const noexcept { return mode; }
    int getRowCount() const noexcept { return rowCount; }
    int getColumnCount() const noexcept { return columnCount; }
    InterfaceNode* getCell (int row, int column) const noexcept;
    juce::TextButton* getRowHeader (int index) const noexcept { return rowHeaders[index]; }
    juce::TextButton* getColumnHeader (int index) const noexcept { return columnHeaders[index]; }
    juce::Label* getLabel (int index) const noexcept { return labels[index]; }
    Bits getCellBits (int row, int column) const;
    int getMixBlocks() const noexcept { return mixBlocks; }
    int getInputBlocks() const noexcept { return inputBlocks; }
    bool isCellOpen() const noexcept { return detailGrid != nullptr && detailGrid->isVisible(); }

    static constexpr int refreshHoldOff = 2000;

    // Where a router port lies: its interface (row or column index, -1 for none) and its
    // position in that interface's port list.
    struct PortPlace
    {
        int interface = -1;
        int position = 0;
    };
    static PortPlace getSourcePlace (int port);
    static PortPlace getSinkPlace (int port);

private:
    void createLabels();
    void build();
    void interfaceCellClicked (InterfaceNode& cell, int row, int column);
    void portCellClicked (InterfaceNode& cell, int row, int column);
    void headerClicked (juce::Button& header);
    void describePair (int row, int column);
    void labelPorts();
    void applyMadiRules();
    void applyModelRules();
    void readCounts();
    void reset();
    void rebuildBitsFromSettings();
    void sendPortCommand (const InterfaceNode& cell, bool connect);

    const int mode;
    const juce::StringArray rowNames, columnNames;
    juce::String fromText, toText;
    juce::Colour cornerColour;

    juce::OwnedArray<InterfaceNode> cells;
    juce::OwnedArray<juce::TextButton> rowHeaders, columnHeaders;
    juce::OwnedArray<juce::Label> labels;
    int rowCount = 0, columnCount = 0;

    juce::Component::SafePointer<RoutingGrid> detailGrid;
    std::vector<Bits> cellBits;
    Bits bits;
    int openRow = 0, openColumn = 0, openIndex = 0;
    juce::Component::SafePointer<InterfaceNode> openCell;
    juce::Array<juce::Component::SafePointer<InterfaceNode>> columnCells;
    bool busy = false;
    bool changed = false;
    bool model400 = false;
    bool madiEnabled = false;
    int usersPlusOne = 3, inputs = 56;
    int mixBlocks = 0, inputBlocks = 0;
    bool countsChanged = false;
    juce::uint32 lastSendTime = 0;
    int sampleRateMode = 0;

    RoutingGridLayout layout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingGrid)
};
