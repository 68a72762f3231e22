/*
 * Follows a show from one engine through a file into another, and checks what a client hears when
 * writing or reading fails. The first block writes "Festival.VORNAshow", and the later ones depend
 * on that file and on the engine that loaded it, so their order matters. The last block reads the
 * file on one thread while another replaces the device configuration, with the state lock held to
 * force the overlap.
 */
#include "ShowTestSupport.h"
#include "devices/DeviceConfigFactory.h"
#include "devices/VORNAdeviceConfig.h"

#include <thread>

class BinauralMonitorShowTests : public juce::UnitTest
{
public:
    BinauralMonitorShowTests() : juce::UnitTest ("BinauralMonitorShow", "engine") {}

    void runTest() override
    {
        beginTest ("the engine's show goes through its user list: name, progress, autosave interval restarted");

        ScopedTempFolder folder;
        BinauralMonitor source;
        // Four channels and two mixes, the same as in the engine that reads the file later.
        source.getUserList().setChannelAndMixCount (4, 2);
        source.getUserList().getUser (1)->setName ("Keys", false, false);
        // Deliberately different from the file name: the document stores "Inside", but after
        // loading from "Festival.VORNAshow" the show is called "Festival".
        source.setShowName ("Inside");

        juce::XmlElement root (ShowFile::rootTag);
        source.buildSettingsXml (100, &root);
        expectEquals (root.getStringAttribute ("Name"), juce::String ("Inside"));
        expect (root.getChildByName ("UserList") != nullptr);

        const auto file = folder.get().getChildFile ("Festival.VORNAshow");
        AppRecordingList writeList;
        expect (BinauralMonitor::writeShowFile (showText (source).get(), file, true, nullptr, &writeList));
        expect (writeList.progress.getLast() == 100.0f);
        expect (! BinauralMonitor::writeShowFile (nullptr, file, true, nullptr, nullptr), "no document, nothing written");

        BinauralMonitor engine;
        engine.getUserList().setChannelAndMixCount (4, 2);
        // Zero makes the restart of the autosave interval visible, since a successful load must
        // leave another value.
        engine.setLastAutosaveTime (0);
        AppRecordingList list;
        RecordingClient client;

        expect (engine.readShowFile (file.getFullPathName(), {}, &client, &list));
        expect (client.hasSent (confirmation ("Preset loaded: Festival")));
        expectEquals (engine.getUserList().getUser (1)->getName(), juce::String ("Keys"));
        expectEquals (engine.getShowName(), juce::String ("Festival"));
        expect (engine.getLastAutosaveTime() != 0);
        // The progress of a load starts at 51, not at 0, and ends at 100.
        expect (list.progress.getFirst() == 51.0f && list.progress.getLast() == 100.0f);

        beginTest ("a failed write and an over-limit load answer the client that asked");
        {
            RecordingClient asker;
            const auto blocked = folder.get().getChildFile ("Taken.VORNAshow");
            // Creating a file inside it turns "Taken.VORNAshow" into a folder, so the show cannot
            // be written to that path.
            blocked.getChildFile ("inside").create();
            expect (! BinauralMonitor::writeShowFile (showText (source).get(), blocked, true, &asker, nullptr));
            expect (asker.hasSent ("/VORNAapp/error s: \"Preset Taken.VORNAshow could not be saved.\"; i: 1;"));

            // The limit is put back before the reply is checked, so the engine keeps its usual
            // limit whatever that check finds.
            const int limit = engine.getShowFile().getMemoryLimitMegabytes();
            engine.getShowFile().setMemoryLimitMegabytes (1);
            expect (! engine.readShowFile (file.getFullPathName(), {}, &asker, &list));
            engine.getShowFile().setMemoryLimitMegabytes (limit);
            expect (asker.hasSent ("/VORNAapp/error s: \"ERROR: This preset is too big for this unit. Please remove some "
                                   "snapshots and re-try. [PRST-LD 01]\"; i: 1;"));
        }

        beginTest ("the engine refuses a document of another root and keeps its show name");
        {
            juce::XmlElement other ("Show");
            LogCapture log;
            expect (! engine.applySettingsXml (&other, {}));
            expect (! engine.applySettingsXml (nullptr, {}));
            // Both documents are refused, but just one of the two refusals writes this line.
            expectEquals (log.countContaining ("XML seems corrupted."), 1);
            expectEquals (engine.getShowName(), juce::String ("Festival"));
        }

        beginTest ("a show read that waits for the state while the offline editor replaces the configuration "
                   "applies to a configuration that still lives");
        {
            // The clock stands still, so the read waits for the state as long as it is held.
            const ScopedFrozenClock clock;
            ScopedGlobalConfigRestore restoreConfig;
            BinauralMonitor reader;
            reader.setDeviceConfig (createDeviceConfig (3000));
            reader.getUserList().setChannelAndMixCount (4, 2);
            // A weak reference watches the old configuration without keeping it alive and turns
            // null when that object is withdrawn.
            const juce::WeakReference<VORNAdeviceConfig> old (reader.getDeviceConfig());

            LogCapture log;
            std::atomic<bool> read { false }, replaced { false };
            // Declared outside the locked scope so that the threads can be joined after the lock
            // is released.
            std::thread load, replace;
            {
                // While this thread holds the state, the read can begin but cannot apply the show.
                // That opens the gap in which the configuration is replaced.
                const juce::GenericScopedLock<RscCriticalSection> state (reader.getStateLock());
                load = std::thread ([&] { read = reader.readShowFile (file.getFullPathName(), {}, nullptr, nullptr); });
                // The log line proves that the read is under way; starting the replacement earlier
                // might let it finish first and test nothing.
                expect (waitUntil ([&] { return log.countStartingWith ("INFO: Loading: ") == 1; }), "the read began");

                replace = std::thread ([&] { reader.setDeviceConfig (createDeviceConfig (3000)); replaced = true; });
                expect (waitUntil ([&] { return old.get() == nullptr; }), "the old configuration is being withdrawn");
                // Lets a replacement that does not wait for the read delete the old one first.
                waitUntil ([&] { return replaced.load(); }, 2000);
            }

            // Joining inside the scope above would hang, because the read waits for the lock held
            // there.
            load.join();
            replace.join();
            expect (read.load(), "the show was applied");
            expect (reader.getDeviceConfig() != nullptr && reader.getDeviceConfig() != old.get());
        }
    }
};

static BinauralMonitorShowTests binauralMonitorShowTests;
