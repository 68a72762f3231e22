/*
 * Fetches a small property file with version numbers and warns when the application or the
 * connected device could be newer. The work is cut into calls of step, which looks at the state of
 * one download task, moves it on and returns the wait before the next call. A finished download
 * goes to evaluate, which checks and stores it and then compares both versions. Each of the two
 * versions is reported once per object.
 */
#include "UpdateCheck.h"

#include "gui/toolkit/OscGUIElement.h"
#include "gui/toolkit/UpdateInfo.h"
#include "messaging/AppSettings.h"
#include "messaging/CodeTexts.h"
#include "messaging/DataFolders.h"
#include "messaging/PropertyFileReader.h"
#include "messaging/VersionNumbers.h"
#include "messaging/VornaLog.h"

#include <atomic>
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    constexpr const char* lastVersionWarningKey = "LastVersionWarning";
    constexpr const char* defaultAppDownloadPage = "https://www.vorna.example/downloads";
    constexpr const char* defaultFirmwareDownloadPage = "https://www.vorna.example/firmware";
    constexpr int daysBetweenAppWarnings = 7;

    // Shared by the whole process, so the answer outlives a single UpdateCheck; atomic, so other
    // threads may read it.
    std::atomic<bool> newerAppAvailable { false };

    juce::String getSettingOr (const char* key, const char* fallback)
    {
        return getAppSettings()->getValue (key, fallback);
    }
}

UpdateCheck::UpdateCheck (OscGUIElement& w, std::function<void (const juce::String&)> warning)
    : window (w), warn (std::move (warning)),
      makeTask ([] (const juce::URL& url) { return std::make_unique<NonBlockingDownloadTask> (url, maxUpdateInfoBytes); })
{
}

UpdateCheck::~UpdateCheck() = default;

bool UpdateCheck::isNewerAppAvailable() noexcept { return newerAppAvailable.load(); }
void UpdateCheck::clearNewerAppFlagForTesting() noexcept { newerAppAvailable = false; }

juce::String UpdateCheck::getApplicationKey()
{
    // Cuts the system's version off: "Windows 10" becomes "Windows", while a name without a space
    // stays whole.
    return UpdateInfoKeys::applicationPrefix
           + juce::SystemStats::getOperatingSystemName().upToFirstOccurrenceOf (" ", false, false);
}

juce::File UpdateCheck::getDownloadFile()
{
    return getLogFile ("Update_tmp.ppf");
}

void UpdateCheck::setTaskFactory (std::function<std::unique_ptr<NonBlockingDownloadTask> (const juce::URL&)> factory)
{
    // Takes effect only when step next creates a task; one that already exists stays in use.
    makeTask = std::move (factory);
}

void UpdateCheck::startAgain()
{
    task->startDownload (getDownloadFile());
}

int UpdateCheck::step()
{
    // With no source set the task stays null, so the next call comes back here.
    if (task == nullptr)
    {
        // Without a configured source nothing leaves the machine; the setting is read again later.
        source = getUpdateSourceUrl();
        if (source.isEmpty())
            return afterFinishMs;

        task = makeTask (source);
        startAgain();
        return afterCreateMs;
    }

    const auto stream = task->getStream();

    if (stream == nullptr)
    {
        // No stream yet: either the thread is still connecting, or it ended without one and the
        // download is started again.
        if (task->isThreadRunning())
            return whileConnectingMs;

        startAgain();
        return afterFailureMs;
    }

    if (task->isThreadRunning())
    {
        // The thread is still running with a stream, so data is arriving; a stream error starts
        // the download over.
        if (! stream->isError())
            return keepInterval;

        startAgain();
        return afterFailureMs;
    }

    // From here the thread has ended. Only status 200 is evaluated, since any other answer may
    // carry a page instead of version data.
    if (stream->isError() || stream->getStatusCode() != 200)
        VornaLog::write ("INFO: Seems " + source.toString (false) + " is not reachable. Error Code: "
                         + juce::String (stream->getStatusCode()));
    else
        evaluate();

    // Removed after either outcome; evaluate has by then read and stored what it needs.
    getDownloadFile().deleteFile();
    return afterFinishMs;
}

void UpdateCheck::evaluate()
{
    auto downloaded = PropertyFileReader::readFile (getDownloadFile(), (size_t) maxUpdateInfoBytes, false);

    // An error page or a cut file must not wipe what the last good download stored.
    if (downloaded == nullptr || ! isUsableUpdateInfo (*downloaded))
    {
        VornaLog::write ("WARNING: The update information from " + source.toString (false)
                         + " holds no versions; the stored copy is kept");
        return;
    }

    storeUpdateInfo (*downloaded);
    // Written only past the check above, so it marks the last usable download and not the last
    // attempt.
    getUpdateInfo()->setValue (UpdateInfoKeys::lastOnline, juce::Time::getCurrentTime().toISO8601 (true));

    checkApplication (*downloaded);
    checkFirmware (*downloaded);
}

void UpdateCheck::checkApplication (juce::PropertySet& downloaded)
{
    const auto version = downloaded.getValue (getApplicationKey());
    const int number = versionStringToNumber (version);
    // A number below 1 means the file has no usable version for this system. It does not set the
    // flag, so a later download can still report one.
    if (number < 1 || appVersionReported)
        return;

    appVersionReported = true;
    VornaLog::write ("CRITICAL: Available App version is " + version);

    if (number <= versionStringToNumber (VornaVersion::versionText))
        return;

    // Set before the interval is looked at, so isNewerAppAvailable is true even while the warning
    // is held back.
    newerAppAvailable = true;

    const auto now = juce::Time::getCurrentTime();
    // A warning given on 1 March at 10:00 puts the next at 8 March 10:00, and a check on 5 March
    // only logs. With nothing stored the time parses to 1970, so the first warning comes at once.
    const auto next = juce::Time::fromISO8601 (getAppSettings()->getValue (lastVersionWarningKey))
                      + juce::RelativeTime::days (daysBetweenAppWarnings);

    if (next < now)
    {
        warn ("Newer VORNA:app version " + version + " is available on "
              + getSettingOr (UpdateInfoKeys::appDownloadPage, defaultAppDownloadPage) + ".");
        // Stored only when a warning was given, so checks that merely log do not push the next one
        // further away.
        getAppSettings()->setValue (lastVersionWarningKey, now.toISO8601 (false));
        return;
    }

    VornaLog::write ("INFO: New version available. Showing info about this on " + next.toString (true, true, false, true));
}

void UpdateCheck::checkFirmware (juce::PropertySet& downloaded)
{
    auto* connection = window.getSender();
    const int deviceType = connection != nullptr ? connection->getDeviceType() : 0;

    auto branch = window.getOtaBranch();
    // The underscore joins branch and device name: branch "beta" looks up the prefix, "beta_" and
    // the name, while no branch leaves just prefix and name.
    if (branch.isNotEmpty())
        branch << "_";

    const auto version = downloaded.getValue (UpdateInfoKeys::firmwarePrefix + branch + getDeviceTypeName (deviceType, false));
    const int number = versionStringToNumber (version);
    if (number < 1 || firmwareVersionReported)
        return;

    firmwareVersionReported = true;
    VornaLog::write ("CRITICAL: Available JQZ version is " + version);

    // The warning needs a connection, a version above the device's own and at least adminMode;
    // otherwise the version is only logged. No seven-day interval applies here.
    if (connection != nullptr && number > connection->getDeviceFirmwareVersionNumber()
        && connection->getTechnicianMode() >= adminMode)
        warn ("Newer JQZ version " + version + " is available on "
              + getSettingOr (UpdateInfoKeys::firmwareDownloadPage, defaultFirmwareDownloadPage) + ".");
}
