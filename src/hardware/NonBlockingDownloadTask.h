#pragma once

#include "WebTransfers.h"

#include <juce_core/juce_core.h>

#include <memory>

// Fetches one address into a file in the background, at most once a minute (the
// application fetches the update information with it). Each start makes one attempt; the
// download is written beside the target and replaces it only when it arrived whole with
// status 200, so the last good file survives an error page or a cut connection.
class NonBlockingDownloadTask : public juce::Thread, private juce::Thread::Listener
{
public:
    // maxBytes: the most the file's reader takes; a larger body stops there and is not kept.
    explicit NonBlockingDownloadTask (const juce::URL& url, juce::int64 maxBytes = WebTransfers::maxDownloadBytes);

    // Asks the thread to exit, waits up to 5 s for it and drops the stream.
    ~NonBlockingDownloadTask() override;

    void run() override;

    // Stops a running download and drops the stream; then, when more than a minute has
    // passed since the last start, starts one attempt into target.
    virtual void startDownload (const juce::File& target);

    // The stream of the last attempt (null when none could be opened). It is replaced only
    // at the start of an attempt; read its state once the thread has ended.
    virtual std::shared_ptr<juce::WebInputStream> getStream() const;

    const juce::URL& getSourceUrl() const noexcept { return sourceUrl; }
    juce::File getTargetFile() const;
    juce::int64 getLastStartMs() const noexcept { return lastStartMs; }

    static constexpr int connectionTimeoutMs = 3000;
    static constexpr int stopWaitMs = 5000;
    static constexpr juce::int64 minimumStartIntervalMs = 60000;
    static constexpr int idleWaitMs = 100;
    static constexpr int blockSize = 1024 * 1024;
    static constexpr int fileBufferSize = 32 * 1024;

    static constexpr const char* threadName = "NonBlockingDownloadTask";
    static constexpr const char* openFailedText = "ERROR: Failed to read from (UPDT01)";

private:
    void download();
    void exitSignalSent() override;
    void stopAndDropStream();

    const juce::URL sourceUrl;
    const juce::int64 maxBytes;
    juce::File targetFile;
    mutable juce::CriticalSection lock; // the stream and the target
    std::shared_ptr<juce::WebInputStream> stream;
    WebStreamCancellation cancellation;
    juce::int64 lastStartMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NonBlockingDownloadTask)
};
