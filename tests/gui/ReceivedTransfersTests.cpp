// Files and lists the processor hands to a window: presets in segments (safety copies,
// numbered siblings, order of parts, bounds, expiry), log files inflated with a bound from
// trusted senders only, presets written beside their target and moved over it, and the
// preset list's time stamps.

#include "GuiTestSupport.h"
#include "gui/app/ReceivedTransfers.h"
#include "messaging/DataFolders.h"
#include "messaging/VornaTime.h"

#if JUCE_LINUX
 #include <csignal>
 #include <sys/resource.h>
#endif

namespace
{
    // The fixture makes this address both the connection's target and that of its announced user,
    // so a message passed with it counts as coming from the connected processor. The log test
    // expects the same text at the end of the file name.
    constexpr const char* transferProcessor = "127.0.0.5";

    // Pushes name, blob, index, count and source in the order the handlers read them. The blob's
    // length is the UTF-8 byte count without a terminator, so "AAA" travels as three bytes and an
    // empty string as an empty blob.
    oscpkt::Message makeSegment (const char* address, const juce::String& name, const juce::String& data, int index,
                                 int count, const juce::String& source)
    {
        oscpkt::Message m (address);
        m.pushStr (name.toStdString()).pushBlob (data.toRawUTF8(), data.getNumBytesAsUTF8());
        m.pushInt32 (index).pushInt32 (count).pushStr (source.toStdString());
        return m;
    }

    // Bytes that python3's zlib made, read from the file the script wrote.
    juce::MemoryBlock pythonZlib (const juce::String& expression)
    {
        ScopedTempFolder temp;
        const auto out = temp.get().getChildFile ("blob");
        TestChildProcess python;
        // The expression is pasted in as Python source, so it has to be a bytes expression. The
        // output path travels as an argument of its own, sys.argv[1], and needs no quoting.
        python.start (juce::StringArray { "/usr/bin/python3", "-c",
                                          "import sys, zlib; open(sys.argv[1], 'wb').write(zlib.compress(" + expression + "))",
                                          out.getFullPathName() });
        // If Python writes nothing, the block below stays empty, which the log test catches by
        // checking the size of its first blob.
        python.waitForProcessToFinish (30000);
        juce::MemoryBlock data;
        out.loadFileAsData (data);
        return data;
    }

    // The fallback name comes last. The log test passes one but expects a file named after the
    // announced user, so a known sender's details win over it.
    oscpkt::Message makeLogFile (const juce::MemoryBlock& blob, const juce::String& fallbackName)
    {
        oscpkt::Message m ("/VORNAapp/control/LogFile");
        m.pushStr ("log").pushInt32 (0).pushBlob (blob.getData(), blob.getSize()).pushStr (fallbackName.toStdString());
        return m;
    }

    // Looks at files directly in the presets folder only, so "*" also counts leftovers such as
    // temporary files.
    juce::Array<juce::File> presetsMatching (const juce::String& pattern)
    {
        return getPresetsFolder().findChildFiles (juce::File::findFiles, false, pattern);
    }

    // The tests share these folders on disk and count what is in them, so a test that writes files
    // calls this first. The presets folder is made again because one test puts a file there
    // itself.
    void clearFolders()
    {
        getPresetsFolder().deleteRecursively();
        getCollectedLogsFolder().deleteRecursively();
        getPresetsFolder().createDirectory();
    }

    // Holds a fresh receiver for one test, so half-finished transfers never carry over to the
    // next. The order of the members matters: the classifier points to the connection, and the
    // transfers are built from both, so they are constructed last and destroyed first.
    struct TransfersFixture
    {
        // The mode decides how a safety copy is named: 40 gives the stamped backup name, 90 the
        // plain one. The announced "Stage", "SER9" and address are the three pieces of the
        // expected log file name.
        explicit TransfersFixture (int mode = 40)
        {
            connection.setTechnicianMode (mode);
            connection.setTarget (juce::IPAddress (transferProcessor), 9110);
            connection.updateKnownUser (makeAnnouncement ("Mix 1", "Stage", "SER9", transferProcessor, 1));
        }

        RecordingConnection connection;
        // The predicate says no to every address, so whether a sender is accepted rests on what
        // the connection knows of it.
        SenderClassifier classifier { &connection, [] (const juce::IPAddress&) { return false; } };
        // Each status text is kept with "E:" for an error or "I:" for information, so one
        // comparison checks wording, kind and number of messages.
        juce::StringArray shown;
        ReceivedTransfers transfers { connection, classifier,
                                      { [this] (const juce::String& t, bool e) { shown.add ((e ? "E:" : "I:") + t); },
                                        {}, {}, {}, {} } };
    };
}

class ReceivedTransfersTests : public juce::UnitTest
{
public:
    ReceivedTransfersTests() : juce::UnitTest ("Received transfers", "gui") {}

    void runTest() override
    {
        beginTest ("safety copies: parts 2, 0, 1 of 3 written once after part 1, one confirmation; twice a second file");
        {
            clearFolders();
            TransfersFixture f (40);
            const char* parts[] = { "AAA", "BBB", "CCC" };

            // The second round sends the same show again. The stamp in the name stops at minutes,
            // so both copies normally want the same name, and the second must become a sibling
            // instead of overwriting the first.
            for (int round = 0; round < 2; ++round)
                for (int index : { 2, 0, 1 })
                {
                    f.transfers.handleSegment (ReceivedTransfers::SegmentKind::backupSegment, transferProcessor,
                                               makeSegment ("/VORNAapp/control/PresetBackupSeg", "Show.VORNAshow",
                                                            parts[index], index, 3, "Stage"));
                    // With parts 2 and 0 in, part 1 is still missing and nothing may be on disk.
                    // The second round is left out because the first round's file is there by
                    // then.
                    if (round == 0 && index != 1)
                        expect (presetsMatching ("*").isEmpty());
                }

            const auto copies = presetsMatching ("Show_[bkup_*");
            expectEquals (copies.size(), 2);
            // The search promises no order, so the unnumbered copy is found by its ending: only
            // there does the extension directly follow the bracket.
            const auto first = copies[copies[0].getFileName().endsWith ("].VORNAshow") ? 0 : 1];
            // Parts are joined by index; joined as they arrived they would read CCCAAABBB.
            expectEquals (first.loadFileAsString(), juce::String ("AAABBBCCC"));
            expect (first.getFileName().endsWith ("].VORNAshow"), first.getFileName());
            expect (! first.getFileName().contains (" "), first.getFileName());
            // Six segments give two messages, one for each completed transfer, and they show the
            // name that was sent, not the backup name.
            expectEquals (f.shown.joinIntoString ("|"), juce::String ("I:Preset Show.VORNAshow transferred to VORNA:app.|"
                                                                      "I:Preset Show.VORNAshow transferred to VORNA:app."));
            expectEquals (f.transfers.getNumPendingTransfers(), 0);
            // Months count from 0 in juce::Time, so this is 31 January at 13:05:59, and the
            // seconds are dropped from the stamp. The extension comes out in its standard
            // spelling. The spaces of the date remain here; they are replaced only when the file
            // is written.
            expectEquals (ReceivedTransfers::makeBackupName ("A.vornashow", juce::Time (2024, 0, 31, 13, 5, 59)),
                          "A_[bkup_" + juce::Time (2024, 0, 31, 13, 5, 59).toString (true, true, false, true) + "].VORNAshow");
        }

        beginTest ("mode 90 keeps the plain name; an existing name gets a numbered sibling; a count of 0 completes at once");
        {
            clearFolders();
            TransfersFixture f (90);
            for (int round = 0; round < 2; ++round)
                f.transfers.handleSegment (ReceivedTransfers::SegmentKind::backupSegment, transferProcessor,
                                           makeSegment ("/VORNAapp/control/PresetBackupSeg", "Plain Show.VORNAshow", "x", 0, 1, "Stage"));

            // The space in the sent name becomes an underscore on disk.
            expect (getPresetsFolder().getChildFile ("Plain_Show.VORNAshow").existsAsFile());
            expectEquals (presetsMatching ("Plain_Show*").size(), 2);

            // With a count of 0 there is no part to wait for, so even index -1 and an empty blob
            // complete the transfer and leave a file of zero bytes.
            f.transfers.handleSegment (ReceivedTransfers::SegmentKind::presetSegment, transferProcessor,
                                       makeSegment ("/VORNAapp/control/PresetSeg", "Empty.VORNAshow", {}, -1, 0, "Stage"));
            expect (getPresetsFolder().getChildFile ("Empty.VORNAshow").existsAsFile());
            expectEquals (getPresetsFolder().getChildFile ("Empty.VORNAshow").getSize(), (juce::int64) 0);
        }

        beginTest ("bounds: part counts over 65,536 and transfers over 64 MiB are dropped; idle transfers expire");
        {
            clearFolders();
            TransfersFixture f;
            LogCapture log;
            using Kind = ReceivedTransfers::SegmentKind;

            // 65,537 is one above the limit, and the next count is near the top of a 32-bit
            // integer. Both must be refused before anything is kept for them.
            f.transfers.handleSegment (Kind::presetSegment, transferProcessor,
                                       makeSegment ("/VORNAapp/control/PresetSeg", "Huge.VORNAshow", "x", 0, 65537, "Stage"));
            f.transfers.handleSegment (Kind::presetSegment, transferProcessor,
                                       makeSegment ("/VORNAapp/control/PresetSeg", "Huge.VORNAshow", "x", 0, 2000000000, "Stage"));
            expectEquals (f.transfers.getNumPendingTransfers(), 0);
            // First and last position agree only while the phrase does not occur twice, so the
            // second refusal must not log another line.
            expectEquals (log.getLines().joinIntoString ("\n").indexOf ("parts ("), log.getLines().joinIntoString ("\n").lastIndexOf ("parts ("));

            // One part of 33 MiB fits under the 64 MiB limit, but two make 66 MiB. The count is 3,
            // so the transfer is still incomplete after the second part, and an empty pending list
            // means it was dropped, not finished.
            const juce::String big (juce::String::repeatedString ("x", 33 * 1024 * 1024));
            for (int i : { 0, 1 })
                f.transfers.handleSegment (Kind::presetSegment, transferProcessor,
                                           makeSegment ("/VORNAapp/control/PresetSeg", "Big.VORNAshow", big, i, 3, "Stage"));
            expectEquals (f.transfers.getNumPendingTransfers(), 0);
            expect (presetsMatching ("Big*").isEmpty());

            ScopedFrozenClock clock;
            f.transfers.handleSegment (Kind::presetSegment, transferProcessor,
                                       makeSegment ("/VORNAapp/control/PresetSeg", "Slow.VORNAshow", "a", 0, 2, "Stage"));
            // One second past the timeout. The next segment to arrive, of another preset, clears
            // the old transfer away, which leaves "Later" as the one pending.
            clock.advance (ReceivedTransfers::pendingTimeoutMs + 1000);
            f.transfers.handleSegment (Kind::presetSegment, transferProcessor,
                                       makeSegment ("/VORNAapp/control/PresetSeg", "Later.VORNAshow", "a", 0, 2, "Stage"));
            expectEquals (f.transfers.getNumPendingTransfers(), 1);
            // This would have completed "Slow", but part 0 expired with its transfer, so the late
            // part finds nothing to join and no file appears.
            f.transfers.handleSegment (Kind::presetSegment, transferProcessor,
                                       makeSegment ("/VORNAapp/control/PresetSeg", "Slow.VORNAshow", "b", 1, 2, "Stage"));
            expect (presetsMatching ("Slow*").isEmpty());
        }

        beginTest ("received files carry only the extensions of shows and presets, so none lands as a skin, a template or a setting");
        {
            clearFolders();
            TransfersFixture f;
            f.transfers.getHooks().isStatusScreenShowing = [] { return true; };
            LogCapture log;
            using Kind = ReceivedTransfers::SegmentKind;

            // Covers other extensions, names without any, a bare ".VORNAshow" with nothing before
            // the dot, and a double extension, where the last one decides.
            const char* refused[] = { "look.VORNAskin", "desk.VORNAremote", "VORNAapp.ppf", "maintenance", "credentials",
                                      "notes.txt", ".VORNAshow", "show.VORNAshow.VORNAskin" };
            for (auto* name : refused)
            {
                // Part 0 of 1 completes a transfer at once, so only the name can keep these files
                // from being written.
                f.transfers.handleSegment (Kind::presetSegment, transferProcessor,
                                           makeSegment ("/VORNAapp/control/PresetSeg", name, "<x/>", 0, 1, "Stage"));
                f.transfers.handleSegment (Kind::presetLog, transferProcessor,
                                           makeSegment ("/VORNAapp/control/PresetLog", name, "<x/>", 0, 1, "Stage"));
                expect (! ReceivedTransfers::isReceivablePresetName (name), name);
            }

            expectEquals (getCollectedLogsFolder().findChildFiles (juce::File::findFiles, true).size(), 0);
            expectEquals (presetsMatching ("*").size(), 0);
            // Eight names sent as two kinds make sixteen refusals, yet the warning is logged once.
            expectEquals (log.countStartingWith ("WARNING: Ignoring received files that are no show or preset"), 1,
                          "one line for all of them");

            // The kinds a processor sends still arrive, in the statistics' folder too.
            for (auto* name : { "Show.VORNAshow", "Mine.wup", "Old.xml", "Older.wap" })
            {
                expect (ReceivedTransfers::isReceivablePresetName (name), name);
                f.transfers.handleSegment (Kind::presetLog, transferProcessor,
                                           makeSegment ("/VORNAapp/control/PresetLog", name, "<x/>", 0, 1, "Stage"));
            }
            expectEquals (getCollectedLogsFolder().findChildFiles (juce::File::findFiles, true).size(), 4);
        }

        beginTest ("log files: only from 5.3.7 on, named device-serial-address with CR LF, trusted senders, zlib bombs stop");
        {
            clearFolders();
            const auto blob = pythonZlib ("b'first line\\nsecond line\\n'");
            expect (blob.getSize() > 0);
            const auto file = getCollectedLogsFolder().getChildFile ("Stage-SER9-127.0.0.5.log");

            TransfersFixture f;
            // 5.3.6 is the last version below the bound. The same message is ignored here and
            // accepted once the version is 5.3.7.
            f.connection.setUnitVersion (5, 3, 6);
            f.transfers.handleLogFile (transferProcessor, makeLogFile (blob, "fallback"));
            expect (! file.exists());

            f.connection.setUnitVersion (5, 3, 7);
            f.transfers.handleLogFile (transferProcessor, makeLogFile (blob, "fallback"));
            // The blob holds plain LF line ends; the receiver writes them as CR LF.
            expectEquals (file.loadFileAsString(), juce::String ("first line\r\nsecond line\r\n"));

            LogCapture log;
            // This address is neither the target nor an announced user. The count stays at the one
            // file written above.
            f.transfers.handleLogFile ("127.0.0.77", makeLogFile (blob, "../../escape"));
            expectEquals (getCollectedLogsFolder().findChildFiles (juce::File::findFiles, true).size(), 1);

            // 65 MiB of zeros shrink to well under 1 MiB, so the size of the message gives no
            // hint, and the limit has to act on the inflated output.
            const auto bomb = pythonZlib ("b'\\0' * (65 * 1024 * 1024)");
            expect (bomb.getSize() < 1024 * 1024);
            // Removes the log accepted earlier, so that the check below speaks for the bomb alone.
            file.deleteFile();
            f.transfers.handleLogFile (transferProcessor, makeLogFile (bomb, "fallback"));
            expect (! file.exists());
            expect (log.getLines().joinIntoString ("\n").contains ("inflates past 64 MiB"));

            // Names of no use are refused, paths stay inside their folder.
            expect (getReceivedFileInside (getPresetsFolder(), "..") == juce::File());
            expect (getReceivedFileInside (getPresetsFolder(), "") == juce::File());
            // Neither the steps upwards nor "etc" survive as folders; the result lies directly in
            // the presets folder.
            expect (getReceivedFileInside (getPresetsFolder(), "../../etc/passwd").getParentDirectory() == getPresetsFolder());
        }

       #if JUCE_LINUX
        beginTest ("a preset whose write fails leaves the old file whole");
        {
            clearFolders();
            TransfersFixture f;
            const auto target = getPresetsFolder().getChildFile ("Kept.VORNAshow");
            target.replaceWithText ("old show");

            // Writes past 4 MiB fail for the scope, as on a full disk.
            const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
            // The limit applies to the whole process. SIGXFSZ is ignored first because its default
            // action would end the test program; ignored, the write simply fails with an error.
            rlimit oldLimit {};
            getrlimit (RLIMIT_FSIZE, &oldLimit);
            rlimit limit = oldLimit;
            // Only the soft limit is lowered. The hard limit stays, so the old value can be
            // restored without special rights. The 5 MiB preset below then fails part way through.
            limit.rlim_cur = 4 * 1024 * 1024;
            setrlimit (RLIMIT_FSIZE, &limit);

            const juce::String big (juce::String::repeatedString ("y", 5 * 1024 * 1024));
            oscpkt::Message data ("/VORNAapp/control/PresetData");
            data.pushStr ("Kept.VORNAshow").pushBlob (big.toRawUTF8(), big.getNumBytesAsUTF8());
            f.transfers.handlePresetData (data);

            // Restored before the checks, and the limit before the signal handler, so that no
            // large write can meet the default action in between.
            setrlimit (RLIMIT_FSIZE, &oldLimit);
            std::signal (SIGXFSZ, oldHandler);

            expectEquals (target.loadFileAsString(), juce::String ("old show"));
            expectEquals (f.shown.joinIntoString ("|"), juce::String ("E:Error: Preset Kept.VORNAshowcould not be transferred to VORNA:app."));
            // Only the old show is left, so the failed attempt leaves no partly written file
            // beside it.
            expectEquals (getPresetsFolder().findChildFiles (juce::File::findFiles, false, "*").size(), 1);

            // Unlike segments, preset data replaces an existing file of its name instead of making
            // a numbered sibling. Name and blob come first in this message too, as in the one
            // above.
            f.transfers.handlePresetData (makeSegment ("/VORNAapp/control/PresetData", "Kept.VORNAshow", "new", 0, 0, {}));
            expectEquals (target.loadFileAsString(), juce::String ("new"));
        }
       #endif

        beginTest ("the preset list: old stamps raw with UTC, safety copies never listed, nothing below mode 30");
        {
            // 30 is the lowest mode that takes the list; at 20 the same message must leave it
            // empty.
            for (int mode : { 30, 20 })
            {
                TransfersFixture f (mode);
                oscpkt::Message list ("/VORNAapp/control/PresetList");
                // Of these five strings three end up in the list: the safety copy is left out, and
                // the last string names the sender, not a preset.
                list.pushStr ("Old *[1999-05-01T10:00:00Z]").pushStr ("Show_[bkup_1 Jan 2024 10:00].VORNAshow")
                    .pushStr ("New *[2024-01-31T12:00:00.000+01:00]").pushStr ("Plain").pushStr ("sender-id");
                f.transfers.handlePresetList (list);

                const auto names = f.connection.getPresetList();
                if (mode == 20)
                {
                    expect (names.isEmpty());
                    continue;
                }

                // The expected text is made from the parsed time, so it follows the time zone of
                // the machine running the test.
                const auto stamp = juce::Time::fromISO8601 ("2024-01-31T12:00:00.000+01:00");
                expectEquals (names.size(), 3);
                // The 1999 stamp is not converted to local time; it keeps its text and gets " UTC"
                // before the bracket.
                expect (names.contains ("Old *[1999-05-01T10:00:00Z UTC]"), names.joinIntoString ("|"));
                expect (names.contains ("New *[" + stamp.toString (true, true, false, true) + " " + stamp.getTimeZone() + "]"));
                expect (names.contains ("Plain"));
            }
        }

        clearFolders();
    }
};

// Constructing a juce::UnitTest adds it to the global list of tests, so this object is all a
// runner needs to find it.
static ReceivedTransfersTests receivedTransfersTests;
