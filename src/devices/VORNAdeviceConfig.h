#pragma once

#include "Router.h"
#include "RoutingObject.h"
#include "VORNANotify.h"
#include "VORNAenums.h"
#include "messaging/VornaUnitTestRunner.h"

#include <juce_data_structures/juce_data_structures.h>
#include <atomic>
#include <initializer_list>
#include <juce_events/juce_events.h>

// Result codes of VORNAdeviceConfig::connectSinkToSource.
namespace RoutingResult
{
    constexpr int busy = 0;          // the main routings stayed locked for 1000 ms; nothing done
    constexpr int applied = 1;       // applied, or only recorded without a router
    constexpr int notAvailable = 2;  // the model refuses the routing or one of its hardware routings
    constexpr int failed = 3;        // the router refused a hardware routing
}

// Result codes of VORNAdeviceConfig::setClockSource.
namespace ClockResult
{
    constexpr int noRouter = 0;      // only recorded
    constexpr int selected = 1;
    constexpr int notAllowed = 2;    // not allowed as master clock on this model
    constexpr int refused = 3;       // the router refused
}

// The description of one processor model and the holder of its settings: capacities,
// offsets of a second engine, routing tables, the router the routings go to, the clock
// source and the listeners that hear of changes. One subclass per model fills in the
// capacities; the settings are read from the model's property file, which is never written.
//
// Every live configuration is also a framework unit test (its built-in self-test); it
// registers in the framework's list under the list's lock, since configurations are made
// and deleted on any thread.
class VORNAdeviceConfig : private UnitTestListLockBeforeBase,
                          public juce::UnitTest,
                          private UnitTestListLockAfterBase,
                          public juce::PropertySet,
                          private juce::Timer
{
public:
    VORNAdeviceConfig();
    ~VORNAdeviceConfig() override;

    // The base self-test: meter values, colour conversions and routing entries.
    void runTest() override;

    // Router and routing life cycle.
    virtual void setRouter (Router* newRouter);
    virtual void reloadRouting();
    virtual void flushRouting();

    // Capacities.
    virtual int getMinimumRoutingResolution() = 0;
    virtual int getNumberOfUsers() = 0;
    virtual int getNumberOfInputs() = 0;
    virtual bool isEQenabled() = 0;
    virtual int getSRMode() = 0;
    virtual int setNumberOfUsers (int numberOfUsers) = 0;
    virtual int incrementNumberOfUsers();
    virtual int decrementNumberOfUsers();
    // Whether the number of mixes can be set by the user (and the inputs follow it).
    virtual bool hasAdjustableNumberOfUsers() { return false; }
    virtual int setSRMode (int mode) = 0;
    virtual bool setEQenabled (bool enabled) = 0;
    virtual int getDeviceType() = 0;
    virtual juce::String getModelNameSuffix();
    virtual int getInputOffset();
    virtual int getUserOffset();
    virtual int getTotalNumberOfUsers();
    virtual int getTotalNumberOfInputs();
    virtual bool isReducedInputMode();
    virtual bool setReducedInputMode (bool reduced);
    virtual int getFilterLength();
    virtual float getStartupPhaseOffset();
    virtual void setStartupPhaseOffset (float offset);
    virtual float getDefaultStartupPhaseOffset();
    virtual juce::String getDefaultControllerFile();

    // Interfaces, routing and settings.
    virtual juce::IPAddress getEngineAAddress();
    virtual bool isMasterClockAllowed (juce::String interfaceName);
    virtual bool isInterfaceSupported (const RoutingObject& routing);
    virtual bool isInterfaceReported (const juce::String& interfaceName);
    // Whether the clock report carries the interface's status: the status report's filter.
    bool hasInterfaceStatus (const juce::String& interfaceName) { return isInterfaceReported (interfaceName); }

    // The routing a unit has when nobody configured one; stored routings lie over it.
    virtual void createDefaultRouting();

    // Re-asserts the model's fixed connections on top of whatever the user routed.
    virtual void applyFixedRoutings();
    virtual void loadProperties (const juce::PropertySet& settings);
    virtual void loadPropertiesFromXml (const juce::XmlElement& settings);
    virtual void ensureRoutingExists();
    virtual void loadRouting();
    // The routings really sent to the router for one requested routing; may be empty.
    virtual RoutingTable mapRoutingToHardware (const RoutingObject& routing);

    // The stored blocks of the routing's interfaces inside its sink run, joined.
    virtual RoutingTable getStoredRoutingsFor (const RoutingObject& query);

    // The stored routings into a sink, optionally with the overlay routings.
    virtual RoutingTable getRoutingsToSink (const juce::String& sinkName, bool withOverlays);

    // Puts user a's mix, as overlay routings, on every sink the main routings feed with
    // user b's mix; a = b removes those overlays again.
    virtual void setUserOutputOverlay (int sourceUser, int targetUser);
    virtual void notifyListeners (const juce::String& name, const juce::var& value);
    virtual bool hasReservedFeature();
    virtual float getReservedFactorA();
    virtual float getReservedFactorB();
    virtual float getReservedFactorC();
    virtual int getReservedLimitA();
    virtual int getReservedLimitB();
    virtual juce::String getUnitName();
    virtual int getNumberOfXJQCards();

    // Channels of an interface as a sink or a source; -1 when it cannot be told.
    virtual int getNumberOfSinkChannels (const juce::String& interfaceName);
    virtual int getNumberOfSourceChannels (const juce::String& interfaceName);

    // The interfaces the unit provides itself, as opposed to those only the router knows.
    virtual juce::StringArray getLocalInterfaceNames();

    // Validity of global (1-based) user and input numbers on this engine.
    virtual bool isValidUserAndInput (int user, int input);
    virtual bool isValidInput (int input);
    virtual bool isValidGlobalInput (int input);
    virtual bool isValidUser (int user);
    virtual int toLocalInput (int input);
    virtual int toLocalUser (int user);

    virtual bool isMadiOutSMUXenabled();
    virtual bool setMadiOutSMUXenabled (bool enabled);
    virtual bool isValidSourceInterface (const juce::String& interfaceName);
    virtual bool isValidSinkInterface (const juce::String& interfaceName);
    virtual void addNotifyListener (juce::WeakReference<VORNANotify> listener);
    virtual int getMaxActiveChannels();
    virtual int setMaxActiveChannels (int maxActiveChannels);
    virtual void beginBatchRouting();
    virtual void endBatchRouting();
    virtual bool isBatchRouting();
    virtual juce::String getDanteChipName();

    // The routing description (main and overlay routings with their hardware routings and
    // the clock source); it is also logged, after the prefix.
    juce::String describeRoutings (const juce::String& prefix);
    void logRoutings (bool alsoAskRouter);

    // Logs why the unit's log should be collected (the unit's second engine stays quiet).
    void requestLogViaEmail (const juce::String& reason);

    // The wrapping sum of the string hashes of the main routings' texts.
    int getRoutingChecksum();

    juce::String getClockSource() const;

    // The routing document: "Routing" with the clock source, then the main and the overlay
    // routings whose interfaces this model has. The caller owns it.
    std::unique_ptr<juce::XmlElement> createRoutingXml();

    // Applies one routing: checks it, maps it to hardware routings, hands them to the
    // router, records it and, when it was applied in full, merges and (when asked) stores.
    // Returns a RoutingResult code, the worst of its hardware routings. A table that holds
    // maxRoutingEntries takes no more (notAvailable, one log line while it is full).
    int connectSinkToSource (const RoutingObject& routing, bool store, bool merge);

    // The most routings one table keeps: every routing covers one channel at least, and no
    // model has more channels than this.
    static constexpr int maxRoutingEntries = 1024;

    // The same for the 8-channel ports of the older form.
    int connectSinkToSourcePorts (int sourcePort, int sinkPort);

    // Sends every routing again in one batch; the overlay routings alone.
    void reapplyRoutings();
    void reapplyOverlayRoutings();

    // Writes the routing document into "AUDIO", notifies "Routing" and saves.
    void storeRouting();

    // Imports a routing document over the model's default routing.
    void readRoutingXml (const juce::XmlElement* document);

    // Selects the master clock; returns a ClockResult code. The name is selected in any case.
    int setClockSource (const juce::String& name, bool store);

    void mergeAllRoutings();

    // Frees the routing's sink channels, in its table and on the hardware.
    void clearRouting (const RoutingObject& routing);

    // The stored routings (overlay routings when the routing's Overlay flag is set) between
    // the routing's two interfaces, cut into their minimum-resolution blocks, those blocks
    // whose sink channels lie inside the routing's sink run, adjacent blocks joined again.
    // What a disconnection of the routing has to silence.
    RoutingTable findCoveredRoutings (const RoutingObject& routing);

    RoutingTable& getMainRoutings() noexcept     { return mainRoutings; }
    RoutingTable& getOverlayRoutings() noexcept  { return overlayRoutings; }
    Router* getRouter() const noexcept           { return router; }
    bool isRoutingInitialised() const noexcept   { return routingInitialised; }

    // The address of the second engine of the large model.
    juce::String getEngineBAddress();

    // The property file: reads it in any of the framework's three forms and, when asked,
    // applies the settings to the model. A missing file is not a failure.
    bool reload (bool apply);
    bool saveIfNeeded();
    bool saveToFile();
    const juce::File& getFile() const noexcept { return file; }
    // True when the last reload found the file but could read it in none of its forms.
    bool isFileUnreadable() const noexcept { return unreadableFile; }

    static constexpr const char* unitTestName = "VORNAdeviceConfig";
    static constexpr const char* fileName = "VORNAgorvel.ppf";
    static constexpr const char* audioPropertyKey = "AUDIO";
    static constexpr const char* silenceInterface = "Silence";
    static constexpr const char* engineInterface = "3Zizo";

protected:
    // The EQ state a model starts with: the stored "EQenabled" unless this unit is a main
    // fixed-matrix processor at double rate.
    bool getInitialEqEnabled (int srMode);

    // Runs the base self-test inside a model's own.
    void runBaseSelfTest();

    // Default and fixed routings are applied without storing, merged into the tables.
    void applyRouting (const RoutingObject& routing);
    void applyRoutings (std::initializer_list<RoutingObject> routings);

    // The block identity of the fixed-matrix models: whole blocks of the model's grid.
    RoutingTable mapBlocksThroughIdentity (const RoutingObject& routing);

    // The routing tables are guarded by their own sections; long operations hold them.
    bool routingInitialised = false;
    std::atomic<bool> routingBoundLogged { false };
    RoutingTable mainRoutings;
    RoutingTable overlayRoutings;
    bool batchRouting = false;
    bool reducedInputMode = false;
    Router* router = nullptr;
    juce::String clockSource;
    juce::Array<juce::WeakReference<VORNANotify>, RscCriticalSection> listeners;
    bool madiOutSMUXenabled = false;

private:
    void propertyChanged() override;
    void timerCallback() override;

    // Applies each routing again; true when one was not applied in full and left an older
    // copy of itself in the table.
    bool reconnectAll (const RoutingTable& routings, bool clearSilenced);

    bool loadAsBinary();
    bool loadAsXml();

    juce::File file;
    juce::PropertiesFile::Options options;
    bool loaded = false;
    bool unreadableFile = false;
    bool needsWriting = false;

protected:
    // Withdraws the configuration from the process-wide reference, clears its weak
    // references and waits for the uses of other threads to end. Every model calls it first
    // in its destructor, so that no reader runs into a half-destroyed object; the base
    // destructor calls it again (it is idempotent).
    void withdrawFromUse();

private:
    // Uses by DeviceConfigUse, guarded by the process-wide configuration's lock.
    int activeUses = 0;
    friend class DeviceConfigUse;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VORNAdeviceConfig)
    JUCE_DECLARE_NON_COPYABLE (VORNAdeviceConfig)
};

// Holds a configuration off its deletion while a thread uses it: the process-wide one
// (see getGlobalDeviceConfig), or the one a weak reference names. Whoever deletes the
// configuration waits until the uses of other threads have ended, so uses are kept short
// and wait for nothing. Empty (false) when there is no configuration.
class DeviceConfigUse
{
public:
    DeviceConfigUse();
    explicit DeviceConfigUse (const juce::WeakReference<VORNAdeviceConfig>& config);
    ~DeviceConfigUse();

    VORNAdeviceConfig* get() const noexcept { return config; }
    VORNAdeviceConfig* operator->() const noexcept { return config; }
    explicit operator bool() const noexcept { return config != nullptr; }

private:
    void take (VORNAdeviceConfig* candidate);

    VORNAdeviceConfig* config = nullptr;

    JUCE_DECLARE_NON_COPYABLE (DeviceConfigUse)
};

// The process-wide configuration: the one last published while it lives; otherwise the
// process's own demo-mode configuration (made once, kept until the process ends), which is
// then published. Callers never own what it returns; a thread other than its owner's uses
// it through DeviceConfigUse, since the owner may delete it at any time.
VORNAdeviceConfig* getGlobalDeviceConfig();

// Publishes a configuration (owned elsewhere) as the process-wide one; null withdraws it.
void setGlobalDeviceConfig (VORNAdeviceConfig* config);

// Logs the routing table's texts after the prefix and returns them.
juce::String describeRoutingTable (const juce::String& prefix, RoutingTable table);
