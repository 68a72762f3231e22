#pragma once

#include "RoutingGridLayout.h"
#include "RoutingInterfaceEntry.h"
#include "devices/RoutingObject.h"
#include "gui/toolkit/OscGUIElement.h"

#include <memory>

class RoutingNode;

// One zoom level of the ROUTING page's router matrix. Level 0 shows the unit's source
// interfaces as rows (FROM) against its sink interfaces as columns (TO); a deeper level
// shows one routing cut into channel blocks. Every cell is a RoutingNode standing for one
// candidate routing, which shows and changes its own state; the matrix builds the
// candidates, names its rows and columns and lays out and paints the grid. At 100 pixels
// wide or less it is a preview that a cell draws inside itself.
class RoutingGrid2 : public juce::Component,
                     public OscGUIElement,
                     public juce::Button::Listener
{
public:
    RoutingGrid2 (RscUser* user, RscUsersChannelSettings* channel, OscMsgSenderAdvanced* sender);
    ~RoutingGrid2() override;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override {}
    void testModeStep() override {}

    // Refreshes every cell, rebuilds when the headers no longer match the lists, and names
    // interface-card headers by their card type.
    void updateFromState (bool force) override;
    void handleButtonClick (juce::Button* button) override;
    void buttonClicked (juce::Button* button) override { handleButtonClick (button); }

    // Replace the level-0 rows or columns and rebuild, unless the list is equal to the
    // current one. At most maxInterfaces are taken (one log line when more come).
    void setRows (const juce::Array<RoutingInterfaceEntry>& rows);
    void setColumns (const juce::Array<RoutingInterfaceEntry>& columns);
    static constexpr int maxInterfaces = 64;

    // The owner sets these before setRouting.
    void setBlockSizeAndLevel (int blockSize, int level);
    int getLevel() const noexcept { return level; }
    int getBlockSize() const noexcept { return blockSize; }

    // Keeps a copy of the routing whose blocks this level shows and rebuilds from it.
    void setRouting (const RoutingObject& routing);
    const RoutingObject* getRouting() const noexcept { return routing.get(); }

    // Highlights every cell whose routing overlaps this one on the sink side.
    void highlightRouting (const RoutingObject& routing);

    int getRowCount() const noexcept { return rowCount; }
    int getColumnCount() const noexcept { return columnCount; }
    int getNumCells() const noexcept { return cells.size(); }
    RoutingNode* getCell (int index) const noexcept { return cells[index]; }
    RoutingNode* getCell (int row, int column) const noexcept;
    juce::TextButton* getRowHeader (int index) const noexcept { return rowHeaders[index]; }
    juce::TextButton* getColumnHeader (int index) const noexcept { return columnHeaders[index]; }
    int getNumRowHeaders() const noexcept { return rowHeaders.size(); }
    int getNumColumnHeaders() const noexcept { return columnHeaders.size(); }
    juce::Label* getLabel (int index) const noexcept { return labels[index]; }
    int getNumLabels() const noexcept { return labels.size(); }
    const juce::Array<RoutingInterfaceEntry>& getRows() const noexcept { return rows; }
    const juce::Array<RoutingInterfaceEntry>& getColumns() const noexcept { return columns; }
    bool isPreview() const noexcept { return getWidth() <= 100; }

    // The header text of an interface: an "XJQ" card port named with four characters gets
    // "-" and its card type (DANTE, OPTO, MADI or the type itself) when the card has one.
    static juce::String getHeaderName (const juce::String& name, const juce::String& cardType);

private:
    void rebuild();
    void createLabels();
    void refreshHeaders (juce::OwnedArray<juce::TextButton>& headers, const juce::Array<RoutingInterfaceEntry>& entries);
    juce::Array<RoutingInterfaceEntry> bounded (const juce::Array<RoutingInterfaceEntry>& entries, const char* what);

    // A copy, not a pointer into the cell that opened this level: the level can outlive it.
    std::unique_ptr<RoutingObject> routing;
    int blockSize = 64;
    int level = 0;
    juce::OwnedArray<RoutingNode> cells;
    juce::OwnedArray<juce::TextButton> rowHeaders, columnHeaders;
    juce::OwnedArray<juce::Label> labels;
    int rowCount = 0, columnCount = 0;
    juce::Array<RoutingInterfaceEntry> rows, columns;
    juce::String fromText { "FROM" }, toText { "TO" };
    juce::Colour padColour;

    RoutingGridLayout layout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingGrid2)
};
