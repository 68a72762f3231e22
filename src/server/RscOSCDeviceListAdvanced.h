#pragma once

#include "CredentialsStore.h"
#include "EngineSourceFilter.h"
#include "MeterPacker.h"
#include "PasswordCheckQueue.h"
#include "PasswordRefusalBackoff.h"
#include "PendingUserListBroadcast.h"
#include "RscOSCDeviceList.h"
#include "UserInfoAnnouncements.h"
#include "WaitingClients.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class Convolver;
class RscUser;
class RscUserList;

// The engine's list of connected clients: the one object through which the engine receives
// every control message, keeps the clients' records (listed ones, and those of other
// computers that wait for their first user switch), answers and announces, relays changes
// to the other clients of a mix, sends meters and user lists on the meter cycle, and checks
// access rights. The engine creates one with three worker threads; packets of one source
// always run on the same worker, in order.
class RscOSCDeviceListAdvanced : public RscOSCDeviceList
{
public:
    // An application instance of this computer announced to other computers.
    struct LocalAppInstance
    {
        int key = 0;
        juce::String name;
        juce::int64 validUntil = 0; // ms since 1970
    };

    static constexpr const char* listNameText = "RemoteListAdv";
    static constexpr int remoteMode = 90;
    static constexpr int defaultRequestedMode = 40;
    static constexpr int remoteModeErrorCode = 13;
    static constexpr int instanceNotConnectedErrorCode = 5;
    static constexpr int defaultMaxSnapshots = 300;

    // numWorkerThreads: 3 for the engine, 1 for an application window's local list.
    explicit RscOSCDeviceListAdvanced (int numWorkerThreads);
    RscOSCDeviceListAdvanced (int numWorkerThreads, const juce::File& credentialsFile);
    ~RscOSCDeviceListAdvanced() override;

    // The mixes; set by the owner right after construction. Until then every operation
    // that needs them does nothing. The pointer may be set again while the workers and the
    // cycle run: each of them reads it once per call and uses that list to the call's end.
    // Setting it frees nothing: the owner keeps every list it ever set alive until this
    // device list is gone (the engine's list is a member declared before its device list).
    void setUserList (RscUserList* list) noexcept { userListPointer.store (list, std::memory_order_release); }
    RscUserList* getUserList() const noexcept { return userListPointer.load (std::memory_order_acquire); }

    //==============================================================================
    // Message intake.
    void queueOscPacket (HandleOSC::Ptr packet) override;
    bool handleOSC (const juce::String& source, const oscpkt::Message& message, const OscAddress& address,
                    bool relayed) override;
    void idleHook() override {}
    // The engine's meter thread, every meter interval: the cycle with the convolution host's meters.
    void sendPeriodicUpdates (Convolver* meterSource) override;
    bool cleanUpDevice (const RscOSCDevice* spare) override;

    // The worker a source's packets run on: the 32-bit text hash of its last character.
    static int getWorkerIndexForSource (const juce::String& source, int numWorkers);
    int getNumWorkerPools() const noexcept { return (int) workerPools.size(); }
    int getNumberOfPools() const noexcept { return getNumWorkerPools(); }

    //==============================================================================
    // Clients of other computers that have not switched to a user yet.
    DevicePtr findWaitingDevice (const juce::String& key) const;
    // The listed record of the key, else the waiting one; listed tells which.
    DevicePtr findRecord (const juce::String& key, bool* listed = nullptr) const;
    DevicePtr takeWaitingDevice (const juce::String& key);
    // False, keeping nothing, when the bounds of the waiting clients refuse the record.
    bool addWaitingDevice (DevicePtr device, const juce::IPAddress& sourceAddress);
    bool addWaitingDevice (DevicePtr device);
    // Whether another answer to a waiting client's connect request from that address may go out.
    bool mayAnswerWaiting (const juce::IPAddress& sourceAddress);
    std::vector<DevicePtr> getWaitingDevices() const;
    int getNumWaitingDevices() const;

    // The user a message is meant for: the mix after "/Vg/ui/", else the sender's user.
    RscUser* findAddressedUser (const oscpkt::Message& message, const juce::String& senderKey) const;

    // Sends a copy with "/Relayed" appended to every listed application that shows the
    // user's mix (or is above mode 40), wants relays, is not the sender and lies within the
    // version and mode bounds (lowest included, bound excluded).
    void relayMessage (const oscpkt::Message& message, const juce::String& senderKey, RscUser* user,
                       int lowestVersion, int versionBound, int lowestMode, int modeBound);

    virtual void sendToAllApps (const oscpkt::Message& message);
    virtual void sendProgressToAllApps (float progress);

    // Test routine of the snapshot test run: random levels, mutes, solos, positions and modes.
    void randomiseUsers();

    //==============================================================================
    // Meter and user-list cycle.

    // The meter readings the cycle sends; the engine sets its convolution host here.
    void setMeterSource (MeterPacker::Source* source) noexcept { meterSource = source; }

    // One pass of the cycle: meters, announcements, a pending broadcast.
    void runPeriodicCycle();

    void scheduleUserListBroadcast (bool sendUserInfo, bool sendUserList, bool sendSnapshotList,
                                    bool sendAllUserMessages);
    PendingUserListBroadcast& getPendingUserListBroadcast() noexcept { return pendingBroadcast; }
    void runUserListBroadcast();
    void rebuildUserInfoMessages();
    void sendUserInfoMessagesTo (const juce::IPAddress& address, int port);
    void sendUserListToDevice (RscOSCDevice* device);
    void sendLocalAppInstances (RscOSCDevice* device);
    void sendVersionMismatch (RscOSCDevice* device);
    void sendSnapshotList (RscOSCDevice* device);

    int getNumCachedAnnouncements() const;
    std::vector<oscpkt::Message> getCachedAnnouncements() const;

    // Registers (or renames) an application instance of this computer for 10 s.
    void registerLocalAppInstance (int key, const juce::String& name);
    std::vector<LocalAppInstance> getLocalAppInstances() const;

    // Where copies for 255.255.255.255 go; replaceable for tests (no broadcast address there).
    using BroadcastSender = std::function<void (int port, oscpkt::Message message)>;
    void setBroadcastSenderForTesting (BroadcastSender sender) { broadcastSender = std::move (sender); }

    //==============================================================================
    // Access rights.

    // 90, 40, 30 or 20 by the credentials; 90 for any password while passwords are not
    // enforced (inside the desktop application).
    int getLevelForPassword (const juce::String& password) const;
    juce::int64 getShowPasswordHash() const;
    CredentialsStore& getCredentials() noexcept { return *credentials; }
    juce::PropertySet& getAccessLevels() noexcept { return accessLevels; }

    // The desktop application's own engine grants every password level 90, and so serves
    // only this computer (getSourceFilter); a unit enforces them and serves every sender.
    void setEnforcesPasswords (bool shouldEnforce) noexcept
    {
        enforcesPasswords = shouldEnforce;
        sourceFilter->setServesOnlyThisComputer (! shouldEnforce);
    }

    bool getEnforcesPasswords() const noexcept { return enforcesPasswords; }

    // The test of the engine's receive server: which senders the engine serves.
    OscMessageHandler::MessageFilter getSourceFilter() const { return EngineSourceFilter::asMessageFilter (sourceFilter); }

    // The one rule of what counts as the local application, used wherever that is asked:
    // a message from this computer (the in-process source, loopback or an own address)
    // whose record, if it names one, lies on this computer too. A copy of a remote
    // client's content made inside this process therefore never counts as local.
    static bool isLocalClient (const RscOSCDevice* device, const juce::IPAddress& sourceAddress);

    // Whether a message from the source speaks for the record its identifier names: the
    // record's own address, or this computer (the in-process copies and retries made on a
    // client's behalf). A mode is granted to the address that earned it; the same identifier
    // from anywhere else holds no rights of the record and does not act as it.
    static bool speaksForRecord (const RscOSCDevice* device, const juce::IPAddress& sourceAddress);

    // The mode that a client reaches without a password: the requested one for the local
    // application or while no password is set.
    int getModeWithoutPassword (int requestedMode, bool localApplication) const;

    // Where passwords are evaluated, off the dispatcher's workers and throttled per source.
    PasswordCheckQueue& getPasswordChecks() noexcept { return passwordChecks; }

    // Whether the source has a password check under way, with its later messages waiting behind it.
    bool isWaitingForPasswordCheck (const juce::String& source) const;

    // The engine's and the hardware layer's commands wait behind their source's password check:
    // while the source has one queued or under way (or its held messages are still replayed),
    // a handler hands its rights-gated command here and it comes back to that handler, in
    // order, once the check and the messages before it are done, so that it meets the rights
    // the check gave. True when the command was taken (the handler does nothing more with
    // it); false when it runs now.
    bool deferBehindPasswordCheck (OscMessageHandler& handler, const juce::String& source,
                                   const oscpkt::Message& message, const OscAddress& address, bool relayed);

    // Messages a source may have waiting behind a password check: at most this many password
    // attempts (the newest; older ones are dropped) and this many messages in all.
    static constexpr int maxHeldPasswordAttempts = 2;
    static constexpr int maxHeldMessages = 256;

    //==============================================================================
    // The log request, the tracker and MIDI commands and the engine's test hooks (control
    // addresses), and the sensors' orientations and status (addresses outside them). The
    // log request, the relay to all applications and the test hooks need Admin mode or the
    // local application.
    bool handleLogTrackerAndTestCommands (struct DispatchContext& context);
    bool handleTrackerAndSensorMessages (struct DispatchContext& context);

    // Where the log request reads the unit's status tree. The engine attaches itself and, while
    // its hardware layer lives, a source of the tree; it clears the source (which waits for a
    // running request) before the layer goes.
    using HardwareStatusSource = std::function<std::unique_ptr<juce::XmlElement>()>;
    void setHardwareStatusSource (bool engineAttached, HardwareStatusSource source);

    // The first three parts of the addresses of the remote-devices test run's records
    // ("192.168.3." unless a test moves them).
    static void setTestRunAddressBase (const juce::String& base);

    // The counts "/Vq/control/oscStats" carries: datagrams waiting at the engine's receive
    // server and in its handlers, the jobs of each of this list's workers, the messages in
    // the process sender's queue, and the datagrams and messages alive in the process.
    juce::Array<int> getOscQueueCounts() const;

    // The throughput test announces at most this many packets; the memory test holds at most
    // this many kilobytes.
    static constexpr int maxTestPackets = 100000;
    static constexpr int maxTestMemoryKilobytes = 512 * 1024;

private:
    friend struct DispatchContext;

    // Wall-clock milliseconds that follow the test clock's advances too.
    static juce::int64 wallClockMs();
    // A DEBUG line naming the file and line when the step since started took over budget ms.
    static void logIfSlow (juce::uint32 started, juce::uint32 budget, const char* file, int line);

    // The dispatcher proper; checked carries the result of the message's password check
    // once it has run.
    bool dispatchMessage (const juce::String& source, const oscpkt::Message& message, const OscAddress& address,
                          bool relayed, const PasswordCheckQueue::Result* checked);

    // Password checks: the message waits on the check thread, the source's later messages
    // wait behind it, and the worker of the source carries on with the result.
    struct HeldMessage
    {
        juce::String source;
        oscpkt::Message message;
        juce::String addressText;
        bool relayed = false;
    };

    struct HeldSource
    {
        std::deque<HeldMessage> held;
        bool checking = false, draining = false;
    };

    // Another handler's command waiting behind its source's check.
    struct DeferredCommand
    {
        OscMessageHandler::Link handler;
        HeldMessage command;
    };

    // Password attempts of a source queued on the workers and not yet dispatched: a check is
    // on its way. A count that a dismissed job never took back stops counting after
    // queuedAttemptMaxAgeMs.
    struct QueuedAttempts
    {
        int count = 0;
        juce::uint32 lastQueuedMs = 0;
    };

    static constexpr juce::uint32 queuedAttemptMaxAgeMs = 10000;

    class ResumeJob;
    bool holdBehindPasswordCheck (const juce::String& source, const oscpkt::Message& message,
                                  const OscAddress& address, bool relayed);
    void checkPasswordLater (struct DispatchContext& context, PasswordCheckQueue::Evaluate evaluate);
    void queueResume (const juce::String& key, std::shared_ptr<HeldMessage> checked,
                      const PasswordCheckQueue::Result& result);
    void resumeAfterCheck (const juce::String& key, const HeldMessage& checked, const PasswordCheckQueue::Result& result);
    void drainHeldMessages (const juce::String& key);
    void forgetHeldSource (const juce::String& key);
    void noteDroppedPasswordAttempt (const juce::String& source);
    // Messages whose arguments are a password the engine checks.
    static bool isPasswordAttemptAddress (const juce::String& addressText);
    bool isCheckPendingLocked (const juce::String& key) const;
    void noteQueuedPasswordAttempt (const juce::String& source);
    void noteTakenPasswordAttempt (const juce::String& source);
    void releaseDeferredCommands (const juce::String& key);

    // Admission, record lookup and the connection messages.
    bool admitClient (struct DispatchContext& context);
    bool handleSwitchUser (struct DispatchContext& context);
    void handleConnectRequest (struct DispatchContext& context);
    void handlePing (struct DispatchContext& context);
    void followSourceAddress (struct DispatchContext& context);
    void warnAboutSecondRemoteClient (RscOSCDevice& device, const char* warningCode);
    void updateRemoteModeErrorCode();
    void answerRefusedPassword (struct DispatchContext& context);
    void sendDelayedReplies();

    // Control commands.
    bool handleControlCommand (struct DispatchContext& context);
    bool handleUserAndSnapshotCommands (struct DispatchContext& context);
    bool handlePasswordCommands (struct DispatchContext& context);
    bool refuseWithoutRights (struct DispatchContext& context, int minimumMode);
    // The sender's rights for a command that needs the mode: the local application, or a
    // listed record whose granted mode reaches it (for delegated work: the captured rights).
    bool hasRights (const struct DispatchContext& context, int minimumMode) const;
    bool isLocalClient (const struct DispatchContext& context) const;
    void applySettingsToAllUsers (struct DispatchContext& context);
    void loadDefaultSettings (struct DispatchContext& context);
    void recallSnapshotCommand (struct DispatchContext& context, int kind);
    void afterRecall (struct DispatchContext& context);
    void storeDefaultSettings (struct DispatchContext& context);
    void addDeviceCommand (struct DispatchContext& context);
    void disconnectDevice (struct DispatchContext& context);

    // Propagation.
    void propagate (struct DispatchContext& context);

    // The log, tracker and test commands.
    void sendLogFile (struct DispatchContext& context);
    void sendPresetLogs (struct DispatchContext& context);
    void sendTrackerLists (struct DispatchContext& context);
    void changeTracker (struct DispatchContext& context);
    void relayOrientation (struct DispatchContext& context);
    void runThroughputTest (struct DispatchContext& context);
    void setOscStatisticsInterval (struct DispatchContext& context, int intervalMs);
    void loadTestMemory (int kilobytes);
    void freeTestMemory();
    void runSnapshotTest (struct DispatchContext& context);
    void runRemoteDevicesTest();
    void runSoftwareSelfTest (struct DispatchContext& context);

    // Cycle parts.
    void sendMeters (RscUserList& users);
    void runAnnouncements();
    bool sendCacheToRecords (bool waiting);
    // False when a lock could not be had and the cache stays as it was.
    bool rebuildUserInfoMessages (bool announcementFlag);
    UserInfoAnnouncements::Unit describeUnit() const;
    void sendToBroadcast (int port, const oscpkt::Message& message);
    bool takeAnnouncementFlag();

    std::atomic<RscUserList*> userListPointer { nullptr };
    PendingUserListBroadcast pendingBroadcast;
    MeterPacker meters;
    MeterPacker::Source* meterSource = nullptr;

    std::vector<LocalAppInstance> localAppInstances;
    RscCriticalSection localAppInstancesLock;

    std::vector<oscpkt::Message> userInfoMessages;
    RscCriticalSection userInfoMessagesLock;

    WaitingClients waitingDevices;
    RscCriticalSection waitingDevicesLock;

    std::vector<std::unique_ptr<VornaThreadPool>> extraPools;
    std::vector<VornaThreadPool*> workerPools;

    juce::PropertySet accessLevels { false };
    std::unique_ptr<CredentialsStore> credentials;
    std::atomic<bool> enforcesPasswords;
    std::shared_ptr<EngineSourceFilter> sourceFilter;
    PasswordRefusalBackoff refusalBackoff;

    juce::Array<juce::IPAddress> ownAddresses;
    RscCriticalSection ownAddressesLock;
    juce::String lastErrorCodes;

    // The mixes changed and are to be announced again (taken over from the mix model).
    std::atomic<bool> announcementPending { false };

    // Answers to refused passwords, sent once their delay has passed.
    struct DelayedReply
    {
        juce::uint32 dueMs = 0;
        std::weak_ptr<RscOSCDevice> device;
        std::vector<oscpkt::Message> messages;
        juce::String errorText;
    };
    std::vector<DelayedReply> delayedReplies;
    juce::CriticalSection delayedRepliesLock;

    BroadcastSender broadcastSender;

    // The throughput test's state, shared by every sender.
    struct ThroughputTest
    {
        int announced = 0, intervalUs = 0, lastSeen = 0;
        juce::uint32 startMs = 0, endMs = 0;
        std::vector<bool> received;
    };
    ThroughputTest throughputTest;
    juce::CriticalSection throughputTestLock;

    juce::String describeHardwareStatus() const;
    HardwareStatusSource hardwareStatusSource;
    bool engineAttached = false;
    juce::CriticalSection hardwareStatusSourceLock;

    std::vector<std::unique_ptr<char[]>> testMemory;
    juce::int64 testMemoryBytes = 0;
    juce::CriticalSection testMemoryLock;

    // Sends "/Vq/control/oscStats" to the client that asked, at its interval.
    class OscStatisticsTimer;
    std::shared_ptr<OscStatisticsTimer> oscStatisticsTimer;
    void stopOscStatistics();
    juce::CriticalSection oscStatisticsLock;

    std::map<juce::String, HeldSource> heldSources;
    std::map<juce::String, QueuedAttempts> queuedAttempts;
    std::map<juce::String, std::deque<DeferredCommand>> deferredCommands;
    juce::CriticalSection heldSourcesLock;
    juce::uint32 lastDropLogMs = 0;
    int droppedSinceLog = 0;
    PasswordCheckQueue passwordChecks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RscOSCDeviceListAdvanced)
};
