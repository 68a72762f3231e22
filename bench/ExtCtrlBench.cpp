// The EXT CTRL page and Enable Mapped Channels: one rippleMappedOn against a console of
// 192 auxes and 384 channels with nothing mapped (110,592 deliveries to the translator),
// beside building the same messages with liblo's lo_message_new; and one rebuild of the page
// with 200 template files, beside filling a plain juce::PropertyPanel with the same rows.
// Prints the ratios and the peak memory. Run under Xvfb in the loopback-only namespace:
//   unshare -rn sh -c 'ip link set lo up; tools/run-with-xvfb.sh ./build-bench/bench/vorna_bench_ext_ctrl'

#include "BenchSupport.h"
#include "GuiBenchHost.h"
#include "client/OscMsgSenderAdvanced.h"
#include "gui/config/RoutingLayout.h"
#include "gui/config/UserMenu.h"
#include "messaging/DataFolders.h"
#include "model/RscUser.h"
#include "remote/RscOSCRemoteDevice.h"

#include <lo/lo.h>
#include <sys/resource.h>

namespace
{
    // A translator that only counts what is delivered (no worker thread runs them).
    struct CountingTranslator : RscOSCRemoteDevice
    {
        void handleIncomingMessage (const juce::String&, const oscpkt::Message&, const juce::String&, bool) override
        {
            ++delivered;
        }
        int delivered = 0;
    };

    long peakKilobytes()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }
}

int main()
{
    bench::ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI gui;
    {
        OscMsgSenderAdvanced connection;
        connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
        connection.setTechnicianMode (90);
        connection.setConnectionState (true, true, {});
        connection.setUnitVersion (5, 6, 0);

        RscUser user ("Mix 1");
        user.setOutputChannels (1, 2);
        for (int n = 1; n <= 16; ++n)
            user.addChannel ("Ch " + juce::String (n), n)->setVisible (true);

        CountingTranslator translator;
        RemoteDeviceList::add (&translator);

        bench::GuiHost host;
        RoutingLayout page (&user, &connection);
        host.addAndMakeVisible (page);
        page.setBounds (host.getLocalBounds());
        page.rebuildChannelRows();

        const double ripple = bench::secondsPerCall (5, 1, [&] { page.rippleMappedOn(); });
        const double liblo = bench::secondsPerCall (5, 1, [&]
        {
            char address[64];
            for (int a = 1; a <= 192; ++a)
                for (int i = 1; i <= 384 + 192; ++i)
                {
                    std::snprintf (address, sizeof (address), i <= 384 ? "/ZX/deactivate/%d/ch/%d" : "/ZX/deactivate/%d/grp/%d",
                                   a, i <= 384 ? i : i - 384);
                    lo_message m = lo_message_new();
                    lo_message_add_int32 (m, 0);
                    lo_message_free (m);
                }
        });
        std::printf ("deliveries per call: %d\n", translator.delivered / 5);
        bench::printLine ("Enable Mapped Channels, 192 auxes x 384 channels (vs lo_message_new of the 110,592 messages)",
                          ripple * 1000.0, liblo * 1000.0, "ms");
        RemoteDeviceList::remove (&translator);

        // 200 template files: 100 OSC and 100 MIDI ones.
        juce::Array<juce::File> files;
        for (int i = 0; i < 100; ++i)
        {
            files.add (getAppDataFolder().getChildFile ("OSC_Bench" + juce::String (i) + "_template.VORNAremote"));
            files.add (getAppDataFolder().getChildFile ("midi_bench" + juce::String (i) + "_template.VORNAremote"));
        }
        for (auto& f : files)
            f.replaceWithText ("<OSCRemoteDevice/>");

        connection.setTechnicianMode (45);
        UserMenu menu (&user, &connection);
        host.addAndMakeVisible (menu);
        menu.setBounds (host.getLocalBounds());
        menu.showPage (UserMenu::extCtrlPage);
        const double rebuild = bench::secondsPerCall (9, 3, [&] { menu.buildExtCtrlPage(); });

        juce::PropertyPanel plain;
        host.addAndMakeVisible (plain);
        plain.setBounds (host.getLocalBounds());
        const int rows = menu.getExtCtrlRowNames().size();
        juce::StringArray names;
        juce::Array<juce::var> values;
        for (int i = 0; i < 100; ++i)
        {
            names.add ("Bench" + juce::String (i));
            values.add (i);
        }
        juce::Value value;
        const double reference = bench::secondsPerCall (9, 3, [&]
        {
            plain.clear();
            juce::Array<juce::PropertyComponent*> components;
            for (int r = 0; r < rows; ++r)
                components.add (new juce::ChoicePropertyComponent (value, "Row " + juce::String (r), names, values));
            plain.addSection ("Section", components);
        });
        std::printf ("rows per rebuild: %d\n", rows);
        bench::printLine ("EXT CTRL page rebuild with 200 template files (vs a plain PropertyPanel of the rows)", rebuild * 1000.0,
                          reference * 1000.0, "ms");

        for (auto& f : files)
            f.deleteFile();
        connection.setConnectionState (false, true, {});
    }
    std::printf ("peak memory: %ld kB\n", peakKilobytes());
    return 0;
}
