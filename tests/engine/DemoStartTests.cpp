// The demo unit end to end: an independent python3-liblo client sends the demo start of an
// application window to the engine's port, and the engine plays the built-in song through
// its CPU signal processor on a fake sound card, placed around the listener by the
// built-in demo show.

#include "EngineTestSupport.h"
#include "FakeAudioDevice.h"
#include "TestHelpers.h"
#include "engine/SharedAudioDeviceManager.h"
#include "engine/VORNA_drumel_CPU.h"
#include "assets/EmbeddedAssets.h"
#include "model/RscUser.h"
#include "server/RscOSCDevice.h"
#include "server/RscOSCDeviceListAdvanced.h"

#include <cmath>
#include <map>

namespace
{
    constexpr int soundCardBlock = 1024;
    constexpr double soundCardRate = 44100.0;
    constexpr int clientPort = 9311;
    constexpr const char* clientIdentifier = "pyDm";

    constexpr int bassInput = 7; // placed on the left

    // The names of the visible channels of the built-in demo show, by input number.
    std::map<int, juce::String> demoShowChannelNames()
    {
        std::map<int, juce::String> names;
        int size = 0;
        const char* data = getEmbeddedAsset ("ZuduDi_xml", size);
        const auto show = data != nullptr ? juce::parseXML (juce::String::fromUTF8 (data, size)) : nullptr;
        const auto* users = show != nullptr ? show->getChildByName ("UserList") : nullptr;
        const auto* user = users != nullptr ? users->getChildByName ("User") : nullptr;
        const auto* list = user != nullptr ? user->getChildByName ("ChannelSettingsList") : nullptr;

        if (list != nullptr)
            for (auto* channel : list->getChildWithTagNameIterator ("ChannelSettings"))
                if (channel->getBoolAttribute ("Visible"))
                    names[channel->getIntAttribute ("InputChannel")] = channel->getStringAttribute ("Name");
        return names;
    }

    // The process's shared audio device manager, new, with a two-output fake sound card as
    // its only device; removed again at the end.
    struct ScopedFakeSoundCard
    {
        ScopedFakeSoundCard()
        {
            removeManager();
            getSharedAudioDeviceManager()->addAudioDeviceType (
                std::make_unique<FakeAudioDeviceType> (2, 0, soundCardBlock, soundCardRate));
        }

        ~ScopedFakeSoundCard() { removeManager(); }

        static void removeManager()
        {
            const juce::MessageManagerLock messageLock;
            deleteSharedAudioDeviceManager();
        }

        static FakeAudioDevice* device()
        {
            auto* manager = getSharedAudioDeviceManagerIfCreated();
            return manager != nullptr ? dynamic_cast<FakeAudioDevice*> (manager->getCurrentAudioDevice()) : nullptr;
        }
    };

    // Lets the message loop run (the engine's device set-up needs it) for a while.
    void keepMessagesFlowing (int ms)
    {
        waitUntil ([] { return false; }, ms);
    }

    // Runs a python3 client script to its end, keeping the message loop running meanwhile
    // (longer than the demo client waits for the engine's answer).
    bool runClient (const juce::StringArray& arguments, juce::String& output)
    {
        TestChildProcess client;
        juce::StringArray command { "/usr/bin/python3" };
        command.addArray (arguments);
        if (! client.start (command))
            return false;

        bool finished = false;
        output = readChildOutputWithin (client, arguments[0], 2 * generousWaitMs, finished);
        return finished && client.getExitCode() == 0;
    }

    struct EarLevels
    {
        double left = 0.0, right = 0.0; // RMS
        float peak = 0.0f;
    };

    // Plays seconds of output through the fake sound card at half the real-time pace, so
    // that the song's read-ahead thread keeps up also on a busy machine. (This pace is real
    // time: the processor's tracks read ahead on a framework thread that offers no way to
    // wait until a block is buffered.)
    EarLevels play (FakeAudioDevice& card, double seconds)
    {
        const int blocks = (int) std::ceil (seconds * soundCardRate / soundCardBlock);
        const int pauseMs = (int) (2000.0 * soundCardBlock / soundCardRate);
        double left = 0.0, right = 0.0;
        EarLevels levels;

        for (int b = 0; b < blocks; ++b)
        {
            card.runBlock();
            for (int k = 0; k < soundCardBlock; ++k)
            {
                const float l = card.output (0)[(size_t) k], r = card.output (1)[(size_t) k];
                left += (double) l * l;
                right += (double) r * r;
                levels.peak = juce::jmax (levels.peak, std::abs (l), std::abs (r));
            }
            keepMessagesFlowing (pauseMs);
        }

        levels.left = std::sqrt (left / (blocks * soundCardBlock));
        levels.right = std::sqrt (right / (blocks * soundCardBlock));
        return levels;
    }
}

class DemoStartTests : public juce::UnitTest
{
public:
    DemoStartTests() : juce::UnitTest ("Demo start", "engine") {}

    void runTest() override
    {
        beginTest ("the demo start of an independent client plays the built-in song, placed around the listener");
        {
            const ScopedDeviceType applicationType (200);
            const ScopedGlobalConfigRestore restoreConfig;
            const ScopedFakeSoundCard soundCard;
            LogCapture log;

            auto engine = std::make_unique<BinauralMonitor>();
            engine->start();

            juce::String output;
            const juce::String enginePort (getEnginePort());
            expect (runClient ({ VORNA_TEST_SCRIPTS "/demo_start.py", enginePort, juce::String (clientPort) }, output), output);
            const auto answers = juce::JSON::parse (output);
            expect (answers["presetLoadComplete"].getArray() != nullptr
                        && answers["presetLoadComplete"].getArray()->contains ("ZuduDi_xml"),
                    "the client heard the show loaded: " + output);

            // The show: the demo unit's one mix with the song's 18 tracks, named and shown.
            auto& users = engine->getUserList();
            expectEquals (users.size(), 1);
            auto* mix = users.getUserForMix (1);
            expect (mix != nullptr);
            if (mix == nullptr)
                return;

            // The client is listed in Admin mode. (Its SwitchUser came before its first
            // connect request, which is what lists an application, so it holds no mix yet.)
            const auto client = engine->getDeviceList()->getDevice (clientIdentifier);
            expect (client != nullptr);
            if (client != nullptr)
                expectEquals (client->getUserMode(), 40);

            const auto showNames = demoShowChannelNames();
            expectEquals ((int) showNames.size(), 18);
            auto& channels = mix->getChannelSettingsList();
            expectEquals (channels.size(), 24);
            for (int input = 1; input <= 24; ++input)
            {
                auto* channel = channels.getChannelByNumber (input);
                const auto named = showNames.find (input);
                expect (channel != nullptr && channel->isVisible() == (named != showNames.end()), "channel " + juce::String (input));
                if (channel != nullptr && named != showNames.end())
                    expectEquals (channel->getChannelName(), named->second);
            }

            for (const char* refusal : { "refused", "Dismissing", "may not be below", "XML seems corrupted", "Error loading",
                                         "Unknown Attribute", "File not found" })
                expectEquals (log.countContaining (refusal), 0, refusal);

            // The signal processor plays the song, and every filter of the show has reached it.
            VORNA_drumel_CPU* processor = nullptr;
            FakeAudioDevice* card = nullptr;
            expect (waitUntil ([&]
            {
                auto* host = engine->getConvolver();
                processor = host != nullptr ? dynamic_cast<VORNA_drumel_CPU*> (host->getProcessor()) : nullptr;
                card = ScopedFakeSoundCard::device();
                return processor != nullptr && card != nullptr;
            }), juce::String ("the CPU engine runs on the fake sound card: ") + (processor != nullptr ? "processor" : "no processor")
                        + (card != nullptr ? ", card" : ", no card"));
            if (processor == nullptr || card == nullptr)
                return;

            expect (waitUntil ([&] { return processor->isLoaded() && processor->isRunning() && processor->isPlaybackOn(); }),
                    "the song is loaded and plays");
            expectEquals (processor->getNumberOfTracks(), 18);
            expect (waitForFilters (*engine, channels), "every filter of the show reached the processor");

            const auto band = play (*card, 2.0);
            logMessage ("demo show: left " + juce::String (band.left, 4) + ", right " + juce::String (band.right, 4)
                        + " RMS, peak " + juce::String (band.peak, 4));
            expectGreaterThan (band.left, 0.01, "the left ear hears the band");
            expectGreaterThan (band.right, 0.01, "the right ear hears the band");
            expectGreaterThan (std::abs (band.left - band.right), 0.05 * juce::jmax (band.left, band.right),
                               "placed: the ears hear the band differently");
            expectLessThan (band.peak, 1.0f, "below full scale");
            expectEquals (processor->getLimiterGain (0), 1.0f, "the band sums without the limiter");
            expectEquals (processor->getLimiterGain (1), 1.0f);

            // The bass alone, soloed by the client: it stands on the left.
            juce::String ignored;
            expect (runClient ({ VORNA_TEST_SCRIPTS "/liblo_send.py", enginePort,
                                 "/Vg/ui/1/ch/" + juce::String (bassInput) + "/solo", "T", clientIdentifier }, ignored));
            expect (waitUntil ([&] { return mix->isSoloActive(); }), "the solo reached the mix");
            expect (waitForFilters (*engine, channels), "the solo's filters reached the processor");

            const auto bass = play (*card, 1.0);
            logMessage ("bass soloed: left " + juce::String (bass.left, 4) + ", right " + juce::String (bass.right, 4) + " RMS");
            expectGreaterThan (bass.right, 0.0);
            expectGreaterThan (bass.left, 1.5 * bass.right, "the left ear is the louder");
            expectLessThan (bass.left, band.left, "the rest of the band is silent");

            engine->stop();
            engine.reset();
        }
    }

private:
    // Waits until the filter cycle has handed every channel of the mix to the signal
    // processor after the last change: no reset pending, no changed user or channel, and
    // one more whole cycle.
    static bool waitForFilters (BinauralMonitor& engine, RscUsersChannelSettingsList& channels)
    {
        const auto settled = [&]
        {
            signalEngineWakeUp();
            if (isFilterResetRequested())
                return false;

            for (int i = 0; i < channels.size(); ++i)
                if (auto* channel = channels.getChannel (i); channel != nullptr && channel->isChanged())
                    return false;
            return true;
        };

        if (! waitUntil (settled))
            return false;

        const auto heartbeat = engine.getHeartbeatTime();
        return waitUntil ([&] { signalEngineWakeUp(); return engine.getHeartbeatTime() != heartbeat; });
    }
};

static DemoStartTests demoStartTests;
