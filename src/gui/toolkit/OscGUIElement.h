#pragma once

#include "client/OscMsgSenderAdvanced.h"
#include "messaging/LevelWarningThreshold.h"
#include "messaging/RscReadWriteLock.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

class MainVORNAappComponent;
class RscUser;
class RscUsersChannelSettings;

// The base of every screen and widget that shows or edits a processor's state: it binds
// the element to the window's connection, optionally to one mix and one of its channels,
// and to the window's copy of the unit's status tree. A class derives from a framework
// component and from this.
//
// Elements pull their state: the window's timers ask them to refresh, and the base
// decides whether a refresh is due (at most every 100 ms, not within the hold-off after
// the user's last touch, never while the window waits for fresh state). Every user action
// leaves as an OSC message through the sending operations here. The base also carries the
// user-mode gates, the help tooltips, the automatic interface test and the read-only
// accessors of the status tree.
class OscGUIElement : public juce::Timer
{
public:
    OscGUIElement (RscUser* user = nullptr, RscUsersChannelSettings* channel = nullptr,
                   OscMsgSenderAdvanced* sender = nullptr);

    //==============================================================================
    // The element's virtual operations; derived classes rely on this order.
    ~OscGUIElement() override;

    // Without the test mode: one deferred refresh, then the timer stops; in the test mode,
    // one test step while connected. Then a status request left pending goes out.
    void timerCallback() override;

    // Every derived class provides these through its component.
    virtual void resized() = 0;
    virtual void testModeStep() = 0;
    virtual void updateFromState (bool force) = 0;

    virtual bool isTechnicianMode();
    virtual bool isMidiRemoteActive();

    // Technician mode: the unit's own application settings carry a "TechnicianMode" above
    // 40; never on a personal-mixer control surface or in the offline editor. The answer is
    // re-read from the status tree only when asked on the message thread.
    virtual bool isTechnicianModeRefreshed (bool reread);

    virtual bool returnsTrue();

    // Stores the window's status tree under the status lock; on a time-out keeps the old one.
    virtual void setStatusXml (juce::XmlElement* xml);

    virtual bool isDanteDeviceVisible (const juce::String& name);
    virtual bool isOwnDanteDeviceVisible();
    virtual juce::String getUnitDanteName();
    virtual bool areDanteSubscriptionsResolved();
    virtual void getDanteDeviceList (juce::StringArray& ownDevices, juce::StringArray& consoleDevices,
                                     juce::StringArray& otherDevices, bool tagDefault);

    // Asks for fresh user information: through the window's timer 19 when there is a
    // window, else after 100 ms straight from the connection.
    virtual void requestUserInfoUpdate();

    // The second function: the Alt key held or the "2nd/alt" latch set.
    virtual bool isSecondFunctionActive();
    static void setAltLatch (bool on) noexcept;
    static bool isAltLatchSet() noexcept;

    // The Alt key held, or the window's help toggle set.
    virtual bool isHelpModeActive();

    // Notes the activity and hides the shared tooltip; screens handle their buttons.
    virtual void handleButtonClick (juce::Button* button);

    //==============================================================================
    // Refresh
    void updateElement (bool force);
    bool isRefreshDue();
    void stampRefreshTime();
    void stampInteractionTime();
    void setMinimumRefreshInterval (int ms) noexcept { minimumRefreshInterval = (juce::uint32) juce::jmax (0, ms); }
    void setInteractionHoldOff (int ms) noexcept { interactionHoldOff = juce::jmax (0, ms); }
    void setRefreshPending (bool pending) noexcept { refreshPending = pending; }
    bool isRefreshPending() const noexcept { return refreshPending; }

    // Process-wide holds: while either is set, no element refreshes. The status hold ends
    // with the window's next status merge, or 5000 ms after it was set (one log line) so
    // that a unit that does not answer cannot stop every window's refresh.
    void holdRefreshForStatusUpdate (bool hold);
    static constexpr juce::uint32 statusHoldLimitMs = 5000;
    void holdRefreshForUserInfo (bool hold);
    static bool isRefreshHeldForStatusUpdate() noexcept;
    static bool isRefreshHeldForUserInfo() noexcept;

    // Asks the processor for a new status tree, at most once a second for the process; a
    // request within that second stays pending until a later call sends it. True when sent.
    bool sendStatusUpdateRequest();
    static bool isStatusRequestPending() noexcept;

    // The time (ms since 1970, the program's clock) of the user's last clock-source choice;
    // the window shows no clock error within 5 s of it.
    static void setLastClockSelectionTime (juce::int64 millisSince1970) noexcept;
    static juce::int64 getLastClockSelectionTime() noexcept;

    //==============================================================================
    // Sending
    void sendToAddress (const oscpkt::Message& message, const juce::IPAddress& address, int port, bool withoutId,
                        bool alsoToSecondaryDevices, int limit);
    void sendToUnit (const oscpkt::Message& message, bool withoutId = false, bool alsoToSecondaryDevices = false,
                     int limit = 0);
    void sendToUnitAppPort (const oscpkt::Message& message);
    void sendMessagesToUnit (const std::vector<oscpkt::Message>& messages);
    void broadcastToNetwork (const oscpkt::Message& message);
    // The same: the message to every broadcast address, with the sender's identifier.
    void broadcastToAll (const oscpkt::Message& message) { broadcastToNetwork (message); }

    //==============================================================================
    // Connection queries
    OscMsgSenderAdvanced* getSender() const { return sender.get(); }
    bool isConnected() const;
    juce::IPAddress getUnitIPAddress() const;
    int getUnitPort() const;
    bool isConnectedToLocalOfflineEditor() const;
    bool isOfflineEditor() const;
    RscUser* getUser() const;
    RscUsersChannelSettings* getChannelSettings() const;
    juce::XmlElement* getStatusXml() const noexcept { return statusXml; }
    void setUser (RscUser* newUser);
    void setChannel (RscUsersChannelSettings* newChannel);

    // The device type of the connection's target, 1000 while it runs the demo unit; 0
    // without a connection.
    int getConnectedDeviceType() const;
    bool isConnectedDeviceType (int type) const;
    bool isConnectedDeviceTypeIn (std::initializer_list<int> types) const;

    //==============================================================================
    // User-mode gates
    bool isTechnicianAdmin();
    int getNumRemoteControlledDevices();
    bool isControllerMuteSoloAvailable() const;
    bool isDetailedInfoMode();
    bool isMaintenanceMode() const;

    // The setting "BetaFeatures", or the connection in Maintenance mode (45).
    bool areBetaFeaturesEnabled() const;

    // The connected unit's version as major * 10000 + minor * 100 + patch; 0 while no
    // status of the unit has been read.
    int getUnitVersionNumber() const;

    // Whether a channel's tone control is offered: beta features on and connected, then the
    // offline editor, the demo unit, or a second-generation unit from version 5.6.3 on.
    bool isChannelToneAvailable() const;

    //==============================================================================
    // Window and look-and-feel lookups
    MainVORNAappComponent* getMainComponent() const;
    static MainVORNAappComponent* findMainComponent (const OscGUIElement* element);
    float getChannelLevel (int channel) const;

    int getThemeUnitSize() const;
    int getThemeSpacing() const;
    int getThemeWideUnit() const;
    float getThemeScale() const;
    int getThemeMargin() const;
    int getThemeFontHeight (int style) const;
    juce::Font getThemeFont (int style) const;
    juce::Font getThemeBlackFont (int style) const;
    juce::Font getDefaultThemeFont() const;

    // Grid sizes in the look-and-feel's units: cells x base unit (or cell size) plus a gap
    // between cells and, with outer, around them; 0 without the look-and-feel.
    int getGridLength (int cells, int gap, bool outer) const;
    int getGridLengthForCellSize (int cells, int cellSize, int gap, bool outer) const;
    static float getCellLength (int total, int count, int gap, bool outer);
    int getThemeGap() const;
    juce::Font getThemeFontForHeight (float maxHeight) const;

    //==============================================================================
    // Edits of the bound mix, EQ summaries and console-mapping checks

    // Turns the stage positions of the selected three-dimensional channels (group < 0 all,
    // 666 the soloed visible ones) by delta degrees, except the excluded input.
    void rotateChannelAzimuths (float deltaDegrees, int group, int excludedInput, bool send);
    void mirrorChannelPositions (int group);

    // Keeps the mix's peak limits; when gain had to move, the mix's state goes to the
    // window's own handlers (nothing to the processor) and the answer is true.
    bool enforcePeakGainLimits();

    // A summary of a channel's (or the mix's) EQ bands: the value all bands share, else the
    // mixed value (template 2, root 0, intensity 1); without bands template 1, root 0,
    // intensity 1.
    int getChannelEqTemplate (int input);
    float getChannelEqRoot (int input);
    float getChannelEqIntensity (int input);
    int getUserEqTemplate();
    int getUserEqTemplateId() { return getUserEqTemplate(); }

    bool isInputRemoteMapped (int input);
    bool isOutputRemoteMapped (int output);

    // The channels of the bound mix that a group argument selects, in list order.
    juce::Array<RscUsersChannelSettings*> getSelectedChannels (int group) const;
    static constexpr int soloedChannelsGroup = 666;

    //==============================================================================
    // Connection wrappers
    int getReceivePort() const;
    bool isOfflineEditorActive() const;
    void sendMessagesToAddress (const std::vector<oscpkt::Message>& messages, const juce::IPAddress& address, int port);
    void wakeSendThread();
    static void preloadIcons (const juce::String& namePrefix);

    // The element's user is set, still exists and is not the placeholder "NOT CONNECTED".
    bool isUserConnected() const;
    bool hasConnectedUser() const { return isUserConnected(); }

    // An icon by name: an embedded SVG asset ("_svg" appended unless present or the name
    // holds "KioskMode"), else a copy of the off form for an "_on_" name, else an image
    // file of that name in the application-data folder, else the placeholder. With recolour
    // the design colours take the theme's button text colour. Never null; owned by the
    // cache until the last element is destroyed, so callers copy it.
    static juce::Drawable* getSvgIcon (const juce::String& name, bool recolour);

    // An icon whose name came from outside (a device's announcement, a mix's record): found
    // among the embedded icons only, never on the disk, and the placeholder for any other
    // name, so that names from the network neither scan folders nor grow the cache.
    static juce::Drawable* getKnownSvgIcon (const juce::String& name, bool recolour);

    //==============================================================================
    // The unit's network, Dante, interface cards, router ports and clock.
    juce::String getFixedIp() const;
    juce::String getFixedGateway() const;
    juce::String getFixedSubnet() const;
    juce::String getFixedDanteIp() const;
    juce::String getFixedDanteGateway() const;
    juce::String getFixedDanteSubnet() const;
    void setFixedDanteIp (const juce::String& ip, const juce::String& subnet, const juce::String& gateway);

    // The unit's "LocalIP" entries joined with "; ", optionally without the fixed address and
    // annotated " (Fixed)", " (Zeroconf)" or " (DHCP)"; "x" without them.
    juce::String getUnitIpDescription (bool dropFixed, bool annotate) const;
    juce::String getSubnetMismatchWarning() const;

    // One warning line per pair of a unit and an own address ("address/prefix" lists
    // separated by ";") that share a network under different prefix lengths.
    static juce::String describeSubnetMismatches (const juce::String& unitAddresses, const juce::String& ownAddresses);

    juce::String getTirneDanteProtocolVersion();
    juce::String getTirneDanteIp();
    juce::String getTirneDanteName();
    juce::String getDanteModuleLabel();
    juce::String getDanteDeviceName();
    bool isDanteAutoConnect();

    juce::String getInterfaceCardType (int slot) const;
    int getOptocoreOutputs (int slot) const;
    int getOptocoreInputs (int slot) const;
    int getOptocoreId (int slot) const;
    juce::String getAvbModuleEthernetMode (int slot) const;
    int getClockLockedOnPort (int slot, int port) const;
    bool hasInterfaceCardStatus() const;

    bool isRouterPortMuted (int id);
    bool hasRouterSignal (const juce::String& interfaceName);
    int getInterfaceChannelCount (const juce::String& interfaceName);
    int getInterfaceOutputChannelCount (const juce::String& interfaceName);
    int getClockValue();
    juce::String getClockSource() const;
    juce::String getClockStatusText();

    //==============================================================================
    // The unit's own settings and the console-link settings. In technician mode the
    // console-link getters read the unit's application settings (copying a value they find
    // into the connection) and the setters write them as well as the connection.

    // Replaces the key in the window's copy of "Settings" and sends it to the unit; false
    // without a tree, without "Settings" or after a lock time-out.
    bool setUnitSetting (const juce::String& key, const juce::String& value);
    void setProtectMixNamesInPersonalMode (bool protect);

    // Writes one key of the window's copy of the unit's "AppSettings"; nothing is sent.
    bool setRemoteAppSetting (const juce::String& key, const juce::String& value);

    int getDigiRedundancyMode();
    bool setDigiRedundancyMode (int mode);
    void toggleDigiRedundancyMode();
    juce::String getDigiIP();
    void setDigiIP (const juce::String& ip);
    juce::String getDigiIPBackup();
    void setDigiIPBackup (const juce::String& ip);
    juce::String getActiveDigiIP();
    juce::String getRedundancyConsoleIP();
    int getDigiPort();
    void setDigiPort (int port);
    int getDigiSyncDirection();
    void setDigiSyncDirection (int direction);
    int getDigiSyncMaster();
    void setDigiSyncMaster (int master);
    int getDigiMappingMode();
    void setDigiMappingMode (int mode);
    juce::String getOscTemplate();
    void setOscTemplate (const juce::String& templateName);
    bool isConsoleSyncActive();
    bool isLockedByConsoleSync();

    bool isConsoleNameReceived() const;
    bool isConsoleNameReceivedBackup() const;
    bool isAutoMappingAvailable() const;
    bool isAutoMappingCorrect() const;
    void setConsoleNameReceived (bool received);
    void setConsoleNameReceivedBackup (bool received);
    void setAutoMappingAvailable (bool available);
    void setAutoMappingCorrect (bool correct);
    void resetConsoleFlags();

    // The first translator's time-out counter and its variable "TimeoutCounter".
    static void setConsoleTimeoutCounter (int count);
    static int getConsoleTimeoutCounter();

    //==============================================================================
    // Level-warning thresholds and headphone sensitivity from the unit's settings.
    juce::String getThresholdsText();
    juce::StringArray getThresholdNames();
    LevelWarningThreshold getThresholdSettings (const juce::String& name);
    std::pair<float, float> getHeadphoneSensitivity();

    //==============================================================================
    // Options of the application settings (defaults without a connection), the
    // connection's mix icons and the diagnostic report of the window's connection.
    bool isRelativeGroupMixing() const;
    void setRelativeGroupMixing (bool on);
    bool isDemoModeAvailable() const;
    void setDemoModeAvailable (bool on);
    bool isShowAppsInConnectScreen() const;
    void setShowAppsInConnectScreen (bool on);
    bool isShowLostrepaneInConnectScreen() const;
    void setShowLostrepaneInConnectScreen (bool on);
    juce::String getLastFixedIpSetViaApp() const;
    void setLastFixedIpSetViaApp (const juce::String& cidr);
    bool hasMoreThan24Channels();
    juce::String getMixIcon (int output) const;
    void connectToConfiguredUnit();
    juce::String getConnectionInfoText();

    //==============================================================================
    // Help and the automatic interface test

    // Stores the help text as the component property "Tooltip": blanks folded, the shortcut
    // after "\n\nSHORTCUT: ", and "<w=" width ">" when width is above 0.
    static void setHelpTooltip (juce::Component& component, const juce::String& text, const juce::String& shortcut,
                                float width);

    // The window's help toggle (the main component's help button sets and clears it).
    static void setHelpFlag (bool on) noexcept;
    static bool isHelpFlagSet() noexcept;

    // The help flag set or the Alt key held: what the base's isHelpModeActive answers.
    static bool isGlobalHelpModeActive();

    void startTestMode (int intervalMs);
    void stopTestTimer();
    int getTestModeInterval() const noexcept { return testModeInterval; }
    void setTestModeInterval (int intervalMs) noexcept { testModeInterval = intervalMs; }
    static bool isGuiTestModeActive() noexcept;
    static void setGuiTestModeActive (bool active) noexcept;

    // Set once the first application window's main component is built.
    static void setMainWindowCreated (bool created) noexcept;
    static bool isMainWindowCreated() noexcept;

    // The one framework tooltip window that every element shares.
    juce::TooltipWindow* getTooltipWindow() const noexcept { return tooltipWindow; }

    //==============================================================================
    // The status tree (root "VORNA:gorvel"), read through these only.

    // The process-wide lock of every window's status tree; entries are tried for 2000 ms.
    static RscReadWriteLock& getStatusLock() noexcept;
    static constexpr juce::uint32 statusLockTimeoutMs = 2000;

    juce::String getUnitErrorCode();
    juce::StringArray getUnitSoftwareVersionParts();
    int getDspFirmwareVersion();
    juce::String getUnitMacAddress();
    float getHardwareVersion();
    bool isFirstGenControlSurface();
    bool isSecondGenControlSurface();
    juce::PropertySet getUnitSettings();
    juce::String getUnitSettingText (const juce::String& key, const juce::String& defaultValue) const;
    int getUnitSettingInt (const juce::String& key, int defaultValue) const;
    int getNumberOfInputsFromStatus() const;
    int getNumberOfUsers() const;
    juce::String getMachineId();
    juce::String getUnitSerialNumber();
    juce::Time getJqzUpdateTime();
    bool isProtectMixNamesInPersonalMode();
    bool isUsbFormatRunning();
    bool isUsbFormatFinished();
    bool isUsbPartitionMounted (const juce::String& partition);
    bool hasUsbUpdateFiles();
    bool isUsbFirstPartitionFat();
    int getUsbPartitionCount();
    juce::PropertySet getDanteStatus();
    juce::PropertySet getAppRemoteVars();
    juce::PropertySet getRemoteAppSettings();
    int getNumberOfRemoteClients() const;
    float getFirmwareDownloadProgress();
    bool isClockLocked();
    bool isClockStatusShown();
    juce::String getLastLocalPreset();
    bool isStatusOfflineEditor();
    int getUnitLogLevel();

    //==============================================================================
    // Update state, USB drive, version and unit settings.
    juce::String getUsbUpdatePackageVersion();
    juce::String getInternalUpdatePackage();
    juce::String getAvailableFirmwareVersion();
    juce::String getOtaBranch();
    bool isUsbUpdateAvailable();
    bool isInternalUpdateZipPresent();
    bool isFirmwareUpdateAvailable();
    bool isRemoteUpdateAvailable();
    float getFirmwareUpdateProgress();
    bool isFirmwareUpdateRunning();

    // The package's own address when it is a web address, else the one built from the
    // update server; fromUpdateServer always gives the built one.
    juce::String getFirmwareUpdateUrl (bool fromUpdateServer);
    static juce::String getUpdateServerHost();

    int getUsbDriveState();
    bool isUsbDriveReady();
    juce::String getUsbDriveStatusText();
    bool hasErrorCodeBit (int bit);

    juce::String getDigitalBoostText();
    int getAutoLockDevicesToMix();
    int getIgmpQuerier();
    int getIgmpSnooping();
    int getDanteVlanId();
    int getControlVlanId();
    juce::String getHeadphoneGain();
    bool isAllowMulticasts();
    bool isAutoUpdateInterfaceCards();
    int getAutoUpdateControlSurfaces();
    bool isMadiEnabled();
    int getSampleRateMode();
    float getMicBoost();
    bool isEqEnabled();
    juce::String getUnitName();
    int getUnitNameNumber();
    bool isMadiBidirectional();
    float getMasterPotiVolumeDb();
    juce::String getUnitSystemTime();
    juce::StringPairArray getBinauralTypeOptions();
    juce::StringPairArray getStereoTypeOptions();

    // "x.y.z" from a text holding "package-x.y.z.VORNAupdate2"; "0.0.0" when it holds none.
    static juce::String packageVersionFromName (const juce::String& text);
    static int countUsbDrives (const juce::XmlElement* blkid, const juce::XmlElement* lsusb);

    // The firmware-download percentage read from a download status text: 100 when it
    // contains "finished", -1 without a "%".
    static float parseDownloadProgress (const juce::String& statusText);

    // The non-blank lines of an element's text.
    static juce::StringArray getTextLines (const juce::XmlElement& element);

private:
    void setConsoleFlag (OscMsgSenderAdvanced::ConsoleFlag flag, const char* variable, bool value);
    bool readRemoteAppSetting (const char* key, juce::String& value);
    juce::String getConsoleText (const char* key, const juce::String& technicianDefault,
                                 juce::String (OscMsgSenderAdvanced::*get)(),
                                 bool (OscMsgSenderAdvanced::*set)(const juce::String&));
    int getConsoleInt (const char* key, int technicianDefault, int (OscMsgSenderAdvanced::*get)(),
                       bool (OscMsgSenderAdvanced::*set)(int));

    // Stores a console-link value in the connection and, in technician mode, in the
    // processor's application settings.
    template <typename Value>
    void setConsoleValue (const char* key, const Value& value, bool (OscMsgSenderAdvanced::*set)(Value))
    {
        if (auto* connection = sender.get())
            (connection->*set) (value);

        if (isTechnicianModeRefreshed (false))
            setRemoteAppSetting (key, juce::String (value));
    }

    template <typename Value>
    void setConsoleValue (const char* key, const Value& value, bool (OscMsgSenderAdvanced::*set)(const Value&))
    {
        if (auto* connection = sender.get())
            (connection->*set) (value);

        if (isTechnicianModeRefreshed (false))
            setRemoteAppSetting (key, juce::String (value));
    }

    juce::String readReadyTirneDante (const char* attribute);
    const juce::XmlElement* findReadyCardPort (int slot, bool needsDetails) const;
    int readCardDetail (int slot, const juce::String& attribute, int missing) const;
    int countInterfaceChannels (const juce::String& name, bool outputs, int line);
    bool getBoolOption (const char* key) const;
    void setBoolOption (const char* key, bool on);

    // The status entry (child of the first "Status" child) whose "Name" is name.
    static juce::XmlElement* findStatusEntry (const juce::XmlElement* tree, const juce::String& name);
    static juce::XmlElement* findSettingsEntry (const juce::XmlElement* tree, const juce::String& key);
    static juce::PropertySet readPropertyList (const juce::XmlElement* list);
    juce::PropertySet readEntryPropertyList (const juce::String& entry, const juce::String& child, int line);
    juce::XmlElement* findUsbChild (const char* tag) const;
    juce::String getStatusEntryAttribute (const juce::String& entry, const juce::String& attribute) const;
    juce::String readLockedSetting (const juce::String& key, const juce::String& missing, int line);
    juce::StringPairArray readTypeOptions (const char* entryName, int line);
    bool isRemoteMapped (bool input, int number);

    // The lines of a child of the "USBStatus" entry, read under the status lock; false when
    // the lock timed out or there is no such child.
    bool readUsbLines (const char* tag, int line, juce::StringArray& lines);

protected:
    juce::WeakReference<OscMsgSenderAdvanced> sender;
    int testModeInterval = 1000;
    int interactionHoldOff = 1000;

private:
    juce::TooltipWindow* tooltipWindow = nullptr;
    juce::uint32 lastInteractionTime = 0;
    juce::uint32 lastRefreshTime = 0;
    juce::uint32 minimumRefreshInterval = 100;
    juce::WeakReference<RscUser> user;
    juce::WeakReference<RscUsersChannelSettings> channel;
    juce::XmlElement* statusXml = nullptr;
    bool refreshPending = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OscGUIElement)
    JUCE_DECLARE_NON_COPYABLE (OscGUIElement)
};

// The component itself when it is an element, else its nearest parent that is one.
OscGUIElement* findOscGUIElementOf (juce::Component* component);

// Starts and stops the automatic interface test for every live element.
void startGuiTestMode (int intervalMs);
void stopGuiTestMode();

// Notes the user's interaction now; the screen saver's idle test reads it.
void noteUserActivity();

// The number of live elements.
int getNumLiveGuiElements();
