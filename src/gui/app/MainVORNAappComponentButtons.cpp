// The window's one click handler: screen buttons (with the second pages and the long
// presses), the snapshot, zoom, relative-group-mixing and display-mode buttons, the cue
// buttons, help, message history, "2nd/alt" and the mix buttons.

#include "MainVORNAappComponent.h"

#include "ShortcutKeys.h"
#include "WindowTopBar.h"
#include "client/KnownUserRecord.h"
#include "gui/config/UserMenu.h"
#include "gui/mix/SliderGroup.h"
#include "gui/mix/StageLayout.h"
#include "gui/presets/PresetScreen.h"
#include "gui/toolkit/InfoImageButton.h"
#include "gui/toolkit/RscDrawableButton.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    // A mix button held this long or longer does not switch, and a "2nd/alt" click with the button
    // up later than this after its last press drops the latch.
    constexpr juce::uint32 shortPressMs = 200;
    // Once a release is older than this, its press no longer counts for a click.
    constexpr juce::uint32 stalePressMs = 100;
    constexpr const char* mixButtonName = "FastUserSwitch";
    constexpr const char* displayModeAddress = "/VORNAgorvel/user/mode";
    const char* const closeSimulatorKeys = "SHIFT + CMD + CTL + ALT + C";

}

//==============================================================================
void MainVORNAappComponent::buttonStateChanged (juce::Button* button)
{
    // The press times that the long presses, the mix buttons and "2nd/alt" measure.
    const auto now = VornaTime::getMillisecondCounter();

    if (button->getState() == juce::Button::buttonDown)
    {
        // A down state reported again during the same press keeps the first press time, so a long
        // press is measured from its start. Another button, or a release already noted, begins a
        // new press.
        if (pressedButton != button || releaseTime != 0)
        {
            pressedButton = button;
            pressTime = now;
            releaseTime = 0;
        }

        // Kept apart from pressTime, which the next button pressed overwrites.
        if (button == &topBar->altButton)
            altPressTime = now;
    }
    else if (button == pressedButton && releaseTime == 0)
    {
        // Only the first state after the press that is not down counts as the release; later hover
        // changes find releaseTime set and leave it alone.
        releaseTime = now;
    }
}

// Works while the button is still held as well as just after its release. Pressed at 1000 and
// released at 1150, it gives 150 when asked at 1160, but 0 when asked at 1300. A button that was
// not the last one pressed also gives 0, so a click made by code or keyboard counts as short.
juce::uint32 MainVORNAappComponent::getPressDuration (const juce::Button* button) const
{
    if (button != pressedButton)
        return 0;

    const auto now = VornaTime::getMillisecondCounter();
    if (releaseTime == 0)
        return now - pressTime;

    // A press released long ago belongs to an earlier click.
    return now - releaseTime > stalePressMs ? 0 : releaseTime - pressTime;
}

//==============================================================================
void MainVORNAappComponent::buttonClicked (juce::Button* button)
{
    handleButtonClick (button);

    auto& bar = *topBar;
    const bool screenButton = button == stageButton.get() || button == fadersButton.get()
                           || button == configButton.get() || button == meterButton.get();

    // A dialog's own buttons: their results are the dialog's, nothing else acts here.
    if (auto* parent = button->getParentComponent();
        parent != nullptr && (parent == mainDialog.get() || parent == passwordDialog.get()))
        return;

    // The front-panel simulator closes before a screen button acts.
    if (simulator != nullptr && screenButton)
        keyPressed (ShortcutKeys::forDescription (closeSimulatorKeys), this);

    // These come before the toggle check below because several of them, such as the cue buttons
    // and help, must also act on the click that turns them off.
    if (handleDirectButton (button))
        return;

    // Any other kind of button casts to null here, so the list must not hold null entries.
    if (button->getName() == mixButtonName || bar.mixButtons.contains (dynamic_cast<InfoImageButton*> (button)))
    {
        selectMix (*button);
        return;
    }

    if (button == &bar.confirmationHistoryButton)
    {
        // The history replaces the CONFIG page while it is on.
        updateScreenVisibility (false);
        toggleConfirmationHistory();
        return;
    }

    // The rest act only when the click left them on.
    if (! button->getToggleState())
        return;

    const auto pressed = getPressDuration (button);
    // Both ends are exclusive and count in units of buttonRepeatDelay: were that 500, longPress
    // (3, 6) would accept 1501 to 2999 ms. A press held beyond the upper end acts like an ordinary
    // click again.
    const auto longPress = [pressed] (int from, int to)
    {
        return pressed > (juce::uint32) (from * buttonRepeatDelay) && pressed < (juce::uint32) (to * buttonRepeatDelay);
    };

    const int mode = connection->getTechnicianMode();
    const bool surface = isConnectedDeviceType (controlSurfaceType);

    if (button == stageButton.get())
    {
        // 0 takes the mode from the user. This must run before the indicator count is read below,
        // or the choice of page would rest on an outdated count.
        updateStagePageCount (0);
        auto* stage = getStageLayout();
        // Clicks on the STAGE button alternate: the first opens page 1, the next page 2 if there
        // are two pages, and the one after finds view mode 1 and returns to page 1. Coming from
        // another screen starts at page 1.
        const bool second = stage != nullptr && stage->getViewMode() == 0 && currentScreen == stageScreen
                         && stageButton->getIndicatorCount() == 2;
        if (stage != nullptr)
            stage->setViewMode (second ? 1 : 0);
        stageButton->setCurrentPage (second ? 2 : 1);
        showCommandScreen (stageScreen);
    }
    else if (button == fadersButton.get())
    {
        // The second page is a screen of its own, so after it currentScreen is groupScreen and the
        // next click leads back to the faders. With a control surface connected there is only one
        // page.
        const bool second = currentScreen == fadersScreen && ! surface;
        fadersButton->setIndicatorCount (surface ? 1 : 2);
        fadersButton->setCurrentPage (second ? 2 : 1);

        if (second)
        {
            showCommandScreen (groupScreen);
        }
        else
        {
            showCommandScreen (fadersScreen);
            sliderGroup->scrollToGroup (0, false);
        }
    }
    else if (button == meterButton.get())
    {
        // Both the press length and admin mode are needed; otherwise even a long press just shows
        // the meters.
        if (longPress (3, 6) && mode == adminMode)
            openMaintenanceDialog();
        else
            showCommandScreen (meterScreen);
    }
    else if (button == configButton.get())
    {
        // While the first run is pending, a short click opens the wizard too.
        if (longPress (2, 6) || timerState.firstRunWizardPending)
            openUserModeWizard();
        else
            showCommandScreen (configScreen);
    }
    else if (button == &bar.monoButton || button == &bar.stereoButton || button == &bar.threeDButton
             || button == &bar.q7VButton)
    {
        // These numbers are sent to the unit as they are, and updateStagePageCount gives 3 and 4 a
        // second stage page.
        const int displayMode = button == &bar.monoButton ? 1 : button == &bar.stereoButton ? 2
                              : button == &bar.threeDButton  ? 3 : 4;
        setDisplayMode (displayMode);
    }

    updateScreenButtons();
}

// Returns true when the button is one of those handled here, even if nothing could be done for
// lack of a preset page or a stage; buttonClicked then stops. False lets it try the mix and screen
// buttons.
bool MainVORNAappComponent::handleDirectButton (juce::Button* button)
{
    auto& bar = *topBar;
    auto* presets = userMenu != nullptr ? userMenu->getPresetPage() : nullptr;

    if (button == &bar.snapshotTakeButton)
    {
        // In Personal mode the mix's own snapshots count, else those of the processor's show.
        const int known = connection->getTechnicianMode() == personalMode ? connection->getUserList().getNumSnapshots()
                                                                           : connection->getNumSnapshots();
        if (presets != nullptr)
            presets->takeSnapshot (false);
        connection->requestListOfSnapshots();
        bar.snapshotNameButton.setEnabled (true);
        bar.snapshotRecallButton.setEnabled (true);
        // The count was read before the new snapshot was taken. If it was 0, the new one is the
        // only one and there is nothing to step to.
        bar.snapshotNextButton.setEnabled (known > 0);
        bar.snapshotPreviousButton.setEnabled (known > 0);
    }
    else if (button == &bar.snapshotNextButton || button == &bar.snapshotPreviousButton)
    {
        if (presets != nullptr)
        {
            if (button == &bar.snapshotNextButton)
                presets->recallNextSnapshot();
            else
                presets->recallPreviousSnapshot();
        }
        connection->requestListOfSnapshots();
    }
    else if (button == &bar.snapshotRecallButton)
    {
        if (presets != nullptr)
            presets->recallSnapshot (presets->getActiveSnapshotIndex());
    }
    else if (button == &bar.snapshotNameButton)
    {
        // CONFIG > PRESET.
        configButton->setToggleState (true, juce::dontSendNotification);
        // The toggle has to be on first, since buttonClicked ignores a screen button that is off.
        // The last press belongs to the name button, so this click measures 0 and is not taken for
        // a long press.
        buttonClicked (configButton.get());
        if (userMenu != nullptr)
        {
            auto& tab = userMenu->getPresetTabButton();
            if (tab.isVisible())
                tab.triggerClick();
            // triggerClick only posts its click, so this message is posted after it and handled
            // after it, once the current click has returned.
            userMenu->postCommandMessage (UserMenu::forcedRefreshCommand);
        }
    }
    else if (button == &bar.relativeGroupMixingButton)
    {
        setRelativeGroupMixing (! isRelativeGroupMixing());
    }
    else if (button == &bar.zoomOutButton || button == &bar.zoomInButton)
    {
        const bool out = button == &bar.zoomOutButton;
        const bool second = isSecondFunctionActive();

        // Zooming out puts more sliders on a page, 1 or with the second function 10; zooming in
        // takes as many away. On the stage the factors are 0.9 and 1.1, or 0.5 and 2.0. Only the
        // second pair cancels out exactly, as 0.9 times 1.1 is 0.99. Other screens ignore the
        // click.
        if (currentScreen == fadersScreen)
            sliderGroup->changeSlidersPerPage ((second ? 10 : 1) * (out ? 1 : -1));
        else if (currentScreen == stageScreen)
            if (auto* stage = getStageLayout())
                stage->scaleInstrumentSize (out ? (second ? 0.5f : 0.9f) : (second ? 2.0f : 1.1f));
    }
    else if (button == &bar.cueModeButton)
    {
        setMusicianCue (button->getToggleState());
    }
    else if (button == &bar.tecCueModeButton)
    {
        setEngineerCue (button->getToggleState());
    }
    else if (button == enableHelpButton.get())
    {
        setHelpFlag (enableHelpButton->getToggleState());
        updateHelpMode();
        repaint();
        layoutComponents();
    }
    else if (button == &bar.altButton)
    {
        // The latch follows each press at once; a click that reaches the button while it is
        // not held (from the keyboard) long after its last press leaves it off.
        setAltLatch (button->getToggleState());
        // With the last press at 1000 and the button up, a click at 1150 keeps the toggle as it
        // is, while one at 1300 is 300 ms late and switches both latch and button off.
        if (! button->isDown() && VornaTime::getMillisecondCounter() - altPressTime > shortPressMs)
        {
            setAltLatch (false);
            button->setToggleState (false, juce::dontSendNotification);
        }
    }
    else
    {
        return false;
    }

    return true;
}

void MainVORNAappComponent::selectMix (juce::Button& button)
{
    // Nothing while a switch is still on its way, nor for a held button.
    if (connection->getSelectedOutput() > 0 && connection->isMixChosenByUser())
        return;

    // A click without a recent press measures 0 and passes.
    if (getPressDuration (&button) >= shortPressMs)
        return;

    if (isSecondFunctionActive() && isConnectedDeviceType (controlSurfaceType))
    {
        // The processor and mix that the control surface's own settings name.
        const auto settings = getRemoteAppSettings();
        // Without a user name no connection is made, but the refresh and the clocks below still
        // run.
        if (settings.containsKey ("UserName"))
            connection->connectToDevice (juce::IPAddress (settings.getValue ("IP", {})), settings.getIntValue ("Port", 9110),
                                         settings.getIntValue ("UserID", 0), {});
    }
    else if (auto* record = dynamic_cast<juce::PropertySet*> (&button))
    {
        // A mix button carries its own target as properties. A button that is not a PropertySet
        // connects to nothing.
        connection->connectToDevice (juce::IPAddress (record->getValue (KnownUserRecord::address, {})),
                                     record->getIntValue (KnownUserRecord::port, 0),
                                     record->getIntValue (KnownUserRecord::output, 0), {});
    }

    updateScreenVisibility (true);

    const auto now = VornaTime::getApproximateMillisecondCounter();
    // The three clocks start from the click and are started once more when USERCHANGED is
    // reported.
    timerState.lastReconnectTime = now;
    timerState.lastUserSwitchCheck = now;
    mixSwitchClock = now;

    if (monitorLinkOutput != 0)
        startMonitorLink();

    // Keep the clicked button in view.
    auto& viewport = topBar->mixSwitchViewport;
    const int w = viewport.getWidth();
    const int vx = viewport.getViewPositionX();
    const int bx = button.getX(), bw = button.getWidth(), by = button.getY();
    // The view stays put while the button's left edge lies between these marks. With w = 500, vx =
    // 300 and a button 80 wide at 350, the edge is left of 300 + 100, so the view moves to 350 +
    // 40 - 100 = 290 and the button's centre sits on the 20 % mark.
    const int r8 = juce::roundToInt (0.8 * w), r2 = juce::roundToInt (0.2 * w);

    if (bx > vx + r8)
        viewport.setViewPosition (bx - bw / 2 - r8, by);
    else if (bx < vx + r2 && topBar->mixButtons.size() > 1)
        viewport.setViewPosition (bx + bw / 2 - r2, by);
}

//==============================================================================
void MainVORNAappComponent::showCommandScreen (int screen)
{
    // Neither call below is given the screen, so it has to be set before them.
    currentScreen = screen;
    updateScreenVisibility (false);
    updateFromState (true);
}

void MainVORNAappComponent::setDisplayMode (int displayMode)
{
    auto* stage = getStageLayout();
    oscpkt::Message m (displayModeAddress);
    m.pushInt32 (displayMode);
    if (stage != nullptr)
        stage->sendToUnit (m);
    else
        sendToUnit (m);

    // Only ever grows: going from mode 3 back to 1 leaves it at 3.
    highestDisplayModeUsed = juce::jmax (highestDisplayModeUsed, displayMode);
    updateDemoArrow();
    // The mode is passed on because the user record is changed only afterwards; 0 would read the
    // old mode here.
    updateStagePageCount (displayMode);

    if (auto* user = stage != nullptr ? stage->getUser() : getUser())
        user->setMode (displayMode);
}

// 0 asks for the user's current mode. Without a user it stays 0, which means one page.
void MainVORNAappComponent::updateStagePageCount (int displayMode)
{
    auto* stage = getStageLayout();
    if (displayMode == 0)
        if (auto* user = stage != nullptr ? stage->getUser() : getUser())
            displayMode = user->getMode();

    const int pages = displayMode < 3 ? 1 : 2;
    // An unchanged count ends here and spares the full refresh below.
    if (stageButton->getIndicatorCount() == pages)
        return;

    stageButton->setIndicatorCount (pages);
    // Going from mode 3 to 1 removes the second page, so a stage still showing it must return to
    // the first.
    if (stage != nullptr && stage->getViewMode() == 1 && displayMode < 3)
        stage->setViewMode (0);

    updateFromState (true);
}

//==============================================================================
void MainVORNAappComponent::toggleConfirmationHistory()
{
    // Switching the history off shows what is still pending, looked for again.
    confirmationDialog->recheckPending();
    refreshConfirmation();
}
