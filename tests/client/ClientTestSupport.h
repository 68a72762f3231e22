#pragma once

#include "TestHelpers.h"
#include "client/ConnectionSettings.h"
#include "client/KnownUserRecord.h"
#include "client/OscMsgSenderAdvanced.h"
#include "messaging/AppSettings.h"
#include "messaging/OSCServer.h"
#include "messaging/OwnIpAddresses.h"
#include "messaging/VornaTime.h"
#include "server/ClientIdentity.h"

#include <vector>

// A connection that records what it is asked to send. By default it passes nothing on and
// its send thread writes nothing, so addresses outside the loopback (the registry's
// 10.x and 169.254.x cases) are only ever recorded.
class RecordingConnection : public OscMsgSenderAdvanced
{
public:
    struct Sent
    {
        juce::IPAddress target;
        int port = 0;
        oscpkt::Message message;
        bool withoutId = false, deliverLocally = false;
        int option = 0;
        bool copies = false;
    };

    explicit RecordingConnection (bool passOn = false) : passingOn (passOn) { holdPassesForTesting (! passOn); }

    void sendMessage (const juce::IPAddress& target, int port, const oscpkt::Message& message, bool withoutId,
                      bool deliverLocally, int option, bool copies) override
    {
        {
            const juce::ScopedLock sl (lock);
            sent.push_back ({ target, port, message, withoutId, deliverLocally, option, copies });
        }

        if (passingOn)
            OscMsgSenderAdvanced::sendMessage (target, port, message, withoutId, deliverLocally, option, copies);
    }

    std::vector<Sent> getSent() const
    {
        const juce::ScopedLock sl (lock);
        return sent;
    }

    std::vector<Sent> withAddress (const juce::String& address) const
    {
        std::vector<Sent> found;
        for (auto& s : getSent())
            if (juce::String (s.message.addressPattern()) == address)
                found.push_back (s);
        return found;
    }

    int count (const juce::String& address) const { return (int) withAddress (address).size(); }

    juce::StringArray getAddresses() const
    {
        juce::StringArray addresses;
        for (auto& s : getSent())
            addresses.add (s.message.addressPattern());
        return addresses;
    }

    void clearSent()
    {
        const juce::ScopedLock sl (lock);
        sent.clear();
    }

private:
    const bool passingOn;
    juce::CriticalSection lock;
    std::vector<Sent> sent;
};

// Removes the settings a connection reads and writes, at the start and at the end of a
// scope, and puts the test clock back.
struct ScopedConnectionSettings
{
    ScopedConnectionSettings() { clear(); }
    ~ScopedConnectionSettings()
    {
        clear();
        VornaTime::resetTestOffset();
    }

    static void clear()
    {
        namespace S = ConnectionSettings;
        auto* settings = getAppSettings();

        for (auto* key : { S::technicianMode, S::password, S::sortKey, S::ipAddress, S::deviceName, S::port, S::userId,
                           S::userName, S::deviceTypeName, S::deviceTypeId, S::firmwareVersion, S::updateAvailable,
                           S::joinMulticasts, S::useCompression, S::lockToMix, S::digiSyncDirection, S::offlineEditor,
                           S::digiIP, S::digiIPbackup, S::digiPort, S::digiRedundancyMode, S::digiSyncMaster,
                           S::digiMappingMode, S::oscTemplate, "ChPeakGainDB", "MasterPeakGainDB" })
            settings->removeValue (key);

        const auto keys = settings->getAllProperties().getAllKeys();
        for (auto& key : keys)
            if (key.startsWith (S::lostrolTargetAddress) || key.startsWith (S::lostrolTargetName))
                settings->removeValue (key);

        settings->saveIfNeeded();
    }
};

// The broadcast list of a scope: one loopback address, so that a search's broadcast stays
// inside the machine and reaches a listener.
struct ScopedBroadcastAddress
{
    explicit ScopedBroadcastAddress (const juce::String& address)
    {
        getAppSettings()->setValue (AppSettingsKeys::broadcast, address);
        OwnIpAddresses::clearForTesting();
        updateOwnIpAddresses();
    }

    ~ScopedBroadcastAddress()
    {
        getAppSettings()->removeValue (AppSettingsKeys::broadcast);
        OwnIpAddresses::clearForTesting();
        updateOwnIpAddresses();
    }
};

// Stands for a computer with the given own addresses (beside 127.0.0.1) for a scope.
struct ScopedOwnMachineAddresses
{
    explicit ScopedOwnMachineAddresses (juce::Array<juce::IPAddress> addresses)
    {
        ClientIdentity::setOwnAddressSourceForTesting ([addresses] { return addresses; });
    }

    ~ScopedOwnMachineAddresses() { ClientIdentity::setOwnAddressSourceForTesting ({}); }
};

// One announced mix as the shell's handler turns it into a property set.
inline juce::PropertySet makeAnnouncement (const juce::String& name, const juce::String& deviceName,
                                           const juce::String& serial, const juce::String& address, int output,
                                           int deviceType = 3000, const juce::String& version = "5.6.12")
{
    namespace K = KnownUserRecord;
    juce::PropertySet a;
    a.setValue (K::name, name);
    a.setValue (K::deviceName, deviceName);
    a.setValue (K::serial, serial);
    a.setValue (K::address, address);
    a.setValue (K::output, output);
    a.setValue (K::port, 9110);
    a.setValue (K::deviceType, deviceType);
    a.setValue (K::typeName, "VORNA:gorvel");
    a.setValue (K::version, version);
    a.setValue (K::errorCode, "0");
    return a;
}

// The "/VORNAapp/control/UserInfo" announcement of the engine as a known-user set, the
// way a window's message handler reads it: argument i under its key, the sender's address
// as the device's address.
inline juce::PropertySet announcementFromMessage (const oscpkt::Message& message, const juce::String& sourceAddress)
{
    static const char* const keys[] = { "Name", "Icon", "Output", "WantsPassword", "Serial", "GorvelIP", "GorvelPort",
                                        "GorvelType", "GorvelVersion", "LinkedOutput", "GorvelDeviceType", "GorvelName",
                                        "NumberOfInputs", "NumberOfOutputs", "HardCueOut", "IsHiddenForModeAndBelow",
                                        "ErrorCode", "MachineID" };
    juce::PropertySet set;
    const auto& args = message.getArguments();

    for (size_t i = 0; i < args.size() && i < (size_t) juce::numElementsInArray (keys); ++i)
    {
        const auto& a = args[i];
        if (a.type == 's' || a.type == 'S')
            set.setValue (keys[i], juce::String::fromUTF8 (a.text.c_str()));
        else if (a.type == 'T' || a.type == 'F')
            set.setValue (keys[i], a.type == 'T');
        else if (a.type == 'i' || a.type == 'h')
            set.setValue (keys[i], (int) a.intValue);
    }

    set.setValue ("GorvelIP", sourceAddress);
    return set;
}

// python3-liblo (and plain-socket) listeners on loopback addresses, run by
// tests/scripts/client_listeners.py. They stop once `until` messages "/test/end" arrived
// (maxSeconds bounds a run whose markers never come).
class PythonListeners
{
public:
    PythonListeners (const juce::StringArray& listeners, int until, int maxSeconds = generousWaitMs / 1000)
    {
        juce::StringArray arguments { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/client_listeners.py",
                                      readyFile.getFile().getFullPathName(), juce::String (until),
                                      juce::String (maxSeconds) };
        arguments.addArray (listeners);
        // Ready once it listens; a script that could not bind its places ends without.
        started = process.start (arguments)
                  && waitUntil ([this] { return readyFile.getFile().existsAsFile() || ! process.isRunning(); })
                  && readyFile.getFile().existsAsFile();
    }

    bool isReady() const noexcept { return started; }

    // Waits for the script to end and gives each message it received.
    juce::Array<juce::var> finish()
    {
        juce::Array<juce::var> messages;
        if (! started)
            return messages;

        for (auto& line : juce::StringArray::fromLines (process.readAllProcessOutput()))
            if (line.trim().isNotEmpty())
                messages.add (juce::JSON::parse (line));

        return messages;
    }

    static juce::Array<juce::var> withPath (const juce::Array<juce::var>& messages, const juce::String& path,
                                            const juce::String& at = {})
    {
        juce::Array<juce::var> found;
        for (auto& m : messages)
            if (m["path"].toString() == path && (at.isEmpty() || m["at"].toString() == at))
                found.add (m);
        return found;
    }

private:
    juce::TemporaryFile readyFile;
    TestChildProcess process;
    bool started = false;
};

// The end marker that lets the listeners stop: queued after what a test sent, so that it
// arrives after it.
inline oscpkt::Message makeEndMarker()
{
    return oscpkt::Message ("/test/end");
}

// The messages one receiver got, in the order they arrived.
class ReceivedMessages
{
public:
    void add (const oscpkt::Message& message)
    {
        const juce::ScopedLock sl (lock);
        received.push_back (message);
    }

    std::vector<oscpkt::Message> withAddress (const juce::String& address) const
    {
        const juce::ScopedLock sl (lock);
        std::vector<oscpkt::Message> found;
        for (auto& m : received)
            if (juce::String (m.addressPattern()) == address)
                found.push_back (m);
        return found;
    }

    // The addresses received, in order, of those named.
    juce::StringArray getAddressesAmong (const juce::StringArray& wanted) const
    {
        const juce::ScopedLock sl (lock);
        juce::StringArray found;
        for (auto& m : received)
            if (wanted.contains (juce::String (m.addressPattern())))
                found.add (m.addressPattern());
        return found;
    }

    bool waitFor (const juce::String& address, int timeoutMs = generousWaitMs) const
    {
        return waitUntil ([&] { return ! withAddress (address).empty(); }, timeoutMs);
    }

    void clear()
    {
        const juce::ScopedLock sl (lock);
        received.clear();
    }

private:
    juce::CriticalSection lock;
    std::vector<oscpkt::Message> received;
};

// A window's incoming side as the shell's handler does it here: it records every message,
// turns each control announcement into a known-user set for the connection and marks the
// connection connected when the processor says it switched the mix.
class TestWindowHandler : public OscMessageHandler, public ReceivedMessages
{
public:
    explicit TestWindowHandler (OscMsgSenderAdvanced& c) : OscMessageHandler ("TestWindow"), connection (c)
    {
        addAddressPrefix ("/");
    }

    ~TestWindowHandler() override { shutDownHandler(); }

    bool handleOSC (const juce::String& source, const oscpkt::Message& message, const OscAddress& address, bool) override
    {
        add (message);

        if (address.getText() == "/VORNAapp/control/UserInfo")
            connection.updateKnownUser (announcementFromMessage (message, ClientIdentity::withoutPort (source)));
        else if (address.getText() == "/VORNAapp/control/SwitchedUser")
            connection.setConnectionState (true, false, "SwitchedUser");

        return true;
    }

private:
    OscMsgSenderAdvanced& connection;
};

// The receive server of a test window at 9111 (or the next free port), bound to its
// connection's receive port.
struct TestWindow
{
    explicit TestWindow (OscMsgSenderAdvanced& connection) : handler (connection)
    {
        server.setPortAndAddHandler (&handler, 9111);
        server.start();
        connection.setReceivePort (server.getPort());
    }

    ~TestWindow() { server.stop (2000); }

    TestWindowHandler handler;
    OSCServer server;
};

// Records every message that reaches the engine's receive server, with its arguments.
class EngineMessageRecorder : public OscMessageHandler, public ReceivedMessages
{
public:
    explicit EngineMessageRecorder (OSCServer& engineServer) : OscMessageHandler ("EngineMessageRecorder")
    {
        addAddressPrefix ("/");
        engineServer.registerHandler (this);
    }

    ~EngineMessageRecorder() override { shutDownHandler(); }

    bool handleOSC (const juce::String&, const oscpkt::Message& message, const OscAddress&, bool) override
    {
        add (message);
        return true;
    }
};

// Counts the reason codes a connection notifies.
struct CountingListener : OscMsgSender::ConnectionChangeListener
{
    void connectionChanged (int kind, bool) override
    {
        const juce::ScopedLock sl (lock);
        kinds.add (kind);
    }

    int count (int kind) const
    {
        const juce::ScopedLock sl (lock);
        int n = 0;
        for (auto k : kinds)
            n += k == kind ? 1 : 0;
        return n;
    }

    int total() const
    {
        const juce::ScopedLock sl (lock);
        return kinds.size();
    }

    juce::CriticalSection lock;
    juce::Array<int> kinds;
};
