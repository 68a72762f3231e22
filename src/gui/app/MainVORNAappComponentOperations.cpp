// The window's small operations: deferred console-link steps on the multi-timer, the
// additional receive port, the remote-setup rule and the console-link switch, screen
// switching and the overlay, the cue-button rules, the custom-OSC preview and closing the
// window's pop-ups.

#include "MainVORNAappComponent.h"

#include "WindowTopBar.h"
#include "client/KnownUserRecord.h"
#include "messaging/AppSettings.h"
#include "gui/toolkit/ScreenCalls.h"
#include "messaging/ControlMessages.h"
#include "messaging/VornaLog.h"
#include "remote/RscOSCRemoteDevice.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    // Gathers the window's short operations that delay, switch or refuse something. Console-link
    // changes go through setConsoleLinkState, which sets sync direction and technician mode and
    // then lets updateRemoteSetupTimer bring timer 12 into line with them. Screen changes go
    // through setCurrentScreen, which redraws by way of updateFromState and drops a waiting
    // demo-stage request, so showStageWhenDemoConnects raises that request after the switch.
    constexpr int remoteSetupMs = 10000;
    constexpr int remoteSetupFastMs = 500;
    constexpr int customServerStopMs = 1000;
    constexpr int customServerPriority = 9;
    constexpr const char* customReceivePortKey = "customReceivePort";
}

//==============================================================================
// Each deferred step restarts its timer with the larger of the asked delay and its current
// interval, so that repeated requests keep moving it back.
void MainVORNAappComponent::scheduleDelayedRemap (int ms)
{
    // With timer 11 running at 2000 ms, a request for 500 ms restarts it at 2000; once it has
    // stopped, the same request starts it at 500.
    startTimer (11, juce::jmax (ms, isTimerRunning (11) ? getTimerInterval (11) : 0));
}

void MainVORNAappComponent::scheduleDelayedInit (int ms, int firstAux)
{
    // Zero or less keeps the start aux that an earlier call left, so a plain delay does not wipe
    // it.
    if (firstAux > 0)
        consoleInitStartAux = firstAux;
    startTimer (21, juce::jmax (ms, isTimerRunning (21) ? getTimerInterval (21) : 0));
}

void MainVORNAappComponent::scheduleDelayedRemoteEnable (int ms)
{
    startTimer (22, juce::jmax (ms, isTimerRunning (22) ? getTimerInterval (22) : 0));
}

//==============================================================================
int MainVORNAappComponent::getCustomReceivePort() const
{
    return customReceiveServer != nullptr ? customReceiveServer->getPort() : 0;
}

int MainVORNAappComponent::getCustomReceivePortSetting() const
{
    return getAppSettings()->getIntValue (customReceivePortKey, 0);
}

// Switches the server first and saves second. The result is that of writing the settings and does
// not tell whether the port opened.
bool MainVORNAappComponent::setCustomReceivePort (int port)
{
    openCustomReceivePort (port);

    auto* settings = getAppSettings();
    // Closing the port drops the key instead of storing 0; the getter's default gives the same 0
    // back.
    if (port < 1)
        settings->removeValue (customReceivePortKey);
    else
        settings->setValue (customReceivePortKey, port);

    return settings->saveIfNeeded();
}

void MainVORNAappComponent::openCustomReceivePort (int port)
{
    // The handler leaves the extra server before it stops: stopping disables every handler
    // it still lists, and this one is the window's own.
    if (customReceiveServer != nullptr)
    {
        customReceiveServer->removeHandler (this);
        customReceiveServer->stop (customServerStopMs);
        customReceiveServer.reset();
    }

    if (port <= 0)
        return;

    customReceiveServer = std::make_unique<OSCServer> (true);
    customReceiveServer->closeSocket();
    customReceiveServer->setPortAndAddHandler (this, port);
    customReceiveServer->start (customServerPriority);
}

//==============================================================================
bool MainVORNAappComponent::updateRemoteSetupTimer()
{
    // Timer 12 runs solely above adminMode with mapping mode 2. A running one is not restarted
    // here, since a restart would put off its next tick.
    if (connection->getTechnicianMode() <= adminMode || getDigiMappingMode() != 2)
        stopTimer (12);
    else if (! isTimerRunning (12))
        startTimer (12, remoteSetupMs);

    const int direction = getDigiSyncDirection();
    // While a remap is waiting, or an init with direction 4, the answer is false even if timer 12
    // runs, and its pace is left alone.
    if (isTimerRunning (11) || (isTimerRunning (21) && direction == 4))
        return false;

    // Direction 1 ticks every 500 ms, direction 4 every 10000. After the drop to 500 the interval
    // test fails, so repeated calls do not keep restarting the timer.
    if (direction == 1 && isTimerRunning (12) && getTimerInterval (12) >= remoteSetupMs)
        startTimer (12, remoteSetupFastMs);
    else if (direction == 4 && isTimerRunning (12) && getTimerInterval (12) < remoteSetupMs)
        startTimer (12, remoteSetupMs);

    return isTimerRunning (12);
}

bool MainVORNAappComponent::setConsoleLinkState (int kind)
{
    check3DiemRouting();

    // A template containing "lite" skips direction 1 and goes straight to 4. Direction and mode
    // are set before the link starts, so that it starts with the new values.
    const auto switchToSetupOrActive = [this]
    {
        autoDiGiCoMapState = 7;
        if (! getOscTemplate().contains ("lite"))
        {
            setDigiSyncDirection (1);
            VornaLog::write ("DEBUG: switching to REMOTE_SETUPMainVORNAappComponent:" + juce::String (__LINE__));
        }
        else
        {
            setDigiSyncDirection (4);
        }
        connection->setTechnicianMode (remoteMode);
        startConsoleLink (true);
    };

    switch (kind)
    {
        case 0:
            if (RemoteDeviceList::size() > 0)
                VornaLog::write ("INFO: STOPPING REMOTE: " + juce::String (__LINE__));
            stopRemoteDevices();
            sendToUnit (makePresetSelectMessage ("defaultOFF"));
            autoDiGiCoMapState = 7;
            setDigiSyncDirection (4);
            connection->setTechnicianMode (remoteMode);
            startConsoleLink (true);
            break;

        case 1:
            autoDiGiCoMapState = 7;
            autoMapFromConsole (false);
            break;

        case 2:
            switchToSetupOrActive();
            break;

        case 3:
            autoDiGiCoMapState = 0;
            autoMapFromConsole (true);
            break;

        // An unknown kind changes no link state, but the routing check above and the timer update
        // below still run.
        default:
            break;
    }

    return updateRemoteSetupTimer();
}

//==============================================================================
void MainVORNAappComponent::setCurrentScreen (int screen)
{
    // Cleared before the early return, so that choosing the screen already shown also cancels a
    // waiting jump to the stage.
    demoStagePending = false;

    if (screen == currentScreen)
        return;

    // Must be set before updateFromState, which refreshes by it. That method may call back here
    // with configScreen when the screen is not allowed; configScreen passes isScreenAllowed, so
    // the recursion ends there.
    currentScreen = screen;
    updateScreenButtons();
    updateScreenVisibility (false);
    updateFromState (true);
}

void MainVORNAappComponent::showStageWhenDemoConnects()
{
    setCurrentScreen (stageScreen);
    // Set last because setCurrentScreen clears it. updateFromState acts on it at the first refresh
    // that finds a connection.
    demoStagePending = ! connection->isConnected();
}

bool MainVORNAappComponent::isScreenAllowed (int screen) const
{
    return ! (screen == stageScreen && getConnectedDeviceType() == controlSurfaceType);
}

void MainVORNAappComponent::setOverlayComponent (juce::Component* component)
{
    overlayComponent = component;
    if (component == nullptr)
        return;

    component->setVisible (true);
    // addChildComponent leaves visibility as it is, hence the explicit setVisible. The bounds
    // follow the adding, as they are relative to the parent.
    addChildComponent (component);
    component->setBounds (getLocalBounds());
    component->toFront (true);
}

//==============================================================================
bool MainVORNAappComponent::areCueButtonsVisible()
{
    return connection->getTechnicianMode() >= engineerMode && connection->isConnected() && ! topBar->mixButtons.isEmpty()
           && topBar->mixButtons.getFirst()->isVisible();
}

bool MainVORNAappComponent::isCueModeButtonEnabled()
{
    const int mode = connection->getTechnicianMode();
    if (getConnectedDeviceType() == controlSurfaceType)
        return false;
    if (connection->getSelectedOutput() > 0 && connection->isMixChosenByUser())
        return false;
    // A button that is on stays usable whatever the mode, so that it can be switched off again;
    // the two refusals above still come first.
    if (topBar->cueModeButton.getToggleState())
        return true;
    if (auto current = connection->getCurrentKnownUser())
        if (current->getIntValue (KnownUserRecord::linkedOutput, 0) > 0)
            return true;
    return connection->userNameEndsWithBracket() ? mode >= adminMode : mode >= engineerMode;
}

// Applies the same refusals and mode thresholds as isCueModeButtonEnabled, without its exceptions
// for a switched-on button or a linked output.
bool MainVORNAappComponent::isTecCueModeButtonEnabled()
{
    const int mode = connection->getTechnicianMode();
    if (getConnectedDeviceType() == controlSurfaceType)
        return false;
    if (connection->getSelectedOutput() > 0 && connection->isMixChosenByUser())
        return false;
    return connection->userNameEndsWithBracket() ? mode >= adminMode : mode >= engineerMode;
}

//==============================================================================
void MainVORNAappComponent::dismissOpenPopups (juce::Component* root)
{
    if (root == nullptr)
        return;

    juce::PopupMenu::dismissAllActiveMenus();

    // Alert windows may live beside the window, in its parent.
    juce::Array<juce::Component*> roots { root };
    if (auto* parent = root->getParentComponent())
        roots.add (parent);

    std::function<void (juce::Component&)> walk = [&walk] (juce::Component& c)
    {
        if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
            box->hidePopup();

        if (auto* alert = dynamic_cast<juce::AlertWindow*> (&c))
            for (int i = 0; i < alert->getNumChildComponents(); ++i)
                if (auto* button = dynamic_cast<juce::Button*> (alert->getChildComponent (i)))
                    if (button->getName() == "Cancel")
                    {
                        // triggerClick posts the click instead of running it at once, so the
                        // dialog closes after this walk, through its own Cancel path.
                        button->triggerClick();
                        break;
                    }

        // Over a copy: a click may change the children.
        const auto children = c.getChildren();
        for (auto* child : children)
            walk (*child);
    };

    // The walk begins at the children; the root itself is reached through its parent, when it has
    // one.
    for (auto* r : roots)
        for (auto* child : r->getChildren())
            walk (*child);
}
