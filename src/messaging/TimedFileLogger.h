#pragma once

#include <juce_events/juce_events.h>

#include <list>
#include <memory>
#include <map>

// The application's one logger: appends to "VORNAapp.log", keeps the file below 512 KiB,
// drops lines above the level threshold (by the first word of each line), groups repeated
// lines into one summary line, stamps each line, and hands written lines to listeners.
class TimedFileLogger : public juce::FileLogger, public juce::Timer
{
public:
    struct Listener
    {
        virtual ~Listener() = default;

        // Called on the logging thread, with the logger's lock held.
        virtual void logMessageAdded (const juce::String& text) = 0;
    };

    TimedFileLogger (const juce::File& file, const juce::String& welcomeText);
    ~TimedFileLogger() override;

    void logMessage (const juce::String& text) override;

    // Logs the change as a CRITICAL line, then applies it.
    void setLogLevel (int level);
    void setGrouping (bool enabled);

    int getLogLevel() const;
    bool isGroupingEnabled() const;

    // A first word (lower-cased here) of untagged lines that take part in grouping.
    void addPrefixToLog (const juce::String& word);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Every second: reports the repeats of groups whose window is older than five minutes.
    void timerCallback() override;

    // Reports the repeats of every group at once (done before each error line).
    void flushGroupedMessages();

    // Ends every write to the file (the settings export deletes it next); later lines go to
    // the platform's debug output, as with no logger. The logger stays installed: the
    // framework's pointer to it is read by every logging thread without a lock.
    void stopWritingFile();

    // The number of groups of repeated lines kept; at most maxGroups.
    int getNumGroups() const;

    // 5 debug, 4 info, 3 warning, 2 critical, 1 error or "*" / "#", 999 untagged.
    static int getMessageLevel (const juce::String& text);

    // Keeps the last wantedSize bytes of the file from the first line start in them.
    static bool trimFile (const juce::File& file, juce::int64 wantedSize);

    // The application's log: the file, welcome line and grouping options of the settings.
    // The caller installs it as the framework logger and uninstalls it before deleting it.
    static std::unique_ptr<TimedFileLogger> createApplicationLogger (const juce::String& identityText);

    // The first line of the application's log: program, version, device type, identity and
    // short computer name.
    static juce::String makeWelcomeText (const juce::String& identityText);

    // The one application logger of the process, shared by every window. The first call
    // creates it (its first line names the identity) and installs it as the framework logger
    // unless another logger is installed; each further call writes its own first line into
    // it. When the last holder lets go it is uninstalled and deleted.
    static std::shared_ptr<TimedFileLogger> acquireApplicationLogger (const juce::String& identityText);

    // Writes a line as it stands: no level filter, no time stamp.
    void writeWelcomeLine (const juce::String& text);

    static constexpr juce::int64 defaultSizeLimit = 512 * 1024;
    static constexpr int startLogLevel = 3;
    static constexpr int untaggedLevel = 999;

    // Lines built from received text can all differ: beyond this many groups the one seen
    // least recently goes, and reports its unwritten repeats first.
    static constexpr int maxGroups = 4096;

private:
    struct Group
    {
        int count = 0;
        juce::int64 firstTime = 0, latestTime = 0;
        juce::String text;
        std::list<juce::uint32>::iterator age; // place in groupAges
    };

    void writeLine (const juce::String& text);
    void countInGroup (const juce::String& text, bool& heldBack);
    void evictOldestGroup();
    juce::String makeGroupReport (const Group& group) const;
    static juce::int64 now();

    juce::CriticalSection lock;
    int logLevel = startLogLevel;
    juce::int64 sizeLimit = defaultSizeLimit;
    juce::String lastMessage;
    juce::int64 lastLineTime = 0;
    juce::Array<Listener*> listeners;
    juce::StringArray prefixesToLog;
    double groupingWindowSeconds = 300.0;
    bool groupingEnabled = true;
    bool fileWritesStopped = false;
    std::map<juce::uint32, Group> groups;
    std::list<juce::uint32> groupAges; // group keys, least recently seen first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimedFileLogger)
};

// The installed framework logger when it is a TimedFileLogger, else null.
TimedFileLogger* getTimedFileLogger();
