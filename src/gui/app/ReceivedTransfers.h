#pragma once

#include "SenderClass.h"
#include "messaging/OscPacket.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

class OscMsgSenderAdvanced;

// Files the processor hands to a window over OSC, and the lists it reports: log files
// (whole, compressed), preset files in one piece or in numbered segments, the preset log
// in segments, the preset list, the active preset and the snapshots. Received files go to
// the presets folder or the collected logs. Used on the message thread only.
//
// What arrives from outside is bounded: a transfer has at most maxParts parts and
// maxTransferBytes bytes, at most maxPendingTransfers wait at once and each is dropped
// after pendingTimeoutMs without a part; a log file inflates to at most maxLogFileBytes.
// A received preset is written beside its target and moved over it only when whole.
class ReceivedTransfers
{
public:
    enum class SegmentKind
    {
        presetLog,       // "/VORNAapp/control/PresetLog"
        presetSegment,   // "/VORNAapp/control/PresetSeg"
        backupSegment,   // "/VORNAapp/control/PresetBackupSeg"
        fallbackSegment  // "/VORNAapp/control/PresetSeg" of a sender that holds no rights (looked up by source)
    };

    struct Hooks
    {
        std::function<void (const juce::String& text, bool isError)> confirm;
        std::function<bool()> isStatusScreenShowing;
        std::function<void()> scanLocalPresets, requestLists, refreshConfigMenu;
    };

    ReceivedTransfers (OscMsgSenderAdvanced& connection, const SenderClassifier& classifier, Hooks hooks);

    // The window sets the preset page's hooks once the page exists.
    Hooks& getHooks() noexcept { return hooks; }

    // senderAddress: the sender's address text, without port.
    void handleLogFile (const juce::String& senderAddress, const oscpkt::Message& message);
    void handleSegment (SegmentKind kind, const juce::String& senderAddress, const oscpkt::Message& message);
    void handlePresetData (const oscpkt::Message& message);
    void handlePresetList (const oscpkt::Message& message);
    void handleActivePreset (const oscpkt::Message& message);
    void handleSnapshot (const oscpkt::Message& message);

    int getNumPendingTransfers() const noexcept { return (int) pending.size(); }

    // The name of a received safety copy: N without ".VORNAshow", "_[bkup_", the local
    // date and time without seconds, "].VORNAshow".
    static juce::String makeBackupName (const juce::String& name, juce::Time when);

    // The text of a received log file, or nothing when it is no zlib stream or inflates
    // beyond the bound (logged).
    static bool inflateLogText (const void* data, size_t size, juce::String& text, size_t maxBytes);

    static constexpr int maxParts = 65536;
    static constexpr size_t maxTransferBytes = 64u * 1024u * 1024u;
    static constexpr size_t maxLogFileBytes = 64u * 1024u * 1024u;
    static constexpr int maxPendingTransfers = 16;
    static constexpr juce::uint32 pendingTimeoutMs = 60000;

    static constexpr const char* successText = " transferred to VORNA:app.";

    // Whether a received show or preset file may carry the name: only the extensions of
    // shows and personal presets, so that nothing received lands as a skin, a template or a
    // setting where the application reads those back.
    static bool isReceivablePresetName (const juce::String& name);

private:
    struct Pending
    {
        juce::String source, name;
        std::vector<juce::MemoryBlock> parts;
        std::vector<bool> received;
        size_t bytes = 0;
        juce::uint32 lastPartMs = 0;

        bool isComplete() const;
    };

    bool isTrustedFileSender (const juce::String& senderAddress) const;
    juce::String getDeviceFolderName (const juce::String& deviceName, const juce::String& senderAddress) const;
    Pending* findOrCreate (SegmentKind kind, const juce::String& source, const juce::String& name);
    void dropExpired();
    void completePresetLog (const Pending& entry, const juce::String& senderAddress);
    void completePresetSegments (SegmentKind kind, const Pending& entry, const juce::String& senderAddress);
    juce::String applyBracketTag (const juce::String& name, const juce::String& source) const;
    void confirm (const juce::String& text, bool isError) const;
    void logBoundOnce (bool& logged, const juce::String& line);

    OscMsgSenderAdvanced& connection;
    const SenderClassifier& classifier;
    Hooks hooks;
    std::vector<Pending> pending;
    bool partsBoundLogged = false, bytesBoundLogged = false, pendingBoundLogged = false, extensionRefusalLogged = false;

    JUCE_DECLARE_NON_COPYABLE (ReceivedTransfers)
};

// legal(name) inside folder: the framework's legal form of the last part of the name; null
// for names that are empty, "." or ".." afterwards or that would lead outside the folder.
juce::File getReceivedFileInside (const juce::File& folder, const juce::String& name);

// Writes the parts into a hidden file beside target and moves it over target; false (and
// target untouched) when any step fails.
bool writePartsReplacing (const std::vector<juce::MemoryBlock>& parts, const juce::File& target);
