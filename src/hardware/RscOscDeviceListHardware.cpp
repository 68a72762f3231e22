/*
 * Keeps one record per subscriber key and updates it from the hardware commands. handleOSC derives
 * the key and the sender's address, lets addSubscriber list an unknown key when it subscribes,
 * then takes the list's read lock, finds the record and applies the command to it. A new
 * subscriber therefore goes through both steps within one message. Commands from a key that is not
 * listed change no record.
 */
#include "RscOscDeviceListHardware.h"

#include "messaging/IpAddressTexts.h"
#include "messaging/OscAddresses.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VersionNumbers.h"
#include "messaging/VornaLog.h"

namespace
{
    constexpr juce::uint32 listLockMs = 1000;
    constexpr int initialSubscriberPort = 9222;
    constexpr int defaultReplyPort = 9111;
    // A message from this address leaves the stored address of a record as it is.
    const juce::IPAddress ignoredSender (1, 1, 1, 1);

    struct SubscriptionArguments
    {
        bool wantsUpdates = false;
        int port = 0;
        int version = 0;
    };

    // A bool, an int and, when it is an int, the version. A missing or mistyped argument
    // leaves its default and ends the reading.
    SubscriptionArguments readSubscription (const oscpkt::Message& message, bool withVersion)
    {
        SubscriptionArguments result;
        auto args = message.arg();

        bool wants = false;
        std::int32_t port = 0;

        if (args.isBool())
        {
            args.popBool (wants);
            result.wantsUpdates = wants;

            if (args.isInt32())
            {
                args.popInt32 (port);
                result.port = port;

                std::int32_t version = 0;
                if (withVersion && args.isInt32())
                {
                    args.popInt32 (version);
                    result.version = version;
                }
            }
        }

        return result;
    }

    // Numbers above 100000 are stored as 20200, which counts as major version 20 in the check of
    // addSubscriber; 100000 itself is kept.
    int storedVersion (int version)
    {
        return version > 100000 ? 20200 : version;
    }
}

RscOscDeviceListHardware::RscOscDeviceListHardware()
    : RscOSCDeviceList ("HardwareList")
{
}

RscOscDeviceListHardware::~RscOscDeviceListHardware()
{
    // Both calls belong in this destructor: once it has ended, the overrides of this class can no
    // longer be reached by a timer or handler call.
    stopTimer();
    shutDownHandler();
}

juce::String RscOscDeviceListHardware::getClientKey (const juce::String& source, const oscpkt::Message& message)
{
    const auto id = getTrailingIdArgument (message);
    return id.isNotEmpty() ? id : source.upToFirstOccurrenceOf (":", false, false);
}

juce::IPAddress RscOscDeviceListHardware::readSenderAddress (const juce::String& source)
{
    return parseIpv4Strictly (source.upToFirstOccurrenceOf (":", false, false));
}

int RscOscDeviceListHardware::countEntries() const
{
    const ReadLockTryGuard guard (lock, listLockMs);
    // When the lock cannot be had in time the list counts as full, so the newcomer is refused
    // rather than added on an unknown count.
    return guard.isEntered() ? (int) entries.size() : maxSubscribers;
}

void RscOscDeviceListHardware::addSubscriber (const juce::String& key, const juce::IPAddress& address,
                                              const oscpkt::Message& message)
{
    auto record = std::make_shared<RscOSCDevice> (address, getDefaultClientPort(), key, clientType, nullptr);
    record->setPort (initialSubscriberPort);
    record->markSeen();

    const auto arguments = readSubscription (message, true);
    const int version = storedVersion (arguments.version);

    // Clients of an older major version than this application are refused without a word.
    if (version / 1000 < versionStringToNumber (VornaVersion::versionText) / 1000)
        return;

    if (countEntries() >= maxSubscribers)
    {
        // exchange returns the previous value, so only the first refusal writes the line; the next
        // subscriber that is accepted rearms it.
        if (! fullLogged.exchange (true))
            VornaLog::write ("WARNING: Status subscriber refused, the list holds " + juce::String (maxSubscribers)
                             + " subscribers already: " + key);
        return;
    }

    fullLogged = false;
    record->setVersion (version);
    addDevice (std::move (record));
}

bool RscOscDeviceListHardware::handleOSC (const juce::String& source, const oscpkt::Message& message,
                                          const OscAddress& address, bool)
{
    const auto senderAddress = readSenderAddress (source);
    const auto key = getClientKey (source, message);

    // Adding comes before the read lock below, so that addDevice never runs while this call holds
    // that lock.
    if (address == OscAddresses::hardwareKeepMePosted && ! hasDevice (key))
        addSubscriber (key, senderAddress, message);

    const ReadLockTryGuard guard (lock, listLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return true;
    }

    DevicePtr record;
    for (auto& entry : entries)
        if (entry->name == key)
            record = entry->device;

    if (record == nullptr)
        return true;

    // A client keyed by its identifier keeps its record when its address changes. A source that is
    // not an IPv4 text yields the null address, which the check of the first byte keeps out of the
    // record.
    if (record->getIpAddress() != senderAddress && senderAddress != ignoredSender)
    {
        VornaLog::write ("DEBUG: Device IP changed!");
        if (senderAddress.address[0] != 0)
            record->setIpAddress (senderAddress, true);
    }

    // A ping only refreshes a listed record; it never creates one.
    if (address == OscAddresses::shortPing)
    {
        record->setClientType ("vorna:app");
        record->markSeen();
        record->setShortTimeouts();
    }
    else if (address == OscAddresses::hardwareKeepMePosted)
    {
        // A subscriber added above passes here in the same message, so its initial port 9222 is
        // replaced at once by the port it asked for, or by 9111 when that is missing or below 1.
        // The version is not stored again for a record that already exists.
        const auto arguments = readSubscription (message, true);
        record->setWantsUpdates (arguments.wantsUpdates);
        record->markSeen();
        record->setPort (arguments.port < 1 ? defaultReplyPort : arguments.port);
    }
    else if (address == OscAddresses::hardwareStatusUpdate)
    {
        // Unlike a subscription, this does not mark the record as seen. Without a leading bool,
        // the defaults switch the updates off and set port 9111.
        const auto arguments = readSubscription (message, false);
        record->setWantsUpdates (arguments.wantsUpdates);
        record->setPort (arguments.port < 1 ? defaultReplyPort : arguments.port);
    }
    else if (address == OscAddresses::hardwareListDevices)
    {
        VornaLog::write ("CRITICAL: " + describeDevices());
    }

    return true;
}
