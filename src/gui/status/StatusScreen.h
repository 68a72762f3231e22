#pragma once

#include "gui/toolkit/OscGUIElement.h"
#include "devices/VornaMeterValue.h"
#include "gui/toolkit/VornaAlertWindow.h"
#include "messaging/RscCriticalSection.h"
#include "messaging/platform/NetworkInterfaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class DownloadTask;
class JQZUpdateDownloadAndUpload;
class OscMsgSenderAdvanced;
class RscUser;
class ServiceDialogWindow;

// The INFO page of the CONFIG screen: the connected unit's status report, and the service
// road that starts from it. Its "Set" button opens the settings menu (rebuilt at every
// opening from the user mode and what the connected device reports); a chosen command runs
// in handleSettingsMenuCommand, which acts at once or opens a service dialog; the dialog's
// result code comes back to dialogFinished, which acts and releases the dialog. Every
// command is followed by a status request and a 2 s hold-off before the menu opens again.
//
// The page also starts firmware updates (the update object is created on first use and
// kept), and collects the logs of every unit on the network into one archive: the report
// field turns into a text field for the user's description while one download job per
// unit runs on the page's log pool.
class StatusScreen : public juce::Component,
                     public OscGUIElement,
                     public juce::Button::Listener,
                     public juce::TextEditor::Listener,
                     public juce::ComboBox::Listener
{
public:
    StatusScreen (RscUser* user, OscMsgSenderAdvanced* connection);
    ~StatusScreen() override;

    //==============================================================================
    // Component and element
    void resized() override;
    void paint (juce::Graphics&) override;
    void visibilityChanged() override;
    void updateFromState (bool force) override;
    void testModeStep() override {}
    void handleButtonClick (juce::Button* button) override;
    void handleCommandMessage (int commandId) override;
    void buttonClicked (juce::Button* button) override { handleButtonClick (button); }
    // The open dialog's fields react to what the user types and chooses, by field name
    // (StatusScreenDialogReactions.cpp); the card dialog's "XJQ Slot" choice sets its other
    // choices to that card's values.
    void textEditorTextChanged (juce::TextEditor& editor) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    //==============================================================================
    // Settings menu

    // The menu as it opens now: the "Advanced" menu, or in mode 45 a top menu with the
    // submenus "Advanced" and "Maintenance".
    juce::PopupMenu buildSettingsMenu();

    // At least this many columns: 1 in mode 45 and for an Advanced menu of 16 items or fewer
    // (separators not counted), else 2.
    int getSettingsMenuMinimumColumns (const juce::PopupMenu& menu) const;

    // The "Set" button: waits for the hold-off, then shows the menu; its choice goes to
    // handleSettingsMenuCommand.
    void openSettingsMenu();

    static void addEditItem (juce::PopupMenu& menu, int id, const juce::String& text);
    static void addActionItem (juce::PopupMenu& menu, int id, const juce::String& text);
    static void addRadioItem (juce::PopupMenu& menu, int id, const juce::String& text, bool state);
    static void addOnOffItem (juce::PopupMenu& menu, int id, const juce::String& text, bool state);

    //==============================================================================
    // Commands and dialogs

    // Runs one settings-menu command (0, a dismissed menu, does nothing). Shift, Ctrl and Alt
    // held make the commands that allow it go to every device on the network. Nothing
    // without a screen.
    static void handleSettingsMenuCommand (int id, StatusScreen* screen);

    // The result of a service dialog: acts on the code, then deletes the dialog.
    static void dialogFinished (int result, StatusScreen* screen);

    // The open dialog's "SafetyCheckLabel:" field reads YES (blanks and case aside); else
    // the user is told and the answer is false.
    bool confirmSafetyCheck();

    void setMenuHoldOff (juce::RelativeTime delay);
    juce::int64 getMenuHoldOffTime() const noexcept { return menuHoldOffTime.load(); }

    // Settings of another application: "/VORNAapp/control/SetProperty" key value to the
    // device's port 9111, or with broadcast to every broadcast address on 9111.
    void sendAppPropertyToUnit (const juce::String& key, const juce::String& value, bool broadcast);
    void sendAppFlagToUnit (const juce::String& key, bool value, bool broadcast);
    void toggleRemoteAppSetting (const juce::String& key, bool defaultValue, bool broadcast);
    void broadcastAppSettingValue (const juce::String& key, const juce::PropertySet& settings);

    // Shows a dialog held by the page (replacing the open one); its result reaches dialogFinished.
    void showServiceDialog (std::unique_ptr<VornaAlertWindow> dialog);
    VornaAlertWindow* getServiceDialog() const noexcept { return serviceDialog.get(); }

    //==============================================================================
    // Interface-card dialogs (StatusScreenCardDialogs.cpp); their results reach dialogFinished.

    // "CONFIGURE XJQ-AVB": the network mode (and in mode 45 the loopback) of an AVB card.
    void showXjqAvbDialog();
    // "CONFIGURE XJQ-OPTO": an Optocore card's ID and channel counts; the slot (-1 for none)
    // is preselected when it carries an Optocore card.
    void showXjqOptoDialog (int slot);

    //==============================================================================
    // Network set-up dialogs (StatusScreenNetworkDialogs.cpp); their results reach dialogFinished.

    // "IP CONNECT": an address typed, or picked from a scan of one of this computer's
    // interfaces; CONNECT connects to it or searches the typed subnet.
    void showIpConnectDialog();
    // The fixed-IP wizard of the unit (false) or of its Dante interface (true).
    void showFixedIpWizard (bool dante);
    // "EXPERT NETWORK SETTINGS": switch mode, control VLAN and IGMP of the unit.
    void showExpertNetworkDialog();

    // The interface records the network dialogs list and judge addresses by, for tests;
    // without them, this computer's own.
    void setOwnInterfacesForTesting (const juce::Array<VornaPlatform::InterfaceAddress>& records);
    // A scan for pingable hosts runs (on its worker thread).
    bool isHostScanRunning() const;

    //==============================================================================
    // Mix, headphone and password dialogs (StatusScreenMixDialogs.cpp,
    // StatusScreenPasswordDialogs.cpp); their results reach dialogFinished.
    void showDisplayContrastDialog();
    void showHeadphoneSensitivityDialog();
    void showBinauralPanningLawDialog();
    void showStereoPanningLawDialog();
    void showPasswordDialog();

    // Enables or disables every still existing safety button while a dialog is open;
    // without an open dialog it changes no button.
    void setSafetyButtonsEnabled (bool enabled);

    //==============================================================================
    // Device maintenance (StatusScreenMaintenance.cpp); results reach dialogFinished.

    // "XJQ FIRMWARE UPDATE": the slots to update, the target and, in mode 45, the revision.
    void showCardFirmwareDialog();
    // Sends "/VORNAgorvel/Hardware/XJQ/InitDefaultSettings" to the unit at once.
    void resetCardSettings();
    void showUsbFormatDialog();
    // "SET DEVICE NAME" for the connected unit, or with app for this application.
    void showNameDialog (bool app);
    void showSyncDialog();
    // The unit's log page in the system browser (only for an IPv4 target).
    void openLogDownloadPage();

    //==============================================================================
    // Factory provisioning (StatusScreenProvisioning.cpp). Both give 0 (usable), 1 (invalid) or
    // 2 (given out before, to another unit: only with check); with commit they also write the
    // record (and the serial its row of "serials.csv"), giving 3 when that write failed.
    int checkSerialRecord (const juce::String& serial, const juce::String& mac, bool check, bool commit);
    int checkMacRecord (const juce::String& mac, const juce::String& serial, bool check, bool commit);

    //==============================================================================
    // Firmware update
    void startJqzUpdate();
    void startJqzUpload (bool fromWeb);
    float getUpdateProgress() const;
    JQZUpdateDownloadAndUpload* getUpdateTask() const noexcept { return updateTask.get(); }

    //==============================================================================
    // Log collection and the page's buttons
    bool isCollectingLogs() const;
    bool isDeviceNewerThan50306() const;
    int getNumLogJobsRunning() const;
    int getNumLogJobs() const;
    void setMulticastGroupText (const juce::String& text);
    juce::String getMulticastGroupText() const;

    // Whether the page was showing at its last refresh or visibility change; any thread.
    bool isPageShowing() const noexcept { return pageShowing.load(); }

    juce::TextEditor& getReportText() noexcept { return reportText; }
    juce::TextButton& getCollectLogsButton() noexcept { return collectLogsButton; }
    juce::TextButton& getCopyLogButton() noexcept { return copyLogButton; }
    juce::TextButton& getSetButton() noexcept { return setButton; }
    juce::TextButton& getUpdateButton() noexcept { return updateButton; }

    //==============================================================================
    // The status report (StatusReport*.cpp): a unit's status tree as tagged text, one fact a
    // line. Built on the message thread; the caller holds the status lock for the whole call.

    // The report of the kind that fits the connection; "" for a null tree. nested is true
    // only for the second engine's report inside the large model's. An outside call leaves
    // its report in getReportSummaryText. Side effects: the unit's log level is adopted and
    // card update notices go to the window's overlay.
    juce::String buildStatusReport (const juce::XmlElement* statusXml, bool nested);
    // The head tracker's report, and the compact one of firmware below 4.5.0.
    juce::String buildTrackerStatus (const juce::XmlElement* statusXml);
    juce::String buildLegacyStatusReport (const juce::XmlElement* statusXml);

    // The last report an outside call built (process-wide).
    static juce::String getReportSummaryText();
    // The support team's address of the report and the warnings: a setting.
    static juce::String getSupportEmailAddress();

    // The smoothed ping of the report, the last update text per ready card, the caption of
    // the report's headphone section.
    VornaMeterValue pingSmoother;
    juce::StringArray cardUpdateTexts;
    const juce::String amplifierVoltageCaption { "Amplifier Output Voltage" };

    //==============================================================================
    // Services the window uses, also without a page.

    // Judges the power supplies in the status tree of a unit of the device type (caller
    // holds the status lock, message thread): false exactly when, on type 1000 with a ready
    // "PSU" entry, V3 is above 15.1 V and V1 or V2 lies from 3.5 to 4.7 V, which can cause
    // symbol errors; true whenever nothing can be judged. A rail out of range for 30 s is
    // announced in every window (ZPSU001 at every later check, ZPSU002 and ZPSU003 every
    // 10 minutes); a rail the entry does not measure is not judged.
    static bool checkPowerSupplyStatus (const juce::XmlElement* statusTree, int deviceType);
    // For tests: forgets the running conditions.
    static void resetPowerSupplyConditions();

    //==============================================================================
    static constexpr const char* setButtonTooltip =
        "Configure advanced settings of the VORNA device or VORNA:app. \n\n Some commands in this menu can be sent as a "
        "broadcast to all devices on the network while holding CTRL+CMD+SHIFT+ALT/OPTION.";
    static constexpr const char* safetyCheckField = "SafetyCheckLabel:";
    static constexpr const char* safetyCheckFailedText = "Safety Check was not answered with YES!";
    static constexpr const char* defaultMulticastGroup = "239.4.5.6";
    static constexpr int appPort = 9111;
    static constexpr int unitPort = 9110;

    // The criteria of the headphone volume warning.
    static constexpr const char* headphoneCriteria[] = { "Theoretical Max. Amplifier Output Voltage (dBV)",
                                                         "Theoretical Max. Headphone Volume (dB SPL)",
                                                         "Predicted Amplifier Output Voltage (dBV)",
                                                         "Predicted Headphone Volume (dB SPL)" };

    // What "NEW PW:" holds while it stands for the stored password, which it never shows.
    static const juce::String storedPasswordPlaceholder;

    // Weak references to the buttons of the open dialog that the safety check enables.
    juce::Array<juce::Component::SafePointer<juce::Button>> safetyButtons;

private:
    // Log collection (StatusScreenLogs.cpp).
    void collectLogsClicked();
    void copyLogClicked();
    void startLogCollection();
    void saveCollectedLogs();
    void cancelLogCollection();
    void endLogCollection();

    // The report's parts (StatusReport.cpp, StatusReportSections.cpp).
    juce::String buildReportOfKind (const juce::XmlElement* tree, bool nested);
    void appendUnitSections (juce::String& report, const juce::XmlElement& tree);
    void appendAudioSections (juce::String& report, const juce::XmlElement& tree);
    void appendCardSection (juce::String& report, const juce::XmlElement& tree);
    void appendClosingSections (juce::String& report, const juce::XmlElement& tree, bool nested);
    juce::String makeCardUpdateText (const juce::StringPairArray& cardStatus, const juce::String& typeName);
    void noteCardUpdateText (int position, int id, const juce::String& update);
    void adoptUnitLogLevel (int unitLogLevel);
    bool isUnitErrorBitActive (int bit);

    // Sends what a card dialog's SET or Revert chose (StatusScreenCardDialogs.cpp).
    void applyCardDialogResult (int result);
    juce::Array<int> findCardSlots (const juce::String& cardType) const;

    // The settings-menu commands that open the dialogs above; false for any other id.
    bool showNetworkOrMixDialog (int commandId);
    // The results of those dialogs and of the multicast test and date dialogs.
    void applyNetworkDialogResult (int result);
    void applyMixDialogResult (int result);
    void applyPasswordDialogResult (int result);
    // The choice reactions of those dialogs; false for a box they do not know.
    bool reactToDialogChoice (juce::ComboBox* box);
    void scanInterface (bool fromPingableChoice);
    void checkIpConnectAddress();
    void checkFixedIpWizard (int changedField);
    void setHostList (const juce::StringArray& hosts);
    bool isInOwnNetwork (const juce::IPAddress& address) const;
    void showPanningLawDialog (bool binaural);
    // Shows one of those dialogs and lays its fields out for the window's fonts.
    void showLaidOutDialog (std::unique_ptr<ServiceDialogWindow> dialog);

    // The device commands of the settings menu: false when the id is none of theirs;
    // endedEarly when the command skips the status request and hold-off.
    bool runDeviceCommand (int id, bool broadcast, bool& endedEarly);      // network, access, maintenance
    bool runSurfaceCommand (int id, bool broadcast);                       // control surface
    bool runFirmwareCommand (int id, bool& endedEarly);                    // firmware, USB, cards
    bool runFactoryCommand (int id);                                       // maintenance submenu

    // Dialog parts shared by those commands.
    std::unique_ptr<VornaAlertWindow> makeServiceDialog (const juce::String& title, const juce::String& message);
    void addSafetyField (VornaAlertWindow& dialog);
    void showSafetyDialog (std::unique_ptr<VornaAlertWindow> dialog, const juce::String& button, int result);
    void showSimpleDialog (const juce::String& title, const juce::String& message, const juce::String& button, int result);
    void showUpdateDialog (int id, const juce::String& message);

    // The results of the name, serial, firmware, USB, maintenance, card-firmware and
    // provisioning dialogs; the open dialog is still there.
    void applyMaintenanceResult (int result);
    void applyNameResult (int result);
    void applyUpdateResult (int result);
    void applyProvisioningResult (int result);
    juce::String getOpenDialogText (const char* field) const;
    // The name dialog's cascade choice; false for any other box.
    bool reactToMaintenanceChoice (juce::ComboBox* box);
    // The safety field, the name dialog's final name and the MAC address that belongs to a
    // typed serial; false for any other field.
    bool reactToMaintenanceField (juce::TextEditor& editor);

    // The gain-steps dialog and the application-settings deletion (StatusScreenCommands.cpp).
    bool showGainStepsDialog();
    void deleteAppSettings();

    std::unique_ptr<VornaAlertWindow> serviceDialog;
    std::unique_ptr<JQZUpdateDownloadAndUpload> updateTask;
    std::unique_ptr<juce::ThreadPool> logPool;
    juce::OwnedArray<DownloadTask, RscCriticalSection> logJobs;

    juce::TextEditor reportText { "new label" };
    juce::TextButton collectLogsButton { "Copy Log to Email" }, copyLogButton { "connectButton" }, setButton { "Set" },
        updateButton { "Update JQZ" };

    std::atomic<juce::int64> menuHoldOffTime { 0 };
    juce::int64 lastRefreshTime = 0;
    std::atomic<bool> pageShowing { false };
    int lastReportLineCount = 0;
    int lastReportHash = -1;

    juce::SpinLock multicastGroupLock;
    juce::String multicastGroupText { defaultMulticastGroup };

    // The scan for pingable hosts; its result reaches "IPs on Network:" when it ends.
    std::unique_ptr<juce::Thread> hostScan;
    int hostScanNumber = 0;
    juce::Array<VornaPlatform::InterfaceAddress> testInterfaces;
    bool usesTestInterfaces = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusScreen)
};
