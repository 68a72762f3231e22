#pragma once

#include "ConnectionChangeKind.h"
#include "messaging/OscMsgSender.h"
#include "messaging/RscCriticalSection.h"
#include "model/RscUserList.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

class VORNAdeviceConfig;

// The connection of one application window to one processor, or to the in-process engine,
// which answers the same protocol. It extends the send thread with what describes the
// connection: the target and the selected mix, the user mode and the access password, the
// processor's model, firmware and configuration, the lists the processor reports, the
// registry of announced devices ("known users", one property set per mix), and the
// operations that search, connect, switch mix, reconnect and start the in-process engine.
//
// The message thread (screens, timers) and the window's OSC handler thread both call in.
// Each list has its own timed lock; scalars are atomic and texts are replaced whole.
class OscMsgSenderAdvanced : public OscMsgSender
{
public:
    // One record of the registry (and of the snapshot list). Queries hand out shared,
    // read-only records: a record stays valid for whoever holds it; only the connection
    // writes it, under the set's own lock.
    using Record = std::shared_ptr<const juce::PropertySet>;
    using KnownUser = Record;

    // Records beyond this many are dropped (one log line when the bound bites), and so are
    // records beyond maxKnownUsersPerAddress of one address (a unit announces at most 64
    // mixes) and beyond maxKnownUserBytes of texts in all.
    static constexpr int maxKnownUsers = 4096;
    static constexpr int maxKnownUsersPerAddress = 128;
    static constexpr size_t maxKnownUserBytes = 8u * 1024u * 1024u;

    // The bytes the registry's texts hold, as its bound counts them.
    size_t getKnownUserBytes() const;

    // Announced texts beyond this length are refused (one log line when the bound bites).
    static constexpr int maxAnnouncedTextLength = 1024;

    // The error-code bits the registry uses: a device name announced by two serials, and a
    // mix of a unit that the window could not reach at its address.
    static constexpr int duplicateNameErrorBit = 4;
    static constexpr int addressErrorBit = 17;

    // Subnets with a shorter prefix than this are not searched host by host.
    static constexpr int shortestSearchedPrefix = 16;

    OscMsgSenderAdvanced();
    ~OscMsgSenderAdvanced() override;

    //==============================================================================
    // Construction and identity
    RscUserList& getUserList() noexcept { return userList; }
    juce::String getPassword() const;

    // The application's own version "5.6.12" as a number: 50612.
    static int getAppVersionNumber();

    juce::String getDeviceSortKey() const;
    void setDeviceSortKey (const juce::String& key);

    // The port of the window's receive server (0 until the shell stores the one it bound).
    void setReceivePort (int port) noexcept { receivePort = port; }
    int getReceivePort() const noexcept { return receivePort.load(); }

    // The number of console links registered with this window.
    void setNumRemoteConsoles (int n) noexcept { numRemoteConsoles = n; }
    int getNumRemoteConsoles() const noexcept { return numRemoteConsoles.load(); }

    //==============================================================================
    // User mode
    int getTechnicianMode() const override { return technicianMode.load(); }

    // Accepts 10, 15, 20, 30, 40, 45 and 90; see the source for the sequence it runs.
    virtual void setTechnicianMode (int mode);

    bool isConsoleSyncActive();
    bool hasRemoteConsoles() const noexcept { return getNumRemoteConsoles() > 0; }

    // The console setting "digiSyncDirection", read once (created empty, reading 0, when missing).
    int getDigiSyncDirection();
    bool setDigiSyncDirection (int direction);

    //==============================================================================
    // Console-link settings: each cached here, read from the application settings the first
    // time (created with its default when missing) and written back and saved when set.
    juce::String getDigiIP();
    bool setDigiIP (const juce::String& address);
    juce::String getDigiIPbackup();
    bool setDigiIPbackup (const juce::String& address);
    int getDigiPort();
    bool setDigiPort (int port);
    int getDigiRedundancyMode();
    bool setDigiRedundancyMode (int mode);
    int getDigiSyncMaster();
    bool setDigiSyncMaster (int master);

    // 1 (manual) for a template that is not a DiGiCo one; a stored value other than 1, 2
    // or 3 becomes 2.
    int getDigiMappingMode();
    bool setDigiMappingMode (int mode);
    juce::String getOscTemplate();
    bool setOscTemplate (const juce::String& templateName);

    // The four console-link flags, all false at start.
    enum class ConsoleFlag
    {
        nameReceived,
        nameReceivedBackup,
        autoMappingAvailable,
        autoMappingCorrect
    };

    bool getConsoleFlag (ConsoleFlag flag) const noexcept { return consoleFlags[(size_t) flag].load(); }
    void setConsoleFlag (ConsoleFlag flag, bool value) noexcept { consoleFlags[(size_t) flag] = value; }

    // The processor's compressed-user-info flag, as its input meters report it.
    void setCompressedUserInfo (bool compressed) noexcept { compressedUserInfo = compressed; }
    bool isCompressedUserInfo() const noexcept { return compressedUserInfo.load(); }

    //==============================================================================
    // Processor identity
    bool setUnitVersion (int major, int minor, int patch);
    void getUnitVersion (int& major, int& minor, int& patch) const;
    int getUnitVersionMajor() const;
    int getUnitVersionMinor() const;
    int getDeviceFirmwareVersionNumber() const;
    juce::String getDeviceFirmwareVersionString() const;

    int getDeviceType() const;
    void setDeviceType (int type);

    // The configuration of the connected processor's model; made (the demo-mode model) when
    // there is none. A configuration lives while anyone holds it: a model change retires the
    // old one into a list of the last five, which then drops its oldest reference.
    std::shared_ptr<VORNAdeviceConfig> getDeviceConfig();
    int getNumRetiredDeviceConfigs() const;

    bool isSecondGenerationDevice() const;
    bool isDemoMode() const;
    bool isOfflineEditor() const;
    bool isOfflineEditorStarted() const noexcept { return offlineEditorStarted.load(); }
    bool isConnected() const noexcept { return connected.load(); }
    int getSelectedOutput() const noexcept { return selectedOutput.load(); }

    // The name of the selected mix ("Name" of its known-user record).
    juce::String getSelectedMixName() const;

    bool isMixChosenByUser() const;
    void setMixChosenByUser (bool chosen);

    // A mix has been selected (output above 0) and its state has not arrived yet: the mix
    // chosen and not yet applied. Ending it notifies USERCHANGED.
    bool isUserSwitchPending() const { return isMixChosenByUser(); }
    void setUserSwitchPending (bool pending) { setMixChosenByUser (pending); }

    void setTarget (const juce::IPAddress& address, int port);
    juce::IPAddress getTargetAddress() const;
    int getTargetPort() const noexcept { return targetPort.load(); }
    bool hasConnectionTarget() const;

    bool isTrackerThisApp() const noexcept { return trackerIsThisApp.load(); }
    void setTrackerIsThisApp (bool isThisApp) noexcept { trackerIsThisApp = isThisApp; }
    bool isLockToMix() const;

    // Set by the shell from the connected processor's meter messages.
    bool isMulticastArriving() const noexcept { return multicastArriving.load(); }
    void setMulticastArriving (bool arriving) noexcept { multicastArriving = arriving; }

    //==============================================================================
    // Lists reported by the processor
    void addToPresetList (const juce::String& name);
    juce::StringArray getPresetList() const;
    void clearPresetList();
    bool isPresetListed (const juce::String& name) const;

    juce::String getActivePreset() const;
    void setActivePreset (const juce::String& name);

    void setSnapshotEntry (int index, int count, const juce::PropertySet& entry);
    Record getSnapshotById (int id) const;
    Record getSnapshot (int index) const;
    int getNumSnapshots() const;
    void removeSnapshot (int index);
    void clearSnapshots();

    void addTrackerName (const juce::String& name);
    void addActiveTrackerName (const juce::String& name);
    juce::StringArray getTrackerNames() const;
    juce::StringArray getActiveTrackerNames() const;
    void clearTrackerLists();

    //==============================================================================
    // Known-device registry
    bool updateKnownUser (juce::PropertySet announcement);

    static int compareKnownUsers (const juce::String& sortKey, const juce::PropertySet& a, const juce::PropertySet& b);
    int findKnownUserInsertIndex (const juce::String& sortKey, const juce::PropertySet& record) const;
    void sortKnownUsers (const juce::String& sortKey);

    KnownUser getKnownUser (int index, const juce::String& filter, int mode) const;

    // Every record in the registry's order, taken under the registry's lock in one pass, so
    // that the count and the records agree; false when the lock stayed busy for timeoutMs.
    bool copyKnownUsers (std::vector<KnownUser>& records, juce::uint32 timeoutMs) const;
    int getNumKnownUsers (const juce::String& filter, int mode) const;
    static bool isKnownUserVisibleForMode (const juce::PropertySet* record, int mode);

    int getNumSelectableUsers (const juce::String& filter, int mode, bool includeSecondaries) const;
    int getNumSelectableUsersForMusician (const juce::String& filter) const;
    int getNumSelectableUsersWithSecondaries (const juce::String& filter, int mode) const;

    KnownUser getCurrentKnownUser() const;
    juce::PropertySet copyCurrentKnownUser() const;
    // Removes one key from the connected mix's record; false when there is no such record.
    bool removeCurrentKnownUserValue (const juce::String& key);

    KnownUser findKnownUser (int output, const juce::String& text) const;
    int findKnownUserIndex (int output, const juce::String& text) const;
    bool findKnownUserByName (const juce::String& deviceName) const;

    juce::String getAddressForDeviceName (const juce::String& deviceName) const;
    juce::String getDeviceNameForAddress (const juce::String& address) const;
    int getDeviceTypeForName (const juce::String& deviceName) const;
    juce::String getDeviceSerialForName (const juce::String& deviceName) const;
    int getDeviceVersionNumberForName (const juce::String& deviceName) const;
    bool isKnownAddress (const juce::String& address) const;
    juce::StringArray getRemoteDeviceAddresses() const;
    juce::StringArray getKnownUserNames() const;
    void removeKnownUser (int index);
    bool hasKnownUserWithoutAddressError (const juce::String& serial) const;

    //==============================================================================
    // Known-device upkeep and cascaded units
    void cleanUpKnownUsers (bool removeAll, bool searchAgain);
    void rebuildSecondaryDevices();
    bool isKnownUserOnConnectedUnit (const juce::PropertySet& record) const;
    bool isKnownUserOnTargetOrSecondary (const juce::PropertySet& record) const;
    bool isTargetOrPlainSecondaryAddress (const juce::IPAddress& address) const;
    bool isTargetOrSecondaryAddress (const juce::IPAddress& address) const;
    void sendToSecondaryDevices (const oscpkt::Message& message, bool withoutId, int kind);

    //==============================================================================
    // Server search and list requests
    void searchForServers (bool force, const juce::String& address, bool alsoGlobalBroadcast);
    oscpkt::Message makeConnectRequestMessage() const;
    void sendConnectRequest (const juce::IPAddress& address, int port);
    // A connect request to one address, or to every host of "address/prefix"; false (one
    // log line) when the subnet's prefix is shorter than shortestSearchedPrefix.
    bool searchSubnet (const juce::String& text);
    void requestUserList (bool force);
    void requestListOfSnapshots();
    void requestUserInfo (bool force);
    void sendCurrentTime (bool flag);

    // Counts the changes of the mix ("/Vg/ui/" messages) that this window's screens sent to
    // the unit. A mix state received while the count was lower was built before the latest
    // of them reached the unit.
    void noteMixChangeSent() noexcept { ++mixChangesSent; }
    juce::uint32 getMixChangesSent() const noexcept { return mixChangesSent.load(); }
    // The count when user info was last asked for: the answer to that request, sent after
    // those changes, was built with them. A state that arrives while a later change has been
    // sent with no request after it may have been on its way before the unit took that change.
    juce::uint32 getMixChangesAtLastRequest() const noexcept { return mixChangesAtRequest.load(); }

    //==============================================================================
    // Connect, user switch and reconnect
    void connectToDevice (const juce::IPAddress& address, int port, int output, const juce::String& password);
    void switchUser (int output, bool force);
    void setConnectionState (bool isNowConnected, bool force, const juce::String& reason);
    void reconnect (bool force);
    void disconnect (bool forget);

    // The in-process engine has the window's record bound to no mix (its "/VORNAapp/disconnect"):
    // the window says it is not connected and keeps its target and mix, and its user-switch
    // retry switches again until the engine confirms. Nothing else of the connection changes.
    void awaitLocalSwitchConfirmation (const juce::String& reason);
    void changeDevice (const juce::String& deviceName, const juce::String& address, int output, const juce::String& reason);
    void setPassword (const juce::String& newPassword);

    //==============================================================================
    // Offline editor and demo (each start waits on the calling thread: ~200 ms, ~850 ms)
    void startDemoMode();
    void startOfflineEditor();
    void stopOfflineEditor();

    //==============================================================================
    // Control-surface follow mode and throughput test
    juce::String getLostrolTargetName() const;
    juce::String resolveLostrolTargetAddress() const;
    void setLostrolTarget (const juce::String& name, const juce::String& address);
    void clearLostrolTarget();
    void applyLostrepaneToLostrol();

    // Blocks the calling thread for one second.
    void runOscThroughputTest (int limit);

    //==============================================================================
    // For tests: the offline-editor and demo flags without starting the engine.
    void setLocalEngineStartedForTesting (bool offlineEditor, bool demo) noexcept;

private:
    template <typename Value>
    class Guarded
    {
    public:
        explicit Guarded (Value initial = {}) : value (std::move (initial)) {}
        Value get() const                 { const juce::SpinLock::ScopedLockType sl (lock); return value; }
        void set (const Value& newValue)  { const juce::SpinLock::ScopedLockType sl (lock); value = newValue; }

    private:
        mutable juce::SpinLock lock;
        Value value;
    };

    // A record with the values the registry's walks read, kept beside it so that a walk
    // over thousands of records touches no property set.
    struct Entry
    {
        explicit Entry (std::shared_ptr<juce::PropertySet> set);
        void refresh();

        std::shared_ptr<juce::PropertySet> record;
        juce::String deviceName, serial, address;
        int output = 0, deviceType = 0;
        juce::int64 lastHeard = 0, errorBits = 0;
        size_t bytes = 0;
        bool addressError = false;
    };

    using RecordList = std::vector<Entry>;

    static juce::int64 now();
    bool isThisMachine (const juce::IPAddress& address) const;
    bool targetIsThisMachine() const;
    juce::String getTargetText() const;
    void sendToTarget (const oscpkt::Message& message);
    void sendToEngine (const oscpkt::Message& message);
    void connectToLocalEngine();
    juce::String readStoredPassword() const;
    juce::String lostrolKey (const char* prefix) const;

    bool isAnnouncementAcceptable (const juce::PropertySet& announcement);
    bool hasRoomForRecord (const juce::String& address);
    void refreshFromConnectedRecord (const juce::PropertySet& record);
    void markDuplicateNames (juce::PropertySet& announcement, const juce::String& deviceName, const juce::String& serial);
    void insertNewRecord (const juce::PropertySet& announcement, int deviceType, const juce::String& deviceName,
                          bool& cascadeChanged);
    int findEntryIndex (int output, const juce::String& text) const;
    int insertIndexFor (const juce::String& sortKey, const juce::PropertySet& record) const;
    bool isBefore (const Entry& x, const Entry& y) const;
    bool isInOrderAt (size_t index) const;
    void reconnectToRememberedDevice (const juce::String& deviceName, const juce::String& address, int port, int output);
    void addCascadeMembers (const juce::String& deviceName, const juce::String& serial, const juce::String& address,
                            int port, int deviceType);
    bool recordMatches (const juce::PropertySet& record, const juce::String& filter, int mode) const;
    void removeStaleKnownUsers();
    void removeAllKnownUsers (bool searchAgain);
    // Asks every unit of the known mixes again, keeping the records meanwhile.
    void searchKnownAddressesAgain();

    RscUserList userList;

    RecordList knownUsers;
    RscCriticalSection knownUsersLock;

    std::vector<std::shared_ptr<juce::PropertySet>> snapshots;
    RscCriticalSection snapshotsLock;

    juce::StringArray presetNames;
    RscCriticalSection presetNamesLock;

    // The two tracker lists are written by the handler thread and read by the message
    // thread, so they share a lock too.
    juce::StringArray activeTrackerNames, trackerNames;
    juce::CriticalSection trackerNamesLock;

    std::atomic<bool> connected { false };
    Guarded<juce::Array<int>> unitVersion;
    Guarded<juce::String> userName;
    std::atomic<int> selectedOutput { -1 };
    Guarded<juce::String> lastPassword;
    std::atomic<int> technicianMode { 20 };
    std::atomic<bool> trackerIsThisApp { true };
    Guarded<juce::String> deviceSortKey;
    std::atomic<bool> mixChosenByUser { false };
    std::atomic<juce::uint32> mixChangesSent { 0 };
    std::atomic<juce::uint32> mixChangesAtRequest { 0 };
    std::atomic<int> deviceType { 200 };
    Guarded<juce::String> activePreset;
    Guarded<juce::String> password;
    std::atomic<bool> multicastArriving { false };
    std::atomic<bool> autoReconnect { true };
    std::atomic<juce::uint32> lastUserListRequest { 0 };
    std::atomic<juce::int64> lastSearchTime { 0 };
    std::atomic<bool> offlineEditorStarted { false };
    std::atomic<bool> demoStarted { false };

    std::shared_ptr<VORNAdeviceConfig> deviceConfig;
    std::deque<std::shared_ptr<VORNAdeviceConfig>> retiredDeviceConfigs;
    juce::CriticalSection deviceConfigLock;

    std::atomic<juce::int64> reconnectNotBefore { 0 };
    Guarded<juce::IPAddress> targetAddress;
    std::atomic<int> targetPort { 0 };

    std::atomic<int> receivePort { 0 };
    std::atomic<int> numRemoteConsoles { 0 };
    std::atomic<int> digiSyncDirection { -1 };
    Guarded<juce::String> digiIP, digiIPbackup, oscTemplate;
    std::atomic<int> digiPort { 0 }, digiRedundancyMode { 0 }, digiSyncMaster { -1 }, digiMappingMode { 0 };
    std::array<std::atomic<bool>, 4> consoleFlags {};
    std::atomic<bool> compressedUserInfo { false };

    // Whether the registry is in the order of the sort key (an insertion at its place keeps it).
    bool knownUsersSorted = true;

    // Each bound logs once until the registry is reset.
    std::atomic<bool> registryFullLogged { false }, longTextLogged { false }, reconnectElsewhereLogged { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (OscMsgSenderAdvanced)
    JUCE_DECLARE_NON_COPYABLE (OscMsgSenderAdvanced)
};

/** "NO Redundancy" (0), "Console A active" (1), "Console B active" (2); the empty text otherwise. */
juce::String getRedundancyModeText (int mode);
