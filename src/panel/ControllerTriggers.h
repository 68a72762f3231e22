#pragma once

#include "ControllerText.h"

#include <vector>

// Elements whose encoder push does one fixed thing: send a message to the processor
// (ControllerOscToGorvelTrigger) or to a port on the local host (ControllerOscToLocalTrigger,
// with an optional release message and overlay text), change the screen, or dismiss the
// overlay message. The screen builder sets their texts, messages, ports and target screens.
// Pushes and releases do nothing once the controller is gone.
class ControllerOscToGorvelTrigger : public ControllerText
{
public:
    using ControllerText::ControllerText;

    void pushDown (int& pushMode) override;

    virtual void setMessage (const oscpkt::Message& message) { pushMessage = message; }
    const oscpkt::Message& getMessage() const noexcept { return pushMessage; }

protected:
    oscpkt::Message pushMessage;
};

class ControllerOscToLocalTrigger : public ControllerOscToGorvelTrigger
{
public:
    static constexpr int defaultPort = 9110;

    using ControllerOscToGorvelTrigger::ControllerOscToGorvelTrigger;

    /** The push message to 127.0.0.1 at the local port; then the overlay text, if any. */
    void pushDown (int& pushMode) override;
    void pushUp (int& pushMode) override;

    virtual void setReleaseMessage (const oscpkt::Message& message);
    virtual void setPort (int port) { localPort = port; }
    virtual void setOverlayText (const juce::String& text) { overlayText = text; }

    int getPort() const noexcept { return localPort; }

protected:
    oscpkt::Message releaseMessage;
    bool hasReleaseMessage = false;
    int localPort = defaultPort;
    juce::String overlayText;
};

class ControllerOscToLocalTriggerWithScreenChange : public ControllerOscToLocalTrigger
{
public:
    using ControllerOscToLocalTrigger::ControllerOscToLocalTrigger;

    void pushDown (int& pushMode) override;
    virtual void setScreen (int screen) { targetScreen = screen; }

private:
    int targetScreen = 18;
};

// A local trigger whose message and texts are chosen by turning: the options wrap around at
// both ends, whatever the size of the step. Always display 5.
class ControllerOscToMultipleLocalTrigger : public ControllerOscToLocalTrigger
{
public:
    ControllerOscToMultipleLocalTrigger (OscMsgSenderAdvanced* sender, VornaController* controller)
        : ControllerOscToLocalTrigger (5, sender, controller)
    {
    }

    void rotate (float& delta) override;

    virtual void addOption (const juce::String& title, const juce::String& line2, const juce::String& line3,
                            const oscpkt::Message& message);
    virtual void selectOption (int option);

    int getSelectedOption() const noexcept { return selectedOption; }
    int getNumOptions() const noexcept { return (int) messages.size(); }

private:
    std::vector<oscpkt::Message> messages;
    juce::StringArray titles, line2Texts, line3Texts;
    int selectedOption = -1;
    bool wrap = true;
};

class ControllerScreenChange : public ControllerText
{
public:
    using ControllerText::ControllerText;

    /** Channel-select push mode, then the target screen. */
    void pushDown (int& pushMode) override;
    virtual void setScreen (int screen) { targetScreen = screen; }
    int getScreen() const noexcept { return targetScreen; }

protected:
    int targetScreen = 18;
};

// The OK element of the overlay screen: its push dismisses the overlay message shown.
class ControllerOverlayMessage : public ControllerText
{
public:
    ControllerOverlayMessage (int displayNumber, OscMsgSenderAdvanced* sender, VornaController* controller)
        : ControllerText (displayNumber, sender, controller)
    {
        line1Baseline = 15;
        line2Baseline = 7;
    }

    void pushDown (int& pushMode) override;
    void setLine2Centred() { line2Alignment = centred; }
};
