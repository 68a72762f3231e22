#include "OscGUIElement.h"

bool OscGUIElement::isLockedByConsoleSync()
{
    auto* connection = sender.get();
    return connection != nullptr && connection->isConsoleSyncActive() && ! isTechnicianMode();
}

void OscGUIElement::setDigiSyncDirection (int direction)
{
    if (auto* connection = sender.get())
        connection->setDigiSyncDirection (direction);
}
