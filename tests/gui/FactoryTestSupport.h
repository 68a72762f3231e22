#pragma once

#include "TestHelpers.h"
#include "client/ClientTestSupport.h"
#include "devices/Router.h"
#include "devices/RoutingObject.h"
#include "engine/BinauralMonitor.h"
#include "engine/EngineTestSupport.h"
#include "hardware/UnitConfiguration.h"
#include "gui/factory/MainContentComponent.h"
#include "hardware/LoopbackAudioDevice.h"
#include "messaging/OSCServer.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/VornaTime.h"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

// The query whose answer tells that the engine's device list has worked off what came before.
constexpr const char* settleQueryAddress = "/Vg/ui/1/ch/2/mute";
constexpr const char* settleAnswerAddress = "/Vq/ui/1/ch/2/mute";
// The probe that tells the window's receive server has passed on what came before.
constexpr const char* windowSettleAddress = "/test/windowsettle";

// The loop-back card as the harness's device manager sees it. The manager makes a device
// just to read its channel names before it makes the one it opens; the loop-back card's
// buffers (16 MB at 64 channels) are made only when this one is opened, not for every look.
class HarnessSoundCard : public juce::AudioIODevice, private juce::AudioIODeviceCallback
{
public:
    HarnessSoundCard (const juce::String& name, const LoopbackAudioDeviceType::Options& o)
        : juce::AudioIODevice (name, "Loopback"), options (o),
          numChannels (juce::jlimit (1, LoopbackAudioDevice::maxChannels, o.channels))
    {
    }

    ~HarnessSoundCard() override { close(); }

    // The card that plays and records, once the manager has opened this device.
    LoopbackAudioDevice* getCard() const noexcept { return card.get(); }

    juce::StringArray getOutputChannelNames() override { return names(); }
    juce::StringArray getInputChannelNames() override { return names(); }
    juce::Array<double> getAvailableSampleRates() override { return { options.sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { options.blockSize }; }
    int getDefaultBufferSize() override { return options.blockSize; }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int size) override
    {
        if (card == nullptr)
            card = std::make_unique<LoopbackAudioDevice> (getName(), numChannels, options.sampleRate, options.blockSize);
        return card->open (ins, outs, rate, size);
    }

    void close() override
    {
        if (card != nullptr)
            card->close();
    }

    bool isOpen() override { return card != nullptr && card->isOpen(); }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (card == nullptr)
            return;

        card->stop();
        {
            const juce::ScopedLock sl (callbackLock);
            callback = newCallback;
        }
        if (newCallback != nullptr)
            card->start (this);
    }

    void stop() override
    {
        if (card != nullptr)
            card->stop();
        const juce::ScopedLock sl (callbackLock);
        callback = nullptr;
    }

    bool isPlaying() override { return card != nullptr && card->isPlaying(); }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return options.blockSize; }
    double getCurrentSampleRate() override { return options.sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return bits(); }
    juce::BigInteger getActiveInputChannels() const override { return bits(); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    // The card's calls go to the manager's callback as this device's.
    void audioDeviceAboutToStart (juce::AudioIODevice*) override
    {
        const juce::ScopedLock sl (callbackLock);
        if (callback != nullptr)
            callback->audioDeviceAboutToStart (this);
    }

    void audioDeviceIOCallbackWithContext (const float* const* ins, int numIns, float* const* outs, int numOuts,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override
    {
        const juce::ScopedLock sl (callbackLock);
        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext (ins, numIns, outs, numOuts, numSamples, context);
    }

    void audioDeviceStopped() override
    {
        const juce::ScopedLock sl (callbackLock);
        if (callback != nullptr)
            callback->audioDeviceStopped();
    }

    juce::StringArray names() const
    {
        juce::StringArray n;
        for (int i = 0; i < numChannels; ++i)
            n.add ("Loop " + juce::String (i + 1));
        return n;
    }

    juce::BigInteger bits() const
    {
        juce::BigInteger b;
        b.setRange (0, numChannels, true);
        return b;
    }

    const LoopbackAudioDeviceType::Options options;
    const int numChannels;
    std::unique_ptr<LoopbackAudioDevice> card;
    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;
};

// The device type that offers the harness's loop-back cards (by the names of the options).
class HarnessSoundCardType : public LoopbackAudioDeviceType
{
public:
    using LoopbackAudioDeviceType::LoopbackAudioDeviceType;

protected:
    juce::AudioIODevice* makeDevice (const juce::String& name) override { return new HarnessSoundCard (name, options); }
};

// The loop-back card a harness window has opened, or none.
inline LoopbackAudioDevice* getOpenedLoopbackCard (MainContentComponent& harness)
{
    auto* current = harness.deviceManager.getCurrentAudioDevice();
    if (auto* card = dynamic_cast<HarnessSoundCard*> (current))
        return card->getCard();
    return dynamic_cast<LoopbackAudioDevice*> (current);
}

// The harness's sound card for a scope: the loop-back card, offered instead of the system's.
struct ScopedHarnessSoundCard
{
    explicit ScopedHarnessSoundCard (LoopbackAudioDeviceType::Options o = {}) : options (std::move (o))
    {
        stack().push_back (this);
        install();
    }

    // The card of the enclosing scope comes back (none outside every scope).
    ~ScopedHarnessSoundCard()
    {
        stack().erase (std::remove (stack().begin(), stack().end(), this), stack().end());
        if (stack().empty())
            MainContentComponent::setAudioDeviceTypeForTesting ({});
        else
            stack().back()->install();
    }

    // Offers this card again (after a section offered another).
    void install() const
    {
        MainContentComponent::setAudioDeviceTypeForTesting ([o = options]
        {
            return std::unique_ptr<juce::AudioIODeviceType> (std::make_unique<HarnessSoundCardType> (o));
        });
    }

    const LoopbackAudioDeviceType::Options options;

private:
    static std::vector<const ScopedHarnessSoundCard*>& stack()
    {
        static std::vector<const ScopedHarnessSoundCard*> scopes;
        return scopes;
    }
};

// The simulated unit's audio paths. The computer's channel k is the unit's "Dante" channel
// k + 1, in both directions. Every other interface but NONE, Silence and UNKNOWN brings
// back on its source channel c what its sink channel c gets: the cables that loop Optical
// and MADI, and the DSP, which passes its inputs through. So input k carries output j when
// Dante sink k + 1 is connected, directly or through looped interfaces, to Dante source
// j + 1; the loop-back card is told so after every connection.
class UnitLoopRouter : public Router
{
public:
    bool isMasterClockAllowed (juce::String) override { return true; }
    bool setClockSource (juce::String) override { return true; }
    int getNumberOfSinkChannels (juce::String) override { return 64; }
    int getNumberOfSourceChannels (juce::String) override { return 64; }
    juce::StringArray getInterfaceNames() override { return { "Dante", "Optical", "MADI", "MADI2", "Analog" }; }
    void logRoutings() override {}

    bool connect (RoutingObject routing, bool) override
    {
        {
            const juce::ScopedLock sl (lock);
            for (int i = 0; i < juce::jlimit (0, 64, routing.nCh); ++i)
                sinks[key (routing.Snk, routing.SnkCh + i)] = { routing.Src, routing.SrcCh + i };
            ++connections;
        }

        update();
        return true;
    }

    // The older port form of "ConnectSinkToSource": 8-channel blocks by index.
    void connectPorts (int sinkPort, int sourcePort)
    {
        RoutingObject routing;
        routing.setSinkFromPortIndex (sinkPort);
        routing.setSourceFromPortIndex (sourcePort);
        connect (routing, false);
    }

    void setDevice (LoopbackAudioDevice* newDevice)
    {
        {
            const juce::ScopedLock sl (lock);
            device = newDevice;
        }
        update();
    }

    // Channels whose path is cut whatever the routing (a broken connector).
    void setBrokenChannel (int channel, bool broken)
    {
        {
            const juce::ScopedLock sl (lock);
            if (broken)
                brokenChannels.addIfNotAlreadyThere (channel);
            else
                brokenChannels.removeFirstMatchingValue (channel);
        }
        update();
    }

    // The source of input k (zero-based), or -1.
    int resolve (int k) const
    {
        const juce::ScopedLock sl (lock);
        if (brokenChannels.contains (k))
            return -1;

        juce::String name = "Dante";
        int channel = k + 1;

        for (int hop = 0; hop < 4; ++hop)
        {
            const auto found = sinks.find (key (name, channel));
            if (found == sinks.end())
                return -1;

            const auto& [source, sourceChannel] = found->second;
            if (source == "Dante")
                return sourceChannel - 1;

            if (source.isEmpty() || source.startsWithIgnoreCase ("NONE") || source.startsWithIgnoreCase ("Silence")
                || source.startsWithIgnoreCase ("UNKNOWN"))
                return -1;

            name = source;
            channel = sourceChannel;
        }

        return -1;
    }

    int getNumConnections() const
    {
        const juce::ScopedLock sl (lock);
        return connections;
    }

    void reset()
    {
        {
            const juce::ScopedLock sl (lock);
            sinks.clear();
            brokenChannels.clear();
            connections = 0;
        }
        update();
    }

private:
    static juce::String key (const juce::String& name, int channel) { return name + ":" + juce::String (channel); }

    void update()
    {
        const juce::ScopedLock sl (lock);
        if (device == nullptr)
            return;

        for (int k = 0; k < LoopbackAudioDevice::maxChannels; ++k)
            device->setRoute (k, resolve (k));
    }

    mutable juce::CriticalSection lock;
    std::map<juce::String, std::pair<juce::String, int>> sinks;
    juce::Array<int> brokenChannels;
    LoopbackAudioDevice* device = nullptr;
    int connections = 0;
};

// zlib-compressed bytes of a text, as a unit sends its log.
inline std::vector<char> compressText (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    const auto size = (uLong) text.getNumBytesAsUTF8();
    auto bound = compressBound (size);
    std::vector<char> out ((size_t) bound);
    if (compress2 (reinterpret_cast<Bytef*> (out.data()), &bound, reinterpret_cast<const Bytef*> (bytes), size, 1) != Z_OK)
        return {};
    out.resize ((size_t) bound);
    return out;
}

// A unit under test that answers as the harness expects a processor to, on its own
// receive server at 127.0.0.1 (port 9110 by default): routings change the loop-back
// router, the channel gain is kept, saved in presets and recalled, status and log
// requests are answered. What it answers, and when, can be spoiled per test.
class FakeUnit : public OscMessageHandler, public ReceivedMessages
{
public:
    enum class Answer { normally, never, wrongType };

    FakeUnit (UnitLoopRouter& r, int replyPortToUse, int port = 9110)
        : OscMessageHandler ("FakeUnit"), router (r), replyPort (replyPortToUse)
    {
        addAddressPrefix ("/");
        server.setPortAndAddHandler (this, port);
        server.start();
    }

    ~FakeUnit() override
    {
        server.stop (generousWaitMs);
        shutDownHandler();
    }

    bool handleOSC (const juce::String&, const oscpkt::Message& message, const OscAddress& address, bool) override
    {
        const auto path = address.getText();
        auto args = message.arg();

        if (path == "/test/settle")
        {
            std::int32_t n = 0;
            args.popInt32 (n);
            lastProbe = n;
            return true;
        }

        add (message);

        if (path == "/VORNAgorvel/Hardware/ConnectSinkToSource")
        {
            std::int32_t sink = 0, source = 0;
            args.popInt32 (sink).popInt32 (source);
            if (refuseRoutings)
                reply (oscpkt::Message ("/VORNAapp/error").pushStr ("Insufficient rights for ConnectSinkToSource"));
            else if (args.isOk())
                router.connectPorts (sink, source);
        }
        else if (path == "/Vg/ui/1/ch/1/gain")
        {
            if (args.isFloat())
            {
                float g = 0.0f;
                args.popFloat (g);
                const juce::ScopedLock sl (lock);
                previousGain = gain;
                gain = g;
            }
            else
            {
                answerGainQuery();
            }
        }
        else if (path == "/VORNAgorvel/control/presetSave" || path == "/VORNAgorvel/control/presetSelect")
        {
            bool flag = true;
            std::string name;
            if (path.endsWith ("Save"))
                args.popBool (flag);
            args.popStr (name);

            const juce::ScopedLock sl (lock);
            if (path.endsWith ("Save"))
                presets[juce::String (name)] = gain;
            else if (presets.count (juce::String (name)) > 0)
            {
                previousGain = gain;
                gain = presets[juce::String (name)];
                lastRecalled = juce::String (name);
            }
        }
        else if (path == "/VORNAgorvel/control/SwitchUser")
        {
            // Grants the requested mode up to its limit, as a unit's passwords would.
            std::int32_t mix = 0, requested = 40;
            std::string password;
            args.popInt32 (mix).popStr (password);
            if (args.isInt32())
                args.popInt32 (requested);
            const int limit = grantedModeLimit.load();
            reply (oscpkt::Message ("/VORNAapp/control/SwitchedUser").pushBool (true)
                       .pushInt32 (juce::jmin ((int) requested, limit)).pushInt32 (limit));
        }
        else if (path == "/VORNAgorvel/Hardware/StatusUpdate")
        {
            if (statusAnswer == Answer::normally)
                reply (oscpkt::Message ("/VORNAGUI/StatusUpdate").pushStr (statusText.toStdString()));
            else if (statusAnswer == Answer::wrongType)
                reply (oscpkt::Message ("/VORNAGUI/StatusUpdate").pushInt32 (7));
        }
        else if (path == "/Vg/co/requestLogFile")
        {
            if (logAnswer == Answer::normally)
            {
                const auto blob = logBlob.empty() ? compressText (logText) : logBlob;
                oscpkt::Message m ("/VORNAapp/control/LogFile");
                m.pushStr ("/tmp/VORNAapp.log").pushInt32 (3).pushBlob (blob.data(), blob.size()).pushStr ("unit");
                reply (m);
            }
            else if (logAnswer == Answer::wrongType)
            {
                reply (oscpkt::Message ("/VORNAapp/control/LogFile").pushStr ("no blob"));
            }
        }

        return true;
    }

    void reply (const oscpkt::Message& message)
    {
        oscpkt::PacketWriter writer;
        writer.init().addMessage (message);
        juce::DatagramSocket socket (false);
        socket.write ("127.0.0.1", replyPort, writer.packetData(), (int) writer.packetSize());
    }

    float getGain() const
    {
        const juce::ScopedLock sl (lock);
        return gain;
    }

    juce::StringArray getPresetNames() const
    {
        const juce::ScopedLock sl (lock);
        juce::StringArray names;
        for (auto& [name, value] : presets)
            names.add (name);
        return names;
    }

    OSCServer& getServer() noexcept { return server; }
    std::atomic<int> lastProbe { 0 };

    // Answers as a new unit again (the settle probes' count stays).
    void reset()
    {
        clear();
        statusAnswer = Answer::normally;
        logAnswer = Answer::normally;
        gainAnswer = Answer::normally;
        staleAnswerAfterRecall = false;
        silentAfterRecallOf = -1;
        queriesIgnored = 0;
        grantedModeLimit = 1000;
        refuseRoutings = false;
        logBlob.clear();
        logText = "fake unit log\nline two";
        const juce::ScopedLock sl (lock);
        gain = previousGain = 1.0f;
        presets.clear();
        lastRecalled.clear();
        staleGiven.clear();
    }

    std::atomic<Answer> statusAnswer { Answer::normally }, logAnswer { Answer::normally }, gainAnswer { Answer::normally };
    // The first answer after a recall gives the gain of before.
    std::atomic<bool> staleAnswerAfterRecall { false };
    // The recall of this preset is never answered.
    std::atomic<int> silentAfterRecallOf { -1 }, queriesIgnored { 0 };
    // The highest user mode a SwitchUser is granted.
    std::atomic<int> grantedModeLimit { 1000 };
    // Routings are answered with the refusal of a unit whose rights changed after the switch.
    std::atomic<bool> refuseRoutings { false };
    juce::String statusText { "<Status Unit=\"Fake\"/>" };
    juce::String logText { "fake unit log\nline two" };
    std::vector<char> logBlob;

private:
    void answerGainQuery()
    {
        float value = 0.0f;
        {
            const juce::ScopedLock sl (lock);
            if (lastRecalled == "TestPreset" + juce::String (silentAfterRecallOf.load()))
            {
                ++queriesIgnored;
                return;
            }

            value = gain;
            if (staleAnswerAfterRecall && lastRecalled.isNotEmpty() && ! staleGiven.contains (lastRecalled))
            {
                staleGiven.add (lastRecalled);
                value = previousGain;
            }
        }

        if (gainAnswer == Answer::normally)
            reply (oscpkt::Message ("/Vq/ui/1/ch/1/gain").pushFloat (value));
        else if (gainAnswer == Answer::wrongType)
            reply (oscpkt::Message ("/Vq/ui/1/ch/1/gain").pushStr ("loud"));
    }

    UnitLoopRouter& router;
    const int replyPort;
    OSCServer server;
    mutable juce::CriticalSection lock;
    float gain = 1.0f, previousGain = 1.0f;
    std::map<juce::String, float> presets;
    juce::String lastRecalled;
    juce::StringArray staleGiven;
};

// Notes the settle probes that reach the engine's receive server.
struct EngineProbeRecorder : public OscMessageHandler
{
    explicit EngineProbeRecorder (OSCServer& engineServer) : OscMessageHandler ("EngineProbeRecorder")
    {
        addAddressPrefix ("/test/settle");
        engineServer.registerHandler (this);
    }

    ~EngineProbeRecorder() override { shutDownHandler(); }

    bool handleOSC (const juce::String&, const oscpkt::Message& message, const OscAddress&, bool) override
    {
        std::int32_t n = 0;
        message.arg().popInt32 (n);
        lastProbe = n;
        return true;
    }

    std::atomic<int> lastProbe { 0 };
};

// The one sleep of the run in the tests. A wait of a second or more lets the unit finish
// everything it was sent (the probe "/test/settle" has come through its receive server and
// nothing is queued there, nor in the engine's load and save pool), which is what the run's
// settle times stand for; shorter waits rest a millisecond at most. It records every wait.
class UnitSettler
{
public:
    UnitSettler (OscMsgSenderAdvanced& c, OSCServer& unitServer, std::atomic<int>& unitsLastProbe, int unitPort = 9110)
        : connection (c), server (unitServer), lastProbe (unitsLastProbe), port (unitPort)
    {
    }

    // Run at every wait: before it (a test's look at the state the run waits in), and after
    // it, once the unit has settled (a test's change of the unit).
    std::function<void (int ms)> onWait, afterWait;

    // Moves the program's clock on by each wait of 100 ms or more, so that the run's
    // durations read as the waits it made.
    std::atomic<bool> advanceClock { false };

    // Waits of 10 ms and more (the reply polls) let the unit settle too, so that every
    // answer asked for before a poll is in the store when it looks: a unit that answers
    // at once, as the run's poll intervals expect of one.
    std::atomic<bool> settleOnPolls { false };

    // The loop-back card of the harness: it rests between measurements (it runs blocks as
    // fast as it can, which takes a core), and runs from the tester's first poll of a
    // measurement to the run's next other wait.
    void setSoundCard (LoopbackAudioDevice* card) { soundCard = card; }

    // What a settle waited for and did not see (empty on every green run).
    juce::StringArray getProblems() const
    {
        const juce::ScopedLock sl (lock);
        return problems;
    }

    // With an engine: its load and save pool counts as part of the unit, and a query round
    // trip through its device list (answered to the window, counted there) too.
    void setEngine (BinauralMonitor* e, std::atomic<int>* windowAnswers)
    {
        engine = e;
        settleAnswers = windowAnswers;
    }

    bool operator() (int ms)
    {
        {
            const juce::ScopedLock sl (lock);
            waits.add (ms);
        }

        if (auto* card = soundCard.load())
            card->setStalled (ms != AudioTester::pollIntervalMs);

        if (onWait != nullptr)
            onWait (ms);

        if (advanceClock && ms >= 100)
            VornaTime::advanceForTesting ((juce::uint32) ms);

        // The tester's retry pause waits for no unit; nor does a wait while the target is
        // another unit than the settled one.
        // The pause between two messages (100 ms) needs no rest at all.
        const bool settles = ms >= 1000 || (settleOnPolls && ms >= 10);
        if (settles && ms != AudioTester::retryPauseMs && connection.getTargetAddress() == juce::IPAddress::local())
            settle();
        else if (ms == 100)
            juce::Thread::yield();
        else if (ms == 1)
        {
            // The wait for the sender's queue: the send thread goes at once.
            connection.notify();
            juce::Thread::sleep (1);
        }
        else
            juce::Thread::sleep (ms >= 10 ? 1 : 0);

        if (afterWait != nullptr)
            afterWait (ms);

        return true;
    }

    // Lets the unit work off everything sent to it so far (a test's look at what it got).
    void settleNow() { settle(); }

    // The window whose receive server takes the unit's replies: a settled unit's replies
    // have also reached the window's handlers (the harness's store among them).
    void setWindow (OSCServer* server, std::atomic<int>* probesSeen)
    {
        windowServer = server;
        windowProbes = probesSeen;
    }

    void reset()
    {
        const juce::ScopedLock sl (lock);
        waits.clear();
        problems.clear();
        onWait = nullptr;
        afterWait = nullptr;
        advanceClock = false;
        settleOnPolls = false;
    }

    int count (int ms) const
    {
        const juce::ScopedLock sl (lock);
        int n = 0;
        for (auto w : waits)
            n += w == ms ? 1 : 0;
        return n;
    }

    juce::Array<int> getWaits() const
    {
        const juce::ScopedLock sl (lock);
        return waits;
    }

private:
    void settle()
    {
        const int n = ++probes;
        connection.sendMessage (juce::IPAddress::local(), port, oscpkt::Message ("/test/settle").pushInt32 (n), true, false);
        // The send thread writes at once instead of at its next turn.
        connection.notify();

        waitOnThisThread ([this, n] { return lastProbe.load() >= n; }, "the unit's settle probe " + juce::String (n));

        if (engine != nullptr && settleAnswers != nullptr)
        {
            const int before = settleAnswers->load();
            // While the polls settle, sent as the preset check sends its queries (without the
            // identity), so that the engine answers it after them.
            if (settleOnPolls)
                connection.sendAndDestroy (juce::IPAddress::local(), port, oscpkt::Message (settleQueryAddress), true, true, 0);
            else
                connection.sendMessage (juce::IPAddress::local(), port, oscpkt::Message (settleQueryAddress), false, false);
            connection.notify();
            waitOnThisThread ([&]
            {
                if (auto* engineSender = OscMsgSender::getInstance())
                    engineSender->notify();
                return settleAnswers->load() > before;
            }, "the engine's answer to the settle query");
        }

        waitOnThisThread ([this]
        {
            return server.getIncomingBacklog() == 0 && (engine == nullptr || engine->getLoadSavePool().getNumJobs() == 0);
        }, "the unit's receive queue and the engine's load and save pool to run empty");

        // A probe to the window arrives after every reply the unit sent before it (one
        // loopback receive queue, one decoding thread); then the window's handlers drain.
        if (windowServer != nullptr && windowProbes != nullptr)
        {
            const int w = ++windowProbesSent;
            oscpkt::PacketWriter writer;
            writer.init().addMessage (oscpkt::Message (windowSettleAddress).pushInt32 (w));
            juce::DatagramSocket socket (false);
            socket.write ("127.0.0.1", windowServer->getPort(), writer.packetData(), (int) writer.packetSize());
            waitOnThisThread ([this, w] { return windowProbes->load() >= w && windowServer->getIncomingBacklog() == 0; },
                              "the window's settle probe " + juce::String (w));
        }
    }

    // Waits on the calling thread (the run's, or the message thread for a test's own look,
    // whose loop the waits do not need); what did not come within the generous bound is
    // noted for the test's check.
    void waitOnThisThread (const std::function<bool()>& condition, const juce::String& what)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) generousWaitMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
            {
                const juce::ScopedLock sl (lock);
                problems.add ("no " + what + " within " + juce::String (generousWaitMs / 1000) + " s");
                return;
            }
            juce::Thread::sleep (1);
        }
    }

    OscMsgSenderAdvanced& connection;
    OSCServer& server;
    std::atomic<int>& lastProbe;
    const int port;
    BinauralMonitor* engine = nullptr;
    std::atomic<int>* settleAnswers = nullptr;
    std::atomic<int> probes { 0 }, windowProbesSent { 0 };
    OSCServer* windowServer = nullptr;
    std::atomic<int>* windowProbes = nullptr;
    std::atomic<LoopbackAudioDevice*> soundCard { nullptr };
    juce::CriticalSection lock;
    juce::Array<int> waits;
    juce::StringArray problems;
};

// Runs a piece of the harness's run on a thread of its own, as the harness's timer does,
// while the calling (message) thread keeps the message loop going. The harness's runs poll
// the unit and unpack logs of up to 64 MiB: on a loaded machine under the sanitizers they take
// minutes, so the bound only ends a hang.
inline bool runOffMessageThread (std::function<void()> work, int timeoutMs = 5 * generousWaitMs)
{
    struct Worker : juce::Thread
    {
        explicit Worker (std::function<void()> w) : juce::Thread ("HarnessRun"), work (std::move (w)) {}
        void run() override
        {
            work();
            done = true;
        }
        std::function<void()> work;
        std::atomic<bool> done { false };
    };

    Worker worker (std::move (work));
    worker.startThread();
    const bool finished = waitUntil ([&] { return worker.done.load(); }, timeoutMs);
    worker.stopThread (finished ? 1000 : 100000);
    return finished;
}

// The lines of the harness's log view (message thread).
inline juce::StringArray getHarnessLog (MainContentComponent& harness)
{
    harness.flushLogView();
    auto lines = juce::StringArray::fromLines (harness.getLogView().getText());
    while (! lines.isEmpty() && lines[lines.size() - 1].isEmpty())
        lines.remove (lines.size() - 1);
    return lines;
}

inline int countLines (const juce::StringArray& lines, const juce::String& text)
{
    int n = 0;
    for (auto& l : lines)
        n += l == text ? 1 : 0;
    return n;
}

inline int countLinesStartingWith (const juce::StringArray& lines, const juce::String& text)
{
    int n = 0;
    for (auto& l : lines)
        n += l.startsWith (text) ? 1 : 0;
    return n;
}

// Clicks a button of the failure question once it shows.
inline bool answerFailureQuestion (MainContentComponent& harness, const juce::String& buttonText, int timeoutMs = generousWaitMs)
{
    if (! waitUntil ([&] { return harness.getFailureQuestion() != nullptr; }, timeoutMs))
        return false;

    auto* box = harness.getFailureQuestion();
    for (auto* child : box->getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == buttonText)
        {
            button->triggerClick();
            return waitUntil ([&] { return harness.getFailureQuestion() == nullptr; });
        }
    }

    return false;
}

// A window's receive server (9111 or the next free port) with a handler that records what
// arrives; unlike the shell's, it keeps no known devices, so the connection's device type
// stays what a test sets.
struct PlainWindow
{
    struct Recorder : public OscMessageHandler, public ReceivedMessages
    {
        Recorder() : OscMessageHandler ("TestWindowRecorder") { addAddressPrefix ("/"); }
        ~Recorder() override { shutDownHandler(); }

        bool handleOSC (const juce::String&, const oscpkt::Message& message, const OscAddress& address, bool) override
        {
            if (address.getText() == settleAnswerAddress)
                ++settleAnswers;
            else if (address.getText() == windowSettleAddress)
            {
                std::int32_t n = 0;
                message.arg().popInt32 (n);
                windowProbes = n;
            }
            else
                add (message);
            return true;
        }

        std::atomic<int> settleAnswers { 0 }, windowProbes { 0 };
    };

    explicit PlainWindow (OscMsgSenderAdvanced& connection)
    {
        server.setPortAndAddHandler (&handler, 9111);
        server.start();
        connection.setReceivePort (server.getPort());
    }

    ~PlainWindow() { server.stop (generousWaitMs); }

    Recorder handler;
    OSCServer server;
};

// A window with the harness, its loop-back card and a unit of the test's choosing: the
// fake unit, or the in-process engine with the loop-back router on its configuration.
struct HarnessRig
{
    // At 16 kHz a recording is a third as long as at 48 kHz: the run's tests measure faster.
    static LoopbackAudioDeviceType::Options fastCard()
    {
        LoopbackAudioDeviceType::Options options;
        options.sampleRate = 16000.0;
        return options;
    }

    // The test checks, at the rig's end, that every settle of the unit ended.
    explicit HarnessRig (juce::UnitTest& t, LoopbackAudioDeviceType::Options options = fastCard())
        : test (t), soundCard (options), connection (true), window (connection)
    {
        harness = std::make_unique<MainContentComponent> (&connection, &window.server);
        device = getOpenedLoopbackCard (*harness);
        router.setDevice (device);
        harness->getTester().setPollIntervalForTesting (1);
    }

    ~HarnessRig()
    {
        noteSettleProblems();
        test.expect (settleProblems.isEmpty(), "every settle of the unit ended: " + settleProblems.joinIntoString ("; "));

        if (settler != nullptr)
            settler->setSoundCard (nullptr);
        router.setDevice (nullptr);
        harness.reset();

        if (engine != nullptr)
        {
            if (auto* config = getDeviceConfigOfThisUnit())
                config->setRouter (nullptr);

            engineRecorder.reset();
            engineProbes.reset();
            engine->stop();
            engine.reset();
        }
    }

    void useEngine (int users = 16, int inputs = 64)
    {
        engine = std::make_unique<BinauralMonitor>();
        engine->setDeviceConfig (std::make_unique<EngineTestConfig> (users, inputs));
        engine->initialise (true);
        engine->setShowLoaded (true);
        engine->start();
        engineRecorder = std::make_unique<EngineMessageRecorder> (engine->getOscServer());
        engineProbes = std::make_unique<EngineProbeRecorder> (engine->getOscServer());

        if (auto* config = getDeviceConfigOfThisUnit())
            config->setRouter (&router);

        noteSettleProblems();
        settler = std::make_shared<UnitSettler> (connection, engine->getOscServer(), engineProbes->lastProbe);
        settler->setEngine (engine.get(), &window.handler.settleAnswers);
        settler->setWindow (&window.server, &window.handler.windowProbes);
        useSettler();
        connection.setTarget (juce::IPAddress::local(), 9110);

        // The engine learns the window's receive port from its connect request.
        connection.sendConnectRequest (juce::IPAddress::local(), 9110);
        connection.notify();
    }

    // The unit under test answers at 127.0.0.1:9110, and the connection points at it.
    void useFakeUnit()
    {
        unit = std::make_unique<FakeUnit> (router, window.server.getPort());
        noteSettleProblems();
        settler = std::make_shared<UnitSettler> (connection, unit->getServer(), unit->lastProbe);
        settler->setWindow (&window.server, &window.handler.windowProbes);
        useSettler();
        connection.setTarget (juce::IPAddress::local(), 9110);
    }

    // A fresh harness for the next section of a test; the unit, the window and the
    // connection stay, answering and holding as new.
    void resetSection()
    {
        if (settler != nullptr)
            settler->setSoundCard (nullptr);
        router.setDevice (nullptr);
        harness.reset();
        router.reset();
        connection.clearSecondaryDevices();
        connection.setDeviceType (200);
        connection.setTarget (juce::IPAddress::local(), 9110);
        harness = std::make_unique<MainContentComponent> (&connection, &window.server);
        device = getOpenedLoopbackCard (*harness);
        router.setDevice (device);
        harness->getTester().setPollIntervalForTesting (1);
        connection.clearSent();

        if (unit != nullptr)
            unit->reset();

        if (settler != nullptr)
        {
            noteSettleProblems();
            settler->reset();
            useSettler();
        }
    }

    // The run's waits go to the settler, and the card rests until the tester polls.
    void useSettler()
    {
        auto s = settler;
        harness->setSleepForTesting ([s] (int ms) { return (*s) (ms); });
        settler->setSoundCard (device);
        if (device != nullptr)
            device->setStalled (true);
    }

    // Keeps what the current settler waited for in vain before it is reset or replaced.
    void noteSettleProblems()
    {
        if (settler != nullptr)
            settleProblems.addArray (settler->getProblems());
    }

    juce::UnitTest& test;
    juce::StringArray settleProblems;
    ScopedConnectionSettings settingsScope;
    ScopedGlobalConfigRestore configRestore;
    ScopedHarnessSoundCard soundCard;
    RecordingConnection connection;
    PlainWindow window;
    UnitLoopRouter router;
    std::unique_ptr<MainContentComponent> harness;
    LoopbackAudioDevice* device = nullptr;
    std::unique_ptr<FakeUnit> unit;
    std::unique_ptr<BinauralMonitor> engine;
    std::unique_ptr<EngineMessageRecorder> engineRecorder;
    std::unique_ptr<EngineProbeRecorder> engineProbes;
    std::shared_ptr<UnitSettler> settler;
};
