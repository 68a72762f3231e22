// The top bar: one button per mix, and which screens and top-bar controls are visible and
// enabled by connection, user mode, demo mode and the current screen.

#include "MainVORNAappComponent.h"

#include "WindowTopBar.h"
#include "client/KnownUserRecord.h"
#include "gui/config/UserMenu.h"
#include "gui/mix/GroupLevels.h"
#include "gui/mix/LevelOverview.h"
#include "gui/mix/SliderGroup.h"
#include "gui/mix/StageLayout.h"
#include "gui/presets/DemoControl.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/MasterVolumeSlider.h"
#include "gui/toolkit/TutorialComponent.h"
#include "messaging/AppSettings.h"
#include "messaging/RscLockGuards.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"
#include "panel/controllerGUI.h"
#include "remote/RscOSCRemoteDevice.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    namespace KU = KnownUserRecord;

    // Compared exactly, and ahead of the range tests on the mode. Moved below them, this value
    // would fall into one of the ranges and be treated as an ordinary mode.
    constexpr int kioskMode = 15;
    constexpr int sensorType = 100;
    // An entry whose hiddenForModeAndBelow is 10 or more gets no button, whatever the current mode
    // is; a missing value reads as 0 and hides nothing.
    constexpr int hiddenLimit = 10;
    constexpr int demoSteps = 4;

    // A missing key yields an empty string here and 0 in number(), so the callers below can test
    // values without asking first whether the key exists.
    juce::String text (const juce::PropertySet& p, const char* key) { return p.getValue (key, {}); }
    int number (const juce::PropertySet& p, const char* key) { return p.getIntValue (key, 0); }

    // replaceColour changes a drawable in place, so the work is done on a copy and the drawable
    // handed out by getKnownSvgIcon keeps its colours for the next caller.
    std::unique_ptr<juce::Drawable> recolouredIcon (const juce::String& name, juce::Colour from, juce::Colour to)
    {
        auto icon = OscGUIElement::getKnownSvgIcon (name, true)->createCopy();
        icon->replaceColour (from, to);
        return icon;
    }
}

//==============================================================================
void MainVORNAappComponent::rebuildMixButtons()
{
    // Components may only be touched with the message thread locked. On a background thread the
    // lock can fail, for instance when that thread is asked to stop; the bar is then left as it
    // was.
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
    if (! mml.lockWasGained())
        return;

    auto& buttons = topBar->mixButtons;
    // Taken before any button is removed or added, because the end of the method compares it with
    // the new count to decide on a new layout.
    const int before = buttons.size();
    const int mode = connection->getTechnicianMode();
    const bool demo = connection->isDemoMode();
    const int deviceType = getConnectedDeviceType();

    // Stays 0 without a connection, and for a connected application type outside demo mode, so the
    // trimming loop then empties the bar.
    int maximum = 0;
    if (connection->isConnected() && ! (deviceType == applicationType && ! demo))
    {
        // Up to personalMode there is room for one button, and strictly between personalMode and
        // engineerMode for none. From engineerMode on, the connection counts the selectable users,
        // with a different last argument above engineerMode.
        if (mode == kioskMode)
            maximum = 0;
        else if (mode <= personalMode)
            maximum = 1;
        else if (mode < engineerMode)
            maximum = 0;
        else if (mode == engineerMode)
            maximum = connection->getNumSelectableUsers ({}, musicianMode, false);
        else
            maximum = connection->getNumSelectableUsers ({}, musicianMode, true);
    }

    // Surplus buttons go from the end, so those that remain keep their index and with it the
    // shortcut they were given at creation.
    while (buttons.size() > maximum)
        buttons.removeLast();

    const auto target = connection->getTargetAddress().toString();
    auto* bound = getUser();
    // Outputs are stereo pairs counted from 1: left channel 1 gives mix 1, 3 gives mix 2, and 5
    // gives (5 - 1) / 2 + 1 = 3. Without a user the value is 0.
    const int boundMix = bound != nullptr ? (bound->getOutChannelLeft() - 1) / 2 + 1 : 0;
    const bool cascaded = connection->userNameEndsWithBracket();

    // index walks all known entries, while k counts only the accepted ones and grows at the end of
    // the loop body. Skipped entries therefore leave no gap in the bar.
    int k = 0;
    const int known = connection->getNumKnownUsers ({}, 1000);
    for (int index = 0; index < known; ++index)
    {
        const auto record = connection->getKnownUser (index, {}, 0);
        if (record == nullptr)
            continue;

        const auto& entry = *record;
        const bool onTarget = text (entry, KU::address).equalsIgnoreCase (target);
        const int type = number (entry, KU::deviceType);
        // An entry qualifies in two ways: it has the target address and the connected device type,
        // application types excluded, or the mode is above engineerMode and the connection places
        // it on the connected unit. The second way also admits entries at another address, which
        // is why the toggle state below checks onTarget again.
        const bool belongs = (onTarget && type == deviceType && type != applicationType)
                          || (connection->isKnownUserOnConnectedUnit (entry) && mode > engineerMode);
        if (! belongs || number (entry, KU::hiddenForModeAndBelow) >= hiddenLimit)
            continue;
        // With a single mix allowed, only the entry for the bound user's own output at the target
        // address may take the button.
        if (mode <= personalMode && (number (entry, KU::output) != boundMix || ! onTarget))
            continue;

        if (k >= buttons.size())
        {
            // More entries can qualify than there is room for. k does not advance here, so all
            // later entries are dropped as well.
            if (k >= maximum)
                continue;

            auto* b = buttons.add (new InfoImageButton ("FastUserSwitch", connection.get()));
            addChildComponent (b);
            topBar->mixSwitchContent.addAndMakeVisible (b);
            b->setBounds (0, 0, 100, 50);
            // The first ten positions get keys 1 to 9 and then 0: k = 0 gives CMD + 1, k = 9 gives
            // (9 + 1) % 10 = 0. The key belongs to the position, not to the mix, so a reused
            // button needs no new one.
            if (k < 10)
                b->addShortcut (juce::KeyPress::createFromDescription ("CMD + " + juce::String ((k + 1) % 10)));
        }

        auto* b = buttons[k];
        const int output = number (entry, KU::output);

        // The bracket itself is kept: a device name "Unit (A)" with output 3 gives "Unit (Mix:3".
        // A name without a bracket is used whole.
        juce::String line1 = cascaded ? text (entry, KU::deviceName).upToFirstOccurrenceOf ("(", true, false) : juce::String();
        line1 << "Mix:" << output;
        if (mode >= adminMode)
        {
            // Only a bounded attempt at the list lock, so a busy device list cannot hold up the
            // interface for long. If it fails, the label just lacks its aux part for this pass.
            const ReadLockTryGuard guard (RemoteDeviceList::getLock(), 100);
            if (guard.isEntered())
            {
                // 0 means no aux found. Only 1 to 998 are accepted, and if several devices share
                // the address the last valid one wins. Output 3 on aux 7 reads "Mix:3 | A7".
                int aux = 0;
                for (int i = 0; i < RemoteDeviceList::size(); ++i)
                    if (auto* r = getRemoteDevice (i))
                        if (r->getDeviceAddress().toString() == text (entry, KU::address))
                        {
                            const int a = r->getRemoteAux (output);
                            if (a >= 1 && a <= 998)
                                aux = a;
                        }
                if (aux > 0)
                    line1 << " | A" << aux;
            }
        }

        juce::String line2;
        const int linked = number (entry, KU::linkedOutput);
        if (linked >= 1)
            line2 << "CUE from: " << linked;
        if (number (entry, "HardCueOut") == output)
            line2 << "To CUE Output";

        const auto icon = text (entry, "Icon");
        // Both drawables belong to this pass of the loop and are destroyed at its end; setContent
        // receives plain pointers, not ownership.
        const auto off = recolouredIcon (icon, getButtonTextOffColour(), getUserBarTextColour());
        const auto on = recolouredIcon (icon + "_on", getButtonTextOnColour(), getUserBarColour());
        b->setContent (text (entry, KU::name), line1, line2, off.get(), on.get());

        // Runs on every refresh for reused buttons too; removing first keeps the registration
        // single.
        b->removeListener (this);
        b->addListener (this);
        // The group is set before the state, so switching one button on switches its siblings off.
        // No notification is sent, because a refresh must not act like a click that selects a mix.
        b->setRadioGroupId (mixButtonRadioGroup, juce::dontSendNotification);
        b->setToggleState (output == connection->getSelectedOutput() && onTarget, juce::dontSendNotification);

        // addAllPropertiesFrom merges into what is there. Without the clear, a reused button would
        // keep keys of its former mix that the new entry lacks.
        b->clear();
        b->addAllPropertiesFrom (entry);

        b->setColour (InfoImageButton::textOffColourId, juce::Colours::transparentBlack);
        b->setColour (InfoImageButton::textOnColourId, juce::Colours::transparentBlack);
        b->setColour (juce::TextButton::textColourOffId, getUserBarColour());
        b->setColour (juce::TextButton::textColourOnId, getUserBarTextColour());
        // Both branches set both background colours, since a reused button may have carried the
        // other look before.
        if (output == monitorLinkOutput)
        {
            b->setColour (juce::TextButton::buttonColourId, getWarningColour());
            b->setColour (juce::TextButton::buttonOnColourId, getWarningColour());
        }
        else
        {
            b->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
            b->setColour (juce::TextButton::buttonOnColourId, getButtonOnBackgroundColour());
        }

        ++k;
    }

    // One value drives both buttons, so at most one is lit: 1 lights the first, 2 the second, and
    // anything else neither.
    if (buttons.size() > 0 && mode > personalMode)
    {
        topBar->cueModeButton.setToggleState (cueMode == 1, juce::dontSendNotification);
        topBar->tecCueModeButton.setToggleState (cueMode == 2, juce::dontSendNotification);
    }

    // A bar that changed its number of buttons is laid out again. (Compared with the maximum,
    // a bar that holds fewer buttons than it may, as a demo or a mode with one mix whose entry
    // has not come yet, was laid out, and the whole window repainted, on every refresh.)
    if (before != buttons.size())
    {
        // The layout is not done here but left to these two timers, 20 ms later, once the rebuild
        // is over.
        startTimer (16, 20);
        startTimer (17, 20);
    }
}

//==============================================================================
juce::Button& MainVORNAappComponent::getScreenButton (int screen)
{
    // The fader and group screens share one button. Every value not listed, noScreen included,
    // falls back to the configuration button.
    switch (screen)
    {
        case stageScreen: return *stageButton;
        case fadersScreen:
        case groupScreen: return *fadersButton;
        case meterScreen: return *meterButton;
        default: return *configButton;
    }
}

// Derives each user's solo flag from the number of soloed channels and marks the user as changed
// only when the flag flips. Going from two soloed channels to one changes nothing; going from one
// to none does.
void MainVORNAappComponent::updateSoloStates()
{
    // Either pointer may be null, hence the check inside the loop.
    for (auto* user : { localUser.get(), getUser() })
    {
        if (user == nullptr)
            continue;

        const bool solo = RscUsersChannelSettingsList::countSoloedChannels (user->getChannelSettingsList()) > 0;
        if (solo != user->isSoloActive())
        {
            user->setChanged (true);
            user->setSoloActive (solo);
        }
    }
}

// The hint needs the stage screen and a demoStep below 4, plus a finished layout, a measured bar
// or demo mode. It reads currentScreen, so call it after that has been set.
void MainVORNAappComponent::updateDemoArrow()
{
    const bool shown = (laidOut || topBarMeasured || connection->isDemoMode()) && demoStep < demoSteps
                       && currentScreen == stageScreen;
    topBar->arrowHint.setVisible (shown);
}

// Keeps the tutorial alive only in kiosk mode: leaving the mode destroys it, and repeated calls in
// the mode just show the existing one. It is therefore cheap enough to run on each visibility
// update.
void MainVORNAappComponent::updateTutorial()
{
    if (connection->getTechnicianMode() != kioskMode)
    {
        tutorial.reset();
        return;
    }

    if (tutorial != nullptr)
    {
        tutorial->setVisible (true);
        return;
    }

    tutorial = std::make_unique<TutorialComponent> (getUser(), connection.get());
    tutorial->setPresetPage ((juce::Component*) userMenu->getPresetPage());
    // The click and the refresh command are both posted messages. They run after this method has
    // returned, the click first.
    if (userMenu->getPresetTabButton().isVisible())
        userMenu->getPresetTabButton().triggerClick();
    userMenu->postCommandMessage (UserMenu::forcedRefreshCommand);
    addAndMakeVisible (*tutorial);
    tutorial->toFront (false);
    layoutComponents();
}

// Sets the full state for a connected unit once the bar is measured. While blanked, the mix
// screens, the master volume and the mix buttons disappear, but the main menu buttons and the
// configuration page stay usable, so the user can still navigate.
void MainVORNAappComponent::applyConnectedVisibility (bool blanked)
{
    auto& bar = *topBar;
    const bool demo = connection->isDemoMode();
    const int mode = connection->getTechnicianMode();
    const bool surface = isConnectedDeviceType (controlSurfaceType);
    auto* stage = getStageLayout();

    masterVolume->setVisible (currentScreen != noScreen && ! blanked);
    const bool demoShown = demo && ! blanked
                           && (currentScreen == stageScreen || currentScreen == fadersScreen || currentScreen == groupScreen);
    demoControl->setVisible (demoShown);
    // The inner panel is narrower in scope than its parent: stage screen only, and not in view
    // mode 1. A missing stage layout does not hide it.
    demoControl->getInnerPanel().setVisible (currentScreen == stageScreen && (stage == nullptr || stage->getViewMode() != 1));
    // The menu gives way while the confirmation history button is switched on.
    userMenu->setVisible (currentScreen == configScreen && ! bar.confirmationHistoryButton.getToggleState());
    sliderGroup->setVisible (currentScreen == fadersScreen && ! blanked);
    if (stage != nullptr)
        stage->setVisible (currentScreen == stageScreen && ! blanked);
    levelOverview->setVisible (currentScreen == meterScreen && ! blanked);
    groupLevels->setVisible (currentScreen == groupScreen && ! blanked);

    for (auto* b : { configButton.get(), stageButton.get(), fadersButton.get(), meterButton.get() })
    {
        // The on state swaps text and background colours. This also replaces the transparent
        // on-colour that the disconnected state gives the configuration button.
        b->setVisible (true);
        b->setColour (juce::TextButton::textColourOffId, getMainMenuTextColour());
        b->setColour (juce::TextButton::buttonOnColourId, getMainMenuTextColour());
        b->setColour (juce::TextButton::textColourOnId, getMainMenuColour());
        b->setColour (juce::TextButton::buttonColourId, getMainMenuColour());
    }
    configButton->setEnabled (true);
    stageButton->setEnabled (! surface);
    fadersButton->setEnabled (true);
    meterButton->setEnabled (true);
    enableHelpButton->setVisible (true);

    updateTutorial();

    // Must follow the loop above, which shows all four buttons; here the meter button is taken
    // back below engineerMode.
    meterButton->setAlpha (mode >= engineerMode ? 1.0f : 0.0f);
    meterButton->setVisible (mode >= engineerMode);

    const bool onMixScreen = currentScreen == stageScreen || currentScreen == fadersScreen || currentScreen == groupScreen;
    // Common gate for the processing, snapshot and zoom controls; each group then adds its own
    // conditions.
    const bool candidates = simulator == nullptr && onMixScreen && ! blanked && ! surface
                            && (laidOut || topBarMeasured || demo
                                || (mode >= personalMode && (currentScreen == stageScreen || currentScreen == fadersScreen)));
    const bool processing = candidates && getAppSettings()->getBoolValue ("MonoStereo3DAvailable", true);
    for (auto* b : bar.getProcessingButtons())
        b->setVisible (processing);

    const bool snapshotsShown = candidates && ! demo && mode >= personalMode;
    // Up to personalMode the snapshots of the user list count, above it those of the connection.
    const bool haveSnapshots = mode <= personalMode ? connection->getUserList().getNumSnapshots() > 0
                                                    : connection->getNumSnapshots() > 0;
    for (auto* b : bar.getSnapshotControls())
    {
        b->setVisible (snapshotsShown);
        // Taking a snapshot stays possible with none stored; the other controls need at least one.
        b->setEnabled (b == &bar.snapshotTakeButton || haveSnapshots);
    }

    const bool zoomShown = candidates && ! demo && currentScreen != groupScreen;
    bar.zoomOutButton.setVisible (zoomShown);
    bar.zoomInButton.setVisible (zoomShown);

    bar.relativeGroupMixingButton.setVisible (currentScreen == groupScreen);
    if (currentScreen == groupScreen)
        bar.relativeGroupMixingButton.setToggleState (isRelativeGroupMixing(), juce::dontSendNotification);

    // Needed after a state that ran hideMixControls, which hides the whole viewport. Blanking
    // hides only the buttons inside it.
    bar.mixSwitchViewport.setVisible (true);
    for (auto* b : bar.mixButtons)
    {
        b->setVisible (! blanked);
        b->setEnabled (! blanked);
    }

    bar.cueModeButton.setEnabled (isCueModeButtonEnabled());
    bar.tecCueModeButton.setEnabled (isTecCueModeButtonEnabled());
    const bool cueShown = areCueButtonsVisible();
    bar.cueModeButton.setVisible (cueShown);
    bar.tecCueModeButton.setVisible (cueShown);
}

// Picks the first matching state of four: disconnected, a device without mixes, bar not yet
// measured, fully connected. The second-function button and the overlay are handled afterwards for
// all four.
void MainVORNAappComponent::updateScreenVisibility (bool blank)
{
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
    if (! mml.lockWasGained())
        return;

    auto& bar = *topBar;
    const bool connected = connection->isConnected();
    const bool demo = connection->isDemoMode();
    // Blanked on request, or while connected with an output above 0 that the user chose. A
    // requested blank also bypasses the disconnected state below, even without a connection.
    const bool blanked = blank || (connection->getSelectedOutput() > 0 && connection->isMixChosenByUser() && connected);
    auto* stage = getStageLayout();

    bar.keyboardShortcutButton.setVisible (isHelpFlagSet());
    bar.confirmationHistoryButton.setVisible (! isHelpFlagSet());

    // Shared by the two states that show no mixes. Mix and cue buttons are not covered, so each
    // caller hides those itself.
    const auto hideMixControls = [&]
    {
        for (auto* b : bar.getProcessingButtons())
            b->setVisible (false);
        for (auto* b : bar.getSnapshotControls())
            b->setVisible (false);
        bar.zoomOutButton.setVisible (false);
        bar.zoomInButton.setVisible (false);
        bar.relativeGroupMixingButton.setVisible (false);
        bar.mixSwitchViewport.setVisible (false);
    };

    const int deviceType = getConnectedDeviceType();

    if (! connected && ! blanked)
    {
        if (stage != nullptr)
            stage->setVisible (false);
        sliderGroup->setVisible (false);
        groupLevels->setVisible (false);
        levelOverview->setVisible (false);
        masterVolume->setVisible (false);
        userMenu->setVisible (true);
        userMenu->returnToConnectPage();
        demoControl->setVisible (false);
        configButton->setVisible (true);
        configButton->setEnabled (true);
        enableHelpButton->setVisible (true);
        // Set before updateDemoArrow and the second-function button further down, as both depend
        // on it. With this value the arrow is always hidden.
        currentScreen = configScreen;
        configButton->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        for (auto* b : { stageButton.get(), fadersButton.get(), meterButton.get() })
            b->setVisible (false);
        hideMixControls();
        for (auto* b : bar.mixButtons)
        {
            // Lifts a disabled state left over from blanking, so the button does not come back
            // greyed out after reconnecting.
            b->setEnabled (true);
            b->setVisible (false);
        }
        for (auto* b : { &bar.cueModeButton, &bar.tecCueModeButton })
        {
            b->setEnabled (true);
            b->setVisible (false);
        }
        updateDemoArrow();
    }
    else if ((deviceType == sensorType && ! demo) || (deviceType == applicationType && ! demo && ! isOfflineEditor()))
    {
        // The list needs a single element type, hence the casts to Component. The stage may be
        // null and is skipped in the loop.
        for (juce::Component* c : { (juce::Component*) stage, (juce::Component*) sliderGroup.get(),
                                    (juce::Component*) groupLevels.get(), (juce::Component*) levelOverview.get(),
                                    (juce::Component*) masterVolume.get(), (juce::Component*) demoControl.get(),
                                    (juce::Component*) stageButton.get(), (juce::Component*) fadersButton.get(),
                                    (juce::Component*) meterButton.get(), (juce::Component*) &bar.cueModeButton,
                                    (juce::Component*) &bar.tecCueModeButton, (juce::Component*) &bar.arrowHint })
            if (c != nullptr)
                c->setVisible (false);
        hideMixControls();
        for (auto* b : bar.mixButtons)
            b->setVisible (false);
        userMenu->setVisible (true);
        configButton->setVisible (true);
        enableHelpButton->setVisible (true);
    }
    else if (! topBarMeasured)
    {
        // Provisional state until the bar has been measured: stage and faders are both shown
        // whatever currentScreen says, and the main menu buttons apart from configuration wait.
        if (stage != nullptr)
            stage->setVisible (true);
        sliderGroup->setVisible (true);
        masterVolume->setVisible (true);
        userMenu->setVisible (false);
        demoControl->setVisible (demo);
        configButton->setVisible (true);
        enableHelpButton->setVisible (true);
        for (auto* b : { stageButton.get(), fadersButton.get(), meterButton.get() })
            b->setVisible (false);
        levelOverview->setVisible (false);
        groupLevels->setVisible (false);
        for (auto* b : bar.getProcessingButtons())
            b->setVisible (demo);
        for (auto* b : bar.getSnapshotControls())
            b->setVisible (false);
        bar.zoomOutButton.setVisible (false);
        bar.zoomInButton.setVisible (false);
        bar.relativeGroupMixingButton.setVisible (currentScreen == groupScreen);
    }
    else
    {
        applyConnectedVisibility (blanked);
        updateDemoArrow();
    }

    // The second-function button: on a control surface outside demo mode only on CONFIG.
    const bool surface = deviceType == controlSurfaceType && ! demo;
    // Has to run after the states above, since it reads the volume slider's new visibility. With
    // the slider shown, the button is missing only on a control surface away from the
    // configuration screen; with it hidden, the button appears only on a control surface on that
    // screen.
    if (masterVolume->isVisible())
        bar.altButton.setVisible (! surface || currentScreen == configScreen);
    else
        bar.altButton.setVisible (surface && currentScreen == configScreen);

    // Comes last so that the overlay ends up above anything raised earlier, such as a newly
    // created tutorial. The pointer is null when no overlay exists.
    if (auto* overlay = overlayComponent.getComponent())
    {
        overlay->setBounds (getLocalBounds());
        overlay->toFront (false);
    }
}
