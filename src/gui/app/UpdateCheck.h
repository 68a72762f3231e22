#pragma once

#include "hardware/NonBlockingDownloadTask.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

class OscGUIElement;

// A window's check for newer versions: once after start and then hourly it downloads the
// maker's update information into "Update_tmp.ppf", keeps a usable copy as "updates.ppf",
// and tells about a newer application (at most once a week, across runs) and, in user
// modes from 40 up, a newer firmware of the connected unit. One step per expiry of the
// window's timer 10, on the message thread.
class UpdateCheck
{
public:
    // window: the element whose connection and status tree are compared; warn shows a
    // confirmation as a warning.
    UpdateCheck (OscGUIElement& window, std::function<void (const juce::String&)> warn);
    ~UpdateCheck();

    // The interval to restart timer 10 with, or keepInterval while data is arriving.
    int step();

    static constexpr int keepInterval = 0;
    static constexpr int afterCreateMs = 1000;
    static constexpr int whileConnectingMs = 5000;
    static constexpr int afterFailureMs = 300000;
    static constexpr int afterFinishMs = 3600000;
    static constexpr int maxUpdateInfoBytes = 1024 * 1024;

    // Set once any window has seen a newer application; the connect and status screens hint at it.
    static bool isNewerAppAvailable() noexcept;
    static void clearNewerAppFlagForTesting() noexcept;

    // "VORNAapp_" + the operating system's name up to its first blank.
    static juce::String getApplicationKey();

    // Where the download goes: "Update_tmp.ppf" in the log folder.
    static juce::File getDownloadFile();

    // Tests give a task of their own making (for the source they serve).
    void setTaskFactory (std::function<std::unique_ptr<NonBlockingDownloadTask> (const juce::URL&)> factory);

    NonBlockingDownloadTask* getTask() const noexcept { return task.get(); }

private:
    void startAgain();
    void evaluate();
    void checkApplication (juce::PropertySet& downloaded);
    void checkFirmware (juce::PropertySet& downloaded);

    OscGUIElement& window;
    std::function<void (const juce::String&)> warn;
    std::function<std::unique_ptr<NonBlockingDownloadTask> (const juce::URL&)> makeTask;
    std::unique_ptr<NonBlockingDownloadTask> task;
    juce::URL source;
    bool appVersionReported = false;
    bool firmwareVersionReported = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateCheck)
};
