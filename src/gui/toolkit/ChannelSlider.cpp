/*
 * Runs one channel strip of a mix: fader, dB text, step buttons, solo and mute, icon and meters.
 * User input changes the channel settings first and then sends messages built from them to the
 * unit, while updateFromState copies the settings back into the controls. Time keeps the two
 * directions apart: sendGain stamps lastSendTime, and fader, name, icon, colour and dB text are
 * refreshed once refreshHoldOff has passed since then. During a drag, sliderValueChanged sends at
 * a limited rate and a timer repeats the stored gain until sliderDragEnded stops it. The layout
 * depends on whether solo and mute are shown, so updateFromState calls resized when that changes.
 */
#include "ChannelSlider.h"

#include "ColourTheme.h"
#include "assets/EmbeddedAssets.h"
#include "ShowingOnScreen.h"
#include "SvgIcons.h"
#include "VORNALookAndFeel.h"
#include "gui/app/MainVORNAappComponent.h"
#include "messaging/AppSettings.h"
#include "messaging/RscLockGuards.h"
#include "messaging/UserChannelMessages.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"
#include "model/ValueTexts.h"
#include "remote/RscOSCRemoteDevice.h"

#include <cmath>
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    constexpr int dragTimer = 1;
    constexpr int dragRepeatMs = 200;
    // The limit itself counts as old: version 50110 takes the peak-limit path in sendGain, 50111
    // does not.
    constexpr int oldFirmwareLimit = 50110;
    constexpr int allMixesVersion = 50599;
    // In this technician mode updateFromState moves the gain up and down by itself, by sweepStep
    // per pass.
    constexpr int sweepMode = 45;
    // A plus click on a channel that is off or below this level lands here instead of adding a
    // step, because zero gain has no finite dB value to step from.
    constexpr float lowestStepDb = -80.0f;
    // This is the same -120 that parseGainText puts in for "off" and "inf", so those words pass
    // the clamp in labelTextChanged unchanged.
    constexpr float lowestTypedDb = -120.0f;
    constexpr int bankWidth = 8;

    const char* const faderHelp = "Set the level of this channel.\n\n2nd/alt: click to manually enter value in dB.";
    const char* const valueHelp = "Channel gain in dB. Use 2nd/alt to set a specific value";
    const char* const setValuesHint = " or Go to CONFIG > PRESET > Set Values.";
    const char* const plusHelp = "Increase the channel gain by one step. If this channel is already at its maximum, "
                                 "the mix volume will be increased automatically.";
    const char* const minusHelp = "Decrease the channel level by one step.";
    const char* const soloHelp = "Solo this channel. Only soloed channels will be audible. To clear all solos use the "
                                 "clear solo button on the right side.\n\n2nd/alt: Show this channel in STAGE view.";
    const char* const muteHelp = "Mute this channel, it will not be audible in the mix anymore.\n\n2nd/alt: Tweak "
                                 "channel details for this channel.";
    const char* const allMixesText = "Gain of this channel adjusted in ALL mixes by ";

    // Recolours a copy, so that the drawable getSvgIcon hands out keeps its own colours. With
    // equal colours the copy is left as it is.
    std::unique_ptr<juce::Drawable> copyIcon (const juce::String& name, juce::Colour from, juce::Colour to)
    {
        auto icon = OscGUIElement::getSvgIcon (name, true)->createCopy();
        if (from != to)
            icon->replaceColour (from, to);
        return icon;
    }

    juce::uint32 now() { return VornaTime::getMillisecondCounter(); }
    // The unsigned difference read as signed stays right when the counter wraps: from 0xfffffff0
    // to 0x10 it gives 32. A time later than now gives a negative number.
    juce::int32 since (juce::uint32 time) { return (juce::int32) (now() - time); }
}

bool isIconAvailable (const juce::String& name)
{
    if (name.isEmpty())
        return false;

    // Names are accepted with or without the suffix: "mic" and "mic_svg" both look for "mic" in
    // the cache and "mic_svg" among the embedded assets.
    const auto key = name.endsWith ("_svg") ? name.dropLastCharacters (4) : name;
    return SvgIcons::isCached (key) || embeddedAssetNames().contains (key + "_svg");
}

std::unique_ptr<juce::DrawableButton> makeStepButton (bool plus, const juce::String& helpText)
{
    auto button = std::make_unique<juce::DrawableButton> (plus ? "plusButton" : "minusButton",
                                                          juce::DrawableButton::ImageFitted);
    const juce::String base = plus ? "vorna_volume_plus" : "vorna_volume_minus";
    auto normal = OscGUIElement::getSvgIcon (base + "_svg", true)->createCopy();
    auto down = OscGUIElement::getSvgIcon (base + "_on_svg", true)->createCopy();
    // setImages makes its own copies, so the local drawables may go when the function returns.
    button->setImages (normal.get(), nullptr, down.get());
    button->setButtonText (plus ? "+" : "-");
    button->setClickingTogglesState (false);
    // The click comes with the press. While the button is held it repeats after 500 ms, then 150
    // ms apart and faster the longer it is held, and each repeat reaches the click listener as one
    // more step.
    button->setTriggeredOnMouseDown (true);
    button->setRepeatSpeed (500, 150, 0);
    button->setWantsKeyboardFocus (false);
    OscGUIElement::setHelpTooltip (*button, helpText, {}, 0.0f);
    return button;
}

//==============================================================================
ChannelSlider::ChannelSlider (RscUser* u, RscUsersChannelSettings* c, OscMsgSenderAdvanced* s)
    : OscGUIElement (u, c, s)
{
    // Channel and sender may be null here; the strip still gets all its controls, but no icon
    // image and no starting gain.
    auto* channel = getChannelSettings();
    auto* connection = getSender();

    slider = std::make_unique<RscSlider> ("new slider");
    addAndMakeVisible (*slider);
    if (connection != nullptr)
        slider->applyFaderLaw (connection->getChannelPeakGain(), connection->getChannelMidGain());
    slider->setScrollWheelEnabled (false);
    slider->addListener (this);
    setHelpTooltip (*slider, faderHelp, {}, 0.0f);

    nameLabel = std::make_unique<juce::Label> ("new label");
    nameLabel->setJustificationType (juce::Justification::centredLeft);
    valueLabel = std::make_unique<juce::Label> ("valueLabel");
    valueLabel->setJustificationType (juce::Justification::centred);
    setHelpTooltip (*valueLabel, juce::String (valueHelp) + setValuesHint, {}, 0.0f);
    addAndMakeVisible (*nameLabel);
    addAndMakeVisible (*valueLabel);

    iconButton = std::make_unique<juce::DrawableButton> ("Icon", juce::DrawableButton::ImageFitted);
    addAndMakeVisible (*iconButton);

    // A setting of 1 or less still gives two segments.
    const int segments = juce::jmax (2, getAppSettings()->getIntValue ("ChannelSliderMeterSegments", 10));
    meter = std::make_unique<LevelMeter> (-60.0f, 0.0f, segments);
    addAndMakeVisible (*meter);
    // In a linked pair the strip with the lower input number carries the meters of both sides:
    // with 3 and 4 linked, strip 3 gets the second meter and strip 4 does not.
    if (channel != nullptr && channel->isLinked() && channel->getLinkedStereoChannel() >= channel->getInputChannel())
    {
        partnerMeter = std::make_unique<LevelMeter> (-60.0f, 0.0f, segments);
        addAndMakeVisible (*partnerMeter);
        partnerMeter->invalidate();
    }
    meter->invalidate();

    for (auto* label : { nameLabel.get(), valueLabel.get() })
    {
        // Both labels lie over the fader, so presses must pass through them to the slider. In help
        // mode applyHelpModeToValueLabel lets the dB text take clicks.
        label->setInterceptsMouseClicks (false, false);
        label->addListener (this);
    }
    nameLabel->toFront (false);

    plusButton = makeStepButton (true, plusHelp);
    minusButton = makeStepButton (false, minusHelp);

    const bool highContrast = isHighContrastTheme();
    soloButton = std::make_unique<TextButtonAdjustableFont> ("Solo");
    muteButton = std::make_unique<TextButtonAdjustableFont> ("Mute");
    soloButton->setButtonText (highContrast ? "SOLO" : "Solo");
    muteButton->setButtonText (highContrast ? "MUTE" : "Mute");
    setHelpTooltip (*soloButton, soloHelp, {}, 0.0f);
    setHelpTooltip (*muteButton, muteHelp, {}, 0.0f);

    for (auto* b : { soloButton.get(), muteButton.get() })
    {
        // The toggle state has already flipped when the click handler runs; toggleSoloOrMute
        // relies on this and reads it as the wanted state.
        b->setClickingTogglesState (true);
        b->setColour (juce::TextButton::buttonColourId, getLookAndFeel().findColour (juce::TextButton::buttonColourId));
        b->setColour (juce::TextButton::buttonOnColourId, b == soloButton.get() ? getSoloColour() : getMuteColour());
        b->setColour (juce::TextButton::textColourOnId, getTextColour());
        b->setColour (juce::TextButton::textColourOffId, getButtonTextOffColour());
    }

    for (juce::Button* b : { (juce::Button*) plusButton.get(), (juce::Button*) minusButton.get(),
                             (juce::Button*) soloButton.get(), (juce::Button*) muteButton.get() })
    {
        b->addListener (this);
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (*b);
    }

    // The icon is just a picture lying on the fader; without this it would swallow presses meant
    // for the thumb.
    iconButton->setEnabled (false);
    iconButton->setInterceptsMouseClicks (false, false);
    if (channel != nullptr)
    {
        const auto icon = channel->getIconOrHidden();
        if (isIconAvailable (icon))
        {
            iconName = icon;
            auto image = getSvgIcon (icon, true)->createCopy();
            iconButton->setImages (image.get());
        }
        else
        {
            VornaLog::write ("Icon not found: " + icon);
        }

        // The notification arrives later as sliderValueChanged, which writes the dB text. Without
        // a drag it sends nothing to the unit.
        slider->setValueIfNotDragging (channel->getChannelGain(), juce::sendNotificationAsync);
    }

    lastSendTime = 0;
    // An opaque component has to cover its whole area itself; paint does so by filling it before
    // anything else.
    setOpaque (true);
    // A channel whose input number is zero or negative has its meters built but hidden, so the
    // other methods can use the main meter without a null test.
    const bool meters = channel != nullptr && channel->getInputChannel() > 0;
    meter->setVisible (meters);
    if (partnerMeter != nullptr)
        partnerMeter->setVisible (meters);
}

ChannelSlider::~ChannelSlider()
{
    // The timer goes first, so that no repeated send starts while the controls are being taken
    // down.
    juce::MultiTimer::stopTimer (dragTimer);
    iconButton.reset();
    meter.reset();
    partnerMeter.reset();
    plusButton.reset();
    minusButton.reset();
    soloButton.reset();
    muteButton.reset();
    slider.reset();
    nameLabel.reset();
    valueLabel.reset();
}

RscUsersChannelSettings* ChannelSlider::findPartner() const
{
    // The result is null for an unlinked channel or a strip without channel or mix, so callers
    // have to test it before use.
    auto* channel = getChannelSettings();
    auto* mix = getUser();
    if (channel == nullptr || mix == nullptr || ! channel->isLinked())
        return nullptr;

    return mix->getChannelSettingsList().getChannelByNumber (channel->getLinkedStereoChannel());
}

//==============================================================================
void ChannelSlider::sendGain()
{
    auto* channel = getChannelSettings();
    auto* mix = getUser();
    auto* connection = getSender();
    if (channel == nullptr || mix == nullptr || connection == nullptr)
        return;

    const int mixNumber = mix->getMixNumber();

    // At or above the peak, the limits are applied to the mix as a whole, which can move more than
    // this channel. So the output level and the gains of the channel list go out together in one
    // batch.
    if (connection->getDeviceFirmwareVersionNumber() <= oldFirmwareLimit
        && channel->getChannelGainDb() >= connection->getChannelPeakGainDb())
    {
        // Older firmware does not keep the peak limits itself.
        mix->applyPeakGainLimits();
        std::vector<oscpkt::Message> messages;
        mix->appendOutputLevelMessage (messages);
        mix->getChannelSettingsList().appendGainMessages (mixNumber, messages);
        sendMessagesToUnit (messages);
    }
    else
    {
        sendToUnit (channel->makeGainMessage (mixNumber));

        if (auto* partner = findPartner())
        {
            // The partner takes the same dB value before its message is built, because
            // makeGainMessage is given just the mix number and takes the gain from the settings.
            // The other order would send the partner's previous gain.
            partner->setChannelGainDb (channel->getChannelGainDb());
            sendToUnit (partner->makeGainMessage (mixNumber));
        }
    }

    // A fader in the hand goes out with this pass, not at the send thread's next wake.
    connection->notify();
    // Both the rate limit in sliderValueChanged and the refresh pause in updateFromState count
    // from this stamp.
    lastSendTime = now();
}

void ChannelSlider::showGainText()
{
    // Without a notification the label does not report this text to labelTextChanged as if the
    // user had typed it.
    if (auto* channel = getChannelSettings())
        valueLabel->setText (channel->getChannelGainText (false), juce::dontSendNotification);
}

void ChannelSlider::sliderValueChanged (juce::Slider* changed)
{
    if (changed != slider.get())
        return;

    if (auto* channel = getChannelSettings())
    {
        const auto t = now();
        // A stamp that reads as later than now is pulled back to now. Otherwise the difference
        // would stay negative and hold back sends until the counter caught up.
        if ((juce::int32) (t - lastSendTime) < 0)
            lastSendTime = t;

        // A press without movement changes nothing. Movements inside the hold-off are not stored
        // in the channel either; the next change after it, or sliderDragEnded, picks up the
        // position reached by then.
        if ((juce::int32) (t - lastSendTime) > valueChangeHoldOff && slider->isDragging() && slider->hasDragMoved())
        {
            channel->setChannelGain ((float) slider->getValue());
            noteUserActivity();
            sendGain();
        }

        showGainText();
    }

    // Set for each fader change, sent or not; updateFromState clears it when it is called with
    // force.
    pending = true;
}

void ChannelSlider::sliderDragStarted (juce::Slider* s)
{
    // From the press on, the gain goes out every 200 ms even while the fader rests, and each of
    // these sends renews lastSendTime.
    if (s == slider.get())
        juce::MultiTimer::startTimer (dragTimer, dragRepeatMs);
}

void ChannelSlider::timerCallback (int)
{
    // This repeats the gain stored in the channel, not the slider's position. The timer number is
    // ignored because dragTimer is the one timer started here.
    sendGain();
}

void ChannelSlider::sliderDragEnded (juce::Slider* s)
{
    if (s != slider.get())
        return;

    // The timer is stopped before the channel is tested, so that it also ends when the channel has
    // become null during the drag.
    juce::MultiTimer::stopTimer (dragTimer);

    auto* channel = getChannelSettings();
    if (channel == nullptr)
        return;

    const auto value = (float) slider->getValue();
    // The final position is taken over here even if the last movement fell inside the hold-off. A
    // value that is not finite is dropped, and the channel is marked as changed only when its gain
    // differs.
    if (std::isfinite (value) && value != channel->getChannelGain())
    {
        channel->setChannelGain (value);
        channel->setChanged (true);
    }

    sendGain();
}

//==============================================================================
bool ChannelSlider::isAllMixesGesture()
{
    // All conditions must hold together: help mode, a technician mode of 40 or more and a unit
    // version of 50600 or more. Without a sender the answer is no.
    auto* connection = getSender();
    return isHelpModeActive() && connection != nullptr && connection->getTechnicianMode() > 39
        && getUnitVersionNumber() > allMixesVersion;
}

bool ChannelSlider::isHelpModeActive()
{
    // On this device type the strip ignores the global help flag, so its buttons keep their normal
    // meaning and its dB text cannot be edited.
    if (getConnectedDeviceType() == controlSurfaceType)
        return false;

    return isGlobalHelpModeActive();
}

bool ChannelSlider::shouldShowSoloMute()
{
    // An active solo or mute keeps both buttons visible, so that it can be seen and switched off
    // even when they would otherwise be hidden. The answer comes from the buttons, not the
    // channel, so their toggle states must be current.
    return isControllerMuteSoloAvailable() || isHelpModeActive() || soloButton->getToggleState()
        || muteButton->getToggleState();
}

bool ChannelSlider::isBeingTouched() const
{
    return slider->isDragging() || plusButton->isDown() || minusButton->isDown();
}

void ChannelSlider::changeGainBy (float stepDb)
{
    auto* channel = getChannelSettings();
    auto* mix = getUser();
    if (channel == nullptr || mix == nullptr)
        return;

    // The local gain moves in both cases; what differs below is the message that tells the unit.
    channel->adjustChannelGainDb (stepDb);

    if (isAllMixesGesture())
    {
        // The step is sent, not the resulting gain, because one gain for all mixes would wipe out
        // their differences. With a step of -1 dB, a mix at -10 goes to -11 and one at -20 to -21.
        // handleButtonClick calls sendGain afterwards, so this mix also gets its absolute gain.
        sendToUnit (makeChannelIncGaindBMessage (0, channel->getInputChannel(), stepDb));
        if (auto* main = getMainComponent())
            main->showConfirmation (allMixesText + juce::String (stepDb) + "dB!", false, false);
        return;
    }

    sendToUnit (channel->makeGainMessage (mix->getMixNumber()));
}

void ChannelSlider::toggleSoloOrMute (bool solo, int mixNumber)
{
    auto* channel = getChannelSettings();
    auto& own = solo ? *soloButton : *muteButton;
    // If both buttons end up on, this one is clicked later. That click comes back here with its
    // state off, so the exchange stops after one extra round. Its call is posted, so the current
    // handler finishes first, and the safe pointer covers a strip deleted in between.
    auto& other = solo ? *muteButton : *soloButton;
    const bool on = own.getToggleState();

    RscUsersChannelSettings::MessageList messages;
    {
        // The flags of channel and partner change under one hold on the channel, with a limited
        // wait because the screen is blocked meanwhile.
        const ChannelChangeHold hold (channel, ChannelChangeHold::screenWaitMs);
        if (! hold.isEntered())
        {
            // The channel stays as it was, and so does its button.
            own.setToggleState (! on, juce::dontSendNotification);
            return;
        }

        // The messages are built while the channel is held but sent after the block, so the hold
        // does not last through the sending.
        messages = solo ? channel->setSolo (on, mixNumber) : channel->setMute (on, mixNumber);

        // The linked partner follows without a message of its own.
        if (auto* partner = findPartner())
        {
            const bool current = solo ? partner->isSolo() : partner->isMuted();
            // A partner already in the wanted state is not marked as changed.
            if (current != on)
            {
                if (solo)
                    partner->setSoloFlag (on);
                else
                    partner->setMuteFlag (on);
                partner->setChanged (true);
            }
        }
    }

    sendMessagesToUnit (messages);

    // Solo and mute exclude each other: the other button is clicked as the user would.
    if (soloButton->getToggleState() && muteButton->getToggleState())
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Button> (&other)]
                                         { if (safe != nullptr) safe->triggerClick(); });
}

void ChannelSlider::handleButtonClick (juce::Button* button)
{
    auto* channel = getChannelSettings();
    auto* mix = getUser();
    if (channel == nullptr || mix == nullptr)
        return;

    noteUserActivity();
    const int mixNumber = mix->getMixNumber();
    auto* connection = getSender();
    const int mode = connection != nullptr ? connection->getTechnicianMode() : 0;
    auto* main = getMainComponent();

    if (button == plusButton.get())
    {
        // At -90 dB a plus click gives -80; at exactly -80 the normal step applies. This branch
        // sends nothing itself and relies on sendGain at the end.
        if (channel->getChannelGain() <= 0.0f || channel->getChannelGainDb() < lowestStepDb)
            channel->setChannelGainDb (lowestStepDb);
        else
            changeGainBy (getChannelGainStepDb());
    }
    else if (button == minusButton.get())
    {
        changeGainBy (-getChannelGainStepDb());
    }
    else if (button == soloButton.get())
    {
        // In help mode the click opens the stage view and leaves the channel alone. It has still
        // flipped the button, which updateFromState sets back from the channel. Clearing the flag
        // first makes help mode last for one such action.
        if (isHelpModeActive())
        {
            setHelpFlag (false);
            if (main != nullptr)
                main->showStageWithFocus (channel->getInputChannel());
        }
        else
        {
            toggleSoloOrMute (true, mixNumber);
        }
    }
    else if (button == muteButton.get())
    {
        // Below mode 11 the button mutes even in help mode, which matches its text: "Edit" appears
        // from mode 11 on.
        if (isHelpModeActive() && mode >= 11)
        {
            setHelpFlag (false);
            if (main != nullptr)
                main->showChannelEditor (channel->getInputChannel());
        }
        else
        {
            toggleSoloOrMute (false, mixNumber);
        }
    }
    else
    {
        // An unknown button leaves here, before anything is sent.
        return;
    }

    pending = true;
    // The order matters: the channel already holds the new gain, and fader, text and message are
    // all taken from it. A fader being dragged keeps its place.
    slider->setValueIfNotDragging (channel->getChannelGain(), juce::dontSendNotification);
    showGainText();
    // Runs after solo and mute as well. It brings a linked partner to the same gain and starts the
    // refresh pause.
    sendGain();
    enforcePeakGainLimits();
}

std::optional<float> ChannelSlider::parseGainText (const juce::String& text)
{
    // "-inf" has to be replaced before "inf", or it would turn into "--120".
    auto t = text.replace ("-inf", "-120", true).replace ("inf", "-120", true).replace ("off", "-120", true);
    // A decimal comma is accepted: "+3,5 dB" loses unit, blank and plus sign and becomes "3.5".
    t = t.replace ("dB", "", true).removeCharacters (" +").retainCharacters ("-0123456789.,").replace (",", ".");
    // Text without a digit, such as "-" or "abc", is refused here; converted to a number it would
    // read as 0 dB and make the channel loud.
    if (t.isEmpty() || ! t.containsAnyOf ("0123456789"))
        return std::nullopt;

    return (float) t.getDoubleValue();
}

void ChannelSlider::labelTextChanged (juce::Label* label)
{
    auto* channel = getChannelSettings();
    auto* mix = getUser();
    auto* connection = getSender();
    if (channel == nullptr || mix == nullptr)
        return;

    const int mixNumber = mix->getMixNumber();

    if (label == nameLabel.get())
    {
        auto name = label->getText();
        // The side suffix of a linked channel is stripped before the test for an empty name, so a
        // name made up of the suffix alone falls back to the default. The length cut comes last
        // and covers the default too.
        if (channel->isLinked())
            name = stripStereoSideSuffix (name);
        if (name.isEmpty())
            name = channel->getDefaultChannelName();
        name = name.substring (0, maxNameLength);

        // The label shows what is really stored; without a notification this does not call the
        // method again.
        if (name != label->getText())
            label->setText (name, juce::dontSendNotification);

        {
            const ChannelChangeHold hold (channel, ChannelChangeHold::screenWaitMs);
            if (! hold.isEntered())
            {
                // If the channel cannot be held in time, the typed name is dropped, the stored one
                // returns and nothing is sent.
                label->setText (channel->getChannelName(), juce::dontSendNotification);
                return;
            }

            channel->setChannelName (name);
        }
        sendToUnit (channel->makeNameMessage (mixNumber, false));
    }
    else if (label == valueLabel.get())
    {
        const auto typed = parseGainText (label->getText());
        // Unreadable text leaves the gain as it was; a later refresh puts the channel's own text
        // back.
        if (! typed.has_value())
            return;

        const float peak = connection != nullptr ? connection->getChannelPeakGainDb() : 0.0f;
        // With a peak of 10 dB, a typed 15 becomes 10 and -200 becomes -120. Without a sender the
        // upper limit is 0 dB.
        channel->setChannelGainDb (juce::jlimit (lowestTypedDb, peak, *typed));
        sendToUnit (channel->makeGainMessage (mixNumber));
        enforcePeakGainLimits();
    }
}

//==============================================================================
void ChannelSlider::visibilityChanged()
{
    updateFromState (true);
}

void ChannelSlider::testModeStep()
{
    auto* channel = getChannelSettings();
    if (channel == nullptr || ! isShowingOnScreen (*this))
        return;

    // The quotient runs from 0 to 1, so the fader is offset by -0.05 to +0.05 around the channel's
    // gain.
    const float r = (float) juce::Random::getSystemRandom().nextInt (32768);
    slider->setValueIfNotDragging (channel->getChannelGain() + (r / 32767.0f - 0.5f) * 0.1f,
                                   juce::sendNotificationAsync);
    sendGain();
}

void ChannelSlider::refreshRemoteBank()
{
    auto* channel = getChannelSettings();
    bool onBank = false;

    if (RemoteDeviceList::size() > 0 && channel != nullptr)
    {
        // The device list is walked under its read lock, and the wait for it is limited because
        // this is part of the screen refresh.
        const ReadLockTryGuard guard (RemoteDeviceList::getLock(), 100);
        if (guard.isEntered())
        {
            for (int i = 0; i < RemoteDeviceList::size(); ++i)
            {
                auto* remote = getRemoteDevice (i);
                if (remote == nullptr || ! remote->isMidiDevice())
                    continue;

                const int offset = remote->getVariable ("ChOffset", {}).getIntValue();
                const int mapped = remote->getInputMapping (channel->getInputChannel());
                // The offset counts the channels before the bank: an offset of 8 covers the mapped
                // numbers 9 to 16. One matching MIDI device is enough.
                onBank = onBank || (offset < mapped && mapped <= offset + bankWidth);
            }
        }
    }

    if (onBank != onRemoteBank)
    {
        onRemoteBank = onBank;
        repaint();
    }
}

void ChannelSlider::setStepIconColours (bool warning)
{
    // While the all-mixes gesture is held, the step icons show the warning colour.
    const auto to = warning ? getWarningColour() : getTextColour();

    // The icons are copied afresh from the uncoloured originals each time, so going back to the
    // text colour needs no undoing of the warning colour.
    for (auto* b : { plusButton.get(), minusButton.get() })
    {
        const juce::String base = b == plusButton.get() ? "vorna_volume_plus" : "vorna_volume_minus";
        auto normal = copyIcon (base + "_svg", getTextColour(), to);
        auto down = copyIcon (base + "_on_svg", getTextColour(), to);
        b->setImages (normal.get(), nullptr, down.get());
    }
}

void ChannelSlider::applyHelpModeToValueLabel (bool help)
{
    // The last argument keeps typed text when the field loses focus. Outside help mode clicks pass
    // through to the fader again.
    valueLabel->setEditable (help, help, false);
    valueLabel->setInterceptsMouseClicks (help, help);
    valueLabel->setWantsKeyboardFocus (help);
}

void ChannelSlider::updateFromState (bool force)
{
    auto* channel = getChannelSettings();
    auto* mix = getUser();
    auto* connection = getSender();

    // A strip that is not on screen skips the refresh, including the sweep; the steps after this
    // block still run for it.
    if (isShowingOnScreen (*this) && channel != nullptr && mix != nullptr)
    {
        valueLabel->setExplicitFocusOrder (channel->getIndex());

        if (connection != nullptr && connection->getTechnicianMode() == sweepMode && std::abs (sweepStep) > 0.01f)
        {
            channel->setChannelGainDb (channel->getChannelGainDb() + sweepStep);
            slider->setValueIfNotDragging (channel->getChannelGain(), juce::sendNotificationAsync);
            sendGain();
            // Takes back the stamp that sendGain has just set, so that it does not hold up the
            // refresh below and the controls can follow the sweep.
            lastSendTime = 0;

            const float db = channel->getChannelGainDb();
            // The direction is tested along with the limit, so a sweep starting at -70 dB and
            // rising is not turned round on each pass until it is above -60.
            if ((sweepStep > 0.0f && db >= connection->getChannelPeakGainDb()) || (sweepStep < 0.0f && db <= -60.0f))
                sweepStep = -sweepStep;
        }

        if (auto* main = getMainComponent())
        {
            const int input = channel->getInputChannel();
            level = juce::jlimit (meter->getDisplayFloor(), meter->getMaxDb(), main->getChannelLevel (input));
            meter->setLevels (level, main->getChannelBarLevel (input), true);

            // The second meter exists on one strip of a pair and was created by the link state at
            // construction, so both pointers are tested.
            if (auto* partner = findPartner(); partner != nullptr && partnerMeter != nullptr)
            {
                const int other = partner->getInputChannel();
                partnerLevel = juce::jmin (partnerMeter->getMaxDb(), main->getChannelLevel (other));
                partnerMeter->setLevels (partnerLevel, main->getChannelBarLevel (other), true);
            }
        }

        // After a send of its own the strip waits, or settings from before the change could pull
        // the fader back. Meters, solo and mute are outside this pause.
        if (since (lastSendTime) > refreshHoldOff)
        {
            const auto gain = channel->getChannelGain();
            if (std::isfinite (gain))
                slider->setValueIfNotDragging (gain, juce::dontSendNotification);

            const auto name = channel->getChannelName();
            if (nameLabel->getText() != name)
                nameLabel->setText (name, juce::dontSendNotification);

            const auto icon = channel->getIconOrHidden();
            // iconName holds the icon now shown. If the new one is not available, the old picture
            // stays.
            if (isIconAvailable (icon) && icon != iconName)
            {
                iconName = icon;
                removeChildComponent (iconButton.get());
                auto image = getSvgIcon (icon, true)->createCopy();
                iconButton->setImages (image.get());
                addAndMakeVisible (*iconButton);
            }

            const auto colour = juce::Colour::fromString (channel->getColour());
            if (slider->findColour (juce::Slider::thumbColourId) != colour)
                slider->setColour (juce::Slider::thumbColourId, colour);

            const auto text = channel->getChannelGainText (false);
            // Setting the text would close an open editor and lose what the user is typing.
            if (valueLabel->getText() != text && ! valueLabel->isBeingEdited())
                valueLabel->setText (text, juce::dontSendNotification);
        }

        const bool help = isHelpModeActive();
        soloButton->setToggleState (channel->isSolo() && ! help, juce::dontSendNotification);
        // In help mode the buttons mostly stand for other actions, so their lights are off. Mode
        // 10 still shows the mute, and there the button still mutes.
        muteButton->setToggleState (channel->isMuted() && (! help || (connection != nullptr && connection->getTechnicianMode() == 10)),
                                    juce::dontSendNotification);

        refreshRemoteBank();

        // The word's width is measured again only when the button's width or the font changed.
        const auto font = getThemeFont (5);
        const int mode = connection != nullptr ? connection->getTechnicianMode() : 0;
        if (soloButton->getWidth() != measuredSoloWidth || font != measuredFont)
        {
            measuredSoloWidth = soloButton->getWidth();
            measuredFont = font;
            // A button 50 pixels wide leaves 30 for the word; if "Solo" needs more, both buttons
            // get single letters.
            shortSoloTexts = juce::roundToInt (0.6 * measuredSoloWidth) < font.getStringWidth ("Solo");
        }
        if (shortSoloTexts)
        {
            soloButton->setButtonText (help ? "P" : "S");
            muteButton->setButtonText (help && mode > 10 ? "E" : "M");
        }
        else
        {
            soloButton->setButtonText (help ? "Pos" : "Solo");
            muteButton->setButtonText (help && mode > 10 ? "Edit" : "Mute");
        }

        // The toggle states set above are part of shouldShowSoloMute, so this test has to come
        // after them. resized then switches the visibility and moves the fader.
        if (soloButton->isVisible() != shouldShowSoloMute())
            resized();
    }

    if (force)
        pending = false;

    // From here on the steps do not depend on the strip being on screen, so the fader's peak, the
    // editable dB text and the icon colours also follow changes while it is hidden.
    if (connection != nullptr)
        slider->followPeakGain (connection->getChannelPeakGain());

    applyHelpModeToValueLabel (isHelpModeActive());

    const bool gesture = isAllMixesGesture();
    // Recolouring means four new icon copies, so it is done on a change and not on each pass.
    if (gesture != allMixesShown)
    {
        setStepIconColours (gesture);
        allMixesShown = gesture;
    }
}

//==============================================================================
void ChannelSlider::paint (juce::Graphics& g)
{
    auto* mix = getUser();
    auto* channel = getChannelSettings();
    auto groupColour = getBackgroundColour();
    if (mix != nullptr && channel != nullptr)
        groupColour = juce::Colour::fromString (mix->getGroupColour (channel->getGroup()));

    // The background makes up 80 percent: a group component of 200 over a background of 0 gives
    // 40.
    g.fillAll (groupColour.interpolatedWith (getBackgroundColour(), 0.8f));

    if (RemoteDeviceList::size() > 0 && onRemoteBank)
    {
        g.setColour (juce::Colours::white);
        for (int y : { getHeight() - 2, getHeight() - 1, getHeight() })
            g.drawHorizontalLine (y, 0.0f, (float) getWidth());
    }
}

void ChannelSlider::resized()
{
    const int W = getWidth(), H = getHeight();
    auto* lf = dynamic_cast<VORNALookAndFeel*> (&getLookAndFeel());
    // With another look-and-feel the unit falls back to 10 pixels and the gap to 0.
    unit = lf != nullptr ? lf->getBaseUnit() : 10;
    const int u = unit;
    const int g = lf != nullptr ? lf->getGap() : 0;
    const bool help = isHelpModeActive();

    if (help || shouldShowSoloMute())
    {
        // With a width of 100 the left margin is 10, which holds the meters, and the fader gets
        // 85, leaving 5 on the right.
        const int o = juce::jmax (2, juce::roundToInt (0.2 * W) / 2);
        const int t = (int) (W - 1.5 * o);
        const int b = juce::jmin (t, u);
        // With b = 20, a gap of 5 and a height of 400, solo and mute take 0 to 40, plus 45 to 65,
        // the fader 65 to 380 and minus the last 20. The fader's height must change with any of
        // these.
        slider->setBounds (o, g + 3 * b, t, H - 4 * b - g);
        soloButton->setBounds (slider->getX(), 0, slider->getWidth(), b);
        soloButton->setConnectedEdges (juce::Button::ConnectedOnBottom);
        muteButton->setBounds (slider->getX(), b, slider->getWidth(), b);
        muteButton->setConnectedEdges (juce::Button::ConnectedOnTop);
        plusButton->setBounds (slider->getX(), slider->getY() - b, slider->getWidth(), b);
        minusButton->setBounds (slider->getX(), H - b, slider->getWidth(), b);
        soloButton->setVisible (true);
        muteButton->setVisible (true);
    }
    else
    {
        // A width of 100 gives a fader 80 wide from 10 to 90; plus and minus take one unit above
        // and below it.
        const int width = juce::roundToInt (0.8004 * W);
        slider->setBounds (juce::roundToInt (0.5005 * W) - width / 2, u, width, H - 2 * u);
        plusButton->setBounds (slider->getX(), 0, slider->getWidth(), u);
        minusButton->setBounds (slider->getX(), H - u, slider->getWidth(), u);
        soloButton->setVisible (false);
        muteButton->setVisible (false);
    }

    const auto fader = slider->getBounds();
    valueLabel->setBounds (fader.getX(), fader.getY(), fader.getWidth(), u);
    const auto font5 = getThemeFont (5);
    const float textWidth = font5.getStringWidthFloat ("-80.0");
    // A sample text decides the size: if it is 40 wide and the fader 30, the font height shrinks
    // to three quarters.
    if (textWidth > (float) fader.getWidth() && textWidth > 0.0f)
        valueLabel->setFont (font5.withHeight (font5.getHeight() * (float) fader.getWidth() / textWidth));
    else
        valueLabel->setFont (juce::Font (5.0f));

    iconButton->setBounds (fader.getX(), fader.getY() + juce::roundToInt (0.04 * H), fader.getWidth(), fader.getWidth());
    iconButton->toFront (false);

    // The thumb's travel begins below the dB text and the icon: at the top of its travel
    // (0 dB) the thumb would hide both, as they lie over the track's top.
    const int thumb = 2 * slider->getLookAndFeel().getSliderThumbRadius (*slider);
    const int clear = juce::jmax (valueLabel->getBottom(), iconButton->getBottom()) - fader.getY();
    // The cap leaves at least two thumb heights of travel on a low fader: with a height of 100, a
    // thumb of 20 and 90 pixels to clear, the travel begins at 60.
    slider->setTravelTop (juce::jmin (clear, fader.getHeight() - 2 * thumb));

    if (partnerMeter != nullptr)
    {
        // With the fader at x = 10 each meter is 4 wide, at 0 and at 5, with one pixel after each.
        // Very narrow strips still get 1 pixel.
        const int w = juce::jmax (1, fader.getX() / 2 - 1);
        meter->setBounds (0, fader.getY(), w, fader.getHeight());
        partnerMeter->setBounds (fader.getX() - 1 - w, fader.getY(), w, fader.getHeight());
    }
    else
    {
        const int w = juce::roundToInt (0.0485 * W);
        meter->setBounds (fader.getX() - 1 - w, fader.getY(), w, fader.getHeight());
    }

    const int labelLength = (int) (0.9 * fader.getHeight());
    // The label is laid out lying down, so its width comes from the fader's height. Its position
    // stays at the origin, on which the translation below relies: it moves the label's centre onto
    // the fader's, and the turn about that point makes the text read upwards.
    nameLabel->setSize (labelLength, fader.getWidth());
    nameLabel->setFont (font5.withHeight (juce::jmin (font5.getHeight(), (float) fader.getWidth())));
    const auto centre = fader.getCentre().toFloat();
    nameLabel->setTransform (juce::AffineTransform::translation (centre.x - (float) labelLength / 2.0f,
                                                                 centre.y - (float) fader.getWidth() / 2.0f)
                                 .rotated (-juce::MathConstants<float>::halfPi, centre.x, centre.y));

    const bool highContrast = isHighContrastTheme();
    auto* connection = getSender();
    const int mode = connection != nullptr ? connection->getTechnicianMode() : 0;
    const int soloWidth = soloButton->getWidth();
    // This is the same width test as in updateFromState, which changes just the texts; the font
    // style is chosen here.
    if (juce::roundToInt (0.6 * soloWidth) < font5.getStringWidth ("Solo"))
    {
        soloButton->setButtonText (help ? "P" : "S");
        muteButton->setButtonText (help && mode > 10 ? "E" : "M");
        const auto font3 = getThemeFont (3);
        const int narrow3 = juce::jmin (font3.getStringWidth ("S"), font3.getStringWidth ("M"));
        const int narrow5 = juce::jmin (font5.getStringWidth ("S"), font5.getStringWidth ("M"));
        const int room = juce::roundToInt (0.35 * soloWidth);
        // A button 40 wide leaves 14 for the letter. If it needs 10 in style 3 and 16 in style 5,
        // style 3 is taken; style 2 is for buttons where even style 3 does not fit.
        const int style = room < narrow3 ? 2 : (room < narrow5 ? 3 : 5);
        soloButton->fontStyle = muteButton->fontStyle = style;
    }
    else
    {
        juce::String solo = help ? "Pos" : "Solo";
        juce::String mute = help && mode >= 11 ? "Edit" : "Mute";
        soloButton->setButtonText (highContrast ? solo.toUpperCase() : solo);
        muteButton->setButtonText (highContrast ? mute.toUpperCase() : mute);
        soloButton->fontStyle = muteButton->fontStyle = 5;
    }
}
