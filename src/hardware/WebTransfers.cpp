/*
 * Runs HTTP requests that another thread can cancel and streams their bodies to a file, or drops
 * them, under limits. WebResponse::open() registers its stream with the worker's
 * WebStreamCancellation before connecting, and the response's destructor takes it out again, so a
 * cancel reaches a hanging connection attempt as well as a read. saveBodyReplacing() copies
 * through copyToStream() into a part file and swaps that in after its checks pass. The stop
 * callbacks are polled between blocks, so ending a blocked read takes the cancellation.
 */
#include "WebTransfers.h"

#include "engine/platform/FileReplacement.h"
#include "messaging/VornaTime.h"

#include <vector>

//==============================================================================
void WebStreamCancellation::cancel()
{
    const juce::ScopedLock sl (lock);
    cancelled = true;

    // The stream's own lock makes this safe while its thread steps the transfer.
    if (active != nullptr)
        active->cancel();
}

void WebStreamCancellation::rearm()
{
    const juce::ScopedLock sl (lock);
    cancelled = false;
}

bool WebStreamCancellation::isCancelled() const
{
    const juce::ScopedLock sl (lock);
    return cancelled;
}

void WebStreamCancellation::attach (juce::WebInputStream* stream)
{
    const juce::ScopedLock sl (lock);
    active = stream;

    // A cancel() that ran before this stream was attached had nothing to stop, so the flag passes
    // it on here, before connect() starts.
    if (cancelled)
        stream->cancel();
}

void WebStreamCancellation::detach (juce::WebInputStream* stream)
{
    const juce::ScopedLock sl (lock);
    // A late detach must not clear the entry of a newer stream. Taking the lock also waits for a
    // cancel() in progress, so the caller can't destroy the stream under it.
    if (active == stream)
        active = nullptr;
}

//==============================================================================
struct WebResponse::ProgressListener : public juce::WebInputStream::Listener
{
    explicit ProgressListener (std::function<bool (int, int)> f) : callback (std::move (f)) {}

    bool postDataSendProgress (juce::WebInputStream&, int bytesSent, int totalBytes) override
    {
        return callback (bytesSent, totalBytes);
    }

    std::function<bool (int, int)> callback;
};

WebResponse::WebResponse() = default;

WebResponse::~WebResponse()
{
    // Done before the members are destroyed, so the cancellation keeps no pointer to a dead
    // stream. The cancellation object therefore has to outlive this response.
    if (cancellation != nullptr && stream != nullptr)
        cancellation->detach (stream.get());
}

void WebResponse::open (const Request& request)
{
    jassert (stream == nullptr);

    auto opening = std::make_unique<juce::WebInputStream> (request.url, request.post);
    if (request.connectionTimeoutMs != 0)
        opening->withConnectionTimeout (request.connectionTimeoutMs);

    if (request.uploadProgress)
        listener = std::make_unique<ProgressListener> (request.uploadProgress);

    cancellation = request.cancellation;
    if (cancellation != nullptr)
        cancellation->attach (opening.get());

    const bool connected = opening->connect (listener.get());

    // No answer is status -1 (libcurl reports 0).
    statusCode = opening->getStatusCode() > 0 ? opening->getStatusCode() : -1;
    headers = opening->getResponseHeaders();

    // The status and headers stay readable when no stream is kept. The HTTP status is not judged
    // here, so callers test for 200 themselves.
    if (connected && ! opening->isError())
    {
        stream = std::move (opening);
        return;
    }

    // The stream is destroyed on return, so its pointer has to leave the cancellation first.
    if (cancellation != nullptr)
        cancellation->detach (opening.get());
}

juce::int64 WebResponse::getAnnouncedLength() const
{
    return stream != nullptr ? stream->getTotalLength() : -1;
}

bool WebResponse::isBodyComplete (juce::int64 bytesRead) const
{
    if (stream == nullptr || stream->isError() || ! stream->isExhausted())
        return false;

    // Without an announced length, an end without error is all there is to go by. With one, 600
    // bytes read of 1000 announced counts as incomplete.
    const auto announced = stream->getTotalLength();
    return announced < 0 || announced == bytesRead;
}

juce::String WebResponse::describeHeaders() const
{
    juce::StringArray pairs;
    for (int i = 0; i < headers.size(); ++i)
        pairs.add (headers.getAllKeys()[i] + " = " + headers.getAllValues()[i]);
    return pairs.joinIntoString (", ");
}

//==============================================================================
namespace WebTransfers
{
    juce::int64 copyToStream (juce::InputStream& in, juce::OutputStream& out, int blockSize,
                              const std::function<bool()>& shouldStop, juce::int64 limit,
                              const std::function<void (juce::int64)>& onProgress, bool& exceededLimit)
    {
        exceededLimit = false;
        std::vector<char> buffer ((size_t) juce::jmax (1, blockSize));
        juce::int64 written = 0;

        while (! in.isExhausted())
        {
            if (shouldStop != nullptr && shouldStop())
                break;

            const int got = in.read (buffer.data(), (int) buffer.size());
            if (got <= 0)
                break;

            // Tested before writing, so the output stays within the limit: with a limit of 10 and
            // blocks of 8 bytes, the second block would make 16, and the copy ends with 8 written
            // and exceededLimit set.
            if (limit >= 0 && written + got > limit)
            {
                exceededLimit = true;
                break;
            }

            if (! out.write (buffer.data(), (size_t) got))
                break;

            written += got;
            if (onProgress != nullptr)
                onProgress (written);
        }

        return written;
    }

    bool readAndDrop (juce::InputStream& in, juce::int64 maxBytes, juce::int64 deadlineMs,
                      const std::function<bool()>& shouldStop)
    {
        char buffer[4096];
        juce::int64 total = 0;

        while (! in.isExhausted())
        {
            // Checked between reads, so the total can pass maxBytes by part of a block: with 5000,
            // two full reads take 8192 bytes before this stops a longer body.
            if ((shouldStop != nullptr && shouldStop())
                || (deadlineMs > 0 && VornaTime::currentTimeMillis() >= deadlineMs)
                || total >= maxBytes)
                return false;

            const int got = in.read (buffer, (int) sizeof (buffer));
            if (got <= 0)
                break;
            total += got;
        }

        return true;
    }

    juce::String withoutQuery (const juce::URL& url)
    {
        return url.toString (false);
    }

    juce::String withQuery (const juce::URL& url)
    {
        return url.toString (true);
    }

    juce::File getPartFile (const juce::File& target)
    {
        return target.getSiblingFile (target.getFileName() + ".part");
    }

    bool replaceWithPart (const juce::File& part, const juce::File& target)
    {
        if (replaceFileAtomically (part, target))
            return true;

        part.deleteFile();
        return false;
    }

    SavedBody saveBodyReplacing (WebResponse& response, const juce::File& target, int blockSize, int fileBufferSize,
                                 const std::function<bool()>& shouldStop,
                                 const std::function<void (juce::int64)>& onProgress, juce::int64 maxBytes)
    {
        SavedBody saved;
        if (! response.isOpen())
            return saved;

        // A negative maxBytes becomes 0 here, whereas copyToStream() would take it as no limit.
        maxBytes = juce::jlimit ((juce::int64) 0, maxDownloadBytes, maxBytes);
        if (response.getAnnouncedLength() > maxBytes)
        {
            saved.tooLarge = true;
            return saved;
        }

        const auto part = getPartFile (target);
        // The output stream appends to an existing file, so leftovers of an earlier attempt would
        // end up in front of the new body.
        part.deleteFile();
        target.getParentDirectory().createDirectory();

        bool writtenOk = false;
        {
            // Scoped so that the file is closed before it is moved or deleted below.
            juce::FileOutputStream out (part, fileBufferSize);
            if (out.openedOk())
            {
                saved.written = copyToStream (*response.getStream(), out, blockSize, shouldStop, maxBytes,
                                              onProgress, saved.tooLarge);
                // Flushing first lets the status cover bytes still in the buffer, such as those a
                // full disk refuses.
                out.flush();
                writtenOk = out.getStatus().wasOk();
            }
        }

        const bool whole = writtenOk && ! saved.tooLarge && response.getStatusCode() == 200
                           && response.isBodyComplete (saved.written);

        // Asked once more, since a stop may arrive after the last block was copied.
        if (whole && ! (shouldStop != nullptr && shouldStop()))
            saved.replaced = replaceWithPart (part, target);
        else
            part.deleteFile();

        return saved;
    }
}
