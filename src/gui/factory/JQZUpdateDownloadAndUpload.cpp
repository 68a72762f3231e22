/*
 * Carries out one firmware update on a background thread: fetch the package, check it, send it to
 * the unit, ask for the install, then follow the install on the progress bar. run() drives the
 * steps in that order and gathers the texts of failed ones in one string; if it is still empty at
 * the end, followInstall() takes over. Source, address, sink and timing are shared with other
 * threads under one lock, and run() copies source and address at its start, so they must be set
 * before the launch. A request to exit reaches the transfers through one shared cancellation
 * object, which run() rearms.
 */
#include "JQZUpdateDownloadAndUpload.h"

#include "gui/app/MainVORNAappComponent.h"
#include "hardware/FactoryFiles.h"
#include "hardware/FirmwarePackageCheck.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

// A download that may be a package is bounded by the package limit.
static_assert (WebTransfers::maxDownloadBytes == FirmwarePackageCheck::maxPackageBytes);

// One request to the unit's update service with its failure texts.
struct JQZUpdateDownloadAndUpload::Step
{
    // The log gets logText with the full URL, while the user's message gets failureText with the
    // URL cut before its query.
    const char* logText;
    const char* failureText;
};

namespace
{
    const char* const downloadLogText = "ERROR: Failed to read from (UPD01)";
    const char* const downloadFailureText = "Failed to read from (UPD01) ";
    const char* const deleteLogText = "ERROR: Failed to read from  (UPD05) ";
}

JQZUpdateDownloadAndUpload::JQZUpdateDownloadAndUpload (juce::Component* componentToCentreAround)
    : juce::ThreadWithProgressWindow (windowTitle, true, true, cancelWaitMs, abortButtonText, componentToCentreAround)
{
    // An empty spacer widens the window, so that each band stays on one line.
    widthSpacer.setSize (windowContentWidth, 0);
    // The window keeps a bare pointer to the spacer, which stays a member of this object; the
    // destructor takes it out again.
    getAlertWindow()->addCustomComponent (&widthSpacer);
    getAlertWindow()->addTextBlock (bandsText);
    addListener (this);

    // This default stands until setConfirmationSink() replaces it, and an empty replacement makes
    // confirm() do nothing.
    confirmationSink = [] (const juce::String& text) { MainVORNAappComponent::showConfirmationEverywhere (text); };
}

JQZUpdateDownloadAndUpload::~JQZUpdateDownloadAndUpload()
{
    // While the listener is registered, the exit signal also cancels a transfer in flight.
    stopThread (cancelWaitMs);
    // The listener goes only after the thread has been stopped; removed earlier, the stop could
    // not cut a blocked transfer and would run into its time limit.
    removeListener (this);
    // The base class owns the window and outlives this class's members, so the spacer must leave
    // the window before it is destroyed. Index 0 is the one custom component added in the
    // constructor.
    getAlertWindow()->removeCustomComponent (0);
}

// Runs on the thread that asks for the exit, with the exit flag already set, so that caller can be
// held for the grace of 2 seconds while an upload winds down.
void JQZUpdateDownloadAndUpload::exitSignalSent()
{
    // The user's abort (or the owner's stop) ends a transfer: an upload through its progress
    // callback, anything else at once, and a stalled upload after a grace. A stalled unit
    // must not keep the thread past the cancel wait, after which the framework would kill it.
    if (uploading.load())
        uploadEnded.wait (uploadStopGraceMs);

    // Comes after the grace, since cancelling first would cut the upload before its progress
    // callback could end it.
    cancellation.cancel();
}

void JQZUpdateDownloadAndUpload::threadComplete (bool userPressedCancel)
{
    juce::ThreadWithProgressWindow::threadComplete (userPressedCancel);
}

// The compare-and-swap loop keeps the value from falling when two threads report at once: at 66, a
// report of 40 is dropped unless force is set. A failed swap reloads the current value, and the
// test is made again.
void JQZUpdateDownloadAndUpload::setProgressPercent (double percent, bool force)
{
    const auto wanted = (float) percent;
    auto current = progressPercent.load();

    do
    {
        if (! force && ! (current < wanted))
            return;
    } while (! progressPercent.compare_exchange_weak (current, wanted));

    setProgress (percent / 100.0);

    // Wakes the thread from its wait in followInstall(). The closing value 101 gets here too, so a
    // signal can be left over for a later run.
    if (wanted >= 100.0f)
        notify();
}

float JQZUpdateDownloadAndUpload::getProgressPercent() const
{
    return progressPercent.load();
}

void JQZUpdateDownloadAndUpload::setUpdateSource (const juce::URL& packageUrl, const juce::String& processorAddress)
{
    // A run already under way keeps the source and address it copied at its start; a change here
    // counts for the next run.
    const juce::ScopedLock sl (lock);
    updateUrl.emplace (packageUrl);
    targetAddress = processorAddress;
}

void JQZUpdateDownloadAndUpload::setConfirmationSink (ConfirmationSink sink)
{
    const juce::ScopedLock sl (lock);
    confirmationSink = std::move (sink);
}

void JQZUpdateDownloadAndUpload::setTiming (const Timing& newTiming)
{
    const juce::ScopedLock sl (lock);
    timing = newTiming;
}

// Maps the share sent to the upload band and returns false to stop the transfer. Nothing sent
// gives 32, lifted to 33; half gives 16.7 + 32 = 48.7; all of it gives 65.3, just short of the 66
// that run() sets afterwards. An unknown total of 0 stays at 33.
bool JQZUpdateDownloadAndUpload::uploadProgressCallback (int bytesSent, int totalBytes)
{
    if (threadShouldExit())
        return false;

    const double sentPercent = totalBytes > 0 ? (double) bytesSent / (double) totalBytes * 100.0 : 0.0;
    setProgressPercent (juce::jmax (33.0, sentPercent / 3.0 + 32.0), false);
    return true;
}

void JQZUpdateDownloadAndUpload::confirm (const juce::String& text)
{
    // The sink is copied under the lock and called without it, so a slow sink does not hold up
    // threads that use the setters.
    ConfirmationSink sink;
    {
        const juce::ScopedLock sl (lock);
        sink = confirmationSink;
    }

    if (sink != nullptr)
        sink (text);
}

//==============================================================================
void JQZUpdateDownloadAndUpload::run()
{
    std::optional<juce::URL> source;
    juce::String address;
    Timing t;
    {
        const juce::ScopedLock sl (lock);
        if (updateUrl.has_value())
            source.emplace (*updateUrl);
        address = targetAddress;
        t = timing;
    }

    // An exit asked for before this point has already cancelled the object, and rearming wipes
    // that out. Hence the exit flag is read after the rearming and the cancel is repeated if
    // needed; in the reverse order an exit between the two steps would be lost.
    cancellation.rearm();
    if (threadShouldExit())
        cancellation.cancel();
    wait (0); // a wake-up left from an earlier run must not shorten this one's waits

    setProgressPercent (0, false);
    // Both the user's message and the verdict on the run: a step that fails must add a text here,
    // or the run goes on to follow an install.
    juce::String failures;
    const auto package = getFirmwareUpdateZipFile();

    // Without a source, the file already in place is used. The result is not needed here, as a
    // failed download leaves its text in failures.
    if (! threadShouldExit() && source.has_value() && ! source->isEmpty())
        downloadPackage (*source, package, failures);

    bool packageValid = false;
    if (! package.existsAsFile() || package.getSize() <= 0)
    {
        failures += missingText;
    }
    else if (! threadShouldExit())
    {
        // Whatever its source, a package goes to the unit only once it is a complete archive.
        const auto check = FirmwarePackageCheck::checkFile (package, [this] { return threadShouldExit(); });
        packageValid = check.valid;

        // Once an exit is asked for, the check may have been cut short, so its verdict is neither
        // reported nor blamed on the package.
        if (! check.valid && ! threadShouldExit())
        {
            package.deleteFile();
            failures += invalidText + check.reason;
            VornaLog::write ("ERROR: " + juce::String (invalidText) + check.reason);
        }
    }

    // Built outside the package branch because the abort path below also needs it for its delete
    // request.
    const juce::URL service ("http://" + address + uploadPath);

    if (packageValid)
    {
        static const Step checkStep { "ERROR: Failed to read from (UPD02) ", "Failed to read from (UPD02) " };
        static const Step uploadStep { "ERROR: Failed to read from (UPD03) ", "Failed to read from (UPD03) " };
        static const Step startStep { "ERROR: Failed to read from (UPD04) ", "Failed to read from (UPD04) " };

        // A refused check still leads to the upload.
        if (! threadShouldExit())
            requestUnit (checkStep, service.withParameter ("Ok", "1"), false, failures);

        bool uploaded = false;
        if (! threadShouldExit())
        {
            // The action travels as a query parameter and the package as a file of the POST. The
            // result decides whether the install is started or the remains are deleted.
            uploaded = requestUnit (uploadStep,
                                    service.withParameter ("action", "Upload")
                                        .withFileToUpload (packageFileField, package, packageMimeType),
                                    true, failures);
            if (! threadShouldExit())
                setProgressPercent (66, false);
        }

        if (! threadShouldExit())
        {
            if (uploaded)
            {
                requestUnit (startStep, service.withParameter ("start", "Start Update"), false, failures);
                if (! threadShouldExit())
                    setProgressPercent (66, false);
            }
            else
            {
                // What arrived of a failed upload is dropped, as after an abort.
                sendDelete (service, t.requestTimeoutMs, true);
            }
        }
    }

    package.deleteFile();

    // An abort takes precedence over failures gathered so far. The user is told before the delete
    // request, which can take seconds. That request must not stop on exit: the exit flag is
    // already set, so it would end before its first try.
    if (threadShouldExit())
    {
        confirm (abortedText);
        sendDelete (service, t.abortRequestTimeoutMs, false);
        setProgressPercent (failedProgress, false);
    }
    else if (failures.isNotEmpty())
    {
        confirm (failedText + failures);
        setProgressPercent (failedProgress, false);
    }
    else
    {
        followInstall();
    }
}

// Returns true only when a whole new package has replaced the old file. After an exit it returns
// false without adding a failure text, as run() reports the abort itself.
bool JQZUpdateDownloadAndUpload::downloadPackage (const juce::URL& source, const juce::File& package,
                                                  juce::String& failures)
{
    int timeoutMs = 0;
    {
        const juce::ScopedLock sl (lock);
        timeoutMs = timing.requestTimeoutMs;
    }

    WebResponse response;
    WebResponse::Request request (source);
    request.connectionTimeoutMs = timeoutMs;
    request.cancellation = &cancellation;
    response.open (request);

    if (! response.isOpen())
    {
        if (! threadShouldExit())
        {
            failures += downloadFailureText + WebTransfers::withoutQuery (source);
            VornaLog::write (downloadLogText + WebTransfers::withQuery (source) + ". ");
        }
        return false;
    }

    // The package is written beside its place and moved there only when it arrived whole.
    package.deleteFile();
    const auto total = response.getAnnouncedLength();
    const auto saved = WebTransfers::saveBodyReplacing (response, package, downloadBlockSize, fileBufferSize,
                                                        [this] { return threadShouldExit(); },
                                                        [this, total] (juce::int64 position)
                                                        {
                                                            // A third of the bar belongs to the download: a
                                                            // quarter of the bytes gives 0.25 / 3 * 100 = 8.3.
                                                            // With no announced length the bar stays put until
                                                            // the step to 33 after the loop.
                                                            if (total > 0)
                                                                setProgressPercent ((double) position / (double) total
                                                                                        / 3.0 * 100.0, false);
                                                        });
    setProgressPercent (33, false);

    if (saved.replaced)
        return true;

    if (! threadShouldExit())
    {
        failures += downloadFailureText + WebTransfers::withoutQuery (source);
        VornaLog::write (downloadLogText + WebTransfers::withQuery (source) + ". ");
        VornaLog::write ("ERROR: Update package not taken: status " + juce::String (response.getStatusCode()) + ", "
                         + juce::String (saved.written) + " of "
                         + (total >= 0 ? juce::String (total) : juce::String ("?")) + " bytes"
                         + (saved.tooLarge ? ", larger than 2 GiB" : ""));
    }
    return false;
}

// Wraps sendRequest() for the steps that count towards the run's result: a failure is logged and
// added to failures, unless an exit caused it.
bool JQZUpdateDownloadAndUpload::requestUnit (const Step& step, const juce::URL& url, bool post, juce::String& failures)
{
    int timeoutMs = 0;
    {
        const juce::ScopedLock sl (lock);
        timeoutMs = timing.requestTimeoutMs;
    }

    if (sendRequest (url, post, timeoutMs, true))
        return true;

    if (! threadShouldExit())
    {
        VornaLog::write (step.logText + WebTransfers::withQuery (url));
        failures += step.failureText + WebTransfers::withoutQuery (url) + ". ";
    }
    return false;
}

// With stopsOnExit false the request ignores the exit flag and the cancellation, which lets the
// delete request still go out after an abort.
bool JQZUpdateDownloadAndUpload::sendRequest (const juce::URL& url, bool post, int timeoutMs, bool stopsOnExit)
{
    // A request fails when it cannot be opened or the unit does not answer 200; it is tried twice.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (stopsOnExit && threadShouldExit())
            return false;

        WebResponse response;
        WebResponse::Request request (url);
        request.post = post;
        request.connectionTimeoutMs = timeoutMs;
        // After an abort the shared object is already cancelled and would end this request too, so
        // a request that must outlive the exit gets none.
        request.cancellation = stopsOnExit ? &cancellation : nullptr;
        if (post)
        {
            request.uploadProgress = [this] (int sent, int total) { return uploadProgressCallback (sent, total); };
            // The event is reset before the flag is raised, so that exitSignalSent(), on seeing
            // the flag, cannot pass on the signal of an earlier upload.
            uploadEnded.reset();
            uploading = true;
        }

        response.open (request);

        if (post)
        {
            uploading = false;
            uploadEnded.signal();
        }

        if (! response.isOpen())
            continue;

        // The answer is read and dropped, within the request's time and a size bound.
        WebTransfers::readAndDrop (*response.getStream(), maxAnswerBytes, VornaTime::currentTimeMillis() + timeoutMs,
                                   [this, stopsOnExit] { return stopsOnExit && threadShouldExit(); });

        // Another status, such as 500, leads to the second try. A repeated upload starts again
        // from its first byte, but the bar does not fall back.
        if (response.getStatusCode() == 200)
            return true;
    }

    return false;
}

// A failed delete is only logged and does not turn up in the user's message; one cut by an exit is
// not even logged.
void JQZUpdateDownloadAndUpload::sendDelete (const juce::URL& service, int timeoutMs, bool stopsOnExit)
{
    const auto url = service.withParameter ("delete", "Delete Update");
    if (! sendRequest (url, false, timeoutMs, stopsOnExit) && ! (stopsOnExit && threadShouldExit()))
        VornaLog::write (deleteLogText + WebTransfers::withQuery (url));
}

// Moves the bar by estimate, not by word from the unit. From 66 to 98 at 0.1375 per step takes 233
// steps, so with the default waits the ceiling is reached about four minutes after the first 10
// seconds. There the loop stays until the progress reaches 100 or an exit is asked for; it has no
// time limit.
void JQZUpdateDownloadAndUpload::followInstall()
{
    Timing t;
    {
        const juce::ScopedLock sl (lock);
        t = timing;
    }

    setProgressPercent (66, false);
    wait (t.installFirstWaitMs);

    // The thread never goes past 98: the application raises the progress to 100 once the
    // processor restarts.
    while (getProgressPercent() < 100.0f && ! threadShouldExit())
    {
        // If another thread sets 100 between the read and this call, the unforced write of at most
        // 98 is dropped and the loop ends.
        setProgressPercent (juce::jmin (getProgressPercent() + installStep, installCeiling), false);
        wait (t.installStepWaitMs);
    }
}
