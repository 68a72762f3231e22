/*
 * Turns brightness, colour and blink requests into OSC messages for the LED server. A setter
 * scales or quantises its input, compares it with the stored value and calls sendState only when
 * the change is big enough. Blinking uses two flags: blinking says that the LED should flash, on
 * is the current phase that toggleOn flips, so stopping has to leave on true. Sending goes through
 * a weak reference, which is read once per send and may be null.
 */
#include "VornaOSCLEDs.h"

#include "messaging/AppSettings.h"

#include <cmath>

bool PanelLeds::isDimmingOn()
{
    return getAppSettings()->getBoolValue (dimSetting, false);
}

//==============================================================================
VornaOSCSingleLED::VornaOSCSingleLED (const juce::String& targetText, const juce::String& a, OscMsgSenderAdvanced* s)
    : target (targetText), address (a), sender (s)
{
}

void VornaOSCSingleLED::setBrightness (float x)
{
    // While dimming is on, the fixed 0.2 replaces level, so the 0.4 of setDimmed has no effect
    // then. An x of 1 is stored as 0.4 after setDimmed, but as 0.2 with dimming on.
    const float factor = PanelLeds::isDimmingOn() ? 0.2f : level;
    const float value = juce::jmax (0.0f, x) * factor;

    // brightness starts at -1, so the first call passes this test even with 0.
    if (std::abs (value - brightness) > PanelLeds::changeThreshold)
    {
        brightness = value;
        sendState();
    }
}

float VornaOSCSingleLED::getBrightness() const
{
    const float value = juce::jmin ((on ? 1.0f : 0.0f) * brightness, 1.0f);
    return value < 0.0f ? 0.0f : value;
}

void VornaOSCSingleLED::sendState()
{
    auto* s = sender.get();
    if (s == nullptr)
        return;

    oscpkt::Message m (address.toStdString());
    m.pushFloat (juce::jmax (0.0f, (on ? 1.0f : 0.0f) * brightness));
    s->sendMessage (target, port, m, false, false, 0, true);
}

void VornaOSCSingleLED::toggleOn (bool phase)
{
    on = (! on) && phase;
}

void VornaOSCSingleLED::setBlinking (bool shouldBlink)
{
    if (isBlinking() == shouldBlink)
        return;

    if (shouldBlink)
    {
        startBlinking();
        return;
    }

    stopBlinking();
    // toggleOn flips the phase, so on has to be false first; a lit LED would otherwise go dark
    // here.
    on = false;
    toggleOn (true);
}

void VornaOSCSingleLED::setDimmed()
{
    mode = 2;
    level = 0.4f;
}

void VornaOSCSingleLED::setSteady()
{
    mode = 1;
}

bool VornaOSCSingleLED::isBlinking() const
{
    return blinking || ! on;
}

void VornaOSCSingleLED::startBlinking()
{
    blinking = true;
}

void VornaOSCSingleLED::stopBlinking()
{
    blinking = false;
}

void VornaOSCSingleLED::blinkAtFullBrightness()
{
    setBlinking (false);
    // Going to 0 first makes the 1 below a real change, so it is sent even if the LED was at full
    // brightness already.
    setBrightness (0.0f);
    setBlinking (true);
    setBrightness (1.0f);
}

void VornaOSCSingleLED::turnOff()
{
    setBlinking (false);
    setBrightness (0.0f);
}

//==============================================================================
VornaOSCRGBLED::VornaOSCRGBLED (const juce::String& targetText, const juce::String& a, OscMsgSenderAdvanced* s)
    : target (targetText), address (a), sender (s)
{
}

OscMsgSenderAdvanced* VornaOSCRGBLED::getLedSender() const
{
    return sender.get();
}

void VornaOSCRGBLED::setColour (float r, float g, float b)
{
    setColour (r, g, b, false);
}

void VornaOSCRGBLED::setBlinking (bool shouldBlink)
{
    if (isBlinking() == shouldBlink)
        return;

    if (shouldBlink)
    {
        startBlinking();
        return;
    }

    stopBlinking();
    on = false;
    toggleOn (true);
}

void VornaOSCRGBLED::sendState()
{
    auto* s = sender.get();
    if (s == nullptr)
        return;

    // The off phase of a colour is sent at half strength, not dark.
    const float k = on ? 1.0f : 0.5f;
    oscpkt::Message m (address.toStdString());
    m.pushFloat (getRed() * k).pushFloat (getGreen() * k).pushFloat (getBlue() * k);
    s->sendMessage (target, port, m, false, true, 0, true);
}

bool VornaOSCRGBLED::setColour (juce::uint32 packedRgb, bool quiet)
{
    return setColour ((float) ((packedRgb >> 16) & 0xff) / 255.0f, (float) ((packedRgb >> 8) & 0xff) / 255.0f,
                      (float) (packedRgb & 0xff) / 255.0f, quiet);
}

bool VornaOSCRGBLED::setColour (float r, float g, float b, bool quiet)
{
    float c[3] = { r, g, b };

    // Black is left alone. Other components snap to thirds and shrink to 60 %: 0.5 gives round
    // (1.5) = 2, then 2/3 · 0.6 = 0.4.
    if (r + g + b > 0.0f && PanelLeds::isDimmingOn())
        for (auto& v : c)
            v = (float) std::round (v * 3.0f) / 3.0f * 0.6f;

    const bool differs = std::abs (c[0] - getRed()) > PanelLeds::changeThreshold
                         || std::abs (c[1] - getGreen()) > PanelLeds::changeThreshold
                         || std::abs (c[2] - getBlue()) > PanelLeds::changeThreshold;
    if (! differs)
        return false;

    while (colour.size() < 3)
        colour.add (-1.0f);

    for (int i = 0; i < 3; ++i)
        colour.set (i, c[i]);

    if (! quiet)
        sendState();

    return true;
}

float VornaOSCRGBLED::getComponent (int index) const
{
    const float v = index < colour.size() ? colour.getUnchecked (index) : 0.0f;
    return v < 0.0f ? 0.0f : v;
}

juce::Colour VornaOSCRGBLED::getColour() const
{
    const float k = on ? 1.0f : 0.0f;
    return juce::Colour::fromFloatRGBA (k * getRed(), k * getGreen(), k * getBlue(), 1.0f);
}
