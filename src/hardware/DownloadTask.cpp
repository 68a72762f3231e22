/*
 * Fetches a queue of addresses one after another into a single file, as a pool job that can be run
 * again. The address at the head stays there until its fetch succeeds, proves too large or finds
 * the retries used up, so a rerun resumes with the address that failed. Each fetch starts the file
 * afresh, so the bodies are not joined.
 */
#include "DownloadTask.h"

#include "WebTransfers.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

// A negative limit becomes 0 and one above the transfer module's own maximum is cut to it.
DownloadTask::DownloadTask (const juce::URL& url, const juce::File& target, juce::int64 limit)
    : juce::ThreadPoolJob (target.getFileNameWithoutExtension()), targetFile (target),
      maxBytes (juce::jlimit ((juce::int64) 0, WebTransfers::maxDownloadBytes, limit))
{
    urls.add (url);
    addListener (this);
}

DownloadTask::~DownloadTask()
{
    removeListener (this);
}

void DownloadTask::exitSignalSent()
{
    cancellation.cancel();
}

void DownloadTask::addUrl (const juce::URL& url)
{
    urls.add (url);
}

juce::ThreadPoolJob::JobStatus DownloadTask::runJob()
{
    const auto deadline = VornaTime::currentTimeMillis() + runDeadlineMs;
    const auto pastDeadline = [deadline] { return VornaTime::currentTimeMillis() >= deadline; };
    // A stop request leaves the cancellation set, so it is rearmed before the run's first request.
    cancellation.rearm();

    while (! urls.isEmpty() && ! shouldExit() && ! pastDeadline())
    {
        const auto& url = urls.getReference (0);

        WebResponse response;
        WebResponse::Request request (url);
        request.connectionTimeoutMs = connectionTimeoutMs;
        request.cancellation = &cancellation;
        response.open (request);

        targetFile.deleteFile();
        if (! targetFile.create())
            VornaLog::write ("ERROR: Could not create " + targetFile.getFullPathName());

        juce::int64 written = 0;
        // An announced length refuses the body before a byte is copied; without one, the copy sets
        // the flag on passing the limit.
        bool tooLarge = response.isOpen() && response.getAnnouncedLength() > maxBytes;
        {
            // The inner block closes the stream, writing out its buffer, before the file may be
            // deleted below.
            juce::FileOutputStream out (targetFile, fileBufferSize);
            if (out.openedOk() && response.isOpen() && ! tooLarge)
                written = WebTransfers::copyToStream (*response.getStream(), out, pieceSize,
                                                      [this, &pastDeadline] { return shouldExit() || pastDeadline(); },
                                                      maxBytes, nullptr, tooLarge);
        }

        // The last rule that applies gives the outcome.
        juce::String outcome (outcomeDone);
        if (pastDeadline())
            outcome = outcomeTimedOut;
        if (response.isOpen() && ! response.isBodyComplete (written))
            outcome = outcomeNotCompleted;
        if (! response.isOpen())
            outcome = outcomeNoStream;
        if (response.getStatusCode() != 200)
            outcome = outcomeBadStatus;
        if (tooLarge)
        {
            outcome = outcomeTooLarge;
            targetFile.deleteFile();
        }

        VornaLog::write (outcome + " Got " + juce::String (written) + " bytes from " + WebTransfers::withQuery (url)
                         + " Status Code " + juce::String (response.getStatusCode()) + " Header "
                         + response.describeHeaders() + " saved to " + targetFile.getFullPathName());

        // The count is not reset per address. Failures one to three raise it to 3 and return; a
        // fourth finds 3 < 3 false, so the address is dropped and the loop goes on.
        if (outcome.startsWith ("ERROR:") && ! tooLarge && retries < maxRetries)
        {
            ++retries;
            return jobNeedsRunningAgain;
        }

        urls.remove (0);
    }

    return jobHasFinished;
}
