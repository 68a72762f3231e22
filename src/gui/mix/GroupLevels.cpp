/*
 * Shows the groups of a mix as a grid of strips and turns clicks on a strip into changes of the
 * model plus messages for the unit. GroupLevels::updateFromState drives the refresh: it rebuilds
 * the strips when needed, copies the input levels once, then gives each strip that copy and, when
 * forced, its group number before refreshing it. A click runs through handleButtonClick, where the
 * step, solo or mute handler changes the channel settings and appends its messages to one shared
 * list. That list goes out once, when the outermost click ends.
 */
#include "GroupLevels.h"

#include "TestModeChoice.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/toolkit/ChannelSlider.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/VORNALookAndFeel.h"
#include "messaging/AppSettings.h"
#include "messaging/RscLockGuards.h"
#include "messaging/UserChannelMessages.h"

#include <cmath>

namespace
{
    // Share of the previous meter value kept when a group gets quieter; the new level supplies the
    // other fifth.
    constexpr float smoothingWeight = 0.8f;
    // A step up whose target is still below this level lands exactly on it instead of adding the
    // step.
    constexpr float silentDb = -80.0f;
    // From this technician mode on, stepGroup sends the channels' gains rather than one group
    // message.
    constexpr int sendAllUserMode = 50;
    // Modes above this value, so 40 and up, show solo and mute even when the setting hides them.
    constexpr int soloMuteShownMode = 39;
    constexpr juce::uint32 meterBackgroundColourId = 33570832; // LevelMeter::backgroundColourId

    // Integer division keeps a third of each colour part, so 200 becomes 66. Alpha is left alone.
    juce::Colour dimmed (juce::Colour c)
    {
        return juce::Colour ((juce::uint8) (c.getRed() / 3), (juce::uint8) (c.getGreen() / 3), (juce::uint8) (c.getBlue() / 3),
                             c.getAlpha());
    }
}

//==============================================================================
GroupControl::GroupControl (RscUser* user, RscUsersChannelSettings* channel, OscMsgSenderAdvanced* s)
    : OscGUIElement (user, channel, s)
{
    plusButton = makeStepButton (true, {});
    minusButton = makeStepButton (false, {});
    plusButton->setToggleState (false, juce::dontSendNotification);
    minusButton->setToggleState (false, juce::dontSendNotification);

    const bool highContrast = isHighContrastTheme();
    soloButton = std::make_unique<TextButtonAdjustableFont> ("soloButton");
    muteButton = std::make_unique<TextButtonAdjustableFont> ("muteButton");
    soloButton->setButtonText (highContrast ? "SOLO" : "Solo");
    muteButton->setButtonText (highContrast ? "MUTE" : "Mute");

    for (auto* b : { soloButton.get(), muteButton.get() })
    {
        b->fontStyle = 5;
        // The button flips its state before it calls its listeners, so handleSolo and handleMute
        // read the new state, not the old one.
        b->setClickingTogglesState (true);
        b->setToggleState (false, juce::dontSendNotification);
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        b->setColour (juce::TextButton::buttonOnColourId, b == soloButton.get() ? getSoloColour() : getMuteColour());
        b->setColour (juce::TextButton::textColourOnId, getTextColour());
    }
    // One above the other.
    soloButton->setConnectedEdges (juce::Button::ConnectedOnBottom);
    muteButton->setConnectedEdges (juce::Button::ConnectedOnTop);

    meter = std::make_unique<LevelMeter> (-60.0f, 0.0f, 30);
    meter->setOpaque (true);

    switchToFadersButton = std::make_unique<juce::DrawableButton> ("switchToFadersButton",
                                                                   juce::DrawableButton::ImageRaw);
    // Without the image the button draws nothing either (the placeholder must not show).
    if (isIconAvailable ("transparent"))
    {
        // The button makes its own copies of the drawable, so this one may go at the end of the
        // block.
        auto transparent = getSvgIcon ("transparent_svg", false)->createCopy();
        switchToFadersButton->setImages (transparent.get());
    }
    switchToFadersButton->setClickingTogglesState (false);
    // The click fires when the mouse is pressed, not when it is released.
    switchToFadersButton->setTriggeredOnMouseDown (true);

    groupLabel = std::make_unique<juce::Label> ("groupLabel", "Text");
    gainLabel = std::make_unique<juce::Label> ("gainLabel", "Text");
    for (auto* label : { groupLabel.get(), gainLabel.get() })
    {
        label->setJustificationType (juce::Justification::centred);
        label->setEditable (false, false, false);
        // The labels are added after the buttons and lie above them, so clicks must pass through
        // to whatever is underneath.
        label->setInterceptsMouseClicks (false, false);
    }
    groupLabel->setColour (juce::Label::textColourId, getTextColour());
    gainLabel->setColour (juce::Label::textColourId, getTextColour());

    for (juce::Button* b : { (juce::Button*) plusButton.get(), (juce::Button*) minusButton.get(),
                             (juce::Button*) soloButton.get(), (juce::Button*) muteButton.get(),
                             (juce::Button*) switchToFadersButton.get() })
    {
        b->addListener (this);
        b->setWantsKeyboardFocus (false);
    }

    // This order is both the stacking order and the child index from which testModeStep picks.
    for (juce::Component* c : { (juce::Component*) soloButton.get(), (juce::Component*) muteButton.get(),
                                (juce::Component*) switchToFadersButton.get(), (juce::Component*) plusButton.get(),
                                (juce::Component*) minusButton.get(), (juce::Component*) groupLabel.get(),
                                (juce::Component*) gainLabel.get(), (juce::Component*) meter.get() })
        addAndMakeVisible (c);

    // An opaque component must cover its whole area, which is why paint fills the background
    // before it draws the rounded shape.
    setOpaque (true);
}

GroupControl::~GroupControl()
{
    // The listeners come off while the buttons still exist; the owning pointers are destroyed
    // after this body.
    for (juce::Button* b : { (juce::Button*) plusButton.get(), (juce::Button*) minusButton.get(),
                             (juce::Button*) soloButton.get(), (juce::Button*) muteButton.get(),
                             (juce::Button*) switchToFadersButton.get() })
        b->removeListener (this);
}

// The result depends on isEnabled, so a colour handed to the meter is out of date once the
// enablement changes and must be set again.
juce::Colour GroupControl::getGroupColour (const RscUser& mix) const
{
    const auto colour = parseThemeColourText (mix.getGroupColour (groupNumber));
    return isEnabled() ? colour : dimmed (colour);
}

// Takes the maximum over the audible channels. It stays at -200 dB without a mix, when the channel
// list cannot be held, or when no channel counts.
float GroupControl::getGroupLevel()
{
    float level = -200.0f;
    auto* mix = getUser();
    if (mix == nullptr)
        return level;

    auto& list = mix->getChannelSettingsList();
    const auto hold = list.holdChannels (1000);
    if (! hold.isEntered())
        return level;

    const bool soloActive = mix->isSoloActive();
    for (int i = 0; i < list.size(); ++i)
    {
        auto* c = list.getChannel (i);
        if (c == nullptr || c->getGroup() != groupNumber || ! c->isVisible() || c->isMuted())
            continue;

        // With a solo anywhere in the mix, channels without solo are silent and must not raise the
        // meter, even if this group has no solo itself.
        if (soloActive && ! c->isSolo())
            continue;

        // The unknown level stands when the levels cannot be read or the channel number lies
        // outside the snapshot. Numbers start at 1, so channel 3 reads element 2.
        float input = MainVORNAappComponent::unknownLevelDb;
        if (levelsReadable)
        {
            const int n = c->getInputChannel();
            if (levelSnapshot == nullptr)
                input = getChannelLevel (n);
            else if (n >= 1 && (size_t) n <= levelSnapshot->size())
                input = (*levelSnapshot)[(size_t) n - 1];
        }
        // A gain of 0.5 is about -6 dB, so an input at -20 dB gives -26 dB. A gain of 0 gives
        // minus infinity, which the next test drops.
        const float candidate = 20.0f * std::log10 (c->getChannelGain()) + input;
        if (std::isfinite (candidate))
            level = juce::jmax (level, candidate);
    }

    return level;
}

// A forced refresh also renews the name and the meter colour; the rest is done each time. If the
// channel list cannot be held, the strip keeps its previous level, text and buttons.
void GroupControl::updateFromState (bool force)
{
    auto* mix = getUser();
    if (mix == nullptr)
        return;

    auto& list = mix->getChannelSettingsList();

    if (force)
    {
        groupLabel->setText (mix->getGroupName (groupNumber), juce::sendNotificationAsync);
        meter->setColour (meterBackgroundColourId, getGroupColour (*mix));
    }

    // Both flags start true and would stay so for a group without visible channels, so the count
    // must be above zero before a button is shown as on.
    int count = 0;
    bool allSoloed = true, allMuted = true;
    {
        // The inner block ends this hold before getGroupLevel takes its own.
        const auto hold = list.holdChannels (1000);
        if (! hold.isEntered())
            return;

        // The loop stops once both flags are false. The count may then be too small, but it is
        // only compared with zero.
        for (int i = 0; i < list.size() && (allSoloed || allMuted); ++i)
        {
            auto* c = list.getChannel (i);
            if (c == nullptr || c->getGroup() != groupNumber || ! c->isVisible())
                continue;

            ++count;
            allSoloed = allSoloed && c->isSolo();
            allMuted = allMuted && c->isMuted();
        }
    }

    // A louder group shows at once; a quieter one keeps 0.8 of its distance per refresh.
    const float level = getGroupLevel();
    // From -20 with a new level of -40, this gives 0.8 * -20 + 0.2 * -40 = -24, then -27.2 at the
    // next refresh. A new level of -10 wins at once through the maximum.
    float smoothed = juce::jmax (level, smoothingWeight * smoothedLevel + 0.19999999f * level);
    // The clamped value is the one remembered, so the -200 dB of a silent group does not hold back
    // later values.
    smoothed = juce::jlimit (meter->getDisplayFloor(), meter->getMaxDb(), smoothed);
    smoothedLevel = smoothed;
    meter->setLevels (smoothed, smoothed, true);

    gainLabel->setText (list.getGroupStateText (groupNumber, true), juce::dontSendNotification);

    // Without the suppressed notification, this update would run the click handling and send
    // messages.
    soloButton->setToggleState (allSoloed && count > 0, juce::dontSendNotification);
    muteButton->setToggleState (allMuted && count > 0, juce::dontSendNotification);

    const bool hasChannels = ! list.isGroupEmpty (groupNumber);
    auto* connection = getSender();
    const int mode = connection != nullptr ? connection->getTechnicianMode() : 0;
    const bool available = getAppSettings()->getBoolValue (muteSoloAvailableKey, true) || mode > soloMuteShownMode;

    // A button that is on stays visible although the setting hides it, so an active solo or mute
    // can still be switched off here.
    soloButton->setVisible (hasChannels && (available || soloButton->getToggleState()));
    muteButton->setVisible (hasChannels && (available || muteButton->getToggleState()));
    plusButton->setVisible (hasChannels);
    minusButton->setVisible (hasChannels);
    groupLabel->setEnabled (true);
    gainLabel->setEnabled (true);

    if (isEnabled() != hasChannels)
    {
        // The enablement must change first, because getGroupColour dims the colour according to
        // it.
        setEnabled (hasChannels);
        meter->setColour (meterBackgroundColourId, getGroupColour (*mix));
        repaint();
    }
}

//==============================================================================
void GroupControl::handleButtonClick (juce::Button* button)
{
    OscGUIElement::handleButtonClick (button);

    auto* mix = getUser();
    if (mix == nullptr)
        return;

    // A nested click (the other of solo and mute switched off) adds to the outer list.
    const bool outer = pendingMessages == nullptr;
    // The outermost call owns the list and pendingMessages points to it. In a nested call this
    // local vector stays empty and the pointer leads to the outer one.
    std::vector<oscpkt::Message> messages;
    if (outer)
        pendingMessages = &messages;

    if (button == plusButton.get() || button == minusButton.get())
    {
        stepGroup (button == plusButton.get(), *mix, *pendingMessages);
    }
    else if (button == soloButton.get())
    {
        handleSolo (*mix, *pendingMessages);
    }
    else if (button == muteButton.get())
    {
        handleMute (*mix, *pendingMessages);
    }
    else if (button == switchToFadersButton.get())
    {
        if (auto* main = getMainComponent())
            main->showFadersAt (groupNumber, true);
    }

    if (outer)
    {
        // The pointer is cleared before sending, as it refers to a local vector that ends with
        // this call.
        pendingMessages = nullptr;
        if (! messages.empty())
            sendMessagesToUnit (messages);
    }
}

// Applies one step to the model, then describes it to the unit with one group message or with the
// channels' gains. The step starts from the group's peak gain.
void GroupControl::stepGroup (bool up, RscUser& mix, std::vector<oscpkt::Message>& messages)
{
    auto* connection = getSender();
    auto& list = mix.getChannelSettingsList();
    const float step = up ? getGroupGainStepDb() : -getGroupGainStepDb();
    const bool relative = isRelativeGroupMixing();
    const int mixNumber = mix.getMixNumber();

    if (list.isGroupEmpty (groupNumber) || list.isGroupAllMuted (groupNumber))
    {
        // On a muted group, plus only lifts the mute and leaves the gains as they were, while
        // minus does nothing. The mute button follows at the next refresh.
        if (up && list.isGroupAllMuted (groupNumber))
        {
            list.setGroupMute (groupNumber, false);
            list.appendMuteMessages (mixNumber, messages, -1);
        }
        return;
    }

    if (! up && list.isGroupSilent (groupNumber))
        return;

    const float ceiling = connection != nullptr ? connection->getChannelPeakGain() : 1.0f;
    // A peak gain of 0.5 with a step of 1 dB gives about -5 dB. A peak gain of 0 gives minus
    // infinity, which the branch below catches for a step up.
    const float target = 20.0f * std::log10 (list.getGroupPeakGain (groupNumber)) + step;
    float excess = 0.0f;
    bool sendAll = false;

    if (step > 0.0f && target < silentDb)
    {
        // Coming out of silence sets an absolute level even with relative mixing on, since there
        // is no usable starting level to add the step to.
        list.setGroupGainDb (groupNumber, silentDb, ceiling, false);
        sendAll = true;
    }
    else
    {
        excess = list.setGroupGainDb (groupNumber, target, ceiling, relative);
        const int mode = connection != nullptr ? connection->getTechnicianMode() : 0;
        const int firmware = connection != nullptr ? connection->getDeviceFirmwareVersionNumber() : 0;
        // Without a connection the firmware counts as 0, so the gains are listed. Lower targets
        // were handled above, so the last condition is true just when a step up hits -80 dB
        // exactly.
        sendAll = mode >= sendAllUserMode || firmware < groupMessageFirmware || (step > 0.0f && target <= silentDb);
    }

    if (sendAll)
        list.appendGainMessages (mixNumber, messages);
    else
        messages.push_back (makeGroupSetMessage (mixNumber, groupNumber, target, ceiling, relative));

    if (excess > 0.0f)
    {
        // Loudness taken from the channels goes to the mix volume, up to its ceiling.
        mix.setOutputLevelDb (juce::jmin (mix.getMasterPeakGainDb(), mix.getOutputLevelDb() + excess));
        // The level is read back, so the message carries what the mix holds after the change.
        messages.push_back (makeUserGaindBMessage (mixNumber, mix.getOutputLevelDb()));
    }
}

void GroupControl::handleSolo (RscUser& mix, std::vector<oscpkt::Message>& messages)
{
    const bool on = soloButton->getToggleState();

    // Soloing a muted group unmutes it first, through the mute handling.
    if (on && muteButton->getToggleState())
        muteButton->setToggleState (false, juce::sendNotificationSync);

    for (auto& m : mix.getChannelSettingsList().setGroupSolo (groupNumber, on))
        messages.push_back (std::move (m));
}

void GroupControl::handleMute (RscUser& mix, std::vector<oscpkt::Message>& messages)
{
    const bool on = muteButton->getToggleState();
    auto& list = mix.getChannelSettingsList();
    // The model is muted before the nested solo handling, whose messages enter the list ahead of
    // the mute messages appended at the end.
    list.setGroupMute (groupNumber, on);

    // Muting a soloed group unsolos it through the solo handling.
    if (on && soloButton->getToggleState())
        soloButton->setToggleState (false, juce::sendNotificationSync);

    list.appendMuteMessages (mix.getMixNumber(), messages, groupNumber);
}

//==============================================================================
void GroupControl::resized()
{
    const int m = getThemeSpacing();
    const int u = getThemeUnitSize();
    const int l = getThemeWideUnit();
    const int w = getWidth(), h = getHeight();

    // Three rows and four gaps fill the height: 320 with a spacing of 5 gives rows of 100.
    const int rowH = (h - 4 * m) / 3;
    // Two halves, the meter and four gaps fill the width: 225 with a spacing of 5 gives halves of
    // 100 and a meter from 215 to 220.
    const int halfW = (w - 5 * m) / 2;
    const int buttonH = juce::jmin (u, rowH);
    const int buttonW = juce::jmin (l, halfW);

    soloButton->setBounds (m, m, buttonW, buttonH);
    muteButton->setBounds (m, m + buttonH, buttonW, buttonH);
    iconArea = { m, m + 2 * buttonH, halfW, h - 2 * buttonH - m };
    switchToFadersButton->setBounds (0, m + 2 * buttonH, halfW, h - 2 * buttonH - m);
    plusButton->setBounds (halfW + 2 * m, m, halfW, rowH);
    minusButton->setBounds (halfW + 2 * m, 3 * m + 2 * rowH, halfW, rowH);
    groupLabel->setBounds (m + halfW, m + rowH, w - 3 * m - halfW, rowH);
    // The text starts a fifth of a row above the end of the name's row and is 0.3 rows high, so it
    // overlaps the name's lower edge.
    gainLabel->setBounds (m + halfW, (int) ((float) (m + 2 * rowH) - 0.2f * (float) rowH), w - 3 * m - halfW,
                          (int) (0.3f * (float) rowH));
    meter->setBounds (3 * m + 2 * halfW, m, m, h - 2 * m);

    groupLabel->setFont (getDefaultThemeFont());
    gainLabel->setFont (getThemeFont (5));
}

void GroupControl::paint (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());

    auto* mix = getUser();
    if (mix == nullptr)
        return;

    float corner = 0.0f;
    // With another look-and-feel the radius stays 0 and the strip gets square corners.
    if (auto* lf = dynamic_cast<VORNALookAndFeel*> (&getLookAndFeel()))
        corner = lf->getCornerRadius();

    g.setColour (getGroupColour (*mix));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), corner);

    const auto icon = mix->getGroupIcon (groupNumber);
    if (icon.isNotEmpty() && isIconAvailable (icon))
        getSvgIcon (icon, false)->drawWithin (g, iconArea.toFloat(), juce::RectanglePlacement::centred,
                                              isEnabled() ? 1.0f : 0.5f);
}

void GroupControl::testModeStep()
{
    if (! isVisible() || getNumChildComponents() == 0)
        return;

    // A label or the meter may be picked too; the cast then fails and this step does nothing.
    // triggerClick posts the click, so it runs later from the message loop.
    if (auto* button = dynamic_cast<juce::Button*> (getChildComponent (chooseTestModeIndex (getNumChildComponents()))))
        if (button->isVisible())
            button->triggerClick();
}

//==============================================================================
GroupLevels::GroupLevels (RscUser* user, OscMsgSenderAdvanced* s) : OscGUIElement (user, nullptr, s)
{
    setName ("GroupLevels");
    setOpaque (true);
}

GroupLevels::~GroupLevels()
{
    // The strips point to levelSnapshot, which is declared after them and would be destroyed
    // first, so they are deleted here.
    strips.clear();
}

void GroupLevels::resized()
{
    // A count of 0 differs from any real group count, so the forced refresh builds the strips
    // again for the new size.
    builtGroupCount = 0;
    updateFromState (true);
}

void GroupLevels::visibilityChanged()
{
    const bool showing = isShowing();
    for (auto* s : strips)
        s->setVisible (showing);

    updateFromState (true);
}

void GroupLevels::paint (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());
}

void GroupLevels::testModeStep()
{
    // Just the first strip is started, and not while a test mode is already running.
    if (! isGuiTestModeActive() && ! strips.isEmpty())
        strips.getFirst()->startTestMode (testModeInterval);
}

void GroupLevels::buildStrips (int groupCount)
{
    // This deletes the old strips, so pointers from getStrip must not be kept across a rebuild.
    // The new ones have group 0 until the forced refresh numbers them.
    strips.clear();

    const double n = juce::jmax (1, groupCount);
    const int w = getWidth(), h = getHeight();
    const int s = getThemeSpacing();

    // The lower limits here and below prevent a division by zero and the root of a negative width
    // before the first layout.
    const double third = juce::jmax (1.0, (double) h / 3.0);
    const int c0 = juce::jlimit (1, RscUser::maxGroupsLimit, (int) std::ceil (std::sqrt (juce::jmax (0, w) * n * 0.25 / third)));
    const int rows = juce::jmax (1, (int) std::ceil (n / c0));
    // The columns are counted again from the rows to avoid empty ones: 5 groups on 1600 by 600
    // first give 4 columns, then 2 rows, then 3 columns.
    const int cols = juce::jmax (1, (int) std::ceil (n / rows));
    const int stripW = (w - s * (cols - 1)) / cols; // a screen not laid out yet gives empty strips
    const int stripH = (h - s * (rows + 1)) / rows;

    for (int i = 0; i < groupCount; ++i)
    {
        // Added first, so that its layout finds the window's look-and-feel.
        auto* strip = strips.add (new GroupControl (getUser(), nullptr, getSender()));
        addAndMakeVisible (strip);
        // With 3 columns, strip 4 goes to column 1 of row 1. There are gaps between columns but
        // none at the sides, while rows also have one above and below.
        strip->setBounds ((s + stripW) * (i % cols), s + (i / cols) * (s + stripH), stripW, stripH);
    }

    builtGroupCount = groupCount;
    ++builds;
}

void GroupLevels::updateFromState (bool force)
{
    ++refreshes;
    auto* mix = getUser();
    const int count = mix != nullptr ? juce::jlimit (0, RscUser::maxGroupsLimit, mix->getGroupCount()) : 0;

    if (force && count != builtGroupCount)
        buildStrips (count);

    // One try of the window's meter lock for every strip, and one copy of its levels that
    // they all read: with the lock busy elsewhere, each channel's read would wait its own
    // time-out on the message thread.
    auto* main = getMainComponent();
    // Without a main window the strips ask for levels themselves. If the copy fails, they show the
    // unknown level instead of an old snapshot.
    const bool readable = main == nullptr
        || main->copyChannelLevels (levelSnapshot, MainVORNAappComponent::meterReadTimeoutMs);

    for (int i = 0; i < strips.size(); ++i)
    {
        auto* strip = strips.getUnchecked (i);
        // The number must be set before the strip's refresh, which reads name, colour and channels
        // by it.
        if (force)
            strip->setGroup (i);
        strip->levelsReadable = readable;
        strip->levelSnapshot = main != nullptr ? &levelSnapshot : nullptr;
        strip->updateFromState (force);
    }
}
