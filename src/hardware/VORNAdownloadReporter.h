#pragma once

#include "VornaHardwareXmlReporter.h"
#include "WebTransfers.h"

#include <memory>

// The progress of one file download of a processor unit, as the report's "Status": "ERROR!"
// without a download, the percentage while it runs, "FAILED!" or "Finished." at its end.
// Deleting the reporter cancels a running download.
class VORNAdownloadReporter : public VornaHardwareXmlReporter
{
public:
    // One download of a URL into a file on a thread of its own. The body is written beside
    // the file and replaces it only when it arrived whole with status 200; anything else
    // (no connection, an error page, a cut transfer, a failed write) fails and leaves the
    // file as it was.
    class Download : private juce::Thread
    {
    public:
        // maxBytes: the most the file's reader takes; a larger body is not kept.
        Download (const juce::URL& url, const juce::File& target, juce::int64 maxBytes);
        // Cancels a running download.
        ~Download() override;

        juce::int64 getTotalLength() const noexcept      { return totalLength.load(); }
        juce::int64 getLengthDownloaded() const noexcept { return received.load(); }
        bool isFinished() const noexcept                 { return finished.load(); }
        bool hadError() const noexcept                   { return failed.load(); }
        int statusCode() const noexcept                  { return status.load(); }

        static constexpr int connectionTimeoutMs = 10000;
        static constexpr int blockBytes = 32768;

    private:
        void run() override;

        const juce::URL url;
        const juce::File target;
        const juce::int64 maxBytes;
        WebStreamCancellation cancellation;
        std::atomic<juce::int64> totalLength { -1 }, received { 0 };
        std::atomic<bool> finished { false }, failed { false };
        std::atomic<int> status { 0 };
    };

    VORNAdownloadReporter (const juce::String& name, int intervalMs);
    ~VORNAdownloadReporter() override;

    bool updateReport() override;

    // Whether a download task exists (running, or finished and not yet evaluated).
    bool hasDownload() const noexcept { return download != nullptr; }

    static constexpr const char* plainReportName = "UpdateDownload";

protected:
    // Replaces the download (a running one is cancelled) by one of url into target, of at
    // most maxBytes (by default the firmware package's limit).
    void startDownload (const juce::URL& url, const juce::File& target,
                        juce::int64 maxBytes = WebTransfers::maxDownloadBytes);

    // The download's status text, as updateReport publishes it.
    juce::String describeDownload() const;

    // The URL the download fetches; held by pointer, since the framework's URL assignment
    // copies an empty block with a null pointer.
    const juce::URL& getSourceUrl() const;

    std::unique_ptr<Download> download;
    std::unique_ptr<juce::URL> sourceUrl;

    JUCE_DECLARE_NON_COPYABLE (VORNAdownloadReporter)
};

//==============================================================================
// The unit's update check, as the report "Updates": every 5 minutes it downloads the
// update-information file from the next of its sources (in turn) to "/tmp/Update_tmp.ppf",
// keeps a valid one as "/tmp/Update.ppf", and publishes the firmware version available for
// this unit, whether it is newer than the running software and where its package lies;
// every step it also lists the update packages in the download folder and on a USB medium.
class CheckForUpdateReporter : public VORNAdownloadReporter
{
public:
    // The sources of the update-information file, tried in turn; at least one.
    explicit CheckForUpdateReporter (const juce::Array<juce::URL>& updateSources);
    ~CheckForUpdateReporter() override;

    bool updateReport() override;
    virtual bool isTimeToCheck();

    // The sources of a unit: the device configuration's "UpdateSources" (separated by ";"),
    // else the maker's.
    static juce::Array<juce::URL> getConfiguredSources();

    static constexpr const char* reportName = "Updates";
    static constexpr int intervalMs = 1000;
    static constexpr juce::int64 checkIntervalMs = 300000;
    static constexpr const char* defaultSource = "https://update.vorna.example/OTA/updates.ppf";
    // The most bytes an update-information file may hold.
    static constexpr size_t maxUpdateInfoBytes = 1024 * 1024;

protected:
    // The folder of an attached USB medium, else the unit's temporary folder.
    virtual juce::File getRemovableMediaFolder();

private:
    void evaluateDownload (juce::XmlElement& report);
    bool acceptDownloadedFile();
    void listLocalPackages (juce::XmlElement& report);
    void startCheck();

    juce::Array<juce::URL> updateSources;
    juce::int64 lastCheckStartMs = 0;
    int sourcesTried = 0;

    JUCE_DECLARE_NON_COPYABLE (CheckForUpdateReporter)
};
