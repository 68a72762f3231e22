/*
 * Paints one button of a routing grid from state that others set: the toggle and enabled states,
 * channelGridShown and a bit matrix of connections. setConnections replaces the matrix together
 * with its size and clearColumn drops single columns; both ask for a repaint, and paint then picks
 * the background from the state and lays the dots over it.
 */
#include "InterfaceNode.h"

InterfaceNode::InterfaceNode (bool isChannelMode, int numRows, int numColumns, RscUser* boundUser,
                              RscUsersChannelSettings* boundChannel, OscMsgSenderAdvanced* connection, float corner)
    : juce::ImageButton (juce::String()), OscGUIElement (boundUser, boundChannel, connection), cornerSize (corner),
      channelMode (isChannelMode), rows (juce::jlimit (0, 8, numRows)), columns (juce::jlimit (0, 8, numColumns))
{
    // The button keeps its own copy of the icon; without an icon onImage stays null and paint
    // leaves the image transparent.
    if (auto* icon = getSvgIcon ("routingButtonOn_svg", true))
        onImage = icon->createCopy();
}

void InterfaceNode::setConnections (int numRows, int numColumns, const Connections& newConnections)
{
    // The bits hold at most 8 x 8 pairs.
    rows = juce::jlimit (0, 8, numRows);
    columns = juce::jlimit (0, 8, numColumns);
    connections = newConnections;
    repaint();
}

void InterfaceNode::clearColumn (int k)
{
    // Column 2 means bits 2, 10, 18 and so on up to 58. paint finds a bit by r * columns + k, so
    // the two agree on a matrix 8 columns wide.
    if (k >= 0 && k < 8)
        for (int r = 0; r < 8; ++r)
            connections.reset ((size_t) (r * 8 + k));
    repaint();
}

void InterfaceNode::paint (juce::Graphics& g)
{
    juce::ImageButton::paint (g);

    const int w = getWidth();
    if (w <= 0 || getHeight() <= 0)
        return;

    onImageCache = juce::Image (juce::Image::ARGB, w, getHeight(), true);
    if (onImage != nullptr)
    {
        juce::Graphics ig (onImageCache);
        onImage->drawWithin (ig, onImageCache.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }

    const float side = (float) w;
    // At a width of 90 the pitch is 10, a dot 9 and the margin 6.3, so an eighth dot ends at 85.3,
    // inside the button.
    const float frame = 0.03f * side, pitch = side / 9.0f, dot = side / 10.0f, margin = 0.07f * side;
    const bool disabled = ! isEnabled() || (getParentComponent() != nullptr && ! getParentComponent()->isEnabled());
    const bool on = getToggleState();

    const auto framed = [&] (bool withImage)
    {
        g.setColour (dotColour);
        g.fillRoundedRectangle (0.0f, 0.0f, side, side, cornerSize);
        g.setColour (juce::Colours::white);
        g.fillRoundedRectangle (frame, frame, side - 2.0f * frame, side - 2.0f * frame, cornerSize);
        if (withImage)
            g.drawImageAt (onImageCache, 0, 0);
    };

    if (disabled)
    {
        g.setColour (disabledColour);
        g.fillRoundedRectangle (0.0f, 0.0f, side, side, cornerSize);
        return;
    }

    if (channelMode && on)
        framed (true);
    else if (! channelMode && on && channelGridShown)
        framed (false);
    else
    {
        g.setColour (idleColour);
        g.fillRoundedRectangle (0.0f, 0.0f, side, side, cornerSize);
    }

    g.setColour (dotColour);
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < columns; ++k)
            if (connections.test ((size_t) (r * columns + k)))
                g.fillEllipse ((float) k * pitch + margin, (float) r * pitch + margin, dot, dot);
}
