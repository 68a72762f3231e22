#pragma once

#include "messaging/RscCriticalSection.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

class RscUserList;
class VORNAdeviceConfig;

// The show document of one engine (root "BinauralMonitorSettings", the user list's own XML
// inside) and the four operations around it: building it from the user list, writing it
// to a file plain or zlib-compressed, reading a file back and applying a parsed document.
//
// The engine holds one of these over its user list and its state lock; building and
// applying run under that lock, so that the filter cycle and the autosave never see a
// half-applied show.
class ShowFile
{
public:
    static constexpr const char* rootTag = "BinauralMonitorSettings";
    static constexpr const char* snapshotTag = "Snapshot";
    static constexpr const char* documentVersion = "5.6.12";

    static constexpr juce::uint32 stateLockTimeoutMs = 2000;
    static constexpr int textReserveBytes = 5 * 1024 * 1024;
    static constexpr int chunkBytes = 40960;
    static constexpr int readBufferBytes = 102400;
    static constexpr int compressionLevel = 1;
    // Deeper documents are refused before parsing: the framework's parser recurses per level.
    static constexpr int maxNestingDepth = 256;

    // What a show operation tells the clients. Each may be empty: progress goes to every
    // application when the engine's device list was given, confirmations (code 1) and
    // errors to the client that asked, when there is one.
    struct Replies
    {
        std::function<void (float)> progress;
        std::function<void (const juce::String&)> confirm;
        std::function<void (const juce::String&)> error;

        void sendProgress (float value) const   { if (progress) progress (value); }
        void sendConfirm (const juce::String& t) const { if (confirm) confirm (t); }
        void sendError (const juce::String& t) const   { if (error) error (t); }
    };

    // Only keeps the references: the engine may declare it before the list and the lock.
    ShowFile (RscUserList& userList, RscCriticalSection& stateLock, std::function<void()> onDocumentRead = {});

    // Fills root in place: "Version", "Name" and the user list at the detail level (100 a
    // saved show, 50 the autosave). Logs the timeout line and leaves root as it was when
    // the state lock cannot be had within 2000 ms; false then.
    bool buildSettingsXml (int detailLevel, juce::XmlElement& root);

    // The document as written to a file: one line, with the UTF-8 declaration.
    static std::unique_ptr<juce::MemoryOutputStream> toText (const juce::XmlElement& root,
                                                             size_t reserveBytes = textReserveBytes);

    // The text toText gives of the document buildSettingsXml builds into an empty root,
    // written straight from the user list under the same locks; null, after the timeout
    // line, when the state lock cannot be had.
    std::unique_ptr<juce::MemoryOutputStream> writeSettingsText (int detailLevel, size_t reserveBytes = textReserveBytes);

    // Writes the text to the partial file beside destination and moves it over destination
    // when it is complete, so that a failed or killed write leaves the old show whole. A
    // failed write removes its partial file; one left by a killed process goes with the
    // next start (removePartialFiles).
    static bool writeShowFile (const juce::MemoryOutputStream& text, const juce::File& destination, bool compress,
                               const Replies& replies);

    /** The hidden file a save of destination writes before it replaces destination. */
    static juce::File getPartialFile (const juce::File& destination);

    /** Deletes the partial files of saves that never ended in folder and its sub-folders,
        one log line each; answers how many went. */
    static int removePartialFiles (const juce::File& folder);

    // Reads an embedded show by asset name or a file by full path (compressed or plain),
    // checks it and applies it. True when a document was read and applied; on any failure
    // the engine's show stays as it was.
    bool readShowFile (const juce::String& name, const juce::StringArray& recallSafe, const Replies& replies,
                       VORNAdeviceConfig* deviceConfig);

    // Loads a parsed document into the user list under the state lock; false (nothing
    // changed) without a document, on a lock timeout or for a root of another name.
    bool applySettingsXml (const juce::XmlElement* root, const juce::StringArray& recallSafe,
                           VORNAdeviceConfig* deviceConfig);

    // Empties what a coming show replaces: the remote channel maps unless "RemoteSettings"
    // or "ExcludeRemoteData" is recall-safe, the per-input channel EQs unless "IIRFilters" is.
    void clearUnprotectedSettings (const juce::StringArray& recallSafe);

    juce::String getShowName() const;
    void setShowName (const juce::String& name);

    // Called once a read has got as far as a document or a failed parse; the engine restarts
    // its autosave interval there.
    std::function<void()> onDocumentRead;

    // The working-set limit in MB above which a load stops before touching the model: 55 on
    // the older processor generation, 1000 everywhere else. Tests set a smaller one.
    static int getDefaultMemoryLimitMegabytes();
    void setMemoryLimitMegabytes (int megabytes) noexcept { memoryLimitMb = megabytes; }
    int getMemoryLimitMegabytes() const noexcept { return memoryLimitMb.load(); }

    // Added to the default limit of every show file made from here on: a unit-test run holds
    // the whole suite, and the sanitizers' shadow memory, in the working set a unit's limit
    // is measured on.
    static void setMemoryHeadroomMegabytes (int megabytes) noexcept;

    // While set, every save stops after its first chunk (the partial file on disk) and waits:
    // a test kills a process there, in the middle of a save.
    static void holdSavesMidwayForTesting (bool hold) noexcept;

    // The short pauses between the passes of a read that keep small units responsive; the
    // fuzz target switches them off.
    void setPausesEnabled (bool enabled) noexcept { pausesEnabled = enabled; }

    static bool isShowRoot (const juce::XmlElement& root);

private:
    // The parsed document; parsed tells whether the read got as far as parsing (false when
    // the source is missing or the memory guard stopped it).
    std::unique_ptr<juce::XmlElement> readDocument (const juce::String& name, float progressBase,
                                                    const Replies& replies, bool& parsed) const;
    // Adds to a document what clearUnprotectedSettings would empty first: empty remote maps
    // where it has none and a restart of the channel EQ store, unless recall-safe.
    static void includeClearing (juce::XmlElement& document, juce::StringArray& exclusions);
    void reportTooBig (int check, const juce::String& informationLine, const Replies& replies) const;
    bool passesMemoryCheck (int check, const juce::String& informationLine, const Replies& replies) const;
    void pause (int milliseconds) const;

    RscUserList& userList;
    RscCriticalSection& stateLock;

    juce::CriticalSection nameLock;
    juce::String showName;

    std::atomic<int> memoryLimitMb;
    std::atomic<bool> pausesEnabled { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShowFile)
};
