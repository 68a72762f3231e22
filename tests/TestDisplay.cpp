// The test runner's side of the display: the framework installs its X error handlers only
// for an application object, so the runner installs one that ignores X errors as those do.
// Without it, the first error (a window property the virtual display's server lacks) ends
// the whole run.

#include <juce_core/juce_core.h>

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

void ignoreXErrorsAsTheApplicationDoes()
{
   #if JUCE_LINUX
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
   #endif
}
