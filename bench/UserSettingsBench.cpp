// The per-mix settings page: one refresh with 4 console links and 998 named auxes, beside
// filling a plain juce::ComboBox with the same 998 texts. Run under Xvfb in the
// loopback-only namespace:
//   unshare -rn sh -c 'ip link set lo up; tools/run-with-xvfb.sh ./build-bench/bench/vorna_bench_user_settings'

#include "BenchSupport.h"
#include "client/OscMsgSenderAdvanced.h"
#include "gui/config/UserSettingsScreen.h"
#include "gui/toolkit/VORNALookAndFeel.h"
#include "model/RscUser.h"
#include "remote/RscOSCRemoteDevice.h"

#include <memory>

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

int main()
{
   #if JUCE_LINUX
    // Xvfb refuses a window property of the framework's; the benchmark does not need it.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
   #endif
    juce::ScopedJuceInitialiser_GUI gui;
    constexpr int auxes = 998, links = 4;
    {
        OscMsgSenderAdvanced connection;
        connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);
        connection.setTechnicianMode (90);
        connection.setNumRemoteConsoles (1);
        connection.setDeviceType (3000);
        connection.setConnectionState (true, true, {});

        juce::OwnedArray<RscOSCRemoteDevice> translators;
        for (int i = 0; i < links; ++i)
        {
            auto* link = translators.add (new RscOSCRemoteDevice());
            link->setDeviceAddress (juce::IPAddress ("127.0.0.2"));
            for (int n = 1; n <= auxes; ++n)
                link->setVariable ("AuxName" + juce::String (n), "Aux " + juce::String (n));
            RemoteDeviceList::add (link);
        }

        RscUser user ("Mix 1");
        VORNALookAndFeel lf;
        UserSettingsScreen page (&user, &connection);
        page.setLookAndFeel (&lf);
        page.setSize (800, 900);
        page.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        page.setVisible (true);
        page.updateFromState (true);

        const double refresh = bench::secondsPerCall (9, 3, [&] { page.updateFromState (true); });

        juce::StringArray texts;
        for (int n = 1; n <= auxes; ++n)
            texts.add ("(" + juce::String (n) + ") Aux " + juce::String (n));

        const double fill = bench::secondsPerCall (9, 3, [&]
        {
            juce::ComboBox box;
            for (int n = 1; n <= auxes; ++n)
                box.addItem (texts[n - 1], n);
        });

        bench::printLine ("user settings refresh, 4 links x 998 auxes vs. filling a combo box", refresh * 1000.0,
                          fill * 1000.0, "ms");

        page.removeFromDesktop();
        page.setLookAndFeel (nullptr);
        RemoteDeviceList::removeAll();
    }
    return 0;
}
