#pragma once

#include "TestHelpers.h"
#include "devices/VORNAdeviceConfigVORNAdemoMode.h"
#include "engine/BinauralMonitor.h"
#include "engine/Convolver.h"
#include "messaging/OscAddress.h"
#include "messaging/SerialNumbers.h"
#include "messaging/VornaTime.h"

#include <array>
#include <atomic>

#include <memory>
#include <vector>

// A demo-mode configuration with chosen numbers of users and inputs.
struct EngineTestConfig : public VORNAdeviceConfigVORNAdemoMode
{
    EngineTestConfig (int u, int i) : users (u), inputs (i) {}
    ~EngineTestConfig() override { withdrawFromUse(); }
    int getNumberOfUsers() override  { return users; }
    int getNumberOfInputs() override { return inputs; }
    const int users, inputs;
};

// This unit's device type (as its serial number would give it) for the time of a test.
struct ScopedDeviceType
{
    explicit ScopedDeviceType (int type) : saved (SerialNumbers::getRememberedDeviceType())
    {
        SerialNumbers::setRememberedDeviceType (type);
    }
    ~ScopedDeviceType() { SerialNumbers::setRememberedDeviceType (saved); }
    const int saved;
};

// Puts the process-wide configuration of before the test back at the end.
struct ScopedGlobalConfigRestore
{
    ScopedGlobalConfigRestore() : previous (getGlobalDeviceConfig()) {}
    ~ScopedGlobalConfigRestore() { setGlobalDeviceConfig (previous); }
    VORNAdeviceConfig* const previous;
};

// A signal-processor host that is ready at once and records what the engine hands it.
class RecordingConvolver : public Convolver
{
public:
    struct FilterCall
    {
        int user = 0, input = 0;
        float leftGain = 0, leftScale = 0, rightGain = 0, rightScale = 0;
        std::vector<float> left, right;
    };

    struct IirCall
    {
        bool input = true;
        int index = 0, stage = 0;
        std::array<float, 6> record {};
    };

    // The engine's cycle asks isReady once per cycle, and once more per user when it reaches
    // the users; with a show loaded it asks isDSPReset once per cycle. The counts let a test
    // wait for whole cycles.
    bool isReady() override    { ++readyQuestions; return true; }
    bool isDSPReset() override { ++resetQuestions; return true; }
    int getNumberOfAvailableInputIIRs() override  { return 2; }
    int getNumberOfAvailableOutputIIRs() override { return 2; }

    bool setFilters (int user, int input, float leftGain, float leftScale, const float* leftTaps, float rightGain,
                     float rightScale, const float* rightTaps) override
    {
        // A slow hand-over takes at least delayMs (a sleep may end early on a signal).
        if (const int delay = delayMs.load())
        {
            const auto end = juce::Time::getMillisecondCounterHiRes() + delay;
            while (juce::Time::getMillisecondCounterHiRes() < end)
                juce::Thread::sleep (1);
        }

        const juce::ScopedLock sl (lock);
        filterCalls.push_back ({ user, input, leftGain, leftScale, rightGain, rightScale,
                                 std::vector<float> (leftTaps, leftTaps + 64), std::vector<float> (rightTaps, rightTaps + 64) });
        return ! failFilters;
    }

    void flushFilterForMix (int mix) override
    {
        const juce::ScopedLock sl (lock);
        flushes.push_back (mix);
    }

    bool write_input_IIR (int input, int stage, const float* c) override  { return recordIir (true, input, stage, c); }
    bool write_output_IIR (int user, int stage, const float* c) override  { return recordIir (false, user, stage, c); }

    std::vector<FilterCall> getFilterCalls() const { const juce::ScopedLock sl (lock); return filterCalls; }
    std::vector<int> getFlushes() const            { const juce::ScopedLock sl (lock); return flushes; }
    std::vector<IirCall> getIirCalls() const       { const juce::ScopedLock sl (lock); return iirCalls; }

    void clear()
    {
        const juce::ScopedLock sl (lock);
        filterCalls.clear();
        flushes.clear();
        iirCalls.clear();
    }

    std::atomic<bool> failFilters { false };
    std::atomic<int> delayMs { 0 };
    std::atomic<int> readyQuestions { 0 }, resetQuestions { 0 };

private:
    bool recordIir (bool input, int index, int stage, const float* c)
    {
        const juce::ScopedLock sl (lock);
        IirCall call { input, index, stage, {} };
        std::copy (c, c + 6, call.record.begin());
        iirCalls.push_back (call);
        return true;
    }

    juce::CriticalSection lock;
    std::vector<FilterCall> filterCalls;
    std::vector<int> flushes;
    std::vector<IirCall> iirCalls;
};

// An offline engine of a chosen size with a recording host, its mixes named and every
// channel shown.
struct EngineFixture
{
    explicit EngineFixture (int users = 2, int inputs = 4)
    {
        engine = std::make_unique<BinauralMonitor>();
        engine->setDeviceConfig (std::make_unique<EngineTestConfig> (users, inputs));
        engine->initialise (true);

        auto host = std::make_unique<RecordingConvolver>();
        convolver = host.get();
        engine->setConvolverForTesting (std::move (host));

        auto& list = engine->getUserList();
        for (int i = 0; i < list.size(); ++i)
        {
            auto* user = list.getUser (i);
            auto& channels = user->getChannelSettingsList();

            for (int c = 0; c < channels.size(); ++c)
            {
                auto* channel = channels.getChannel (c);
                channel->setChannelName ({});
                channel->setVisible (true);
            }
        }
    }

    ~EngineFixture() { engine.reset(); }

    RscUser* user (int mix) { return engine->getUserList().getUserForMix (mix); }
    RscUsersChannelSettings* channel (int mix, int input) { return user (mix)->getChannelSettingsList().getChannelByNumber (input); }

    // Runs the per-user update once for every user, as a cycle would.
    bool updateAll()
    {
        BinauralMonitor::TimingList timings;
        bool ok = true;
        auto& list = engine->getUserList();

        for (int i = 0; i < list.size(); ++i)
            ok = engine->updateUserFilters (list.getUser (i), engine->getHrtfCatalogue(), false, timings,
                                            VornaTime::getMillisecondCounter()) && ok;
        return ok;
    }

    // Runs updates until one sends nothing (padding a mix's equaliser with neutral bands
    // flags the mix once more), so that only what a test changes afterwards is sent.
    void settle()
    {
        for (int pass = 0; pass < 4; ++pass)
        {
            convolver->clear();
            updateAll();
            if (convolver->getFilterCalls().empty())
                break;
        }

        convolver->clear();
    }

    ScopedGlobalConfigRestore restoreConfig;
    std::unique_ptr<BinauralMonitor> engine;
    RecordingConvolver* convolver = nullptr;
};

// Hands one message to the engine's own handler as the dispatcher would.
inline bool handle (BinauralMonitor& engine, const oscpkt::Message& message, const juce::String& source = "127.0.0.1")
{
    const OscAddress address (juce::String (message.addressPattern()));
    return engine.handleOSC (source, message, address, false);
}

// Waits until the engine's load and save jobs are done; false when they never are.
inline bool waitForJobs (BinauralMonitor& engine)
{
    return waitUntil ([&engine] { return engine.getLoadSavePool().getNumJobs() == 0; });
}

// Channel 1 of mix 1, if the engine has them.
inline RscUsersChannelSettings* firstChannel (BinauralMonitor& engine)
{
    auto* user = engine.getUserList().getUserForMix (1);
    return user != nullptr ? user->getChannelSettingsList().getChannelByNumber (1) : nullptr;
}
