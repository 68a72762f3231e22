// The CHANNELS page: a refresh of 128 channels in 16 groups after one channel changed,
// beside laying out 144 plain juce::Component rows; and one channel-order update of the 128
// channels (renumbering, the message of 512 int32 and the page's refresh), beside building
// the same message with liblo's lo_message_new. Run under Xvfb in the loopback-only namespace:
//   unshare -rn sh -c 'ip link set lo up; tools/run-with-xvfb.sh ./build-bench/bench/vorna_bench_channel_list'

#include "BenchSupport.h"
#include "GuiBenchHost.h"
#include "client/OscMsgSenderAdvanced.h"
#include "gui/config/RoutingLayout.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettings.h"

#include <lo/lo.h>

// Builds the model, the connection and the page in an inner scope, then times two pairs of figures
// with secondsPerCall: nine runs of three calls each, the median taken. The page's locals end at
// the inner brace, so they are destroyed while the JUCE initialiser is still alive.
int main()
{
    bench::ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI gui;
    constexpr int channels = 128, groups = 16;
    {
        OscMsgSenderAdvanced connection;
        connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
        connection.setTechnicianMode (40);
        connection.setConnectionState (true, true, {});

        RscUser user ("Mix 1");
        user.setOutputChannels (1, 2);
        user.setNumberOfGroups (groups, false);
        for (int n = 1; n <= channels; ++n)
            user.addChannel ("Ch " + juce::String (n), n)->setVisible (true);
        for (int n = 1; n <= channels; ++n)
        {
            auto* c = user.getChannelSettingsList().getChannelByNumber (n);
            c->setIndex (n - 1);
            // Blocks of 128 / 16 = 8 channels share a group: channels 1 to 8 get group 0, channel
            // 9 gets (9 - 1) / 8 = 1, channel 128 gets 15.
            c->setGroup ((n - 1) / (channels / groups));
        }
        // Sorted only once every index is set, and before the page is built from the list.
        user.getChannelSettingsList().sortByIndex();

        bench::GuiHost host;
        RoutingLayout page (&user, &connection);
        host.addAndMakeVisible (page);
        page.setBounds (host.getLocalBounds());
        // An untimed first update, so that the timed refreshes start from a page that has already
        // been filled.
        page.updateFromState (true);

        int change = 0;
        const double refresh = bench::secondsPerCall (9, 3, [&]
        {
            // The counter gives each call a new name, "Kick 1" to "Kick 27", so every timed
            // refresh has a real change to pick up.
            user.getChannelSettingsList().getChannelByNumber (1)->setChannelName ("Kick " + juce::String (++change));
            page.updateFromState (true);
        });

        juce::OwnedArray<juce::Component> plain;
        juce::Component list;
        host.addAndMakeVisible (list);
        list.setBounds (host.getLocalBounds());
        for (int i = 0; i < channels + groups; ++i)
            list.addAndMakeVisible (plain.add (new juce::Component()));
        int shift = 0;
        const double layout = bench::secondsPerCall (9, 3, [&]
        {
            ++shift;
            // The one-pixel shift alternates between calls because setBounds does next to nothing
            // for a component whose bounds stay the same.
            for (int i = 0; i < plain.size(); ++i)
                plain[i]->setBounds (40, i * 47 + (shift & 1), 1500, 47);
        });

        bench::printLine ("channel list refresh, 128 channels in 16 groups (vs 144 plain rows laid out)", refresh * 1000.0,
                          layout * 1000.0, "ms");

        const double order = bench::secondsPerCall (9, 3, [&] { page.sendChannelOrder(); });
        const double liblo = bench::secondsPerCall (9, 3, [&]
        {
            lo_message m = lo_message_new();
            // Four int32 per channel make the 512: number, index, group and -1. For n = 9 that is
            // 10, 9, 1, -1.
            for (int n = 0; n < channels; ++n)
            {
                lo_message_add_int32 (m, n + 1);
                lo_message_add_int32 (m, n);
                lo_message_add_int32 (m, n / (channels / groups));
                lo_message_add_int32 (m, -1);
            }
            // Freed inside the timed call, so the reference includes the release of the message as
            // well as its building.
            lo_message_free (m);
        });

        bench::printLine ("channel order update of 128 channels (vs lo_message_new of the 512 int32)", order * 1000.0,
                          liblo * 1000.0, "ms");
        // Called while the page, the host and the user still exist; they go at the closing brace
        // below.
        connection.setConnectionState (false, true, {});
    }
    return 0;
}
