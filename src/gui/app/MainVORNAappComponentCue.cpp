// Cue modes: the musician cue links the processor's monitor output to one mix, the engineer
// cue assigns the processor's cue output to the mix the window has selected.

#include "MainVORNAappComponent.h"

#include "WindowTopBar.h"
#include "client/KnownUserRecord.h"
#include "messaging/AppSettings.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    constexpr const char* linkMonitorOutputAddress = "/VORNAgorvel/user/LinkMonitorOutput";
    constexpr const char* assignCueOutAddress = "/VORNAgorvel/control/AssignCueOut";
    // Exclusive upper limit for the target's port in sendCueMessage: 11999 is still sent to, 12000
    // is not.
    constexpr int firstRefusedPort = 12000;

    void wait (int ms)
    {
        juce::Thread::sleep (ms);
    }
}

// The two destinations are independent. An unset target address or a port of 12000 and above
// silently skips the target, but the secondaries are still served if asked for.
void MainVORNAappComponent::sendCueMessage (const char* address, int value, bool toTarget, bool toSecondaries)
{
    oscpkt::Message m (address);
    m.pushInt32 (value);

    if (toTarget)
    {
        const auto target = connection->getTargetAddress();
        const int port = connection->getTargetPort();
        if (target != juce::IPAddress() && port < firstRefusedPort)
            sendToUnit (m);
    }

    if (toSecondaries)
        connection->sendToSecondaryDevices (m, false, 0);
}

// Acts according to cueMode, so callers set the mode first; in mode 0 nothing is sent.
void MainVORNAappComponent::startMonitorLink()
{
    if (cueMode == 1)
    {
        // A link that exists keeps its mix, also after a switch to another one.
        if (monitorLinkOutput == 0)
            if (auto* bound = getUser())
                monitorLinkOutput = bound->getMixNumber();

        wait (cueLinkWaitMs);
        sendCueMessage (linkMonitorOutputAddress, monitorLinkOutput, true, false);
    }
    else if (cueMode == 2)
    {
        // -1 marks the engineer cue, which has no mix to return to. The target is assigned first,
        // and after a pause the secondaries get 0, so that only the target keeps the cue.
        monitorLinkOutput = -1;
        sendCueMessage (assignCueOutAddress, connection->getSelectedOutput(), true, false);
        wait (cueAssignWaitMs);
        sendCueMessage (assignCueOutAddress, 0, false, true);
    }
}

// Needs the old cueMode to choose the message to undo, so the mode may be cleared only afterwards.
void MainVORNAappComponent::stopMonitorLink()
{
    monitorLinkOutput = 0;

    if (cueMode == 1)
    {
        sendCueMessage (linkMonitorOutputAddress, 0, true, false);
    }
    else if (cueMode == 2)
    {
        sendCueMessage (assignCueOutAddress, 0, true, false);
        wait (cueAssignWaitMs);
        sendCueMessage (assignCueOutAddress, 0, false, true);
    }
}

void MainVORNAappComponent::endCue (bool alwaysSwitchBack)
{
    // Saved first, because stopMonitorLink sets the member to 0. With a saved 3 the window returns
    // to mix 3; with -1 it switches only if alwaysSwitchBack is set.
    const int m = monitorLinkOutput;
    stopMonitorLink();
    wait (cueLinkWaitMs);
    if (alwaysSwitchBack || m >= 1)
        connection->switchUser (m, false);
    cueMode = 0;
    getAppSettings()->setValue ("CueMode", cueMode);
}

void MainVORNAappComponent::setMusicianCue (bool on)
{
    auto& bar = *topBar;

    if (on)
    {
        if (cueMode == 2)
        {
            // Changed without a notification, since the next call ends the other cue itself. That
            // call must come while cueMode is still 2, and it leaves the mode at 0.
            bar.tecCueModeButton.setToggleState (false, juce::dontSendNotification);
            setEngineerCue (false);
        }

        if (connection->userNameEndsWithBracket() && connection->getTechnicianMode() >= adminMode)
        {
            // A cascaded mix cannot carry the link: end it at once and leave the mode as it was.
            const int previous = cueMode == 1 ? 0 : cueMode;
            // Set only for the two calls below, which pick their messages by cueMode. The settings
            // are not written, and an earlier mode of 1 ends as 0.
            cueMode = 1;
            startMonitorLink();
            stopMonitorLink();
            cueMode = previous;
            bar.cueModeButton.setToggleState (false, juce::dontSendNotification);
            bar.cueModeButton.setEnabled (false);
            connection->removeCurrentKnownUserValue (KnownUserRecord::linkedOutput);
        }
        else
        {
            cueMode = 1;
            getAppSettings()->setValue ("CueMode", cueMode);
            startMonitorLink();
        }
    }
    else
    {
        endCue (true);
    }

    rebuildMixButtons();
    updateScreenVisibility (false);
}

void MainVORNAappComponent::setEngineerCue (bool on)
{
    auto& bar = *topBar;

    if (on)
    {
        // The musician cue is ended before the mode becomes 2; otherwise endCue would undo the cue
        // assignment and leave the monitor link in place.
        if (cueMode == 1)
        {
            bar.cueModeButton.setToggleState (false, juce::dontSendNotification);
            setMusicianCue (false);
        }

        cueMode = 2;
        getAppSettings()->setValue ("CueMode", cueMode);
        startMonitorLink();
    }
    else
    {
        // The engineer cue's link is -1: no mix to go back to.
        endCue (false);
    }

    rebuildMixButtons();
    updateScreenVisibility (false);
}
