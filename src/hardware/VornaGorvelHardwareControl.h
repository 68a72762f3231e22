#pragma once

#include "VornaHardwareXmlReporter.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/VornaThreadPool.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

class BinauralMonitor;
class Convolver;
class VORNAdeviceConfig;

// The hardware layer of the unit: its OSC handler "HardwareControlOSC", its thread
// "HardwareControl" (the engine's watchdog) and the one-thread status pool
// "HardwareStatus" on which the status reporters, among them the engine's, run.
//
// On the application there is no audio hardware behind it: the audio counts as ready and
// the cue routings only log once that they are not implemented.
class VornaGorvelHardwareControl : public juce::Thread,
                                   public OscMessageHandler
{
public:
    VornaGorvelHardwareControl();
    ~VornaGorvelHardwareControl() override;

    // Sets the active flag, dates the last check 50 s back and removes the configuration
    // property "ZeroLatencyAvailable".
    void activate();
    bool isActive() const noexcept { return active.load(); }

    // Makes the configuration the layer's and the process-wide one.
    virtual void setDeviceConfig (VORNAdeviceConfig* config);
    VORNAdeviceConfig* getDeviceConfig() const;

    // Binds the engine: its status job joins the status pool, its unit name comes from the
    // configuration property "UnitName" and the catalogue's choices are published.
    virtual void setEngine (BinauralMonitor* engine);
    BinauralMonitor* getEngine() const noexcept { return engine.load(); }

    // The engine's convolution host, kept without owning it.
    void setConvolver (Convolver* host) noexcept { convolver = host; }
    Convolver* getConvolver() const noexcept { return convolver.load(); }

    // Whether routings are only recorded (stored and merged at the end of the batch).
    bool isBatchMode() const noexcept { return batchMode.load(); }

    // Whether the unit's audio hardware is ready; cached for 1000 ms. True without hardware.
    virtual bool isAudioReady();

    virtual void routeCueOutToInternalDSP (int user);
    virtual void routeCueOutToExternalCue (int user);

    // Logs the engine as not responding once its heartbeat is more than 60 s old.
    // Returns true while the engine is alive (or there is none).
    bool checkEngineAlive();

    // Forced autosave, saving the configuration, the restart log line, then the logger goes.
    void prepareRestart (const juce::String& reason);

    // The "Status" element, created empty on first request.
    juce::XmlElement* getStatus();

    VornaThreadPool& getStatusPool() noexcept { return statusPool; }
    VornaHardwareXmlReporterAvailableOptions& getAvailableOptions() noexcept { return availableOptions; }

    // The routing commands under "/VORNAgorvel/Hardware/": "Route", "ConnectSinkToSource"
    // and "RouteEnableBatchMode".
    bool handleOSC (const juce::String& source, const oscpkt::Message& message,
                    const OscAddress& address, bool relayed) override;

    // Held while a routing is applied; a routing waits for it up to 100 tries, 10 ms apart.
    const juce::CriticalSection& getRoutingLock() const noexcept { return routingLock; }

    void run() override;

    static constexpr juce::uint32 engineSilenceLimitMs = 60000;

private:
    void handleRoute (const oscpkt::Message& message);
    void handleConnectSinkToSource (const oscpkt::Message& message);
    void handleBatchMode (const oscpkt::Message& message);

    std::atomic<bool> active { false };
    std::atomic<bool> batchMode { false };
    std::atomic<Convolver*> convolver { nullptr };
    juce::CriticalSection routingLock;
    std::atomic<juce::uint32> lastCheckTime { 0 };
    std::atomic<BinauralMonitor*> engine { nullptr };
    juce::WeakReference<VORNAdeviceConfig> deviceConfig;
    mutable juce::CriticalSection configLock;
    std::unique_ptr<juce::XmlElement> status;
    juce::CriticalSection statusLock;
    VornaHardwareXmlReporterAvailableOptions availableOptions;
    std::atomic<bool> internalCueLogged { false }, externalCueLogged { false };
    VornaThreadPool statusPool { "HardwareStatus", 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornaGorvelHardwareControl)
};
