// The preset page's bulk-edit dialogs: CHANNEL TONE (one channel's tone in this mix),
// RELATIVE CHANGES (one channel's gain in every mix) and SET VALUES (one parameter of every
// channel, or the mixes' volume or names, in this mix or all), respecting the recall-safe
// channels and mixes.

#include "PresetScreen.h"

#include "gui/app/MainVORNAappComponent.h"
#include "gui/toolkit/VornaAlertWindow.h"
#include "messaging/UserChannelMessages.h"
#include "messaging/VornaLog.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"

#include <cmath>
#include <cstdlib>
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    constexpr int setToneResult = 15, relativeAllResult = 14, thisMixResult = 11, allMixesResult = 19;
    constexpr int firstToneParameterVersion = 50602;

    const juce::String toneTitle ("CHANNEL TONE"), relativeTitle ("RELATIVE CHANGES"), setValuesTitle ("SET VALUES");
    const juce::String toneText ("Adjust the channel tone filter (-1:bass, 0:neutral, +1:treble) in THIS mix.");
    const juce::String relativeText ("Adjust the relative gain of a channel in All Mixes at the same time.");
    const juce::String setValuesText ("Set values of specific parameters for ALL channels in ALL mixes or THIS mix. \n"
                                      "Channel number and Mix number Recall Safe Options will apply.");
    const juce::String toneChannelField ("ValChannel"), toneField ("ValTone"), relativeChannelField ("RelValChannel"),
        relativeGainField ("RelValGaindB"), parameterField ("Parameter"), valueField ("Value");
    // channelEntries writes this tag and channelNumberOf reads it back, so the list text itself
    // carries the channel number and both must keep the same form.
    const juce::String channelTag ("[ch:");
    // Recall-safe entries are looked up as prefix plus number, such as "UserOutput:3".
    const juce::String inputSafe ("InputChannel:"), outputSafe ("UserOutput:");

    // "Cancel" first, then the dialog's own buttons; the last answers the Return key.
    void addButtons (juce::AlertWindow& dialog, std::initializer_list<std::pair<const char*, int>> buttons)
    {
        dialog.addButton ("Cancel", 0);
        int left = (int) buttons.size();
        // Counts down so that only the last button gets the Return key: of "THIS Mix" and "ALL
        // Mixes" it is the second.
        for (auto& [text, result] : buttons)
            dialog.addButton (text, result, --left == 0 ? juce::KeyPress (juce::KeyPress::returnKey) : juce::KeyPress());
    }

    int mixNumberOf (const RscUser& mix)
    {
        // Each mix owns a pair of outputs, so the left outputs 1, 3 and 5 give mixes 1, 2 and 3.
        return (mix.getOutChannelLeft() - 1) / 2 + 1;
    }

    // One entry per channel but the second of a stereo pair: its name and " [ch:" n "]".
    juce::StringArray channelEntries (RscUser* mix)
    {
        juce::StringArray entries;
        if (mix == nullptr)
            return entries;

        auto& channels = mix->getChannelSettingsList();
        const int count = channels.size();
        for (int n = 1; n <= count; ++n)
        {
            auto* channel = channels.getChannelByNumber (n);
            if (channel == nullptr)
                continue;
            const int partner = channel->getLinkedStereoChannel();
            // Of a linked pair only the lower number is listed: with 3 and 4 linked, 3 passes
            // because its partner is higher, and 4 is skipped.
            if (partner >= 1 && partner < n)
                continue;
            entries.add (channel->getChannelName() + " " + channelTag + juce::String (n) + "]");
        }
        return entries;
    }

    // The number after the entry's first "[ch:"; 0 when there is none.
    int channelNumberOf (const juce::String& entry)
    {
        if (! entry.contains (channelTag))
            return 0;
        return entry.fromFirstOccurrenceOf (channelTag, false, false).upToFirstOccurrenceOf ("]", false, false).getIntValue();
    }

    // Strips units and spaces and accepts a decimal comma: "-3,5 dB" becomes "-3.5" when "dB" and
    // the space are removed.
    juce::String cleanValueText (const juce::String& text, std::initializer_list<const char*> removed)
    {
        auto cleaned = text;
        for (auto* part : removed)
            cleaned = cleaned.replace (part, "");
        return cleaned.replace (",", ".");
    }

    // A decimal number (sign, digits, point, exponent); anything else, and what does not fit a
    // float, reads as 0.
    float readNumber (const juce::String& text)
    {
        // The character check keeps out words that strtod would accept, such as "inf" and "nan",
        // and hexadecimal numbers.
        if (text.isEmpty() || ! text.containsOnly ("+-0123456789.eE"))
            return 0.0f;

        const auto utf8 = text.toStdString();
        char* end = nullptr;
        const double value = std::strtod (utf8.c_str(), &end);
        // The end pointer must reach the end of the text, so "1.5-2" reads as 0 rather than 1.5.
        // The limit of 1e30 lies well inside a float's range, which keeps the cast finite.
        if (end == utf8.c_str() || *end != '\0' || ! std::isfinite (value) || std::abs (value) > 1.0e30)
            return 0.0f;
        return (float) value;
    }

    juce::AlertWindow* dialogOf (juce::Component* component)
    {
        return dynamic_cast<juce::AlertWindow*> (component);
    }

    // The channel and value of a finished one-channel dialog; channel 0 when there is nothing
    // to do: cancelled, no page, dialog or mix, or no channel chosen (the message would then
    // address every channel).
    struct ChannelAnswer
    {
        RscUser* mix = nullptr;
        int channel = 0;
        float value = 0.0f;
    };

    ChannelAnswer readChannelAnswer (int result, PresetScreen* page, const juce::String& comboField,
                                     const juce::String& editorField, std::initializer_list<const char*> removed)
    {
        // Each lookup depends on the one before, so a cancelled dialog or a missing page leaves
        // null pointers that the check below turns into an empty answer. A returned channel of 1
        // or more thus guarantees a page and a mix to the callers.
        auto* dialog = page != nullptr && result != 0 ? dialogOf (page->getOpenDialog()) : nullptr;
        auto* combo = dialog != nullptr ? dialog->getComboBoxComponent (comboField) : nullptr;
        auto* editor = dialog != nullptr ? dialog->getTextEditor (editorField) : nullptr;
        auto* mix = page != nullptr ? page->getUser() : nullptr;
        if (combo == nullptr || editor == nullptr || mix == nullptr)
            return {};

        // An entry ending in "[ch:5]" with the text "3,5 dB" gives channel 5 and 3.5 in the gain
        // dialog. With nothing chosen the combo text has no tag and the channel is 0.
        return { mix, juce::jmax (0, channelNumberOf (combo->getText())), readNumber (cleanValueText (editor->getText(), removed)) };
    }
}

//==============================================================================
void PresetScreen::openBulkDialog (juce::AlertWindow* dialog, void (*finished) (int, PresetScreen*))
{
    closeOpenDialog();
    // Must be set before the dialog is shown, because the callback accepts an answer only if
    // openDialog still refers to this dialog.
    openDialog = dialog;

    // The answer reaches the page only while it lives and the dialog is still its open one.
    juce::Component::SafePointer<PresetScreen> page (this);
    // Only compared, never dereferenced, so it may outlive the dialog. When the comparison fails,
    // the handler still runs but gets a null page, which each handler has to check.
    const juce::Component* identity = dialog;
    auto* callback = juce::ModalCallbackFunction::create ([page, identity, finished] (int result)
    {
        auto* live = page.getComponent();
        finished (result, live != nullptr && live->openDialog.getComponent() == identity ? live : nullptr);
    });

    if (auto* main = getMainComponent())
    {
        main->showModalDialog (dialog, callback, nullptr);
    }
    else
    {
        // Without a main component the page shows the dialog itself; the last argument of
        // enterModalState has it deleted once dismissed.
        dialog->centreAroundComponent (this, dialog->getWidth(), dialog->getHeight());
        dialog->enterModalState (true, callback, true);
    }
}

//==============================================================================
void PresetScreen::showChannelToneDialog()
{
    if (isGuiTestModeActive() || ! isChannelToneAvailable())
        return;

    auto* dialog = new VornaAlertWindow (toneTitle, toneText);
    dialog->addComboBox (toneChannelField, channelEntries (getUser()), "Channel:");
    dialog->addTextEditor (toneField, {}, "Tone filter value:");
    addButtons (*dialog, { { "SET", setToneResult } });

    // Picking a channel shows its tone.
    juce::Component::SafePointer<PresetScreen> page (this);
    // The page and the dialog are held weakly because either may go away while the callback
    // remains stored. The combo box can be captured plainly, since it owns this callback and
    // belongs to the dialog.
    juce::Component::SafePointer<juce::AlertWindow> safeDialog (dialog);
    if (auto* combo = dialog->getComboBoxComponent (toneChannelField))
        combo->onChange = [page, safeDialog, combo]
        {
            if (page == nullptr || safeDialog == nullptr)
                return;
            auto* mix = page->getUser();
            auto* channel = mix != nullptr ? mix->getChannelSettingsList().getChannelByNumber (channelNumberOf (combo->getText()))
                                           : nullptr;
            // An unknown channel leaves the typed text alone. The false sets the text without
            // notifying the editor's listeners.
            if (auto* editor = safeDialog->getTextEditor (toneField))
                if (channel != nullptr)
                    editor->setText (juce::String (channel->getTone()), false);
        };

    openBulkDialog (dialog, &PresetScreen::channelToneDialogFinished);
}

void PresetScreen::showRelativeChangesDialog()
{
    if (isGuiTestModeActive())
        return;

    auto* dialog = new VornaAlertWindow (relativeTitle, relativeText);
    dialog->addComboBox (relativeChannelField, channelEntries (getUser()), "Channel:");
    dialog->addTextEditor (relativeGainField, "0", "relative Gain change in dB:");
    // With a single button besides Cancel, Return applies the change to all mixes.
    addButtons (*dialog, { { "ALL Mixes", relativeAllResult } });
    openBulkDialog (dialog, &PresetScreen::relativeChangesDialogFinished);
}

void PresetScreen::showSetValuesDialog()
{
    if (isGuiTestModeActive())
        return;

    // Without a connection both ceilings shown in the labels are 0 dB. The handler reads them
    // again, so the limits applied are those at the time of the answer.
    auto* connection = sender.get();
    const float channelCeiling = connection != nullptr ? connection->getChannelPeakGainDb() : 0.0f;
    const float mixCeiling = connection != nullptr ? connection->getMasterPeakGainDb() : 0.0f;

    // These labels are also keys: setValuesDialogFinished finds the chosen parameter by a word in
    // the label, with matching case. A reworded label must keep its word and must not contain the
    // word of another row.
    juce::StringArray parameters { "Channel Fader (-80 .. " + juce::String (juce::roundToInt (channelCeiling)) + " dB)",
                                   "Azimuth (-180 .. 180 deg)",
                                   "Elevation (-90 .. 90 deg)",
                                   "Mute (0:OFF, 1:ON/muted)",
                                   "Solo (0:OFF, 1:ON/soloed)",
                                   "Mode (1:mono, 2:stereo, 3:3D)",
                                   "ON/Visible (O:OFF, 1:ON/visible)",
                                   "Mix Volume (-80 .. " + juce::String (juce::roundToInt (mixCeiling)) + " dB)" };
    if (areBetaFeaturesEnabled())
    {
        // The comparison is strict: a unit at exactly 50602 doesn't offer TONE.
        if (getUnitVersionNumber() > firstToneParameterVersion)
            parameters.add ("TONE (-1 bass, 0:neutral, 1:treble)");
        parameters.add ("NAMES (Ch+Mix, ascending Suffix)");
    }

    auto* dialog = new VornaAlertWindow (setValuesTitle, setValuesText);
    dialog->addComboBox (parameterField, parameters, "Parameter:");
    dialog->addTextEditor (valueField, "0", "Value:");
    addButtons (*dialog, { { "THIS Mix", thisMixResult }, { "ALL Mixes", allMixesResult } });
    openBulkDialog (dialog, &PresetScreen::setValuesDialogFinished);
}

//==============================================================================
void PresetScreen::channelToneDialogFinished (int result, PresetScreen* page)
{
    // A leading plus sign and spaces are dropped, so "+0,5" reads as 0.5.
    const auto answer = readChannelAnswer (result, page, toneChannelField, toneField, { "+", " " });
    if (answer.channel < 1)
        return;

    float tone = answer.value;
    if (auto* channel = answer.mix->getChannelSettingsList().getChannelByNumber (answer.channel))
    {
        // Sets the tone and reads it back, so that the message carries the value the channel
        // actually holds. If the mix has no such channel, the typed value goes out unchanged.
        channel->setTone (tone);
        tone = channel->getTone();
    }

    page->sendToUnit (makeChannelToneMessage (mixNumberOf (*answer.mix), answer.channel, tone));
}

void PresetScreen::relativeChangesDialogFinished (int result, PresetScreen* page)
{
    const auto answer = readChannelAnswer (result, page, relativeChannelField, relativeGainField, { "dB", " " });
    if (answer.channel < 1)
        return;

    // The floor gives a silent channel a finite starting point: minus infinity plus 6 dB would
    // stay minus infinity, while -200 plus 6 gives -194.
    if (auto* channel = answer.mix->getChannelSettingsList().getChannelByNumber (answer.channel))
        channel->setChannelGainDb (juce::jmax (-200.0f, channel->getChannelGainDb()) + answer.value);

    // The local change above touches only the open mix. The message carries the step rather than a
    // final gain, because the channel's gain can differ from mix to mix, and has the negated mix
    // count where a mix number would go.
    page->sendToUnit (makeChannelIncGaindBMessage (-page->getNumberOfUsers(), answer.channel, answer.value));
}

void PresetScreen::setValuesDialogFinished (int result, PresetScreen* page)
{
    if (result == 0 || page == nullptr)
        return;

    // The dialog pointer is taken before openDialog is cleared, since the fields are still to be
    // read from it.
    auto* dialog = dialogOf (page->openDialog.getComponent());
    page->openDialog = nullptr;
    auto* connection = page->sender.get();
    auto* mix = page->getUser();
    auto* parameterBox = dialog != nullptr ? dialog->getComboBoxComponent (parameterField) : nullptr;
    auto* editor = dialog != nullptr ? dialog->getTextEditor (valueField) : nullptr;
    if (parameterBox == nullptr || editor == nullptr || connection == nullptr || mix == nullptr)
        return;

    const auto parameter = parameterBox->getText();
    // The cleaned text is kept beside its number because NAMES uses it as a prefix, while the
    // other parameters use the number.
    const auto text = cleanValueText (editor->getText(), { "deg", "dB", " " });
    const float v = readNumber (text);
    const auto safe = connection->getUserList().getRecallSafeSettings();
    const int current = mixNumberOf (*mix);

    // Mixes first to last receive the messages. The default is every mix of the unit, up to the
    // limit below.
    int first = 1, last = page->getNumberOfUsers();
    const int limit = RscUserList::maxMixesWithoutDevice;
    if (last > limit)
    {
        VornaLog::write ("WARNING: SET VALUES: the unit's " + juce::String (last) + " mixes cut to " + juce::String (limit));
        last = limit;
    }
    // In personal mode the range shrinks to the open mix whichever button was pressed, so such a
    // user can't change other mixes from here.
    if (result == thisMixResult || page->userMode() == personalMode)
        first = last = current;

    const auto isMixSafe = [&safe] (int m) { return safe.contains (outputSafe + juce::String (m)); };
    const bool currentSafe = isMixSafe (current);

    // The lower bound is applied last and therefore wins: with a ceiling of 10, a typed 20 gives
    // 10 and -100 gives -80.
    const float faderDb = juce::jmax (-80.0f, juce::jmin (connection->getChannelPeakGainDb(), v));
    const float volumeDb = juce::jmax (-80.0f, juce::jmin (connection->getMasterPeakGainDb(), v));
    // Stops one degree short of the poles, so a typed 90 is set and sent as 89.
    const float elevation = juce::jlimit (-89.0f, 89.0f, v);
    // Truncates before limiting, so 2.9 gives mode 2 and 0 gives mode 1.
    const int mode = (int) juce::jlimit (1.0f, 4.0f, std::trunc (v));
    const float tone = juce::jlimit (-1.0f, 1.0f, v);
    // Any positive number switches on, even 0.5; unreadable text counts as 0 and switches off.
    const bool on = v > 0.0f;

    // Sends one message per mix in the range, built by the caller's function from the mix number.
    // Recall-safe mixes are left out here, so callers needn't check the target mix themselves.
    const auto forEachMix = [&] (const std::function<oscpkt::Message (int)>& make)
    {
        for (int m = first; m <= last; ++m)
            if (! isMixSafe (m))
                page->sendToUnit (make (m));
    };

    // The volume belongs to a mix rather than a channel, so it bypasses the channel loop and is
    // handled in the else branch.
    if (! parameter.contains ("Mix Volume"))
    {
        // The first row whose word the parameter holds: what it changes in this mix (TONE
        // nothing) and the message for mix m and channel n.
        using Channel = RscUsersChannelSettings;
        struct Row
        {
            const char* word;
            std::function<void (Channel&, int n)> change;
            std::function<oscpkt::Message (int m, int n)> message;
        };
        // The functions capture the clamped values by reference, so the table must not outlive
        // this call. A row's change and message have to use the same value, or the screen and the
        // unit would disagree.
        const Row rows[] = {
            { "Fader", [&] (Channel& c, int) { c.setChannelGainDb (faderDb); },
              [&] (int m, int n) { return makeChannelGaindBMessage (m, n, faderDb); } },
            { "Azimuth", [&] (Channel& c, int) { c.setAzimuth (v); },
              [&] (int m, int n) { return makeChannelAzimuthMessage (m, n, v); } },
            { "Elevation", [&] (Channel& c, int) { c.setElevation (elevation); },
              [&] (int m, int n) { return makeChannelElevationMessage (m, n, elevation); } },
            { "Mode", [&] (Channel& c, int) { c.setChannelMode (mode); },
              [&] (int m, int n) { return makeChannelModeMessage (m, n, mode, true); } },
            { "Mute", [&] (Channel& c, int) { c.setMuteFlag (on); },
              [&] (int m, int n) { return makeChannelMuteMessage (m, n, on); } },
            { "TONE", nullptr, [&] (int m, int n) { return makeChannelToneMessage (m, n, tone); } },
            { "Visible", [&] (Channel& c, int) { c.setVisible (on); },
              [&] (int m, int n) { return makeChannelVisibleMessage (m, n, on); } },
            { "Solo", [&] (Channel& c, int) { c.setSoloFlag (on); },
              [&] (int m, int n) { return makeChannelSoloMessage (m, n, on); } },
            { "NAMES", [&] (Channel& c, int n) { c.setChannelName (text + juce::String (n)); },
              [&] (int m, int n) { return makeChannelNameMessage (m, n, text + juce::String (n), false); } },
        };

        const Row* row = nullptr;
        for (auto& r : rows)
            if (row == nullptr && parameter.contains (r.word))
                row = &r;
        // Reached with no parameter chosen, for instance; nothing has been changed or sent by
        // then.
        if (row == nullptr)
            return;

        auto& channels = mix->getChannelSettingsList();
        const int count = channels.size();

        for (int n = 1; n <= count; ++n)
        {
            // A recall-safe channel is skipped in every mix, both locally and in the messages.
            if (safe.contains (inputSafe + juce::String (n)))
                continue;

            auto* channel = channels.getChannelByNumber (n);
            // Only the open mix is edited locally; the others are reached through messages alone.
            // The empty function of TONE is tested first, because calling it would throw.
            if (channel != nullptr && ! currentSafe && row->change)
                row->change (*channel, n);

            // Sent even when the open mix is recall-safe, as forEachMix filters the targets. With
            // 32 channels and 8 mixes, none of them safe, that makes 256 messages.
            forEachMix ([&] (int m) { return row->message (m, n); });
        }
    }
    else
    {
        // A recall-safe mix keeps its volume here as it does on the processor.
        if (! currentSafe)
            mix->setOutputLevelDb (volumeDb);
        // One message per mix, all with the volume already limited to the master ceiling.
        forEachMix ([&] (int m) { return makeUserGaindBMessage (m, volumeDb); });
    }

    // NAMES covers the mixes as well, after the channel loop has run. The prefix "Live" names
    // channel 2 "Live2" and mix 3 "Live3".
    if (parameter.contains ("NAMES"))
    {
        if (! currentSafe)
            mix->setName (text + juce::String (current), true, false);
        forEachMix ([&] (int m) { return makeUserNameMessage (m, text + juce::String (m), false); });
    }
}
