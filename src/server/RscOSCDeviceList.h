#pragma once

#include "RscOSCDevice.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/RscCriticalSection.h"
#include "messaging/RscReadWriteLock.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

class Convolver;

// The OSC peers that one receiving endpoint knows: one entry per client, keyed by the
// client's name, each holding the client's record. Derived lists supply the message
// handling; this class holds the entries under a timed reader/writer lock, describes
// them, sends to many of them, and removes silent clients on its "DeviceCleanup" timer.
// The owner starts that timer once the list is whole (startCleanupTimer): its callback
// calls the derived list's clean-up, which must not run while a derived constructor is
// still building the list. A derived destructor stops it before its own members go.
//
// Records are shared: a handler that got one from the list may keep using it after the
// clean-up took it out (the record then says isRemovedFromList). A removed record waits
// 5 s in the deletion queue, where describeDevices still shows it as a zombie.
class RscOSCDeviceList : public OscMessageHandler,
                         public juce::HighResolutionTimer
{
public:
    using DevicePtr = std::shared_ptr<RscOSCDevice>;

    struct OscDevIdents
    {
        juce::String name;
        DevicePtr device;
        juce::int64 deleteAt = 0; // milliseconds since 1970
    };

    using EntryPtr = std::shared_ptr<OscDevIdents>;

    explicit RscOSCDeviceList (const juce::String& listName);
    ~RscOSCDeviceList() override;

    bool handleOSC (const juce::String& source, const oscpkt::Message& message, const OscAddress& address,
                    bool relayed) override = 0;

    virtual void clearDevices();
    // A step that the derived lists run with the list's other work; both do nothing.
    virtual void idleHook() = 0;
    // The periodic cycle of the engine's list (meters, announcements); none here.
    virtual void sendPeriodicUpdates (Convolver* meterSource);
    // One clean-up step; true when a record was taken out.
    virtual bool cleanUpDevice (const RscOSCDevice* spare);

    /** Starts the "DeviceCleanup" timer (10 s period); call it once the list is whole.
        Does nothing while the timer runs. */
    void startCleanupTimer();

    void hiResTimerCallback() override;

    //==============================================================================
    // Locked accessors; each gives up after its time limit with a timeout line.
    int countDevicesNamed (const juce::String& name) const;
    EntryPtr findEntry (const juce::String& name) const;
    bool hasDevice (const juce::String& name) const;
    DevicePtr getDevice (const juce::String& name) const;
    // Whether a listed client at the address has switched to a mix (is bound to a user).
    bool hasSwitchedClientAt (const juce::IPAddress& address) const;
    // Lists the record; false (record not listed) when it is empty or the list stays locked.
    bool addDevice (DevicePtr device);
    juce::String describeDevices() const;
    int countRemoteClientsOfUser (int userMode) const;
    int countLinuxClients (const juce::String& osName) const;
    void sendToDevices (const oscpkt::Message& message, const juce::String& nameFilter, bool forced,
                        int versionBound, int lowestMode) const;
    void writeDevicesToXml (juce::XmlElement& element) const;

    //==============================================================================
    int getDefaultClientPort() const noexcept { return defaultClientPort; }
    int getOwnPort() const noexcept { return ownPort; }
    void setUnitName (const juce::String& name);
    juce::String getUnitName() const;
    const juce::String& getListName() const noexcept { return listName; }
    int getCleanupInterval() const noexcept { return cleanupInterval; }
    int getNumQueuedForDeletion() const;

    const RscReadWriteLock& getLock() const noexcept { return lock; }

    static constexpr int anyUserMode = 10000;
    static constexpr int entryLifetimeMs = 30000;
    static constexpr int zombieDelayMs = 5000;
    static constexpr int maxExtraCleanUpSteps = 20;

protected:
    void purgeDeletionQueue();

    std::vector<EntryPtr> entries;
    std::vector<EntryPtr> devicesToDelete;
    RscCriticalSection devicesToDeleteLock;
    const int defaultClientPort = 9111;
    const int ownPort = 9110;
    std::shared_ptr<const juce::String> unitName;
    const juce::String listName;
    const int cleanupInterval = 10000;
    RscReadWriteLock lock;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RscOSCDeviceList)
};
