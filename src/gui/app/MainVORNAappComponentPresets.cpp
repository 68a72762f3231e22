// The window's preset page: built in the CONFIG screen with the window's mix and connection,
// and reached by the processor's show-list answers and the remote preset commands.

#include "MainVORNAappComponent.h"
#include "ReceivedTransfers.h"

#include "gui/config/UserMenu.h"
#include "gui/presets/PresetScreen.h"

void MainVORNAappComponent::createPresetPage()
{
    juce::Component::SafePointer<PresetScreen> page (userMenu->getPresetPage());
    juce::Component::SafePointer<UserMenu> menu (userMenu.get());

    // The show-list answers arrive on the window's handler thread: the page's work runs on
    // the message thread, and not at all once the page is gone.
    const auto onPage = [page] (std::function<void (PresetScreen&)> work)
    {
        juce::MessageManager::callAsync ([page, work]
        {
            if (page != nullptr)
                work (*page);
        });
    };

    auto& hooks = receivedTransfers->getHooks();
    hooks.scanLocalPresets = [onPage] { onPage ([] (PresetScreen& p) { p.scanLocalPresets(); }); };
    hooks.requestLists = [onPage] { onPage ([] (PresetScreen& p) { p.requestLists(); }); };
    hooks.refreshConfigMenu = [menu]
    {
        if (menu != nullptr)
            menu->postCommandMessage (UserMenu::refreshCommand);
    };

    // The remote preset commands reach the page through the screen hooks (makeScreenHooks),
    // which find the page at each call.
}
