/*
 * Downloads a file on a thread of its own while a reporter polls its progress, and builds the
 * unit's update check on top of that. The two sides share the atomics of Download: run() writes
 * them and the reporter reads them on its own steps. A check goes from startCheck through the
 * running Download to evaluateDownload, which keeps a valid file, compares versions and drops the
 * download. The sources take turns, so a failed one is followed by the next at the following
 * check.
 */
#include "VORNAdownloadReporter.h"

#include "UnitConfiguration.h"
#include "UnitPaths.h"
#include "engine/platform/FileReplacement.h"
#include "messaging/CodeTexts.h"
#include "messaging/DataFolders.h"
#include "messaging/PropertyFileReader.h"
#include "messaging/SerialNumbers.h"
#include "messaging/VersionNumbers.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

namespace
{
    constexpr const char* packagePrefix = "JQZ_";
    constexpr const char* packageNamePrefix = "JQZ_2ndGen_";

    // The first visible file of the folder (not its sub-folders), in directory order, whose
    // name the test accepts; its full path, or empty.
    juce::String findFirstPackage (const juce::File& folder, const std::function<bool (const juce::String&)>& accepts)
    {
        if (! folder.isDirectory())
            return {};

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        {
            const auto& file = entry.getFile();
            if (! entry.isHidden() && accepts (file.getFileName()))
                return file.getFullPathName();
        }

        return {};
    }

    // The key of this unit's firmware line: "JQZ_" [+ branch + "_"] + the type's name.
    juce::String makeUnitKey (const juce::String& branch)
    {
        return packagePrefix + (branch.isNotEmpty() ? branch + "_" : juce::String())
               + getDeviceTypeName (getDeviceTypeFromSerial (getOwnSerial()));
    }
}

//==============================================================================
VORNAdownloadReporter::Download::Download (const juce::URL& source, const juce::File& file, juce::int64 limit)
    : juce::Thread ("Download"), url (source), target (file), maxBytes (limit)
{
    // Started last: run() may begin at once and reads url, target and maxBytes, which the
    // initialiser list has set by now.
    startThread();
}

VORNAdownloadReporter::Download::~Download()
{
    // The exit flag comes first, so that a run() that has not opened its request yet opens none;
    // the cancellation then ends a request that is already waiting. stopThread waits for the
    // thread, since run() uses the members that go after this body.
    signalThreadShouldExit();
    cancellation.cancel();
    stopThread (connectionTimeoutMs);
}

void VORNAdownloadReporter::Download::run()
{
    WebResponse response;
    WebResponse::Request request (url);
    request.connectionTimeoutMs = connectionTimeoutMs;
    request.cancellation = &cancellation;

    // The cancellation may have been asked for before the request could take it.
    if (! threadShouldExit())
        response.open (request);

    // No answer at all is told as code 0, as the framework's streams tell it.
    status = juce::jmax (0, response.getStatusCode());
    bool ok = response.isOpen() && ! threadShouldExit();

    if (ok)
    {
        totalLength = response.getAnnouncedLength();
        const auto saved = WebTransfers::saveBodyReplacing (response, target, blockBytes, blockBytes,
                                                            [this] { return threadShouldExit(); },
                                                            [this] (juce::int64 written) { received = written; }, maxBytes);
        received = saved.written;
        ok = saved.replaced;
    }

    // failed is stored before finished: readers test isFinished() first and then hadError(), so
    // the opposite order could show a failed download as a good one for a moment.
    failed = ! ok;
    finished = true;
}

//==============================================================================
VORNAdownloadReporter::VORNAdownloadReporter (const juce::String& name, int intervalMs)
    : VornaHardwareXmlReporter ("Device", name, intervalMs)
{
}

VORNAdownloadReporter::~VORNAdownloadReporter() = default;

void VORNAdownloadReporter::startDownload (const juce::URL& url, const juce::File& target, juce::int64 maxBytes)
{
    // The old download goes first: its destructor waits for its thread, so that the two do not
    // write the same target at once. That wait can hold the caller for up to connectionTimeoutMs,
    // 10 seconds.
    download.reset();
    sourceUrl = std::make_unique<juce::URL> (url);
    // The folder has to exist before Download is built, because its constructor starts the
    // transfer.
    target.getParentDirectory().createDirectory();
    download = std::make_unique<Download> (url, target, maxBytes);
}

const juce::URL& VORNAdownloadReporter::getSourceUrl() const
{
    static const juce::URL none;
    return sourceUrl != nullptr ? *sourceUrl : none;
}

juce::String VORNAdownloadReporter::describeDownload() const
{
    if (download == nullptr)
        return "ERROR!";

    if (! download->isFinished())
    {
        // Multiplied before divided, in 64 bits: 32768 of 131072 bytes give 3276800 / 131072 = 25,
        // so "25%". Dividing first would give 0 until the end.
        const auto total = download->getTotalLength();
        const auto received = download->getLengthDownloaded();
        // Without an announced length only the bytes so far can be told.
        return total > 0 ? juce::String (received * 100 / total) + "%" : juce::String (received) + " bytes";
    }

    return download->hadError() ? "FAILED!" : "Finished.";
}

bool VORNAdownloadReporter::updateReport()
{
    {
        WorkingReport working (*this);
        working->setAttribute ("Status", describeDownload());
    }

    return hasWorkingReportChanged();
}

//==============================================================================
CheckForUpdateReporter::CheckForUpdateReporter (const juce::Array<juce::URL>& sources)
    : VORNAdownloadReporter (reportName, intervalMs),
      updateSources (sources)
{
    if (updateSources.isEmpty())
        updateSources.add (juce::URL (defaultSource));
}

CheckForUpdateReporter::~CheckForUpdateReporter()
{
    download.reset();
}

juce::Array<juce::URL> CheckForUpdateReporter::getConfiguredSources()
{
    juce::Array<juce::URL> sources;
    // A text of "one; ;two" gives two sources: blank parts are dropped and spaces around the
    // others trimmed. A unit without a configuration falls through to the default.
    if (auto* config = getDeviceConfigOfThisUnit())
        for (auto& text : juce::StringArray::fromTokens (config->getValue ("UpdateSources"), ";", ""))
            if (text.trim().isNotEmpty())
                sources.add (juce::URL (text.trim()));

    if (sources.isEmpty())
        sources.add (juce::URL (defaultSource));

    return sources;
}

juce::File CheckForUpdateReporter::getRemovableMediaFolder()
{
    return findTempFolderWithSpace();
}

bool CheckForUpdateReporter::isTimeToCheck()
{
    if (download != nullptr && download->isFinished())
        return true;

    // lastCheckStartMs starts at 0, so the first step is due at once. After a check started at
    // 1000000 the next is due from 1300001, whether the last one succeeded or failed.
    return VornaTime::currentTimeMillis() > lastCheckStartMs + checkIntervalMs;
}

bool CheckForUpdateReporter::acceptDownloadedFile()
{
    const auto downloaded = UnitPaths::get (UnitPaths::updateInfoDownload);
    const auto kept = UnitPaths::get (UnitPaths::updateInfo);

    if (downloaded.getFullPathName().isEmpty() || downloaded.isDirectory() || downloaded.getSize() < 1)
        return false;

    const auto values = PropertyFileReader::readFile (downloaded, maxUpdateInfoBytes, false);
    if (values == nullptr || values->getAllProperties().size() < 1)
        return false;

    if (downloaded == kept)
        return true;

    // Copied beside the kept file and moved over it, so that a valid file is there at
    // every moment.
    const auto copy = kept.getSiblingFile (".Update.ppf.part");
    if (downloaded.copyFileTo (copy) && replaceFileAtomically (copy, kept))
        return true;

    copy.deleteFile();
    VornaLog::write ("ERROR: Could not keep the update information in " + kept.getFullPathName());
    return false;
}

// Expects a finished download, since it reads hadError() and the status code as final. The version
// comes from the kept file rather than the downloaded one, so a refused download still reports
// what an earlier check brought. The download is dropped at the end, so a result is evaluated
// once.
void CheckForUpdateReporter::evaluateDownload (juce::XmlElement& report)
{
    if (! download->hadError())
    {
        const bool accepted = acceptDownloadedFile();

        auto* config = getDeviceConfigOfThisUnit();
        const auto branch = config != nullptr ? config->getValue ("OTA_branch") : juce::String();
        const auto key = makeUnitKey (branch);

        juce::String available;
        if (auto values = PropertyFileReader::readFile (UnitPaths::get (UnitPaths::updateInfo), maxUpdateInfoBytes, false))
            available = values->getValue (key);

        report.setAttribute ("AvailableJQZ", available);
        report.setAttribute ("SpecificJQZ", key);
        report.setAttribute ("OTA_branch", branch);

        if (versionStringToNumber (VornaVersion::versionText) < versionStringToNumber (available))
        {
            report.setAttribute ("UpdateAvailable", 1);
            if (sourcesTried == 0)
            {
                VornaLog::write ("DEBUG: Available JQZ version is " + available);
                sourcesTried = 1;
            }
        }
        else
        {
            report.setAttribute ("UpdateAvailable", 0);
        }

        if (accepted)
        {
            // The package lies beside the information file. The query is cut off first, since a
            // slash in it would be taken for the last one of the path. With a path ending in
            // "/OTA/updates.ppf" and version "2.1.3" the result ends in
            // "/OTA/JQZ_2ndGen_2_1_3.zip".
            const auto withoutQuery = getSourceUrl().toString (false);
            report.setAttribute ("OTA_URL", withoutQuery.upToLastOccurrenceOf ("/", true, false) + packageNamePrefix
                                                + available.replace (".", "_") + ".zip");
        }
    }
    else if (sourcesTried < updateSources.size())
    {
        VornaLog::write ("INFO: Seems " + getSourceUrl().toString (true) + " is not reachable. Error Code: "
                         + juce::String (download->statusCode()));
        ++sourcesTried;
    }

    download.reset();
}

void CheckForUpdateReporter::listLocalPackages (juce::XmlElement& report)
{
    const auto downloads = UnitPaths::get (UnitPaths::downloadsFolder);
    const auto removable = getRemovableMediaFolder();
    // In the download folder a zip has to start with "J"; on the medium the ending is enough. Case
    // counts in all four tests, so "a.ZIP" is not listed. An attribute is written even when
    // nothing is found, which clears the path of a package that has gone.
    const juce::String firstLetter = juce::String (packagePrefix).substring (0, 1);

    report.setAttribute ("InternalUpdateZIP", findFirstPackage (downloads, [&] (const juce::String& name)
                                                                { return name.startsWith (firstLetter) && name.endsWith (".zip"); }));
    report.setAttribute ("InternalUpdateVORNAupdate2", findFirstPackage (downloads, [] (const juce::String& name)
                                                                         { return name.matchesWildcard ("*.VORNAupdate2", false); }));
    report.setAttribute ("USBUpdateZIP", findFirstPackage (removable, [] (const juce::String& name)
                                                           { return name.matchesWildcard ("*.zip", false); }));
    report.setAttribute ("USBUpdateVORNAupdate2", findFirstPackage (removable, [] (const juce::String& name)
                                                                    { return name.matchesWildcard ("*.VORNAupdate2", false); }));
}

void CheckForUpdateReporter::startCheck()
{
    const auto next = updateSources.getFirst();

    // sourcesTried limits the log lines, not the checks. With two sources a first start and its
    // failure are logged, which brings the count to 2, and later rounds stay silent.
    if (sourcesTried < updateSources.size())
    {
        VornaLog::write ("INFO: Checking " + next.toString (true) + " next.");
        ++sourcesTried;
    }

    // The source in use moves to the end: from A, B the list becomes B, A, and the next check
    // takes B.
    updateSources.remove (0);
    updateSources.add (next);

    // The limit is the one acceptDownloadedFile reads with. A download still running after
    // checkIntervalMs is cancelled by this call, and the next source takes its place.
    startDownload (next, UnitPaths::get (UnitPaths::updateInfoDownload), (juce::int64) maxUpdateInfoBytes);
    lastCheckStartMs = VornaTime::currentTimeMillis();
}

bool CheckForUpdateReporter::updateReport()
{
    {
        WorkingReport working (*this);

        if (download != nullptr && download->isFinished())
            evaluateDownload (*working);

        listLocalPackages (*working);
    }

    // A download that has finished since the look above is evaluated on the next run: a
    // check started now would throw its result away unread.
    if (isTimeToCheck() && ! (download != nullptr && download->isFinished()))
        startCheck();

    return hasWorkingReportChanged();
}
