#pragma once

#include "gui/toolkit/OscGUIElement.h"

#include <bitset>
#include <memory>

// The square button of one cell of the older units' routing grids. It draws which channel
// pairs of its interface pair (or, in the channel grid, whether its port pair) are connected
// as a small dot matrix; the grid owns the buttons, handles their clicks and feeds them their
// connections, so the button only stores and paints state.
class InterfaceNode : public juce::ImageButton,
                      public OscGUIElement
{
public:
    using Connections = std::bitset<64>;

    InterfaceNode (bool channelMode, int rows, int columns, RscUser* user, RscUsersChannelSettings* channel,
                   OscMsgSenderAdvanced* sender, float cornerSize);

    void paint (juce::Graphics&) override;
    void resized() override {}
    void testModeStep() override {}
    void updateFromState (bool) override {}

    // Takes over the connection bits (row-major, bit r x columns + k) and repaints.
    void setConnections (int rows, int columns, const Connections& connections);
    const Connections& getConnections() const noexcept { return connections; }

    // Clears column k (0 to 7) of the matrix taken as 8 columns wide; repaints in any case.
    void clearColumn (int k);

    int getMatrixRows() const noexcept { return rows; }
    int getMatrixColumns() const noexcept { return columns; }

    // Set by the grid: the channel grid shows this interface pair; the corner radius.
    bool channelGridShown = true;
    float cornerSize = 0.0f;

    const bool channelMode;
    juce::Colour dotColour { 0xff72267d }, idleColour { 0xff9e9e9e }, disabledColour { 0xff2f2f2f };

private:
    int rows = 8, columns = 8;
    Connections connections;
    std::unique_ptr<juce::Drawable> onImage;
    juce::Image onImageCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterfaceNode)
};
