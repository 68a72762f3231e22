/*
 * Drives the log file through its whole life: banner, filtering by level, grouping of repeated
 * lines, bounded groups, cutting an oversized file and the options taken from the settings. A line
 * first has to pass the level threshold or match a listed prefix; with grouping on, repeats are
 * counted and later reported in one summary line. Most cases write to a file in a temporary folder
 * and read it back. Time is moved by VornaTime and timerCallback is called directly, so no case
 * waits for the grouping window.
 */
#include "SettingsTestSupport.h"
#include "messaging/AppSettings.h"
#include "messaging/TimedFileLogger.h"
#include "messaging/VornaTime.h"

namespace
{
    // The lines of the log file after its start banner.
    juce::StringArray linesAfterBanner (const juce::File& file)
    {
        // Drops everything up to and including the " Binary: " line, which ends the banner. A file
        // without such a line is returned whole.
        auto lines = juce::StringArray::fromLines (file.loadFileAsString());

        for (int i = 0; i < lines.size(); ++i)
        {
            if (lines[i].startsWith (" Binary: "))
            {
                // The second argument is a count: a match at index 3 removes 4 lines. The loop
                // must end here, as the indices have shifted.
                lines.removeRange (0, i + 1);
                break;
            }
        }

        lines.removeEmptyStrings();
        return lines;
    }

    // The " : " in front of the text separates it from the counter and time at the start of a
    // line. It also keeps summaries out of the count, because they have "of message " before the
    // text.
    int countLinesEndingWith (const juce::StringArray& lines, const juce::String& text)
    {
        int n = 0;
        for (auto& l : lines)
            if (l.endsWith (" : " + text))
                ++n;
        return n;
    }

    // The tests read received straight after logging, so they rely on listeners being called
    // before logMessage returns.
    struct CollectingListener : TimedFileLogger::Listener
    {
        void logMessageAdded (const juce::String& text) override { received.add (text); }
        juce::StringArray received;
    };
}

class TimedFileLoggerTests : public juce::UnitTest
{
public:
    TimedFileLoggerTests() : juce::UnitTest ("Log file", "messaging") {}

    void runTest() override
    {
        beginTest ("levels of the first word");
        {
            // The level comes from the word directly before the first colon, in any case, or from
            // a leading "*" or "#". Lower numbers are more severe. "INFO x: y" has no known word
            // before its colon and gets 999, the level of untagged text.
            struct Case { const char* text; int level; };
            const Case cases[] = {
                { "DEBUG: x", 5 }, { "INFO: x", 4 }, { "WARNING: x", 3 }, { "Critical: x", 2 },
                { "ERROR: x", 1 }, { "eRRoR:x", 1 }, { "* star", 1 }, { "#hash", 1 },
                { "UUID: abcd", 999 }, { "Settings file not found", 999 }, { "", 999 },
                { "warningtext: x", 999 }, { "INFO x: y", 999 },
            };

            for (auto& c : cases)
                expectEquals (TimedFileLogger::getMessageLevel (c.text), c.level, c.text);
        }

        beginTest ("start banner, threshold 3, dropped texts, listeners");
        {
            ScopedTempFolder temp;
            // The subfolder does not exist yet; the logger has to create it.
            const auto file = temp.get().getChildFile ("VORNAlogs/VORNAapp.log");
            TimedFileLogger logger (file, "VORNAapp : 5.6.12 on VORNA:app ab12 studio");
            CollectingListener listener;
            logger.addListener (&listener);

            const auto text = file.loadFileAsString();
            expect (text.contains ("VORNAapp : 5.6.12 on VORNA:app ab12 studio"));
            expect (text.contains ("Log started: "));
            expect (text.contains ("Limit: 512 k\r\n Binary: "));
            expectEquals (logger.getLogLevel(), 3);

            // At threshold 3, two of the six lines are written, with levels 3 and 1. INFO (4),
            // DEBUG (5) and the untagged line (999) are above the threshold. The CRITICAL line
            // would pass by its level of 2 but is dropped because of its text.
            for (auto* line : { "WARNING: written", "INFO: not written", "DEBUG: not written", "error: Written",
                                "CRITICAL: Invalid channel protocol 7", "untagged and dropped" })
                logger.logMessage (line);

            const auto lines = linesAfterBanner (file);
            expectEquals (lines.size(), 2);
            expectEquals (countLinesEndingWith (lines, "WARNING: written"), 1);
            expectEquals (countLinesEndingWith (lines, "error: Written"), 1);
            expect (lines[0].upToFirstOccurrenceOf (": ", false, false).containsOnly ("0123456789"),
                    "each line starts with the seconds counter");

            // Listeners get the same two lines as the file, so filtered lines do not reach them
            // either.
            expectEquals (listener.received.size(), 2);
            expect (listener.received[0].endsWith (" : WARNING: written"));
            // The listener was declared after the logger and is destroyed before it, so it must be
            // removed while both exist.
            logger.removeListener (&listener);
        }

        beginTest ("grouping off: the level alone filters");
        {
            ScopedTempFolder temp;
            const auto file = temp.get().getChildFile ("VORNAapp.log");
            TimedFileLogger logger (file, "welcome");
            // Switching the grouping or the level writes a CRITICAL line of its own. Its level of
            // 2 passes the threshold of 3, which is why both lines are expected below.
            logger.setGrouping (false);
            logger.logMessage ("INFO: hidden at 3");
            logger.setLogLevel (4);
            logger.logMessage ("INFO: shown at 4");
            logger.logMessage ("untagged hidden");
            // 999 lets untagged lines through as well, and without grouping the second copy is
            // written like the first.
            logger.setLogLevel (999);
            logger.logMessage ("untagged shown");
            logger.logMessage ("untagged shown");

            const auto lines = linesAfterBanner (file);
            expectEquals (countLinesEndingWith (lines, "CRITICAL: Grouping set to Disabled"), 1);
            expectEquals (countLinesEndingWith (lines, "CRITICAL: Loglevel set to 4"), 1);
            expectEquals (countLinesEndingWith (lines, "INFO: hidden at 3"), 0);
            expectEquals (countLinesEndingWith (lines, "INFO: shown at 4"), 1);
            expectEquals (countLinesEndingWith (lines, "untagged hidden"), 0);
            expectEquals (countLinesEndingWith (lines, "untagged shown"), 2, "no grouping without the switch");
        }

        beginTest ("stopped writing: no line, group report or welcome reaches the file any more");
        {
            ScopedTempFolder temp;
            const auto file = temp.get().getChildFile ("VORNAapp.log");
            TimedFileLogger logger (file, "welcome");
            CollectingListener listener;
            logger.addListener (&listener);

            logger.logMessage ("CRITICAL: before");
            logger.logMessage ("CRITICAL: repeated");
            // Leaves a group with an unreported repeat, so there is something that could still be
            // written after the stop.
            logger.logMessage ("CRITICAL: repeated");
            const auto before = file.loadFileAsString();
            expectEquals (listener.received.size(), 2, "the repeat is held back for its group");

            logger.stopWritingFile();
            logger.logMessage ("CRITICAL: after");
            logger.logMessage ("ERROR: after");
            logger.writeWelcomeLine ("welcome again");
            // Makes the waiting group due. The timer and the flush below are the two ways it could
            // otherwise reach the file.
            VornaTime::advanceForTesting (300001);
            logger.timerCallback();
            logger.flushGroupedMessages();

            expectEquals (file.loadFileAsString(), before, "the file stays as it was");
            expectEquals (listener.received.size(), 2, "no listener hears a later line");
            logger.removeListener (&listener);
        }

        beginTest ("three repeats give one summary line after the grouping window");
        {
            ScopedTempFolder temp;
            const auto file = temp.get().getChildFile ("VORNAapp.log");
            TimedFileLogger logger (file, "welcome");

            for (int i = 0; i < 3; ++i)
                logger.logMessage ("CRITICAL: link down");

            // Still inside the window, so the timer must leave the group alone.
            logger.timerCallback();
            auto lines = linesAfterBanner (file);
            expectEquals (countLinesEndingWith (lines, "CRITICAL: link down"), 1, "repeats are only counted");
            expectEquals (lines.size(), 1, "no report inside the window");

            // Just past five minutes (300,000 ms), so the group is due at the next timer call.
            VornaTime::advanceForTesting (300001);
            logger.timerCallback();
            lines = linesAfterBanner (file);
            expectEquals (lines.size(), 2);
            // The count covers all three occurrences, including the first, which was also written
            // as a line of its own.
            expect (lines[1].contains (" : 3 entries between "));
            expect (lines[1].endsWith (" of message CRITICAL: link down"));

            const auto times = lines[1].fromFirstOccurrenceOf ("entries between ", false, false)
                                   .upToFirstOccurrenceOf (" of message", false, false);
            // Times have the form h:mm:ss; the leading "*" accepts one or two digits for the hour.
            expect (times.matchesWildcard ("*:??:?? and *:??:??", false), times);

            // The group ended with its report, so this second call adds nothing and the same text
            // then counts as new. The three lines are the first occurrence, the summary and the
            // new occurrence.
            logger.timerCallback();
            logger.logMessage ("CRITICAL: link down");
            lines = linesAfterBanner (file);
            expectEquals (lines.size(), 3, "reported once; the next occurrence is written again");
            expectEquals (countLinesEndingWith (lines, "CRITICAL: link down"), 2);
        }

        beginTest ("an error line first reports every group with repeats; listed untagged prefixes");
        {
            ScopedTempFolder temp;
            const auto file = temp.get().getChildFile ("VORNAapp.log");
            TimedFileLogger logger (file, "welcome");
            // Untagged lines that start with this text are grouped instead of dropped.
            logger.addPrefixToLog ("OSC IN");

            logger.logMessage ("WARNING: slow");
            logger.logMessage ("WARNING: slow");
            logger.logMessage ("OSC IN: /Vg/ui/1/gaindB");
            logger.logMessage ("OSC IN: /Vg/ui/1/gaindB");
            logger.logMessage ("other untagged");
            logger.logMessage ("ERROR: failed");

            const auto lines = linesAfterBanner (file);
            // Six calls give four lines: the first "slow", the reports of the two groups, and the
            // error after them. "other untagged" matches no listed prefix and leaves nothing.
            // Reports brought on by an error carry "***>" and put the message in quotes, unlike
            // the timer's.
            expectEquals (lines.size(), 4);
            expect (lines[0].endsWith (" : WARNING: slow"));
            expect (lines[1].contains (" : ***> 2 entries between ") && lines[1].endsWith (" of message \"WARNING: slow\""));
            expect (lines[2].contains (" : ***> 2 entries between ")
                    && lines[2].endsWith (" of message \"OSC IN: /Vg/ui/1/gaindB\""),
                    "a listed untagged line is counted, never written by itself");
            expect (lines[3].endsWith (" : ERROR: failed"));
        }

        beginTest ("100,000 distinct lines keep the groups bounded; a group with repeats reports them before it goes");
        {
            ScopedTempFolder temp;
            const auto file = temp.get().getChildFile ("VORNAapp.log");
            TimedFileLogger logger (file, "welcome");
            logger.addPrefixToLog ("peer");

            // Listed untagged lines are grouped but never written by themselves.
            logger.logMessage ("peer: repeated");
            logger.logMessage ("peer: repeated");
            logger.logMessage ("peer: repeated");

            // Each line is new and opens a group of its own, so older groups have to make room,
            // "peer: repeated" among them.
            for (int i = 0; i < 100000; ++i)
                logger.logMessage ("peer: " + juce::String (i));

            expect (logger.getNumGroups() <= TimedFileLogger::maxGroups, juce::String (logger.getNumGroups()));
            // Equality shows that the groups fill up to the limit and that the logger does not
            // simply discard them early.
            expectEquals (logger.getNumGroups(), TimedFileLogger::maxGroups);

            const auto lines = linesAfterBanner (file);
            // One line for more than 100,000 calls: groups with a single entry go without a
            // report.
            expectEquals (lines.size(), 1, lines.joinIntoString ("|"));
            expect (lines[0].contains (" : 3 entries between ") && lines[0].endsWith (" of message peer: repeated"),
                    lines[0]);

            // A line seen again stays among the kept groups however many others come.
            logger.logMessage ("WARNING: again and again");
            // Enough other lines to replace the groups three times over. The warning returns after
            // every hundred of them, and each return must renew its place; if age since the first
            // occurrence decided, its group would go and the next warning would be written again.
            for (int i = 0; i < 3 * TimedFileLogger::maxGroups; ++i)
            {
                logger.logMessage ("peer: other " + juce::String (i));
                if (i % 100 == 0)
                    logger.logMessage ("WARNING: again and again");
            }

            expectEquals (countLinesEndingWith (linesAfterBanner (file), "WARNING: again and again"), 1,
                          "its repeats are still counted, not written again");
        }

        beginTest ("a log past 512 KiB is cut to its last 384 KiB from a line start");
        {
            ScopedTempFolder temp;
            const auto file = temp.get().getChildFile ("VORNAapp.log");
            TimedFileLogger logger (file, "welcome");

            juce::MemoryOutputStream fillerStream;
            // Each line has 32 bytes with its line break, so the loop stops after 19,200 lines, at
            // exactly 614,400 bytes, well past the limit of 512 KiB.
            for (int i = 0; fillerStream.getDataSize() < 600 * 1024; ++i)
                fillerStream << "line " << juce::String (i).paddedLeft ('0', 6) << " of the filler text\r\n";
            const auto filler = fillerStream.toString();

            // Swaps the content behind the logger's back, so the next message finds an oversized
            // file. The nullptr keeps the line breaks as they are.
            file.replaceWithText (filler, false, false, nullptr);
            logger.logMessage ("WARNING: after the cut");

            const auto text = file.loadFileAsString();
            // Takes off the line logged after the cut: the first step removes the final line
            // break, the second removes the text back to the break before it, which stays.
            const auto kept = text.upToLastOccurrenceOf ("\r\n", false, false)
                                  .upToLastOccurrenceOf ("\r\n", true, false);
            expect (kept.getNumBytesAsUTF8() <= 393216);
            // 384 KiB are 393,216 bytes, or 12,288 filler lines. The margin of 40 allows one line
            // of 32 bytes to be lost where the cut moves to a line start.
            expect (kept.getNumBytesAsUTF8() > 393216 - 40);
            expect (filler.endsWith (kept), "the kept part is the tail of the old file");
            expect (kept.startsWith ("line "), "cut at a line start");
            expect (text.endsWith (" : WARNING: after the cut\r\n"));
        }

        beginTest ("the application's log: file, welcome line and the settings' options");
        {
            // Leads the application-data folder to a temporary place, so the log of the real
            // application is not touched. The settings object is not created anew, unlike with
            // ScopedFreshAppSettings.
            ScopedHomeFolder home;
            auto* settings = getAppSettings();
            // Tab and line break both separate prefixes, so this lists three: Alpha, beta and
            // gamma.
            settings->setValue ("PrefixesToLog", "Alpha\tbeta\r\ngamma");
            settings->setValue ("GroupLogMessages", 0);

            auto logger = TimedFileLogger::createApplicationLogger ("ab12");
            const auto expectedFile = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                          .getChildFile ("VORNAworks/VORNAlogs/VORNAapp.log");
            expect (logger->getLogFile() == expectedFile);
            expect (expectedFile.loadFileAsString().contains ("VORNAapp : 5.6.12 on VORNA:app ab12 "));
            expect (! logger->isGroupingEnabled());

            settings->setValue ("GroupLogMessages", 1);
            // The new logger is created before the assignment releases the old one, so both exist
            // for a moment on the same file.
            logger = TimedFileLogger::createApplicationLogger ("ab12");
            expect (logger->isGroupingEnabled());
            logger->logMessage ("beta: one");
            logger->logMessage ("beta: one");
            logger->logMessage ("delta: one");
            logger->logMessage ("delta: one");
            // Reports the "beta" group without waiting for the window. "delta" is neither tagged
            // nor listed, so it never formed a group.
            logger->flushGroupedMessages();
            const auto text = expectedFile.loadFileAsString();
            expect (text.contains ("2 entries between "));
            expect (text.contains ("\"beta: one\""));
            expect (! text.contains ("delta: one"));

            logger.reset();
            // These keys were set in the runner's own settings, so they are removed again for the
            // tests that follow.
            settings->removeValue ("PrefixesToLog");
            settings->removeValue ("GroupLogMessages");
            settings->saveIfNeeded();
        }
    }
};

static TimedFileLoggerTests timedFileLoggerTests;
