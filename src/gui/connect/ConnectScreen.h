#pragma once

#include "gui/toolkit/InfoImageButton.h"
#include "gui/toolkit/OscGUIElement.h"
#include "gui/toolkit/RscDrawableButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class Status;
class UserSettingsScreen;

// The CONNECT page of the configuration menu. Its left half lists what the window's
// connection knows of the network, one row per mix grouped by device, then the rows DEMO
// MODE, OFFLINE EDITOR and QUICK START WIZARD, with a refresh button, a filter field and a
// sort-and-filter menu above and the service buttons below. Its right half shows the
// connected mix's settings page or, for a head-tracking sensor, the sensor's status panel.
//
// While shown it keeps discovery going (timer 1), connects on a row click, and runs its
// service actions. Everything runs on the message thread; the connection's threads reach
// it only through a posted command message.
class ConnectScreen : public juce::Component,
                      public OscGUIElement,
                      public juce::ComboBox::Listener,
                      public juce::Button::Listener,
                      public juce::MultiTimer,
                      public OscMsgSender::ConnectionChangeListener,
                      public juce::Label::Listener
{
public:
    // Timer ids: the search cadence, scroll-and-layout, and the delayed search after a refresh.
    enum TimerIds
    {
        searchTimer = 1,
        layoutTimer = 4,
        refreshSearchTimer = 5
    };

    // Command ids the page handles.
    enum CommandIds
    {
        layoutCommand = 998,
        refreshCommand = 999,
        forcedRefreshCommand = 1000
    };

    // Radio groups of the rows: device rows and DEMO MODE; OFFLINE EDITOR and the wizard.
    static constexpr int deviceRadioGroup = 23;
    static constexpr int localRadioGroup = 24;

    // The component ID every row carries.
    static constexpr const char* rowId = "UserButton";

    ConnectScreen (RscUser* user, OscMsgSenderAdvanced* connection);
    ~ConnectScreen() override;

    //==============================================================================
    // Component
    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void handleCommandMessage (int commandId) override;
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    //==============================================================================
    // Element
    void updateFromState (bool force) override;
    void handleButtonClick (juce::Button* button) override;
    void testModeStep() override;

    //==============================================================================
    // Listeners
    void buttonClicked (juce::Button* button) override { handleButtonClick (button); }
    void comboBoxChanged (juce::ComboBox* box) override;
    void labelTextChanged (juce::Label*) override {}
    void connectionChanged (int reasonCode, bool async) override;

    void timerCallback (int timerId) override;
    using OscGUIElement::timerCallback;
    using juce::MultiTimer::startTimer;
    using juce::MultiTimer::stopTimer;
    using juce::MultiTimer::getTimerInterval;
    using juce::MultiTimer::isTimerRunning;

    //==============================================================================
    // Operations
    void refreshDeviceList();
    void searchForDevices (bool force);
    bool connectTo (const juce::IPAddress& address, int port);
    void updateSortMenu();

    // The refresh button's action, given how long it was held down.
    void refreshClicked (int heldDownMs);

    // The rows that may be offered for the local engine.
    bool canShowDemoEntry() const;
    bool canShowOfflineEditorEntry() const;

    // The access password that the connection keeps.
    juce::String getConnectPassword() const;

    // The filter pattern the rows are matched with: empty, or "*" + the field's text + "*".
    juce::String getFilterPattern() const;

    // The title line as painted.
    juce::String getTitleText() const;

    // The two lines at the bottom right as painted: the identification and the addresses.
    juce::String getVersionLine() const;
    juce::String getAddressLine() const;

    //==============================================================================
    // What the page holds, for the menu, the window and tests.
    int getNumRows() const noexcept { return rows.size(); }
    InfoImageButton* getRow (int index) const noexcept { return rows[index]; }
    InfoImageButton* findRow (const juce::String& name) const;
    juce::Label& getFilterLabel() noexcept { return filterLabel; }
    juce::ComboBox& getSortMenu() noexcept { return sortMenu; }
    juce::Viewport& getListViewport() noexcept { return listViewport; }
    juce::Component& getListContent() noexcept { return listContent; }
    Status& getSensorStatus() noexcept { return *sensorStatus; }
    UserSettingsScreen& getUserSettings() noexcept { return *userSettings; }
    juce::Button& getRefreshButton() noexcept { return *refreshButton; }
    juce::Button& getUidButton() noexcept { return *uidButton; }
    juce::Button& getUpdateAppButton() noexcept { return *updateAppButton; }
    juce::Button& getIpConnectButton() noexcept { return ipConnectButton; }
    juce::Button& getStopExtCtrlButton() noexcept { return stopExtCtrlButton; }
    juce::Button& getIdentifyButton() noexcept { return identifyButton; }
    juce::Button& getOnlineHelpButton() noexcept { return onlineHelpButton; }
    juce::Button& getAboutButton() noexcept { return aboutButton; }

    int getRowHeight() const noexcept { return rowHeight; }
    int getGroupGap() const noexcept { return groupGap; }
    int getListWidth() const noexcept { return listWidth; }
    int getRightPaneX() const noexcept { return rightPaneX; }
    int getSelectedOutput() const noexcept { return selectedOutput; }
    bool isDraggingList() const noexcept { return isDragging; }
    bool isScrollToSelectionPending() const noexcept { return scrollToSelection; }
    bool isSearchGloballyNext() const noexcept { return searchGloballyNext; }
    const juce::StringArray& getVersionCheckedDevices() const noexcept { return versionCheckedDevices; }
    void setTestRowClickInterval (int ms) noexcept { testRowClickInterval = ms; }

    // The application's own version that devices are compared with.
    static constexpr const char* appVersionText = "5.6.12";

private:
    // What one refresh pass carries from entry to entry.
    struct RowPass
    {
        int m = 0, M = 0;
        juce::String pattern;
        juce::String previousName { " " };
        int previousType = 0;
        juce::String localAddress;
        bool localRowShown = false;
        juce::Array<juce::IPAddress> ownAddresses;
        int used = 0;
        int y = 0;
        bool changed = false;
        bool locked = false;
    };

    void createChildren();
    int getBaseUnit() const;
    int getSpacing() const;
    int getBottomSlotWidth() const;
    bool isVornaLookAndFeel() const;
    void layoutRows();
    void placeBottomRow (int H, int base, int spacing);
    void setButtonVisibility (int m, int M);
    bool buildRowsFromConnection (RowPass& pass);
    void processEntry (RowPass& pass, const juce::PropertySet& entry);
    bool isEntryShown (RowPass& pass, const juce::PropertySet& entry, bool local) const;
    void addFixedRows (RowPass& pass);
    InfoImageButton& takeRow (RowPass& pass);
    void adoptRow (InfoImageButton& row, int radioGroup, bool asDeviceRow);
    void updateRightPane (bool force);
    void clearRows();
    bool startsGroup (const juce::PropertySet& entry, int m, int M, RowPass& pass) const;
    juce::String makeMixText (const juce::PropertySet& entry) const;
    juce::Array<int> makeBadgeCodes (const juce::PropertySet& entry) const;
    bool isLocked() const;

    void rowClicked (InfoImageButton& row);
    void checkVersion (const juce::String& deviceName, const juce::String& typeName, const juce::String& version);
    void identify();
    void selectSortKeyItem (juce::NotificationType notification);
    void relabelSwitchItems (bool plural);

    //==============================================================================
    std::unique_ptr<VornaDrawableButton> refreshButton, uidButton, updateAppButton;
    juce::TextButton ipConnectButton { "IP Connect" };
    juce::TextButton stopExtCtrlButton { "Stop EXT CTRL" };
    juce::TextButton identifyButton { "Identify" };
    juce::TextButton onlineHelpButton { "Online Help" };
    juce::TextButton aboutButton { "About" };
    juce::Label filterLabel;
    juce::ComboBox sortMenu;
    std::unique_ptr<UserSettingsScreen> userSettings;
    std::unique_ptr<Status> sensorStatus;
    juce::Viewport listViewport;
    juce::Component listContent;
    juce::OwnedArray<InfoImageButton> rows;

    bool searchGloballyNext = true;
    bool scrollToSelection = true;
    bool isDragging = false;
    int dragOffset = 0;
    juce::StringArray versionCheckedDevices;
    int selectedOutput = 0;
    bool lockToMixShown = false;
    int rowHeight = 0, groupGap = 0, listWidth = 0, rightPaneX = 0;
    juce::uint32 lastTestRowClick = 0;
    int testRowClickInterval = 15000;
    juce::Random testRandom;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectScreen)
};
