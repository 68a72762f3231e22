#pragma once

#include "gui/toolkit/OscGUIElement.h"
#include "gui/toolkit/RscDrawableButton.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <map>
#include <memory>

class ConnectScreen;
class PresetScreen;
class RoutingLayout;
class RoutingScreen3;
class StatusScreen;
class SystemSettings;
class VornaAlertWindow;

// The CONFIG screen of a window: a tab bar across the top and one page below it. The menu
// owns its pages (CONNECT, CHANNELS, PRESET, SYSTEM, ROUTING, INFO, EXT CTRL and the text
// viewer) and decides from the connection, the user mode and the connected device's type
// which tabs show; it swaps the ROUTING page's class for the connected unit, sends the unit
// a keep-me-posted request after every click, and forces the user back to CONNECT when the
// connection is lost or the mode does not allow the page.
//
// Refreshes and relayouts asked for from other paths go through command messages, which the
// framework delivers on the message thread.
class UserMenu : public juce::Component,
                 public OscGUIElement,
                 public juce::Button::Listener,
                 public juce::Value::Listener
{
public:
    // Command messages: relayout, refresh and forced refresh.
    static constexpr int relayoutCommand = 998;
    static constexpr int refreshCommand = 999;
    static constexpr int forcedRefreshCommand = 1000;

    // Page ids; 6 is not used, 8 is the text viewer without a tab.
    static constexpr int connectPage = 0, channelsPage = 1, presetPage = 2, systemPage = 3, routingPage = 4,
                         infoPage = 5, extCtrlPage = 7, textViewPage = 8;

    static constexpr int numTabs = 7;
    static constexpr const char* licenseResourceName = "LICENSE_txt";

    // The pages, the CONNECT page among them, are made for the window's mix and connection.
    UserMenu (RscUser* user, OscMsgSenderAdvanced* connection);
    ~UserMenu() override;

    //==============================================================================
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;
    void testModeStep() override;
    void updateFromState (bool force) override;
    void handleButtonClick (juce::Button* button) override;
    void buttonClicked (juce::Button* button) override { handleButtonClick (button); }
    void buttonStateChanged (juce::Button*) override {}
    void valueChanged (juce::Value& value) override;

    // Hands the status tree to every page as well.
    void setStatusXml (juce::XmlElement* xml) override;

    //==============================================================================
    // Selects PRESET, ROUTING, INFO or EXT CTRL (2, 4, 5, 7) when its tab is visible, or the
    // text viewer (8); then posts a forced refresh.
    void showPage (int id);
    int getCurrentPage() const noexcept { return currentPage; }

    // Unless CONNECT or the text viewer shows, clicks the CONNECT tab when it is visible.
    void returnToConnectPage();

    // The text viewer with an embedded text resource ("LICENSE_txt" by default) or a text.
    void showLicenseText();
    void showTextResource (const juce::String& name);
    void showText (const juce::String& text);
    juce::String getShownText() const;
    bool isTextViewShown() const noexcept { return currentPage == textViewPage; }
    bool isLicenseTextShown() const noexcept { return isTextViewShown() && textResourceName == licenseResourceName; }
    juce::CodeEditorComponent* getTextViewer() const noexcept { return textViewer.get(); }

    // The licence texts of the program and of the free software it embeds.
    juce::String getLicenseText() const;

    // Posts a forced refresh (1000) or a plain one (999).
    void requestRefresh (bool force);

    // The window's direct refresh: the menu's own, and the preset page's also while hidden
    // (it restores the last local preset once and stops its poll).
    void refreshState (bool force);

    //==============================================================================
    // The EXT CTRL page: a property panel rebuilt from scratch whenever what it shows may have
    // changed. "APP CUSTOMIZATION" (the skin), "MIDI / MCU INTEGRATION" (beta features: a
    // MIDI translation template per MIDI input) and, with an "osc_*_template" file, the console
    // section under a title that tells where to send, with its console and aux lines. Every
    // change of a row's value notifies the connection with 5010 (REMOTESETTINGSCHANGED);
    // rows that must not change while the console link runs are disabled and say so.
    void buildExtCtrlPage();

    // Applies the two lock lists to the rows: some are editable only while the integration
    // mode is OFF, others while it is OFF or Setup.
    void refreshExtCtrlEditLocks();

    // The text of "Re-Init" for the integration mode, the chosen device type and sync master.
    juce::String getConsoleActionText();
    static juce::String makeConsoleActionText (int integrationMode, const juce::String& deviceType, int syncMaster);

    // The naming dialog's end: "Ok" (1) copies the MIDI template under the typed name (a legal
    // file name inside the presets folder); any result rebuilds the page.
    static void templateNameDialogFinished (int result, UserMenu* menu);

    // The texts of the console section (pure, for the page and its tests).
    struct HeaderFacts
    {
        bool technician = false;
        juce::String deviceTypeName;
        juce::IPAddress unitAddress;
        int unitPort = 0;
        juce::Array<juce::IPAddress> ownAddresses;
        int receivePort = 0;
        int consolePort = 0;
    };
    static juce::String makeConsoleHeader (const HeaderFacts& facts);

    struct ConsoleFacts
    {
        juce::String model;
        bool hasSessionName = false;
        juce::String sessionName;
        int translators = 1, secondaryDevices = 1;
        int channels = 0, groups = 0, auxes = 0;
        int softwareVersion = -1;
    };
    static juce::String makeConsoleLine (const ConsoleFacts& facts);

    // "Aux" + n + ":" + name and, per translator with the aux mapped to mix 1..998,
    // " mapped to Mix:" + mix + "@" + unit name + "."; " N/A." when none is.
    static juce::String makeAuxLine (int aux, const juce::String& name,
                                     const juce::Array<std::pair<int, juce::String>>& mixesAndUnits);

    static constexpr const char* extCtrlSkinSection = "APP CUSTOMIZATION";
    static constexpr const char* extCtrlMidiSection = "MIDI / MCU INTEGRATION";

    // The page's rows and values, for the window's handlers and the tests.
    juce::PropertyPanel& getExtCtrlPanel() noexcept { return extCtrlPanel; }
    // The live row whose label starts with the text; null when there is none.
    juce::PropertyComponent* findExtCtrlRow (const juce::String& labelStart) const;
    juce::StringArray getExtCtrlRowNames() const;
    juce::String getConsoleHeader() const { return consoleHeader; }
    int getNumExtCtrlBuilds() const noexcept { return extCtrlBuilds; }
    juce::Value& getSkinValue() noexcept { return skinValue; }
    juce::Value& getMidiDeviceValue (int index) noexcept { return *midiDeviceValues[index]; }
    int getNumMidiDeviceValues() const noexcept { return midiDeviceValues.size(); }
    const juce::StringArray& getMidiDeviceNames() const noexcept { return midiDeviceNames; }
    juce::Value& getIntegrationModeValue() noexcept { return integrationModeValue; }
    juce::Value& getDeviceTypeValue() noexcept { return deviceTypeValue; }
    juce::Value& getInitMasterValue() noexcept { return initMasterValue; }
    juce::Value& getMappingModeValue() noexcept { return mappingModeValue; }
    juce::Value& getConsoleIpValue() noexcept { return consoleIpValue; }
    juce::Value& getBackupConsoleIpValue() noexcept { return backupConsoleIpValue; }
    juce::Value& getRedundancyModeValue() noexcept { return redundancyModeValue; }
    juce::Value& getConsolePortValue() noexcept { return consolePortValue; }
    const juce::StringArray& getDeviceTypeNames() const noexcept { return deviceTypeNames; }
    VornaAlertWindow* getTemplateNameDialog() const noexcept { return templateNameDialog.get(); }

    //==============================================================================
    ConnectScreen* getConnectScreen() noexcept { return connectScreen.get(); }
    RoutingLayout* getRoutingLayout() noexcept { return channelList.get(); }
    PresetScreen* getPresetScreen() noexcept { return presets.get(); }
    PresetScreen* getPresetPage() noexcept { return presets.get(); }
    StatusScreen* getStatusScreen() noexcept { return statusScreen.get(); }
    SystemSettings* getSystemSettings() noexcept { return systemSettings.get(); }
    // The page object can be replaced: callers keep no pointer to it across refreshes.
    RoutingScreen3* getRoutingPage() noexcept { return routing.get(); }

    enum Tab { connectTab, channelsTab, presetTab, systemTab, routingTab, infoTab, extCtrlTab };
    VORNAsubmenuDrawableButton& getTab (Tab tab) noexcept { return *tabs[(size_t) tab]; }
    juce::Button& getConnectTabButton() noexcept { return getTab (connectTab); }
    juce::Button& getPresetTabButton() noexcept { return getTab (presetTab); }
    juce::Button& getRoutingTabButton() noexcept { return getTab (routingTab); }
    juce::Button& getInfoTabButton() noexcept { return getTab (infoTab); }
    juce::TextButton& getReInitButton() noexcept { return reInitButton; }

    // Whether a tab's visibility rule holds now.
    bool isTabAllowed (Tab tab) const;
    int getVisibleTabCount() const noexcept { return visibleTabCount; }
    int getTabBarHeight() const noexcept { return tabBarHeight; }
    float getTabWidth() const noexcept { return tabWidth; }

    // The CONNECT page's device list, and its one-shot timer 5.
    bool hasConnectPage() const noexcept { return connectScreen != nullptr; }
    void refreshConnectDeviceList();
    void startConnectPageTimer (int ms);

    // The connection's list of known devices changed; the next refresh rebuilds it.
    void setKnownDevicesChanged() noexcept { knownDevicesChanged = true; }
    bool areKnownDevicesChanged() const noexcept { return knownDevicesChanged.load(); }
    int getNumRefreshes() const noexcept { return refreshes.load(); }

    // The software version the linked console announced, -1 until one does: written by the
    // window's console link (on the receive thread), read by the EXT CTRL page.
    int getConsoleSoftwareVersion() const noexcept { return consoleSoftwareVersion.load(); }
    void setConsoleSoftwareVersion (int version) noexcept { consoleSoftwareVersion = version; }

    // Where the pages lie: below the tab bar.
    juce::Rectangle<int> getPageArea() const;

private:
    juce::Component* getPageComponent (int id) const;
    void refreshRoutingPage (bool force);
    void applyVisibility();
    int countVisibleTabs() const;
    void updateTextViewer();
    void selectPage (Tab tab);
    void sendKeepMePosted (bool alsoStatusUpdate);
    void checkExtCtrlPage (int mode);
    void handleReInitClick();

    // The page's sections and value handlers (UserMenuExtCtrl.cpp).
    int getExtCtrlRowHeight() const;
    juce::PropertyComponent* addExtCtrlRow (juce::PropertyComponent* row, const juce::String& tooltip);
    void buildSkinSection();
    void buildMidiSection();
    void buildConsoleSection();
    void addConsoleStatusLines();
    juce::String consoleLineText();
    void skinChanged();
    void midiDeviceChanged();
    void openTemplateNameDialog (const juce::File& file, const juce::String& key, const juce::String& baseName);
    void consoleAddressEntered (const juce::String& text, bool backup);
    void consolePortEntered();
    juce::Value* findExtCtrlValue (const juce::Value& value);

    std::atomic<int> refreshes { 0 };
    std::atomic<bool> knownDevicesChanged { false };
    std::atomic<int> consoleSoftwareVersion { -1 };

    std::array<std::unique_ptr<VORNAsubmenuDrawableButton>, numTabs> tabs;
    std::unique_ptr<ConnectScreen> connectScreen;
    std::unique_ptr<SystemSettings> systemSettings;
    std::unique_ptr<RoutingScreen3> routing;
    std::unique_ptr<StatusScreen> statusScreen;
    std::unique_ptr<RoutingLayout> channelList;
    std::unique_ptr<PresetScreen> presets;

    juce::TextButton reInitButton { "Re-Init" };
    juce::CodeDocument document;
    std::unique_ptr<juce::CodeEditorComponent> textViewer;
    std::unique_ptr<VornaAlertWindow> templateNameDialog;
    juce::PropertyPanel extCtrlPanel;

    int currentPage = connectPage;
    int tabBarHeight = 10;
    float tabWidth = 0.0f, tabGap = 0.0f;
    int visibleTabCount = 0;
    int extCtrlUserMode = 0, extCtrlChecksum = 0;

    using RowRef = juce::Component::SafePointer<juce::PropertyComponent>;
    juce::Array<RowRef> extCtrlRows, lockedUnlessOff, lockedUnlessOffOrSetup;
    juce::Value skinValue;
    juce::StringArray midiDeviceNames, midiTemplateChoices;
    juce::Array<juce::var> midiTemplateValues;
    juce::OwnedArray<juce::Value> midiDeviceValues;
    juce::Array<RowRef> midiDeviceRows;
    juce::File pendingTemplateFile;
    juce::String pendingTemplateKey;
    juce::Value integrationModeValue, deviceTypeValue, initMasterValue, mappingModeValue, consoleIpValue,
                backupConsoleIpValue, redundancyModeValue, consolePortValue;
    juce::StringArray deviceTypeNames;
    juce::Array<juce::var> deviceTypeValues;
    // What the last rebuild put into each value: notifications of those are not the user's.
    std::map<const juce::Value*, juce::var> builtValues;
    juce::String consoleHeader;
    int extCtrlBuilds = 0;
    juce::String textResourceName { licenseResourceName };
    juce::String shownText;
    bool showsPlainText = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserMenu)
};
