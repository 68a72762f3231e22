#pragma once

#include "messaging/OscMessageHandler.h"
#include "messaging/RscReadWriteLock.h"

#include <map>
#include <unordered_map>
#include <vector>

class OscMsgSender;
class OscMsgSenderAdvanced;
class RscUser;

// The translator between a mixing console's OSC and the processor's OSC.
//
// This holds what the messaging core, the mix model and the window's dispatcher use of it:
// the console it talks to, the processor it drives, its technician flag, and the queue of
// translated messages that the window takes on its message thread. It stands for its
// console's address when the sender delivers messages in-process.
class RscOSCRemoteDevice : public OscMessageHandler
{
public:
    using MessageQueue = juce::Array<oscpkt::Message, RscCriticalSection>;

    // Told of changes of the maps (kinds 0 and 1) and of variables (kind 2), on the thread
    // that made the change.
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void remoteDeviceChanged (int kind, const juce::String& key, const juce::String& oldValue,
                                          const juce::String& newValue, RscOSCRemoteDevice* device) = 0;
    };

    explicit RscOSCRemoteDevice (const juce::String& name);
    ~RscOSCRemoteDevice() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    bool hasListener (const Listener* listener) const;

    // The console's address and port; without a live connection of its own the translator
    // is bound to the process-wide sender.
    void setTarget (const juce::IPAddress& address, int port);
    void setConsoleAddress (const juce::IPAddress& address);
    juce::IPAddress getConsoleAddress() const;
    int getConsolePort() const noexcept { return consolePort.load(); }
    juce::IPAddress getLocalDeliveryAddress() const override;

    // The processor this translator drives.
    void setDeviceAddress (const juce::IPAddress& address);
    juce::IPAddress getDeviceAddress() const;
    void setDevicePort (int port) noexcept { devicePort = port; }
    int getDevicePort() const noexcept { return devicePort.load(); }

    // The mix the translator's client record is bound to.
    void setUser (RscUser* user);
    RscUser* getUser() const;

    // The identity text the translator's messages carry.
    void setIdentity (const juce::String& id);
    juce::String getIdentity() const;

    // Empties the dictionaries and the maps.
    void clearDictionaries();

    // Reads a dictionary document; false (and nothing changed) when it does not parse.
    bool loadFromXmlText (const juce::String& text);
    int getNumDictionaryWords() const noexcept { return dictionaryWords.load(); }

    // Unless disabled, delivers "/init" (sender "REMOTE") to the translator's own handler.
    void runInit();
    int getNumInitRuns() const noexcept { return initRuns.load(); }

    // Asks the console for its facts again, with the sync direction.
    virtual void refreshConsoleInfo (int syncDirection);
    int getLastConsoleInfoRefresh() const noexcept { return lastConsoleInfoRefresh.load(); }

    // Maps a local output (auxes 1..highest) to a console aux, and gives the local output
    // mapped to a console aux; 999 when none.
    void setRemoteAux (int localAux, int remoteAux, int highest);
    int getLocalAuxForRemote (int remoteAux) const;

    void setTechnicianFlag (bool isTechnician) noexcept { technician = isTechnician; }
    bool getTechnicianFlag() const noexcept { return technician.load(); }

    // A MIDI remote answers true.
    virtual bool isMidiRemote() const { return false; }

    // Made by a window's start of the remotes: the stop of the remotes deletes it.
    void setDeletedWithList (bool deleted) noexcept { deletedWithList = deleted; }
    bool isDeletedWithList() const noexcept { return deletedWithList.load(); }

    // Translated messages waiting for the window's message thread.
    MessageQueue& getMessagesForApp() noexcept { return messagesForApp; }

    // Jobs waiting on the translator's own handler thread.
    int getNumQueuedJobs() { return getPool().getNumJobs(); }

    // The variables as "name = value" lines sorted by name, and a checksum over the state.
    juce::String dumpVariables() const;
    int getStateChecksum() const;

    void setConnection (OscMsgSender* sender);
    void setAppConnection (OscMsgSenderAdvanced* connection);
    OscMsgSenderAdvanced* getAppConnection() const;

    // Translator variables ("ChOffset" is the MIDI bank's first channel); a variable lock
    // that stays busy for 500 ms logs its time-out and gives the default. A changed value
    // of any variable but "TimeoutCounter", "ReceivedSomething" and "ChkSum" counts
    // "ChkSum" up and tells the listeners.
    void setVariable (const juce::String& name, const juce::String& value);
    juce::String getVariable (const juce::String& name, const juce::String& defaultValue) const;
    int getVariableInt (const juce::String& name) const;

    // The variables replaced by a set, or restored from a processor's "RemoteVars" element
    // (one attribute per variable).
    void replaceVariables (const juce::PropertySet& newVariables);
    void restoreVariablesFromXml (const juce::XmlElement& xml);

    // The console's largest channel and master gains in dB ("maxChPeakGaindB",
    // "maxMasterGaindB"; 0 when not set).
    float getMaxChannelGainDb() const;
    float getMaxMasterGainDb() const;

    // The channel maps from a processor's "RemoteSettings" element.
    void loadFromXml (const juce::XmlElement& remoteSettings);
    int getNumMapLoads() const noexcept { return mapLoads.load(); }

    // What the window read from the processor's status tree.
    void setUnitCounts (int users, int inputs) noexcept { numUsers = users; numInputs = inputs; }
    int getNumUsers() const noexcept { return numUsers.load(); }
    int getNumInputs() const noexcept { return numInputs.load(); }

    void setTimeoutCounter (int count) noexcept { timeoutCounter = count; }
    int getTimeoutCounter() const noexcept { return timeoutCounter.load(); }

    // The console channel mapped to a local input, 999 when none or out of range.
    void setInputMapping (int localInput, int consoleChannel);
    int getInputMapping (int localInput) const;
    static constexpr int unmapped = 999;

    // Maps local inputs 1..size (at most maxMappedInputs) to a console channel 1..998; any
    // other console number unmaps (999). The console channel leaves every other local input
    // that held it; the listeners hear of each changed entry (kind 0). Inputs outside the
    // range change nothing.
    void setInputMapping (int localInput, int consoleChannel, int size);
    static constexpr int maxMappedInputs = 1024 + 128;

    // The console's name and format ("0" undetermined, "1" mono, "2" stereo) of a console
    // channel: the variables "InputName" and "InputStereo" followed by its number.
    juce::String getInputName (int consoleChannel) const;
    juce::String getInputStereo (int consoleChannel) const;

    // A copy of the whole input map (local input to console channel), taken under one lock.
    std::map<int, int> getInputMap() const;

    // The console aux a local aux (output) is mapped to, 999 when out of range or unassigned.
    void setAuxMapping (int localAux, int consoleAux);
    int getRemoteAux (int localAux) const;

    // The mapped inputs and outputs (entries not 999).
    int getNumMappedInputs() const;
    int getNumMappedOutputs() const;

    // The translator's state ("OSCRemoteDevice" with its variables and input map).
    std::unique_ptr<juce::XmlElement> createXml() const;

    // Writes the state over an existing file (not a folder, not a missing path) as a UTF-8
    // document with CR LF line ends; save() uses the template file it was loaded from.
    bool saveToFile (const juce::File& file) const;
    bool save() const { return saveToFile (templateFile); }
    void setTemplateFile (const juce::File& file) { templateFile = file; }

private:
    // Name/value pairs in the order their names were first set, names compared without
    // regard to case (as a juce::StringPairArray does), found through a hash of the
    // upper-case name: consoles keep two variables per channel, read for every channel.
    class VariableTable
    {
    public:
        const juce::String* find (const juce::String& name) const;
        void set (const juce::String& name, const juce::String& value);
        void clear();
        int size() const noexcept { return names.size(); }
        const juce::String& getName (int index) const noexcept { return names.getReference (index); }
        const juce::String& getValue (int index) const noexcept { return values.getReference (index); }

    private:
        juce::StringArray names, values;
        std::unordered_map<juce::String, int> positions;
    };

    void callListeners (int kind, const juce::String& key, const juce::String& oldValue, const juce::String& newValue);

    juce::IPAddress consoleAddress, deviceAddress;
    std::vector<Listener*> listeners;
    mutable juce::CriticalSection listenerLock;
    juce::WeakReference<RscUser> user;
    juce::String identity;
    std::atomic<int> devicePort { 0 }, dictionaryWords { 0 }, initRuns { 0 }, lastConsoleInfoRefresh { -1 };
    VariableTable variables;
    std::map<int, int> inputMap, auxMap;
    mutable RscCriticalSection variableLock;
    juce::File templateFile;
    std::atomic<int> consolePort { 0 };
    mutable juce::CriticalSection addressLock;
    std::atomic<bool> technician { false }, deletedWithList { false };
    MessageQueue messagesForApp;
    std::atomic<int> mapLoads { 0 }, numUsers { 0 }, numInputs { 0 }, timeoutCounter { 0 };
    // Counts every change of the maps and variables; the checksum is computed once per count.
    std::atomic<juce::uint32> stateRevision { 1 };
    mutable juce::CriticalSection checksumLock;
    mutable juce::uint32 checksumRevision = 0;
    mutable int cachedChecksum = 0;
    juce::WeakReference<OscMsgSender> connection;
    juce::WeakReference<OscMsgSenderAdvanced> appConnection;
};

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
