#pragma once

#include "WidgetTestSupport.h"
#include "messaging/AppSettings.h"
#include "model/RscUsersChannelSettings.h"

// The mix views' own settings, removed for the scope.
struct ScopedMixViewSettings
{
    ScopedMixViewSettings() { clear(); }
    ~ScopedMixViewSettings() { clear(); }

    static void clear()
    {
        for (auto* key : { "SlidersPerPage", "RelativeGroupMixing", "PvrxMuteSoloAvailable", "GroupGainStepdB",
                           "ChannelGainStepdB" })
            getAppSettings()->removeValue (key);
    }
};

// A connected recording connection in user mode 40 with one mix ("Mix 1", outputs 1/2) and a
// window of the given size whose look-and-feel gives the unit 80 and the spacing 16.
struct MixViewFixture
{
    explicit MixViewFixture (int width = 800, int height = 600)
    {
        connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
        connection.setConnectionState (true, true, {});
        connection.setTechnicianMode (40);
        mix.setOutputChannels (1, 2);
        host.setSize (width, height);
    }

    ~MixViewFixture()
    {
        connection.setConnectionState (false, true, {});
        juce::ModifierKeys::currentModifiers = {};
    }

    // Named channels 1..count, all in the given group, at a gain.
    void addChannels (int count, int group = 0, float gainDb = -20.0f)
    {
        for (int i = 0; i < count; ++i)
            addChannel (mix.getChannelSettingsList().size() + 1, group, gainDb);
    }

    RscUsersChannelSettings* addChannel (int number, int group, float gainDb)
    {
        auto* c = mix.addChannel ("Ch " + juce::String (number), number);
        c->setIndex (number);
        mix.getChannelSettingsList().sortByIndex();
        c->setGroup (group);
        c->setChannelGainDb (gainDb);
        return c;
    }

    int count (const juce::String& address) const { return (int) connection.withAddress (address).size(); }

    ScopedMixViewSettings viewSettings;
    ScopedConnectionSettings settings;
    ScopedFrozenClock clock;
    RecordingConnection connection;
    RscUser mix { "Mix 1" };
    WidgetHost host;
};
