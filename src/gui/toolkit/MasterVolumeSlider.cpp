/*
 * Builds the master fader of one mix, with its step buttons, solo reset, typed gain entry and two
 * output meters, and keeps it in step with the mix and the unit. User input changes the mix first,
 * and sendLevel() then sends what the mix holds. In the other direction updateFromState() copies
 * the mix and the main component's levels into the controls. Both directions share lastSendTime,
 * which limits how often fader moves are sent and keeps a refresh from overwriting a recent one.
 */
#include "MasterVolumeSlider.h"

#include "ChannelSlider.h"
#include "ColourTheme.h"
#include "VORNALookAndFeel.h"
#include "gui/app/MainVORNAappComponent.h"
#include "messaging/AppSettings.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"

#include <cmath>
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    constexpr int dragTimer = 1;
    constexpr int kioskMode = 15;
    constexpr int oldFirmwareLimit = 50110;
    // The plus button lifts quieter mixes straight to this level.
    constexpr float lowestStepDb = -80.0f;

    const char* const faderHelp = "Change the entire volume of this mix. The current gain in dB is shown here. With "
                                  "2nd/alt function this value can be entered manually";
    const char* const setValuesHint = " or Go to CONFIG > PRESET > Set Values.";
    const char* const plusHelp = "Increase the mix volume by the default gain step, i.e. 0.5 dB. If the mix volume is "
                                 "already at the maximum, all channels of this mix will be increased instead, until "
                                 "one channel reaches its maximum.\n\nUse 2nd/alt to manually enter dB values.";
    const char* const minusHelp = "Lower the mix volume by the default gain step.";
    const char* const clearSoloHelp = "Clear the solo state of any soloed channel of the this mix.";
    const char* const meterHelp = "Level meter, post mix volume fader.";
}

MasterVolumeSlider::MasterVolumeSlider (RscUser* u, OscMsgSenderAdvanced* s)
    : OscGUIElement (u, nullptr, s)
{
    auto* mix = getUser();
    auto* connection = getSender();

    titleLabel = std::make_unique<juce::Label> ("new label", "Mix Volume");
    // Counts as a send, so the first refresh leaves the slider alone until refreshHoldOff has
    // passed; its value is set below.
    lastSendTime = VornaTime::getMillisecondCounter();

    slider = std::make_unique<RscSlider> ("Master Slider");
    slider->setColour (juce::Slider::thumbColourId, getMasterFaderColour());
    slider->addListener (this);
    addAndMakeVisible (*slider);
    slider->toFront (false);
    if (mix != nullptr)
        slider->setValue (mix->getOutputLevel(), juce::sendNotificationAsync);
    setHelpTooltip (*slider, juce::String (faderHelp) + setValuesHint, {}, 0.0f);
    if (connection != nullptr)
        slider->applyFaderLaw (connection->getMasterPeakGain(), connection->getMasterMidGain());
    // Set again once the fader law is in place, so the final value does not depend on how the
    // earlier call was handled without it.
    if (mix != nullptr)
        slider->setValue (mix->getOutputLevel(), juce::dontSendNotification);

    valueLabel = std::make_unique<juce::Label> ("MasterVolumeGainLabel");
    valueLabel->setJustificationType (juce::Justification::centredTop);
    valueLabel->setEditable (false, false, false);
    // The label lies over the fader, so clicks must pass through to it. updateFromState() reverses
    // this while help mode is active.
    valueLabel->setInterceptsMouseClicks (false, false);
    valueLabel->addListener (this);
    valueLabel->setColour (juce::TextEditor::textColourId, valueLabel->findColour (juce::Label::textColourId));
    valueLabel->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    valueLabel->setColour (juce::TextEditor::highlightColourId,
                           getLookAndFeel().findColour (juce::TextButton::buttonColourId));
    addAndMakeVisible (*valueLabel);

    plusButton = makeStepButton (true, plusHelp);
    minusButton = makeStepButton (false, minusHelp);

    clearSoloButton = std::make_unique<TextButtonAdjustableFont> ("Clear Solo");
    clearSoloButton->setButtonText (isHighContrastTheme() ? "CLEAR SOLO" : "Clear Solo");
    clearSoloButton->setColour (juce::TextButton::buttonOnColourId, getSoloColour());
    clearSoloButton->setColour (juce::TextButton::textColourOnId, getTextColour());
    setHelpTooltip (*clearSoloButton, clearSoloHelp, {}, 0.0f);

    for (juce::Button* b : { (juce::Button*) plusButton.get(), (juce::Button*) minusButton.get(),
                             (juce::Button*) clearSoloButton.get() })
    {
        b->addListener (this);
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (*b);
    }

    meterLeft = std::make_unique<LevelMeter> (-60.0f, 0.0f, 30);
    meterRight = std::make_unique<LevelMeter> (-60.0f, 0.0f, 30);
    setHelpTooltip (*meterLeft, meterHelp, {}, 0.0f);
    // -200 lies below the meter's floor and moves its stored levels just under it, so further
    // silent updates return early.
    meterLeft->setLevels (-200.0f, -200.0f, false);
    meterRight->setLevels (-200.0f, -200.0f, false);
    addAndMakeVisible (*meterLeft);
    addAndMakeVisible (*meterRight);

    titleLabel->setJustificationType (juce::Justification::centredLeft);
    titleLabel->setEditable (false, false, false);
    titleLabel->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*titleLabel);
    titleLabel->toFront (false);

    // This triggers resized(), which uses all the children, so it must come after they have been
    // created.
    setSize (50, 200);
    setOpaque (true);
}

MasterVolumeSlider::~MasterVolumeSlider()
{
    // Stopped first, so that no timerCallback() arrives while the children are being deleted.
    juce::MultiTimer::stopTimer (dragTimer);
    meterLeft.reset();
    meterRight.reset();
    titleLabel.reset();
    slider.reset();
    valueLabel.reset();
    plusButton.reset();
    minusButton.reset();
    clearSoloButton.reset();
}

bool MasterVolumeSlider::areButtonsShown()
{
    // resized() reads this and hides the fader, its labels and the buttons when a control surface
    // is connected; the meters stay.
    return getConnectedDeviceType() != controlSurfaceType;
}

void MasterVolumeSlider::sendLevel()
{
    auto* mix = getUser();
    auto* connection = getSender();
    if (mix == nullptr || connection == nullptr)
        return;

    std::vector<oscpkt::Message> messages;
    // Firmware up to and including 50110 gets the channel gains along with the level once the mix
    // reaches its peak gain. The limits are applied before the messages are built, so these carry
    // the limited values.
    if (connection->getDeviceFirmwareVersionNumber() <= oldFirmwareLimit
        && mix->getOutputLevelDb() >= connection->getMasterPeakGainDb())
    {
        mix->applyPeakGainLimits();
        mix->appendOutputLevelMessage (messages);
        mix->getChannelSettingsList().appendGainMessages (mix->getMixNumber(), messages);
        sendMessagesToUnit (messages);
        return;
    }

    mix->appendOutputLevelMessage (messages);
    sendMessagesToUnit (messages);
}

void MasterVolumeSlider::sliderValueChanged (juce::Slider* changed)
{
    auto* mix = getUser();
    // The constructor's asynchronous notification can arrive before the element is on screen; this
    // keeps it from changing the mix.
    if (changed != slider.get() || mix == nullptr || ! isShowing())
        return;

    mix->setOutputLevel ((float) slider->getValue());

    const auto now = VornaTime::getMillisecondCounter();
    // The mix takes every change, but sends are spaced by valueChangeHoldOff. A value skipped here
    // goes out with the drag timer or at the end of the drag. The signed difference tolerates a
    // wrap of the counter.
    if ((juce::int32) (now - lastSendTime) > valueChangeHoldOff)
    {
        lastSendTime = now;
        sendLevel();
        noteUserActivity();
    }

    titleLabel->setText ("Mix Volume", juce::dontSendNotification);
    valueLabel->setText (mix->getOutputLevelText(), juce::dontSendNotification);
    pending = true;
}

void MasterVolumeSlider::sliderDragStarted (juce::Slider* s)
{
    if (s == slider.get())
        juce::MultiTimer::startTimer (dragTimer, 200);
}

void MasterVolumeSlider::timerCallback (int)
{
    sendLevel();
}

void MasterVolumeSlider::sliderDragEnded (juce::Slider* s)
{
    if (s != slider.get())
        return;

    juce::MultiTimer::stopTimer (dragTimer);
    // Sends the final position, which the hold-off in sliderValueChanged() may have skipped.
    sendLevel();
}

void MasterVolumeSlider::handleButtonClick (juce::Button* button)
{
    auto* mix = getUser();
    if (mix == nullptr)
        return;

    noteUserActivity();

    if (button == plusButton.get())
    {
        // With a step of 0.5 dB, a mix at -120 dB goes to -80 dB instead of -119.5, while one at
        // -20 goes to -19.5.
        mix->setOutputLevelDb (juce::jmax (lowestStepDb, mix->getOutputLevelDb() + getChannelGainStepDb()));
    }
    else if (button == minusButton.get())
    {
        mix->setOutputLevelDb (mix->getOutputLevelDb() - getChannelGainStepDb());
    }
    else if (button == clearSoloButton.get())
    {
        // The solo state is cleared in the mix before the messages are built from it.
        mix->clearAllSolo();
        std::vector<oscpkt::Message> messages;
        mix->getChannelSettingsList().appendSoloMessages (mix->getMixNumber(), messages, -1);
        sendMessagesToUnit (messages);
    }
    else
    {
        // An unknown button must not reach the shared steps below, which send the level.
        return;
    }

    // The mix already holds the new level here, so the slider, the label and the message all take
    // it from there. The slider's notification arrives later through sliderValueChanged().
    slider->setValueIfNotDragging (mix->getOutputLevel(), juce::sendNotificationAsync);
    pending = true;
    valueLabel->setText (mix->getOutputLevelText(), juce::dontSendNotification);
    sendLevel();
    enforcePeakGainLimits();
    // Refreshes the solo button and the meters at once instead of at the next regular update.
    updateFromState (false);
}

void MasterVolumeSlider::labelTextChanged (juce::Label* label)
{
    auto* mix = getUser();
    auto* connection = getSender();
    if (label != valueLabel.get() || mix == nullptr)
        return;

    const auto typed = ChannelSlider::parseGainText (label->getText());
    // Text that is no gain leaves the mix unchanged; a later updateFromState() puts the real level
    // back in the label.
    if (! typed.has_value())
        return;

    const float peak = connection != nullptr ? connection->getMasterPeakGainDb() : 0.0f;
    // With a peak gain of 10 dB, a typed 20 becomes 10 and -200 becomes -120. Without a connection
    // the upper limit is 0 dB.
    mix->setOutputLevelDb (juce::jlimit (-120.0f, peak, *typed));
    std::vector<oscpkt::Message> messages;
    mix->appendOutputLevelMessage (messages);
    sendMessagesToUnit (messages);
    enforcePeakGainLimits();
}

void MasterVolumeSlider::testModeStep()
{
    auto* mix = getUser();
    if (mix == nullptr || ! isShowing())
        return;

    const float r = (float) juce::Random::getSystemRandom().nextInt (32768);
    // r runs from 0 to 32767, so the slider value moves by -0.05 to +0.05 at most. The mix takes
    // the new value when the asynchronous notification arrives, so the sendLevel() below still
    // sends the level held before it.
    slider->setValueIfNotDragging (mix->getOutputLevel() + (r / 32767.0f - 0.5f) * 0.1f, juce::sendNotificationAsync);
    sendLevel();
}

void MasterVolumeSlider::updateFromState (bool force)
{
    auto* mix = getUser();
    auto* connection = getSender();
    if (mix == nullptr)
        return;

    // Shortly after a fader move the slider and label are left as the user set them. A label being
    // edited is not overwritten either, or the typed text would be lost.
    if ((juce::int32) (VornaTime::getMillisecondCounter() - lastSendTime) > refreshHoldOff)
    {
        slider->setValueIfNotDragging (mix->getOutputLevel(), juce::dontSendNotification);
        const auto text = mix->getOutputLevelText();
        if (valueLabel->getText() != text && ! valueLabel->isBeingEdited())
            valueLabel->setText (text, juce::dontSendNotification);
    }

    // With ExclusiveSolo at 2 the button cannot be used, but its toggle state still shows an
    // active solo.
    const bool soloEnabled = mix->isSoloActive() && getAppSettings()->getIntValue ("ExclusiveSolo", 0) != 2;
    clearSoloButton->setEnabled (soloEnabled);
    clearSoloButton->setToggleState (mix->isSoloActive(), juce::dontSendNotification);
    if (soloEnabled != clearSoloEnabled)
    {
        clearSoloEnabled = soloEnabled;
        resized();
    }

    // Without a main component the meters keep their last levels.
    if (auto* main = getMainComponent())
    {
        const int left = mix->getOutChannelLeft(), right = mix->getOutChannelRight();
        levelLeft = main->getOutputLevel (left);
        levelRight = main->getOutputLevel (right);
        meterLeft->setLevels (levelLeft, main->getOutputBarLevel (left), true);
        meterRight->setLevels (levelRight, main->getOutputBarLevel (right), true);
    }

    // The thumb colour is read again only on a forced update, so a change of theme needs one.
    if (force)
    {
        slider->setColour (juce::Slider::thumbColourId, getMasterFaderColour());
        pending = false;
    }

    if (connection != nullptr)
        slider->followPeakGain (connection->getMasterPeakGain());

    const bool help = isHelpModeActive();
    // In help mode the label takes clicks and keyboard focus for typing a gain; otherwise they
    // reach the fader beneath.
    valueLabel->setEditable (help, help, false);
    valueLabel->setInterceptsMouseClicks (help, help);
    valueLabel->setWantsKeyboardFocus (help);
}

void MasterVolumeSlider::visibilityChanged()
{
    if (isShowing())
    {
        // The meters request repaints by themselves only when a segment moves, so a steady level
        // needs this one.
        meterLeft->invalidate();
        meterRight->invalidate();
    }
}

void MasterVolumeSlider::paint (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());
}

void MasterVolumeSlider::resized()
{
    auto* lf = dynamic_cast<VORNALookAndFeel*> (&getLookAndFeel());
    const int S = lf != nullptr ? lf->getSpacing() : 16;
    const int G = lf != nullptr ? lf->getGap() : 2;
    const int U = lf != nullptr ? lf->getBaseUnit() : 10;
    const int W = getWidth(), H = getHeight();

    buttonsShown = areButtonsShown();
    auto* connection = getSender();
    const bool kiosk = connection != nullptr && connection->getTechnicianMode() == kioskMode;
    const bool clearShown = buttonsShown && ! kiosk;

    clearSoloButton->setVisible (clearShown);
    // Hidden, the button shrinks to one pixel and the plus button moves up. With S 16 and U 10,
    // plus starts at 42 when it is shown and at 33 when not.
    clearSoloButton->setBounds (0, S, W - S, clearShown ? U : 1);
    plusButton->setBounds (0, clearSoloButton->getBottom() + S, W - S, U);
    minusButton->setBounds (0, H - U - G, W - S, U);
    const int faderTop = plusButton->getBottom() + G;
    slider->setBounds (0, faderTop, W - S, minusButton->getY() - plusButton->getBottom() - 2);
    valueLabel->setBounds (slider->getX(), slider->getY(), slider->getWidth(), U);

    // Two meters, each with a gap before it, fill the strip of width S beside the fader: S 16 and
    // G 2 give 6 pixels each, too narrow for the meter's text.
    const int meterWidth = (S - 2 * G) / 2;
    meterLeft->setBounds (slider->getRight() + G, slider->getY(), meterWidth, slider->getHeight());
    meterRight->setBounds (meterLeft->getRight() + G, slider->getY(), meterWidth, slider->getHeight());

    const auto fader = slider->getBounds();
    const int labelLength = (int) (0.9 * fader.getHeight());
    // The label is laid out horizontally at the origin, centred on the fader by the translation
    // and then turned a quarter anticlockwise. For a fader 34 wide and 100 high it is 90 by 34 and
    // appears 34 wide and 90 high. Moving its bounds off the origin would shift it from the
    // centre.
    titleLabel->setSize (labelLength, fader.getWidth());
    const auto centre = fader.getCentre().toFloat();
    titleLabel->setTransform (juce::AffineTransform::translation (centre.x - (float) labelLength / 2.0f,
                                                                  centre.y - (float) fader.getWidth() / 2.0f)
                                  .rotated (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
    titleLabel->setFont (getThemeFont (5));
    valueLabel->setFont (getThemeFont (5));

    for (juce::Component* c : { (juce::Component*) plusButton.get(), (juce::Component*) minusButton.get(),
                                (juce::Component*) slider.get(), (juce::Component*) valueLabel.get(),
                                (juce::Component*) titleLabel.get() })
        c->setVisible (buttonsShown);
}
