#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// HTTP requests of the download and upload workers, on the framework's web stream (libcurl
// on Linux; certificate checks stay on). A request can be cancelled from another thread
// while it connects or reads: a stalled peer then never holds a worker past its owner's
// stop wait, after which the framework would kill the thread.

// The requests of one worker that another thread may cancel. Cancelling stops the request
// in flight and every one opened later, until rearm().
class WebStreamCancellation
{
public:
    void cancel();
    void rearm();
    bool isCancelled() const;

private:
    friend class WebResponse;
    void attach (juce::WebInputStream* stream);
    void detach (juce::WebInputStream* stream);

    mutable juce::CriticalSection lock;
    juce::WebInputStream* active = nullptr;
    bool cancelled = false;
};

// An opened request: the stream (null when it could not be opened), its status code (-1
// when no answer arrived) and its response headers. While it exists its stream can be
// cancelled through the cancellation it was opened with.
class WebResponse
{
public:
    WebResponse();
    ~WebResponse();

    WebResponse (WebResponse&&) = delete;
    WebResponse& operator= (WebResponse&&) = delete;

    juce::WebInputStream* getStream() const noexcept { return stream.get(); }
    bool isOpen() const noexcept { return stream != nullptr; }
    int getStatusCode() const noexcept { return statusCode; }
    const juce::StringPairArray& getHeaders() const noexcept { return headers; }

    // The body's announced length, -1 when none was announced.
    juce::int64 getAnnouncedLength() const;

    // Whether the body has arrived whole: the stream ended without an error, and with the
    // announced length when there was one.
    bool isBodyComplete (juce::int64 bytesRead) const;

    // "key = value" pairs joined by ", ".
    juce::String describeHeaders() const;

    // Shares the stream with a caller that keeps it beyond the request; it stays
    // cancellable while this object exists.
    std::shared_ptr<juce::WebInputStream> shareStream() const { return stream; }

    // (Holds the address by reference: the framework's address copy-assignment copies an
    // empty block through a null pointer.)
    struct Request
    {
        explicit Request (const juce::URL& address) : url (address) {}

        const juce::URL& url;
        bool post = false;              // parameters and files in the body
        int connectionTimeoutMs = 0;    // 0: the framework's default
        std::function<bool (int bytesSent, int totalBytes)> uploadProgress; // false stops the upload
        WebStreamCancellation* cancellation = nullptr;
    };

    // Opens the request into this object (which must not hold one yet).
    void open (const Request& request);

private:
    struct ProgressListener;

    std::unique_ptr<ProgressListener> listener;
    std::shared_ptr<juce::WebInputStream> stream;
    WebStreamCancellation* cancellation = nullptr;
    int statusCode = -1;
    juce::StringPairArray headers;
};

namespace WebTransfers
{
    // The most a download may bring: larger bodies are not taken (2 GiB).
    constexpr juce::int64 maxDownloadBytes = (juce::int64) 2 * 1024 * 1024 * 1024;

    // Copies the stream to out in blocks of up to blockSize bytes until the stream is
    // exhausted, shouldStop() answers true, the output fails or limit bytes are exceeded
    // (limit < 0: none). Returns the bytes written; sets exceededLimit when it stopped there.
    juce::int64 copyToStream (juce::InputStream& in, juce::OutputStream& out, int blockSize,
                              const std::function<bool()>& shouldStop, juce::int64 limit,
                              const std::function<void (juce::int64 written)>& onProgress,
                              bool& exceededLimit);

    // Reads an answer to its end and drops it, stopping after maxBytes or at the deadline on
    // the program clock (0: none) or when shouldStop() answers true; true when it ended.
    bool readAndDrop (juce::InputStream& in, juce::int64 maxBytes, juce::int64 deadlineMs,
                      const std::function<bool()>& shouldStop);

    // The address without its query (parameters).
    juce::String withoutQuery (const juce::URL& url);

    // The address with its parameters.
    juce::String withQuery (const juce::URL& url);

    // The file beside target that a download is written to before it replaces the target.
    juce::File getPartFile (const juce::File& target);

    // Moves the completed part file over target; false (the part file removed) when that fails.
    bool replaceWithPart (const juce::File& part, const juce::File& target);

    struct SavedBody
    {
        juce::int64 written = 0;
        bool tooLarge = false; // above the download's limit
        bool replaced = false;
    };

    // Writes an opened response's body to the part file beside target (its folder created),
    // in blocks until the body ends, shouldStop() answers true, the file fails or the body
    // exceeds maxBytes (the limit of whatever reads the file; a body announced larger is not
    // read at all). Only a body that arrived whole with status 200, without a stop, then
    // replaces target; otherwise the part file is removed and target stays.
    SavedBody saveBodyReplacing (WebResponse& response, const juce::File& target, int blockSize, int fileBufferSize,
                                 const std::function<bool()>& shouldStop,
                                 const std::function<void (juce::int64 written)>& onProgress,
                                 juce::int64 maxBytes = maxDownloadBytes);
}
