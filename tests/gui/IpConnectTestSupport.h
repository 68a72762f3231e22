#pragma once

#include "TestHelpers.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/config/UserMenu.h"
#include "gui/status/StatusScreen.h"

// The window's open IP CONNECT dialog, which its INFO page holds; null when none is open.
inline juce::AlertWindow* findIpConnectDialog (MainVORNAappComponent& main)
{
    auto* page = main.getUserMenu().getStatusScreen();
    auto* dialog = page != nullptr ? page->getServiceDialog() : nullptr;
    return dialog != nullptr && dialog->getName() == "IP CONNECT" ? dialog : nullptr;
}

// Closes it as its Cancel does and waits until the page has let it go.
inline bool closeIpConnectDialog (MainVORNAappComponent& main)
{
    if (auto* dialog = findIpConnectDialog (main))
        dialog->exitModalState (0);
    return waitUntil ([&] { return findIpConnectDialog (main) == nullptr; });
}
