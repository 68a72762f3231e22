// The INFO page's log buttons: "Collect Logs" gathers the log of every unit on the network
// (one download job per unit on the page's log pool), this application's log and the user's
// description of the problem into one archive that the user saves where they choose; the
// copy-log button asks the unit to copy its logs to USB, or cancels a running collection.

#include "StatusScreen.h"

#include "SettingsMenuCommand.h"

#include "client/OscMsgSenderAdvanced.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/platform/ShellOpen.h"
#include "gui/toolkit/DiagnosticTexts.h"
#include "gui/toolkit/platform/FileChoosers.h"
#include "hardware/DownloadTask.h"
#include "messaging/AppSettings.h"
#include "messaging/DataFolders.h"
#include "messaging/RscLockGuards.h"
#include "messaging/OscAddresses.h"
#include "messaging/SecretRedaction.h"
#include "messaging/SerialNumbers.h"
#include "messaging/TimedFileLogger.h"
#include "messaging/VornaLog.h"

namespace
{
    constexpr const char* logReceivedText = "LogFile received.";
    constexpr const char* hardwareStatusLogAddress = "/Vg/co/UpdateHardwareStatusLog";
    constexpr const char* copyLogToUsbAddress = "/Vg/co/CopyLogToUSB";
    constexpr const char* trackerUpdateAddress = "/ZQ/Update/Latest";
    constexpr const char* appLogName = "VORNAapp.log";
    constexpr const char* userDescriptionName = "UserDescription.log";
    constexpr const char* archiveName = "VORNA_all_LOGs.zip";

    // Units below this version get no download job. From here up to firstZipLogVersion they
    // deliver a .tar.gz whatever their generation.
    constexpr int firstCollectingVersion = 50307;
    constexpr int firstZipLogVersion = 50611;
    constexpr int cancelWaitMs = 10000;

    // Beyond this many units the downloads queue for a free thread.
    constexpr int maxLogThreads = 32;

    constexpr const char* collectionInstructions =
        "Collecting logs... This might take up to two minutes. Audio might drop for a short time. \n\nFull Logs will we "
        "pulled from devices running JQZ 5.3 or higher.\nElementary logs will be pulled from devices running older JQZ "
        "version.\nLogs will also be pulled from devices running VORNA:app 5.3 or higher\n\nOnce all Logs have been "
        "received click the button below to save them into a ZIP archive.\n\n#################### ENTER MESSAGE FOR "
        "SUPPORT TEAM BELOW  ##############\nPlease tell us something about the issue you are having... \n\n";

    constexpr const char* statsBanner = "----------------------\n---- START ZJ-STATS: --- \n----------------------\n\n";
    constexpr const char* logBanner = "----------------------\n---- START ZJ-LOG: --- \n----------------------\n\n";

    juce::String withCrLf (const juce::String& text)
    {
        // Existing CR LF pairs are reduced to LF first, otherwise the second step would turn them
        // into CR CR LF. So "a\r\nb\nc" becomes "a\r\nb\r\nc".
        return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
    }

    // The passwords this application knows do not leave it in a collected log.
    juce::String withoutSecrets (juce::String text, const OscMsgSenderAdvanced* connection)
    {
        // Gathers the connection's password and the value of each application setting whose key
        // counts as secret, then replaces them wherever they occur in the text.
        juce::StringArray secrets;
        if (connection != nullptr)
            secrets.add (connection->getPassword());

        auto* settings = getAppSettings();
        for (auto& key : settings->getAllProperties().getAllKeys())
            if (SecretRedaction::isSecretKey (key))
                secrets.add (settings->getValue (key));

        secrets.removeEmptyStrings();
        secrets.removeDuplicates (false);
        // A secret of one character is not replaced, because that would rewrite every occurrence
        // of that character in the log.
        for (auto& secret : secrets)
            if (secret.length() >= 2)
                text = text.replace (secret, SecretRedaction::redactedValue);
        return text;
    }
}

//==============================================================================
int StatusScreen::getNumLogJobs() const
{
    // Counts all jobs of the collection, finished ones included, as they stay in the array until
    // endLogCollection.
    const juce::ScopedLock sl (logJobs.getLock());
    return logJobs.size();
}

int StatusScreen::getNumLogJobsRunning() const
{
    if (logPool == nullptr)
        return 0;

    const juce::ScopedLock sl (logJobs.getLock());
    int running = 0;
    // A finished job leaves the pool but stays in logJobs, so membership in the pool tells the two
    // apart. Jobs still waiting for a thread count as running.
    for (auto* job : logJobs)
        if (logPool->contains (job))
            ++running;
    return running;
}

// What the button does depends on the device and the state: a tracker's status goes to the
// clipboard, an older unit is only asked for its log, and otherwise the first press starts a
// collection and the next one saves it.
void StatusScreen::collectLogsClicked()
{
    auto* connection = sender.get();
    auto* main = getMainComponent();
    if (connection == nullptr)
        return;

    if (getConnectedDeviceType() == SettingsMenuCommand::trackerType)
    {
        // The status is read under its lock, but the wait is limited so that a busy writer cannot
        // freeze the window. On a timeout nothing is copied.
        const ReadLockTryGuard guard (getStatusLock(), statusLockTimeoutMs);
        if (! guard.isEntered())
        {
            VornaLog::write ("INFO: Timeout: StatusScreenLogs.cpp:" + juce::String (__LINE__));
            return;
        }

        if (auto* tree = getStatusXml())
        {
            copyTextToClipboard (buildStatusReport (tree, false));
            if (main != nullptr)
                main->showConfirmation (logReceivedText, false, false);
        }
        return;
    }

    if (connection->getDeviceFirmwareVersionNumber() < firstCollectingVersion)
    {
        sendToUnit (oscpkt::Message (OscAddresses::shortCoRequestLogFile.getText().toStdString()));
        return;
    }

    if (isCollectingLogs())
        saveCollectedLogs();
    else
        startLogCollection();
}

void StatusScreen::startLogCollection()
{
    auto* connection = sender.get();
    connection->searchForServers (true, {}, false);
    // Leaves a short moment between starting the search and reading the list of units.
    juce::Thread::sleep (20);

    const auto addresses = connection->getRemoteDeviceAddresses();
    // Leaves before anything has changed: the previous logs, the button and the report text stay
    // as they were.
    if (addresses.isEmpty())
        return;

    const auto folder = getCollectedLogsFolder();
    // saveCollectedLogs packs every file it finds in this folder, so files of an earlier
    // collection must go first.
    folder.deleteRecursively();
    folder.createDirectory();

    // One thread per address, so 5 units get 5 threads and 40 units get 32.
    if (logPool == nullptr)
        logPool = std::make_unique<juce::ThreadPool> (juce::jlimit (1, maxLogThreads, addresses.size()));

    connection->broadcastMessage (oscpkt::Message (OscAddresses::shortCoRequestLogFile.getText().toStdString()));
    collectLogsButton.setEnabled (false);

    for (auto& address : addresses)
    {
        const auto name = connection->getDeviceNameForAddress (address);
        const auto serial = connection->getDeviceSerialForName (name);
        const int version = connection->getDeviceVersionNumberForName (name);

        // The file name is built from name, serial and address. A serial equal to the name is not
        // repeated, and the address keeps units of the same name from overwriting each other's
        // file.
        auto stem = name;
        if (serial != name)
            stem << "-" << serial;
        stem << "-" << address;

        // Sent to each unit found, including those that are skipped below and get no download.
        connection->sendMessage (juce::IPAddress (address), unitPort, oscpkt::Message (hardwareStatusLogAddress));

        // A negative version means it is not known for this unit; the connected unit's version is
        // used in its place.
        const int tested = version < 0 ? connection->getDeviceFirmwareVersionNumber() : version;
        if (tested < firstCollectingVersion)
            continue;

        const int type = connection->getDeviceTypeForName (name);
        const int generation = getDeviceGeneration (type);
        // A second-generation unit at 50700 delivers a .zip, but one at 50400 still a .tar.gz, as
        // does a first-generation unit at any version.
        const juce::String extension = tested < firstZipLogVersion ? ".tar.gz" : (generation >= 2 ? ".zip" : ".tar.gz");
        const auto target = folder.getChildFile (juce::File::createLegalFileName (stem + extension));

        std::unique_ptr<DownloadTask> task;
        if (type == SettingsMenuCommand::appType)
            continue;
        // The first generation is given the log script and then the archive's address; later ones
        // need a single address with start=1. A generation below 1 leaves the task empty and gets
        // no job.
        if (generation == 1)
        {
            task = std::make_unique<DownloadTask> (juce::URL ("http://" + address + "/cgi-bin/VORNAgorvellog.sh"), target);
            task->addUrl (juce::URL ("http://" + address + "/VORNAdeviceLog.tar.gz"));
        }
        else if (generation >= 2)
        {
            task = std::make_unique<DownloadTask> (juce::URL ("http://" + address + "/cgi-bin/log.py").withParameter ("start", "1"),
                                                   target);
        }

        if (task == nullptr)
            continue;

        auto* job = task.get();
        {
            const juce::ScopedLock sl (logJobs.getLock());
            // The array owns the job. The pool gets the bare pointer, with false telling it not to
            // delete the job when finished, so the array must outlive the pool's use of it.
            logJobs.add (task.release());
        }
        logPool->addJob (job, false);
    }

    // The report area becomes the input for the user's description, which saveCollectedLogs reads
    // back, instructions included.
    reportText.setEnabled (true);
    reportText.setReadOnly (false);
    reportText.setText (collectionInstructions, false);
    lastReportLineCount = -1;
    updateFromState (true);
}

void StatusScreen::saveCollectedLogs()
{
    // Ending the pool first stops downloads that are still running, so that they do not write into
    // the folder while it is packed.
    logPool.reset();

    const auto folder = getCollectedLogsFolder();
    folder.createDirectory();

    if (auto* logger = getTimedFileLogger())
    {
        const auto now = juce::Time::getCurrentTime();
        juce::String text;
        text << "App Time: " << now.toString (true, true, true, true) << "\n"
             << "JQZ Time: " << getUnitSystemTime() << "\n" << statsBanner << getSystemStatisticsText() << "\n "
             << statsBanner << getConnectionInfoText() << logBanner << logger->getLogFile().loadFileAsString()
             << "\n----------------------\n----";

        // Secrets are replaced before the line ends are converted, while the text still matches
        // the stored values as they are.
        folder.getChildFile (appLogName).replaceWithText (withCrLf (withoutSecrets (text, sender.get())));
        folder.getChildFile (userDescriptionName).replaceWithText (withCrLf (reportText.getText()));
    }

    juce::ZipFile::Builder zip;
    // Entries are named by their path inside the folder, with forward slashes as ZIP archives
    // expect. The builder reads the files when the archive is written, so they must stay in place
    // until then.
    for (auto& file : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        zip.addFile (file, 9, file.getRelativePathFrom (folder).replaceCharacter ('\\', '/').trimCharactersAtStart ("/"));

    FileChoosers::Request request;
    request.title = "Where do you want to save the LOGs?";
    request.initialFile = getDocumentsFolder().getChildFile (archiveName);
    request.patterns = "*.zip";
    request.saving = true;
    const auto target = FileChoosers::chooseFileToSave (request, this);

    if (target != juce::File())
    {
        // A JUCE output stream opens an existing file at its end, so without deleting it the new
        // archive would be appended to the old one.
        target.deleteFile();
        bool written = false;
        {
            // The inner block closes the file before it is shown in the file browser.
            juce::FileOutputStream out (target);
            written = out.openedOk() && zip.writeToStream (out, nullptr);
        }

        if (written)
            revealInFileBrowser (target);
        else
            VornaLog::write ("ERROR: Could not write " + target.getFullPathName());
    }

    // Runs also when the user cancels the choice or writing fails. The collected files stay in
    // their folder until the next collection starts.
    endLogCollection();
}

void StatusScreen::copyLogClicked()
{
    if (isCollectingLogs())
    {
        cancelLogCollection();
        return;
    }

    const bool tracker = getConnectedDeviceType() == SettingsMenuCommand::trackerType;
    sendToUnit (oscpkt::Message (tracker ? trackerUpdateAddress : copyLogToUsbAddress));
    wakeSendThread();
}

void StatusScreen::cancelLogCollection()
{
    // Asks the running jobs to stop and waits at most ten seconds for them.
    if (logPool != nullptr)
        logPool->removeAllJobs (true, cancelWaitMs);
    endLogCollection();
}

void StatusScreen::endLogCollection()
{
    // The pool must go before the jobs are deleted, because its threads work with pointers into
    // logJobs.
    logPool.reset();
    {
        const juce::ScopedLock sl (logJobs.getLock());
        logJobs.clear();
    }

    // This discards the user's description, so saveCollectedLogs writes it to a file before coming
    // here.
    reportText.clear();
    reportText.setEnabled (false);
    collectLogsButton.setEnabled (true);
    lastReportLineCount = -1;
    updateFromState (true);
}
