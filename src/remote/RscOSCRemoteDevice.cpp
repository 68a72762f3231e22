/*
 * Keeps what is known of one remote console: named variables, the input and output maps, the
 * addresses and the senders. Variables and maps share variableLock, which is waited for at most
 * 500 ms; addresses and senders sit under addressLock, listeners under listenerLock. setVariable,
 * setInputMapping and setRemoteAux change state under the lock, note what changed and call the
 * listeners once they have released it. getStateChecksum condenses variables and maps into one
 * number by which a change can be noticed. The process-wide list of devices at the end has a
 * read-write lock of its own.
 */
#include "RscOSCRemoteDevice.h"
#include "VariableReadProbe.h"

#include "client/OscMsgSenderAdvanced.h"
#include "messaging/RscLockGuards.h"
#include "messaging/UntrustedXml.h"
#include "messaging/UserChannelMessages.h"
#include "messaging/VornaLog.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettings.h"

#include <atomic>
#include <memory>

namespace
{
    // After this wait a method gives up and returns a neutral result, such as 0, unmapped or empty
    // text, instead of stalling its thread. Callers therefore cannot take such a result as proof
    // that nothing is stored.
    constexpr juce::uint32 variableLockMs = 500;
    // Reported as the old value when a variable is set for the first time. Since setVariable
    // compares against it, a first value equal to this text counts as no change.
    const char* const unknownVariableValue = "<UNKNOWN#?!>";

    juce::CriticalSection& getConfirmationHookLock()
    {
        static juce::CriticalSection lock;
        return lock;
    }

    RscOSCRemoteDevice::ConfirmationHook& getConfirmationHookSlot()
    {
        static RscOSCRemoteDevice::ConfirmationHook hook;
        return hook;
    }

    // Read by every variable read on any thread, so swapped as a whole; the flag spares the
    // reads the shared pointer's lock while no probe is set.
    std::shared_ptr<const VariableReadProbe::Probe>& getVariableReadProbeSlot()
    {
        static std::shared_ptr<const VariableReadProbe::Probe> probe;
        return probe;
    }

    std::atomic<bool> variableReadProbeSet { false };

    std::shared_ptr<const VariableReadProbe::Probe> getVariableReadProbe()
    {
        return variableReadProbeSet.load() ? std::atomic_load (&getVariableReadProbeSlot()) : nullptr;
    }
}

void VariableReadProbe::set (Probe probe)
{
    // The flag has to be read from probe before probe is moved away. A reader that sees it set
    // before the pointer is stored gets null or the former probe, and tryGetVariable copes with
    // both; its shared pointer keeps a replaced probe alive until the read is over.
    variableReadProbeSet = (bool) probe;
    std::atomic_store (&getVariableReadProbeSlot(),
                       probe ? std::make_shared<const Probe> (std::move (probe)) : std::shared_ptr<const Probe>());
}

//==============================================================================
juce::String describeRemoteChangeKind (int kind)
{
    switch (kind)
    {
        case 0: return "Input Mapping";
        case 1: return "Output Mapping";
        case 2: return "Local Var";
        default: return {};
    }
}

juce::String getConsoleModelName (const RscOSCRemoteDevice& translator)
{
    const auto name = translator.getVariable ("ConsoleName", "<NOT FOUND>");
    // The first text contained in the name decides. A name that matches none is returned as
    // stored, "<NOT FOUND>" when there is none, and empty when the variable lock timed out.
    if (name.contains ("Q2"))     return "Quantum 225";
    if (name.contains ("Q3"))     return "Quantum 338";
    if (name.contains ("Q5"))     return "Quantum 5";
    if (name.contains ("SD7Q"))   return "Quantum 7";
    if (name.contains ("SD9-12")) return "SD12";
    return name;
}

RscOSCRemoteDevice::ConfirmationHook RscOSCRemoteDevice::setConfirmationHook (ConfirmationHook hook)
{
    const juce::ScopedLock sl (getConfirmationHookLock());
    std::swap (getConfirmationHookSlot(), hook);
    return hook;
}

void RscOSCRemoteDevice::showConfirmation (const juce::String& text)
{
    ConfirmationHook hook;
    {
        // The hook is called from a copy after the lock is released, so it may take its time or
        // set another hook without blocking other threads. A hook just replaced can therefore
        // still run once more.
        const juce::ScopedLock sl (getConfirmationHookLock());
        hook = getConfirmationHookSlot();
    }

    if (hook)
        hook (text);
}

//==============================================================================
RscOSCRemoteDevice::RscOSCRemoteDevice (const juce::IPAddress& address, const juce::String& name,
                                        const juce::String& secondName)
    : OscMessageHandler ("OSC-Remote-Device"),
      RscOSCDevice (address, RscOSCDevice::defaultReplyPort, name, secondName, nullptr),
      juce::UnitTest ("OscRemoteDevice", {})
{
    setDismissSuperseded (false);
}

// Runs after a derived destructor has finished, so a class whose own members take part in
// translating, like RscMIDIRemoteDevice, must shut the handler down itself; the call here is then
// the second one. Intake ends first, and only then do timers, sender and dictionaries go under
// translatorLock.
RscOSCRemoteDevice::~RscOSCRemoteDevice()
{
    setEnabled (false);
    getPool().removeAllJobs (false, 0);
    shutDownHandler();

    translatorLock.enter();
    // Only ids 0 to 99 are stopped here, so a new timer has to stay in that range.
    for (int id = 0; id <= 99; ++id)
        juce::MultiTimer::stopTimer (id);
    deleteConsoleSender();
    clearDictionaries();
    pendingQueries.clear();
    appMessages.clear();
    masterReference.clear();
    processorConnection = nullptr;
    translatorLock.exit();
}

//==============================================================================
void RscOSCRemoteDevice::addListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void RscOSCRemoteDevice::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

bool RscOSCRemoteDevice::hasListener (const Listener* listener) const
{
    const juce::ScopedLock sl (listenerLock);
    return std::find (listeners.begin(), listeners.end(), listener) != listeners.end();
}

void RscOSCRemoteDevice::callListeners (int kind, const juce::String& key, const juce::String& oldValue,
                                        const juce::String& newValue)
{
    std::vector<Listener*> copy;
    {
        const juce::ScopedLock sl (listenerLock);
        // The loop runs over a copy without the lock, so a listener may add or remove listeners
        // from its callback. One removed meanwhile by another thread can still be called from the
        // copy and has to live until then.
        copy = listeners;
    }

    for (auto* l : copy)
        l->remoteDeviceChanged (kind, key, oldValue, newValue, this);
}

//==============================================================================
void RscOSCRemoteDevice::deleteConsoleSender()
{
    // The process-wide sender is never deleted here: every other part of the process holds
    // it too (its change listeners among them), and deleting it under them crashes.
    auto* sender = consoleSender.get();
    // Ownership alone is not enough, because setTarget marks the shared instance as owned. No lock
    // is taken here: setConnection already holds addressLock, and the destructor calls this after
    // it has shut the handler down.
    if (ownsConsoleSender && sender != nullptr && OscMsgSender::getInstance() != sender)
        delete sender;

    ownsConsoleSender = false;
    consoleSender = nullptr;
}

void RscOSCRemoteDevice::setConnection (OscMsgSender* sender)
{
    const juce::ScopedLock sl (addressLock);
    // Passing the current sender again must not delete it. A sender given here stays the caller's
    // to delete, since the owned flag is cleared.
    if (consoleSender.get() != sender)
        deleteConsoleSender();
    ownsConsoleSender = false;
    consoleSender = sender;
}

void RscOSCRemoteDevice::setTarget (const juce::IPAddress& address, int port)
{
    const juce::ScopedLock sl (addressLock);
    consoleAddress = address;
    consolePort = port;

    if (consoleSender.get() == nullptr)
    {
        consoleSender = OscMsgSender::getInstance();
        ownsConsoleSender = consoleSender.get() != nullptr;
    }
}

juce::IPAddress RscOSCRemoteDevice::getTargetAddress() const
{
    const juce::ScopedLock sl (addressLock);
    return consoleAddress;
}

OscMsgSender* RscOSCRemoteDevice::getConsoleSender() const
{
    const juce::ScopedLock sl (addressLock);
    return consoleSender.get();
}

void RscOSCRemoteDevice::setProcessorConnection (OscMsgSenderAdvanced* connection)
{
    const juce::ScopedLock sl (addressLock);
    processorConnection = connection;
}

OscMsgSenderAdvanced* RscOSCRemoteDevice::getProcessorConnection() const
{
    const juce::ScopedLock sl (addressLock);
    return processorConnection.get();
}

void RscOSCRemoteDevice::setDeviceAddress (const juce::IPAddress& address)
{
    const juce::ScopedLock sl (addressLock);
    processorAddress = address;
}

juce::IPAddress RscOSCRemoteDevice::getDeviceAddress() const
{
    const juce::ScopedLock sl (addressLock);
    return processorAddress;
}

void RscOSCRemoteDevice::setDictionaryFile (const juce::File& file)
{
    const juce::ScopedLock sl (addressLock);
    dictionaryFile = file;
}

juce::File RscOSCRemoteDevice::getDictionaryFile() const
{
    const juce::ScopedLock sl (addressLock);
    return dictionaryFile;
}

void RscOSCRemoteDevice::setIdentity (const juce::String& id)
{
    const juce::ScopedLock sl (addressLock);
    identity = id;
}

juce::String RscOSCRemoteDevice::getIdentity() const
{
    const juce::ScopedLock sl (addressLock);
    return identity;
}

//==============================================================================
const juce::String* RscOSCRemoteDevice::VORNAPropertySet::find (const juce::String& name) const
{
    // positions maps a name to its place in the parallel names and values arrays. The returned
    // pointer goes into values, so it holds only until the next set, remove or clear, and only
    // while the caller keeps variableLock.
    const auto found = positions.find (name);
    return found != positions.end() ? &values.getReference (found->second) : nullptr;
}

void RscOSCRemoteDevice::VORNAPropertySet::set (const juce::String& name, const juce::String& value)
{
    // emplace looks up and inserts in one step: a new name gets the index that names.add is about
    // to fill, an existing one keeps its place. The order matters, because getStateChecksum hashes
    // the values in it.
    const auto inserted = positions.emplace (name, names.size());
    if (! inserted.second)
    {
        values.set (inserted.first->second, value);
        return;
    }

    names.add (name);
    values.add (value);
}

bool RscOSCRemoteDevice::VORNAPropertySet::remove (const juce::String& name)
{
    const auto found = positions.find (name);
    if (found == positions.end())
        return false;

    const int index = found->second;
    positions.erase (found);
    names.remove (index);
    values.remove (index);
    // Closes the gap: with a at 0, b at 1 and c at 2, removing b must move c to 1, or c would
    // point past the end of the arrays.
    for (auto& p : positions)
        if (p.second > index)
            --p.second;
    return true;
}

void RscOSCRemoteDevice::VORNAPropertySet::clear()
{
    names.clear();
    values.clear();
    positions.clear();
}

//==============================================================================
void RscOSCRemoteDevice::setVariable (const juce::String& name, const juce::String& value)
{
    juce::String old;
    {
        const RscLockTryGuard guard (variableLock, variableLockMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return;
        }

        const auto* current = variables.find (name);
        old = current != nullptr ? *current : juce::String (unknownVariableValue);
        if (old == value)
            return;

        variables.set (name, value);

        // These names are stored without telling listeners or raising ChkSum. replaceVariables
        // relies on this when it sets ReceivedSomething while still holding the lock.
        if (name == "TimeoutCounter" || name == "ReceivedSomething" || name == "ChkSum")
            return;

        const auto* count = variables.find ("ChkSum");
        // Counts the change itself, so a value changed and then changed back still leaves a trace
        // in the checksum.
        variables.set ("ChkSum", juce::String ((count != nullptr ? count->getIntValue() : 0) + 1));
    }

    // Told outside the variable lock, so that no listener runs into another subsystem while
    // holding it; the lock is re-entrant for listeners that read variables.
    callListeners (localVariable, name, old, value);
}

// False means only that the lock timed out, and value is then untouched; a missing variable gives
// defaultValue and true.
bool RscOSCRemoteDevice::tryGetVariable (const juce::String& name, const juce::String& defaultValue, juce::String& value) const
{
    const auto probe = getVariableReadProbe();
    if (probe != nullptr)
        (*probe) (*this, name, false);

    // The lambda ends the lock's scope before the second probe call, so the probe runs outside the
    // lock taken here both before and after the read.
    const bool read = [&]
    {
        const RscLockTryGuard guard (variableLock, variableLockMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return false;
        }

        const auto* stored = variables.find (name);
        value = stored != nullptr ? *stored : defaultValue;
        return true;
    }();

    if (probe != nullptr)
        (*probe) (*this, name, true);
    return read;
}

juce::String RscOSCRemoteDevice::getVariable (const juce::String& name, const juce::String& defaultValue) const
{
    juce::String value;
    // A timeout gives empty text and not defaultValue. For the console name that leads
    // findConsoleModel to its fallback sizes, just as an unknown console does.
    return tryGetVariable (name, defaultValue, value) ? value : juce::String();
}

int RscOSCRemoteDevice::getVariableInt (const juce::String& name) const
{
    return getVariable (name, "0").getIntValue();
}

void RscOSCRemoteDevice::removeVariable (const juce::String& name)
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    variables.remove (name);
}

bool RscOSCRemoteDevice::hasVariable (const juce::String& name) const
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    return variables.find (name) != nullptr;
}

int RscOSCRemoteDevice::getNumVariables() const
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    return guard.isEntered() ? variables.size() : 0;
}

void RscOSCRemoteDevice::restoreVariablesFromXml (const juce::XmlElement& xml)
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    // The old set is dropped only once the lock is held, so a timeout leaves it whole. Entries
    // lacking a name or a value are skipped, and listeners hear nothing of the restore.
    variables.clear();
    for (auto* e : xml.getChildWithTagNameIterator ("VALUE"))
        if (e->hasAttribute ("name") && e->hasAttribute ("val"))
            variables.set (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
}

void RscOSCRemoteDevice::replaceVariables (const juce::PropertySet& newVariables)
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    // The device's own count is carried over the exchange: with 4 stored before, the result is 5,
    // whatever the new set contains.
    const auto* received = variables.find ("ReceivedSomething");
    const int count = received != nullptr ? received->getIntValue() : 0;

    variables.clear();
    const auto all = const_cast<juce::PropertySet&> (newVariables).getAllProperties();
    for (int i = 0; i < all.size(); ++i)
        variables.set (all.getAllKeys()[i], all.getAllValues()[i]);

    // Takes variableLock a second time on the same thread, which works only because the lock is
    // re-entrant.
    setVariable ("ReceivedSomething", juce::String (count + 1));
}

juce::String RscOSCRemoteDevice::dumpVariables() const
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return {};
    }

    juce::StringArray names;
    for (int i = 0; i < variables.size(); ++i)
        names.add (variables.getName (i));
    names.sortNatural();

    juce::String text;
    // Pads and then cuts to 20 characters, so longer names are shortened to keep the column. find
    // cannot return null here, as the names come from the same set under the same lock.
    for (auto& name : names)
        text << "   " << (name + juce::String::repeatedString (" ", 29)).substring (0, 20) << ": " << *variables.find (name)
             << "\n";
    return text;
}

int RscOSCRemoteDevice::getTimeoutCounter() const
{
    return juce::jmax (getVariableInt ("TimeoutCounter"), consoleActivityCounter.load());
}

juce::String RscOSCRemoteDevice::getAuxName (int n) const
{
    return getVariable ("AuxName" + juce::String (n), {});
}

juce::String RscOSCRemoteDevice::getInputName (int n) const
{
    return getVariable ("InputName" + juce::String (n), {});
}

namespace
{
    struct ConsoleModel { const char* names[2]; int auxes, channels; };

    // Searched from the top, the first contained text winning. One key is contained in another, so
    // the longer of the two has to stay ahead of the shorter if their sizes are ever to differ.
    const ConsoleModel consoleModels[] = {
        { { "Q2", nullptr }, 48, 96 },         { { "Q3", nullptr }, 72, 156 },
        { { "Q5", "SD7Q" }, 128, 256 },        { { "SD9-12", nullptr }, 48, 96 },
        { { "SD11", nullptr }, 24, 80 },       { { "SD9", nullptr }, 48, 96 },
        { { "SD8", nullptr }, 48, 120 },
    };

    const ConsoleModel& findConsoleModel (const juce::String& name)
    {
        static const ConsoleModel other { { nullptr, nullptr }, 192, 384 };
        for (auto& model : consoleModels)
            for (auto* text : model.names)
                if (text != nullptr && name.contains (text))
                    return model;
        return other;
    }
}

int RscOSCRemoteDevice::getDefaultNumAuxes() const
{
    return findConsoleModel (getVariable ("ConsoleName", "<NOT FOUND>")).auxes;
}

int RscOSCRemoteDevice::getDefaultNumChannels() const
{
    return findConsoleModel (getVariable ("ConsoleName", "<NOT FOUND>")).channels;
}

int RscOSCRemoteDevice::getNumAuxes() const
{
    const int n = getVariableInt ("nAuxes");
    return n > 0 ? n : getDefaultNumAuxes();
}

int RscOSCRemoteDevice::getNumChannels() const
{
    const int n = getVariableInt ("nCh");
    return n > 0 ? n : getDefaultNumChannels();
}

int RscOSCRemoteDevice::getNumGroups() const
{
    const int n = getVariableInt ("nGroups");
    // The model table has no group column, so its aux number serves as the fallback.
    return n > 0 ? n : getDefaultNumAuxes();
}

//==============================================================================
void RscOSCRemoteDevice::resizeMap (Map& map, int highestIndex)
{
    // Index 56 gives 57 entries, and a negative one still gives a single entry. A smaller index
    // than last time cuts the map and loses the entries beyond it, so the callers for one map have
    // to agree on it.
    map.resize ((size_t) juce::jlimit (0, maxMapIndex, highestIndex) + 1, unmapped);
}

void RscOSCRemoteDevice::setInputMapping (int local, int value, int highestIndex)
{
    if (findLocalInputForConsoleChannel (value) == local)
        return;

    std::vector<std::array<int, 3>> changes; // index, old, new
    {
        const RscLockTryGuard guard (variableLock, variableLockMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return;
        }

        resizeMap (inputMap, highestIndex);

        // A console channel belongs to one local input at most, so its other holders are released
        // first. If input 3 holds channel 7 and input 5 is to get it, listeners hear of 3 going
        // from 7 to unmapped and then of 5 going to 7.
        if (local >= 1 && local < unmapped)
            for (size_t i = 0; i < inputMap.size(); ++i)
                if (inputMap[i] == value && value != unmapped)
                {
                    inputMap[i] = unmapped;
                    changes.push_back ({ (int) i, value, unmapped });
                }

        // An input outside the map is not stored, but the releases above stand.
        if (juce::isPositiveAndBelow (local, (int) inputMap.size()) && inputMap[(size_t) local] != value)
        {
            changes.push_back ({ local, inputMap[(size_t) local], value });
            inputMap[(size_t) local] = value;
        }
    }

    for (auto& c : changes)
        callListeners (inputMapping, juce::String (c[0]), juce::String (c[1]), juce::String (c[2]));
}

int RscOSCRemoteDevice::getInputMapping (int local) const
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (! guard.isEntered() || ! juce::isPositiveAndBelow (local, (int) inputMap.size()))
        return unmapped;

    const int value = inputMap[(size_t) local];
    // Values outside the valid range read as unmapped, among them the 0 that RscMIDIRemoteDevice
    // puts at index 0. getInputMap returns the raw numbers.
    return value < 1 || value > unmapped ? (int) unmapped : value;
}

namespace
{
    int findFirstLocal (const std::vector<int>& map, juce::int64 value)
    {
        // The search ends at the first match, and index 0 counts as no input, so a match there
        // gives unmapped.
        for (size_t i = 0; i < map.size(); ++i)
            if (map[i] == value)
                return i > 0 ? (int) i : RscOSCRemoteDevice::unmapped;
        return RscOSCRemoteDevice::unmapped;
    }

    int countMapped (const std::vector<int>& map)
    {
        int n = 0;
        for (int value : map)
            if (value >= 1 && value < RscOSCRemoteDevice::unmapped)
                ++n;
        return n;
    }
}

int RscOSCRemoteDevice::findLocalInputForConsoleChannel (int consoleChannel) const
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    return guard.isEntered() ? findFirstLocal (inputMap, consoleChannel) : (int) unmapped;
}

int RscOSCRemoteDevice::findLocalInputForConsoleGroup (int consoleGroup) const
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    // Groups live in the same map as channels, moved by groupOffset. The sum is made in 64 bits,
    // so a large group number cannot overflow and hit another entry's value.
    return guard.isEntered() ? findFirstLocal (inputMap, (juce::int64) consoleGroup + groupOffset) : (int) unmapped;
}

int RscOSCRemoteDevice::countMappedInputs() const
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    return guard.isEntered() ? countMapped (inputMap) : 0;
}

std::map<int, int> RscOSCRemoteDevice::getInputMap() const
{
    std::map<int, int> copy;
    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return copy;
    }

    for (size_t i = 0; i < inputMap.size(); ++i)
        copy[(int) i] = inputMap[i];
    return copy;
}

bool RscOSCRemoteDevice::mapConsoleInput (int local, int consoleChannel, int highestIndex,
                                          std::vector<oscpkt::Message>& messages, bool flag1, bool flag2,
                                          RscUsersChannelSettings* channel)
{
    const int previous = findLocalInputForConsoleChannel (consoleChannel);
    const bool stereo = getInputStereo (consoleChannel) == "2";
    const bool stereoChanged = channel != nullptr && stereo != (channel->getLinkedStereoChannel() > 0);

    if (previous == local && ! stereoChanged)
        return false;

    bool changed = false;
    // The input that held the channel before is released first and gets its own message, so the
    // receiver is not left with the channel on two inputs.
    if (previous >= 1 && previous < unmapped && previous != local)
    {
        setInputMapping (previous, unmapped, highestIndex);
        messages.push_back (makeRemoteInputMessage (1, previous, getInputMapping (previous), flag1, flag2));
        changed = true;
    }

    if (local <= 0)
        return changed;

    const auto name = getInputName (consoleChannel);
    VornaLog::write ("SDch:" + juce::String (consoleChannel) + (stereo ? "stereo" : "mono  ") + " >>>>> directOut:"
                     + juce::String (local) + (stereo ? "+" + juce::String (local + 1) : juce::String()) + " Name:" + name);

    // Stereo takes the next local input as partner: a stereo channel on 5 also uses 6.
    const int partner = stereo ? local + 1 : -1;
    if (stereoChanged)
        channel->setLinkedStereoChannel (stereo, partner, nullptr);

    messages.push_back (makeChannelStereoMessage (1, local, partner, true));
    messages.push_back (makeChannelNameMessage (1, local, name, true));
    setInputMapping (local, consoleChannel, highestIndex);
    // The value is read back from the map, so setInputMapping has to come first.
    messages.push_back (makeRemoteInputMessage (1, local, getInputMapping (local), flag1, flag2));

    // When the channel has gone to mono, the former partner is unmapped by message alone; the
    // local map is not touched for it here.
    if (stereoChanged && ! stereo)
        messages.push_back (makeRemoteInputMessage (1, local + 1, unmapped, flag1, flag2));

    return true;
}

void RscOSCRemoteDevice::setRemoteAux (int local, int aux, int highestIndex)
{
    std::vector<std::array<int, 3>> changes;
    {
        const RscLockTryGuard guard (variableLock, variableLockMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return;
        }

        resizeMap (outputMap, highestIndex);

        // As with inputs, an aux belongs to one local output at most. Here the aux and not the
        // local number decides whether others are released, so the aux 0 that RscMIDIRemoteDevice
        // passes for index 0 takes nothing away.
        if (aux >= 1 && aux < unmapped)
            for (size_t i = 0; i < outputMap.size(); ++i)
                if (outputMap[i] == aux)
                {
                    outputMap[i] = unmapped;
                    changes.push_back ({ (int) i, aux, unmapped });
                }

        if (juce::isPositiveAndBelow (local, (int) outputMap.size()) && outputMap[(size_t) local] != aux)
        {
            changes.push_back ({ local, outputMap[(size_t) local], aux });
            outputMap[(size_t) local] = aux;
        }
    }

    for (auto& c : changes)
        callListeners (outputMapping, juce::String (c[0]), juce::String (c[1]), juce::String (c[2]));
}

oscpkt::Message RscOSCRemoteDevice::setRemoteAuxAndCreateMessage (int local, int aux, int highestIndex)
{
    setRemoteAux (local, aux, highestIndex);
    return makeRemoteAuxMessage (local, aux);
}

int RscOSCRemoteDevice::getRemoteAux (int local) const
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (! guard.isEntered() || ! juce::isPositiveAndBelow (local, (int) outputMap.size()))
        return unmapped;

    const int value = outputMap[(size_t) local];
    return value < 1 || value > unmapped ? (int) unmapped : value;
}

int RscOSCRemoteDevice::getLocalAuxForRemote (int aux) const
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    return guard.isEntered() ? findFirstLocal (outputMap, aux) : (int) unmapped;
}

int RscOSCRemoteDevice::countMappedOutputs() const
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    return guard.isEntered() ? countMapped (outputMap) : 0;
}

juce::String RscOSCRemoteDevice::getInputStereo (int consoleChannel) const
{
    return getVariable ("InputStereo" + juce::String (consoleChannel), "0");
}

juce::String RscOSCRemoteDevice::getInputDirectOut (int n) const
{
    return getVariable ("InputDirectOut" + juce::String (n), unknownVariableValue);
}

juce::String RscOSCRemoteDevice::getAuxMerge (int n) const
{
    return getVariable ("AuxMerge" + juce::String (n), unknownVariableValue);
}

//==============================================================================
int RscOSCRemoteDevice::getStateChecksum() const
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return -1;
    }

    juce::uint32 mapSum = 0;
    // Each entry counts as value times index, so swapping two changes the sum: 1 to 5 and 2 to 6
    // give 17, swapped they give 16. Index 0 adds nothing, and the unsigned type makes overflow
    // wrap.
    for (const Map* map : { &inputMap, &outputMap })
        for (size_t i = 0; i < map->size(); ++i)
            mapSum += (juce::uint32) ((*map)[i] < 1 ? unmapped : (*map)[i]) * (juce::uint32) i;

    // The framework's string hash of the kept values joined with ",", taken character by
    // character: the refresh asks for it once per channel row, and the joined text of a
    // thousand console channels would be made for each.
    juce::uint32 textHash = 0;
    bool first = true;
    for (int i = 0; i < variables.size(); ++i)
    {
        const auto& name = variables.getName (i);
        if (name == "ReceivedSomething" || name == "TimeoutCounter")
            continue;

        // The comma keeps "12" and "3" apart from "1" and "23". It depends on first and not on i,
        // because the leading entries may be skipped ones.
        if (! first)
            textHash = 31 * textHash + (juce::uint32) ',';
        first = false;

        for (auto t = variables.getValue (i).getCharPointer(); ! t.isEmpty();)
            textHash = 31 * textHash + (juce::uint32) t.getAndAdvance();
    }

    const auto* count = variables.find ("ChkSum");
    return (int) (textHash + (juce::uint32) (count != nullptr ? count->getIntValue() : 0) + mapSum);
}

//==============================================================================
namespace
{
    struct DeviceList
    {
        RscReadWriteLock lock;
        juce::Array<RscOSCRemoteDevice*> devices;
        // Repeats the size of devices so that RemoteDeviceList::size can answer without the lock;
        // both change only under the write lock.
        std::atomic<int> count { 0 };
    };

    // Never destroyed: a window held by another static object still reads the list while it
    // is torn down at exit, after statics built later than it are gone.
    DeviceList& getList()
    {
        static auto& list = *new DeviceList;
        return list;
    }
}

const RscReadWriteLock& RemoteDeviceList::getLock() noexcept
{
    return getList().lock;
}

int RemoteDeviceList::size() noexcept
{
    return getList().count.load();
}

bool RemoteDeviceList::add (RscOSCRemoteDevice* device, juce::uint32 timeoutMs)
{
    auto& list = getList();
    const WriteLockTryGuard guard (list.lock, timeoutMs);

    if (! guard.isEntered() || device == nullptr)
        return false;

    list.devices.addIfNotAlreadyThere (device);
    list.count = list.devices.size();
    return true;
}

juce::Array<RscOSCRemoteDevice*> RemoteDeviceList::removeAll (juce::uint32 timeoutMs)
{
    auto& list = getList();
    const WriteLockTryGuard guard (list.lock, timeoutMs);

    // An empty result can mean a timeout as well as an empty list; after a timeout the devices are
    // still listed.
    if (! guard.isEntered())
        return {};

    auto taken = list.devices;
    list.devices.clear();
    list.count = 0;
    return taken;
}

bool RemoteDeviceList::remove (RscOSCRemoteDevice* device, juce::uint32 timeoutMs)
{
    auto& list = getList();
    const WriteLockTryGuard guard (list.lock, timeoutMs);

    if (! guard.isEntered())
        return false;

    // True says that the device is not in the list any more, even if it never was. After false it
    // may still be listed, so it must not be deleted yet.
    list.devices.removeFirstMatchingValue (device);
    list.count = list.devices.size();
    return true;
}

RscOSCRemoteDevice* getRemoteDevice (int index)
{
    // No lock is taken here: the caller has to hold the one from RemoteDeviceList::getLock while
    // it uses the index and the pointer, or the device could be removed in between. An index past
    // the end gives null.
    auto& list = getList();
    return juce::isPositiveAndBelow (index, list.devices.size()) ? list.devices.getUnchecked (index) : nullptr;
}

