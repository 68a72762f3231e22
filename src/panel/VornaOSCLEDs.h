#pragma once

#include "client/OscMsgSenderAdvanced.h"
#include "model/VornaSingleLED.h"

#include <juce_graphics/juce_graphics.h>

// The LEDs of the personal-mixer front panel as the local LED server (127.0.0.1, port 9110)
// sees them: a single-colour LED of a button and the RGB LED behind an encoder display.
// Each keeps its brightness or colour, its dimming and its blink state and sends its state
// as one OSC message; a change beyond 0.05 goes out at once, everything else (blink phase,
// quiet colour changes) with the next sendState, which the controller's timer calls every
// 500 ms. The connection is held weakly: once it is gone the LED still changes, silently.
namespace PanelLeds
{
    constexpr int serverPort = 9110;
    constexpr const char* addressPrefix = "/VORNAgorvel/Hardware/LEDs";
    constexpr const char* dimSetting = "PvrxDisplayDim";

    // A change of brightness or of a colour component smaller than this is not made.
    constexpr float changeThreshold = 0.05f;

    bool isDimmingOn();
}

class VornaOSCSingleLED : public VornaSingleLED
{
public:
    VornaOSCSingleLED (const juce::String& targetText, const juce::String& address, OscMsgSenderAdvanced* sender);

    /** Stores max (0, x) times the level (0.2 while dimming is on) and sends it when it
        differs by more than 0.05 from the last value; otherwise nothing happens. */
    void setBrightness (float x) override;
    /** min (on · brightness, 1), never below 0. */
    float getBrightness() const override;

    virtual void sendState();
    virtual void toggleOn (bool phase);
    /** Starts blinking, or stops it and leaves the LED on; sends nothing. */
    virtual void setBlinking (bool shouldBlink);
    virtual void setDimmed();
    virtual void setSteady();
    /** Blinking, or off (an LED that is off comes back on at the next true phase). */
    virtual bool isBlinking() const;
    virtual void startBlinking();
    virtual void stopBlinking();

    void blinkAtFullBrightness();
    void turnOff();

    const juce::String& getAddress() const noexcept { return address; }
    bool isOn() const noexcept { return on; }
    int getMode() const noexcept { return mode; }

private:
    juce::IPAddress target;
    int port = PanelLeds::serverPort;
    juce::String address;
    juce::WeakReference<OscMsgSenderAdvanced> sender;
    float brightness = -1.0f;
    float level = 1.0f;
    bool on = true;
    int mode = 0;
    bool blinking = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornaOSCSingleLED)
};

// The colour operations an RGB LED adds to a single LED.
class VornaRGBLED : public VornaSingleLED
{
public:
    virtual void setColour (float r, float g, float b) = 0;
    virtual void setBlinking (bool shouldBlink) = 0;
    virtual void setActive (bool isNowActive) = 0;
    virtual bool isActive() const = 0;
    virtual void sendState() = 0;
    virtual bool setColour (juce::uint32 packedRgb, bool quiet) = 0;
    virtual bool setColour (float r, float g, float b, bool quiet) = 0;
    virtual float getRed() const = 0;
    virtual float getGreen() const = 0;
    virtual float getBlue() const = 0;
    virtual void toggleOn (bool phase) = 0;
    virtual juce::Colour getColour() const = 0;
    virtual juce::String getColourText() const = 0;
    virtual bool isBlinking() const = 0;
    virtual void startBlinking() = 0;
    virtual void stopBlinking() = 0;
};

class VornaOSCRGBLED : public VornaRGBLED
{
public:
    VornaOSCRGBLED (const juce::String& targetText, const juce::String& address, OscMsgSenderAdvanced* sender);

    // An RGB LED has no brightness of its own.
    void setBrightness (float) override {}
    float getBrightness() const override { return 0.0f; }

    void setColour (float r, float g, float b) override;
    void setBlinking (bool shouldBlink) override;
    void setActive (bool isNowActive) override { active = isNowActive; }
    bool isActive() const override { return active; }
    /** r, g, b (half of them while off) to the LED's address, also to in-process handlers. */
    void sendState() override;
    /** 0xRRGGBB; the top byte is ignored. */
    bool setColour (juce::uint32 packedRgb, bool quiet) override;
    /** Stores the colour unless no component differs by more than 0.05 (then false); sends
        it unless quiet. While dimming is on a colour is reduced to the steps 0, 0.2, 0.4, 0.6. */
    bool setColour (float r, float g, float b, bool quiet) override;
    float getRed() const override { return getComponent (0); }
    float getGreen() const override { return getComponent (1); }
    float getBlue() const override { return getComponent (2); }
    void toggleOn (bool phase) override { on = (! on) && phase; }
    juce::Colour getColour() const override;
    juce::String getColourText() const override { return getColour().toString(); }
    bool isBlinking() const override { return blinking || ! on; }
    void startBlinking() override { blinking = true; }
    void stopBlinking() override { blinking = false; }

    bool isOn() const noexcept { return on; }

protected:
    OscMsgSenderAdvanced* getLedSender() const;

private:
    float getComponent (int index) const;

    bool on = true;
    bool active = false;
    juce::IPAddress target;
    int port = PanelLeds::serverPort;
    juce::String address;
    juce::WeakReference<OscMsgSenderAdvanced> sender;
    juce::Array<float> colour { -1.0f, -1.0f, -1.0f };
    bool blinking = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornaOSCRGBLED)
};
