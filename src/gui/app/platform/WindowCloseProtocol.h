#pragma once

// Makes the desktop's close request reach the program's windows. The framework advertises
// the window-manager protocols by atoms it only looks up, never creates, when it opens its
// display; on a display whose window manager has not created them yet (none runs, or it
// starts later) the windows would carry none, and a close request would go unheard. Called
// once at the start of the program, before the framework opens its display: it creates the
// atoms on a connection of its own, kept open for the program's life so that the display
// server keeps them. Does nothing without a display.
namespace WindowCloseProtocol
{
    void prepareDisplay();
}
