/*
 * Writes a show file as a pool job and, when flagged, then sends the same text to clients as a
 * backup. The job owns the text, since the segments are cut from it after the file has been
 * written.
 */
#include "SaveThread.h"

#include "BinauralMonitor.h"
#include "PresetTransfer.h"
#include "messaging/ControlMessages.h"
#include "server/RscOSCDeviceListAdvanced.h"

#include <limits>

SaveThread::SaveThread (std::unique_ptr<juce::MemoryOutputStream> text, const juce::File& destination, bool compressed,
                        RscOSCDevice* requestingClient, RscOSCDeviceListAdvanced* list)
    : VornaPoolJob ("SaveThread: " + destination.getFileName()),
      document (std::move (text)), file (destination), compress (compressed), client (requestingClient), deviceList (list)
{
}

std::vector<oscpkt::Message> SaveThread::makeBackupSegments (const juce::MemoryOutputStream& text,
                                                             const juce::String& fileName, const juce::String& unitName)
{
    // The stream reads the text's memory in place, so the text must stay unchanged until the
    // segments are built.
    juce::MemoryInputStream source (text.getData(), text.getDataSize(), false);
    return makePresetSegmentMessages (PresetTransferMessages::presetBackupSeg, fileName, source, unitName);
}

VornaPoolJob::JobStatus SaveThread::runJob()
{
    // The weak reference gives null if the client was deleted while the job waited.
    BinauralMonitor::writeShowFile (document.get(), file, compress, client.get(), deviceList);

    // sendBackup is a plain bool read on the pool's thread, so set it before queueing the job.
    if (deviceList == nullptr || ! sendBackup || document == nullptr)
        return jobHasFinished;

    deviceList->sendProgressToAllApps (100.0f);
    deviceList->sendToAllApps (makePresetSaveCompleteMessage ({}));

    // The uncompressed text, whatever form the file has; every segment is built before the
    // first goes out.
    for (const auto& segment : makeBackupSegments (*document, file.getFileName(), deviceList->getUnitName()))
        deviceList->sendToDevices (segment, {}, false, std::numeric_limits<int>::max(), backupLowestUserMode);

    return jobHasFinished;
}
