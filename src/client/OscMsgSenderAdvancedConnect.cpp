/*
 * Moves the client between target devices and user outputs, keeping the connected flag, the
 * passwords and the saved settings in step. A connect sets the target first and then switches the
 * user, which looks the output up in knownUsers, announces it to the target and stores what was
 * found. Connection changes act only when the flag really flips, so logging, searching and
 * notifying happen once per change. Disconnecting clears the target before reporting the loss, and
 * changing device builds on that before connecting anew.
 */
#include "OscMsgSenderAdvanced.h"

#include "ConnectionMessages.h"
#include "ConnectionSettings.h"
#include "KnownUserRecord.h"
#include "ProtectedSettings.h"
#include "messaging/AppSettings.h"
#include "messaging/ControlMessages.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/OSCServer.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VersionNumbers.h"
#include "messaging/VornaLog.h"

namespace K = KnownUserRecord;

namespace
{
    // Longest waits for knownUsersLock; when one runs out, the caller logs a timeout and leaves
    // its remaining steps undone.
    constexpr juce::uint32 connectLockMs = 2000, switchLockMs = 3000;
    constexpr juce::int64 reconnectPauseMs = 1000;
    constexpr int processorPort = 9110;

    // Accepts 1 to 11999; zero, negative numbers and 12000 itself are refused.
    bool isUsablePort (int port)
    {
        return port > 0 && port < 12000;
    }
}

//==============================================================================
void OscMsgSenderAdvanced::connectToDevice (const juce::IPAddress& address, int port, int output, const juce::String&)
{
    // disconnect leaves an empty target, so a reconnect after it ends here without sending
    // anything.
    if (address == juce::IPAddress() || ! isUsablePort (port))
        return;

    // This and the demo state must be read before setTarget, because the comparisons further down
    // need the old values.
    const bool addressChanged = address != getTargetAddress();
    const bool wasDemo = isDemoMode();

    if (addressChanged || port != getTargetPort())
    {
        notifyConnectionChange (ConnectionChangeKind::PREPARINGUSERSWITCH);
        setTarget (address, port);
        sendConnectRequest (address, port);
        sendCurrentTime (false);
        mixChosenByUser = true;
    }

    // Forced, so the switch message goes out even when the new target's users are not yet in
    // knownUsers.
    switchUser (output, true);
    multicastArriving = false;

    if (addressChanged)
        sendToTarget (ConnectionMessages::makeKeepMePostedMessage (getReceivePort(), getAppVersionNumber()));

    // switchUser has its own guard for the same lock, so the list is locked afresh here. On a
    // timeout the new target and user stay in place, but the device type and the notifications
    // below are left out.
    const RscLockTryGuard guard (knownUsersLock, connectLockMs);
    if (! guard.isEntered())
    {
        VornaLog::timeout ("INFO: ", "OscMsgSenderAdvanced", __LINE__);
        return;
    }

    const auto addressText = address.toString();
    // There is no break, so if several entries match, the type of the last one is set last.
    for (auto& entry : knownUsers)
        if (entry.address.equalsIgnoreCase (addressText) && entry.output == output)
            setDeviceType (entry.deviceType);

    if (addressChanged)
        notifyConnectionChange (ConnectionChangeKind::SERVERCHANGED);

    if (isDemoMode() != wasDemo)
        notifyConnectionChange (ConnectionChangeKind::DEMOMODECHANGED);
}

// With a matching known user the names, version and type come from its record. Without one, the
// switch goes on only when forced or in demo mode.
void OscMsgSenderAdvanced::switchUser (int output, bool force)
{
    auto* settings = getAppSettings();

    if (settings->getBoolValue (ConnectionSettings::joinMulticasts, false))
        for (int i = 0; i < getNumServers(); ++i)
            if (auto* server = getServer (i))
                server->joinMulticastGroup();

    // An empty password falls back to the last one used: with password "" and lastPassword "abc",
    // "abc" is sent. A first password is remembered before the lock is tried, because the early
    // returns below never reach the later set.
    auto passwordToSend = password.get();
    if (lastPassword.get().isEmpty())
        lastPassword.set (passwordToSend);
    if (passwordToSend.isEmpty())
        passwordToSend = lastPassword.get();

    // Held until the function ends, so notify() and the sending below run with the list locked. On
    // a timeout nothing is sent and selectedOutput keeps its value.
    const RscLockTryGuard guard (knownUsersLock, switchLockMs);
    if (! guard.isEntered())
    {
        VornaLog::timeout ("CRITICAL: ", "OscMsgSenderAdvanced", __LINE__);
        return;
    }

    const auto target = getTargetAddress();
    KnownUser found;

    // The first match wins. With no target set nothing matches, whatever an entry's address parses
    // to.
    for (auto& entry : knownUsers)
    {
        if (entry.output == output && target != juce::IPAddress() && ipv4FromText (entry.address) == target)
        {
            found = entry.record;
            break;
        }
    }

    juce::String versionText, typeText;

    if (found != nullptr)
    {
        userName.set (found->getValue (K::name));

        // Read before setUserName replaces it, so that the old and new device names can be
        // compared.
        const auto oldName = getUserName();
        const auto newName = found->getValue (K::deviceName);
        setUserName (newName);
        versionText = found->getValue (K::version);
        typeText = found->getValue (K::typeName);

        // Only the part before the first bracket counts: "Desk (1)" to "Desk (2)" gives "Desk "
        // both times and rebuilds nothing, while "Desk (1)" to "Rack (1)" does rebuild.
        if (oldName != newName
            && oldName.upToFirstOccurrenceOf ("(", false, false) != newName.upToFirstOccurrenceOf ("(", false, false))
            rebuildSecondaryDevices();
    }
    else if (! force && ! isDemoMode())
    {
        // Asks for the list that lacked this output and stops; no switch is sent and
        // selectedOutput stays as it was.
        requestUserList (false);
        return;
    }

    if (userName.get().isEmpty())
        userName.set ("1");

    notify();
    sendToTarget (ConnectionMessages::makeSwitchUserMessage (output, passwordToSend, getTechnicianMode()));

    // The exchange stores the new output and yields the old one in a single step. Repeating the
    // same output still sends the message above, but is neither logged nor marked as a user's
    // choice.
    const int previous = selectedOutput.exchange (output);
    lastPassword.set (passwordToSend);

    if (output != previous)
    {
        VornaLog::write ("CRITICAL: Switched user " + getUserName() + "@" + target.toString() + " Output "
                         + juce::String (output) + " JQZ: " + juce::String (getDeviceFirmwareVersionNumber()));
        mixChosenByUser = true;
    }

    // Details of a processor on this machine are not saved, nor those of an output or port that is
    // zero or negative.
    if (! isThisMachine (target) && hasAppSettings() && getUserName().isNotEmpty() && output > 0 && getTargetPort() > 0)
    {
        settings->setValue (ConnectionSettings::userName, userName.get());
        ProtectedSettings::write (*settings, ConnectionSettings::password, passwordToSend);
        settings->setValue (ConnectionSettings::deviceTypeName, typeText);
        settings->setValue (ConnectionSettings::deviceTypeId, deviceTypeFromString (typeText));
        settings->setValue (ConnectionSettings::firmwareVersion, versionText);
        settings->setValue (ConnectionSettings::updateAvailable,
                            versionStringToNumber (versionText) > versionStringToNumber (VornaVersion::versionText));
        settings->saveIfNeeded();
    }
}

void OscMsgSenderAdvanced::setConnectionState (bool isNowConnected, bool force, const juce::String& reason)
{
    const auto target = getTargetAddress();
    // Unless forced, a connection counts only with a target and either a user name or an output
    // above 0. For example, true with an empty target gives false.
    const bool newState = isNowConnected
                       && (force || (target != juce::IPAddress() && (userName.get().isNotEmpty() || selectedOutput.load() > 0)));

    // The exchange lets just one of two simultaneous callers see the change; the other returns
    // here.
    if (connected.exchange (newState) == newState)
        return;

    VornaLog::write (juce::String ("CRITICAL: ") + (newState ? "Connected to " : " Disconnected from ") + getUserName() + "@"
                     + target.toString() + " Output " + juce::String (selectedOutput.load()) + " JQZ: "
                     + juce::String (getDeviceFirmwareVersionNumber())
                     + (reason.isNotEmpty() ? " because " + reason : juce::String()));

    if (! isNowConnected)
    {
        cleanUpKnownUsers (true, true);
        clearSecondaryDevices();
        searchForServers (true, {}, false);
        autoReconnect = true;
    }

    // Saves the same five keys that disconnect (true) removes.
    if (newState && ! isThisMachine (target) && hasAppSettings() && getUserName().isNotEmpty() && selectedOutput.load() > 0
        && getTargetPort() > 0)
    {
        auto* settings = getAppSettings();
        settings->setValue (ConnectionSettings::ipAddress, target.toString());
        settings->setValue (ConnectionSettings::deviceName, getUserName());
        settings->setValue (ConnectionSettings::port, getTargetPort());
        settings->setValue (ConnectionSettings::userId, selectedOutput.load());
        settings->setValue (ConnectionSettings::userName, userName.get());
        settings->saveIfNeeded();
    }

    notifyConnectionChange (ConnectionChangeKind::CONNECTIONSTATECHANGED);
}

void OscMsgSenderAdvanced::reconnect (bool force)
{
    // If the last attempt ended at 5000, unforced calls return until 5999 and run again from 6000.
    if (! force && now() < reconnectNotBefore.load())
        return;

    VornaLog::write ("CRITICAL: Reconnecting...");
    // Target and port are unchanged, so connectToDevice skips its connect request and sends the
    // forced user switch. It ignores its last argument; switchUser fetches the remembered password
    // itself.
    connectToDevice (getTargetAddress(), getTargetPort(), selectedOutput.load(), lastPassword.get());
    reconnectNotBefore = now() + reconnectPauseMs;
}

// Clears the flag without the clean-up and search of setConnectionState, so target and known users
// stay. The next successful setConnectionState then counts as a change and notifies again.
void OscMsgSenderAdvanced::awaitLocalSwitchConfirmation (const juce::String& reason)
{
    if (! connected.exchange (false))
        return;

    VornaLog::write ("CRITICAL:  Disconnected from " + getUserName() + "@" + getTargetAddress().toString() + " Output "
                     + juce::String (selectedOutput.load()) + " because " + reason + "; switching again");
    notifyConnectionChange (ConnectionChangeKind::SERVERCHANGED);
}

void OscMsgSenderAdvanced::disconnect (bool forget)
{
    if (forget)
    {
        auto* settings = getAppSettings();
        for (auto* key : { ConnectionSettings::ipAddress, ConnectionSettings::deviceName, ConnectionSettings::port,
                           ConnectionSettings::userId, ConnectionSettings::userName })
            settings->removeValue (key);
    }

    targetPort = processorPort;
    selectedOutput = -1;
    targetAddress.set ({});

    setConnectionState (false, false, {});
    // Must follow setConnectionState, which turns autoReconnect on when a connection is lost; a
    // deliberate disconnect has to end with it off.
    autoReconnect = false;
}

void OscMsgSenderAdvanced::changeDevice (const juce::String& deviceName, const juce::String& address, int output,
                                         const juce::String& reason)
{
    disconnect (true);
    setConnectionState (false, false, reason);

    // Written after disconnect (true), which would otherwise remove both keys again.
    auto* settings = getAppSettings();
    settings->setValue (ConnectionSettings::deviceName, deviceName);
    settings->setValue (ConnectionSettings::userId, output);

    auto parsed = ipv4FromText (address.trim());
    if (address.isNotEmpty() && parsed != juce::IPAddress())
    {
        // A processor on this machine is reached through loopback, while the settings keep the
        // address as it was passed in.
        if (isThisMachine (parsed))
            parsed = juce::IPAddress::local();

        settings->setValue (ConnectionSettings::ipAddress, address);
        connectToDevice (parsed, processorPort, output, {});
        switchUser (output, true);
    }

    clearSecondaryDevices();
    cleanUpKnownUsers (true, true);
    // disconnect switched this off. Together with the search it also covers the case where no
    // usable address was given.
    autoReconnect = true;
    searchForServers (true, {}, false);
}

void OscMsgSenderAdvanced::setPassword (const juce::String& newPassword)
{
    const bool unchanged = newPassword == password.get();
    password.set (newPassword);

    // Without this, switchUser would fall back to the old password after the user had cleared it.
    if (newPassword.isEmpty())
        lastPassword.set ({});

    // A new, different password is stored by the next switch that reaches the processor.
    if (! unchanged)
        return;

    auto* settings = getAppSettings();
    ProtectedSettings::write (*settings, ConnectionSettings::password, newPassword);
    settings->saveIfNeeded();

    if (newPassword.isNotEmpty())
    {
        cleanUpKnownUsers (false, true);
        requestUserList (false);
    }
}
