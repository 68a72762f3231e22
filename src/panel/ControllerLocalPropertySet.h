#pragma once

#include "ControllerTriggers.h"

// Elements of the configuration screens that change an application setting: pushed, they
// send "/VORNAapp/control/SetProperty" (key, value) to the application's own port on the
// local host, which stores it, and lead to their target screen. The element whose value is
// the current setting lights purple, the others white (unless the builder set a colour).
class ControllerLocalPropertySet : public ControllerScreenChange
{
public:
    static constexpr int appPort = 9111;

    using ControllerScreenChange::ControllerScreenChange;

    void updateDisplayText() override;
    /** apply, then channel-select push mode and the target screen. */
    void pushDown (int& pushMode) override;

    virtual void setProperty (const juce::String& key, const juce::var& value, const juce::var& defaultValue);
    virtual void apply();
    virtual void setLedColour (juce::uint32 argb) { ledColourOverride = argb; }

    const juce::String& getKey() const noexcept { return key; }
    const juce::var& getValue() const noexcept { return value; }

protected:
    juce::String key;
    juce::var value;
    juce::var defaultValue;
    juce::uint32 ledColourOverride = 0;
};

// The value chosen among options by turning (stopping at the ends), shown on line 3.
class ControllerLocalPropertySetFromSelection : public ControllerLocalPropertySet
{
public:
    using ControllerLocalPropertySet::ControllerLocalPropertySet;

    void updateDisplayText() override;
    void rotate (float& delta) override;

    void setProperty (const juce::String& key, const juce::var& value, const juce::var& defaultValue) override;
    virtual void setOptions (const juce::String& key, const juce::StringArray& options, const juce::var& defaultValue);
    /** The position limited to the options; -1 with none. */
    virtual void setPosition (int position);

    int getPosition() const noexcept { return position; }
    const juce::StringArray& getOptions() const noexcept { return options; }

protected:
    juce::StringArray options;
    int position = 0;
};

// Every choice is applied while turning. Always display 5.
class ControllerInstantLocalPropertySetFromSelection : public ControllerLocalPropertySetFromSelection
{
public:
    ControllerInstantLocalPropertySetFromSelection (int, OscMsgSenderAdvanced* sender, VornaController* controller)
        : ControllerLocalPropertySetFromSelection (5, sender, controller)
    {
    }

    void rotate (float& delta) override;
};
