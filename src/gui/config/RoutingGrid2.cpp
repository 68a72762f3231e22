/*
 * Turns either two lists of interfaces or one routing into a matrix of RoutingNode cells, each
 * holding the candidate routing for its row and column. setRows, setColumns and setRouting store
 * their input and end in rebuild, which recreates headers and cells and then calls resized to
 * place them through the shared RoutingGridLayout. Once a routing is set it takes precedence:
 * rebuild then refills both lists from its channel blocks. rebuild reads the block size, and
 * setBlockSizeAndLevel does not rebuild by itself. updateFromState refreshes the cells and header
 * texts, and a header click is passed on to RoutingLayout.
 */
#include "RoutingGrid2.h"

#include "RoutingLayout.h"
#include "RoutingNode.h"
#include "gui/toolkit/ColourTheme.h"
#include "messaging/VornaLog.h"

namespace
{
    // The last channel is cut to the limit, and the sum is made in 64 bits so that a large count
    // cannot overflow: first 65, count 64 and limit 100 give "Ch. 65-100", while a count of 1
    // gives just "Ch. 65".
    juce::String gridBlockName (const juce::String& interfaceName, int first, int count, int limit)
    {
        juce::String name (interfaceName + " Ch. " + juce::String (first));
        if (count >= 2)
            name << "-" << juce::jmin ((juce::int64) first + count - 1, (juce::int64) limit);
        return name;
    }

    constexpr int gridChannelLimit = RoutingObject::defaultChannelLimit;
}

RoutingGrid2::RoutingGrid2 (RscUser* boundUser, RscUsersChannelSettings* boundChannel, OscMsgSenderAdvanced* connection)
    : OscGUIElement (boundUser, boundChannel, connection), padColour (getBackgroundPadColour())
{
    createLabels();
    rebuild();
}

RoutingGrid2::~RoutingGrid2()
{
    cells.clear();
    rowHeaders.clear();
    columnHeaders.clear();
    labels.clear();
}

void RoutingGrid2::createLabels()
{
    // TO becomes label 0 and FROM label 1, the order in which resized hands them to the layout,
    // which turns the first one.
    for (auto* text : { "TO", "FROM" })
    {
        auto* label = labels.add (new juce::Label ("new label", TRANS (text)));
        label->setFont (getThemeFont (6));
        label->setJustificationType (juce::Justification::centredLeft);
        label->setEditable (false, false, false);
        label->setColour (juce::Label::textColourId, getTextColour());
        label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        label->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
    }
}

juce::Array<RoutingInterfaceEntry> RoutingGrid2::bounded (const juce::Array<RoutingInterfaceEntry>& entries, const char* what)
{
    juce::Array<RoutingInterfaceEntry> result;
    // Each entry is a copy, so clamping it leaves the caller's list as it was.
    for (auto entry : entries)
    {
        // Checked before the add: a list of exactly 64 entries passes without the log line, and
        // only a 65th ends the loop.
        if (result.size() == maxInterfaces)
        {
            VornaLog::write ("WARNING: Routing matrix: only the first " + juce::String (maxInterfaces) + " of "
                             + juce::String (entries.size()) + " " + what + " are shown.");
            break;
        }

        entry.sourceChannels = juce::jlimit (0, gridChannelLimit, entry.sourceChannels);
        entry.sinkChannels = juce::jlimit (0, gridChannelLimit, entry.sinkChannels);
        entry.minimumResolution = juce::jlimit (1, gridChannelLimit, entry.minimumResolution);
        result.add (entry);
    }
    return result;
}

void RoutingGrid2::setRows (const juce::Array<RoutingInterfaceEntry>& newRows)
{
    auto checked = bounded (newRows, "sources");
    // Compared after bounding, because the stored list is bounded too: a list that is too long or
    // out of range would otherwise look new each time it is read and all cells would be rebuilt.
    if (RoutingInterfaceEntry::listsEqual (checked, rows))
        return;

    rows = checked;
    rebuild();
}

void RoutingGrid2::setColumns (const juce::Array<RoutingInterfaceEntry>& newColumns)
{
    auto checked = bounded (newColumns, "sinks");
    if (RoutingInterfaceEntry::listsEqual (checked, columns))
        return;

    columns = checked;
    rebuild();
}

void RoutingGrid2::setBlockSizeAndLevel (int newBlockSize, int newLevel)
{
    // At least 1, because this is the channel step between neighbouring cells; with 0 all cells of
    // a deeper level would start at the same channels.
    blockSize = juce::jlimit (1, gridChannelLimit, newBlockSize);
    level = juce::jmax (0, newLevel);
}

void RoutingGrid2::setRouting (const RoutingObject& newRouting)
{
    routing = std::make_unique<RoutingObject> (newRouting);
    // There is no comparison as in setRows, so setting an equal routing also recreates the cells.
    rebuild();
}

RoutingNode* RoutingGrid2::getCell (int row, int column) const noexcept
{
    // Row and column are checked separately: in a grid 8 wide, column 8 of row 0 would otherwise
    // return the first cell of row 1.
    if (row < 0 || column < 0 || row >= rowCount || column >= columnCount)
        return nullptr;
    return cells[row * columnCount + column];
}

void RoutingGrid2::rebuild()
{
    // The old cells and headers are deleted here, so a pointer got from getCell or getRowHeader
    // must not be kept across a rebuild.
    cells.clear();
    rowHeaders.clear();
    columnHeaders.clear();

    if (routing != nullptr)
    {
        rows.clear();
        columns.clear();

        // A block gives a row and a column, but each side drops blocks that start beyond its own
        // limit. Blocks starting at 1 and 65 with a source limit of 128 and a sink limit of 64
        // make two rows and one column.
        for (auto& block : routing->splitIntoChannelBlocks (blockSize))
        {
            if (block.SrcCh <= routing->sourceChannelLimit && rows.size() < maxInterfaces)
                rows.add ({ gridBlockName (routing->Src, block.SrcCh, block.nCh, routing->sourceChannelLimit), 0, 0, block.MinRes });

            if (block.SnkCh <= routing->sinkChannelLimit && columns.size() < maxInterfaces)
                columns.add ({ gridBlockName (routing->Snk, block.SnkCh, block.nCh, routing->sinkChannelLimit), 0, 0, block.MinRes });
        }
    }

    rowCount = rows.size();
    columnCount = columns.size();

    for (auto* list : { &rows, &columns })
        for (auto& entry : *list)
        {
            auto* header = (list == &rows ? rowHeaders : columnHeaders).add (new juce::TextButton (entry.name));
            header->setButtonText (entry.name);
            addAndMakeVisible (header);
            header->addListener (this);
        }

    // Cells are added row by row, the order by which getCell and RoutingGridLayout::place compute
    // their index.
    for (int r = 0; r < rowCount; ++r)
    {
        for (int k = 0; k < columnCount; ++k)
        {
            auto* cell = cells.add (new RoutingNode (getSender()));

            if (routing != nullptr)
            {
                using W = juce::int64;
                // Worked out in 64 bits and clamped before the cast: first 65, index 2 and size 64
                // give 193 before the clamp, and a product too large for an int ends at
                // gridChannelLimit.
                const auto channel = [] (int first, int index, int size)
                { return (int) juce::jlimit ((W) -1, (W) gridChannelLimit, (W) first + (W) index * size); };

                RoutingObject candidate (routing->Snk, channel (routing->SnkCh, k, blockSize), routing->Src,
                                         channel (routing->SrcCh, r, blockSize), blockSize, 0.0f, routing->MinRes);
                candidate.sourceChannelLimit = routing->sourceChannelLimit;
                candidate.sinkChannelLimit = routing->sinkChannelLimit;
                cell->setRouting (candidate);
            }
            else
            {
                const auto& row = rows.getReference (r);
                const auto& column = columns.getReference (k);
                // Both sides start at channel 1 and span the larger channel count, but at least
                // 64: 56 sources against 16 sinks give 64, 128 against 64 give 128. The true
                // counts go into the limits below, and the coarser of the two resolutions applies.
                RoutingObject candidate (column.name, 1, row.name, 1,
                                         juce::jmax (64, column.sinkChannels, row.sourceChannels), 0.0f,
                                         juce::jmax (row.minimumResolution, column.minimumResolution));
                candidate.sourceChannelLimit = row.sourceChannels;
                candidate.sinkChannelLimit = column.sinkChannels;
                cell->setRouting (candidate);
            }

            cell->setComponentID (juce::String (r) + juce::String (k));
            cell->setColour (juce::TextButton::textColourOffId, juce::Colours::transparentBlack);
            cell->setColour (juce::TextButton::textColourOnId, juce::Colours::transparentBlack);
            addAndMakeVisible (cell);
        }
    }

    // The new components have no bounds yet, and no size change of the matrix will bring them any,
    // so the layout is run directly.
    resized();
}

void RoutingGrid2::resized()
{
    layout = RoutingGridLayout::forComponent (*this, true);

    if (labels.size() == 2)
    {
        layout.place (*labels[0], *labels[1], rowHeaders, columnHeaders, cells, columnCount);
        for (auto* label : labels)
            label->setFont (getThemeFont (5));
    }

    repaint();
}

void RoutingGrid2::paint (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());

    g.setColour (padColour);
    // In a preview headerSize is 0, so this corner pad vanishes.
    g.fillRoundedRectangle (0.0f, 0.0f, layout.headerSize, layout.headerSize, layout.cornerRadius);

    g.setColour (getBackgroundPadColour());
    layout.paintPads (g, layout.cornerRadius / 10.0f);
}

// "XJQ1" with the card type "Madi 64" becomes "XJQ1-MADI", with "avb" it becomes "XJQ1-AVB", and
// with an empty type it stays "XJQ1". RoutingLayout::openCardSettings searches the header text for
// "Opto" and "AVB", so a change of these words also changes what a click opens.
juce::String RoutingGrid2::getHeaderName (const juce::String& name, const juce::String& cardType)
{
    if (name.length() != 4 || ! name.startsWith ("XJQ"))
        return name;

    auto type = cardType.toUpperCase();
    if (type.containsIgnoreCase ("Dante"))
        type = "DANTE";
    else if (type.containsIgnoreCase ("Optocore"))
        type = "OPTO";
    else if (type.containsIgnoreCase ("Madi"))
        type = "MADI";

    return type.isNotEmpty() ? name + "-" + type : name;
}

void RoutingGrid2::refreshHeaders (juce::OwnedArray<juce::TextButton>& headers,
                                   const juce::Array<RoutingInterfaceEntry>& entries)
{
    for (int i = 0; i < headers.size() && i < entries.size(); ++i)
    {
        const auto& name = entries.getReference (i).name;
        // The last character is the slot number: "XJQ2" asks for the card in slot 2, and a
        // character that is no digit asks for slot 0.
        const auto cardType = name.length() == 4 && name.startsWith ("XJQ")
                                  ? getInterfaceCardType (juce::String::charToString (name.getLastCharacter()).getIntValue())
                                  : juce::String();
        const auto shown = getHeaderName (name, cardType);

        if (headers[i]->getButtonText() != shown)
        {
            headers[i]->setButtonText (shown);
            headers[i]->repaint();
        }
    }
}

void RoutingGrid2::updateFromState (bool force)
{
    for (auto* cell : cells)
        cell->updateFromState (force);

    if (rowHeaders.size() != rows.size() || columnHeaders.size() != columns.size())
        rebuild();

    rowCount = rowHeaders.size();
    columnCount = columnHeaders.size();

    refreshHeaders (rowHeaders, rows);
    refreshHeaders (columnHeaders, columns);
}

void RoutingGrid2::handleButtonClick (juce::Button* button)
{
    OscGUIElement::handleButtonClick (button);

    // An interface card's header opens the card's settings.
    auto* header = dynamic_cast<juce::TextButton*> (button);
    // The text is passed as it is shown, card type included, since that decides which dialog
    // opens.
    if (header != nullptr && (rowHeaders.contains (header) || columnHeaders.contains (header)))
        RoutingLayout::openCardSettings (getMainComponent(), header->getButtonText());
}

void RoutingGrid2::highlightRouting (const RoutingObject& other)
{
    for (auto* cell : cells)
        if (cell->getRouting().sinkOverlaps (other))
            cell->highlight (other);
}

void RoutingGrid2::visibilityChanged()
{
    if (isShowing() && getConnectedDeviceType() != 0)
        updateFromState (true);
}
