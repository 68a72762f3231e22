/*
 * Loads one show on a pool thread and, if asked to notify, announces the result. The read comes
 * first, so that the broadcast and the post-load commands act on the new state, and completion is
 * reported last.
 */
#include "LoadThread.h"

#include "BinauralMonitor.h"
#include "PostLoadCommands.h"
#include "messaging/ControlMessages.h"
#include "server/RscOSCDeviceListAdvanced.h"

// The engine and the device list are held as plain pointers and must outlive the job. The client
// is held weakly, as it may disappear during the load.
LoadThread::LoadThread (const juce::String& showName, BinauralMonitor* owner, const juce::StringArray& loadOptions,
                        RscOSCDevice* requestingClient, RscOSCDeviceListAdvanced* list,
                        const ClientIdentity::DelegatedRights& rights)
    : VornaPoolJob ("LoadThread" + showName),
      name (showName), engine (owner), options (loadOptions), client (requestingClient), deviceList (list),
      requesterRights (rights)
{
}

VornaPoolJob::JobStatus LoadThread::runJob()
{
    if (engine == nullptr)
        return jobHasFinished;

    engine->readShowFile (name, options, client.get(), deviceList);

    if (notify)
    {
        if (deviceList != nullptr)
            deviceList->scheduleUserListBroadcast (true, true, true, true);

        sendPostLoadCommands (options, requesterRights, getEnginePort(), &engine->getOscServer());

        if (auto* stillThere = client.get())
            stillThere->sendProgress (100.0f);

        if (deviceList != nullptr)
        {
            deviceList->sendProgressToAllApps (100.0f);
            // The text after the last slash of either kind is kept: "shows/a.xml" gives "a.xml".
            // Without a slash both searches return -1, and adding 1 keeps the whole name.
            const auto fileName = name.substring (juce::jmax (name.lastIndexOfChar ('/'), name.lastIndexOfChar ('\\')) + 1);
            deviceList->sendToAllApps (makePresetLoadCompleteMessage (fileName));
        }
    }

    engine->setShowLoaded (true);
    return jobHasFinished;
}
