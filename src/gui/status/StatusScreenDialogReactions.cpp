// What the INFO page's service dialogs do while the user types and chooses: the page is the
// listener of their fields and choices and reacts by the field's name, writing only into the
// open dialog. Fields a reaction needs and the dialog lacks are skipped.

#include "StatusScreen.h"

#include "ServiceDialogFields.h"
#include "ServiceDialogChecks.h"
#include "ServiceDialogLayout.h"
#include "SettingsMenuCommand.h"

#include "messaging/HeadphoneSensitivity.h"

namespace StatusDialogReactions
{
    using namespace ServiceDialogFields;

    namespace Checks = ServiceDialogChecks;

    // The preview is rebuilt as a whole from the warning's name and message whenever either of
    // them changes.
    constexpr const char* previewField = "idMessagePreview";

    // The wizard's host number: 101 on a control surface, 200 + the unit's cascade number.
    constexpr int surfaceHostNumber = 101, firstUnitHostNumber = 200;

    // Which criterion label a warning's unit and key give ("" for any other pair).
    juce::String criterionFor (const juce::String& unit, const juce::String& key)
    {
        struct Row { const char* unit; const char* key; int label; };
        // The third value is an index into headphoneCriteria, not the label itself, so reordering
        // that array means changing these numbers. For example "dBV" with "currentdBV" gives
        // headphoneCriteria[2].
        static constexpr Row rows[] = { { "dBV", "possiblePeakdBV", 0 }, { "dBV", "currentdBV", 2 },
                                        { "dB", "possiblePeakdB", 1 }, { "dB", "currentdB", 3 } };
        // Unit and key must both match. A "dB" unit with the key "currentdBV" finds no row and
        // falls through to the empty string.
        for (auto& row : rows)
            if (unit == row.unit && key == row.key)
                return StatusScreen::headphoneCriteria[row.label];
        return {};
    }
}

//==============================================================================
void StatusScreen::textEditorTextChanged (juce::TextEditor& editor)
{
    using namespace StatusDialogReactions;

    // The maintenance dialogs' fields first: the safety field, the device name, the serial.
    if (reactToMaintenanceField (editor))
        return;

    // From here on the field is found by its name alone, and the writes go to the page's open
    // dialog, not to the editor's parent.
    const auto name = editor.getName();
    auto* dialog = serviceDialog.get();

    if (name == warningMessageField || name == warningNameField)
    {
        setDialogText (dialog, previewField, Checks::makeMessagePreview (getDialogText (dialog, warningNameField),
                                                                   getDialogText (dialog, warningMessageField)),
                 true);
    }
    else if (name == ipField)
    {
        checkIpConnectAddress();
    }
    else if (name.startsWith (wizardChoice))
    {
        // The wizard's text fields carry the name of its choice box as a prefix, so the rest of
        // the name says which address part was edited. The check is given that part's number.
        const auto part = name.fromFirstOccurrenceOf (wizardChoice, false, false);
        if (part == "IP:")
            checkFixedIpWizard ((int) Checks::WizardField::ip);
        else if (part == "Subnet:")
            checkFixedIpWizard ((int) Checks::WizardField::subnet);
        else if (part == "Gateway:")
            checkFixedIpWizard ((int) Checks::WizardField::gateway);
    }
    else if (name == passwordField)
    {
        // The first edit of a field that stands for a stored password ends the stand-in.
        const auto text = editor.getText();
        if (text != storedPasswordPlaceholder && text.containsAnyOf (storedPasswordPlaceholder))
            editor.setText (text.removeCharacters (storedPasswordPlaceholder), false);
    }
}

// Called with the outcome of the typed YES or of the terms choice. The buttons belong to the open
// dialog, so without one there is nothing to switch.
void StatusScreen::setSafetyButtonsEnabled (bool enabled)
{
    if (serviceDialog == nullptr)
        return;

    for (auto& button : safetyButtons)
        if (button != nullptr)
            button->setEnabled (enabled);
}

void StatusScreen::showLaidOutDialog (std::unique_ptr<ServiceDialogWindow> dialog)
{
    // The pointer is taken before the move because the page owns the dialog afterwards. The fields
    // are laid out once the dialog has been shown; a null dialog is neither shown nor laid out.
    auto* shown = dialog.get();
    showServiceDialog (std::move (dialog));
    if (shown != nullptr)
        shown->layoutFields();
}

//==============================================================================
bool StatusScreen::reactToDialogChoice (juce::ComboBox* box)
{
    using namespace StatusDialogReactions;

    // The return value tells the caller whether the box was one of those handled here. A known box
    // whose partner field is missing still counts as handled.
    if (box == nullptr)
        return false;

    const auto name = box->getName();
    auto* dialog = serviceDialog.get();

    if (name == scanChoice || name == pingableChoice)
    {
        scanInterface (name == pingableChoice);
    }
    else if (name == hostsChoice)
    {
        // Id 0 means that nothing is selected, as after the list is cleared. The address already
        // typed is then kept.
        if (box->getSelectedId() != 0)
            setDialogText (dialog, ipField, box->getText(), true);
    }
    else if (name == wizardChoice)
    {
        // A negative unit number counts as 0. A processor numbered 3 gets host 203, one without a
        // number gets 200, and a control surface gets 101 whatever its number.
        const int host = isConnectedDeviceType (SettingsMenuCommand::controlSurfaceType) ? surfaceHostNumber
                                                                     : firstUnitHostNumber + juce::jmax (0, getUnitNameNumber());
        const auto fields = Checks::readWizardPreset (box->getText(), host);
        setDialogText (dialog, juce::String (wizardChoice) + "IP:", fields.ip, true);
        setDialogText (dialog, juce::String (wizardChoice) + "Subnet:", fields.subnet, true);
        setDialogText (dialog, juce::String (wizardChoice) + "Gateway:", fields.gateway, true);
    }
    else if (name == switchChoice)
    {
        // The VLAN choice depends on the switch mode, so a dialog without it needs no further
        // work.
        auto* vlan = dialog != nullptr ? dialog->getComboBoxComponent (vlanChoice) : nullptr;
        if (vlan == nullptr)
            return true;

        const auto mode = box->getText();
        // Modes other than the default and the separate control one use a VLAN entry. Index 0
        // stands for no VLAN, so it is moved on to index 1, while an entry the user has already
        // chosen stays.
        if (! mode.containsIgnoreCase ("default") && ! mode.containsIgnoreCase ("Separate Control"))
        {
            vlan->setEnabled (true);
            if (vlan->getSelectedItemIndex() == 0)
                vlan->setSelectedItemIndex (1, juce::sendNotificationAsync);
        }
        else
        {
            // The choice goes back to index 0 before it is disabled, so a greyed-out box does not
            // keep showing an earlier VLAN.
            vlan->setSelectedItemIndex (0, juce::sendNotificationAsync);
            vlan->setEnabled (false);
        }
    }
    else if (name == vlanChoice)
    {
        // Listened to, nothing follows from it.
    }
    else if (name == levelWarningChoice)
    {
        // The chosen warning's stored settings fill the threshold, name, message and criterion
        // together, replacing what was typed there. The threshold is written with one decimal, so
        // 18 appears as "18.0".
        const auto entry = getThresholdSettings (box->getText());
        if (dialog == nullptr)
            return true;

        setDialogText (dialog, thresholdField, juce::String (entry.LevelWarndB, 1), true);
        setDialogText (dialog, warningNameField, entry.Name, true);
        setDialogText (dialog, warningMessageField, entry.WarningMessage, true);
        if (auto* criteria = dialog->getComboBoxComponent (criteriaChoice))
            criteria->setText (criterionFor (entry.Unit, entry.Key), juce::sendNotificationAsync);
    }
    else if (name == formatChoice)
    {
        auto* impedance = dialog != nullptr ? dialog->getTextEditor (impedanceField) : nullptr;
        if (impedance == nullptr)
            return true;

        // The impedance is needed only for a sensitivity given per milliwatt. Other formats show
        // "-" in the disabled field.
        const bool perMilliwatt = box->getText().contains ("mW");
        impedance->setEnabled (perMilliwatt);
        if (! perMilliwatt)
        {
            impedance->setText ("-", false);
        }
        else
        {
            // A stored impedance of 0 means none has been set, so the default is offered instead.
            // Both are shown with one decimal.
            const auto current = getHeadphoneSensitivity().second;
            impedance->setText (juce::String (current == 0.0f ? defaultImpedance : current, 1), false);
        }
    }
    else if (name == termsChoice)
    {
        setSafetyButtonsEnabled (box->getText().equalsIgnoreCase ("yes"));
    }
    else
    {
        return false;
    }

    return true;
}
