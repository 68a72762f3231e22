#pragma once

// A desktop window with the application's look-and-feel for the benchmarks of screens, and
// an X error handler for Xvfb (it refuses a window property of the framework's, which the
// benchmarks do not need).

#include "gui/toolkit/VORNALookAndFeel.h"

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

namespace bench
{
    struct GuiHost : juce::Component
    {
        GuiHost()
        {
            lf.setWindowSize (1980, 1080);
            setLookAndFeel (&lf);
            setSize (1600, 1000);
            addToDesktop (juce::ComponentPeer::windowIsTemporary);
            setVisible (true);
        }
        ~GuiHost() override
        {
            removeFromDesktop();
            setLookAndFeel (nullptr);
        }
        VORNALookAndFeel lf;
    };

    inline void ignoreXErrors()
    {
       #if JUCE_LINUX
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
       #endif
    }
}
