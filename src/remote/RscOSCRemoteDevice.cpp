#include "RscOSCRemoteDevice.h"

#include "client/OscMsgSenderAdvanced.h"
#include "messaging/RscLockGuards.h"
#include "messaging/UntrustedXml.h"
#include "messaging/VornaLog.h"
#include "model/RscUser.h"

RscOSCRemoteDevice::RscOSCRemoteDevice (const juce::String& name)
    : OscMessageHandler (name)
{
    setDismissSuperseded (false);
}

RscOSCRemoteDevice::~RscOSCRemoteDevice()
{
    shutDownHandler();
}

void RscOSCRemoteDevice::setTarget (const juce::IPAddress& address, int port)
{
    setConsoleAddress (address);
    consolePort = port;

    if (connection.get() == nullptr)
        connection = OscMsgSender::getInstance();
}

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
        copy = listeners;
    }

    for (auto* l : copy)
        l->remoteDeviceChanged (kind, key, oldValue, newValue, this);
}

void RscOSCRemoteDevice::setUser (RscUser* newUser)
{
    const juce::ScopedLock sl (addressLock);
    user = newUser;
}

RscUser* RscOSCRemoteDevice::getUser() const
{
    const juce::ScopedLock sl (addressLock);
    return user.get();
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

void RscOSCRemoteDevice::setConsoleAddress (const juce::IPAddress& address)
{
    const juce::ScopedLock sl (addressLock);
    consoleAddress = address;
}

juce::IPAddress RscOSCRemoteDevice::getConsoleAddress() const
{
    const juce::ScopedLock sl (addressLock);
    return consoleAddress;
}

juce::IPAddress RscOSCRemoteDevice::getLocalDeliveryAddress() const
{
    return getConsoleAddress();
}

void RscOSCRemoteDevice::setDeviceAddress (const juce::IPAddress& address)
{
    const juce::ScopedLock sl (addressLock);
    deviceAddress = address;
}

juce::IPAddress RscOSCRemoteDevice::getDeviceAddress() const
{
    const juce::ScopedLock sl (addressLock);
    return deviceAddress;
}

void RscOSCRemoteDevice::setConnection (OscMsgSender* sender)
{
    connection = sender;
}

void RscOSCRemoteDevice::setAppConnection (OscMsgSenderAdvanced* c)
{
    appConnection = c;
}

OscMsgSenderAdvanced* RscOSCRemoteDevice::getAppConnection() const
{
    return appConnection.get();
}

//==============================================================================
namespace
{
    struct DeviceList
    {
        RscReadWriteLock lock;
        juce::Array<RscOSCRemoteDevice*> devices;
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

    list.devices.removeFirstMatchingValue (device);
    list.count = list.devices.size();
    return true;
}

RscOSCRemoteDevice* getRemoteDevice (int index)
{
    auto& list = getList();
    return juce::isPositiveAndBelow (index, list.devices.size()) ? list.devices.getUnchecked (index) : nullptr;
}

//==============================================================================
namespace
{
    constexpr juce::uint32 variableLockMs = 500;
}

//==============================================================================
const juce::String* RscOSCRemoteDevice::VariableTable::find (const juce::String& name) const
{
    const auto found = positions.find (name.toUpperCase());
    return found != positions.end() ? &values.getReference (found->second) : nullptr;
}

void RscOSCRemoteDevice::VariableTable::set (const juce::String& name, const juce::String& value)
{
    const auto inserted = positions.emplace (name.toUpperCase(), names.size());
    if (! inserted.second)
    {
        values.set (inserted.first->second, value);
        return;
    }

    names.add (name);
    values.add (value);
}

void RscOSCRemoteDevice::VariableTable::clear()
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
        old = current != nullptr ? *current : juce::String ("<UNKNOWN#?!>");
        if (old == value)
            return;

        variables.set (name, value);
        ++stateRevision;

        if (name == "TimeoutCounter" || name == "ReceivedSomething" || name == "ChkSum")
            return;

        const auto* count = variables.find ("ChkSum");
        variables.set ("ChkSum", juce::String ((count != nullptr ? count->getIntValue() : 0) + 1));
    }

    // Told outside the variable lock: a listener may read the variables again.
    callListeners (2, name, old, value);
}

juce::String RscOSCRemoteDevice::getVariable (const juce::String& name, const juce::String& defaultValue) const
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return defaultValue;
    }

    const auto* value = variables.find (name);
    return value != nullptr ? *value : defaultValue;
}

int RscOSCRemoteDevice::getVariableInt (const juce::String& name) const
{
    return getVariable (name, "0").getIntValue();
}

void RscOSCRemoteDevice::replaceVariables (const juce::PropertySet& newVariables)
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    variables.clear();
    ++stateRevision;
    const auto all = const_cast<juce::PropertySet&> (newVariables).getAllProperties();
    for (int i = 0; i < all.size(); ++i)
        variables.set (all.getAllKeys()[i], all.getAllValues()[i]);
}

void RscOSCRemoteDevice::restoreVariablesFromXml (const juce::XmlElement& xml)
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    for (int i = 0; i < xml.getNumAttributes(); ++i)
        variables.set (xml.getAttributeName (i), xml.getAttributeValue (i));
    ++stateRevision;
}

float RscOSCRemoteDevice::getMaxChannelGainDb() const
{
    return getVariable ("maxChPeakGaindB", "0").getFloatValue();
}

float RscOSCRemoteDevice::getMaxMasterGainDb() const
{
    return getVariable ("maxMasterGaindB", "0").getFloatValue();
}

void RscOSCRemoteDevice::loadFromXml (const juce::XmlElement&)
{
    ++mapLoads;
}

void RscOSCRemoteDevice::setInputMapping (int localInput, int consoleChannel)
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (guard.isEntered())
    {
        inputMap[localInput] = consoleChannel;
        ++stateRevision;
    }
}

void RscOSCRemoteDevice::setInputMapping (int localInput, int consoleChannel, int size)
{
    if (localInput < 1 || localInput > juce::jmin (size, maxMappedInputs))
        return;

    if (consoleChannel < 1 || consoleChannel >= unmapped)
        consoleChannel = unmapped;

    std::vector<std::pair<int, int>> changes; // local input, old console channel
    {
        const RscLockTryGuard guard (variableLock, variableLockMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return;
        }

        if (consoleChannel != unmapped)
            for (auto& entry : inputMap)
                if (entry.first != localInput && entry.second == consoleChannel)
                {
                    changes.push_back (entry);
                    entry.second = unmapped;
                }

        const auto found = inputMap.find (localInput);
        const int old = found != inputMap.end() ? found->second : unmapped;
        if (old != consoleChannel)
            changes.emplace_back (localInput, old);
        inputMap[localInput] = consoleChannel;
        ++stateRevision;
    }

    // Told outside the variable lock, as for variables.
    for (auto& change : changes)
        callListeners (0, juce::String (change.first), juce::String (change.second),
                       juce::String (change.first == localInput ? consoleChannel : (int) unmapped));
}

juce::String RscOSCRemoteDevice::getInputName (int consoleChannel) const
{
    return getVariable ("InputName" + juce::String (consoleChannel), {});
}

juce::String RscOSCRemoteDevice::getInputStereo (int consoleChannel) const
{
    return getVariable ("InputStereo" + juce::String (consoleChannel), "0");
}

std::map<int, int> RscOSCRemoteDevice::getInputMap() const
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return {};
    }

    return inputMap;
}

int RscOSCRemoteDevice::getInputMapping (int localInput) const
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (! guard.isEntered())
        return unmapped;

    const auto found = inputMap.find (localInput);
    return found != inputMap.end() ? found->second : unmapped;
}

void RscOSCRemoteDevice::setAuxMapping (int localAux, int consoleAux)
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (guard.isEntered())
    {
        auxMap[localAux] = consoleAux;
        ++stateRevision;
    }
}

int RscOSCRemoteDevice::getRemoteAux (int localAux) const
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (! guard.isEntered())
        return unmapped;

    const auto found = auxMap.find (localAux);
    return found != auxMap.end() && found->second >= 1 && found->second < unmapped ? found->second : unmapped;
}

namespace
{
    int countMapped (const std::map<int, int>& map)
    {
        int n = 0;
        for (auto& entry : map)
            if (entry.second != RscOSCRemoteDevice::unmapped)
                ++n;
        return n;
    }
}

int RscOSCRemoteDevice::getNumMappedInputs() const
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    return guard.isEntered() ? countMapped (inputMap) : 0;
}

int RscOSCRemoteDevice::getNumMappedOutputs() const
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    return guard.isEntered() ? countMapped (auxMap) : 0;
}

std::unique_ptr<juce::XmlElement> RscOSCRemoteDevice::createXml() const
{
    auto xml = std::make_unique<juce::XmlElement> ("OSCRemoteDevice");
    xml->setAttribute ("Name", getHandlerName());

    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return xml;
    }

    auto* vars = xml->createNewChildElement ("Variables");
    for (int i = 0; i < variables.size(); ++i)
    {
        auto* v = vars->createNewChildElement ("VALUE");
        v->setAttribute ("name", variables.getName (i));
        v->setAttribute ("val", variables.getValue (i));
    }

    auto* map = xml->createNewChildElement ("InputMap");
    for (auto& entry : inputMap)
    {
        auto* m = map->createNewChildElement ("Input");
        m->setAttribute ("Local", entry.first);
        m->setAttribute ("Remote", entry.second);
    }

    return xml;
}

bool RscOSCRemoteDevice::saveToFile (const juce::File& file) const
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return false;

    auto format = juce::XmlElement::TextFormat().withoutHeader();
    format.newLineChars = "\n";
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n" + createXml()->toString (format);
    return file.replaceWithText (text, false, false, "\r\n");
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
    names.sort (true);

    juce::String text;
    for (auto& name : names)
        text << name << " = " << *variables.find (name) << "\n";
    return text;
}

int RscOSCRemoteDevice::getStateChecksum() const
{
    const juce::uint32 revision = stateRevision.load();
    const juce::ScopedLock sl (checksumLock);
    if (revision == checksumRevision)
        return cachedChecksum;

    auto text = createXml()->toString();
    {
        const RscLockTryGuard guard (variableLock, variableLockMs);
        if (guard.isEntered())
            for (auto& entry : auxMap)
                text << entry.first << ':' << entry.second << ';';
    }

    cachedChecksum = text.hashCode();
    checksumRevision = revision;
    return cachedChecksum;
}

//==============================================================================
void RscOSCRemoteDevice::clearDictionaries()
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    dictionaryWords = 0;
    inputMap.clear();
    auxMap.clear();
    ++stateRevision;
}

bool RscOSCRemoteDevice::loadFromXmlText (const juce::String& text)
{
    const auto xml = parseUntrustedXml (text, "Translator file");
    if (xml == nullptr)
        return false;

    int words = 0;
    for (auto* section : xml->getChildIterator())
        if (section->hasTagName ("Dictionaries") || section->hasTagName ("Init") || section->hasTagName ("Timer"))
            words += section->getNumChildElements();

    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    dictionaryWords = words;
    inputMap.clear();
    ++stateRevision;
    if (auto* map = xml->getChildByName ("InputMap"))
        for (auto* channel : map->getChildWithTagNameIterator ("Channel"))
            if (const int local = channel->getIntAttribute ("Local", -1); local >= 0)
                inputMap[local] = channel->getIntAttribute ("Remote", -1) < 0 ? unmapped : channel->getIntAttribute ("Remote");

    return true;
}

void RscOSCRemoteDevice::runInit()
{
    if (! isEnabled())
        return;

    ++initRuns;
    handleIncomingMessage ("REMOTE", oscpkt::Message ("/init"), "/init", false);
}

void RscOSCRemoteDevice::refreshConsoleInfo (int syncDirection)
{
    lastConsoleInfoRefresh = syncDirection;
}

void RscOSCRemoteDevice::setRemoteAux (int localAux, int remoteAux, int highest)
{
    // The map grows to the highest index (new entries unassigned); indices stay within it.
    highest = juce::jmin (highest, maxMappedInputs);
    if (localAux < 0 || localAux > highest)
        return;

    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (guard.isEntered())
    {
        for (int i = 0; i <= highest; ++i)
            auxMap.emplace (i, unmapped);
        auxMap[localAux] = remoteAux;
        ++stateRevision;
    }
}

int RscOSCRemoteDevice::getLocalAuxForRemote (int remoteAux) const
{
    const RscLockTryGuard guard (variableLock, variableLockMs);
    if (! guard.isEntered())
        return unmapped;

    for (auto& entry : auxMap)
        if (entry.second == remoteAux)
            return entry.first;

    return unmapped;
}
