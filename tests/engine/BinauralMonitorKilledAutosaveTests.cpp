#include "EngineTestSupport.h"
#include "TestHelpers.h"
#include "engine/BinauralMonitor.h"
#include "engine/ShowFile.h"

#include <cstdlib>
#include <unistd.h>

// A process that autosaves and is killed with SIGKILL while its next autosave is being
// written: a new engine's start-up choice restores the last completed autosave.
//
// The parent runs this test runner again as the child (only the child test, which does
// nothing unless the environment names the folder to work in), waits until the child's
// second autosave is being written (the child holds it after its first chunk) and kills it.

namespace
{
    const char* const childHomeVariable = "VORNA_AUTOSAVE_CHILD_HOME";
    const char* const childConfigVariable = "VORNA_AUTOSAVE_CHILD_CONFIG";
    const juce::String readyMarker ("autosave-child-ready.txt");
    constexpr float completedGain = -7.0f;
    constexpr float interruptedGain = -33.0f;

    juce::String getEnvironment (const char* name)
    {
        const auto* value = std::getenv (name);
        return value != nullptr ? juce::String (value) : juce::String();
    }

    bool hasHiddenFile (const juce::File& folder)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            if (entry.getFile().getFileName().startsWith ("."))
                return true;
        return false;
    }
}

class AutosaveKilledChild : public juce::UnitTest
{
public:
    AutosaveKilledChild() : juce::UnitTest ("AutosaveKilledChild", "engine") {}

    void runTest() override
    {
        const auto home = getEnvironment (childHomeVariable);
        if (home.isEmpty())
            return;

        beginTest ("autosaving until killed");
        setenv ("HOME", home.toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", getEnvironment (childConfigVariable).toRawUTF8(), 1);

        BinauralMonitor engine;
        engine.initialise (true);
        engine.getUserList().setChannelAndMixCount (128, 16);
        engine.start();
        engine.setShowLoaded (true);

        if (auto* channel = firstChannel (engine))
            channel->setChannelGainDb (completedGain);
        engine.autosave (true);
        waitForJobs (engine);

        if (auto* channel = firstChannel (engine))
            channel->setChannelGainDb (interruptedGain);

        // The next save goes to the other file of the pair, and stops after its first chunk
        // until the child is killed.
        ShowFile::holdSavesMidwayForTesting (true);
        juce::File (home).getChildFile (readyMarker)
            .replaceWithText (engine.getAutosaveFile().getParentDirectory().getFullPathName());
        engine.autosave (true);

        // Waits to be killed, for longer than the parent waits for anything; a child whose
        // parent has gone ends.
        const auto parent = getppid();
        waitUntil ([parent] { return getppid() != parent; }, 4 * generousWaitMs);
        ShowFile::holdSavesMidwayForTesting (false);
    }
};

class AutosaveKilledTests : public juce::UnitTest
{
public:
    AutosaveKilledTests() : juce::UnitTest ("AutosaveKilledProcess", "engine") {}

    void runTest() override
    {
        beginTest ("A process killed while it autosaves leaves the last completed autosave to start from");

        const auto home = juce::File (getEnvironment ("HOME"));
        const auto marker = home.getChildFile (readyMarker);
        marker.deleteFile();
        removeAutosaves();

        setenv (childHomeVariable, home.getFullPathName().toRawUTF8(), 1);
        setenv (childConfigVariable, getEnvironment ("XDG_CONFIG_HOME").toRawUTF8(), 1);

        TestChildProcess child;
        const auto runner = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        const bool started = child.start (juce::StringArray { runner, "--test", "AutosaveKilledChild" }, 0);
        unsetenv (childHomeVariable);
        unsetenv (childConfigVariable);
        expect (started, "child runner started");
        if (! started)
            return;

        expect (waitUntil ([&marker] { return marker.existsAsFile(); }, 60000), "child's first autosave done");
        const juce::File targetFolder (marker.loadFileAsString());
        const bool writing = waitUntil ([&targetFolder] { return hasHiddenFile (targetFolder); });
        expect (child.kill(), "child killed");
        expect (child.waitForProcessToFinish (generousWaitMs), "the killed child ends");
        expect (writing, "the second autosave was being written when the child was killed");

        {
            BinauralMonitor engine;
            engine.initialise (true);
            engine.loadStartupShow();

            auto* channel = firstChannel (engine);
            expect (channel != nullptr);
            if (channel != nullptr)
                expectEquals (channel->getChannelGainDb(), completedGain);
        }

        marker.deleteFile();
        removeAutosaves();
    }

private:
    static void removeAutosaves()
    {
        BinauralMonitor engine;
        engine.initialise (true);
        for (const auto& file : { engine.getAutosaveFile(), engine.getBackupFile() })
        {
            file.withFileExtension ("snp").deleteFile();
            file.deleteFile();
            for (const auto& entry : juce::RangedDirectoryIterator (file.getParentDirectory(), false, ".*",
                                                                    juce::File::findFiles))
                entry.getFile().deleteFile();
        }
    }
};

static AutosaveKilledChild autosaveKilledChild;
static AutosaveKilledTests autosaveKilledTests;
