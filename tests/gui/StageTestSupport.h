#pragma once

#include "WidgetTestSupport.h"
#include "gui/mix/StageLayout.h"
#include "messaging/AppSettings.h"
#include "model/RscUsersChannelSettings.h"

// The stage's own settings, cleared for the scope.
struct ScopedStageSettings
{
    ScopedStageSettings() { clear(); }
    ~ScopedStageSettings() { clear(); }

    static void clear()
    {
        for (auto* key : { "InstSize", "FOHMode", "OrbitTools" })
            getAppSettings()->removeValue (key);
    }
};

// A window on the desktop of 1000 x 600 whose look-and-feel gives the unit 30 and the
// spacing 6 (L = 90), holding the stage view of one connected mix in the given Mode.
struct StageFixture
{
    explicit StageFixture (int mode = 4, int width = 1000, int height = 600)
    {
        connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
        connection.setConnectionState (true, true, {});
        connection.setTechnicianMode (40);
        mix.setOutputChannels (1, 2);
        mix.setMode (mode);
        host.lf.setWindowSize (990, 540);
        host.setSize (width, height);
    }

    ~StageFixture()
    {
        stage.reset();
        connection.setConnectionState (false, true, {});
        juce::ModifierKeys::currentModifiers = {};
        OscGUIElement::setAltLatch (false);
    }

    // A named, visible channel in a mode at an azimuth (degrees).
    RscUsersChannelSettings* addChannel (int number, int channelMode = 3, float azimuth = 0.0f, int group = 0)
    {
        auto* c = mix.addChannel ("Ch " + juce::String (number), number);
        c->setIcon ("inst_guitar");
        c->setColour ("ff2a7fff");
        c->setChannelMode (channelMode);
        c->setAzimuthDirect (azimuth);
        c->setElevation (0.0f);
        c->setGroup (group);
        return c;
    }

    // Links two channels as a stereo pair.
    void link (RscUsersChannelSettings* a, RscUsersChannelSettings* b)
    {
        a->setLinkedStereoChannel (true, b->getInputChannel(), &mix.getChannelSettingsList());
        b->setLinkedStereoChannel (true, a->getInputChannel(), &mix.getChannelSettingsList());
    }

    StageLayout& makeStage()
    {
        stage = std::make_unique<StageLayout> (&mix, &connection);
        host.addAndMakeVisible (*stage);
        stage->setBounds (host.getLocalBounds());
        stage->updateFromState (true);
        return *stage;
    }

    int count (const juce::String& address) const { return (int) connection.withAddress (address).size(); }

    ScopedStageSettings stageSettings;
    ScopedConnectionSettings settings;
    ScopedFrozenClock clock;
    RecordingConnection connection;
    RscUser mix { "Mix 1" };
    WidgetHost host;
    std::unique_ptr<StageLayout> stage;
};

// A mouse event on a component with modifiers, at pos, pressed at down.
inline juce::MouseEvent makeStageMouseEvent (juce::Component& c, juce::Point<float> pos, juce::Point<float> down,
                                             juce::ModifierKeys mods)
{
    auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &c, &c, now, down, now, 1, pos != down);
}

// Drags an icon so that its image centre passes the points (the stage view's coordinates).
inline void dragIconTo (Instrument& icon, std::initializer_list<juce::Point<int>> points,
                        juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, bool release = true)
{
    const juce::Point<float> grip ((float) icon.getWidth() / 2.0f, (float) icon.getImageSize() / 2.0f);
    icon.mouseDown (makeStageMouseEvent (icon, grip, grip, mods));
    auto last = grip;
    for (auto target : points)
    {
        // The dragger moves the icon by the event's distance from the grip.
        last = grip + (target - icon.getImageCentre()).toFloat();
        icon.mouseDrag (makeStageMouseEvent (icon, last, grip, mods));
        last = grip;
    }
    if (release)
        icon.mouseUp (makeStageMouseEvent (icon, last, grip, mods));
}

// Where the icon's image centre goes for a stage point (the icon stays where it is).
inline juce::Point<int> pixelOf (Instrument& icon, juce::Point<float> point)
{
    const auto kept = icon.getPosition();
    icon.setStagePosition (point);
    const auto centre = icon.getImageCentre();
    icon.setTopLeftPosition (kept);
    return centre;
}
