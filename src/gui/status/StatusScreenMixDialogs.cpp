// The INFO page's dialogs for the mix and the control surface (display contrast, panning
// laws) and for the headphone data, with the results of these and of the gain-step,
// mix-bank and volume-warning dialogs. Settings of an application travel as SetProperty to
// its port 9111, settings of the processor as commands to its own port.

#include "StatusScreen.h"

#include "ServiceDialogFields.h"
#include "ServiceDialogChecks.h"
#include "ServiceDialogLayout.h"
#include "SettingsMenuCommand.h"
#include "StatusDialogResult.h"

#include "client/OscMsgSenderAdvanced.h"
#include "gui/app/MainVORNAappComponent.h"
#include "messaging/AppSettings.h"
#include "messaging/ControlMessages.h"
#include "messaging/HardwareMessages.h"
#include "messaging/HeadphoneSensitivity.h"
#include "messaging/UserChannelMessages.h"
#include "model/RscUser.h"

#include <cmath>

namespace StatusMixDialogs
{
    using namespace ServiceDialogFields;

    // These texts double as keys: contrastField names the editor when the dialog is built and
    // again when its result is read, and contrastKey names the property that is read and then
    // sent. Changing one in a single place would break that pairing.
    constexpr const char* contrastTitle = "LOSTREPANE DISPLAY CONTRAST";
    constexpr const char* contrastMessage = "Change the contrast of :lostrepane displays when looking from a different angle.";
    constexpr const char* contrastField = "LOSTREPANE_DISP_CONTRAST_VALUE";
    constexpr const char* contrastLabel = "Contrast (default 0, values from -20..20)";
    constexpr const char* contrastKey = "DisplayContrast";
    constexpr int lowestContrast = -20, highestContrast = 20;
    constexpr const char* contrastRangeText = "<ERROR>Display Contrast value must be between -20 and 20.";

    constexpr const char* headphoneTitle = "HEADPHONE SENSITIVITY";
    constexpr const char* headphoneMessage =
        "Enter data from headphone datasheet for approximate headphone volume (SPL) predictions.";
    constexpr const char* sensitivityField = "Headphone Sensitivity";
    constexpr const char* sensitivityLabel = "Headphone Sensitivity (0 = Off)";
    constexpr const char* termsLabel = "I have read and understood the terms and conditions";
    constexpr const char* setAllButton = "SET ALL on net";
    constexpr const char* invalidSensitivityText = "Invalid headphone sensitivity setting.";
    constexpr const char* sensitivityOffText = "Headphone Sensitivity is turned off.";
    constexpr const char* sensitivitySetText = "Headphone Sensitivity set.";
    constexpr const char* termsAsset = "HeadphoneVolumeTermsAndConditions_txt";

    constexpr const char* mixBankChoice = "StartPvrxMixBank:";
    constexpr const char* mixBankKey = "PvrxStartMixBank";
    constexpr const char* channelStepChoice = "ChannelGainStep:";
    constexpr const char* groupStepChoice = "GroupGainStep:";
    constexpr const char* channelStepKey = "ChannelGainStepdB";
    constexpr const char* groupStepKey = "GroupGainStepdB";

    // What a volume-warning criterion turns into when the warning is sent: the unit and the key
    // written into the threshold entry. The position in the table is the link to the text chosen
    // in the dialog, so index 2 gives "dBV" with "currentdBV".
    struct Criterion
    {
        const char* unit;
        const char* key;
    };
    // In the order of StatusScreen::headphoneCriteria.
    constexpr Criterion criteria[] = { { "dBV", "possiblePeakdBV" }, { "dB", "possiblePeakdB" },
                                       { "dBV", "currentdBV" }, { "dB", "currentdB" } };

    // Replaces NaN and infinity by 0, so that a value the unit reports badly shows as a plain
    // number in the dialog.
    float finiteOrZero (float value) { return std::isfinite (value) ? value : 0.0f; }

    // A button of the dialog by its text (the framework names each button after it).
    juce::Button* findButton (juce::AlertWindow& dialog, const juce::String& text)
    {
        // The cast skips labels, editors and combo boxes, so a field with the same name as a
        // button is not taken for it. The first match wins.
        for (auto* child : dialog.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getName() == text)
                return button;
        // Without a match the result is null, so a button has to be added to the dialog before it
        // is looked up here.
        return nullptr;
    }
}

//==============================================================================
bool StatusScreen::showNetworkOrMixDialog (int commandId)
{
    namespace C = SettingsMenuCommand;

    // Opens the dialog that belongs to a menu command. The result says whether the id was one of
    // these, not whether the user changed anything; false leaves the id to the caller.
    switch (commandId)
    {
        // The flag picks the target of the shared wizard: false for the unit's own address, true
        // for its Dante interface.
        case C::SetFixedIp:           showFixedIpWizard (false); return true;
        case C::SetFixedDanteIp:      showFixedIpWizard (true); return true;
        case C::ExpertNetwork:        showExpertNetworkDialog(); return true;
        case C::DisplayContrast:      showDisplayContrastDialog(); return true;
        case C::HeadphoneSensitivity: showHeadphoneSensitivityDialog(); return true;
        case C::StereoPanningLaw:     showStereoPanningLawDialog(); return true;
        case C::BinauralPanningLaw:   showBinauralPanningLawDialog(); return true;
        case C::SetPassword:          showPasswordDialog(); return true;
        default:                      return false;
    }
}

//==============================================================================
void StatusScreen::showDisplayContrastDialog()
{
    using namespace StatusMixDialogs;

    // The current value comes from the settings of the remote application, with "0" as the default
    // when the key is missing.
    const int contrast = ServiceDialogChecks::readTypedInteger (getRemoteAppSettings().getValue (contrastKey, "0"));
    auto dialog = std::make_unique<ServiceDialogWindow> (contrastTitle, contrastMessage);
    dialog->addLabelledTextEditor (contrastField, juce::String (contrast), contrastLabel);
    dialog->addButton ("Cancel", StatusDialogResult::Cancel);
    // The return key triggers SET. The typed value is checked against -20..20 when the result is
    // applied, not while typing.
    dialog->addButton ("SET", StatusDialogResult::DisplayContrastSet, juce::KeyPress (juce::KeyPress::returnKey));
    // Ownership moves to the page here, so the local pointer is empty from this line on.
    showLaidOutDialog (std::move (dialog));
    updateFromState (true);
}

// Fills the dialog from the pair the unit reported, sensitivity first and impedance second.
// Nothing is sent from here; applyMixDialogResult reads the fields again by the same names.
void StatusScreen::showHeadphoneSensitivityDialog()
{
    using namespace StatusMixDialogs;

    const auto reported = getHeadphoneSensitivity();
    HeadphoneSensitivity values;
    // A sensitivity of 0 means that the prediction is off, so a value that is not finite shows up
    // as "off".
    values.sensitivity = finiteOrZero (reported.first);
    values.impedance = finiteOrZero (reported.second);

    auto dialog = std::make_unique<ServiceDialogWindow> (headphoneTitle, headphoneMessage);

    const juce::StringArray formats { HeadphoneSensitivity::perVoltUnitText, HeadphoneSensitivity::perMilliwattUnitText };
    dialog->addLabelledComboBox (formatChoice, formats, formatChoice);
    // If the unit's format is not in the list, indexOf gives -1 and the limit turns it into 0,
    // which selects the first format instead of none.
    dialog->getComboBoxComponent (formatChoice)
        ->setSelectedItemIndex (juce::jmax (0, formats.indexOf (values.getUnitText())), juce::sendNotificationAsync);

    // An impedance of 0 counts as not set and shows the default. A sensitivity of 0 is kept as it
    // is, because there it has the meaning "off".
    const float impedance = values.impedance == 0.0f ? defaultImpedance : values.impedance;
    dialog->addLabelledTextEditor (sensitivityField, juce::String (values.sensitivity, 1), sensitivityLabel);
    dialog->addLabelledTextEditor (impedanceField, juce::String (impedance, 1), impedanceField);
    dialog->addLabelledComboBox (termsChoice, { "No", "Yes" }, termsLabel);

    dialog->addButton ("Cancel", StatusDialogResult::Cancel);
    dialog->addButton ("Online Help", StatusDialogResult::HeadphoneHelp);
    dialog->addButton ("SET", StatusDialogResult::HeadphoneSensitivitySet, juce::KeyPress (juce::KeyPress::returnKey));
    // The two buttons that send the sensitivity are collected in safetyButtons, while Cancel,
    // Online Help and Terms are left out. Adding a button returns no pointer, hence the search by
    // its text right after it was added.
    safetyButtons.add (findButton (*dialog, "SET"));
    dialog->addButton (setAllButton, StatusDialogResult::HeadphoneSensitivitySetAll);
    safetyButtons.add (findButton (*dialog, setAllButton));
    dialog->addButton ("Terms", StatusDialogResult::VolumeTerms);

    showLaidOutDialog (std::move (dialog));
    for (auto* name : { formatChoice, termsChoice })
    {
        // The local pointer was moved away above, so the boxes are reached through serviceDialog,
        // which now owns the window.
        auto* box = serviceDialog->getComboBoxComponent (name);
        box->addListener (this);
        // The handler is called directly, so whatever depends on these two choices is right at
        // once, without waiting for a queued notification or for a first change by the user.
        comboBoxChanged (box);
    }
    // Comes last, when the dialog is in place and both handlers have run.
    updateFromState (true);
}

void StatusScreen::showStereoPanningLawDialog() { showPanningLawDialog (false); }
void StatusScreen::showBinauralPanningLawDialog() { showPanningLawDialog (true); }

// One dialog serves both laws. The box lists the display texts of the options, while the mix holds
// their keys; the two arrays of an option set run in parallel, so a position in one is valid in
// the other.
void StatusScreen::showPanningLawDialog (bool binaural)
{
    const auto options = binaural ? getBinauralTypeOptions() : getStereoTypeOptions();
    const char* choice = binaural ? "Binaural Type" : "Stereo Type";

    auto dialog = std::make_unique<ServiceDialogWindow> (binaural ? "SET BINAURAL PANNING LAW" : "SET STEREO PANNING LAW");
    dialog->addLabelledComboBox (choice, options.getAllValues(), binaural ? "Binaural Panning Law" : "Stereo Panning Law");

    auto* box = dialog->getComboBoxComponent (choice);
    // Id 0 means no selection. The box stays blank if there is no mix or if its key is not among
    // the options, so no law is shown that is not really set.
    box->setSelectedId (0, juce::dontSendNotification);

    if (auto* mix = getUser())
    {
        const auto key = binaural ? mix->getBinauralType() : mix->getStereoType();
        // The key is compared without regard to case; an unknown key gives -1.
        const int position = options.getAllKeys().indexOf (key, true);
        const auto shown = position >= 0 ? options.getAllValues()[position] : juce::String();
        // Goes from key to text and from text to entry. If two keys share a text, the first entry
        // with that text is selected: with equal texts at 0 and 2, key 2 selects entry 0. The
        // result handler looks the text up in the same way.
        const int entry = options.getAllValues().indexOf (shown);
        if (position >= 0 && entry >= 0)
            box->setSelectedItemIndex (entry, juce::sendNotificationAsync);
    }

    dialog->addButton ("Cancel", StatusDialogResult::Cancel);
    if (! binaural)
        dialog->addButton ("Online Help", StatusDialogResult::PanningLawHelp);
    // The result code is what tells applyMixDialogResult which of the two laws was edited, since
    // it sees no flag.
    dialog->addButton ("SET", binaural ? StatusDialogResult::BinauralPanningLawSet : StatusDialogResult::StereoPanningLawSet,
                       juce::KeyPress (juce::KeyPress::returnKey));
    showLaidOutDialog (std::move (dialog));
}

//==============================================================================
void StatusScreen::applyMixDialogResult (int result)
{
    using namespace StatusMixDialogs;
    namespace R = StatusDialogResult;

    // The fields are read from the dialog that the page still holds, so it must not be released
    // before this method returns. Without a dialog or a connection nothing is applied; main may be
    // null and is tested at each use.
    auto* dialog = serviceDialog.get();
    auto* connection = sender.get();
    auto* main = getMainComponent();
    if (dialog == nullptr || connection == nullptr)
        return;

    const int type = connection->getDeviceType();

    switch (result)
    {
        case R::StartMixBankSet:
        case R::StartMixBankRevert:
            // Revert does not remove the setting but stores the word "LAST" in place of a bank.
            sendAppPropertyToUnit (mixBankKey, result == R::StartMixBankSet ? getDialogChoice (dialog, mixBankChoice) : "LAST", false);
            return;

        case R::DisplayContrastSet:
        {
            const int contrast = ServiceDialogChecks::readTypedInteger (getDialogText (dialog, contrastField));
            // Both limits are allowed: 20 is sent, 21 brings up the message and sends nothing, so
            // the old contrast stays.
            if (contrast < lowestContrast || contrast > highestContrast)
                MainVORNAappComponent::showConfirmationEverywhere (contrastRangeText);
            else
                sendToUnitAppPort (makeAppSetPropertyIntMessage (contrastKey, contrast));
            return;
        }

        case R::GainStepsSet:
        case R::GainStepsRevert:
        {
            // A revert is expressed by two empty texts, which both branches below understand as
            // "no step set".
            const bool set = result == R::GainStepsSet;
            const auto channelStep = set ? getDialogChoice (dialog, channelStepChoice) : juce::String();
            const auto groupStep = set ? getDialogChoice (dialog, groupStepChoice) : juce::String();

            // The gain steps belong to the application that runs the faders. With a control
            // surface or another application connected they travel there as properties; for other
            // device types they are kept in the settings of this application.
            if (type == SettingsMenuCommand::controlSurfaceType || type == SettingsMenuCommand::appType)
            {
                sendToUnitAppPort (makeAppSetPropertyMessage (channelStepKey, channelStep));
                sendToUnitAppPort (makeAppSetPropertyMessage (groupStepKey, groupStep));
                return;
            }

            auto* settings = getAppSettings();
            // The group step alone decides between storing and removing, and the two keys are
            // treated alike, so they do not end up half set. Removing them makes later reads fall
            // back to their defaults.
            if (groupStep.isNotEmpty())
            {
                settings->setValue (channelStepKey, channelStep);
                settings->setValue (groupStepKey, groupStep);
            }
            else
            {
                settings->removeValue (channelStepKey);
                settings->removeValue (groupStepKey);
            }
            // Writes the change out now instead of leaving it to a later save.
            settings->saveIfNeeded();
            return;
        }

        case R::StereoPanningLawSet:
        case R::BinauralPanningLawSet:
        {
            const bool binaural = result == R::BinauralPanningLawSet;
            const auto options = binaural ? getBinauralTypeOptions() : getStereoTypeOptions();

            // The whole text of the choice: options whose text holds a blank are found too.
            const auto chosen = getDialogChoice (dialog, binaural ? "Binaural Type" : "Stereo Type");
            // Gives -1 for a blank choice, in which case no message is sent below.
            const int position = options.getAllValues().indexOf (chosen);

            if (auto* mix = getUser(); mix != nullptr && position >= 0)
            {
                const auto key = options.getAllKeys()[position];
                // The unit is told the key, not the text shown in the box, together with the
                // number of the mix it applies to.
                const int number = mix->getMixNumber();
                sendToUnit (binaural ? makeHrtfMessage (number, key) : makeStereoTypeMessage (number, key));
            }

            // Runs even if no law was sent, because it stands outside the condition.
            connection->reconnect (false);
            return;
        }

        case R::HeadphoneSensitivitySet:
        case R::HeadphoneSensitivitySetAll:
        {
            // A text that does not start with a number reads as 0. An emptied sensitivity field
            // therefore means "off" and is not reported as an error.
            const float impedance = getDialogText (dialog, impedanceField).getFloatValue();
            const float sensitivity = getDialogText (dialog, sensitivityField).getFloatValue();
            const auto format = getDialogChoice (dialog, formatChoice);

            const auto reported = getHeadphoneSensitivity();
            HeadphoneSensitivity record;
            record.sensitivity = reported.first;
            record.impedance = impedance;

            // NaN fails every comparison, so the test for a negative value would let it through;
            // that is why both numbers are tested for being finite first.
            if (! std::isfinite (sensitivity) || ! std::isfinite (impedance) || sensitivity < 0.0f)
            {
                if (main != nullptr)
                    main->showConfirmation (invalidSensitivityText, true, false);
                return;
            }

            // The confirmation follows the typed value: exactly 0 reports that the feature is off,
            // anything above it that it is set.
            if (main != nullptr)
                main->showConfirmation (sensitivity == 0.0f ? sensitivityOffText : sensitivitySetText, false, false);

            // The number and its unit are joined into one text, for example "98.5", a blank and
            // the chosen format, and the record takes both from there.
            record.setFromText (juce::String (sensitivity) + " " + format);
            // SET reaches the connected unit, SET ALL sends the same message to every unit.
            if (result == R::HeadphoneSensitivitySet)
                sendToUnit (record.makeMessage());
            else
                broadcastToAll (record.makeMessage());
            return;
        }

        case R::VolumeWarningSet:
        case R::VolumeWarningSetAll:
        {
            const auto key = getDialogChoice (dialog, levelWarningChoice);
            // Starts from the stored settings of the chosen warning, so that a part the dialog has
            // no field for keeps its value.
            auto entry = getThresholdSettings (key);
            entry.Name = getDialogText (dialog, warningNameField);
            entry.Seriousness = "<INFO>";

            const auto criterion = getDialogChoice (dialog, criteriaChoice);
            // Finds the criterion by its text and takes unit and key from the same index. If no
            // text matches, the entry keeps the unit and key it had.
            for (size_t i = 0; i < std::size (criteria); ++i)
                if (criterion == headphoneCriteria[i])
                {
                    entry.Unit = criteria[i].unit;
                    entry.Key = criteria[i].key;
                }

            // A level that is not finite keeps the warning's own.
            const float level = getDialogText (dialog, thresholdField).getFloatValue();
            if (std::isfinite (level))
                entry.LevelWarndB = level;
            entry.WarningMessage = getDialogText (dialog, warningMessageField);

            // The key chosen in the list goes along with the entry, because the name inside the
            // entry may just have been edited and would no longer identify the warning to replace.
            const auto message = makeMasterVolumeThresholdMessage (entry, key);
            if (result == R::VolumeWarningSet)
                sendToUnit (message);
            else
                broadcastToAll (message);
            return;
        }

        case R::VolumeWarningDelete:
            // Uses the stored settings of the chosen warning; edits made in the other fields play
            // no part in deleting it.
            sendToUnit (makeMasterVolumeDeleteThresholdMessage (getThresholdSettings (getDialogChoice (dialog, levelWarningChoice))));
            return;

        case R::VolumeTerms:
            if (main != nullptr)
                main->showTextAsset (termsAsset);
            return;

        // Cancel and the codes of the two Online Help buttons have no case here and end without
        // effect.
        default:
            return;
    }
}
