#pragma once

#include "VornaOSCLEDs.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

class VornaController;

// One encoder's display of the front panel (36 x 24 pixels) together with the RGB LED behind
// it: the base of every front-panel element. The element paints into a work image; a render
// thresholds it into the display image (opaque black where dark) and sends the picture as
// "/VORNAgorvel/Hardware/DisplayContent" + n to the local LED server. It also routes the
// element's own messages: to its own target when one is set, else to the processor the
// connection talks to, or to a port on the local host. The connection and the controller
// are held weakly; once either is gone the element goes quiet.
class ControllerDisplayWithRGBLED : public VornaOSCRGBLED
{
public:
    static constexpr int displayWidth = 36, displayHeight = 24;
    static constexpr int numPixels = displayWidth * displayHeight;

    ControllerDisplayWithRGBLED (int displayNumber, OscMsgSenderAdvanced* sender, VornaController* controller);
    ~ControllerDisplayWithRGBLED() override;

    /** Paints, thresholds and sends the picture (displays 1 to 8 only); clears dirty. */
    virtual void renderDisplay (bool fromTimer);
    virtual void updateDisplayText() {}
    virtual void paintDisplay (juce::Graphics&) {}
    virtual const juce::Image& getDisplayImage() const { return displayImage; }
    virtual int getDisplayChecksum() const;
    /** True (and dirty) when the flag changed. */
    virtual bool setInverted (bool shouldBeInverted);
    virtual bool isInverted() const { return inverted; }
    /** The controller's push mode, which an element may change. */
    virtual void pushDown (int& pushMode) { juce::ignoreUnused (pushMode); }
    virtual void pushUp (int& pushMode) { juce::ignoreUnused (pushMode); }
    virtual void rotate (float& delta);
    virtual void sendMessages (const std::vector<oscpkt::Message>& messages);
    virtual void sendMessage (const oscpkt::Message& message);
    virtual void sendToLocal (const oscpkt::Message& message, int port);
    virtual void setDirty (bool shouldBeDirty) { dirty = dirty || shouldBeDirty; }
    virtual bool isDirty() const { return dirty; }
    virtual void setTarget (const juce::IPAddress& address, int port);
    virtual juce::IPAddress getTargetAddress() const { return ownTarget; }
    /** Writes the display image as "Lostrepane-" + n + ".png" into the application-data folder. */
    virtual void saveDisplayPng();

    int getDisplayNumber() const noexcept { return displayNumber; }
    VornaController* getController() const;
    OscMsgSenderAdvanced* getSender() const { return getLedSender(); }

    /** The picture of the last render, bit 24·x + y set for a dark pixel. */
    const juce::BigInteger& getBitmap() const noexcept { return bitmap; }
    juce::File getDisplayPngFile() const;

    /** dark: more than 80 % opaque and no component brighter than 80 %. */
    static bool isDark (juce::Colour c) noexcept;

protected:
    juce::Image workImage;
    juce::Image displayImage;
    bool dirty = true;

private:
    juce::WeakReference<VornaController> controller;
    int displayNumber;
    bool inverted = false;
    juce::IPAddress ownTarget;
    int ownPort = 0;
    juce::BigInteger bitmap;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControllerDisplayWithRGBLED)
};
