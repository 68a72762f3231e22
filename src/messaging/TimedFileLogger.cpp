/*
 * Writes a size-limited log file and folds repeated messages into counted reports. logMessage
 * trims the file, filters by level, counts the text in its group and writes just the first
 * occurrence; the held-back repeats are reported by the one-second timer, before an error, or when
 * a group is evicted. A re-entrant lock guards groups, options and listeners, so methods may call
 * each other while holding it. The application's logger is shared by its users and ends with the
 * last of them.
 */
#include "TimedFileLogger.h"

#include <mutex>

#include "CodeTexts.h"
#include "AppSettings.h"
#include "DataFolders.h"
#include "OscAddress.h"
#include "SerialNumbers.h"
#include "VersionNumbers.h"
#include "VornaTime.h"

namespace
{
    constexpr const char* droppedText = "Invalid channel protocol";
    constexpr const char* logFileName = "VORNAapp.log";

    juce::String dateAndTime (juce::Time t)  { return t.toString (true, true, true, true); }
    juce::String timeOfDay (juce::int64 ms)  { return juce::Time (ms).toString (false, true, true, true); }

    // The file trimmed to the start limit before the framework logger opens it.
    const juce::File& trimmedForStart (const juce::File& file)
    {
        TimedFileLogger::trimFile (file, TimedFileLogger::defaultSizeLimit);
        return file;
    }

    struct LevelWord
    {
        const char* word;
        int level;
    };

    // Lower numbers are more severe; a message is written when its level is not above the log
    // level.
    constexpr LevelWord levelWords[] = {
        { "debug", 5 }, { "info", 4 }, { "warning", 3 }, { "critical", 2 }, { "error", 1 },
    };

    juce::String getLevelWord (const juce::String& text)
    {
        // Ten characters are enough for the longest level word and its colon: "CRITICAL: x" gives
        // "critical". Without a colon among them, the ten characters themselves are the word.
        auto word = text.substring (0, 10);
        if (word.containsChar (':'))
            word = word.upToFirstOccurrenceOf (":", false, false);

        return word.toLowerCase();
    }
}

TimedFileLogger::TimedFileLogger (const juce::File& file, const juce::String& welcomeText)
    : juce::FileLogger (trimmedForStart (file), welcomeText, defaultSizeLimit)
{
    // The stream begins at the end of an existing file, so these lines follow the welcome text
    // that the base class wrote.
    juce::FileOutputStream out (getLogFile(), 256);
    out << "Limit: " << juce::String (sizeLimit / 1024) << " k" << juce::newLine
        << " Binary: " << dateAndTime (juce::Time::getCompilationDate()) << juce::newLine;
    out.flush();

    startTimer (1000);
}

TimedFileLogger::~TimedFileLogger()
{
    // The timer goes first, so that no callback starts on groups that are being torn down.
    stopTimer();

    const juce::ScopedLock sl (lock);
    groups.clear();
    groupAges.clear();
    prefixesToLog.clear();
    listeners.clear();
}

// Group times and windows use this shiftable clock, whereas the dates printed in log lines come
// from the system clock.
juce::int64 TimedFileLogger::now()
{
    return juce::Time::currentTimeMillis() + (juce::int64) VornaTime::getTestOffset();
}

int TimedFileLogger::getMessageLevel (const juce::String& text)
{
    if (text.startsWithChar ('*') || text.startsWithChar ('#'))
        return 1;

    const auto word = getLevelWord (text);
    for (auto& entry : levelWords)
        if (word == entry.word)
            return entry.level;

    return untaggedLevel;
}

bool TimedFileLogger::trimFile (const juce::File& file, juce::int64 wantedSize)
{
    const auto size = file.getSize();
    // False means that the file was not replaced, either because it was small enough or because a
    // step failed.
    if (size <= wantedSize)
        return false;

    juce::MemoryBlock tail;
    {
        juce::FileInputStream in (file);
        if (! in.openedOk() || ! in.setPosition (size - wantedSize))
            return false;

        in.readIntoMemoryBlock (tail);
    }

    auto* bytes = static_cast<const char*> (tail.getData());
    size_t start = 0;
    // The cut usually falls inside a line, so the rest of that line is skipped. With 1000 bytes
    // and 400 wanted, reading starts at byte 600 and the kept part after the next newline. A tail
    // without a newline leaves an empty file.
    while (start < tail.getSize() && bytes[start] != '\n')
        ++start;

    // The tail goes to a temporary file that replaces the log only after a good flush, so a failed
    // write leaves the old log in place. The inner scope closes the stream before the swap.
    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;

        if (start + 1 < tail.getSize())
            out.write (bytes + start + 1, tail.getSize() - start - 1);

        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

void TimedFileLogger::logMessage (const juce::String& text)
{
    const juce::ScopedLock sl (lock);

    if (fileWritesStopped)
    {
        juce::Logger::outputDebugString (text);
        return;
    }

    // Trimming to three quarters leaves room to grow: a limit of 1024 k goes down to 768 k, so the
    // next messages do not each rewrite the file.
    if (getLogFile().getSize() > sizeLimit)
        trimFile (getLogFile(), sizeLimit * 3 / 4);

    const int level = getMessageLevel (text);

    // With grouping on, a message above the log level ends here unless it has no level word and
    // its first word was registered: "osc" lets "OSC: text" go on to be counted.
    if (level > logLevel && groupingEnabled)
    {
        if (level < untaggedLevel || ! prefixesToLog.contains (getLevelWord (text)))
            return;
    }

    if (text.contains (droppedText))
        return;

    bool heldBack = false;

    // Errors are not grouped, so a repeated error is not held back.
    if (level > 1 && groupingEnabled)
        countInGroup (text, heldBack);

    // The pending counts are written before the error, so the log shows in order what led up to
    // it.
    if (level == 1)
        flushGroupedMessages();

    if (! heldBack && level <= logLevel)
        writeLine (text);
}

void TimedFileLogger::countInGroup (const juce::String& text, bool& heldBack)
{
    // The hash stands for the text: texts with equal hashes share one group and the text stored in
    // it.
    const auto key = (juce::uint32) OscAddress::hashOf (text);
    const auto t = now();
    auto found = groups.find (key);

    if (found == groups.end())
    {
        // Making room before the insertion keeps the map within maxGroups.
        if ((int) groups.size() >= maxGroups)
            evictOldestGroup();

        auto& group = groups[key];
        group.count = 1;
        group.firstTime = group.latestTime = t;
        group.text = text;
        // groupAges lists the keys from least to most recently used. The group keeps its list
        // position, so a repeat can move it to the end without a search; splice leaves that
        // iterator valid.
        group.age = groupAges.insert (groupAges.end(), key);
        return;
    }

    auto& group = found->second;
    // A report sets the count to 0 but keeps the group, so the next occurrence counts as a first
    // one and is written again. Of five equal messages, one is written and four are held back; the
    // report says 5 entries, and a sixth starts anew.
    if (++group.count == 1)
        group.firstTime = t;
    else
        heldBack = true;

    group.latestTime = t;
    groupAges.splice (groupAges.end(), groupAges, group.age);
}

void TimedFileLogger::evictOldestGroup()
{
    if (groupAges.empty())
        return;

    const auto found = groups.find (groupAges.front());
    groupAges.pop_front();

    if (found == groups.end())
        return;

    // Repeats that were held back would be lost with the group, so they are reported first. A
    // count of 1 needs no report, as nothing was held back.
    if (found->second.count > 1)
        writeLine (makeGroupReport (found->second) + found->second.text);

    groups.erase (found);
}

int TimedFileLogger::getNumGroups() const
{
    const juce::ScopedLock sl (lock);
    return (int) groups.size();
}

void TimedFileLogger::writeLine (const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    if (fileWritesStopped)
        return;

    const auto t = now();
    juce::String line;

    // The short form, such as "+2.5s", needs a log level below 1 and an exact repeat of the last
    // text. Short lines do not update lastLineTime, so their seconds run from the last full line.
    if (text != lastMessage || logLevel >= 1)
    {
        line = juce::String ((juce::int64) (juce::Time::getMillisecondCounterHiRes() / 1000.0)) + ": "
             + dateAndTime (juce::Time::getCurrentTime()) + " : " + text;
        lastMessage = text;
        lastLineTime = t;
    }
    else
    {
        line = "+" + juce::String ((double) (t - lastLineTime) / 1000.0, 1) + "s";
    }

    // The base class is named because a plain logMessage would come back to this class and filter
    // the line again.
    juce::FileLogger::logMessage (line);

    const auto forListeners = dateAndTime (juce::Time::getCurrentTime()) + " : " + text;
    // Listeners run with the lock held, so one that waits for another thread that is logging would
    // block both. They get the whole text even when the file gets the short form.
    for (auto* l : listeners)
        l->logMessageAdded (forListeners);
}

juce::String TimedFileLogger::makeGroupReport (const Group& group) const
{
    return juce::String (group.count) + " entries between " + timeOfDay (group.firstTime)
         + " and " + timeOfDay (group.latestTime) + " of message ";
}

void TimedFileLogger::timerCallback()
{
    const juce::ScopedLock sl (lock);
    // Age is measured from the first occurrence, not the latest, so a message that keeps repeating
    // is still reported once per window.
    const auto oldestStart = now() - (juce::int64) (groupingWindowSeconds * 1000.0);

    for (auto& entry : groups)
    {
        auto& group = entry.second;
        if (group.count > 1 && group.firstTime < oldestStart)
        {
            writeLine (makeGroupReport (group) + group.text);
            group.count = 0;
        }
    }
}

void TimedFileLogger::stopWritingFile()
{
    const juce::ScopedLock sl (lock);
    // From now on logMessage sends texts to the debug output only, and writeLine does nothing.
    fileWritesStopped = true;
}

void TimedFileLogger::flushGroupedMessages()
{
    const juce::ScopedLock sl (lock);

    for (auto& entry : groups)
    {
        auto& group = entry.second;
        if (group.count > 1)
        {
            // Written directly, not through logMessage, so the report is neither filtered nor
            // counted as a message itself.
            writeLine ("***> " + makeGroupReport (group) + "\"" + group.text + "\"");
            group.count = 0;
        }
    }
}

void TimedFileLogger::setLogLevel (int level)
{
    const juce::ScopedLock sl (lock);
    // Logged before the change, so the old level decides whether this line appears.
    logMessage ("CRITICAL: Loglevel set to " + juce::String (level));
    logLevel = level;
}

void TimedFileLogger::setGrouping (bool enabled)
{
    const juce::ScopedLock sl (lock);
    logMessage (juce::String ("CRITICAL: Grouping set to ") + (enabled ? "Enabled" : "Disabled"));
    groupingEnabled = enabled;
}

int TimedFileLogger::getLogLevel() const
{
    const juce::ScopedLock sl (lock);
    return logLevel;
}

bool TimedFileLogger::isGroupingEnabled() const
{
    const juce::ScopedLock sl (lock);
    return groupingEnabled;
}

void TimedFileLogger::addPrefixToLog (const juce::String& word)
{
    const juce::ScopedLock sl (lock);
    prefixesToLog.add (word.toLowerCase());
}

void TimedFileLogger::addListener (Listener* listener)
{
    const juce::ScopedLock sl (lock);
    listeners.addIfNotAlreadyThere (listener);
}

void TimedFileLogger::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (lock);
    listeners.removeFirstMatchingValue (listener);
}

juce::String TimedFileLogger::makeWelcomeText (const juce::String& identityText)
{
    return juce::String (VornaVersion::buildFlavourName) + " : " + VornaVersion::versionText + " on "
         + getDeviceTypeName (getDeviceTypeFromSerial ({})) + " " + identityText + " " + getShortComputerName();
}

void TimedFileLogger::writeWelcomeLine (const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    if (fileWritesStopped)
        return;

    // Goes straight to the file, past level filter, grouping and listeners.
    juce::FileLogger::logMessage (text);
}

std::shared_ptr<TimedFileLogger> TimedFileLogger::acquireApplicationLogger (const juce::String& identityText)
{
    static std::mutex mutex;
    // The weak pointer keeps no logger alive: once the last owner lets go, the next call creates a
    // new one. The mutex stops two first callers from each creating theirs.
    static std::weak_ptr<TimedFileLogger> shared;

    const std::lock_guard<std::mutex> guard (mutex);

    if (auto existing = shared.lock())
    {
        existing->writeWelcomeLine (makeWelcomeText (identityText));
        return existing;
    }

    auto created = std::shared_ptr<TimedFileLogger> (createApplicationLogger (identityText).release(),
                                                     [] (TimedFileLogger* logger)
                                                     {
                                                         // The framework holds a plain pointer to its current
                                                         // logger, so that is cleared before the object is
                                                         // deleted, but only if it still points here.
                                                         if (juce::Logger::getCurrentLogger() == logger)
                                                             juce::Logger::setCurrentLogger (nullptr);
                                                         delete logger;
                                                     });

    // A logger that is already installed stays in place; the new one is then reached just through
    // the returned pointer.
    if (juce::Logger::getCurrentLogger() == nullptr)
        juce::Logger::setCurrentLogger (created.get());

    shared = created;
    return created;
}

std::unique_ptr<TimedFileLogger> TimedFileLogger::createApplicationLogger (const juce::String& identityText)
{
    auto logger = std::make_unique<TimedFileLogger> (::getLogFile (logFileName), makeWelcomeText (identityText));

    auto* settings = getAppSettings();
    // Grouping is on unless the setting is 0.
    logger->setGrouping (settings->getIntValue (AppSettingsKeys::groupLogMessages, 1) != 0);

    for (auto& word : juce::StringArray::fromTokens (settings->getValue (AppSettingsKeys::prefixesToLog), " \t\r\n", ""))
        if (word.isNotEmpty())
            logger->addPrefixToLog (word);

    return logger;
}

TimedFileLogger* getTimedFileLogger()
{
    // Null when no logger is installed or when the current one is of another class, so callers
    // must test the result.
    return dynamic_cast<TimedFileLogger*> (juce::Logger::getCurrentLogger());
}
