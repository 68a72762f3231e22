// The preset page's show list: one rebuild of the show combo from a processor list of 300
// entries, against filling a bare framework combo with the same 300 texts; and one scan of
// a preset folder of 1,000 files in nested folders (the page's four patterns in Show mode),
// against one bare recursive search of the same folder by the framework.
//
// Run on a display, with a home of its own (the scan walks the preset folder there):
//   HOME=$(mktemp -d) unshare -rn sh -c 'ip link set lo up; tools/run-with-xvfb.sh ./build-bench/bench/vorna_bench_preset_list'

#include "BenchSupport.h"
#include "gui/presets/PresetScreen.h"
#include "messaging/DataFolders.h"
#include "model/RscUser.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

namespace
{
    class QuietLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    double wallMsPerCall (int runs, int calls, const std::function<void()>& work)
    {
        std::vector<double> perCall;
        for (int run = 0; run < runs; ++run)
        {
            const double start = juce::Time::getMillisecondCounterHiRes();
            for (int c = 0; c < calls; ++c)
                work();
            perCall.push_back ((juce::Time::getMillisecondCounterHiRes() - start) / calls);
        }
        return bench::median (perCall);
    }

    // The connection never sends: the page's requests stay in the process.
    struct SilentConnection : OscMsgSenderAdvanced
    {
        void sendMessage (const juce::IPAddress&, int, const oscpkt::Message&, bool, bool, int, bool) override {}
    };
}

int main()
{
   #if JUCE_LINUX
    // A bare window on the test display asks for properties the display may not know.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
   #endif
    juce::ScopedJuceInitialiser_GUI gui;
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    const auto tree = getPresetsFolder().getChildFile ("benchTree");
    tree.deleteRecursively();
    for (int i = 0; i < 1000; ++i)
    {
        const auto folder = tree.getChildFile ("f" + juce::String (i % 10)).getChildFile ("g" + juce::String (i % 7));
        folder.createDirectory();
        const char* extensions[] = { ".VORNAshow", ".xml", ".wup", ".wap" };
        folder.getChildFile ("Show_" + juce::String (i) + extensions[i % 4]).replaceWithText ("<x/>");
    }

    {
        SilentConnection connection;
        connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
        connection.setConnectionState (true, true, {});
        connection.setTechnicianMode (30);
        connection.setDeviceType (3000);

        RscUser mix ("Mix 1");
        juce::Component host;
        host.setSize (1000, 700);
        host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        host.setVisible (true);
        PresetScreen page (&mix, &connection);
        host.addAndMakeVisible (page);
        page.setBounds (host.getLocalBounds());

        juce::StringArray entries;
        for (int i = 0; i < 300; ++i)
            entries.add (i % 3 == 0 ? "Show " + juce::String (i)
                                    : i % 3 == 1 ? "Show " + juce::String (i) + " (USB)" : "Old " + juce::String (i) + " (THIS APP)");

        // Each refresh sees a list one entry longer or shorter, so the combo is built each time.
        bool toggle = false;
        const double ours = wallMsPerCall (5, 20, [&]
        {
            connection.clearPresetList();
            for (auto& e : entries)
                connection.addToPresetList (e);
            if ((toggle = ! toggle))
                connection.addToPresetList ("extra");
            page.updateFromState (true);
        });

        juce::ComboBox bare;
        const double reference = wallMsPerCall (5, 20, [&]
        {
            connection.clearPresetList();
            for (auto& e : entries)
                connection.addToPresetList (e);
            bare.clear (juce::dontSendNotification);
            int id = 1;
            for (auto& e : connection.getPresetList())
                bare.addItem (e, id++);
        });
        bench::printLine ("preset combo rebuild, 300 entries", ours, reference, "ms");

        const double scan = wallMsPerCall (5, 4, [&]
        {
            connection.clearPresetList();
            page.scanLocalPresets();
        });
        const double walk = wallMsPerCall (5, 4, [&]
        {
            auto files = getPresetsFolder().findChildFiles (juce::File::findFiles, true, "*");
            juce::ignoreUnused (files);
        });
        bench::printLine ("preset folder scan, 1000 files in nested folders", scan, walk, "ms");

        host.removeFromDesktop();
        connection.setConnectionState (false, true, {});
    }

    tree.deleteRecursively();
    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
