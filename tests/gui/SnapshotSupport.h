#pragma once

#include "TestHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Snapshots of components as the user would see them: drawn by the component itself,
// written as PNG, and read back from the file, so that what a test checks is what the file
// holds. With VORNA_SNAPSHOT_DIR set, the files are kept there for a person to look at.
class SnapshotFolder
{
public:
    juce::Image writeAndReadBack (const juce::Image& image, const juce::String& name)
    {
        const auto file = getFolder().getChildFile (name + ".png");
        file.deleteFile();
        {
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }

        // The kept copy lies on a dark ground, as the interface shows it.
        const auto kept = juce::SystemStats::getEnvironmentVariable ("VORNA_SNAPSHOT_DIR", {});
        if (kept.isNotEmpty())
        {
            juce::Image flat (juce::Image::RGB, image.getWidth(), image.getHeight(), true);
            {
                juce::Graphics g (flat);
                g.fillAll (juce::Colour (0xff303030));
                g.drawImageAt (image, 0, 0);
            }
            juce::FileOutputStream out (juce::File (kept).getChildFile (file.getFileName()));
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (flat, out);
        }

        return juce::ImageFileFormat::loadFrom (file);
    }

    juce::Image snapshot (juce::Component& c, const juce::String& name)
    {
        return writeAndReadBack (c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f), name);
    }

private:
    const juce::File& getFolder() const { return temp.get(); }
    ScopedTempFolder temp;
};

// Every pixel of the image that satisfies the predicate.
template <typename Predicate>
inline int countPixels (const juce::Image& image, juce::Rectangle<int> area, Predicate&& predicate)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (predicate (image.getPixelAt (x, y)))
                ++n;
    return n;
}

inline bool closeTo (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

// A colour as its ARGB text, e.g. "FF702482".
inline juce::String argb (juce::Colour c) { return c.toDisplayString (true); }
