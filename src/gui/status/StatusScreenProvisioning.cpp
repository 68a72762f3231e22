// A new second-generation unit gets its serial number and MAC address at the factory: the
// "SERIAL AND MAC ADDRESS" dialog's SET checks the pair against the records of what was given
// out before, writes the records and the list's mark, and only then programs the unit and
// restarts it; "Reveal CSV" shows the factory list.

#include "StatusScreen.h"

#include "StatusDialogResult.h"

#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/platform/ShellOpen.h"
#include "hardware/FactoryFiles.h"
#include "hardware/FactoryRecords.h"
#include "hardware/FactorySerials.h"
#include "messaging/AppSettings.h"
#include "messaging/HardwareMessages.h"

namespace ProvisioningDetail
{
    namespace Result = StatusDialogResult;

    constexpr const char* noListText = "No CSV file found";
    constexpr const char* serialUsedText = "Serial has already been used";
    constexpr const char* rebootText = "Your device will NOW fully reboot!";
    constexpr const char* nothingSentText = ". Nothing was sent to the device. <ERROR>";

    void showEverywhere (const juce::String& error)
    {
        MainVORNAappComponent::showConfirmationEverywhere (error + nothingSentText);
    }
}

using namespace ProvisioningDetail;

int StatusScreen::checkSerialRecord (const juce::String& serial, const juce::String& mac, bool check, bool commit)
{
    const int result = FactoryRecords::checkSerial (serial, getUnitSerialNumber(), check);
    if (result == FactoryRecords::invalid || ! commit)
        return result;

    juce::String error;
    if (FactoryRecords::writeSerialRecord (serial, mac, error) && FactoryRecords::markSerialInList (serial, error))
        return result;

    showEverywhere (error);
    return FactoryRecords::writeFailed;
}

int StatusScreen::checkMacRecord (const juce::String& mac, const juce::String& serial, bool check, bool commit)
{
    const int result = FactoryRecords::checkMac (mac, getUnitMacAddress(), check);
    if (result == FactoryRecords::invalid || ! commit)
        return result;

    juce::String error;
    if (FactoryRecords::writeMacRecord (mac, serial, error))
        return result;

    showEverywhere (error);
    return FactoryRecords::writeFailed;
}

void StatusScreen::applyProvisioningResult (int result)
{
    auto* main = getMainComponent();
    const auto show = [main] (const juce::String& text, bool isError, bool isWarning)
    {
        if (main != nullptr)
            main->showConfirmation (text, isError, isWarning);
    };

    if (result == Result::SerialMacRevealCsv)
    {
        const auto list = getSerialsCsvFile();
        if (list.existsAsFile())
            revealInFileBrowser (list);
        else
            show (noListText, true, true);
        return;
    }

    const auto serial = getOpenDialogText ("Serial:").trim();
    const auto typedMac = getOpenDialogText ("MAC:").trim();
    const bool check = getOpenDialogText ("Check Input:").equalsIgnoreCase ("Check");

    // What is sent and recorded is the address's hexadecimal digits and hyphens alone.
    const auto mac = FactoryRecords::normaliseMacAddress (typedMac);
    const int m = checkMacRecord (typedMac, serial, check, false);
    const int s = checkSerialRecord (serial, mac, check, false);

    if (m == FactoryRecords::invalid)
        return show ("Invalid MAC Address: " + typedMac + ". Please try again.", true, true);
    if (m == FactoryRecords::givenOut)
        return show ("MAC Address " + mac + " has already been used. Please try again.", true, true);
    if (s == FactoryRecords::invalid)
        return show ("Invalid Serial " + serial, true, false);

    juce::String error;
    if (s == FactoryRecords::givenOut)
    {
        // Its row is marked, so that the list no longer proposes it.
        if (! FactoryRecords::markSerialInList (serial, error))
            showEverywhere (error);
        return show (serialUsedText, true, true);
    }

    // The records first: a pair whose records could not be written is not given out.
    if (! FactoryRecords::recordProvisioning (serial, mac, error))
        return showEverywhere (error);

    sendToUnit (makeFactoryEepromMessage (serial, mac));
    getAppSettings()->setValue (FactorySerialKeys::lastAssignedSerial, serial);
    sendToUnit (makeRestartMessage (true, {}));

    show ("serialNumber: " + serial + "\nMACaddr: " + mac + "  \n", false, true);
    show (rebootText, false, true);
}
