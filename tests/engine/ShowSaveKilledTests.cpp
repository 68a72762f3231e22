#include "EngineTestSupport.h"
#include "TestHelpers.h"
#include "engine/BinauralMonitor.h"
#include "engine/ShowFile.h"
#include "messaging/DataFolders.h"
#include "messaging/UntrustedXml.h"
#include "model/MixTestSupport.h"

#include <cstdlib>
#include <unistd.h>

// A process killed with SIGKILL at random moments while it saves a show of 16 mixes of 64
// channels over and over: the show file is always the last whole save, and the next start
// of an engine removes the partial file the killed save left.
//
// The parent runs this test runner again as the child (only the child test, which does
// nothing unless the environment names the show to write).

namespace
{
    const char* const childTargetVariable = "VORNA_SHOW_SAVE_CHILD_TARGET";
    constexpr int kills = 20;
    constexpr int mixes = 16, channels = 64;

    juce::String getEnvironment (const char* name)
    {
        const auto* value = std::getenv (name);
        return value != nullptr ? juce::String (value) : juce::String();
    }

    juce::File readyMarkerFor (const juce::File& target)
    {
        return target.getSiblingFile (target.getFileName() + ".ready");
    }

    // The number of channels of every mix of a whole show; -1 when the text is no whole show.
    int countChannelsOfShow (const juce::File& show)
    {
        juce::String error;
        auto root = parseUntrustedXml (show.loadFileAsString(), error, ShowFile::maxNestingDepth);
        if (root == nullptr || root->getTagName() != ShowFile::rootTag)
            return -1;

        int count = 0;
        if (auto* users = root->getChildByName ("UserList"))
            for (auto* user : users->getChildWithTagNameIterator ("User"))
                if (auto* list = user->getChildByName ("ChannelSettingsList"))
                    count += list->getNumChildElements();
        return count;
    }
}

class ShowSaveKilledChild : public juce::UnitTest
{
public:
    ShowSaveKilledChild() : juce::UnitTest ("ShowSaveKilledChild", "engine") {}

    void runTest() override
    {
        const auto targetPath = getEnvironment (childTargetVariable);
        if (targetPath.isEmpty())
            return;

        beginTest ("saving a show until killed");
        const juce::File target (targetPath);

        RscUserList list;
        list.setChannelAndMixCount (channels, mixes);
        for (auto* user : list)
            addNamedChannels (*user, channels);
        RscCriticalSection lock;
        ShowFile show (list, lock);
        auto text = show.writeSettingsText (100);
        if (text == nullptr)
            return;

        // One whole save first: from then on the file is a show at every moment.
        ShowFile::writeShowFile (*text, target, false, {});
        readyMarkerFor (target).replaceWithText ("ready");

        // Saves until killed; a child whose parent has gone ends.
        const auto parent = getppid();
        while (getppid() == parent)
            ShowFile::writeShowFile (*text, target, false, {});
    }
};

class ShowSaveKilledTests : public juce::UnitTest
{
public:
    ShowSaveKilledTests() : juce::UnitTest ("ShowSaveKilledProcess", "engine") {}

    void runTest() override
    {
        beginTest ("a save killed at random moments leaves the last whole show; the next start removes the partial file");

        const auto folder = getPresetsFolder();
        folder.createDirectory();
        const auto target = folder.getChildFile ("Killed.VORNAshow");
        const auto partial = ShowFile::getPartialFile (target);
        const auto runner = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

        juce::Random random;
        int partialsSeen = 0, wholeShows = 0;

        for (int round = 0; round < kills; ++round)
        {
            readyMarkerFor (target).deleteFile();

            setenv (childTargetVariable, target.getFullPathName().toRawUTF8(), 1);
            TestChildProcess child;
            const bool started = child.start (juce::StringArray { runner, "--test", "ShowSaveKilledChild" }, 0);
            unsetenv (childTargetVariable);
            expect (started, "child runner started");
            if (! started)
                return;

            expect (waitUntil ([&] { return readyMarkerFor (target).existsAsFile(); }), "the child's first save is done");

            // A random moment within the next saves.
            juce::Thread::sleep (random.nextInt (400));
            partialsSeen += partial.existsAsFile() ? 1 : 0;
            expect (child.kill(), "child killed");
            expect (child.waitForProcessToFinish (generousWaitMs), "the killed child ends");

            wholeShows += countChannelsOfShow (target) == mixes * channels ? 1 : 0;
        }

        expectEquals (wholeShows, kills, "after each kill the show is the last whole save");
        expect (partialsSeen > 0, "some kills came while a save was being written");

        // A partial file that stays behind goes with the next start, beside a hidden file
        // that is no partial save.
        partial.replaceWithText ("<BinauralMonitorSettings><UserList>");
        const auto otherHidden = folder.getChildFile (".keep.VORNAshow");
        otherHidden.replaceWithText ("x");
        {
            LogCapture log;
            BinauralMonitor engine;
            engine.initialise (true);
            expectEquals (log.countStartingWith ("INFO: Removed the unfinished save " + partial.getFullPathName()), 1);
        }
        expect (! partial.exists(), "the partial file is gone");
        expect (otherHidden.existsAsFile() && target.existsAsFile(), "the show and other files stay");

        for (const auto& f : { target, otherHidden, readyMarkerFor (target) })
            f.deleteFile();
    }
};

static ShowSaveKilledChild showSaveKilledChild;
static ShowSaveKilledTests showSaveKilledTests;
