#pragma once

#include "messaging/OscPacket.h"
#include "messaging/VornaThreadPool.h"
#include "server/RscOSCDevice.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class RscOSCDeviceListAdvanced;

// A job of the engine's load/save pool that writes one show file. With the send-backup flag
// (shows saved on a client's request) it then tells the applications that the save is done
// and sends the saved text, in segments, to every client in user mode 40 and above.
class SaveThread : public VornaPoolJob
{
public:
    static constexpr int backupLowestUserMode = 40;

    SaveThread (std::unique_ptr<juce::MemoryOutputStream> document, const juce::File& file, bool compress,
                RscOSCDevice* requestingClient, RscOSCDeviceListAdvanced* deviceList);

    void setSendBackup (bool shouldSend) noexcept { sendBackup = shouldSend; }

    JobStatus runJob() override;

    // The backup segments of a saved text: pieces of 1000 bytes with the file name, index,
    // count and the engine's unit name.
    static std::vector<oscpkt::Message> makeBackupSegments (const juce::MemoryOutputStream& document,
                                                            const juce::String& fileName, const juce::String& unitName);

private:
    std::unique_ptr<juce::MemoryOutputStream> document;
    const juce::File file;
    const bool compress;
    juce::WeakReference<RscOSCDevice> client;
    RscOSCDeviceListAdvanced* const deviceList;
    bool sendBackup = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaveThread)
};
