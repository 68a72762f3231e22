#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class ConnectScreen;
class OscMsgSenderAdvanced;
class RscUser;

// The CONFIG screen of a window. For now it holds what the window's dispatcher and timers
// ask of it (command 999: refresh the menu from the connection's known mixes; the state
// refresh with its repaint), the CONNECT page of its CONNECT tab, and the licence text
// page that the CONNECT page's About button shows.
class UserMenu : public juce::Component
{
public:
    static constexpr int refreshCommand = 999;

    UserMenu();
    ~UserMenu() override;

    void handleCommandMessage (int commandId) override;
    void resized() override;

    // The page's own state refresh.
    void refreshState (bool force);

    // The connection's list of known devices changed; the next refresh rebuilds it.
    void setKnownDevicesChanged() noexcept { knownDevicesChanged = true; }
    bool areKnownDevicesChanged() const noexcept { return knownDevicesChanged.load(); }

    int getNumRefreshes() const noexcept { return refreshes.load(); }

    // The CONNECT tab: its page, built once with the window's user and connection.
    void createConnectScreen (RscUser* user, OscMsgSenderAdvanced* connection);
    ConnectScreen* getConnectScreen() noexcept { return connectScreen.get(); }
    void showConnectPage (bool show);

    // The licence texts of the program and of the free software it embeds.
    void showLicenseText();
    bool isLicenseTextShown() const noexcept { return licenseText != nullptr && licenseText->isVisible(); }
    juce::String getLicenseText() const;

private:
    std::atomic<int> refreshes { 0 };
    std::atomic<bool> knownDevicesChanged { false };
    std::unique_ptr<ConnectScreen> connectScreen;
    std::unique_ptr<juce::TextEditor> licenseText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserMenu)
};
