#pragma once

// The column grid shared by every row of one channel list: the list owns it, computes it
// from its width, row height, cell size, channel indent and gap, and hands its address to
// each row, which places its controls by it. Spans are in cells; a control is span x
// cellSize wide, a column at grid position n starts at n x cellSize + (n + 1) x gap.
struct ChannelRowLayout
{
    // Recomputes every position; integer arithmetic throughout.
    void update (int listWidth, int newRowHeight, int newCellSize, int newChannelIndent, int gap);

    // x of the column n cells from the left.
    int gridPosition (int n, int gap) const noexcept { return n * cellSize + (n + 1) * gap; }

    int rowHeight = 0;
    int cellSize = 0;
    int channelIndent = 0;
    int iconSize = 0;
    int foldX = 0;
    int iconX = 0;
    int meterX = 0;
    int meterDivisor = 5;
    int nameX = 0;
    int nameSpan = 6;
    int activeX = 0;
    int activeSpan = 2;
    int inputX = 0;
    int inputSpan = 3;
    int linkX = 0;
    int linkSpan = 2;
    int eqTemplateX = 0;
    int eqTemplateSpan = 3;
    int eqButtonX = 0;
    int eqButtonSpan = 1;
    int hideX = 0;
    int hideSpan = 2;
    int remoteX = 0;
    int remoteSpan = 3;
    int handleSpan = 2;
    int handleX = 0;
    int groupMoveX = 0;
    int muteSpan = 3;
    int soloSpan = 3;
    int orbitSpan = 1;
};
