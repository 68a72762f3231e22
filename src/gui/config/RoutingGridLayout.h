#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The geometry the two kinds of routing matrix share: the header band, the cells of a grid
// always drawn eight by eight, the two labels and the turned column headers. A matrix of
// 100 pixels or less is a preview with no headers and eight cells filling its width.
struct RoutingGridLayout
{
    float width = 0, height = 0, headerSize = 0, margin = 0, gap = 0, cellSize = 0, labelX = 0, labelY = 0,
          labelOffset = 0, labelWidth = 0, labelHeight = 0, cornerRadius = 0;

    // The values for a component's size; previews only where allowed. The corner radius is
    // the look-and-feel's (0 without the application's), H / 100 in a preview.
    static RoutingGridLayout forComponent (juce::Component& grid, bool allowPreview);

    float start() const noexcept { return headerSize + margin; }
    float pitch() const noexcept { return cellSize + gap; }

    // Places label 0 (TO, turned), label 1 (FROM), the row headers, the turned column
    // headers and the cells in row-major order.
    template <typename Header, typename Cell>
    void place (juce::Label& to, juce::Label& from, const juce::OwnedArray<Header>& rows,
                const juce::OwnedArray<Header>& columns, const juce::OwnedArray<Cell>& cells, int columnCount) const
    {
        placeLabels (to, from);
        for (int r = 0; r < rows.size(); ++r)
            rows[r]->setBounds (box (0, start() + (float) r * pitch(), headerSize, cellSize));
        for (int k = 0; k < columns.size(); ++k)
            placeTurned (*columns[k], box (start() + (float) k * pitch() - 0.98f * 0.114f * width, 0.114f * width,
                                           headerSize, cellSize));
        for (int i = 0; i < cells.size() && columnCount > 0; ++i)
            cells[i]->setBounds (box (start() + (float) (i % columnCount) * pitch(), start() + (float) (i / columnCount) * pitch(),
                                      cellSize, cellSize));
    }

    // The 8 row strips, 8 column strips and 8 x 8 pads in the current colour.
    void paintPads (juce::Graphics& g, float rowStripRadius) const;

    static juce::Rectangle<int> box (float x, float y, float w, float h) { return { (int) x, (int) y, (int) w, (int) h }; }

    // A quarter turn back about the part's centre, so that its text reads upwards.
    static void placeTurned (juce::Component& c, juce::Rectangle<int> bounds);

private:
    void placeLabels (juce::Label& to, juce::Label& from) const;
};
