#pragma once

#include "OscDictionary.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/RscReadWriteLock.h"
#include "messaging/VornaUnitTestRunner.h"
#include "server/RscOSCDevice.h"

#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

class OscMsgSender;
class OscMsgSenderAdvanced;
class RscUser;
class RscUsersChannelSettings;

// The translator between an outside controller (a mixing console above all) and one
// processor. What it does is written in its dictionary (a ".VORNAremote" document): each
// message handed to its handler is matched against the dictionary's rules (OscDictionary),
// and a matching rule sends its translation to the processor with the application's
// identifier, to the console without, or hands it back to the application (appMessages).
// It runs the dictionary's Init rules on "/init" and its Timer rules periodically, asks the
// console again for a query left unanswered for 5000 ms, keeps the channel and aux maps
// between local and console numbering and the translator variables, tells its listeners of
// every change, and writes its state back as a dictionary. It is also the framework test
// "OscRemoteDevice" of the rule language.
class RscOSCRemoteDevice : public OscMessageHandler,
                           public RscOSCDevice,
                           private UnitTestListLockBeforeBase,
                           public juce::UnitTest,
                           private UnitTestListLockAfterBase,
                           public juce::MultiTimer
{
public:
    using MessageQueue = juce::Array<oscpkt::Message, RscCriticalSection>;
    using Map = OscDictionary::Map;

    // Told of changes of the maps (kinds 0 and 1) and of variables (kind 2), on the thread
    // that made the change.
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void remoteDeviceChanged (int kind, const juce::String& key, const juce::String& oldValue,
                                          const juce::String& newValue, RscOSCRemoteDevice* device) = 0;
    };

    enum RemoteChangeKind { inputMapping = 0, outputMapping = 1, localVariable = 2 };

    explicit RscOSCRemoteDevice (const juce::IPAddress& address = {}, const juce::String& name = {},
                                 const juce::String& secondName = {});
    ~RscOSCRemoteDevice() override;

    //==============================================================================
    // Listeners, in registration order.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    bool hasListener (const Listener* listener) const;
    void callListeners (int kind, const juce::String& key, const juce::String& oldValue, const juce::String& newValue);

    //==============================================================================
    // Binding. setConnection: the sender for messages to the console (an owned one is deleted).
    void setConnection (OscMsgSender* sender);
    // The console's address and port; without a live console sender the process-wide one is bound and owned.
    void setTarget (const juce::IPAddress& address, int port);
    juce::IPAddress getTargetAddress() const;
    int getTargetPort() const noexcept { return consolePort.load(); }
    juce::IPAddress getConsoleAddress() const { return getTargetAddress(); }
    int getConsolePort() const noexcept { return consolePort.load(); }
    juce::IPAddress getLocalDeliveryAddress() const override { return getTargetAddress(); }
    OscMsgSender* getConsoleSender() const;
    bool ownsTheConsoleSender() const noexcept { return ownsConsoleSender; }

    // The window's connection: sends to the processor and resolves the built-in variables.
    void setProcessorConnection (OscMsgSenderAdvanced* connection);
    OscMsgSenderAdvanced* getProcessorConnection() const;

    // Where messages for the processor go.
    void setDeviceAddress (const juce::IPAddress& address);
    juce::IPAddress getDeviceAddress() const;
    void setDevicePort (int port) noexcept { processorPort = port; }
    int getDevicePort() const noexcept { return processorPort.load(); }

    void setProcessorCounts (int inputs, int users) noexcept { processorInputCount = inputs; processorUserCount = users; }
    void setDictionaryFile (const juce::File& file);
    juce::File getDictionaryFile() const;

    // The mix the record part is bound to.
    RscUser* getUser() const { return getUserOfDevice(); }

    // The identity text of the application (re-requests carry it).
    void setIdentity (const juce::String& id);
    juce::String getIdentity() const;

    void setTechnicianFlag (bool isTechnician) noexcept { technician = isTechnician; }
    bool getTechnicianFlag() const noexcept { return technician.load(); }

    // Made by a window's start of the remotes: the stop of the remotes deletes it.
    void setDeletedWithList (bool deleted) noexcept { deletedWithList = deleted; }
    bool isDeletedWithList() const noexcept { return deletedWithList.load(); }

    /** A MIDI device answers true. */
    virtual bool isMidiDevice() const { return false; }

    //==============================================================================
    // Messages.
    bool handleOSC (const juce::String& source, const oscpkt::Message& message, const OscAddress& address,
                    bool relayed) override;
    using RscOSCDevice::timerCallback;
    void timerCallback (int timerId) override;

    /** Unless disabled: queues "/init" (source "REMOTE") on the handler and (re)starts the timers. */
    void runInit();
    int getNumInitRuns() const noexcept { return initRuns.load(); }

    /** With full 1 forgets what the console reported; in every case runs runInit. */
    void refreshConsoleInfo (int full);

    void setDisabled (bool shouldBeDisabled) noexcept { disabled = shouldBeDisabled; }
    void setTrackQueries (bool shouldTrack) noexcept { trackQueries = shouldTrack; }
    int getNumPendingQueries() const;

    // Translated messages waiting for the window's message thread.
    MessageQueue& getMessagesForApp() noexcept { return appMessages; }

    // Jobs waiting on the translator's own handler thread.
    int getNumQueuedJobs() { return getPool().getNumJobs(); }

    //==============================================================================
    // Dictionary.
    /** Parses the document; "Invalid XML-File" and false when it does not parse. */
    bool loadFromXmlText (const juce::String& text);
    /** Reads the document's sections into the translator (only the sections present). */
    bool loadFromXml (const juce::XmlElement& root);
    /** The state as a dictionary document ("OSCRemoteDevice"). */
    std::unique_ptr<juce::XmlElement> createXml() const;
    /** Writes createXml as a UTF-8 document with CR LF line ends; "ERROR: " and false on failure. */
    bool saveToFile (const juce::File& file) const;
    bool save() const { return saveToFile (getDictionaryFile()); }
    /** Empties the maps, the variables and the three rule lists. */
    void clearDictionaries();

    int getNumDictionaryWords() const;
    int getNumRules (int list) const;
    int getDictionaryVersion() const noexcept { return version.load(); }
    int getTimerInterval (int timerId) const;
    int getNumTimerIntervals() const;
    int getMinPauseBetweenMessages() const noexcept { return minPause.load(); }
    int getMinPauseBetweenMessagesToConsole() const noexcept { return minPauseToConsole.load(); }
    int getInitMinPause() const noexcept { return initMinPause.load(); }
    float getMaxChannelGainDb() const noexcept { return maxChPeakGaindB.load(); }
    float getMaxMasterGainDb() const noexcept { return maxMasterGaindB.load(); }
    juce::int64 getMapLoadTime() const noexcept { return mapLoadTime.load(); }
    int getNumMapLoads() const noexcept { return mapLoads.load(); }

    // Shows a broken rule in every window; the window installs it (returns the previous one).
    using ConfirmationHook = std::function<void (const juce::String&)>;
    static ConfirmationHook setConfirmationHook (ConfirmationHook hook);

    //==============================================================================
    // Variables. Every operation takes the variable lock for at most 500 ms; a time-out logs
    // "INFO: Timeout: " and gives the neutral answer.
    void setVariable (const juce::String& name, const juce::String& value);
    /** The stored text or the default; the empty text on a lock time-out. */
    juce::String getVariable (const juce::String& name, const juce::String& defaultValue) const;
    /** The same, false (value untouched) on a lock time-out. */
    bool tryGetVariable (const juce::String& name, const juce::String& defaultValue, juce::String& value) const;
    int getVariableInt (const juce::String& name) const;
    void removeVariable (const juce::String& name);
    bool hasVariable (const juce::String& name) const;
    int getNumVariables() const;
    void restoreVariablesFromXml (const juce::XmlElement& xml);
    void replaceVariables (const juce::PropertySet& newVariables);
    juce::String dumpVariables() const;
    int getStateChecksum() const;

    void setConsoleActivityCounter (int count) noexcept { consoleActivityCounter = count; }
    int getConsoleActivityCounter() const noexcept { return consoleActivityCounter.load(); }
    int getTimeoutCounter() const;

    juce::String getAuxName (int n) const;
    juce::String getInputName (int n) const;
    int getDefaultNumAuxes() const;
    int getNumAuxes() const;
    int getDefaultNumChannels() const;
    int getNumChannels() const;
    int getNumGroups() const;

    // The lock of the variables and the maps.
    const RscCriticalSection& getVariableLock() const noexcept { return variableLock; }

    //==============================================================================
    // Maps.
    static constexpr int unmapped = 999;
    static constexpr int groupOffset = 384;
    // The most entries a map is given by a caller's highest index or a file.
    static constexpr int maxMapIndex = 4096;

    void setInputMapping (int localInput, int consoleValue, int highestIndex);
    int getInputMapping (int localInput) const;
    int findLocalInputForConsoleChannel (int consoleChannel) const;
    int findLocalInputForConsoleGroup (int consoleGroup) const;
    int countMappedInputs() const;
    bool mapConsoleInput (int localInput, int consoleChannel, int highestIndex, std::vector<oscpkt::Message>& messages,
                          bool flag1, bool flag2, RscUsersChannelSettings* channel);
    // The whole input map (local input to its entry), taken under one lock.
    std::map<int, int> getInputMap() const;

    void setRemoteAux (int localOutput, int consoleAux, int highestIndex);
    oscpkt::Message setRemoteAuxAndCreateMessage (int localOutput, int consoleAux, int highestIndex);
    int getRemoteAux (int localOutput) const;
    int getLocalAuxForRemote (int consoleAux) const;
    int countMappedOutputs() const;

    juce::String getInputStereo (int consoleChannel) const;
    juce::String getInputDirectOut (int n) const;
    juce::String getAuxMerge (int n) const;

    //==============================================================================
    void runTest() override;

private:
    // Name/value pairs in the order their names were first set, names compared exactly,
    // found through a hash: consoles keep two variables per channel, read for every channel.
    class VORNAPropertySet
    {
    public:
        const juce::String* find (const juce::String& name) const;
        void set (const juce::String& name, const juce::String& value);
        bool remove (const juce::String& name);
        void clear();
        int size() const noexcept { return names.size(); }
        const juce::String& getName (int index) const noexcept { return names.getReference (index); }
        const juce::String& getValue (int index) const noexcept { return values.getReference (index); }

    private:
        juce::StringArray names, values;
        std::unordered_map<juce::String, int> positions;
    };

    using RuleList = juce::OwnedArray<OscDictionary, RscCriticalSection>;

    static void showConfirmation (const juce::String& text);
    void deleteConsoleSender();
    void runRules (RuleList& rules, const juce::OSCAddress& address, const juce::Array<juce::var>& args,
                   bool relayed, int processorPause, bool matchWithoutArgs, bool lockVariables,
                   const juce::String& source);
    void translateRule (OscDictionary& rule, const juce::OSCAddress& address, const juce::Array<juce::var>& args,
                        bool relayed, int processorPause);
    void readRules (const juce::XmlElement& section, RuleList& rules, const char* defaultOffset);
    void resizeMap (Map& map, int highestIndex);
    void rerequestQueries();
    void runTimerRules();

    MessageQueue appMessages;
    juce::Array<int> timerIntervals;
    mutable juce::CriticalSection timerIntervalLock;
    std::atomic<juce::int64> mapLoadTime { 0 };
    RscCriticalSection translatorLock;
    std::atomic<float> maxChPeakGaindB { 10.0f }, maxMasterGaindB { 0.0f };
    std::atomic<bool> disabled { false };
    juce::WeakReference<OscMsgSender> consoleSender;
    std::atomic<bool> ownsConsoleSender { false };
    juce::IPAddress processorAddress;
    std::atomic<int> processorPort { 0 };
    juce::IPAddress consoleAddress;
    std::atomic<int> consolePort { 0 };
    juce::OwnedArray<OscMessageHandler::HandleOSC, RscCriticalSection> pendingQueries;
    std::atomic<bool> trackQueries { true }, pendingBoundLogged { false };
    RuleList dictionaryRules, initRules, timerRules;
    Map inputMap, outputMap;
    VORNAPropertySet variables;
    mutable RscCriticalSection variableLock;
    juce::File dictionaryFile;
    std::atomic<int> processorUserCount { 1 }, processorInputCount { 1 };
    std::atomic<int> minPause { 10 }, minPauseToConsole { 10 }, initMinPause { 1 };
    std::atomic<int> version { 10000 };
    std::atomic<int> consoleActivityCounter { 0 };
    std::vector<Listener*> listeners;
    mutable juce::CriticalSection listenerLock;
    juce::WeakReference<OscMsgSenderAdvanced> processorConnection;

    mutable juce::CriticalSection addressLock;
    juce::String identity;
    std::atomic<bool> technician { false }, deletedWithList { false };
    std::atomic<int> initRuns { 0 }, mapLoads { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (RscOSCRemoteDevice)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RscOSCRemoteDevice)
};

/** "Input Mapping", "Output Mapping", "Local Var"; the empty text for other kinds. */
juce::String describeRemoteChangeKind (int kind);

/** The console's model name from "ConsoleName" ("Q2" gives "Quantum 225" and so on). */
juce::String getConsoleModelName (const RscOSCRemoteDevice& translator);

// The process-wide list of every remote device (console translators and MIDI remotes),
// under one reader/writer lock that callers hold while they use an entry. The list does
// not own its entries: whoever adds one takes it out and deletes it.
namespace RemoteDeviceList
{
    const RscReadWriteLock& getLock() noexcept;

    // The number of entries, read without the lock.
    int size() noexcept;

    // Under the write lock (waiting at most timeoutMs); false when it stayed busy.
    bool add (RscOSCRemoteDevice* device, juce::uint32 timeoutMs = 2000);

    // Takes every entry out under the write lock and returns them (empty when it stayed busy).
    juce::Array<RscOSCRemoteDevice*> removeAll (juce::uint32 timeoutMs = 2000);
    bool remove (RscOSCRemoteDevice* device, juce::uint32 timeoutMs = 2000);
}

// The entry at the index, or null when the index is negative or not below the size. It
// takes no lock: the caller holds the list's lock.
RscOSCRemoteDevice* getRemoteDevice (int index);
