/*
 * Shows whether an element's value is the stored setting and, on a push or a turn, asks the
 * application to store it. The elements do not write the setting themselves: apply sends a
 * message, and the next display pass compares the value with what is stored by then. The selection
 * classes derive the value from a position in a list of options.
 */
#include "ControllerLocalPropertySet.h"

#include "VornaController.h"
#include "gui/toolkit/ColourTheme.h"
#include "messaging/AppSettings.h"
#include "messaging/ControlMessages.h"

#include <cmath>

void ControllerLocalPropertySet::updateDisplayText()
{
    if (key.isEmpty())
    {
        clearTexts();
        return;
    }

    // A colour counts as set only if its alpha byte is not zero: 0xff00ff00 lights green, while
    // 0x0000ff00 is ignored. It also bypasses the comparison with the setting.
    if ((ledColourOverride >> 24) != 0)
    {
        setColour (ledColourOverride & 0xffffff, false);
        return;
    }

    const auto stored = getAppSettings()->getValue (key, defaultValue.toString());
    // Values are compared as text, so the number 2 matches a stored "2". An empty stored text
    // counts as the default.
    const bool selected = stored == value.toString() || (stored.isEmpty() && value.toString() == defaultValue.toString());
    setColour (selected ? (getVornaPurpleColour().getARGB() & 0xffffff) : (juce::uint32) 0xffffff, false);
}

void ControllerLocalPropertySet::pushDown (int& pushMode)
{
    apply();
    ControllerScreenChange::pushDown (pushMode);
}

void ControllerLocalPropertySet::setProperty (const juce::String& k, const juce::var& v, const juce::var& d)
{
    key = k;
    value = v;
    defaultValue = d;
}

void ControllerLocalPropertySet::apply()
{
    if (key.isEmpty())
        return;

    if (auto* s = getSender())
        s->sendMessage (juce::IPAddress ("127.0.0.1"), appPort, makeAppSetPropertyMessage (key, value.toString()), false,
                        true, 0, true);
}

//==============================================================================
void ControllerLocalPropertySetFromSelection::updateDisplayText()
{
    // The value must be settled before the base class compares it with the setting. A position
    // past the end keeps the previous value.
    if (position < options.size() || position < 0)
        value = position < 0 ? defaultValue : juce::var (options[position]);

    setLine3TextRight (value.toString());
    ControllerLocalPropertySet::updateDisplayText();
}

void ControllerLocalPropertySetFromSelection::rotate (float& delta)
{
    const float magnitude = std::abs (delta);
    // Fast turns skip ahead: from position 5 of 12 options a delta of 3.5 aims at 15 and
    // setPosition stops it at 11.
    const int step = magnitude > 4.0f ? 20 : (magnitude >= 3.0f ? 10 : 1);
    setPosition (position + (delta > 0.0f ? step : -step));
}

void ControllerLocalPropertySetFromSelection::setProperty (const juce::String& k, const juce::var& v, const juce::var& d)
{
    ControllerLocalPropertySet::setProperty (k, v, d);
}

void ControllerLocalPropertySetFromSelection::setOptions (const juce::String& k, const juce::StringArray& o,
                                                          const juce::var& d)
{
    options = o;
    juce::var v = value;
    // The position is kept when the list changes; if the new list is too short for it, the earlier
    // value stays.
    if (position < options.size())
        v = options[position];
    setProperty (k, v, d);
}

void ControllerLocalPropertySetFromSelection::setPosition (int p)
{
    // The limit comes from the current options, so they must be set first; without them the
    // position becomes -1.
    position = options.isEmpty() ? -1 : juce::jlimit (0, options.size() - 1, p);
    dirty = true;
}

//==============================================================================
void ControllerInstantLocalPropertySetFromSelection::rotate (float& delta)
{
    ControllerLocalPropertySetFromSelection::rotate (delta);

    // The base class only moves the position, so the value is fetched here; otherwise apply would
    // send the previous choice.
    if (juce::isPositiveAndBelow (position, options.size()))
        value = options[position];
    apply();
}
