/*
 * Shows routing as a matrix of buttons, in two modes that work as a pair: a mode 0 grid has a cell
 * for each source and sink interface, and the mode 1 grid behind its detailGrid shows the ports of
 * the opened cell. updateFromState turns the status XML into cellBits and hands them to the cells
 * and the port grid. Clicks run the other way: interfaceCellClicked loads a pair into the port
 * grid, whose portCellClicked changes the bits, sends the command and redraws the opened cell.
 */
#include "RoutingGrid.h"

#include "gui/toolkit/ColourTheme.h"
#include "messaging/HardwareMessages.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

namespace
{
    constexpr juce::uint32 portGridStripColour = 0xff2f2f2f;
    constexpr int portCount = 39;

    const char* const sourceInterfaceNames[] = { "3D Mix", "Optical", "Dante", "MADI", "MADI2" };
    const char* const sinkInterfaceNames[] = { "3Zizo", "Optical", "Dante", "Madi", "Analog", "CUE in 7-8" };

    // The port list of a source (row) or sink (column) interface at a sample-rate mode.
    juce::Array<int> portList (bool source, int index, int srMode)
    {
        // Modes from 2 up halve the runs: run (9) gives ports 9 to 16 below mode 2 and 9 to 12
        // from there on. A port's place in its list is its row or column in the port grid, so the
        // order must agree with getSourcePlace and getSinkPlace.
        const bool full = srMode < 2;
        const auto run = [full] (int first) -> juce::Array<int>
        {
            juce::Array<int> ports;
            for (int p = first; p < first + (full ? 8 : 4); ++p)
                ports.add (p);
            return ports;
        };

        if (source)
        {
            switch (index)
            {
                case 0: return { 5, 6, 7, 8 };
                case 1: return full ? juce::Array<int> { 1, 2, 3, 4 } : juce::Array<int> { 1, 2 };
                case 2: return run (9);
                case 3: return run (23);
                case 4: return run (31);
                default: return {};
            }
        }

        switch (index)
        {
            case 0: return { 5, 6, 7, 8, 19, 20, 21, 22 };
            case 1: return full ? juce::Array<int> { 1, 2, 3, 4 } : juce::Array<int> { 1, 2 };
            case 2: return run (9);
            case 3: return run (23);
            case 4: return { 17, 18 };
            case 5: return { 39 };
            default: return {};
        }
    }
}

// Maps a port number to its interface, a row of the interface grid, and its position there: source
// 24 gives interface 3, position 1. Numbers outside the ranges, such as 0, 17 or 18, get a default
// place.
RoutingGrid::PortPlace RoutingGrid::getSourcePlace (int port)
{
    if (port >= 1 && port <= 4) return { 1, port - 1 };
    if (port >= 5 && port <= 8) return { 0, port - 5 };
    if (port >= 9 && port <= 16) return { 2, port - 9 };
    if (port >= 19 && port <= 22) return { 0, port - 15 };
    if (port >= 23 && port <= 30) return { 3, port - 23 };
    if (port >= 31 && port <= 38) return { 4, port - 31 };
    return {};
}

RoutingGrid::PortPlace RoutingGrid::getSinkPlace (int port)
{
    // Sink ports 31 to 38 have no column: they set no bits.
    if (port >= 1 && port <= 4) return { 1, port - 1 };
    if (port >= 5 && port <= 8) return { 0, port - 5 };
    if (port >= 9 && port <= 16) return { 2, port - 9 };
    if (port >= 17 && port <= 18) return { 4, port - 17 };
    // These continue interface 0 after ports 5 to 8, so sink 19 takes position 4, the same place
    // it has in portList.
    if (port >= 19 && port <= 22) return { 0, port - 15 };
    if (port >= 23 && port <= 30) return { 3, port - 23 };
    if (port == 39) return { 5, 0 };
    return {};
}

RoutingGrid::RoutingGrid (const juce::StringArray& rows, const juce::StringArray& columns, int gridMode, RscUser*,
                          RscUsersChannelSettings*, OscMsgSenderAdvanced* connection)
    : OscGUIElement (nullptr, nullptr, connection), mode (gridMode), rowNames (rows), columnNames (columns),
      fromText (gridMode == 0 ? "FROM" : "FROM:"), toText (gridMode == 0 ? "TO" : "TO:"),
      cornerColour (getButtonOnBackgroundColour())
{
    // resized dereferences labels[0] and labels[1], so both labels must exist before the first
    // layout.
    createLabels();
    build();

    if (mode == 0)
        if (auto* corner = getCell (0, 0))
        {
            corner->setEnabled (false);
            corner->setVisible (false);
        }
}

RoutingGrid::~RoutingGrid()
{
    cells.clear();
    rowHeaders.clear();
    columnHeaders.clear();
    labels.clear();
}

void RoutingGrid::createLabels()
{
    // This order fixes the indices: labels[0] is the TO label and labels[1] the FROM label, as
    // resized, setToName and setFromName expect.
    for (auto* text : { &toText, &fromText })
    {
        auto* label = labels.add (new juce::Label ("new label", TRANS (*text)));
        label->setFont (getThemeFont (6));
        label->setJustificationType (juce::Justification::centredLeft);
        label->setEditable (false, false, false);
        label->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        label->setColour (juce::Label::textColourId, mode == 0 ? getBackgroundColour() : getTextColour());
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
    }
}

void RoutingGrid::build()
{
    rowCount = rowNames.size();
    columnCount = columnNames.size();

    for (int pass = 0; pass < 2; ++pass)
        for (auto& name : pass == 0 ? rowNames : columnNames)
        {
            auto* header = (pass == 0 ? rowHeaders : columnHeaders).add (new juce::TextButton (name));
            header->setButtonText (name);
            addAndMakeVisible (header);
            header->addListener (this);
        }

    for (int r = 0; r < rowCount; ++r)
        for (int k = 0; k < columnCount; ++k)
        {
            auto* cell = cells.add (new InterfaceNode (mode == 1, rowCount, columnCount, nullptr, nullptr, getSender(),
                                                       layout.cornerRadius));
            cell->setClickingTogglesState (true);
            cell->addListener (this);
            // In mode 0 all cells share one group, so one pair at most is on. In mode 1 each
            // column is a group, which gives a sink one source at most; the numbers start at 1
            // because 0 means no group.
            cell->setRadioGroupId (mode == 0 ? 99 : k + 1);
            // Row and column digits, such as 23 for row 2, column 3. In mode 1 setPortLayout
            // replaces them with the port pair that sendPortCommand reads.
            cell->setComponentID (juce::String (r) + juce::String (k));
            addAndMakeVisible (cell);
        }

    // One bit set for each cell, at the cell's own index; a change in the number of cells must
    // resize both.
    cellBits.assign ((size_t) cells.size(), Bits());
}

// Cells lie row by row: with 6 columns, row 2 and column 3 is cell 15. Indices out of range, -1
// included, give null, which headerClicked relies on when no second header is on.
InterfaceNode* RoutingGrid::getCell (int row, int column) const noexcept
{
    if (row < 0 || column < 0 || row >= rowCount || column >= columnCount)
        return nullptr;
    return cells[row * columnCount + column];
}

RoutingGrid::Bits RoutingGrid::getCellBits (int row, int column) const
{
    // The index may be out of range here; it is used just when getCell finds a cell.
    const int index = row * columnCount + column;
    return getCell (row, column) != nullptr ? cellBits[(size_t) index] : Bits();
}

//==============================================================================
void RoutingGrid::resized()
{
    // The full form at every width: these grids have no preview.
    layout = RoutingGridLayout::forComponent (*this, false);
    // The layout has to be worked out first, since place and the next paint take their sizes from
    // it.
    layout.place (*labels[0], *labels[1], rowHeaders, columnHeaders, cells, columnCount);
    for (auto* label : labels)
        label->setFont (getThemeFont (5));

    repaint();
}

void RoutingGrid::paint (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());

    const float side = layout.headerSize, radius = layout.cornerRadius;
    if (mode == 0)
    {
        g.setColour (cornerColour);
        g.fillRoundedRectangle (0.0f, 0.0f, side, side, radius);
    }
    else
    {
        // The smaller plate leaves a rim of the first colour: at a layout width of 600 it is 1.8
        // wide on each side.
        const float inset = 0.003f * layout.width;
        g.setColour (juce::Colour (0xffffff00));
        g.fillRoundedRectangle (0.0f, 0.0f, side, side, radius);
        g.setColour (juce::Colour (0xff72267d));
        g.fillRoundedRectangle (inset, inset, side - 2.0f * inset, side - 2.0f * inset, radius);
    }

    g.setColour (juce::Colour (portGridStripColour));
    layout.paintPads (g, radius);

    // Children are painted after their parent, so the cells use the new radius in the same pass.
    for (auto* cell : cells)
        cell->cornerSize = radius;
}

//==============================================================================
void RoutingGrid::setFromName (const juce::String& name)
{
    // The bare name is kept, without the prefix, because labelPorts compares it with the interface
    // names. An empty name blanks the label.
    fromText = name;
    labels[1]->setText (name.isEmpty() ? juce::String() : "FROM:\n" + name, juce::dontSendNotification);
    labels[1]->setFont (getThemeFont (5));
}

void RoutingGrid::setToName (const juce::String& name)
{
    toText = name;
    labels[0]->setText (name.isEmpty() ? juce::String() : "TO:\n" + name, juce::dontSendNotification);
    labels[0]->setFont (getThemeFont (5));
}

// Names the headers by blocks of eight channels: the second reads Ch. 9-16, or Ch. 9-16 (3&4) for
// Optical from sample-rate mode 2 up. 3D Mix rows count in fours, so their second reads 3D Mix
// 5-8. fromText, toText and sampleRateMode must be set before the call.
void RoutingGrid::labelPorts()
{
    const bool optical = fromText == "Optical" && sampleRateMode >= 2;
    const auto label = [] (bool bracketed, int i)
    {
        juce::String text ("Ch. " + juce::String (8 * i - 7) + "-" + juce::String (8 * i));
        if (bracketed)
            text << " (" << (2 * i - 1) << "&" << (2 * i) << ")";
        return text;
    };

    for (int r = 0; r < rowHeaders.size(); ++r)
        rowHeaders[r]->setButtonText (fromText == "3D Mix" ? "3D Mix " + juce::String (4 * (r + 1) - 3) + "-" + juce::String (4 * (r + 1))
                                                           : label (optical, r + 1));

    const bool opticalColumn = toText == "Optical" && sampleRateMode >= 2;
    for (int k = 0; k < columnHeaders.size(); ++k)
        columnHeaders[k]->setButtonText (label (opticalColumn, k + 1));
}

// Passes a pair's names and the sample-rate mode to the port grid. Row and column -1 stand for a
// closed pair: both names become empty and the port headers keep their texts.
void RoutingGrid::describePair (int row, int column)
{
    if (detailGrid == nullptr)
        return;

    detailGrid->setFromName (row >= 0 && row < 5 ? sourceInterfaceNames[row] : "");
    detailGrid->setToName (column >= 0 && column < 6 ? sinkInterfaceNames[column] : "");
    detailGrid->sampleRateMode = getSampleRateMode();

    if (row != -1)
        detailGrid->labelPorts();
}

// Shows as much of the port grid as the pair needs and stores in each usable cell's component ID
// the ports that sendPortCommand will send. Source interface 3 with sink interface 0 gives the
// cell in row 1, column 4 the ID 24-19, provided inputBlocks is at least 5 so that the column
// shows.
void RoutingGrid::setPortLayout (int row, int column)
{
    if (mode != 1)
        return;

    sampleRateMode = getSampleRateMode();
    const bool full = sampleRateMode < 2;

    const auto sources = portList (true, row, sampleRateMode);
    const auto sinks = portList (false, column, sampleRateMode);

    int shownRows = 0, shownColumns = 0;
    switch (row)
    {
        // Source interface 0 and, below, sink interface 0 grow with the counts from readCounts;
        // the others depend at most on the sample-rate mode and the model.
        case 0: shownRows = mixBlocks; break;
        case 1: shownRows = full ? (model400 ? 3 : 4) : 2; break;
        case 2: case 3: case 4: shownRows = full ? 8 : 4; break;
        default: break;
    }
    switch (column)
    {
        case 0: shownColumns = inputBlocks; break;
        case 1: shownColumns = full ? 4 : 2; break;
        case 2: case 3: shownColumns = full ? 8 : 4; break;
        case 4: shownColumns = 2; break;
        case 5: shownColumns = 1; break;
        default: break;
    }

    for (int r = 0; r < rowHeaders.size(); ++r)
        rowHeaders[r]->setVisible (r < shownRows);
    for (int k = 0; k < columnHeaders.size(); ++k)
        columnHeaders[k]->setVisible (k < shownColumns);

    for (int r = 0; r < rowCount; ++r)
        for (int k = 0; k < columnCount; ++k)
        {
            auto* cell = getCell (r, k);
            const bool visible = r < shownRows && k < shownColumns;
            cell->setVisible (visible);

            // 3D Mix rows beyond its four ports carry no port.
            if (visible && r < sources.size() && k < sinks.size())
                cell->setComponentID (juce::String (sources[r]) + "-" + juce::String (sinks[k]));
            else
                cell->setComponentID ({});
        }
}

// Loads a pair's connections without notifications, so no port command goes out. Bit i belongs to
// cell i, which matches the row * 8 + column of portCellClicked when the grid is eight columns
// wide.
void RoutingGrid::setBits (const Bits& newBits)
{
    if (mode != 1)
        return;

    for (int i = 0; i < cells.size() && i < 64; ++i)
        cells[i]->setToggleState (newBits.test ((size_t) i), juce::dontSendNotification);

    bits = newBits;
}

//==============================================================================
void RoutingGrid::applyMadiRules()
{
    if (mode != 0)
        return;

    const bool bidirectional = isMadiBidirectional();
    const auto setHeader = [] (juce::TextButton* header, bool enabled)
    {
        if (header != nullptr)
        {
            // Alpha hides the header here because applyModelRules sets the visibility; each rule
            // can then change without undoing the other.
            header->setEnabled (enabled);
            header->setAlpha (enabled ? 1.0f : 0.0f);
        }
    };

    // The array gives null for an index past its last header, which setHeader accepts. Row 4 needs
    // bidirectional MADI, while column 3 is open only without it.
    setHeader (rowHeaders[3], madiEnabled);
    setHeader (rowHeaders[4], bidirectional);
    setHeader (columnHeaders[3], madiEnabled && ! bidirectional);

    for (int r = 0; r < rowCount; ++r)
        for (int k = 0; k < columnCount; ++k)
            getCell (r, k)->setEnabled (! (r == 0 && k == 0) && ((r != 3 && k != 3) || madiEnabled) && (r != 4 || bidirectional)
                                        && (k != 3 || ! bidirectional));
}

// On model 400 only rows 1 and 2 of column 0 remain; otherwise all headers and cells are shown.
void RoutingGrid::applyModelRules()
{
    if (mode != 0)
        return;

    for (int r = 0; r < rowHeaders.size(); ++r)
        rowHeaders[r]->setVisible (! model400 || r == 1 || r == 2);
    for (int k = 0; k < columnHeaders.size(); ++k)
        columnHeaders[k]->setVisible (! model400 || k == 0);

    for (int r = 0; r < rowCount; ++r)
        for (int k = 0; k < columnCount; ++k)
            getCell (r, k)->setVisible (! model400 || ((r == 1 || r == 2) && k == 0));

    // The loop above may have made the corner cell visible again, so it is kept disabled and takes
    // no clicks.
    if (auto* corner = getCell (0, 0))
        corner->setEnabled (false);
}

void RoutingGrid::readCounts()
{
    // On a timeout the earlier counts stay in force until a later call gets the lock.
    const ReadLockTryGuard read (getStatusLock(), statusLockTimeoutMs);
    if (! read.isEntered())
    {
        VornaLog::write (VornaLog::timeoutText ("INFO: ", "RoutingGrid", __LINE__));
        return;
    }

    auto* root = getStatusXml();
    // The window marks a merged update with the root attribute; a child of that name counts too.
    if (root == nullptr || ! (root->hasAttribute ("SettingsChanged") || root->getChildByName ("SettingsChanged") != nullptr))
        return;

    auto* settings = root->getChildByName ("Settings");
    auto* users = settings != nullptr ? settings->getChildByAttribute ("name", "NumberOfUsers") : nullptr;
    if (users == nullptr)
    {
        mixBlocks = inputBlocks = 0;
        return;
    }

    auto* inputEntry = settings->getChildByAttribute ("name", "NumberOfInputs");
    // A missing value counts as -1 and ends as 0 blocks on either side: users plus one is 0, and
    // (-1 + 7) / 8 is 0 as well.
    const int numUsers = users->getIntAttribute ("val", -1);
    const int numInputs = inputEntry != nullptr ? inputEntry->getIntAttribute ("val", -1) : -1;

    // Counts from outside: the sum in 64 bits, held within the model's channel limit.
    using W = juce::int64;
    const int newUsersPlusOne = (int) juce::jlimit ((W) -1024, (W) 1024, (W) numUsers + 1);
    const int newInputs = juce::jlimit (-1024, 1024, numInputs);

    // This just raises a flag; updateFromState answers it with reset once the new counts are
    // stored.
    if (newUsersPlusOne != usersPlusOne || newInputs != inputs)
        countsChanged = true;

    usersPlusOne = newUsersPlusOne;
    inputs = newInputs;

    // Blocks of 8 channels, no more than the grid's eight rows and columns.
    mixBlocks = (int) juce::jlimit ((W) 0, (W) 8, ((W) usersPlusOne * 2 + 7) / 8);
    // Started blocks count as whole ones: 33 inputs give 5 blocks. For the mixes above, 5 users
    // count as 6 with two channels each, and 12 channels give 2 blocks.
    inputBlocks = (int) juce::jlimit ((W) 0, (W) 8, ((W) inputs + 7) / 8);
}

void RoutingGrid::reset()
{
    // Cleared before readCounts runs, so a change found during this call stays marked for the next
    // update.
    countsChanged = false;

    if (detailGrid != nullptr)
        detailGrid->setVisible (false);

    madiEnabled = isMadiEnabled();
    applyMadiRules();
    readCounts();

    if (detailGrid != nullptr)
    {
        // The counts go over first, since setPortLayout sizes the interface 0 rows and columns by
        // them.
        detailGrid->mixBlocks = mixBlocks;
        detailGrid->inputBlocks = inputBlocks;
        detailGrid->setPortLayout (openRow, openColumn);
    }

    resized();
    for (auto* cell : cells)
        cell->setToggleState (false, juce::dontSendNotification);
}

// Works out the bits of all cells from the entries that name each sink's source. It takes no lock:
// the caller must hold the status lock, as updateFromState does. Without settings the sets stay
// empty.
void RoutingGrid::rebuildBitsFromSettings()
{
    for (auto& set : cellBits)
        set.reset();

    auto* root = getStatusXml();
    auto* settings = root != nullptr ? root->getChildByName ("Settings") : nullptr;
    if (settings == nullptr)
        return;

    for (int sink = 1; sink <= portCount; ++sink)
    {
        auto* entry = settings->getChildByAttribute ("name", "ConnectSinkToSource-" + juce::String (sink));
        if (entry == nullptr)
            continue;

        const int source = entry->getIntAttribute ("val", 0);
        const auto from = getSourcePlace (source);
        const auto to = getSinkPlace (sink);
        if (from.interface < 0 || to.interface < 0 || from.interface >= rowCount || to.interface >= columnCount)
            continue;

        // Sink 19 fed by source 24 lands in row 3, column 0 at positions 1 and 4: with 6 columns
        // that is set 18, bit 1 * 8 + 4 = 12.
        auto& set = cellBits[(size_t) (from.interface * columnCount + to.interface)];
        // A sink has one source, so the rest of its column is cleared, here in this cell and below
        // in the cells of the other source interfaces.
        for (int p = 0; p < 8; ++p)
            set.reset ((size_t) (p * 8 + to.position));
        set.set ((size_t) (from.position * 8 + to.position));

        if (source > 0)
            for (int r = 0; r < rowCount; ++r)
                if (r != from.interface)
                    for (int p = 0; p < 8; ++p)
                        cellBits[(size_t) (r * columnCount + to.interface)].reset ((size_t) (p * 8 + to.position));
    }
}

// Applies the MADI rules, counts and model rules on each call, but reads the connections only with
// force. Without a port grid attached it does nothing, so a grid with no detailGrid gets its bits
// through setBits alone or from its own clicks.
void RoutingGrid::updateFromState (bool force)
{
    if (detailGrid == nullptr)
        return;

    madiEnabled = isMadiEnabled();
    applyMadiRules();

    // readCounts takes the status lock for itself, here and inside reset, so both run before this
    // method takes it for the connections.
    readCounts();
    detailGrid->mixBlocks = mixBlocks;
    detailGrid->inputBlocks = inputBlocks;

    auto* connection = getSender();
    // Without a connection, or in demo mode, the full matrix is shown.
    model400 = connection != nullptr && ! connection->isDemoMode() && connection->getDeviceType() == 400;
    applyModelRules();

    if (countsChanged)
        reset();

    const ReadLockTryGuard read (getStatusLock(), statusLockTimeoutMs);
    if (! read.isEntered())
    {
        VornaLog::write (VornaLog::timeoutText ("INFO: ", "RoutingGrid", __LINE__));
        return;
    }

    // The unit's settings catch up with a port click within the hold-off.
    const auto sent = detailGrid->lastSendTime;
    // A time of 0 means that no port command has been sent yet. During the hold-off older settings
    // would put back the connection the user has just changed.
    const bool heldOff = sent != 0
                         && VornaTime::millisecondsUntil (sent + (juce::uint32) refreshHoldOff, VornaTime::getMillisecondCounter()) >= 0;

    if (! force || getStatusXml() == nullptr || heldOff)
        return;

    rebuildBitsFromSettings();

    for (int i = 0; i < cells.size(); ++i)
    {
        // The open pair is also loaded into the port grid, with busy set so that this grid ignores
        // clicks reported meanwhile.
        if (i == openRow * columnCount + openColumn)
        {
            detailGrid->busy = true;
            detailGrid->setBits (cellBits[(size_t) i]);
            detailGrid->busy = false;
        }

        // The cells take the port grid's size, not this grid's, because their dots stand for
        // ports.
        cells[i]->setConnections (detailGrid->rowCount, detailGrid->columnCount, cellBits[(size_t) i]);
    }
}

// Starts the interface grid afresh when it is shown or hidden, with the port grid closed. The
// connections are then read if the grid is on screen and a device is connected.
void RoutingGrid::visibilityChanged()
{
    if (mode == 0)
        reset();

    if (isShowing() && getConnectedDeviceType() != 0)
        updateFromState (true);
}

//==============================================================================
void RoutingGrid::handleButtonClick (juce::Button* button)
{
    OscGUIElement::handleButtonClick (button);

    if (busy || button == nullptr)
        return;

    for (int i = 0; i < cells.size(); ++i)
        if (cells[i] == button)
        {
            if (mode == 0)
                interfaceCellClicked (*cells[i], i / columnCount, i % columnCount);
            else
                portCellClicked (*cells[i], i / columnCount, i % columnCount);
            return;
        }

    headerClicked (*button);
}

// Opens the clicked pair in the port grid, or closes it when it is already open. The steps share
// openRow, openColumn and openIndex with updateFromState and reset, and their order matters: the
// old pair's bits are saved before the new pair's are loaded.
void RoutingGrid::interfaceCellClicked (InterfaceNode& cell, int row, int column)
{
    if (detailGrid == nullptr)
        return;

    auto& detail = *detailGrid;
    detail.busy = true;

    // Compared before openRow and openColumn change; otherwise each click on a cell with the port
    // grid visible would count as closing.
    const bool open = row == openRow && column == openColumn && detail.isVisible();
    describePair (open ? -1 : row, open ? -1 : column);
    detail.setVisible (! open);
    // The radio group leaves the cell switched on after closing, so this flag is what makes it
    // paint as idle.
    cell.channelGridShown = ! open;
    cell.repaint();

    if (auto* header = rowHeaders[row])
        header->setToggleState (! open, juce::dontSendNotification);
    if (auto* header = columnHeaders[column])
        header->setToggleState (! open, juce::dontSendNotification);

    openRow = row;
    openColumn = column;
    detail.model400 = model400;
    detail.setPortLayout (row, column);
    detail.openCell = &cell;
    // The cells of the same sink interface under other sources; portCellClicked clears their dots
    // for sinks that are in use in the open pair.
    detail.columnCells.clear();
    for (int r = 0; r < rowCount; ++r)
        if (r != row)
            detail.columnCells.add (getCell (r, column));

    const int index = row * columnCount + column;
    // openIndex still names the previous pair here. Edits made in the port grid go back to that
    // pair before setBits overwrites them.
    if (detail.changed && openIndex >= 0 && openIndex < (int) cellBits.size())
        cellBits[(size_t) openIndex] = detail.getBits();

    openIndex = index;
    detail.setBits (cellBits[(size_t) index]);
    detail.changed = false;
    detail.busy = false;
    detail.updateFromState (false);

    for (int r = 0; r < rowHeaders.size(); ++r)
        if (r != openRow)
            rowHeaders[r]->setToggleState (false, juce::dontSendNotification);
    for (int k = 0; k < columnHeaders.size(); ++k)
        if (k != openColumn)
            columnHeaders[k]->setToggleState (false, juce::dontSendNotification);
}

// Lets two headers pick a cell: the clicked one gives the row or column, and the first header
// switched on along the other side gives the rest. With column 1 on, a click on row 2 opens cell
// (2, 1); a click on a header of the open pair closes it.
void RoutingGrid::headerClicked (juce::Button& header)
{
    if (mode != 0)
        return;

    const int row = rowHeaders.indexOf (static_cast<juce::TextButton*> (&header));
    const int column = columnHeaders.indexOf (static_cast<juce::TextButton*> (&header));

    int other = -1;
    if (row >= 0)
    {
        for (int k = 0; k < columnHeaders.size() && other < 0; ++k)
            if (columnHeaders[k]->getToggleState())
                other = k;
    }
    else if (column >= 0)
    {
        for (int r = 0; r < rowHeaders.size() && other < 0; ++r)
            if (rowHeaders[r]->getToggleState())
                other = r;
    }

    // With no header on across, other is still -1 and getCell returns null, so the click has no
    // effect.
    const int r = row >= 0 ? row : other;
    const int k = row >= 0 ? other : column;
    auto* cell = getCell (r, k);
    if (cell == nullptr || (r == 0 && k == 0) || ! cell->isEnabled())
        return;

    // The toggle is set by hand because the cell was not clicked; its radio group switches the
    // previous cell off.
    cell->setToggleState (true, juce::dontSendNotification);
    interfaceCellClicked (*cell, r, k);
}

// Takes the ports from the component ID: 24-19 connects sink 19 to source 24, and a disconnect
// sends source 0 for the same sink. Cells without an ID must be sorted out before, as
// portCellClicked does.
void RoutingGrid::sendPortCommand (const InterfaceNode& cell, bool connect)
{
    const auto id = cell.getComponentID();
    const int source = id.upToFirstOccurrenceOf ("-", false, false).getIntValue();
    const int sink = id.fromFirstOccurrenceOf ("-", false, false).getIntValue();

    sendToUnit (makeConnectSinkToSourceMessage (sink, connect ? source : 0, false));
    // Raised to at least 1, since updateFromState reads 0 as no command sent.
    lastSendTime = juce::jmax ((juce::uint32) 1, VornaTime::getMillisecondCounter());
}

// Changes the connection of one sink, tells the unit and redraws the interface cells concerned.
// The bits still hold the state before the click, while the toggle state is already the new one;
// comparing the two tells a disconnect from a new connection.
void RoutingGrid::portCellClicked (InterfaceNode& cell, int row, int column)
{
    const auto index = (size_t) (row * 8 + column);
    if (cell.getComponentID().isEmpty() || index >= 64)
    {
        cell.setToggleState (false, juce::dontSendNotification);
        return;
    }

    // A click on a lit button of a radio group leaves it on, so a set bit with the toggle on means
    // the user wants to disconnect.
    if (bits.test (index) && cell.getToggleState())
    {
        bits.reset (index);
        cell.setToggleState (false, juce::dontSendNotification);
        sendPortCommand (cell, false);
    }
    else
    {
        // The radio group of the column switched the column's other cells off.
        for (int r = 0; r < rowCount && r < 8; ++r)
            if (auto* other = getCell (r, column))
                bits.set ((size_t) (r * 8 + column), other->getToggleState());

        if (cell.getToggleState())
            sendPortCommand (cell, true);
    }

    // Columns with at least one connection; the break enters each of them once.
    juce::Array<int> usedSinks;
    for (int k = 0; k < 8; ++k)
        for (int r = 0; r < 8; ++r)
            if (bits.test ((size_t) (r * 8 + k)))
            {
                usedSinks.add (k);
                break;
            }

    if (openCell != nullptr)
        openCell->setConnections (rowCount, columnCount, bits);

    // A sink in use here can't be fed by another source interface, so its dots go from those cells
    // at once, without waiting for the unit's settings.
    for (auto& node : columnCells)
        if (node != nullptr)
            for (auto k : usedSinks)
                node->clearColumn (k);

    // Tells interfaceCellClicked to save these bits when the next cell is clicked.
    changed = true;
}
