// The layout pass of a window: the mix-switch bar and cue buttons at the top, the screen
// buttons in the side bar, the screens in the content area, the master volume on the right
// and the row of help, snapshot, zoom and display-mode buttons at the bottom. It is the one
// place where this geometry is computed; paint reads the metrics it stores.

#include "MainVORNAappComponent.h"

#include "ConfirmationDialogComponent.h"
#include "ScreenSaver.h"
#include "WindowTopBar.h"
#include "gui/config/UserMenu.h"
#include "gui/mix/GroupLevels.h"
#include "gui/mix/LevelOverview.h"
#include "gui/mix/SliderGroup.h"
#include "gui/mix/StageLayout.h"
#include "gui/presets/DemoControl.h"
#include "gui/toolkit/MasterVolumeSlider.h"
#include "gui/toolkit/TutorialComponent.h"
#include "panel/controllerGUI.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    constexpr int kioskMode = 15;
    // Started at the end of each completed layout pass, for work that waits until the pass is
    // over.
    constexpr int deferredRefreshTimer = 18;

    // The layout runs on every size change, so the button is repainted only when its flags really
    // differ.
    void setConnectedEdges (juce::Button& button, int flags)
    {
        if (button.getConnectedEdgeFlags() != flags)
        {
            button.setConnectedEdges (flags);
            button.repaint();
        }
    }
}

// Sets the window size from which the look-and-feel's units come, so it must run before a layout
// reads the base unit, spacing or gap. Open alert windows are then fitted to the new size.
void MainVORNAappComponent::updateLayoutUnits()
{
    lookAndFeel.setWindowSize (getWidth(), getHeight());

    if (auto* parent = getParentComponent())
    {
        // The alerts looked for are children of this window's parent, that is siblings of the
        // window; without a parent there is nothing to adjust.
        for (auto* child : parent->getChildren())
        {
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (child))
            {
                alert->setCentreRelative (0.5f, 0.5f);
                // Adding and removing a custom component each make the alert window lay itself out
                // again, which is the whole purpose here. The alert doesn't own the component, so
                // it has to be taken out before this local variable ends. It was added last, hence
                // the last index.
                juce::Component relayout;
                alert->addCustomComponent (&relayout);
                alert->removeCustomComponent (alert->getNumCustomComponents() - 1);
            }
        }
    }
}

// Works in a fixed order: units, then metrics, then the screens, then the side bar and bottom row
// that read both, and at the end the buttons and visibility. A step moved ahead of the values it
// reads would use those of the previous pass.
void MainVORNAappComponent::layoutComponents()
{
    setVisible (true);
    updateLayoutUnits();

    metrics.demoLayout = connection->isDemoMode();
    laidOut = true;

    // The wait for the message thread is given up if the connection is told to stop, and the pass
    // then ends with the old bounds in place. Such a pass isn't counted in layoutPasses and starts
    // no deferred refresh.
    const juce::MessageManagerLock mml (connection.get());
    if (! mml.lockWasGained())
        return;

    const int W = getWidth(), H = getHeight();
    const int U = lookAndFeel.getBaseUnit(), M = lookAndFeel.getSpacing(), G = lookAndFeel.getGap();
    const int mode = connection->getTechnicianMode();
    // Must agree with placeSideBar, which shows room for the METER button above personalMode: four
    // buttons there, three otherwise.
    const int numSideButtons = mode > personalMode ? 4 : 3;

    // With W = 1000, U = 40, M = 10 and G = 4 the side bar is 100 wide, the content starts at 100
    // + 8 + 10 = 118 and is 1000 - 236 = 764 wide. The same margin is left on the right, where the
    // master volume goes.
    metrics.sideBarWidth = 2 * U + 2 * M;
    metrics.sideBarGap = G;
    metrics.sideBarInset = G;
    metrics.contentX = metrics.sideBarWidth + 2 * G + M;
    metrics.contentWidth = juce::jmax (0, W - 2 * metrics.contentX);
    metrics.topBarHeight = 0;
    metrics.contentHeight = H - M;
    metrics.buttonRowHeight = U;
    metrics.layoutGap = G;

    if (screenSaver != nullptr)
    {
        screenSaver->setBounds (getLocalBounds());
        screenSaver->toFront (false);
    }

    // The mix-switch row is one unit high, or takes no height with a simulator or in the demo
    // layout, and the content gains what it gives up.
    int h = U;
    if (simulator != nullptr || metrics.demoLayout)
    {
        topBar->mixSwitchViewport.setVisible (false);
        h = 0;
    }
    else
    {
        topBar->mixSwitchViewport.setVisible (true);
    }
    metrics.topBarHeight += h;
    metrics.contentHeight -= h;

    placeMixSwitchBar (h);

    // Takes off the bottom button row. With H = 600, U = 40 and M = 10 the height goes from 590 to
    // 550 for the mix-switch row and to 510 here. placeSideBar adds this unit back, so it relies
    // on the subtraction having been made.
    metrics.contentHeight -= U;
    const int x = metrics.contentX, y = metrics.topBarHeight, w = metrics.contentWidth;
    const int ch = juce::jmax (0, metrics.contentHeight);
    const bool bound = getUser() != nullptr;

    // The extra unit lets this page run down behind the bottom row, as it does for the level
    // overview and demo control below. The row's buttons are raised in placeBottomRow so that they
    // stay on top.
    userMenu->setBounds (x, y, w, ch + U);
    if (auto* stage = getStageLayout())
    {
        stage->setBounds (x, y, w, ch);
        stage->updateFromState (bound);
    }
    sliderGroup->setBounds (x, y, w, ch);
    sliderGroup->updateFromState (bound);
    if (simulator != nullptr)
    {
        // With a simulator the mix-switch row has no height, so y is 0 and the full H reaches the
        // window's bottom edge.
        simulator->setBounds (x, y, w, juce::jmax (0, H));
        simulator->updateFromState (bound);
    }
    levelOverview->setBounds (x, y, w, ch + U);
    levelOverview->updateFromState (bound);
    // Fills the right margin one spacing away from the content: in the example above it starts at
    // 1000 + 10 - 118 = 892 and its width of 108 ends at 1000.
    masterVolume->setBounds (W + M - metrics.contentX, y, juce::jmax (0, metrics.contentX - M), ch);
    // setBounds calls resized only when the size changes, so the explicit call lays out the inside
    // again when the units changed but the bounds didn't.
    masterVolume->resized();
    demoControl->setBarHeight (U);
    demoControl->setBounds (x, y, w, ch + U);
    groupLevels->setBounds (x, y, w, ch);
    groupLevels->updateFromState (bound);

    placeSideBar (numSideButtons);
    // Has to come after the master volume is placed, because the ALT button takes its position and
    // width from it.
    placeBottomRow (numSideButtons);

    // The overlay: the history over the CONFIG page, a strip at the bottom, or the centred
    // half of the window for what must be read.
    const auto menu = userMenu->getBounds();
    if (topBar->confirmationHistoryButton.getToggleState())
        confirmationDialog->setBounds (menu.getX(), menu.getY() + M, menu.getWidth(), juce::jmax (0, menu.getHeight() - M));
    else if (! confirmationDialog->isShowingError() && ! confirmationDialog->isShowingWarning())
        confirmationDialog->setBounds (menu.getX(), H - U - M, menu.getWidth(), U + 2 * M);
    else
        confirmationDialog->setBounds (getLocalBounds().withSizeKeepingCentre (juce::roundToInt (W / 2.0),
                                                                               juce::roundToInt (H / 2.0)));

    updateDemoArrow();
    topBar->arrowHint.setBounds (x + U, y, U, U);

    // In kiosk mode the tutorial covers the window except for the master volume's strip on the
    // right, which stays usable.
    if (mode == kioskMode && tutorial != nullptr)
    {
        tutorial->setBounds (0, 0, juce::jmax (0, W - masterVolume->getWidth()), H);
        tutorial->toFront (false);
    }

    topBarMeasured = true;
    ++layoutPasses;

    updateScreenButtons();
    updateScreenVisibility (false);
    // Starting a running timer resets it, so quick successive passes while a window is dragged
    // push the refresh back until 10 ms after the last one.
    startTimer (deferredRefreshTimer, 10);
    repaint();
}

void MainVORNAappComponent::placeMixSwitchBar (int h)
{
    auto& bar = *topBar;
    const int W = getWidth();
    const int M = lookAndFeel.getSpacing(), G = lookAndFeel.getGap();
    const int mode = connection->getTechnicianMode();
    const int k = bar.mixButtons.size();

    // Without mix buttons there is nothing to place, and the division by k below must not run.
    if (k >= 1)
    {
        // Below engineerMode each button is as wide as the window, so one mix shows at a time.
        // From engineerMode on, the buttons share the row up to the right margin: with W = 1000,
        // contentX = 118, M = 10 and four mixes each gets 862 / 4 = 215.
        const int m = mode < engineerMode ? W : (W - metrics.contentX - 2 * M) / k;
        const int r = mode < engineerMode ? 0 : metrics.contentX;
        bar.mixSwitchViewport.setBounds (0, 0, juce::jmax (0, W - r), h);

        // A button is at least 7% of the window and twice the row height wide. Sixteen mixes would
        // get 53 each, so they take max(70, 53, 80) = 80; the content is then 1280 wide and
        // scrolls in a viewport of 882.
        const int w = juce::jmax (juce::roundToInt (0.07 * W), m, 2 * h);
        const int bh = juce::jmax (0, h - G);
        bar.mixSwitchContent.setSize (w * k, bh);
        for (int i = 0; i < k; ++i)
            bar.mixButtons[i]->setBounds (i * w, 0, w, bh);
    }

    // The two cue buttons split the right margin above the master volume: (118 - 20) / 2 = 49
    // each, at 892 and, one gap further, at 945.
    const int cw = juce::jmax (0, (metrics.contentX - 2 * M) / 2);
    const int bh = juce::jmax (0, h - G);
    bar.cueModeButton.setBounds (W + M - metrics.contentX, 0, cw, bh);
    bar.tecCueModeButton.setBounds (bar.cueModeButton.getRight() + G, 0, cw, bh);
    setConnectedEdges (bar.cueModeButton, juce::Button::ConnectedOnTop);
    setConnectedEdges (bar.tecCueModeButton, juce::Button::ConnectedOnTop);
}

void MainVORNAappComponent::placeSideBar (int numButtons)
{
    const int U = lookAndFeel.getBaseUnit(), M = lookAndFeel.getSpacing(), G = lookAndFeel.getGap();
    const int mode = connection->getTechnicianMode();

    const int helpRoom = enableHelpButton->isVisible() ? M + U : 0;
    // The bar runs down beside the bottom row, so that unit is added back, less the room for a
    // visible help button. With a content height of 510 and U = 40, four buttons get (550 - 50) /
    // 4 = 125 each.
    metrics.sideButtonHeight = juce::jmax (0, (int) ((double) (metrics.contentHeight + U - helpRoom) / numButtons));

    const int t = metrics.topBarHeight, g = G, b = metrics.sideButtonHeight, half = g / 2;
    const int width = metrics.sideBarWidth;

    stageButton->setBounds (G, t + g - half, width, b);
    fadersButton->setBounds (G, t + 2 * g + b - half, width, b);

    // Counts the buttons above CONFIG, so that it moves up one place when METER isn't shown. Each
    // place is one button height plus one gap further down.
    int j = 2;
    if (meterButton != nullptr && mode > personalMode)
    {
        meterButton->setBounds (G, t + 3 * g + 2 * b - half, width, b);
        j = 3;
    }

    configButton->setBounds (G, t + (j + 1) * g + j * b - half, width, b);
    updateConfigButtonIcon();
}

void MainVORNAappComponent::placeBottomRow (int numButtons)
{
    auto& bar = *topBar;
    const int W = getWidth(), H = getHeight();
    const int U = lookAndFeel.getBaseUnit(), M = lookAndFeel.getSpacing(), G = lookAndFeel.getGap();
    const int y0 = H - M - U;

    // The two buttons share one position, so exactly one of them may be visible; the help flag
    // decides which.
    bar.keyboardShortcutButton.setVisible (isHelpFlagSet());
    bar.confirmationHistoryButton.setVisible (! isHelpFlagSet());

    enableHelpButton->setBounds (M, y0, U, U);
    bar.keyboardShortcutButton.setBounds (metrics.sideBarWidth - U - G, y0, U, U);
    bar.confirmationHistoryButton.setBounds (metrics.sideBarWidth - U - G, y0, U, U);

    // Each button is placed from the right edge of the one before, so the order of these lines
    // matters, and a width changed here moves all that follow.
    bar.snapshotTakeButton.setBounds (metrics.contentX, y0, U, U);
    bar.snapshotNameButton.setBounds (bar.snapshotTakeButton.getRight() + M, y0, 4 * U, U);
    bar.snapshotRecallButton.setBounds (bar.snapshotNameButton.getRight() + M, y0, U, U);
    bar.snapshotPreviousButton.setBounds (bar.snapshotRecallButton.getRight() + M, y0, U, U);
    bar.snapshotNextButton.setBounds (bar.snapshotPreviousButton.getRight() + M, y0, U, U);
    bar.zoomOutButton.setBounds (bar.snapshotNextButton.getRight() + 2 * M, y0, U, U);
    bar.zoomInButton.setBounds (bar.zoomOutButton.getRight() + M, y0, U, U);
    // Shares the place of the zoom-out button; which of the two is visible isn't settled here.
    bar.relativeGroupMixingButton.setBounds (bar.zoomOutButton.getX(), y0, U, U);

    // Four display-mode buttons, never wider than three units each.
    const int cell = (int) ((double) (W + M - bar.zoomInButton.getRight() - M * (numButtons - 1)) / numButtons);
    const int d = juce::jmax (0, juce::jmin (cell, lookAndFeel.getWideUnit()));
    const int e = metrics.demoLayout ? G : 0;
    // Counted back from the content's right edge, so the group of four ends there, or one gap
    // earlier in the demo layout.
    const int x0 = metrics.contentX + metrics.contentWidth - 4 * d - e;
    bar.monoButton.setBounds (x0, y0, d, U);
    bar.stereoButton.setBounds (x0 + d, y0, d, U);
    bar.threeDButton.setBounds (x0 + 2 * d, y0, d, U);
    bar.q7VButton.setBounds (x0 + 3 * d, y0, d, U);
    bar.monoButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    bar.stereoButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    bar.threeDButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    bar.q7VButton.setConnectedEdges (juce::Button::ConnectedOnLeft);

    bar.altButton.setBounds (masterVolume->getX(), y0, juce::jmax (0, masterVolume->getWidth() - M), U);
    const bool surface = getConnectedDeviceType() == controlSurfaceType;
    // With a control surface connected outside the demo layout, the button shows on the CONFIG
    // screen alone. In all other cases it follows the master volume's visibility.
    bar.altButton.setVisible ((! metrics.demoLayout && surface && currentScreen == configScreen)
                              || (masterVolume->isVisible() && (metrics.demoLayout || ! surface)));

    // Needed because some pages reach down behind this row and would cover it. The screen saver
    // may not exist, hence the null check; false keeps the keyboard focus where it is.
    for (juce::Component* c : { (juce::Component*) &bar.monoButton, (juce::Component*) &bar.stereoButton,
                                (juce::Component*) &bar.threeDButton, (juce::Component*) &bar.q7VButton,
                                (juce::Component*) &bar.altButton, (juce::Component*) screenSaver.get(),
                                (juce::Component*) &bar.snapshotTakeButton, (juce::Component*) &bar.snapshotNameButton,
                                (juce::Component*) &bar.snapshotRecallButton,
                                (juce::Component*) &bar.snapshotPreviousButton,
                                (juce::Component*) &bar.snapshotNextButton, (juce::Component*) &bar.zoomOutButton,
                                (juce::Component*) &bar.zoomInButton, (juce::Component*) &bar.relativeGroupMixingButton })
        if (c != nullptr)
            c->toFront (false);
}
