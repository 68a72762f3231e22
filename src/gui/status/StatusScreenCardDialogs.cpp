// The two interface-card dialogs of the INFO page: the network mode of an AVB card and the
// Optocore ID and channel counts of an Optocore card. Their choices follow the card in the
// chosen slot; SET and Revert send the card's permanent settings to the unit.

#include "StatusScreen.h"

#include "StatusDialogResult.h"

#include "client/OscMsgSenderAdvanced.h"
#include "devices/VORNAdeviceConfig.h"
#include "messaging/CodeTexts.h"
#include "messaging/OscPacket.h"

namespace
{
    constexpr const char* avbTitle = "CONFIGURE XJQ-AVB";
    constexpr const char* avbMessage = "Change Network Mode of XJQ-AVB Card. Sample rate is set automatically. \n\n"
                                       "XJQ-AVB stores AVB stream routings for each sampling rate and network mode, "
                                       "independently!";
    constexpr const char* optoTitle = "CONFIGURE XJQ-OPTO";
    constexpr const char* optoMessage = "Change Optocore ID and IO channels of Optocore XJQ Card";

    // These texts name the combo boxes when a dialog adds them and find them again through
    // getComboBoxComponent, so both sides must use the same constant. comboBoxChanged also
    // recognises the slot box by comparing its name with slotChoice.
    constexpr const char* slotChoice = "XJQ Slot";
    constexpr const char* networkModeChoice = "Network Mode";
    constexpr const char* loopbackChoice = "Loopback Mode";
    constexpr const char* optocoreIdChoice = "Optocore ID";
    constexpr const char* inputsChoice = "Inputs";
    constexpr const char* outputsChoice = "Outputs";

    // The technician mode in which the AVB dialog offers the loopback choice and SET sends it.
    constexpr int maintenanceMode = 45;
    // What Revert sends instead of the chosen values. The ID is the slot number plus the offset,
    // so slot 1 gets 21 and slot 4 gets 24, the last ID in makeOptocoreIds.
    constexpr int revertInputs = 64, revertOutputs = 32, revertIdOffset = 20;

    // Gives the nine texts 0, 8, 16 up to 64. They must stay bare numbers, because selectItemText
    // compares whole texts and applyCardDialogResult turns the chosen one back into an integer.
    juce::StringArray makeChannelCounts()
    {
        juce::StringArray counts;
        for (int n = 0; n <= 64; n += 8)
            counts.add (juce::String (n));
        return counts;
    }

    // Gives 11 to 24 with both ends included. An ID outside this range finds no item and leaves
    // the box as it was.
    juce::StringArray makeOptocoreIds()
    {
        juce::StringArray ids;
        for (int id = 11; id <= 24; ++id)
            ids.add (juce::String (id));
        return ids;
    }

    // Selects the item whose text is the value; nothing when there is none.
    void selectItemText (juce::ComboBox* box, const juce::String& text, juce::NotificationType notification)
    {
        // A null box is normal here: comboBoxChanged asks for the Optocore boxes in the AVB dialog
        // too, where they do not exist.
        if (box == nullptr)
            return;

        for (int i = 0; i < box->getNumItems(); ++i)
            if (box->getItemText (i) == text)
            {
                box->setSelectedItemIndex (i, notification);
                return;
            }
    }

    // The slot goes in as text, so "2" gives /VORNAgorvel/Hardware/XJQ/2, to which the callers
    // append the rest of the address.
    juce::String slotPath (const juce::String& slot) { return "/VORNAgorvel/Hardware/XJQ/" + slot; }

    oscpkt::Message makeIntMessage (const juce::String& address, int value)
    {
        oscpkt::Message m (address.toStdString());
        m.pushInt32 (value);
        return m;
    }

    oscpkt::Message makeTextMessage (const juce::String& address, const juce::String& value)
    {
        oscpkt::Message m (address.toStdString());
        m.pushStr (value.toStdString());
        return m;
    }
}

// Returns the slot numbers, counted from 1 and ascending, whose card type matches without regard
// to case. Cards of the type in slots 1 and 3 give {1, 3}; no connection or no device
// configuration gives an empty array.
juce::Array<int> StatusScreen::findCardSlots (const juce::String& cardType) const
{
    juce::Array<int> slots;
    auto* connection = sender.get();
    if (connection == nullptr)
        return slots;

    const auto config = connection->getDeviceConfig();
    const int numSlots = config != nullptr ? config->getNumberOfXJQCards() : 0;
    for (int slot = 1; slot <= numSlots; ++slot)
        if (getInterfaceCardType (slot).equalsIgnoreCase (cardType))
            slots.add (slot);
    return slots;
}

void StatusScreen::showXjqAvbDialog()
{
    auto dialog = std::make_unique<VornaAlertWindow> (avbTitle, avbMessage);

    juce::StringArray slots;
    for (int slot : findCardSlots ("avb"))
        slots.add (juce::String (slot));

    dialog->addComboBox (slotChoice, slots, slotChoice);
    dialog->addComboBox (networkModeChoice, { "Redundant", "Full Bridge" }, networkModeChoice);

    auto* connection = sender.get();
    if (connection != nullptr && connection->getTechnicianMode() == maintenanceMode)
        dialog->addComboBox (loopbackChoice, { "Off", "XJQ Loopback", "External Loopback" }, loopbackChoice);

    dialog->addButton ("Cancel", StatusDialogResult::Cancel);
    dialog->addButton ("SET", StatusDialogResult::XjqAvbSet, juce::KeyPress (juce::KeyPress::returnKey));

    auto* slotBox = dialog->getComboBoxComponent (slotChoice);
    // For a change of this box comboBoxChanged goes no further than its two reactTo calls, since
    // the name is not slotChoice.
    dialog->getComboBoxComponent (networkModeChoice)->addListener (this);
    slotBox->addListener (this);

    // Fills the network mode from the slot the box shows now, before the dialog is handed over.
    // With no AVB card the slot text is empty, reads as 0 and changes nothing.
    comboBoxChanged (slotBox);
    // The move empties the local pointer, so boxes, buttons and listeners have to be set up before
    // this call.
    showServiceDialog (std::move (dialog));
}

// A slot that holds an Optocore card is selected in advance; a negative number, as the settings
// menu passes, leaves the dialog's own selection alone.
void StatusScreen::showXjqOptoDialog (int slot)
{
    auto dialog = std::make_unique<VornaAlertWindow> (optoTitle, optoMessage);

    const auto cardSlots = findCardSlots ("Optocore");
    juce::StringArray slots;
    for (int s : cardSlots)
        slots.add (juce::String (s));

    dialog->addComboBox (slotChoice, slots, slotChoice);
    dialog->addComboBox (optocoreIdChoice, makeOptocoreIds(), optocoreIdChoice);

    auto* slotBox = dialog->getComboBoxComponent (slotChoice);
    dialog->getComboBoxComponent (optocoreIdChoice)->addListener (this);
    slotBox->addListener (this);

    // The box needs the position in the list, not the slot number: with cards in slots 2 and 4,
    // slot 4 is at position 1. A slot without an Optocore card gives -1 and is ignored.
    const int position = slot >= 0 ? cardSlots.indexOf (slot) : -1;
    if (position >= 0)
    {
        slotBox->setSelectedItemIndex (position, juce::sendNotificationAsync);
        // Called directly because the asynchronous notification arrives only after this function
        // has returned. The input and output boxes are not added yet, so their lookups give null
        // and selectItemText skips them.
        comboBoxChanged (slotBox);
    }

    auto* connection = sender.get();
    const auto typeName = getDeviceTypeName (connection != nullptr ? connection->getDeviceType() : 0);
    dialog->addComboBox (inputsChoice, makeChannelCounts(), typeName + " to Optocore");
    dialog->addComboBox (outputsChoice, makeChannelCounts(), "Optocore to " + typeName);
    // Both counts start at 64, the last entry of the list. A later slot change overwrites them
    // with the card's own counts where the list has them.
    selectItemText (dialog->getComboBoxComponent (inputsChoice), "64", juce::sendNotificationAsync);
    selectItemText (dialog->getComboBoxComponent (outputsChoice), "64", juce::sendNotificationAsync);

    dialog->addButton ("Cancel", StatusDialogResult::Cancel);
    dialog->addButton ("Revert", StatusDialogResult::XjqOptoRevert);
    dialog->addButton ("SET", StatusDialogResult::XjqOptoSet, juce::KeyPress (juce::KeyPress::returnKey));
    showServiceDialog (std::move (dialog));
}

// Serves the combo boxes of several dialogs. The two reactTo methods may claim the change first;
// what is left acts only when the slot box of a card dialog changed.
void StatusScreen::comboBoxChanged (juce::ComboBox* box)
{
    if (reactToMaintenanceChoice (box) || reactToDialogChoice (box))
        return;

    // The card dialog holding the box, also while it is being built.
    auto* dialog = box != nullptr ? dynamic_cast<juce::AlertWindow*> (box->getParentComponent()) : nullptr;
    if (dialog == nullptr || box->getName() != slotChoice || dialog->getComboBoxComponent (slotChoice) != box)
        return;

    // Takes the number before the first space, so "3" and "3 something" both give 3. Slots start
    // at 1, which makes 0, the result for empty text, mean that no slot is chosen.
    const int slot = box->getText().upToFirstOccurrenceOf (" ", false, false).getIntValue();
    if (slot <= 0)
        return;

    // A negative value leaves the box untouched. The selection is made without a notification, so
    // filling these boxes does not call comboBoxChanged again.
    const auto set = [dialog] (const char* name, int value)
    {
        if (value >= 0)
            selectItemText (dialog->getComboBoxComponent (name), juce::String (value), juce::dontSendNotification);
    };

    set (optocoreIdChoice, getOptocoreId (slot));
    set (inputsChoice, getOptocoreInputs (slot));
    set (outputsChoice, getOptocoreOutputs (slot));

    // Only the AVB dialog has this box; in the Optocore dialog the lookup gives null.
    if (auto* mode = dialog->getComboBoxComponent (networkModeChoice))
        selectItemText (mode, getAvbModuleEthernetMode (slot), juce::dontSendNotification);
}

void StatusScreen::applyCardDialogResult (int result)
{
    if (serviceDialog == nullptr
        || (result != StatusDialogResult::XjqAvbSet && result != StatusDialogResult::XjqOptoSet
            && result != StatusDialogResult::XjqOptoRevert))
        return;

    // The slot stays text because it becomes part of the address. Without a chosen slot there is
    // no card to address, so nothing is sent.
    auto* slotBox = serviceDialog->getComboBoxComponent (slotChoice);
    const auto slot = slotBox != nullptr ? slotBox->getText().upToFirstOccurrenceOf (" ", false, false) : juce::String();
    if (slot.isEmpty())
        return;

    // A box the dialog does not have reads as empty text, which the integer conversions below turn
    // into 0.
    const auto choice = [this] (const char* name)
    {
        auto* box = serviceDialog->getComboBoxComponent (name);
        return box != nullptr ? box->getText() : juce::String();
    };

    const auto path = slotPath (slot);
    if (result == StatusDialogResult::XjqAvbSet)
    {
        sendToUnit (makeTextMessage (path + "/AVB/EthernetMode/Permanent", choice (networkModeChoice)));
        auto* connection = sender.get();
        if (connection != nullptr && connection->getTechnicianMode() == maintenanceMode)
            sendToUnit (makeTextMessage (path + "/AVB/LoopbackMode", choice (loopbackChoice)));
        return;
    }

    const bool revert = result == StatusDialogResult::XjqOptoRevert;
    // Revert ignores the chosen ID and counts but still needs the slot: slot 3 gives ID 23, 64
    // inputs and 32 outputs. SET reads all three from the boxes.
    const int id = revert ? slot.getIntValue() + revertIdOffset : choice (optocoreIdChoice).getIntValue();
    const int inputs = revert ? revertInputs : choice (inputsChoice).getIntValue();
    const int outputs = revert ? revertOutputs : choice (outputsChoice).getIntValue();

    sendToUnit (makeIntMessage (path + "/Optocore/ID/Permanent", id));
    // The dialog has one choice per direction, so indices 0 and 1 get the same count: choosing 16
    // inputs sends 16 to both addresses.
    sendToUnit (makeIntMessage (path + "/Optocore/Inputs/0/Permanent", inputs));
    sendToUnit (makeIntMessage (path + "/Optocore/Inputs/1/Permanent", inputs));
    sendToUnit (makeIntMessage (path + "/Optocore/Outputs/0/Permanent", outputs));
    sendToUnit (makeIntMessage (path + "/Optocore/Outputs/1/Permanent", outputs));
}
