#include "ShowTestSupport.h"
#include "engine/LoadThread.h"
#include "engine/SaveThread.h"

#include <string>
#include <vector>

namespace
{
    // Runs the job on a pool of its own to its end; false when it does not end.
    bool runOnPool (VornaPoolJob* job)
    {
        // One thread is enough for one job. The callers neither delete the job nor touch it after
        // this call, so anything they want from it, such as its name, must be read before.
        VornaThreadPool pool ("BMLoadSave", 1);
        pool.addJob (job, true);
        // The pool counts the job until it is done, so at zero the results can be read from this
        // thread.
        return waitUntil ([&] { return pool.getNumJobs() == 0; });
    }
}

class LoadSaveJobsTests : public juce::UnitTest
{
public:
    LoadSaveJobsTests() : juce::UnitTest ("LoadSaveJobs", "engine") {}

    void runTest() override
    {
        testSave();
        testBackupSegments();
        testLoad();
    }

private:
    void testSave()
    {
        beginTest ("a save job writes the show and answers its client; with the backup flag it tells the applications");

        ScopedTempFolder folder;
        // Only the source of the show text for the blocks below; the save jobs get the text, not
        // the engine.
        BinauralMonitor engine;
        engine.getUserList().setChannelAndMixCount (4, 2);

        for (bool backup : { false, true })
        {
            AppRecordingList list;
            RecordingClient client;
            const auto file = folder.get().getChildFile (backup ? "Backup.VORNAshow" : "Quiet.VORNAshow");

            auto* job = new SaveThread (showText (engine), file, true, &client, &list);
            // The flag has to be set before the job reaches the pool, since the run may start at
            // once.
            job->setSendBackup (backup);
            expectEquals (job->getJobName(), "SaveThread: " + file.getFileName());
            expect (runOnPool (job), "the save job ends");

            expect (file.existsAsFile());
            expect (client.hasSent (confirmation ("Preset " + file.getFileName() + " saved.")));
            // The whole list is compared, so the backup run must send exactly this one message and
            // the quiet run none.
            expectEquals (list.sentToApps.joinIntoString ("|"),
                          backup ? juce::String ("/Vq/control/presetSaveComplete s: \"\";") : juce::String());
            expect (list.progress.getLast() == 100.0f);
            // Counts the entries from the first 100 to the end: with 5 entries and the first 100
            // at index 3 that is 5 - 3 = 2. The check above makes sure there is a 100, as indexOf
            // would otherwise give -1.
            expectEquals (list.progress.size() - list.progress.indexOf (100.0f), backup ? 2 : 1,
                          "the write's own 100, then the backup's");
        }

        beginTest ("the backup of a saved show goes only to the clients in user mode 40 and above");
        {
            AppRecordingList list;
            auto show = std::make_shared<RecordingClient> ("show-mode");
            auto admin = std::make_shared<RecordingClient> ("admin-mode");
            // The two clients sit on either side of the limit: 30 gets no segment, 40 is already
            // enough.
            show->setUserMode (30, 90);
            admin->setUserMode (40, 90);
            expect (list.addDevice (show) && list.addDevice (admin));

            auto text = std::make_unique<juce::MemoryOutputStream>();
            for (int i = 0; i < 2500; ++i)
                text->writeByte ('x');

            // The job takes over the text here, so it must not be used afterwards. No client is
            // given, which a save has to accept.
            SaveThread job (std::move (text), folder.get().getChildFile ("Backed.VORNAshow"), true, nullptr, &list);
            job.setSendBackup (true);
            // Run directly on this thread, so the messages are there when the call returns and no
            // waiting is needed.
            job.runJob();

            // 2500 bytes make segments of 1000, 1000 and 500, hence three; the completion message
            // below still goes out once, not once per segment.
            expectEquals (admin->countStartingWith ("/VORNAapp/control/PresetBackupSeg"), 3);
            expectEquals (show->countStartingWith ("/VORNAapp/control/PresetBackupSeg"), 0);
            expectEquals (list.sentToApps.joinIntoString ("|"), juce::String ("/Vq/control/presetSaveComplete s: \"\";"));
        }

        beginTest ("a client that left before its save ran is not answered");
        {
            AppRecordingList list;
            auto client = std::make_unique<RecordingClient>();
            // The order matters: the job is made while the client lives and runs after it is
            // destroyed, as when a device leaves while its save is queued. The run must not use
            // the old pointer, yet still has to write the file.
            SaveThread job (showText (engine), folder.get().getChildFile ("Gone.VORNAshow"), false, client.get(), &list);
            client.reset();
            expect (job.runJob() == VornaPoolJob::jobHasFinished);
            expect (folder.get().getChildFile ("Gone.VORNAshow").existsAsFile());
        }
    }

    void testBackupSegments()
    {
        beginTest ("a 2500-byte show goes out as three backup segments of 1000, 1000 and 500 bytes");

        juce::MemoryOutputStream text;
        // The 23-letter cycle does not divide 1000, so the segments start differently, with A, L
        // and W. Two full segments in swapped order would therefore spoil the joined text.
        for (int i = 0; i < 2500; ++i)
            text.writeByte ((char) ('A' + i % 23));

        const auto segments = SaveThread::makeBackupSegments (text, "Show.VORNAshow", "DEMO-unit");
        expectEquals ((int) segments.size(), 3);

        const int sizes[] { 1000, 1000, 500 };
        std::string joined;
        for (int i = 0; i < (int) segments.size(); ++i)
        {
            std::string name, unit;
            std::vector<char> blob;
            // Starting at -1 keeps an integer that was not read from passing as index 0.
            std::int32_t index = -1, count = -1;
            // The reader takes arguments strictly in order and by type: name, bytes, index, count,
            // unit. A mismatch puts it into an error state, which isOkNoMoreArgs reports below,
            // along with leftover arguments.
            oscpkt::Message::ArgReader reader (segments[(size_t) i]);
            reader.popStr (name).popBlob (blob).popInt32 (index).popInt32 (count).popStr (unit);

            expectEquals (juce::String (segments[(size_t) i].addressPattern()), juce::String ("/VORNAapp/control/PresetBackupSeg"));
            expect (reader.isOkNoMoreArgs());
            expectEquals (juce::String (name), juce::String ("Show.VORNAshow"));
            expectEquals ((int) blob.size(), sizes[i]);
            expectEquals ((int) index, i);
            expectEquals ((int) count, 3);
            expectEquals (juce::String (unit), juce::String ("DEMO-unit"));
            joined.append (blob.begin(), blob.end());
        }

        // Proves that no byte is lost or doubled at the seams, and that cutting the segments left
        // the source text intact.
        expect (joined == std::string (static_cast<const char*> (text.getData()), text.getDataSize()));
    }

    void testLoad()
    {
        beginTest ("a load job applies the show; with notify it announces the load, without it stays quiet");

        ScopedTempFolder folder;
        // A separate engine writes the file. The name Keys marks its show: an engine that later
        // has this name for user 1 must have read it from the file.
        BinauralMonitor source;
        source.getUserList().setChannelAndMixCount (4, 2);
        source.getUserList().getUser (1)->setName ("Keys", false, false);
        const auto file = folder.get().getChildFile ("Concert.VORNAshow");
        expect (BinauralMonitor::writeShowFile (showText (source).get(), file, true, nullptr, nullptr));

        struct Case { juce::String name; bool notify; bool loads; };
        // Both flags are crossed, so that effects of notify can be told apart from effects of a
        // successful read.
        const Case cases[] { { file.getFullPathName(), true, true }, { file.getFullPathName(), false, true },
                             { folder.get().getChildFile ("Missing.VORNAshow").getFullPathName(), true, false },
                             { folder.get().getChildFile ("Missing.VORNAshow").getFullPathName(), false, false } };

        for (const auto& c : cases)
        {
            const auto what = c.name.fromLastOccurrenceOf ("/", false, false) + (c.notify ? " notify" : " quiet");
            // A new engine for each case, because the loaded state and the user's name would
            // otherwise carry over from the one before.
            BinauralMonitor engine;
            engine.getUserList().setChannelAndMixCount (4, 2);
            AppRecordingList list;
            RecordingClient client;

            auto* job = new LoadThread (c.name, &engine, { "Routing" }, &client, &list, PostLoadCommands::engineItself());
            job->setNotify (c.notify);
            expectEquals (job->getJobName(), "LoadThread" + c.name);
            expect (! engine.isShowLoaded());
            expect (runOnPool (job), "the load job ends: " + what);

            // A missing file sets the flag too, so isShowLoaded tells that a load has run, not
            // that it succeeded.
            expect (engine.isShowLoaded(), "a show counts as loaded whatever the read gave: " + what);
            expect ((engine.getUserList().getUser (1)->getName() == "Keys") == c.loads, what);
            // The engine has a device list of its own beside the one passed to the job; a
            // broadcast pending there would mean the job used the wrong one.
            expect (! engine.getDeviceList()->getPendingUserListBroadcast().take().any(),
                    "the job schedules on the list it was given: " + what);
            expect (list.getPendingUserListBroadcast().take().any() == c.notify, what);
            // Depends on notify alone: the completion message goes out for Missing.VORNAshow as
            // well.
            expectEquals (list.sentToApps.joinIntoString ("|"),
                          c.notify ? "/Vq/control/presetLoadComplete s: \"" + c.name.fromLastOccurrenceOf ("/", false, false) + "\";"
                                   : juce::String(), what);
            expect (client.hasSent ("/VORNAapp/progress f: 100; i: 1;") == c.notify, what);
            // The confirmation follows the read instead: a quiet load that succeeds still sends
            // it, a failed one with notify does not.
            expect (client.hasSent (confirmation ("Preset loaded: Concert")) == c.loads, what);
        }
    }
};

static LoadSaveJobsTests loadSaveJobsTests;
