// The console link's operations that the window's behaviour calls: starting and stopping the
// external-control remotes, their re-initialisation and the console-mapping requests. The
// remotes themselves (templates, translators, MIDI) come with the external control.

#include "MainVORNAappComponent.h"

#include "gui/toolkit/ScreenCalls.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "remote/RscOSCRemoteDevice.h"

namespace
{
    constexpr juce::uint32 listLockMs = 2000;
}

void MainVORNAappComponent::startRemoteDevices (bool force)
{
    ScreenCalls::note ("MainVORNAappComponent::startRemoteDevices " + juce::String (force ? "true" : "false"));
}

void MainVORNAappComponent::stopRemoteDevices()
{
    if (RemoteDeviceList::size() > 0)
        VornaLog::write ("INFO: STOPPING REMOTE: " + juce::String (__LINE__));

    removeAddressPrefix ("/ZX");

    // The remotes are taken out under the list's write lock; their owners delete them.
    for (auto* remote : RemoteDeviceList::removeAll (listLockMs))
        remote->setEnabled (false);
}

void MainVORNAappComponent::startConsoleLink (bool force)
{
    if (! getAddressPrefixes().contains ("/ZX"))
        addAddressPrefix ("/ZX");

    connection->requestListOfSnapshots();
    postCommandMessage (force ? 322 : 321);
}

void MainVORNAappComponent::reinitRemoteDevices()
{
    if (RemoteDeviceList::size() == 0)
        return;

    {
        const ReadLockTryGuard guard (RemoteDeviceList::getLock(), listLockMs);
        if (! guard.isEntered())
            return;

        for (int i = 0; i < RemoteDeviceList::size(); ++i)
            if (auto* remote = getRemoteDevice (i))
                remote->handleOSC (SenderClassifier::remoteSender, oscpkt::Message ("/init"), OscAddress ("/init"), false);
    }

    scheduleDelayedInit (10, 0);
}

void MainVORNAappComponent::check3DiemRouting()
{
    ScreenCalls::note ("MainVORNAappComponent::check3DiemRouting");
}

void MainVORNAappComponent::autoMapFromConsole (bool goActive)
{
    ScreenCalls::note ("MainVORNAappComponent::autoMapFromConsole " + juce::String (goActive ? "true" : "false"));
}

void MainVORNAappComponent::updateConfigButtonSkin()
{
    ScreenCalls::note ("MainVORNAappComponent::updateConfigButtonSkin");
}

void MainVORNAappComponent::showConsoleDetectedDialog()
{
    ScreenCalls::note ("MainVORNAappComponent::showConsoleDetectedDialog");
}

void MainVORNAappComponent::showAutoMappingDialog()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        postCommandMessage (323);
        return;
    }

    ScreenCalls::note ("MainVORNAappComponent::showAutoMappingDialog");
}
