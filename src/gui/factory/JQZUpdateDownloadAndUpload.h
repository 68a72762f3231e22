#pragma once

#include "hardware/WebTransfers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <optional>

// The over-the-air update of a second-generation processor, behind a modal progress window:
// downloads the firmware package (when a source is set), checks it, uploads it to the
// processor's update service "http://" + address + "/cgi-bin/file_upload.py", starts the
// install and follows it until the application sees the processor restart (it raises the
// progress to 100) or the user presses "ABORT UPDATE".
//
// Progress bands: 0-33 download, 33-66 upload, 66-98 install; 101 ends a failed or aborted run.
// A package goes to the unit only when it is a complete zip archive; "Start Update" goes out
// only after an upload the unit answered with 200. What the unit does with a started update is
// its own firmware's matter.
class JQZUpdateDownloadAndUpload : public juce::ThreadWithProgressWindow, private juce::Thread::Listener
{
public:
    explicit JQZUpdateDownloadAndUpload (juce::Component* componentToCentreAround = nullptr);
    ~JQZUpdateDownloadAndUpload() override;

    void run() override;
    void threadComplete (bool userPressedCancel) override;

    // Raises the progress (or sets it, with force) and the bar with it; 100 or more also ends
    // the install wait. Any thread.
    virtual void setProgressPercent (double percent, bool force);
    virtual float getProgressPercent() const;

    // The package's address (empty: the package file is already in place) and the processor's
    // IP address.
    void setUpdateSource (const juce::URL& packageUrl, const juce::String& processorAddress);

    // The upload's progress: false stops the upload once the thread is asked to exit.
    bool uploadProgressCallback (int bytesSent, int totalBytes);

    // Where the run's end is shown: by default every window's confirmation
    // (MainVORNAappComponent::showConfirmationEverywhere). Called on the update thread.
    using ConfirmationSink = std::function<void (const juce::String& text)>;
    void setConfirmationSink (ConfirmationSink sink);

    // The waits and time-outs of a run; tests shorten them.
    struct Timing
    {
        int requestTimeoutMs = 600000;
        int abortRequestTimeoutMs = 3000; // per try: both tries fit the cancel wait
        int installFirstWaitMs = 10000;
        int installStepWaitMs = 1000;
    };
    void setTiming (const Timing& newTiming);

    static constexpr const char* windowTitle = "Over-the-Air JQZ UPDATE";
    static constexpr const char* abortButtonText = "ABORT UPDATE";
    static constexpr const char* bandsText =
        "0-33%: Import JQZ update\n34-65%: Upload to hardware\n66-100%: Prepare and restart hardware...";
    static constexpr int cancelWaitMs = 10000;

    static constexpr const char* abortedText = "Update aborted.<WARN>";
    static constexpr const char* failedText = "Update failed. <ERROR>";
    static constexpr const char* missingText = "Update file is missing. ";
    static constexpr const char* invalidText = "Update file is invalid. ";

    static constexpr const char* uploadPath = "/cgi-bin/file_upload.py";
    static constexpr const char* packageFileField = "filename";
    static constexpr const char* packageMimeType = "application/zip";

    static constexpr float installStep = 0.1375f;
    static constexpr float installCeiling = 98.0f;
    static constexpr float failedProgress = 101.0f;

    // After an abort the upload gets this long to stop through its progress callback before
    // it is cut (a stalled unit never calls back).
    static constexpr int uploadStopGraceMs = 2000;

    // Answers of the unit are read and dropped up to this size.
    static constexpr juce::int64 maxAnswerBytes = 1024 * 1024;
    static constexpr int downloadBlockSize = 1024 * 1024;
    static constexpr int fileBufferSize = 32 * 1024;

private:
    struct Step;

    bool downloadPackage (const juce::URL& source, const juce::File& package, juce::String& failures);
    bool requestUnit (const Step& step, const juce::URL& url, bool post, juce::String& failures);
    bool sendRequest (const juce::URL& url, bool post, int timeoutMs, bool stopsOnExit);
    void sendDelete (const juce::URL& address, int timeoutMs, bool stopsOnExit);
    void followInstall();
    void confirm (const juce::String& text);
    void exitSignalSent() override;

    juce::CriticalSection lock; // the source, the target, the sink and the timing
    std::optional<juce::URL> updateUrl; // (emplaced: see WebResponse::Request)
    juce::String targetAddress;
    ConfirmationSink confirmationSink;
    Timing timing;

    juce::Component widthSpacer;
    static constexpr int windowContentWidth = 400;

    std::atomic<float> progressPercent { -1.0f };
    WebStreamCancellation cancellation;
    std::atomic<bool> uploading { false };
    juce::WaitableEvent uploadEnded { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JQZUpdateDownloadAndUpload)
};
