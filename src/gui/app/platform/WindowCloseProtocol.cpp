#include "WindowCloseProtocol.h"

#include <cstdlib>
#include <initializer_list>

#if defined(__linux__)
 #include <dlfcn.h>

namespace
{
    // The display connection that holds the atoms, kept until the program ends.
    void* heldDisplay = nullptr;
}

void WindowCloseProtocol::prepareDisplay()
{
    if (heldDisplay != nullptr || std::getenv ("DISPLAY") == nullptr)
        return;

    // The X library is loaded as the framework loads it, at run time.
    void* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        return;

    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    using Flush = int (*) (void*);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (library, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (library, "XInternAtom"));
    auto flush = reinterpret_cast<Flush> (dlsym (library, "XFlush"));
    if (openDisplay == nullptr || internAtom == nullptr || flush == nullptr)
        return;

    heldDisplay = openDisplay (nullptr);
    if (heldDisplay == nullptr)
        return;

    for (auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
        internAtom (heldDisplay, name, 0);
    flush (heldDisplay);
}

#else

void WindowCloseProtocol::prepareDisplay()
{
}

#endif
