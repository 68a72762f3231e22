// The window's meter store, its log-line queue and a few small operations that other
// parts of the application call.

#include "MainVORNAappComponent.h"

#include "gui/config/RoutingLayout.h"
#include "gui/config/UserMenu.h"
#include "gui/mix/StageLayout.h"
#include "messaging/RscLockGuards.h"
#include "messaging/TimedFileLogger.h"
#include "messaging/VornaLog.h"

namespace
{
    // Mode 40 itself still lets requestRemoteRestart through; 41 and up need force.
    constexpr int aboveRemoteMode = 40;

    // Numbers count from 1, so channel 1 reads index 0. The size is checked while the lock is
    // held, since a store may change the vector's length. A lock not gained in time gives the same
    // unknown level as a number out of range, so callers can't tell the two apart.
    float readLevel (const RscReadWriteLock& lock, const std::vector<float>& levels, int number)
    {
        const ReadLockTryGuard guard (lock, MainVORNAappComponent::meterReadTimeoutMs);
        if (! guard.isEntered() || number < 1 || (size_t) number > levels.size())
            return MainVORNAappComponent::unknownLevelDb;

        return levels[(size_t) number - 1];
    }
}

float MainVORNAappComponent::getChannelLevel (int channel) const    { return readLevel (meterLock, inputLevels, channel); }
// Copies the levels of all channels under one lock, so they belong to the same frame, which
// separate getChannelLevel calls can't promise. On a timeout the caller's vector stays as it was.
bool MainVORNAappComponent::copyChannelLevels (std::vector<float>& into, juce::uint32 timeoutMs) const
{
    const ReadLockTryGuard guard (meterLock, timeoutMs);
    if (! guard.isEntered())
        return false;

    into.assign (inputLevels.begin(), inputLevels.end());
    return true;
}

float MainVORNAappComponent::getChannelBarLevel (int channel) const { return readLevel (meterLock, inputBarLevels, channel); }
float MainVORNAappComponent::getOutputLevel (int output) const      { return readLevel (meterLock, outputLevels, output); }
float MainVORNAappComponent::getOutputBarLevel (int output) const   { return readLevel (meterLock, outputBarLevels, output); }

namespace
{
    bool storeBlocks (const RscReadWriteLock& lock, std::vector<float>& first, std::vector<float>& second,
                      const std::vector<float>& newFirst, const std::vector<float>& newSecond, int line)
    {
        // A frame that can't get the lock in time is dropped and logged, and the previous levels
        // stay. Both vectors change under the one lock, so a reader can't catch a new value block
        // beside an old bar block.
        const WriteLockTryGuard guard (lock, MainVORNAappComponent::meterWriteTimeoutMs);
        if (! guard.isEntered())
        {
            VornaLog::timeout ("INFO: ", "MainVORNAappComponentMeters", line);
            return false;
        }

        first = newFirst;
        // A sender without separate bar levels passes an empty second block, and the bars then
        // show the first.
        second = newSecond.empty() ? newFirst : newSecond;
        return true;
    }
}

bool MainVORNAappComponent::storeInputLevels (const std::vector<float>& first, const std::vector<float>& second)
{
    return storeBlocks (meterLock, inputLevels, inputBarLevels, first, second, __LINE__);
}

bool MainVORNAappComponent::storeOutputLevels (const std::vector<float>& first, const std::vector<float>& second)
{
    return storeBlocks (meterLock, outputLevels, outputBarLevels, first, second, __LINE__);
}

// Once the vectors are empty each number is out of range, so the getters report the unknown level.
// On a timeout the old levels remain.
void MainVORNAappComponent::clearMeterLevels()
{
    const WriteLockTryGuard guard (meterLock, 100);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    inputLevels.clear();
    inputBarLevels.clear();
    outputLevels.clear();
    outputBarLevels.clear();
}

//==============================================================================
struct MainVORNAappComponent::LogForwarder : TimedFileLogger::Listener
{
    // The logger is given a plain pointer to this object, which in turn refers to the window, so
    // closeLogWindow has to unregister it before either goes away.
    explicit LogForwarder (MainVORNAappComponent& w) : window (w) {}
    void logMessageAdded (const juce::String& text) override { window.logMessageAdded (text); }
    MainVORNAappComponent& window;
};

void MainVORNAappComponent::logMessageAdded (const juce::String& line)
{
    // Tested before taking the lock, so logging costs little while no log window is open, and the
    // queue doesn't grow without a reader.
    if (! logWindowOpen.load())
        return;

    const juce::GenericScopedLock<RscCriticalSection> sl (logLinesLock);
    logLines.add (line);
}

void MainVORNAappComponent::openLogWindow()
{
    if (logWindowOpen.load())
        return;

    // Set before the listener is added; otherwise lines arriving in between would be thrown away
    // by logMessageAdded.
    logWindowOpen = true;

    // With another kind of logger, or none, the window still counts as open but receives no lines.
    if (auto* fileLogger = dynamic_cast<TimedFileLogger*> (juce::Logger::getCurrentLogger()))
    {
        logForwarder = std::make_shared<LogForwarder> (*this);
        fileLogger->addListener (logForwarder.get());
    }
}

void MainVORNAappComponent::closeLogWindow()
{
    // Removed first and released after, so that the logger isn't left with a pointer to a deleted
    // listener.
    if (logForwarder != nullptr)
        if (auto* fileLogger = dynamic_cast<TimedFileLogger*> (juce::Logger::getCurrentLogger()))
            fileLogger->removeListener (logForwarder.get());

    logForwarder.reset();
    logWindowOpen = false;

    const juce::GenericScopedLock<RscCriticalSection> sl (logLinesLock);
    logLines.clear();
    logWindowLines.clear();
}

int MainVORNAappComponent::moveLogLinesToLogWindow()
{
    juce::StringArray lines;
    {
        const juce::GenericScopedLock<RscCriticalSection> sl (logLinesLock);
        // Swapping leaves the queue empty and holds the lock only briefly, so threads that log
        // hardly wait while the lines are appended below.
        lines.swapWith (logLines);
    }

    if (logWindowOpen.load())
        logWindowLines.addArray (lines);

    // Counts the lines taken from the queue, including those discarded because the window has
    // closed meanwhile.
    return lines.size();
}

juce::StringArray MainVORNAappComponent::getLogWindowLines() const
{
    return logWindowLines;
}

int MainVORNAappComponent::getNumQueuedLogLines() const
{
    const juce::GenericScopedLock<RscCriticalSection> sl (logLinesLock);
    return logLines.size();
}

//==============================================================================
void MainVORNAappComponent::requestRemoteRestart (bool force)
{
    if (! force && connection->getTechnicianMode() > aboveRemoteMode)
        return;

    // Doesn't restart anything itself: it sets a flag, and only while no external-control dialog
    // is open.
    if (externalControlDialog == nullptr && ! isTechnicianModeRefreshed (false))
        consoleDetectionArmed = true;
}

void MainVORNAappComponent::refreshLostrolLink()
{
    connection->applyLostrepaneToLostrol();
}

void MainVORNAappComponent::showStageWithFocus (int input)
{
    if (stageLayout != nullptr)
    {
        stageLayout->setFocusChannel (input);
        stageLayout->updateFocus (true);
    }

    // The screen is assigned directly, so visibility and buttons must be updated by hand
    // afterwards. The focus is set first, so the stage appears with the right channel.
    currentScreen = stageScreen;
    updateScreenVisibility (false);
    updateScreenButtons();
}

void MainVORNAappComponent::showChannelEditor (int input)
{
    if (channelListPage != nullptr)
    {
        // The call may return no row, and then nothing is registered. A row already in the list
        // isn't added twice when its editor is toggled again.
        if (auto* row = channelListPage->toggleChannelEditor (input, false, false))
        {
            bool listed = false;
            for (auto& element : registeredElements)
                listed = listed || element.get() == row;

            if (! listed)
                registeredElements.emplace_back (row);
        }
    }

    updateScreenButtons();
}

void MainVORNAappComponent::setStageLayout (StageLayout* stage)
{
    stageLayout = stage;
}

void MainVORNAappComponent::setChannelListPage (RoutingLayout* page)
{
    // Without a page of its own the window goes back to the CONFIG screen's CHANNELS page.
    channelListPage = page != nullptr ? page : userMenu != nullptr ? userMenu->getRoutingLayout() : nullptr;
}

RoutingLayout* MainVORNAappComponent::getChannelListPage() const
{
    // The member tracks its component, so this turns null once the page has been deleted; callers
    // have to check.
    return channelListPage.getComponent();
}
