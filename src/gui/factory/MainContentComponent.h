#pragma once

#include "hardware/AudioTester.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/OscPacket.h"
#include "messaging/RscCriticalSection.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class OSCServer;
class OscMsgSenderAdvanced;
class VORNAdeviceConfig;

// The factory's production test harness. It reroutes the unit under test over OSC so that
// each output of the computer's sound card comes back on an input, measures every channel
// with its AudioTester (latency and level of a marker signal), runs the unit's checks
// (Dante, ADAT, MADI, silence, DSP configurations, presets, self tests), collects the unit's
// status and log, writes every step to its log view and the application log, and copies the
// log file to the desktop as the result file.
//
// A run executes on the component's high-resolution timer thread and blocks it for
// minutes; the window stays responsive, and settings changed during a run take effect when
// the run next reads them. Replies of the unit arrive on the handler's worker thread
// ("TestComponent") and wait in the reply store, the latest message per address. Log lines
// and the failure question reach the message thread asynchronously, so that the run never
// holds the message thread and the window can always be closed: closing it ends a run at
// its next step.
class MainContentComponent : public juce::AudioAppComponent,
                             public juce::Button::Listener,
                             public juce::HighResolutionTimer,
                             public OscMessageHandler
{
public:
    // Every wait of a run goes through one sleep: it waits the milliseconds and answers
    // false when the run should end at once (the window is going).
    using SleepFunction = AudioTester::SleepFunction;
    using DeviceTypeSource = std::function<std::unique_ptr<juce::AudioIODeviceType>()>;

    MainContentComponent (OscMsgSenderAdvanced* connection, OSCServer* receiveServer);
    ~MainContentComponent() override;

    //==============================================================================
    void buttonClicked (juce::Button* button) override;
    void hiResTimerCallback() override;
    bool handleOSC (const juce::String& source, const oscpkt::Message& message, const OscAddress& address,
                    bool relayed) override;

    // One line to the log view (asynchronously, in order) and, unchanged, to the
    // application log.
    void appendLog (const juce::String& text);

    void paint (juce::Graphics& g) override;
    void resized() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill) override;
    void releaseResources() override {}

    //==============================================================================
    // The run and its checks. Each runs on the calling thread and blocks it.
    bool runTests();
    void routeSecondaryDevices();
    void checkDante();
    void checkAdat();
    bool checkNoAudio (bool isRetryPass);
    int checkMadi (bool isRetryPass);
    void checkDsp();
    int checkConfiguration (int users, const juce::Array<int>& channelList, int usersToPrepare, bool withEq);
    void prepareLevels (int users, const juce::Array<int>& channelList, int usersToPrepare, float level, bool withEq);
    void routeDspLoopback();
    void runSelfTestsOnDevice();
    void checkPresets();
    void collectLogs();

    // Step 5 of each unit: the connection's target becomes the run's, with the run's timings.
    void takeTargetFromConnection();

    // The run's error count and its end afresh, as at the start of a run (for a check run
    // on its own).
    void resetRunState();

    // The channels of the DSP check: 1 to 8, so that every channel is prepared.
    static juce::Array<int> getDspChannelList();

    //==============================================================================
    // Settings: the property panel's values. The run reads and writes them from its thread
    // through a mirror that the message thread keeps current; on the message thread they
    // are read from the values themselves.
    enum Setting
    {
        deviceTypeSetting,
        targetIpSetting,
        sampleRateModeSetting,
        eqModeSetting,
        pauseOnErrorSetting,
        iterationsSetting,
        firstCheckSetting,
        numSettings = firstCheckSetting + 6
    };

    juce::var readSetting (Setting setting) const;
    void writeSetting (Setting setting, const juce::var& value);
    juce::Value& getSettingValue (Setting setting) { return settingValues[(size_t) setting]; }

    int getDeviceType() const;
    juce::String getTargetIp() const;
    // "SampleRate Mode" read as a number held to 1..2, "Iterations" to 0..99.
    int getSampleRateMode() const;
    int getIterations() const;
    bool isEqMode() const;
    bool isPauseOnError() const;
    bool isCheckEnabled (int index) const;
    void setCheckEnabled (int index, bool on);

    int getErrorCount() const noexcept { return errorCount.load(); }
    float getTolerance() const noexcept { return tolerance.load(); }
    bool isRunInProgress() const noexcept { return runInProgress.load(); }
    int getNumRunsFinished() const noexcept { return runsFinished.load(); }
    bool getLastRunResult() const noexcept { return lastRunResult.load(); }

    //==============================================================================
    // The reply store. Callers of find and take hold the reply lock.
    const juce::CriticalSection& getReplyLock() const noexcept { return replyLock; }
    void clearReplies();
    int findReplyIndex (const juce::String& address) const;
    std::unique_ptr<oscpkt::Message> takeReplyAt (int index);
    int getNumReplies() const;

    // The latest reply of an address from the unit the run tests now, taken out of the
    // store; a reply of that address from another unit (one tested before) is dropped.
    std::unique_ptr<oscpkt::Message> takeReplyFromTarget (const juce::String& address);

    // Addresses beyond this many are not stored (one log line when the bound bites).
    static constexpr int maxReplyAddresses = 1024;

    //==============================================================================
    AudioTester& getTester() noexcept { return tester; }
    juce::TextEditor& getLogView() noexcept { return *logView; }
    juce::TextButton& getRunTestButton() noexcept { return *runTestButton; }
    juce::PropertyPanel& getPropertyPanel() noexcept { return *propertyPanel; }
    juce::AudioDeviceSelectorComponent& getDeviceSelector() noexcept { return *deviceSelector; }
    const juce::Array<juce::PropertyComponent*>& getProperties() const noexcept { return properties; }

    // The failure question while it is shown (message thread).
    juce::Component* getFailureQuestion() const { return failureQuestion.getComponent(); }

    // Writes the log lines waiting for the message thread (message thread).
    void flushLogView();

    // The result file's name for a moment: "VORNAtest_" + yyyymmdd + "T" + hhmmss + ".txt".
    static juce::String makeResultFileName (juce::Time when);

    //==============================================================================
    // For tests: the one sleep of the run (also the tester's), the clock of the result file,
    // and a sound-card type that the device manager offers instead of the system's.
    void setSleepForTesting (SleepFunction function);
    void setClockForTesting (std::function<juce::Time()> clock);
    static void setAudioDeviceTypeForTesting (DeviceTypeSource source);

    static constexpr int enginePort = 9110;
    static constexpr int runTimerMs = 100;
    static constexpr int connectWaitMs = 10000;
    static constexpr int selfTestWaitMs = 120000;
    static constexpr int snapshotsTestWaitMs = 80000;
    static constexpr int presetSaveWaitMs = 10000;
    static constexpr int logPollMs = 1000;
    static constexpr int maxLogPolls = 60;
    static constexpr int replyWaitLimitMs = 30000;
    static constexpr int numPresets = 30;
    // The user mode the run needs on a unit: its routings need Show mode, its restarts Admin.
    static constexpr int neededUserMode = 40;
    static constexpr int rightsPollMs = 1000;
    static constexpr int maxRightsPolls = 30;

private:
    class PendingLog;
    class SettingListener;
    class FailureQuestion;
    struct FailureAnswer;
    struct TemporaryConfig;

    // Waits through the run's sleep; false when the run is to end.
    bool pause (int milliseconds);
    bool shouldStop() const noexcept { return stopRequested.load() || closing.load(); }

    // Sends to the run's target with the identity appended.
    void sendToTarget (const oscpkt::Message& message);
    void sendToTargetWithoutId (const oscpkt::Message& message);
    void routeWithPauses (int firstSinkAndSource, int lastSinkAndSource, bool withOverride);
    void sendRoutings (const std::initializer_list<std::pair<int, int>>& pairs, bool withOverride);
    void sendKeepMePosted();

    // A measurement; a measurement that did not finish logs one ERROR line and counts one error.
    bool measure (int input, int output, bool checkLevel, float expectedDb, float toleranceDb);

    void appendSummary (bool passed, juce::uint32 startedAt, int errors);
    // One channel of the Dante or ADAT check without audio: its ERROR line, one error, and
    // with "Pause on Error" the question; false when the run is to end.
    bool reportMissingAudio (int channel);
    // Asks the unit under test for the user mode the run needs (the run raised the
    // connection's to it) and waits for the unit's answer; false, with one ERROR line and one
    // error, when it grants less, asks for a password or does not answer.
    bool checkRights();
    // Logs the unit's latest refusal ("Insufficient rights for ...") as such, once; true when
    // there was one.
    bool reportRefusal();
    bool askToGoOn();
    void showFailureQuestion (std::shared_ptr<FailureAnswer> answer);
    void ensureTargetIsUnit();
    void refreshFromConnection();
    bool waitForGain (float expected, int pollMs, int presetNumber);
    // Polls once per second, at most 60 times, for the unit's reply at the address: the
    // request is sent again on the first poll and every fifth after it; accept reads a
    // reply and answers whether it was well formed.
    bool pollForReply (const juce::String& address, const juce::String& request, bool keepPostedEachPoll,
                       const std::function<bool (const oscpkt::Message&)>& accept);
    // Waits until the connection's send queue is empty (1 ms steps, at most 60 s of them):
    // a queued message is then no longer replaced by a later one of the same address.
    void waitForSentQueue();
    bool acceptsReplyFrom (const juce::String& source) const;

    void addTestingDeviceType();
    void openSoundCard();
    void writeResultFile();

    juce::CriticalSection replyLock;
    const juce::Colour backgroundColour { juce::Colours::black };
    AudioTester tester;
    std::unique_ptr<juce::TextButton> runTestButton;
    OscMsgSenderAdvanced* const connection;
    OSCServer* const receiveServer;
    std::unique_ptr<juce::AudioDeviceSelectorComponent> deviceSelector;
    std::unique_ptr<juce::TextEditor> logView;
    std::unique_ptr<juce::PropertyPanel> propertyPanel;
    juce::Array<juce::PropertyComponent*> properties;
    juce::OwnedArray<oscpkt::Message, RscCriticalSection> replyMessages;
    juce::StringArray replyAddresses;
    juce::Array<juce::IPAddress> replySources;
    juce::Array<juce::var> deviceTypeValues;
    std::array<juce::Value, numSettings> settingValues;
    std::array<juce::var, numSettings> settingMirror;
    juce::CriticalSection settingLock;
    std::unique_ptr<juce::Value::Listener> settingListener;
    std::atomic<int> messagePause { 100 };
    std::atomic<int> settleTime { 1000 };
    std::atomic<int> presetWait { 3000 };
    std::atomic<int> restartWait { 30000 };
    std::atomic<float> tolerance { 0.15f };
    juce::IPAddress targetAddress;
    std::atomic<int> targetPort { enginePort };
    juce::CriticalSection targetLock;

    std::atomic<int> errorCount { 0 };
    std::atomic<bool> stopRequested { false }, closing { false };
    std::atomic<bool> runInProgress { false }, lastRunResult { false };
    std::atomic<int> runsFinished { 0 };
    bool replyStoreFullLogged = false;

    juce::WaitableEvent closeEvent { true };
    SleepFunction sleepFunction;
    std::function<juce::Time()> clockFunction;
    juce::CriticalSection hookLock;

    std::unique_ptr<PendingLog> pendingLog;
    juce::Component::SafePointer<juce::Component> failureQuestion;
    std::shared_ptr<FailureAnswer> pendingAnswer;
    juce::CriticalSection answerLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentComponent)
};
