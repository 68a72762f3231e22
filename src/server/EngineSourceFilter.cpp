/*
 * Decides for each message whether the engine serves its sender, and limits how often a drop is
 * logged. accepts tests the flag first, then the sender's address, then the address of the
 * message; what passes none of them goes to noteDropped. The flag is atomic and the log table has
 * a lock of its own.
 */
#include "EngineSourceFilter.h"

#include "ClientIdentity.h"
#include "RscOSCDeviceListAdvanced.h"
#include "messaging/OscAddresses.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

EngineSourceFilter::EngineSourceFilter (bool onlyThisComputer) : servesOnlyThisComputer (onlyThisComputer)
{
}

bool EngineSourceFilter::accepts (const juce::String& sender, const juce::String& addressText)
{
    if (! servesOnlyThisComputer.load())
        return true;

    // This computer as the engine's rights see it; loopback always counts.
    const auto address = ClientIdentity::parseSourceAddress (sender);
    // No record is passed, so the address alone decides.
    if (RscOSCDeviceListAdvanced::isLocalClient (nullptr, address) || address == juce::IPAddress::local())
        return true;

    if (addressText == OscAddresses::controlConnectRequest.getText())
        return true;

    noteDropped (sender, addressText);
    return false;
}

void EngineSourceFilter::noteDropped (const juce::String& sender, const juce::String& addressText)
{
    const auto now = VornaTime::getMillisecondCounter();
    {
        const juce::ScopedLock sl (logLock);
        auto found = lastLogged.find (sender);

        // Unsigned subtraction stays right when the counter wraps. A suppressed drop leaves the
        // stored time alone, so steady traffic still logs once a minute.
        if (found != lastLogged.end() && now - found->second < logIntervalMs)
            return;

        // Many spoofed senders must not grow the table: it starts afresh when full.
        if (found == lastLogged.end() && (int) lastLogged.size() >= maxLoggedSources)
            lastLogged.clear();

        lastLogged[sender] = now;
    }

    // Written after the lock is released, so slow logging does not hold up other senders.
    VornaLog::write ("WARNING: Ignoring " + addressText + " from " + sender
                     + ": this application's engine serves only this computer.");
}

OscMessageHandler::MessageFilter EngineSourceFilter::asMessageFilter (std::shared_ptr<EngineSourceFilter> filter)
{
    return [filter] (const juce::String& sender, const juce::String& addressText)
    {
        return filter->accepts (sender, addressText);
    };
}
