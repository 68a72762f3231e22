/*
 * Runs one transfer per start on a thread of its own. startDownload ends the previous attempt,
 * notes the target and starts the thread; run then calls download once and signals its own exit.
 * download publishes the stream under the lock before the body is saved, so other threads can read
 * the stream and the target meanwhile. An exit signal also cancels the transfer, through
 * exitSignalSent.
 */
#include "NonBlockingDownloadTask.h"

#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

NonBlockingDownloadTask::NonBlockingDownloadTask (const juce::URL& url, juce::int64 limit)
    : juce::Thread (threadName), sourceUrl (url), maxBytes (limit)
{
    addListener (this);
}

NonBlockingDownloadTask::~NonBlockingDownloadTask()
{
    // The listener must still be registered here: the exit signal reaches exitSignalSent through
    // it and cuts a blocked transfer short.
    stopThread (stopWaitMs);
    removeListener (this);

    const juce::ScopedLock sl (lock);
    stream.reset();
}

juce::File NonBlockingDownloadTask::getTargetFile() const
{
    const juce::ScopedLock sl (lock);
    return targetFile;
}

std::shared_ptr<juce::WebInputStream> NonBlockingDownloadTask::getStream() const
{
    const juce::ScopedLock sl (lock);
    return stream;
}

void NonBlockingDownloadTask::exitSignalSent()
{
    // A transfer in flight ends at once, so that the stop wait never runs out.
    cancellation.cancel();
}

void NonBlockingDownloadTask::stopAndDropStream()
{
    stopThread (stopWaitMs);

    const juce::ScopedLock sl (lock);
    stream.reset();
}

void NonBlockingDownloadTask::startDownload (const juce::File& target)
{
    stopAndDropStream();

    const auto now = VornaTime::currentTimeMillis();
    // The earlier attempt is already stopped by now, even when this start is refused: 60000 ms
    // after the last start is still too soon, 60001 ms is enough.
    if (now - lastStartMs <= minimumStartIntervalMs)
        return;

    {
        const juce::ScopedLock sl (lock);
        targetFile = target;
    }

    // Stopping a running thread, and also the signal at the end of run, leaves the cancellation
    // set; without rearming, the next attempt would be cut off at once.
    cancellation.rearm();
    startThread();
    lastStartMs = now;
}

void NonBlockingDownloadTask::run()
{
    while (! threadShouldExit())
    {
        if (sourceUrl.isEmpty() || getTargetFile() == juce::File())
        {
            wait (idleWaitMs);
            continue;
        }

        download();

        // One attempt per start.
        signalThreadShouldExit();
    }
}

void NonBlockingDownloadTask::download()
{
    WebResponse response;
    WebResponse::Request request (sourceUrl);
    request.connectionTimeoutMs = connectionTimeoutMs;
    request.cancellation = &cancellation;
    response.open (request);

    {
        const juce::ScopedLock sl (lock);
        stream = response.shareStream();
    }

    if (! response.isOpen())
    {
        VornaLog::write (openFailedText + WebTransfers::withQuery (sourceUrl) + ". ");
        return;
    }

    // Only a whole body with status 200 replaces the last good file.
    WebTransfers::saveBodyReplacing (response, getTargetFile(), blockSize, fileBufferSize,
                                     [this] { return threadShouldExit(); }, nullptr, maxBytes);
}
