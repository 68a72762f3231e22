#pragma once

#include "GuiTestSupport.h"
#include "SnapshotSupport.h"
#include "gui/toolkit/VORNALookAndFeel.h"
#include "model/RscUser.h"

// A window on the desktop with the application's look-and-feel (base unit 80), so that
// the widgets inside it are showing.
struct WidgetHost : juce::Component
{
    WidgetHost()
    {
        lf.setWindowSize (2640, 1440);
        setLookAndFeel (&lf);
        setSize (400, 800);
        setOpaque (true);
        addToDesktop (0);
        setVisible (true);
    }

    ~WidgetHost() override
    {
        removeFromDesktop();
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    VORNALookAndFeel lf;
};

// An element component that widgets can sit in (they draw only inside one).
struct ElementHost : juce::Component, OscGUIElement
{
    ElementHost() { setSize (600, 600); }
    void resized() override {}
    void testModeStep() override {}
    void updateFromState (bool) override {}
};

// A connected recording connection with one mix ("Mix 1", outputs 1/2) holding channels 3 and
// 4, a frozen clock, and the settings the strips read put back afterwards.
struct ConnectedMixFixture
{
    ConnectedMixFixture()
    {
        connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
        connection.setConnectionState (true, true, {});
        channel = user.addChannel ("Kick", 3);
        second = user.addChannel ("Snare", 4);
        channel->setChannelGainDb (-20.0f);
        second->setChannelGainDb (-20.0f);
    }

    ~ConnectedMixFixture()
    {
        connection.setConnectionState (false, true, {});
        OscGUIElement::setHelpFlag (false);
    }

    ScopedConnectionSettings settings;
    ScopedFrozenClock clock;
    RecordingConnection connection;
    RscUser user { "Mix 1" };
    RscUsersChannelSettings* channel = nullptr;
    RscUsersChannelSettings* second = nullptr;
};

// A left-button mouse event on a component, at pos, with the press at down.
inline juce::MouseEvent makeMouseEvent (juce::Component& c, juce::Point<float> pos, juce::Point<float> down)
{
    auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos,
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now,
                             1, pos != down);
}

// Gain messages to an address, read as floats in order.
inline std::vector<float> sentFloats (const RecordingConnection& connection, const juce::String& address)
{
    std::vector<float> values;
    for (auto& s : connection.withAddress (address))
    {
        float v = 0.0f;
        s.message.arg().popFloat (v);
        values.push_back (v);
    }
    return values;
}
