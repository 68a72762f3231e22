#pragma once

#include "messaging/OscAddress.h"
#include "messaging/OscMsgSender.h"
#include "messaging/OscPacket.h"
#include "messaging/RscCriticalSection.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class RscOSCDeviceList;
class RscUser;
class RscUserList;
class RscUsersChannelSettings;

// The engine's record of one connected peer: an application window, a control surface,
// a head-tracking sensor or (through subclasses) a console or MIDI controller.
//
// It keeps who the peer is (type, name, version, OS, user mode and limit), where replies
// go, which mix it works on, when it was last heard from, and per-mix queues of commands
// to retry two seconds later. It parses the peer's control messages into changes of the
// engine's mix model and builds the replies that the peer is sent.
//
// The virtual operations after the destructor are, in this order, what the console and
// MIDI records reuse unchanged; do not reorder them.
class RscOSCDevice : public juce::Timer
{
public:
    using MessageList = std::vector<oscpkt::Message>;
    using LockedMessageList = juce::Array<oscpkt::Message, RscCriticalSection>;

    static constexpr int defaultReplyPort = 9111;
    static constexpr int engineReceivePort = 9110;
    static constexpr int highestUsablePort = 65500;

    RscOSCDevice (const juce::IPAddress& address, int port, const juce::String& name, const juce::String& clientType,
                  RscUser* user);
    ~RscOSCDevice() override;

    void timerCallback() override;

    // Sends one message to the peer; false when its port is unusable or it timed out.
    virtual bool sendMessage (const oscpkt::Message& message, bool raw, bool forced);
    virtual bool sendMessageList (const LockedMessageList& list, bool raw, bool forced, int limit);
    // A batch through the sender's queue; unlike sendMessage it is not delivered in-process.
    virtual bool sendMessages (MessageList messages, bool raw, bool forced, int limit);
    // The timer's deferred work: pending condition checks and the retry queues.
    virtual void DeviceCheck();
    virtual void EnsureDeviceConditions();
    // Queues a command that could not be applied now, for a retry two seconds later.
    virtual void SendMessages (int mixNumber, const oscpkt::Message& message);

    //==============================================================================
    // Sender, user and user list.
    OscMsgSender* getSender();
    RscUser* getUserOfDevice() const;
    void setUser (RscUser* newUser);
    RscUser* getAddressedUser (const oscpkt::Message* message) const;
    void setUserList (RscUserList* list) noexcept { userList = list; }
    RscUserList* getUserList() const noexcept { return userList; }

    //==============================================================================
    // Identity.
    juce::String getName() const { return name; }
    juce::String getClientType() const;
    void setClientType (const juce::String& type);
    int getVersion() const noexcept { return version; }
    void setVersion (int newVersion);
    int getUserMode() const noexcept { return userMode; }
    int getUserModeLimit() const noexcept { return userModeLimit; }
    void setUserMode (int mode, int limit);
    juce::String getOsName() const;
    void setOsName (const juce::String& text);
    juce::IPAddress getIpAddress() const;
    void setIpAddress (const juce::IPAddress& newAddress, bool countChange);
    int getAddressChangeCount() const noexcept { return addressChangeCount; }
    int getPort() const noexcept { return port; }
    void setPort (int newPort);

    //==============================================================================
    // Silence and time-outs (times of VornaTime's millisecond counter).
    void markSeen();
    juce::uint32 getMsSinceLastMessage() const;
    /** False for a peer at 127.0.0.1, which never times out; true once the silence reaches the time-out. */
    bool hasTimedOut() const;
    /** True once the silence exceeds the deletion delay, unless the peer is named "local", sits at
        127.0.0.1 or has deletion disabled. */
    bool isReadyForDeletion();
    /** The one rule for a client of this computer: its address is 127.0.0.1. */
    bool isLoopbackPeer() const;
    void setShortTimeouts();
    void setTimeoutEnabled (bool enabled) noexcept { timeoutEnabled = enabled; }
    bool isTimeoutEnabled() const noexcept { return timeoutEnabled; }
    juce::uint32 getTimeoutMs() const noexcept { return timeoutMs; }
    juce::uint32 getRemoveAfterMs() const noexcept { return removeAfterMs; }

    // Set by the owning list when it drops the record; a handler that still holds the
    // record then leaves it alone.
    void setRemovedFromList() noexcept { removedFromList = true; }
    bool isRemovedFromList() const noexcept { return removedFromList; }

    //==============================================================================
    // Wishes and state of the peer.
    bool wantsUpdates() const noexcept { return wantsUpdatesFlag; }
    void setWantsUpdates (bool flag) noexcept { wantsUpdatesFlag = flag; }
    bool wantsRelayedMessages() const noexcept { return wantsRelayedMessagesFlag; }
    void setWantsRelayedMessages (bool flag) noexcept { wantsRelayedMessagesFlag = flag; }
    bool isSendingOrientation() const;
    // Whether the tracker lists name this peer; every record is listed from its creation.
    bool isListedAsTracker() const noexcept { return listedAsTracker; }
    void setBrokenUserReason (const juce::String& reason);
    juce::String getBrokenUserReason() const;
    juce::uint32 getLastMeterSendMs() const noexcept { return lastMeterSendMs; }

    juce::String getDescription() const;
    // The record as a "Device" element of the engine's status report.
    void writeInfoToXml (juce::XmlElement& element) const;

    // Sends the meters (second message first) to an application that wants them.
    bool sendMeters (const oscpkt::Message& outputMeters, const oscpkt::Message& inputMeters);

    //==============================================================================
    // Parses one message of the peer; true when it changed the mix. pendingMessages, when
    // given, collects what the other peers of the mix must be sent.
    bool handleMessage (const juce::String& source, const oscpkt::Message& message, const OscAddress& address,
                        bool relayed, RscOSCDeviceList* ownerList, MessageList* pendingMessages);

    //==============================================================================
    // Replies.
    void sendUserInfo();
    void sendRemoteMaps();
    void sendLockState (int autoLock);
    void sendError (const juce::String& text);
    void sendConfirmation (const juce::String& text, int code);
    void sendProgress (float value);

    // The longest hold that "/Vg/ui/deadLock" may ask for.
    static constexpr int maxDiagnosticHoldMs = 10000;

private:
    struct ParseContext;

    bool handleLongForm (ParseContext& context);
    bool handleUserCommand (ParseContext& context, RscUser& user);
    bool handleShortForm (ParseContext& context);
    bool handleUserNamespace (ParseContext& context);
    bool handleUserParameter (ParseContext& context, RscUser& user, const juce::String& path);
    bool handleGroupOperation (ParseContext& context, RscUser& user, const juce::String& path);
    bool handleChannelParameter (ParseContext& context, RscUser& user, const juce::String& path);
    bool applyChannelParameter (ParseContext& context, RscUser& user, RscUsersChannelSettings& channel,
                                RscUsersChannelSettings* partner, const juce::String& parameter);
    bool applyChannelVisible (ParseContext& context, RscUser& user, RscUsersChannelSettings& channel);
    bool applyChannelName (ParseContext& context, RscUser& user, RscUsersChannelSettings& channel);
    bool applyChannelStereo (ParseContext& context, RscUser& user, RscUsersChannelSettings& channel);
    bool applyRemoteInput (ParseContext& context, RscUser& user, RscUsersChannelSettings& channel);
    bool applyLinkMonitorOutput (RscUser& user, int mix);
    void holdForDiagnostics (const ParseContext& context);
    void answerQuery (const oscpkt::Message& message, oscpkt::Message answer);
    void replyAtQueryAddress (const oscpkt::Message& message, const std::function<void (oscpkt::Message&)>& fill);

    template <typename Operation>
    bool forEachUser (Operation&& operation);

    bool writeUserInfoDatagram (const juce::XmlElement& document);
    bool sendUserInfoSegments (RscUser& user);
    static int readAutoLockSetting();
    int getMaxActiveChannels() const;
    juce::uint32 now() const;
    bool isLocalAddress (const juce::IPAddress& candidate) const;
    static void storeText (std::shared_ptr<const juce::String>& slot, const juce::String& text);
    static juce::String loadText (const std::shared_ptr<const juce::String>& slot);

    std::atomic<juce::uint32> removeAfterMs { 70000 };
    juce::WeakReference<OscMsgSender> sender;
    juce::StringArray pendingTasks;
    RscCriticalSection pendingTasksLock;
    juce::OwnedArray<MessageList> retryQueues;
    RscCriticalSection retryQueuesLock;
    std::atomic<bool> timeoutEnabled { true };
    std::atomic<int> port;
    juce::WeakReference<RscUser> user;
    std::unique_ptr<juce::XmlElement> remoteMapsDocument;
    RscUserList* userList = nullptr;
    std::shared_ptr<const juce::String> clientType;
    const juce::String name;
    std::atomic<juce::uint32> lastSeenMs;
    std::atomic<juce::uint32> timeoutMs { 30000 };
    std::atomic<juce::uint32> lastMeterSendMs { 0 };
    std::atomic<int> version { 0 };
    std::atomic<bool> sendsOrientation { false };
    const bool listedAsTracker = true;
    std::atomic<bool> wantsUpdatesFlag { true };
    RscCriticalSection userInfoLock;
    std::atomic<bool> wantsRelayedMessagesFlag { true };
    std::shared_ptr<const juce::String> brokenUserReason;
    std::atomic<int> addressChangeCount { 0 };
    std::atomic<int> userMode { 0 };
    std::atomic<int> userModeLimit { 1000 };
    std::shared_ptr<const juce::String> osName;
    float orientation[4] = { 1.0f, 0.0f, 0.0f, 0.0f };
    juce::IPAddress address;
    mutable juce::SpinLock addressLock;
    std::atomic<bool> removedFromList { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (RscOSCDevice)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RscOSCDevice)
};
