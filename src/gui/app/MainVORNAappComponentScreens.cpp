// What a window paints itself, how it follows resizing (one delayed layout pass per burst
// of size changes) and how the screen and display-mode buttons follow the current screen.

#include "MainVORNAappComponent.h"

#include "WindowTopBar.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/RscDrawableButton.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    // Milliseconds handed to delayedResizer on each size change.
    constexpr int resizeDelayMs = 200;

    // A rectangle whose two top corners are rounded, each corner a cubic curve with its
    // handles at 0.45 of the radius from the corner.
    juce::Path makeTab (juce::Rectangle<float> r, float radiusX, float radiusY)
    {
        // With a radius of 20 the curve meets the edges 20 from the corner and its handles sit 9
        // from it (20 * 0.45). The outline starts at the bottom left and runs clockwise;
        // closeSubPath adds the square bottom edge. Radii above half the width or height would
        // make the straight pieces run backwards, so the caller caps them.
        constexpr float handle = 0.45f;
        juce::Path p;
        p.startNewSubPath (r.getX(), r.getBottom());
        p.lineTo (r.getX(), r.getY() + radiusY);
        p.cubicTo (r.getX(), r.getY() + radiusY * handle, r.getX() + radiusX * handle, r.getY(), r.getX() + radiusX,
                   r.getY());
        p.lineTo (r.getRight() - radiusX, r.getY());
        p.cubicTo (r.getRight() - radiusX * handle, r.getY(), r.getRight(), r.getY() + radiusY * handle, r.getRight(),
                   r.getY() + radiusY);
        p.lineTo (r.getRight(), r.getBottom());
        p.closeSubPath();
        return p;
    }
}

// Does no layout itself. It passes the new size to the look and feel, hides the window, notes the
// time and triggers delayedResizer, so child positions and metrics may still belong to the old
// size when this returns.
void MainVORNAappComponent::resized()
{
    lookAndFeel.setWindowSize (getWidth(), getHeight());
    setVisible (false);
    lastResizeTime = (double) VornaTime::getApproximateMillisecondCounter();
    delayedResizer.trigger (resizeDelayMs);
}

void MainVORNAappComponent::paint (juce::Graphics& g)
{
    // Set before anything is drawn, because paintDemoTab takes its base unit, spacing and gap from
    // the look and feel.
    lookAndFeel.setWindowSize (getWidth(), getHeight());

    if (! isHelpFlagSet() && topBar->keyboardShortcutButton.isVisible())
        topBar->keyboardShortcutButton.setVisible (false);

    g.fillAll (isGuiTestModeActive() ? getErrorColour() : getBackgroundColour());

    // The side bar starts below the top bar but is given the full window height; the surplus falls
    // below the window and is clipped.
    g.setColour (getMainMenuColour());
    g.fillRect (0, metrics.topBarHeight, metrics.sideBarWidth, getHeight());

    paintDemoTab (g);

    if (connection->getTechnicianMode() >= engineerMode)
    {
        // Keeps at least one pixel row of the bar. The value is stored in metrics, so later
        // readers see 1 as well, while the side bar above was drawn with the earlier value.
        if (metrics.topBarHeight < 2)
            metrics.topBarHeight = 1;
        g.setColour (getUserBarColour());
        g.fillRect (0, 0, getWidth(), metrics.topBarHeight);
    }
}

// Draws only while connected in demo mode. The shape depends on laidOut: a rounded tab behind the
// button row, or a plain strip near the bottom edge.
void MainVORNAappComponent::paintDemoTab (juce::Graphics& g)
{
    if (connection == nullptr || ! connection->isConnected() || ! connection->isDemoMode())
        return;

    const int H = getHeight();
    const int U = lookAndFeel.getBaseUnit(), M = lookAndFeel.getSpacing(), G = lookAndFeel.getGap();

    if (laidOut)
    {
        if (currentScreen != stageScreen && currentScreen != fadersScreen && currentScreen != groupScreen)
            return;

        // The tab ends exactly at the window's bottom edge. With a height of 800, spacing 10 and a
        // button row of 40, it is 60 high and starts at 740.
        const float tabHeight = (float) (2 * M + metrics.buttonRowHeight);
        const juce::Rectangle<float> tab ((float) metrics.contentX, (float) (H - metrics.buttonRowHeight - 2 * M),
                                          (float) metrics.contentWidth, tabHeight);
        const float scale = getThemeScale();
        g.setColour (getMainMenuColour());
        g.fillPath (makeTab (tab, juce::jmin (tab.getWidth() / 2.0f, scale), juce::jmin (tabHeight / 2.0f, scale)));
    }
    else if (currentScreen == stageScreen || currentScreen == fadersScreen)
    {
        // With a height of 800, base unit 20 and gap 5, the strip starts at 755, is 25 high and
        // ends at 780, one base unit above the bottom edge.
        g.setColour (getMainMenuTextColour());
        g.fillRect (metrics.contentX, H - 2 * U - G, metrics.contentWidth, G + U);
    }
}

void MainVORNAappComponent::updateScreenButtons()
{
    // May be called from the connection's thread: the lock gives up when that thread is told to
    // exit, and then no button is touched. Waiting without that way out could deadlock a shutdown.
    const juce::MessageManagerLock mml (connection.get());
    if (! mml.lockWasGained())
        return;

    // No toggle here sends a notification, so following the screen does not set off the buttons'
    // own click actions. The group screen has no button of its own in this set and lights the
    // faders button.
    stageButton->setToggleState (currentScreen == stageScreen, juce::dontSendNotification);
    fadersButton->setToggleState (currentScreen == fadersScreen || currentScreen == groupScreen,
                                  juce::dontSendNotification);
    configButton->setToggleState (currentScreen == configScreen, juce::dontSendNotification);
    meterButton->setToggleState (currentScreen == meterScreen, juce::dontSendNotification);

    auto& bar = *topBar;
    bar.altButton.setToggleState (isSecondFunctionActive(), juce::dontSendNotification);

    // On other screens the mode buttons keep their last state. Without a user the mode counts as
    // 0, which matches none of the four, so all go off; mode 2 lights the stereo button alone.
    if (currentScreen == stageScreen || currentScreen == fadersScreen)
    {
        const int mode = getUser() != nullptr ? getUser()->getMode() : 0;
        bar.threeDButton.setToggleState (mode == 3, juce::dontSendNotification);
        bar.stereoButton.setToggleState (mode == 2, juce::dontSendNotification);
        bar.monoButton.setToggleState (mode == 1, juce::dontSendNotification);
        bar.q7VButton.setToggleState (mode == 4, juce::dontSendNotification);
    }
}

//==============================================================================
// The front panel reads the local arrays: the first block of the in-process engine's
// input meters and of its output meters.
float MainVORNAappComponent::getAmbMicLevel (int index) const
{
    return getLocalChannelLevel (index);
}

float MainVORNAappComponent::getMasterMeterLevel (int index) const
{
    return getLocalOutputLevel (index);
}
