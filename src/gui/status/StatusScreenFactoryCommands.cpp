// The commands of the maintenance submenu, used where processors are built, tested and
// serviced: the quality-check and default routings, the stress test, the sync dialog and the
// serial dialogs (a first-generation unit's serial; a second-generation unit's serial and
// MAC address from the factory list).

#include "StatusScreen.h"

#include "SettingsMenuCommand.h"
#include "StatusDialogResult.h"

#include "gui/factory/FactoryProvisioning.h"
#include "messaging/HardwareMessages.h"
#include "messaging/UserChannelMessages.h"

namespace FactoryCommandsDetail
{
    namespace Id = SettingsMenuCommand;
    namespace Result = StatusDialogResult;

    // The device type that picks the small model's tables and mix setup below.
    constexpr int smallProcessorType = 400;

    // The sink comes first: { 1, 9 } feeds sink 1 from source 9.
    struct Route
    {
        int sink, source;
    };

    // The quality-check routings of the two first-generation models.
    constexpr Route qcRoutesLarge[] = { { 1, 9 }, { 2, 1 }, { 3, 2 }, { 4, 3 } };
    // Sent after qcRoutesLarge when MADI is enabled: sinks 17 and 18 then take source 23, and sink
    // 23 takes source 4. The plain table feeds 17 and 18 from source 4 directly.
    constexpr Route qcRoutesLargeMadi[] = { { 23, 4 }, { 17, 23 }, { 18, 23 } };
    constexpr Route qcRoutesLargePlain[] = { { 17, 4 }, { 18, 4 } };
    // Used by both the quality-check and the default routing of the small model, so a change here
    // alters both commands.
    constexpr Route routesSmall[] = { { 5, 9 }, { 6, 10 }, { 7, 11 }, { 9, 5 }, { 10, 6 },
                                      { 11, 1 }, { 12, 2 }, { 13, 3 }, { 18, 5 } };

    // Sent after the reset of the sinks, so a sink that is not listed here stays on source 0.
    constexpr Route defaultRoutesLarge[] = { { 5, 9 },  { 6, 10 },  { 7, 11 }, { 8, 12 }, { 19, 13 },
                                             { 20, 14 }, { 21, 15 }, { 22, 16 }, { 9, 5 }, { 10, 6 },
                                             { 11, 7 },  { 12, 8 },  { 17, 5 },  { 18, 6 } };

    // Sinks 0 to 39 are reset, which covers the highest sink in the tables, 23.
    constexpr int resetSinks = 40;
    constexpr int qcMixes = 4, qcChannels = 24;
    // These pauses block the message thread and add up. One mix of the small model's check waits
    // 23 times 1 ms plus 10 ms, so its four mixes take at least 132 ms.
    constexpr int qcRouteWaitMs = 2, resetWaitMs = 1, channelWaitMs = 1, mixWaitMs = 10;

    // reactToMaintenanceField recognises the field by this same text; with another name, typing a
    // serial would no longer update the MAC address.
    constexpr const char* serialField = "Serial:";
    constexpr const char* csvHint = "\nThe first available serial from the imported .CSV file is prefilled below.";
}

using namespace FactoryCommandsDetail;

// Returns true when the id belongs to this submenu, even if the connected device type has no
// table, and false for any other id.
bool StatusScreen::runFactoryCommand (int id)
{
    // The routings are sent in one go; the message thread waits between the messages.
    const auto route = [this] (const Route& r, int waitMs)
    {
        sendToUnit (makeConnectSinkToSourceMessage (r.sink, r.source, false));
        // A wait of 0 sends the next message without a pause.
        if (waitMs > 0)
            juce::Thread::sleep (waitMs);
    };

    switch (id)
    {
        case Id::SetQcRouting:
            // The network clock source is set for any connected device; the routes that follow
            // depend on its type.
            sendToUnit (makeNetworkClockSourceMessage());
            if (isConnectedDeviceType (Id::firstGenProcessorType))
            {
                for (auto& r : qcRoutesLarge)
                    route (r, qcRouteWaitMs);
                if (isMadiEnabled())
                    for (auto& r : qcRoutesLargeMadi)
                        route (r, qcRouteWaitMs);
                else
                    for (auto& r : qcRoutesLargePlain)
                        route (r, qcRouteWaitMs);
            }
            else if (isConnectedDeviceType (smallProcessorType))
            {
                for (auto& r : routesSmall)
                    route (r, 0);

                // Each mix is left with channel 1 soloed at 0 dB and the user gain at 0 dB, so the
                // check hears one known channel at a known level.
                for (int mix = 1; mix <= qcMixes; ++mix)
                {
                    sendToUnit (makeChannelModeMessage (mix, 1, 1, false));
                    sendToUnit (makeChannelSoloMessage (mix, 1, true));
                    sendToUnit (makeChannelGaindBMessage (mix, 1, 0.0f));
                    sendToUnit (makeUserGaindBMessage (mix, 0.0f));
                    // Starts at 2 because channel 1 has just been soloed; solo is switched off on
                    // all the others up to 24.
                    for (int channel = 2; channel <= qcChannels; ++channel)
                    {
                        juce::Thread::sleep (channelWaitMs);
                        sendToUnit (makeChannelSoloMessage (mix, channel, false));
                    }
                    juce::Thread::sleep (mixWaitMs);
                }
            }
            return true;

        case Id::SetDefaultRouting:
            // Every sink is put on source 0 before the tables are sent, so nothing of an earlier
            // routing remains. Sent the other way round, this loop would wipe the defaults.
            for (int sink = 0; sink < resetSinks; ++sink)
                route ({ sink, 0 }, resetWaitMs);
            sendToUnit (makeNetworkClockSourceMessage());
            if (isConnectedDeviceType (Id::firstGenProcessorType))
                for (auto& r : defaultRoutesLarge)
                    route (r, 0);
            else if (isConnectedDeviceType (smallProcessorType))
                for (auto& r : routesSmall)
                    route (r, 0);
            return true;

        case Id::RunStressTest:
            sendToUnit (makeStartStressTestMessage());
            return true;

        case Id::SyncSettings:
            showSyncDialog();
            return true;

        case Id::SetDeviceSerial:
        {
            auto dialog = makeServiceDialog ("DEVICE SERIAL", "Enter new serial for this device");
            // Starts from the unit's present serial. The SET code is carried out in
            // applyNameResult.
            dialog->addTextEditor (serialField, getUnitSerialNumber());
            dialog->addButton ("Cancel", Result::Cancel);
            dialog->addButton ("SET", Result::SerialSet, juce::KeyPress (juce::KeyPress::returnKey));
            showServiceDialog (std::move (dialog));
            return true;
        }

        case Id::SetSerialAndMac:
        {
            const auto proposed = getNextFactorySerial (*this);
            juce::String message ("Enter new serial number and new MAC address.");
            // The comparison uses the first eight characters of the unit's serial. The hint about
            // the imported list appears only if the proposal differs from them.
            if (proposed != getUnitSerialNumber().substring (0, 8))
                message << csvHint;

            auto dialog = makeServiceDialog ("SERIAL AND MAC ADDRESS", message);
            dialog->addTextEditor (serialField, proposed);
            // Edits now reach reactToMaintenanceField, which fills in the MAC address once the
            // serial has eight characters. The prefilled serial was set before the listener was
            // added, so the next line looks up its address directly.
            dialog->getTextEditor (serialField)->addListener (this);
            dialog->addTextEditor ("MAC:", getMacAddressForSerial (*this, proposed), "MAC Address");
            dialog->addComboBox ("Check Input:", { "Check", "Don't Check" }, "Check Input:");
            // The records are checked unless the user says otherwise.
            dialog->getComboBoxComponent ("Check Input:")->setSelectedItemIndex (0, juce::dontSendNotification);
            dialog->addButton ("Cancel", Result::Cancel);
            dialog->addButton ("Reveal CSV", Result::SerialMacRevealCsv);
            dialog->addButton ("SET", Result::SerialMacSet, juce::KeyPress (juce::KeyPress::returnKey));
            showServiceDialog (std::move (dialog));
            return true;
        }

        default:
            return false;
    }
}
