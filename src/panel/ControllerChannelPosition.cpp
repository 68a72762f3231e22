/*
 * Edits and draws where a channel sits in the mix: azimuth or pan, elevation and stereo width. A
 * turn or push works out a new value from the channel's present one, stores it in the channel and
 * sends the matching message. The display update then turns the stored value into texts and a
 * cursor in pixels, and marks the display dirty when that cursor moves. Painting uses the cursor
 * left by the last update, so the update has to come first; the base class paints last, over the
 * graphics.
 */
#include "ControllerChannelPosition.h"

#include "messaging/UserChannelMessages.h"
#include "model/ValueTexts.h"

#include <cmath>

namespace
{
    float signOfStep (float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

    // Nearest integer, halves away from zero.
    float nearest (float x) { return std::round (x); }

    // In the default rounding mode halves go to the even neighbour, 22.5 to 22 and 23.5 to 24,
    // where nearest() would give 23 and 24.
    int nearestEven (double x) { return (int) std::nearbyint (x); }

    // The whole degrees a preset cycle goes by: truncated, after the model's conversions
    // have been rounded off to hundredths (a stored 45 reads back as 44.9999).
    int presetDegrees (float value) { return (int) (std::round (value * 100.0f) / 100.0f); }
}

//==============================================================================
float ControllerChannelWithAzi::stepAzimuth (float a, float delta)
{
    const float s = signOfStep (delta);
    const float size = std::abs (delta);

    // A slow turn moves by exactly one degree and keeps any fraction. No range is applied in this
    // method: 180 turned up gives 181, which goes on to the channel as it is.
    if (size < 2.0f)
        return a + s;
    // Ten degrees on, snapped to multiples of 5: 12 turned up gives 22 / 5 = 4.4, so 20.
    if (size < 6.0f)
        return nearest ((a + 10.0f * s) / 5.0f) * 5.0f;
    // Goes to the next multiple of 45: 10 turned up gives 40 / 45, rounded to 1, so 45; from 45 it
    // is 75 / 45, rounded to 2, so 90.
    return nearest ((a + 30.0f * s) / 45.0f) * 45.0f;
}

void ControllerChannelWithAzi::apply (float azimuth)
{
    auto* c = getChannel();
    // Moving the azimuth can change the width as well; the result tells whether a width message
    // must follow. The channel isn't tested for null, so callers check bothPresent() first.
    const bool widthChanged = c->setAzimuthKeepingWidth (azimuth);
    sendMessage (c->makeAzimuthMessage (getMixNumber()));
    if (widthChanged)
        sendMessage (c->makeWidthMessage (getMixNumber()));
}

void ControllerChannelWithAzi::rotate (float& delta)
{
    if (! bothPresent() || delta == 0.0f)
        return;

    auto* c = getChannel();
    const float a = stepAzimuth (c->getAzimuth(), delta);
    // Set before apply(), so that it already holds when the azimuth is stored and its message
    // made.
    if (c->getChannelMode() == 2)
        c->setStereoPanMode (true);
    apply (a);
}

void ControllerChannelWithAzi::pushDown (int&)
{
    if (! bothPresent())
        return;

    auto* c = getChannel();
    const int current = presetDegrees (c->getAzimuth());
    // The cycle is 0, 90, 180, -90 and back to 0; stereo leaves out 180. A value off the presets,
    // such as 30, goes to 0.
    float next = 0.0f;
    if (current == 0)
        next = 90.0f;
    else if (current == 90)
        next = c->getChannelMode() == 2 ? -90.0f : 180.0f;
    else if (current == 180)
        next = -90.0f;

    setDirty (true);
    apply (next);
}

void ControllerChannelWithAzi::updateDisplayText()
{
    auto* c = getChannel();
    if (c == nullptr)
    {
        switchOff();
        return;
    }

    const int mode = c->getChannelMode();
    const float azimuth = c->getAzimuth();
    // Starts from the present cursor, so a mode below 2 doesn't count as a movement.
    int newCursor = cursor;
    line2KnockOut = false;

    if (mode == 2)
    {
        // Maps -90 to 1, 0 to 18 and 90 to 35, along a bar 36 pixels wide.
        newCursor = juce::jmax (18 - (int) (azimuth / -90.0f * 17.0f), 0);
        setTitle ("PAN");
        // Dividing by 0.9 shows degrees as percent: 45 becomes "+50.0", and 90 becomes "+100.0".
        const auto pan = formatSignedDecimal (azimuth / 0.9, 1, {});
        setLine3TextRight (c->getLinkedStereoChannel() > 0 ? "  " + pan : pan);
        setLine2Text ({});
    }
    else if (mode >= 3)
    {
        // This cursor runs from 6 at -180 to 30 at 180 and only serves to notice movement; the dot
        // on the disc is placed from the azimuth itself.
        newCursor = juce::jmax (18 - (int) (azimuth / -180.0f * 12.0f), 0);
        setTitle ("AZ");
        setLine3TextRight ({});
        line2KnockOut = true;
        line2Alignment = centred;
        setLine2Text ("  " + formatSignedDecimal (azimuth, 0, {}));
    }
    else
    {
        setTitle ("-");
        setLine2Text ({});
        setLine3TextRight ({});
    }

    if (newCursor != cursor)
    {
        cursor = newCursor;
        setDirty (true);
    }
    showChannelColour();
}

void ControllerChannelWithAzi::paintDisplay (juce::Graphics& g)
{
    if (auto* c = getChannel())
    {
        g.setColour (juce::Colours::black);

        if (c->getChannelMode() == 2)
        {
            g.drawRect (juce::Rectangle<float> (0.0f, 11.0f, 36.0f, 2.0f), 1.0f);
            // Half the bar's length: a width of 45 gives 4.5, rounded up to 5, so the bar is 10
            // pixels long. The minimum of 1 keeps a zero width visible, and a negative width draws
            // as long as a positive one.
            const int h = juce::jmax ((int) std::ceil (std::abs (c->getWidth()) / 180.0f * 18.0f), 1);
            g.fillRect (juce::Rectangle<int> (juce::jmax (cursor - h, 0), 8, juce::jmin (2 * h, 36), 8));
        }
        else
        {
            juce::Path disc;
            disc.addPolygon ({ 23.0f, 12.0f }, 20, 14.0f, juce::MathConstants<float>::pi / 8.0f);
            g.fillPath (disc);

            // Zero is at the top and angles run clockwise around (23, 12): 0 puts the dot at (23,
            // 1), 90 at (34, 12), 180 at (23, 23).
            const double theta = c->getAzimuth() / 180.0 * juce::MathConstants<double>::pi;
            const int x = nearestEven (std::sin (theta) * 11.0 + 23.0);
            const int y = nearestEven (12.0 - std::cos (theta) * 11.0);
            g.setColour (juce::Colours::white);
            g.fillRect (x - 1, y - 1, 2, 2);
        }
    }

    ControllerText::paintDisplay (g);
}

//==============================================================================
float ControllerChannelWithEle::stepElevation (float e, float delta)
{
    const float s = signOfStep (delta);
    // The 11 is just over half the grid of 20, so a step can't round back to its start: -40 turned
    // up gives -29 / 20 = -1.45, so -20. With 10 it would be -1.5, which rounds to -2 and stays at
    // -40. The 3 does the same for the grid of 5.
    if (std::abs (delta) >= 3.0f)
        e = nearest ((e + 11.0f * s) / 20.0f) * 20.0f;
    else
        e = nearest ((e + 3.0f * s) / 5.0f) * 5.0f;
    // 80 turned up fast reaches 100 and is held at 90.
    return juce::jlimit (-90.0f, 90.0f, e);
}

void ControllerChannelWithEle::apply (float elevation)
{
    auto* c = getChannel();
    c->setElevation (elevation);
    // Sends the elevation read back from the channel, so the message holds what was stored.
    sendMessage (makeChannelElevationMessage (getMixNumber(), c->getInputChannel(), c->getElevation()));
}

void ControllerChannelWithEle::rotate (float& delta)
{
    // bothPresent() has to come first, since the mode test uses the channel pointer.
    if (! bothPresent() || delta == 0.0f || getChannel()->getChannelMode() < 3)
        return;

    setDirty (true);
    apply (stepElevation (getChannel()->getElevation(), delta));
}

void ControllerChannelWithEle::pushDown (int&)
{
    if (! bothPresent() || getChannel()->getChannelMode() < 3)
        return;

    const int current = presetDegrees (getChannel()->getElevation());
    // Cycles 0, 45, -45 and back to 0; other values go to 0.
    const float next = current == 0 ? 45.0f : (current == 45 ? -45.0f : 0.0f);
    setDirty (true);
    apply (next);
}

void ControllerChannelWithEle::updateDisplayText()
{
    auto* c = getChannel();
    if (c == nullptr)
    {
        switchOff();
        return;
    }

    showChannelColour();

    if (c->getChannelMode() < 3)
    {
        setTitle ("-");
        setLine2Text ({});
        setLine3TextLeft ({});
        setLine3TextRight ({});
        return;
    }

    const float elevation = c->getElevation();
    // Maps -90 to 1, 0 to 12 and 90 to 23. Painting subtracts this from 23, so 90 draws at the top
    // of the track.
    const int newCursor = juce::jmax (12 - (int) (elevation / -90.0f * 11.0f), 0);
    if (newCursor != cursor)
    {
        cursor = newCursor;
        setDirty (true);
    }
    setLine3TextRight (formatSignedDecimal (elevation, 0, {}));
    setTitle ("  ELEV");
}

void ControllerChannelWithEle::paintDisplay (juce::Graphics& g)
{
    auto* c = getChannel();
    if (c != nullptr && c->getChannelMode() >= 3)
    {
        g.setColour (juce::Colours::black);
        g.drawRect (juce::Rectangle<float> (2.0f, 0.0f, 2.0f, 24.0f), 1.0f);
        g.fillRect (juce::Rectangle<int> (0, 23 - cursor, 6, 2));
    }

    ControllerText::paintDisplay (g);
}

//==============================================================================
bool ControllerChannelWithWidth::isLinkedPair() const
{
    // Width applies only to a channel with a stereo partner and in mode 2 or higher; no channel
    // counts as not linked.
    auto* c = getChannel();
    return c != nullptr && c->getLinkedStereoChannel() > 0 && c->getChannelMode() >= 2;
}

void ControllerChannelWithWidth::rotate (float& delta)
{
    if (! bothPresent() || delta == 0.0f || ! isLinkedPair())
        return;

    auto* c = getChannel();
    // Works in whole percent, where 180 degrees are 100: a width of 90 is 50, a turn of 3 makes it
    // 53, and 95.4 degrees are stored.
    const float percent = juce::jlimit (-99.0f, 100.0f, nearest (c->getWidth() / 1.8f + delta));
    sendMessage (c->setWidthAndCreateMessage (percent * 1.8f, getMixNumber()));
}

void ControllerChannelWithWidth::pushDown (int&)
{
    if (! bothPresent() || ! isLinkedPair())
        return;

    setDirty (true);
    sendMessage (getChannel()->setWidthAndCreateMessage (180.0f, getMixNumber()));
}

void ControllerChannelWithWidth::updateDisplayText()
{
    auto* c = getChannel();
    if (c == nullptr)
    {
        switchOff();
        return;
    }

    setTitle ("-");
    showChannelColour();

    if (! isLinkedPair())
    {
        setLine3TextRight ({});
        setLine2Text ({});
        return;
    }

    const float width = c->getWidth();
    // The sign tells positive from negative width and the size is half the bar's length: 45 gives
    // 5, -45 gives -4 and then -5. Zero becomes -1, so a bar two pixels long remains.
    int t = juce::jmax ((int) std::ceil (width / 180.0f * 18.0f), -18);
    if (t <= 0)
        t = t - 1;
    if (t != cursor)
    {
        cursor = t;
        setDirty (true);
    }
    setLine3TextRight (formatSignedDecimal (width / 1.8, 1, {}));
    setTitle ("WIDTH");
}

void ControllerChannelWithWidth::paintDisplay (juce::Graphics& g)
{
    if (isLinkedPair())
    {
        g.setColour (juce::Colours::black);
        g.drawRect (juce::Rectangle<float> (0.0f, 11.0f, 36.0f, 2.0f), 1.0f);
        const int m = cursor;
        // Both branches centre the bar on 18: 5 and -5 each fill 10 pixels from 13. The split
        // keeps the rectangle's width positive.
        if (m < 0)
            g.fillRect (juce::Rectangle<int> (18 + m, 8, -2 * m, 8));
        else
            g.fillRect (juce::Rectangle<int> (18 - m, 8, 2 * m, 8));
    }

    ControllerText::paintDisplay (g);
}
