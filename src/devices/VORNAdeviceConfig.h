#pragma once

#include "Router.h"
#include "RoutingObject.h"
#include "VORNANotify.h"
#include "VORNAenums.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

// The description of one processor model and the holder of its settings: capacities,
// offsets of a second engine, routing tables, the router the routings go to, the clock
// source and the listeners that hear of changes. One subclass per model fills in the
// capacities; the settings are read from the model's property file, which is never written.
//
// Every live configuration is also a framework unit test (its built-in self-test).
class VORNAdeviceConfig : public juce::UnitTest,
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
    virtual bool isInterfaceReported (const juce::String& interfaceName);
    virtual void applyFixedRoutings();
    virtual void loadProperties (const juce::PropertySet& settings);
    virtual void loadPropertiesFromXml (const juce::XmlElement& settings);
    virtual void ensureRoutingExists();
    virtual void loadRouting();
    virtual RoutingTable mapRoutingToHardware (const RoutingObject& routing);
    virtual void notifyListeners (const juce::String& name, const juce::var& value);
    virtual bool hasReservedFeature();
    virtual float getReservedFactorA();
    virtual float getReservedFactorB();
    virtual float getReservedFactorC();
    virtual int getReservedLimitA();
    virtual int getReservedLimitB();
    virtual juce::String getUnitName();
    virtual int getNumberOfXJQCards();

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

    // Puts the loaded and the current routings in force on the router, and stores them.
    void reapplyRoutings();
    void storeRouting();

    // The address of the second engine of the large model.
    juce::String getEngineBAddress();

    // The property file: reads it in any of the framework's three forms and, when asked,
    // applies the settings to the model. A missing file is not a failure.
    bool reload (bool apply);
    bool saveIfNeeded();
    bool saveToFile();
    const juce::File& getFile() const noexcept { return file; }

    static constexpr const char* unitTestName = "VORNAdeviceConfig";
    static constexpr const char* fileName = "VORNAgorvel.ppf";

protected:
    // The EQ state a model starts with: the stored "EQenabled" unless this unit is a main
    // fixed-matrix processor at double rate.
    bool getInitialEqEnabled (int srMode);

    // Runs the base self-test inside a model's own.
    void runBaseSelfTest();

    // The routing tables are guarded by their own sections; long operations hold them.
    bool routingInitialised = false;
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

    bool loadAsBinary();
    bool loadAsXml();

    juce::File file;
    juce::PropertiesFile::Options options;
    bool loaded = false;
    bool needsWriting = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VORNAdeviceConfig)
    JUCE_DECLARE_NON_COPYABLE (VORNAdeviceConfig)
};

// The process-wide configuration: the one last published while it lives; otherwise a new
// demo-mode configuration, published and kept by the process until it ends. Callers never
// own what it returns.
VORNAdeviceConfig* getGlobalDeviceConfig();

// Publishes a configuration (owned elsewhere) as the process-wide one; null withdraws it.
void setGlobalDeviceConfig (VORNAdeviceConfig* config);

// Logs the routing table's texts after the prefix and returns them.
juce::String describeRoutingTable (const juce::String& prefix, RoutingTable table);
