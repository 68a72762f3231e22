// The console-link settings an element reads and changes.

#include "OscGUIElement.h"

#include "messaging/AppSettings.h"
#include "messaging/RscLockGuards.h"
#include "remote/RscOSCRemoteDevice.h"

namespace
{
    constexpr int adminMode = 40;
    constexpr int remoteMode = 90;
    constexpr const char* defaultTemplate = "OSC_DiGiCo_2023_template.VORNAremote";
    constexpr juce::uint32 listLockMs = 2000;
}

// Without a connection the direction reads as 0, which setDigiSyncDirection() treats like any
// other value below 1.
int OscGUIElement::getDigiSyncDirection() const
{
    auto* connection = getSender();
    return connection != nullptr ? connection->getDigiSyncDirection() : 0;
}

void OscGUIElement::setDigiSyncDirection (int direction)
{
    auto* connection = getSender();
    if (connection == nullptr)
        return;

    connection->setDigiSyncDirection (direction);

    // When this check holds, only the direction changes and the technician mode stays as it is.
    if (isTechnicianModeRefreshed (false))
        return;

    // A direction of 1 or more selects mode 90. A lower one takes 90 back to 40 and leaves other
    // modes untouched.
    if (direction >= 1)
        connection->setTechnicianMode (remoteMode);
    else if (connection->getTechnicianMode() == remoteMode)
        connection->setTechnicianMode (adminMode);
}

int OscGUIElement::getDigiSyncMaster() const
{
    return getAppSettings()->getIntValue ("digiSyncMaster", 2);
}

void OscGUIElement::setDigiSyncMaster (int master)
{
    getAppSettings()->setValue ("digiSyncMaster", master);
}

int OscGUIElement::getDigiMappingMode() const
{
    return getAppSettings()->getIntValue ("digiMappingMode", 2);
}

// The stored name is used as it stands unless it contains "DiGiCo". For those names "lite" decides
// first, and only then does mapping mode 1 choose the SDQ2022 template over the default.
juce::String OscGUIElement::getOscTemplate() const
{
    const auto stored = getAppSettings()->getValue ("OscTemplate", defaultTemplate);
    // The setting may exist but be empty, a case the fallback passed to getValue() does not cover.
    const auto name = stored.isNotEmpty() ? stored : juce::String (defaultTemplate);

    if (! name.containsIgnoreCase ("DiGiCo"))
        return name;
    if (name.containsIgnoreCase ("lite"))
        return "OSC_DiGiCo_2023_lite_template.VORNAremote";
    return getDigiMappingMode() == 1 ? "OSC_DiGiCo_SDQ2022_template.VORNAremote" : defaultTemplate;
}

void OscGUIElement::setConsoleTimeoutCounter (int count)
{
    // Waits up to 2000 ms for the device list. If it stays busy, the count is dropped without
    // notice to the caller.
    const ReadLockTryGuard guard (RemoteDeviceList::getLock(), listLockMs);
    if (! guard.isEntered())
        return;

    if (auto* first = getRemoteDevice (0))
    {
        first->setVariable ("TimeoutCounter", juce::String (count));
        first->setTimeoutCounter (count);
    }
}

int OscGUIElement::getConsoleTimeoutCounter()
{
    const ReadLockTryGuard guard (RemoteDeviceList::getLock(), listLockMs);
    if (! guard.isEntered())
        return 0;

    // The setter writes both places, and the larger one counts here: a variable of 3 and a counter
    // of 5 give 5.
    if (auto* first = getRemoteDevice (0))
        return juce::jmax (first->getVariableInt ("TimeoutCounter"), first->getTimeoutCounter());

    return 0;
}
