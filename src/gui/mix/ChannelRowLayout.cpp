#include "ChannelRowLayout.h"

#include <utility>

void ChannelRowLayout::update (int listWidth, int newRowHeight, int newCellSize, int newChannelIndent, int gap)
{
    rowHeight = newRowHeight;
    cellSize = newCellSize;
    channelIndent = newChannelIndent;
    iconSize = newRowHeight;
    foldX = gap;

    iconX = cellSize + 2 * gap;
    meterX = 2 * cellSize + 3 * gap;
    nameX = 2 * cellSize + cellSize / meterDivisor + 4 * gap;

    // The columns follow each other: ACTIVE, REMOTE, EQ template, EQ button, LINK, INPUT,
    // PROTECTED, each starting where the one before it ends.
    const std::pair<int*, int> columns[] = { { &activeX, activeSpan },       { &remoteX, remoteSpan },
                                             { &eqTemplateX, eqTemplateSpan }, { &eqButtonX, eqButtonSpan },
                                             { &linkX, linkSpan },           { &inputX, inputSpan },
                                             { &hideX, hideSpan } };
    int n = nameSpan + 2;
    for (auto& column : columns)
    {
        *column.first = gridPosition (n, gap);
        n += column.second;
    }

    handleX = listWidth - (handleSpan + 1) * gap - handleSpan * cellSize;
    groupMoveX = handleX;
}
