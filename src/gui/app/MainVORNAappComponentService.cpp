// The window's service side: the update check on timer 10 and the files and lists that
// the processor hands over.

#include "MainVORNAappComponent.h"

#include "messaging/VornaLog.h"

namespace
{
    using Kind = ReceivedTransfers::SegmentKind;

    // These addresses are compared as whole texts, so an address with anything appended does not
    // match. A new one must be added to one of the two groups in dispatchTransfers and given its
    // own branch there.
    const juce::String logFileAddress ("/VORNAapp/control/LogFile");
    const juce::String presetLogAddress ("/VORNAapp/control/PresetLog");
    const juce::String presetSegmentAddress ("/VORNAapp/control/PresetSeg");
    const juce::String backupSegmentAddress ("/VORNAapp/control/PresetBackupSeg");
    const juce::String presetDataAddress ("/VORNAapp/control/PresetData");
    const juce::String presetListAddress ("/VORNAapp/control/PresetList");
    const juce::String activePresetAddress ("/VORNAapp/control/ActivePreset");
    const juce::String snapshotAddress ("/VORNAapp/control/Snapshot");
}

// Each step chooses the wait before the next one: its result becomes the new interval of timer 10,
// unless it is keepInterval, which leaves the running timer alone. Without an updateCheck the
// timer is not touched.
void MainVORNAappComponent::runUpdateCheckStep()
{
    if (updateCheck == nullptr)
        return;

    const int next = updateCheck->step();
    if (next != UpdateCheck::keepInterval)
        startTimer (10, next);
}

// Returns false, with result left as it was, when the address is none of those handled here.
// Otherwise it returns true and sets result: done if the message was ignored or queued, handOver
// if it was processed in this call.
bool MainVORNAappComponent::dispatchTransfers (const juce::String& source, const oscpkt::Message& message,
                                               const OscAddress& address, bool relayed, Dispatched& result)
{
    const auto& a = address.getText();
    const bool fileFromAnySender = a == logFileAddress || a == presetLogAddress;
    const bool listOrPreset = a == presetSegmentAddress || a == backupSegmentAddress || a == presetDataAddress
                              || a == presetListAddress || a == activePresetAddress || a == snapshotAddress;

    if (! fileFromAnySender && ! listOrPreset)
        return false;

    // Presets and lists come from the processor this window talks to or its cascade only.
    if (listOrPreset)
    {
        // Checked before the thread switch, so a list or preset from another sender is dropped
        // without entering the message thread's queue. The two log addresses skip this check.
        const auto senderClass = senderClassifier.classify (source);
        if (senderClass != SenderClass::processor && senderClass != SenderClass::secondary)
        {
            VornaLog::write ("DEBUG: Ignoring " + a + " from " + source);
            result = Dispatched::done;
            return true;
        }
    }

    // Pending transfers and written files are touched on the message thread alone.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        // Nothing has been processed yet at this point; source and relayed go along so that the
        // queued message keeps its origin.
        queueForMessageThread (source, message, address, relayed);
        result = Dispatched::done;
        return true;
    }

    auto& transfers = *receivedTransfers;

    // The first test above let only eight addresses through, so the final else can only be the
    // snapshot. An address added there without a branch here would end up in handleSnapshot.
    if (a == logFileAddress)
        transfers.handleLogFile (source, message);
    else if (a == presetLogAddress)
        transfers.handleSegment (Kind::presetLog, source, message);
    else if (a == presetSegmentAddress)
        transfers.handleSegment (Kind::presetSegment, source, message);
    else if (a == backupSegmentAddress)
        transfers.handleSegment (Kind::backupSegment, source, message);
    else if (a == presetDataAddress)
        transfers.handlePresetData (message);
    else if (a == presetListAddress)
        transfers.handlePresetList (message);
    else if (a == activePresetAddress)
        transfers.handleActivePreset (message);
    else
        transfers.handleSnapshot (message);

    result = Dispatched::handOver;
    return true;
}
