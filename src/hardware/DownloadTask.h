#pragma once

#include "WebTransfers.h"

#include <juce_core/juce_core.h>

// A thread-pool job that fetches its addresses in turn into one file (the status screen
// collects device logs with it). Each run has 120 s; a failed fetch makes the job ask to be
// run again, at most three times over all its addresses. One log line per fetch tells the
// outcome, the bytes, the address, the status code, the headers and the target.
class DownloadTask : public juce::ThreadPoolJob, private juce::Thread::Listener
{
public:
    // maxBytes: the most the file's reader takes; a larger body stops there, its file is
    // removed and the address is not tried again.
    DownloadTask (const juce::URL& url, const juce::File& target, juce::int64 maxBytes = defaultMaxBytes);
    ~DownloadTask() override;

    JobStatus runJob() override;
    virtual void addUrl (const juce::URL& url);

    int getRetries() const noexcept { return retries; }
    int getNumUrlsLeft() const noexcept { return urls.size(); }
    const juce::File& getTargetFile() const noexcept { return targetFile; }

    static constexpr juce::int64 runDeadlineMs = 120000;
    static constexpr juce::int64 defaultMaxBytes = (juce::int64) 256 * 1024 * 1024;
    static constexpr int connectionTimeoutMs = 25000;
    static constexpr int maxRetries = 3;
    static constexpr int pieceSize = 1024;
    static constexpr int fileBufferSize = 32768;

    static constexpr const char* outcomeDone = "INFO:";
    static constexpr const char* outcomeTimedOut = "ERROR: Log timed out. ";
    static constexpr const char* outcomeNotCompleted = "ERROR:  Log not completed. ";
    static constexpr const char* outcomeNoStream = "ERROR:  Could not create stream. ";
    static constexpr const char* outcomeBadStatus = "ERROR:";
    static constexpr const char* outcomeTooLarge = "ERROR: Log too large. ";

private:
    // The pool's stop request also ends a transfer in flight (a read waits for its piece).
    void exitSignalSent() override;

    WebStreamCancellation cancellation;
    juce::Array<juce::URL> urls;
    juce::File targetFile;
    const juce::int64 maxBytes;
    int retries = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadTask)
};
