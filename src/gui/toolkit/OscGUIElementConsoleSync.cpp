/*
 * Tells whether running console sync locks an element outside technician mode.
 */
#include "OscGUIElement.h"

bool OscGUIElement::isLockedByConsoleSync()
{
    auto* connection = sender.get();
    return connection != nullptr && connection->isConsoleSyncActive() && ! isTechnicianMode();
}
