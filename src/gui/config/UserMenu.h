#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class ConnectScreen;
class OscMsgSenderAdvanced;
class PresetScreen;
class RoutingScreen3;
class RscUser;
class StatusScreen;

// The CONFIG screen of a window. For now it holds what the window asks of it: its pages by
// number with the CONNECT, PRESET, ROUTING and INFO tab buttons, command 999 (refresh the menu from the
// connection's known mixes) and 1000 (refresh with a new layout), the state refresh with its
// repaint, the CONNECT page of its CONNECT tab, the preset page, and the licence text page
// that the CONNECT page's About button shows.
class UserMenu : public juce::Component
{
public:
    static constexpr int refreshCommand = 999;
    static constexpr int relayoutCommand = 1000;

    // Page numbers.
    static constexpr int connectPage = 0, presetPage = 2, routingPage = 4, infoPage = 5, extCtrlPage = 7,
                         sensorPage = 8;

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
    int getNumRelayouts() const noexcept { return relayouts; }

    // The software version the linked console announced, -1 until one does: written by the
    // window's console link (on the receive thread), read by the EXT CTRL page.
    int getConsoleSoftwareVersion() const noexcept { return consoleSoftwareVersion.load(); }
    void setConsoleSoftwareVersion (int version) noexcept { consoleSoftwareVersion = version; }

    // Selects a page and posts command 1000 to itself.
    void showPage (int page);
    int getCurrentPage() const noexcept { return currentPage; }

    // Unless the CONNECT (0) or sensor page (8) shows, clicks the visible CONNECT tab button.
    void showConnectPage();

    juce::Button& getConnectTabButton() noexcept { return connectTab; }
    juce::Button& getPresetTabButton() noexcept { return presetTab; }
    juce::Button& getRoutingTabButton() noexcept { return routingTab; }
    juce::Button& getInfoTabButton() noexcept { return infoTab; }
    PresetScreen* getPresetPage() noexcept { return presets.get(); }

    // The PRESET tab's page, built once with the window's mix and connection.
    void createPresetScreen (RscUser* user, OscMsgSenderAdvanced* connection);

    // The ROUTING tab's page, made with the window's user, connection and status tree: the
    // overview screen for a unit from version 4.5.0 with a known generation, else the screen
    // of the older units; the class is swapped on the page's refresh when the unit changes.
    // The page object can be replaced: callers keep no pointer to it across refreshes.
    void createRoutingScreen (RscUser* user, OscMsgSenderAdvanced* connection, juce::XmlElement* statusTree);
    RoutingScreen3* getRoutingPage() noexcept { return routing.get(); }
    void refreshRoutingPage (bool force);
    // The INFO tab's page, built once with the window's mix and connection.
    void createStatusScreen (RscUser* user, OscMsgSenderAdvanced* connection);
    StatusScreen* getStatusScreen() noexcept { return statusScreen.get(); }

    // The CONNECT tab: its page, built once with the window's user and connection.
    void createConnectScreen (RscUser* user, OscMsgSenderAdvanced* connection);
    ConnectScreen* getConnectScreen() noexcept { return connectScreen.get(); }
    void showConnectPage (bool show);

    // The CONNECT page's device list and its one-shot timer 5.
    bool hasConnectPage() const noexcept { return connectScreen != nullptr; }
    void refreshConnectDeviceList();
    void startConnectPageTimer (int ms);

    // Stores a longer text, switches to the text view (tab 8) and posts command 1000.
    void showText (const juce::String& text);
    juce::String getShownText() const { return textView != nullptr ? textView->getText() : juce::String(); }
    bool isTextViewShown() const noexcept { return textView != nullptr && textView->isVisible(); }
    static constexpr int textViewPage = 8;

    // The licence texts of the program and of the free software it embeds.
    void showLicenseText();
    bool isLicenseTextShown() const noexcept { return licenseText != nullptr && licenseText->isVisible(); }
    juce::String getLicenseText() const;

    // Where the pages lie: below the tab bar.
    juce::Rectangle<int> getPageArea() const;

private:
    static constexpr int tabBarHeight = 40;
    std::atomic<int> refreshes { 0 };
    std::atomic<bool> knownDevicesChanged { false };
    int relayouts = 0;
    std::atomic<int> consoleSoftwareVersion { -1 };
    int currentPage = connectPage;
    juce::TextButton connectTab { "CONNECT" }, presetTab { "PRESET" }, routingTab { "ROUTING" },
                     infoTab { "INFO" };
    std::unique_ptr<RoutingScreen3> routing;
    RscUser* routingUser = nullptr;
    OscMsgSenderAdvanced* routingConnection = nullptr;
    juce::XmlElement* routingStatusTree = nullptr;
    std::unique_ptr<PresetScreen> presets;
    std::unique_ptr<ConnectScreen> connectScreen;
    std::unique_ptr<StatusScreen> statusScreen;
    std::unique_ptr<juce::TextEditor> licenseText, textView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserMenu)
};
