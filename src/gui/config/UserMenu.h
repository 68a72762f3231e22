#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// The CONFIG screen of a window. For now it holds only what the window's dispatcher and
// timers ask of it: command 999 (refresh the menu from the connection's known mixes) and
// the state refresh with its repaint.
class UserMenu : public juce::Component
{
public:
    static constexpr int refreshCommand = 999;

    UserMenu();

    void handleCommandMessage (int commandId) override;

    // The page's own state refresh.
    void refreshState (bool force);

    // The connection's list of known devices changed; the next refresh rebuilds it.
    void setKnownDevicesChanged() noexcept { knownDevicesChanged = true; }
    bool areKnownDevicesChanged() const noexcept { return knownDevicesChanged.load(); }

    int getNumRefreshes() const noexcept { return refreshes.load(); }

private:
    std::atomic<int> refreshes { 0 };
    std::atomic<bool> knownDevicesChanged { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserMenu)
};
