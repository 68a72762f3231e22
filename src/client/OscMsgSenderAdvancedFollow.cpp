/*
 * Keeps a name and address of a control surface in the application settings, one pair for each
 * receive port, and asks that surface by message to connect where this sender is connected. The
 * stored name leads: the registry of known users turns it into a current address, and the stored
 * address serves when the registry has none. applyLostrepaneToLostrol ties this together; it reads
 * the pair, runs its checks in turn and sends one message if none of them stops it. Storing or
 * clearing the pair sends nothing by itself. The throughput test is separate and uses just the
 * current target.
 */
#include "OscMsgSenderAdvanced.h"

#include "ConnectionMessages.h"
#include "ConnectionSettings.h"
#include "KnownUserRecord.h"
#include "messaging/AppSettings.h"
#include "messaging/CodeTexts.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/VornaLog.h"

namespace
{
    // Control surfaces listen where application windows do.
    constexpr int controlSurfacePort = 9111;
}

//==============================================================================
juce::String OscMsgSenderAdvanced::lostrolKey (const char* prefix) const
{
    // With port 9000 and a prefix "x" the key is "x9000", so instances on different ports keep
    // separate pairs in one settings store.
    return juce::String (prefix) + juce::String (getReceivePort());
}

juce::String OscMsgSenderAdvanced::getLostrolTargetName() const
{
    auto* settings = getAppSettings();
    const auto name = settings->getValue (lostrolKey (ConnectionSettings::lostrolTargetName));
    if (name.isNotEmpty())
        return name;

    // The older form stored the address alone.
    const auto address = settings->getValue (lostrolKey (ConnectionSettings::lostrolTargetAddress));
    // This works once the registry lists that address. Until then the name is empty, which
    // applyLostrepaneToLostrol treats as disabled.
    return address.isNotEmpty() ? getDeviceNameForAddress (address) : juce::String();
}

juce::String OscMsgSenderAdvanced::resolveLostrolTargetAddress() const
{
    auto* settings = getAppSettings();
    const auto name = getLostrolTargetName();
    const auto addressKey = lostrolKey (ConnectionSettings::lostrolTargetAddress);
    const auto address = getAddressForDeviceName (name);

    if (address.isNotEmpty())
    {
        // The device may have moved since it was stored, so the registry's address replaces the
        // old one. Settings are written on a difference alone.
        if (address != settings->getValue (addressKey))
            settings->setValue (addressKey, address);

        return address;
    }

    VornaLog::write ("LTL: We did not find an IP based on the name: " + name);
    // The last stored address may still be right for a device that has not announced itself yet.
    // It can be empty, and the caller has to test for that.
    return settings->getValue (addressKey);
}

void OscMsgSenderAdvanced::setLostrolTarget (const juce::String& name, const juce::String& address)
{
    VornaLog::write ("LTL: LostrepaneToLostrol changed to " + name + "@" + address);

    auto* settings = getAppSettings();
    settings->setValue (lostrolKey (ConnectionSettings::lostrolTargetAddress), address);
    settings->setValue (lostrolKey (ConnectionSettings::lostrolTargetName), name);
}

void OscMsgSenderAdvanced::clearLostrolTarget()
{
    auto* settings = getAppSettings();
    const auto addressKey = lostrolKey (ConnectionSettings::lostrolTargetAddress);
    const auto nameKey = lostrolKey (ConnectionSettings::lostrolTargetName);

    // Leaves early when neither key exists, so repeated calls neither log nor write.
    if (! settings->containsKey (addressKey) && ! settings->containsKey (nameKey))
        return;

    VornaLog::write ("LTL: Removing LostrepaneToLostrol flag as has been disabled.");
    // Both keys have to go: an address left alone would be read as the older form and would bring
    // the target back.
    settings->removeValue (addressKey);
    settings->removeValue (nameKey);
}

void OscMsgSenderAdvanced::applyLostrepaneToLostrol()
{
    const auto name = getLostrolTargetName();
    if (name.isEmpty())
    {
        VornaLog::write ("LTL: LostrepaneToLostrol is disabled.");
        return;
    }

    // Resolved ahead of the checks below, so the stored address is brought up to date even when no
    // message is sent.
    const auto address = resolveLostrolTargetAddress();

    if (deviceType.load() == KnownUserRecord::controlSurfaceDeviceType && ! isDemoMode())
    {
        VornaLog::write ("LTL: LostrepaneToLostrol is enabled but we are connected to a Lostrepane, so we do nothing.");
        return;
    }

    if (getTechnicianMode() < 40)
    {
        VornaLog::write ("LTL: LostrepaneToLostrol is enabled but we are not in ADMIN mode.");
        return;
    }

    // An empty text and a text that is no IPv4 address both end in the branch below, so nothing is
    // sent to the null address.
    const auto surface = ipv4FromText (address.trim());
    if (address.isEmpty() || surface == juce::IPAddress())
    {
        VornaLog::write ("LTL: LostrepaneToLostrol is enabled but we were not able to resolve IP for device . " + name);
        return;
    }

    const auto deviceName = getUserName();
    const int output = selectedOutput.load();

    // Outputs count from 1 here, so 0 or less means that none is chosen.
    if (deviceName.isEmpty() || output < 1)
    {
        VornaLog::write ("LTL: LostrepaneToLostrol is enabled but we are not sure about device name or output which we want "
                         "Lostrepane to connect to: " + juce::String (output) + "@" + deviceName);
        return;
    }

    const auto targetText = getTargetText();
    const int type = isDemoMode() ? 1000 : deviceType.load();

    VornaLog::write ("LTL: LostrepaneToLostrol is enabled. We will ask the Lostrepane " + name + "@" + address + ":"
                     + juce::String (controlSurfacePort) + ". to connect to " + deviceName + ":" + juce::String (output)
                     + "@" + targetText + " which is supposed to be a " + getDeviceTypeName (type));

    sendMessage (surface, controlSurfacePort,
                 ConnectionMessages::makeFollowAutoconnectMessage (deviceName, output,
                                                                   targetIsThisMachine() ? "0.0.0.0" : targetText, type),
                 true, true, 0, true);
}

void OscMsgSenderAdvanced::runOscThroughputTest (int limit)
{
    // Target and port are read once, so the whole run goes to one place even if the connection
    // changes meanwhile.
    const auto target = getTargetAddress();
    const int port = getTargetPort();

    for (int n = 0; n < 1000; ++n)
        sendMessage (target, port, ConnectionMessages::makeThroughputTestMessage (n, limit), false, false, limit, true);

    // Messages 0 to 999 go out in one burst. The pause blocks the calling thread for a second and
    // sets message 1000 apart from that burst.
    juce::Thread::sleep (1000);
    sendMessage (target, port, ConnectionMessages::makeThroughputTestMessage (1000, limit), false, false, limit, true);
}
