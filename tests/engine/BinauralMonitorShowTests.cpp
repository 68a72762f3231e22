#include "EngineTestSupport.h"
#include "server/RscOSCDeviceListAdvanced.h"

namespace
{
    struct ProgressRecordingList : public RscOSCDeviceListAdvanced
    {
        ProgressRecordingList() : RscOSCDeviceListAdvanced (1) {}

        void sendProgressToAllApps (float value) override
        {
            const juce::ScopedLock sl (lock);
            progress.add (value);
        }

        juce::CriticalSection lock;
        juce::Array<float> progress;
    };

    std::unique_ptr<juce::MemoryOutputStream> showText (BinauralMonitor& engine)
    {
        juce::XmlElement root (ShowFile::rootTag);
        engine.buildSettingsXml (100, &root);
        return ShowFile::toText (root, 1024);
    }
}

class BinauralMonitorShowTests : public juce::UnitTest
{
public:
    BinauralMonitorShowTests() : juce::UnitTest ("BinauralMonitorShow", "engine") {}

    void runTest() override
    {
        beginTest ("the engine's show goes through its user list: name, progress, autosave interval restarted");

        ScopedTempFolder folder;
        BinauralMonitor source;
        source.getUserList().setChannelAndMixCount (4, 2);
        source.getUserList().getUser (1)->setName ("Keys", false, false);
        source.setShowName ("Inside");

        juce::XmlElement root (ShowFile::rootTag);
        source.buildSettingsXml (100, &root);
        expectEquals (root.getStringAttribute ("Name"), juce::String ("Inside"));
        expect (root.getChildByName ("UserList") != nullptr);

        const auto file = folder.get().getChildFile ("Festival.VORNAshow");
        ProgressRecordingList writeList;
        expect (BinauralMonitor::writeShowFile (showText (source).get(), file, true, nullptr, &writeList));
        expect (writeList.progress.getLast() == 100.0f);
        expect (! BinauralMonitor::writeShowFile (nullptr, file, true, nullptr, nullptr), "no document, nothing written");

        BinauralMonitor engine;
        engine.getUserList().setChannelAndMixCount (4, 2);
        engine.setLastAutosaveTime (0);
        ProgressRecordingList list;

        expect (engine.readShowFile (file.getFullPathName(), {}, nullptr, &list));
        expectEquals (engine.getUserList().getUser (1)->getName(), juce::String ("Keys"));
        expectEquals (engine.getShowName(), juce::String ("Festival"));
        expect (engine.getLastAutosaveTime() != 0);
        expect (list.progress.getFirst() == 51.0f && list.progress.getLast() == 100.0f);

        beginTest ("the engine refuses a document of another root and keeps its show name");
        {
            juce::XmlElement other ("Show");
            LogCapture log;
            expect (! engine.applySettingsXml (&other, {}));
            expect (! engine.applySettingsXml (nullptr, {}));
            expectEquals (log.countContaining ("XML seems corrupted."), 1);
            expectEquals (engine.getShowName(), juce::String ("Festival"));
        }
    }
};

static BinauralMonitorShowTests binauralMonitorShowTests;
