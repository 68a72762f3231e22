#pragma once

#include "RscOscDeviceListHardware.h"
#include "VORNAUSBMonitor.h"
#include "VORNAppfFileMonitor.h"
#include "VornaHardwareXmlReporter.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/RscCriticalSection.h"
#include "messaging/VornaThreadPool.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

class BinauralMonitor;
class CheckForUpdateReporter;
class ClockInterfaceDriver;
class Convolver;
class PllDevice;
class Router;
class VORNAdeviceConfig;
class VORNAdownloadReporter;
class VornaHardwareXmlReporterClock;
class VornaHardwareXmlReporterEngineB;
class VornaHardwareXmlReporterUnitStatus;

// The hardware layer of one unit inside the engine: the OSC handler "HardwareControlOSC" of
// the hardware commands, the thread "HardwareControl" (the engine's watchdog), the
// one-thread pool "HardwareStatus" on which the status reporters run in turn, paced by the
// Idle reporter, and the unit's status tree, which it keeps from the reporters' publications
// and sends to the subscribers of its hardware list as "/VORNAGUI/StatusUpdate".
//
// It links the engine, the convolution host, the audio router and the clock synthesiser of
// a unit and offers the unit's network, clock, MADI and restart hooks. The application has
// no router or synthesiser: the hooks answer as such a unit, and those a processor's
// platform would supply log once that they are not implemented.
class VornaGorvelHardwareControl : public OscMessageHandler,
                                   public juce::Thread,
                                   public VornaHardwareXmlListener
{
public:
    VornaGorvelHardwareControl();
    ~VornaGorvelHardwareControl() override;

    //==============================================================================
    // Commands and status.

    // Nothing before enable; then every message goes to the hardware list, and the hardware
    // commands under "/VORNAgorvel/Hardware/" run, each for a sender with the rights it needs.
    // The first engine of the large model also takes the second engine's status updates.
    bool handleOSC (const juce::String& source, const oscpkt::Message& message, const OscAddress& address,
                    bool relayed) override;

    // Lets commands through; removes the configuration property "ZeroLatencyAvailable".
    virtual void enable();
    bool areMessagesEnabled() const noexcept { return messagesEnabled.load(); }

    // A full status update: the cached messages again when the tree did not change and the
    // update is forced, else rebuilt from the tree. The target is a subscriber's name, or
    // empty for every subscriber.
    virtual void sendStatusUpdate (bool force, const juce::String& target);

    // A copy of the status tree.
    std::unique_ptr<juce::XmlElement> getStatusXmlCopy();

    // Folds a reporter's publication into the status tree and sends it to the subscribers.
    void reportChanged (VornaHardwareXmlReporter* reporter) override;

    //==============================================================================
    // The unit's hooks.
    virtual void initRouter();
    virtual void clearVornaMixConnections();
    virtual void setFixedIp (const juce::IPAddress& address, const juce::IPAddress& subnet, const juce::IPAddress& gateway);
    virtual juce::IPAddress getFixedIp();
    virtual juce::IPAddress getFixedGateway();
    virtual void applyFixedIp();
    // A global mute until the cached time plus ms; returns that time.
    virtual juce::uint32 muteFor (int milliseconds);
    virtual void unmute();
    virtual int getDSPFirmware();
    virtual juce::String getMixVersion();
    virtual void setBinauralMonitor (BinauralMonitor* engine);
    virtual void setConvolver (Convolver* host);
    virtual Convolver* getConvolver();
    // Forced autosave, configuration saved, the restart line, then (on a unit, not in the
    // desktop application, whose process goes on) the file logger goes, and the control
    // reports that it no longer runs.
    virtual void restart (const juce::String& reason, bool flag);
    virtual void countDown (int n);
    virtual void routeCueOutToInternalDSP (int user);
    virtual void routeCueOutToExternalCue (int user);
    virtual int isRunning();
    virtual juce::String getInterfaceAlias (int n);
    virtual juce::String getNetworkInterfaceName();
    virtual int getIpMode();
    // At most one router query per second; true without a router.
    virtual bool isClockLocked();
    virtual double getPllRatio (float sampleRate);
    virtual bool isMadiAvailable();
    virtual Convolver* getDspEngine();
    virtual Router* getRouter();
    virtual BinauralMonitor* getBinauralMonitor();
    virtual void logStatusChange (const juce::String& name, const juce::var& value);
    virtual void setDeviceConfig (VORNAdeviceConfig* config);
    virtual bool isBatchRouting();
    virtual int setClockSource (const juce::String& name, bool store);
    // The watchdog: reports a silent engine, collects finished child processes, keeps the
    // engine's unit name, ends an expired mute and follows the clock lock with error code 0.
    virtual bool checkEngineAlive();

    // Whether the unit's audio is ready: true without a router, else its ready state,
    // asked at most once per second.
    virtual bool isAudioReady();

    //==============================================================================
    // The reporters of a processor unit (not the application): the unit's status
    // "VORNAgorvel", its clock "Router" through the driver (none: only "Ready" 0), the update
    // check "Updates", the download "UpdateDownload" and, on the first engine of the large
    // model, the mirror "EngineB" of the second engine.
    void addUnitReporters (ClockInterfaceDriver* clockDriver, bool withEngineB);
    VornaHardwareXmlReporterUnitStatus* getUnitStatusReporter() const noexcept { return unitStatusReporter.get(); }
    VornaHardwareXmlReporterClock* getClockReporter() const noexcept { return clockReporter.get(); }
    CheckForUpdateReporter* getUpdateReporter() const noexcept { return updateReporter.get(); }
    VornaHardwareXmlReporterEngineB* getEngineBReporter() const noexcept { return engineBReporter.get(); }

    // Whether the update-server script runs.
    bool isUpdateServerRunning() const;

    //==============================================================================
    // Links and state.
    void setRouter (Router* newRouter) noexcept { router = newRouter; }
    void setPll (PllDevice* device) noexcept { pll = device; }
    PllDevice* getPll() const noexcept { return pll.load(); }
    // The process-wide configuration of this unit.
    VORNAdeviceConfig* getDeviceConfig() const;
    int getCountdown() const noexcept { return countdown.load(); }
    juce::uint32 getMuteUntil() const noexcept { return muteUntil.load(); }

    // Takes over a started child process; the watchdog logs and removes it once it ended.
    void adoptChildProcess (std::unique_ptr<juce::ChildProcess> process);
    int getNumChildProcesses() const;

    VornaThreadPool& getStatusPool() noexcept { return *statusPool; }
    RscOscDeviceListHardware& getHardwareList() noexcept { return hardwareList; }
    VornaHardwareXmlReporterIdle& getIdleReporter() noexcept { return *idleReporter; }
    VornaHardwareXmlReporterProperties& getSettingsReporter() noexcept { return *settingsReporter; }
    VornaHardwareXmlReporterAvailableOptions& getStereoTypesReporter() noexcept { return *stereoTypesReporter; }
    VornaHardwareXmlReporterAvailableOptions& getBinauralTypesReporter() noexcept { return *binauralTypesReporter; }
    VORNAppfFileMonitor& getAppSettingsMonitor() noexcept { return *appSettingsMonitor; }
    VORNAUSBMonitor& getUsbMonitor() noexcept { return *usbMonitor; }

    // Held while a routing is applied; a routing waits for it up to 100 tries, 10 ms apart.
    const juce::CriticalSection& getRoutingLock() const noexcept { return routingLock; }

    void run() override;

    static constexpr const char* statusUpdateAddress = "/VORNAGUI/StatusUpdate";
    static constexpr juce::uint32 engineSilenceMs = 30000;
    static constexpr juce::uint32 engineSilenceLongMs = 60000;

protected:
    // Hooks without a platform body log their name once ("DEBUG: ", or the level given).
    void reportNotImplemented (const juce::String& name, const char* level = "DEBUG: ");

    // The tree; the caller holds statusLock.
    virtual juce::XmlElement* getStatusXml();

    // Every status message leaves through here: to the hardware list's entries of that name
    // (all for an empty name); a forced send reaches subscribers that timed out.
    virtual void sendToSubscribers (const oscpkt::Message& message, const juce::String& target, bool forced);

    // 1, 2 or 4: the MADI channel set-up of initRouter.
    std::atomic<int> sampleRateFactor { 1 };

private:
    friend struct HardwareCommands;

    // Up to 100 tries of the routing lock, 10 ms apart on this thread's wake-up event.
    bool acquireRoutingLock();

    // Hands an index routing's override word to the engine's password check thread; the
    // routing is judged on this handler's worker once the check has run. False (refused now)
    // without an engine to check it.
    bool checkOverrideWordLater (const juce::String& source, const oscpkt::Message& message, const juce::String& word);
    void runCheckedIndexRouting (const juce::String& source, const oscpkt::Message& message, bool overrideAccepted);
    class CheckedRoutingJob;
    void addUnitReporter (VornaHardwareXmlReporter* reporter);

    void collectFinishedChildProcesses();
    void stopReporters();
    static oscpkt::Message makeStatusUpdateMessage (const juce::XmlElement& element);

    juce::CriticalSection routingLock;
    std::atomic<juce::uint32> muteUntil { 0 };
    juce::StringArray notImplementedNames;
    juce::CriticalSection notImplementedLock;
    const bool isReleaseBuild;
    RscOscDeviceListHardware hardwareList;
    std::atomic<BinauralMonitor*> binauralMonitor { nullptr };
    std::atomic<Convolver*> convolver { nullptr };
    std::atomic<Router*> router { nullptr };
    std::atomic<PllDevice*> pll { nullptr };
    std::unique_ptr<VORNAppfFileMonitor> appSettingsMonitor;
    std::unique_ptr<VORNAUSBMonitor> usbMonitor;
    std::atomic<bool> messagesEnabled { false };
    std::vector<oscpkt::Message> cachedStatusMessages;
    std::unique_ptr<VornaHardwareXmlReporterIdle> idleReporter;
    std::unique_ptr<VornaHardwareXmlReporterProperties> settingsReporter;
    std::unique_ptr<VornaHardwareXmlReporterAvailableOptions> stereoTypesReporter;
    std::unique_ptr<VornaHardwareXmlReporterAvailableOptions> binauralTypesReporter;
    std::atomic<int> running { 1 };
    juce::String mixVersionText;
    juce::CriticalSection mixVersionLock;
    std::atomic<int> countdown { -1 };
    int statusHash = 0;
    std::vector<std::unique_ptr<juce::ChildProcess>> childProcesses;
    mutable juce::CriticalSection childProcessLock;
    std::atomic<bool> batchRouting { false };
    std::atomic<bool> clockLockedCache { true };
    std::atomic<juce::uint32> clockLockedTime { 0 };
    std::atomic<bool> audioReadyCache { true };
    std::atomic<juce::uint32> audioReadyTime { 0 };
    std::unique_ptr<juce::XmlElement> statusTree;
    RscCriticalSection statusLock;
    std::unique_ptr<juce::ChildProcess> updateServerProcess;
    mutable juce::CriticalSection updateServerLock;
    std::unique_ptr<VornaHardwareXmlReporterUnitStatus> unitStatusReporter;
    std::unique_ptr<VornaHardwareXmlReporterClock> clockReporter;
    std::unique_ptr<CheckForUpdateReporter> updateReporter;
    std::unique_ptr<VornaHardwareXmlReporterEngineB> engineBReporter;
    // Declared last: it goes first, joining its thread while the reporters still exist.
    std::unique_ptr<VornaThreadPool> statusPool;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornaGorvelHardwareControl)
};
