#pragma once

#include "messaging/VornaThreadPool.h"
#include "server/ClientIdentity.h"
#include "server/RscOSCDevice.h"

#include <juce_core/juce_core.h>

class BinauralMonitor;
class RscOSCDeviceListAdvanced;

// A job of the engine's load/save pool that reads and applies one show (an embedded asset
// name or a file path). With the notify flag it then announces the new state: a user-list
// broadcast, the options' "OSC_POST_SEND:" commands to the engine itself, progress 100 and
// "/Vq/control/presetLoadComplete". The engine counts as having a show afterwards, whatever
// the read gave, so that the autosave resumes. The commands run with the rights the
// requesting client held when the load was asked for.
class LoadThread : public VornaPoolJob
{
public:
    LoadThread (const juce::String& name, BinauralMonitor* engine, const juce::StringArray& options,
                RscOSCDevice* requestingClient, RscOSCDeviceListAdvanced* deviceList,
                const ClientIdentity::DelegatedRights& requesterRights);

    void setNotify (bool shouldNotify) noexcept { notify = shouldNotify; }

    JobStatus runJob() override;

private:
    const juce::String name;
    BinauralMonitor* const engine;
    const juce::StringArray options;
    juce::WeakReference<RscOSCDevice> client;
    RscOSCDeviceListAdvanced* const deviceList;
    const ClientIdentity::DelegatedRights requesterRights;
    bool notify = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadThread)
};
