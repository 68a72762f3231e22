// The ROUTING page's periodic work: an unforced refresh of the overview screen with a
// router entry of 64 interfaces (the status unchanged, as between two updates), and a forced
// refresh of a 32 x 32 routing matrix; against the framework writing that router entry as
// XML text (what the unforced refresh must at least do to see that nothing changed) and
// repainting 1024 plain text buttons (as many cells as the matrix has).
//
// Run on a display:
//   unshare -rn sh -c 'ip link set lo up; tools/run-with-xvfb.sh ./build-bench/bench/vorna_bench_routing'

#include "BenchSupport.h"
#include "client/OscMsgSenderAdvanced.h"
#include "gui/config/RoutingGrid2.h"
#include "gui/config/RoutingScreen3.h"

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

    juce::String routerStatus (int interfaces)
    {
        juce::String children;
        for (int i = 0; i < interfaces; ++i)
            children << "<Status Name=\"IF" << i << "\" ClkSrc=\"" << (i < 8 ? 1 : 0)
                     << "\" SrcRtbl=\"1\" SnkRtbl=\"1\" Locked=\"1\" Signal=\"1\" nIn=\"64\" nOut=\"64\"/>";
        return "<VORNA:gorvel><Status><E Name=\"VORNAgorvel\" SoftwareVersion=\"5.6.12\"/><E Name=\"Router\" Master=\"IF0\" "
               "ClockValue=\"48000\">" + children + "</E></Status><Settings/></VORNA:gorvel>";
    }

    struct PlainButtons : juce::Component
    {
        PlainButtons()
        {
            for (int i = 0; i < 1024; ++i)
            {
                auto* b = buttons.add (new juce::TextButton());
                addAndMakeVisible (b);
                b->setBounds ((i % 32) * 18, (i / 32) * 18, 16, 16);
            }
        }

        juce::OwnedArray<juce::TextButton> buttons;
    };
}

int main()
{
   #if JUCE_LINUX
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
   #endif
    juce::ScopedJuceInitialiser_GUI gui;
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    {
        OscMsgSenderAdvanced connection;
        connection.setDeviceType (5000);
        auto status = juce::parseXML (routerStatus (64));

        RoutingScreen3 screen (&connection);
        screen.setSize (1200, 700);
        screen.setStatusXml (status.get());
        screen.updateFromState (true);

        auto* router = status->getChildByName ("Status")->getChildByAttribute ("Name", "Router");
        const double unforced = bench::secondsPerCall (7, 50, [&] { screen.updateFromState (false); });
        const double text = bench::secondsPerCall (7, 50, [&] { juce::ignoreUnused (router->toString().hashCode()); });
        bench::printLine ("routing overview unforced refresh, 64 interfaces", 1.0e6 * unforced, 1.0e6 * text, "us");

        juce::Array<RoutingInterfaceEntry> entries;
        for (int i = 0; i < 32; ++i)
            entries.add ({ "IF" + juce::String (i), 64, 64, 1 });
        RoutingGrid2 grid (nullptr, nullptr, &connection);
        grid.setStatusXml (status.get());
        grid.setSize (700, 700);
        grid.setRows (entries);
        grid.setColumns (entries);
        grid.updateFromState (true);

        PlainButtons plain;
        plain.setSize (600, 600);
        const double forced = bench::secondsPerCall (5, 5, [&] { grid.updateFromState (true); });
        const double repaints = bench::secondsPerCall (5, 5, [&]
        {
            for (auto* b : plain.buttons)
                b->repaint();
            juce::ignoreUnused (plain.createComponentSnapshot (plain.getLocalBounds()));
        });
        bench::printLine ("routing matrix forced refresh, 32 x 32", 1.0e3 * forced, 1.0e3 * repaints, "ms");
        screen.setStatusXml (nullptr);
        grid.setStatusXml (nullptr);
    }

    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
