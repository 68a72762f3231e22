/*
 * Works out the geometry of a routing matrix, mostly as fractions of its width, and paints the
 * pads from it. forComponent fills the values that the other methods read, so it has to run again
 * after a change of size.
 */
#include "RoutingGridLayout.h"

#include "gui/toolkit/VORNALookAndFeel.h"

RoutingGridLayout RoutingGridLayout::forComponent (juce::Component& grid, bool allowPreview)
{
    RoutingGridLayout l;
    const float w = (float) grid.getWidth();
    const float h = (float) grid.getHeight();
    const bool preview = allowPreview && w <= 100.0f;

    l.width = w;
    l.height = h;
    l.headerSize = preview ? 0.0f : 0.3f * w;
    l.margin = 0.02f * w;
    l.gap = 0.008f * w;
    // In a preview eight cells and seven gaps fill the width: at 100 pixels a gap is 0.8 and a
    // cell (100 - 5.6) / 8 = 11.8.
    l.cellSize = preview ? (w - 7.0f * l.gap) / 8.0f : 0.075f * w;
    l.labelX = 0.005f * w;
    l.labelY = 0.007f * h;
    l.labelWidth = 0.7f * l.headerSize;
    l.labelHeight = 0.4f * l.headerSize;
    l.labelOffset = 0.5f * l.headerSize;

    if (preview)
        l.cornerRadius = h / 100.0f;
    else if (auto* lf = dynamic_cast<VORNALookAndFeel*> (&grid.getLookAndFeel()))
        l.cornerRadius = lf->getCornerRadius();

    return l;
}

void RoutingGridLayout::placeTurned (juce::Component& c, juce::Rectangle<int> bounds)
{
    c.setTransform ({});
    c.setBounds (bounds);
    // The angle is 270 degrees in radians, which ends as a quarter turn back. The pivot comes from
    // the new bounds, so the transform has to be renewed whenever they change.
    c.setTransform (juce::AffineTransform::rotation (4.712389f, (float) bounds.getCentreX(), (float) bounds.getCentreY()));
}

void RoutingGridLayout::placeLabels (juce::Label& to, juce::Label& from) const
{
    placeTurned (to, box (labelX + labelOffset - 0.025f * width, 0.04f * width + labelY, labelWidth, labelHeight));
    from.setBounds (box (labelX, labelY + labelOffset, labelWidth, labelHeight));
}

void RoutingGridLayout::paintPads (juce::Graphics& g, float rowStripRadius) const
{
    for (int i = 0; i < 8; ++i)
    {
        g.fillRoundedRectangle (0.0f, start() + (float) i * pitch(), headerSize, cellSize, rowStripRadius);
        g.fillRoundedRectangle (start() + (float) i * pitch(), 0.0f, cellSize, headerSize, cornerRadius);
    }

    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k)
            g.fillRoundedRectangle (start() + (float) k * pitch(), start() + (float) r * pitch(), cellSize, cellSize,
                                    cornerRadius);
}
