/*
 * Checks the device models against tables of expected answers: which interfaces can be sink or
 * source, how many channels they have, which routings are supported, and which routings a model
 * creates by default or as fixed ones. The early sections share one configuration per model type,
 * so a setting made in one stays for the next unless it is undone. The routing sections build new
 * configurations, since routings accumulate in the object. A recording router supplies interface
 * names and channel counts where a model asks for them, and must be detached before it goes out of
 * scope.
 */
#include "TestHelpers.h"
#include "DeviceTestHelpers.h"
#include "RecordingRouter.h"
#include "RoutingTestHelpers.h"
#include "devices/DeviceConfigFactory.h"
#include "devices/VORNAdeviceConfigVORNAlostrepane.h"

// What each model says about its interfaces, and its default and fixed routings.
class ModelRoutingTests : public juce::UnitTest
{
public:
    ModelRoutingTests() : juce::UnitTest ("Interfaces, default and fixed routings per model", "devices") {}

    void runTest() override
    {
        // Declared first so that it is destroyed last, after the configurations below are gone,
        // and then puts the global one back.
        const ScopedGlobalDeviceConfigRestore restore;

        std::map<int, std::unique_ptr<VORNAdeviceConfig>> configs;
        // The tables below look models up with operator[], which would insert a null pointer for a
        // type missing here, so a new type in a table must be added to this list too.
        for (int type : { 200, 400, 1000, 2000, 3000, 4000, 5000, 6000 })
            configs[type] = createDeviceConfig (type);

        // This holds for every later use of configs[3000]. The sections that create their own 3000
        // model have to set the user count again.
        configs[3000]->setNumberOfUsers (16);

        beginTest ("valid sinks and sources");
        {
            struct Case { int type; const char* name; bool sink, source; };
            // Names are matched with their case: model 5000 accepts "Madi" but neither "MADI" nor
            // "dante". Model 4000 is the opposite extreme and accepts even a name that no
            // interface has.
            const Case cases[] = {
                { 200, "3Zizo", false, false },   { 200, "Dante", false, false },
                { 400, "3Zizo", true, false },    { 400, "Dante", false, true },  { 400, "Optical", false, true },
                { 1000, "3Zizo", true, true },    { 1000, "CueInput 7-8", true, false }, { 1000, "Analog", true, false },
                { 1000, "MADI", false, false },   { 1000, "Madi", false, false },
                { 2000, "XJQ", true, true },      { 2000, "CUE in", true, false }, { 2000, "CUE out", false, true },
                { 3000, "XJQ3", true, true },     { 3000, "HeadPhone", true, false },
                { 3000, "HRTF", false, false },   { 3000, "LinkA", false, false },
                { 4000, "anything", true, true }, { 4000, "LinkA", true, true },
                { 5000, "Madi", true, true },     { 5000, "MADI", false, false }, { 5000, "dante", false, false },
                { 6000, "Dante Out", true, false }, { 6000, "XLR Out", true, false }, { 6000, "HP Out", false, false },
                { 6000, "Post EQ", false, true }, { 6000, "Post Master", false, false }, { 6000, "ClockMaster", false, false },
            };

            for (auto& c : cases)
            {
                auto& config = *configs[c.type];
                expect (config.isValidSinkInterface (c.name) == c.sink, juce::String (c.type) + " sink " + c.name);
                expect (config.isValidSourceInterface (c.name) == c.source, juce::String (c.type) + " source " + c.name);
            }

            // The MADI interfaces of the main fixed-matrix model follow its two settings.
            auto& gorvel = *configs[1000];
            struct Madi { bool madi, madi2, madiSink, madiSource, madi2Source; };
            // MADI alone works in both directions. Adding MADI2 turns both into sources and takes
            // the sink away, and MADI2 without MADI enables nothing.
            const Madi madiCases[] = { { false, false, false, false, false }, { true, false, true, true, false },
                                       { true, true, false, true, true },    { false, true, false, false, false } };

            for (auto& m : madiCases)
            {
                gorvel.setValue ("MADI", m.madi);
                gorvel.setValue ("MADI2", m.madi2);
                expect (gorvel.isValidSinkInterface ("MADI") == m.madiSink);
                expect (gorvel.isValidSourceInterface ("MADI") == m.madiSource);
                expect (gorvel.isValidSourceInterface ("MADI2") == m.madi2Source);
                expect (! gorvel.isValidSinkInterface ("MADI2"));
            }

            // Removing the keys, rather than setting them to false, returns the shared
            // configuration to the state in which it was created.
            gorvel.removeValue ("MADI");
            gorvel.removeValue ("MADI2");
        }

        beginTest ("channel counts");
        {
            RecordingRouter router;
            router.channelCounts.set ("Madi", 64);
            // An odd count that is no usual block size shows that model 6000 passes the router's
            // answer for "Dante" through unchanged.
            router.channelCounts.set ("Dante", 33);

            struct Case { int type; const char* name; bool sink; int channels; };
            const Case cases[] = {
                { 2000, "3Zizo", false, 32 },  { 2000, "3Zizo", true, 64 },  { 2000, "CUE in", false, 0 },
                { 2000, "CUE out", false, 2 }, { 2000, "CUE out", true, 128 },
                { 3000, "CUE in", true, 2 },   { 3000, "CUE out", true, 0 }, { 3000, "HeadPhone", true, 2 },
                { 3000, "HeadPhone", false, 0 }, { 3000, "3Zizo", true, 128 },
                { 5000, "Madi", true, 64 },    { 5000, "CUE in", false, 0 },
                { 6000, "XLR Out", true, 2 },  { 6000, "Amb Mic", false, 2 }, { 6000, "CUE out", true, 0 },
                { 6000, "Dante", true, 33 },
            };

            for (auto& c : cases)
            {
                auto& config = *configs[c.type];
                config.setRouter (&router);
                expectEquals (c.sink ? config.getNumberOfSinkChannels (c.name) : config.getNumberOfSourceChannels (c.name),
                              c.channels, juce::String (c.type) + " " + c.name);
                // The configurations outlive this block's router, so none may keep a pointer to
                // it.
                config.setRouter (nullptr);
            }

            // The main fixed-matrix model's mixes come in whole blocks of 8.
            auto& gorvel = *configs[1000];
            // The expected counts equal 8 * (users / 4 + 1) in integer division. 3 users give one
            // block of 8, 4 users already give 16, and 16 users give 5 blocks, which is 40.
            for (auto [users, channels] : std::vector<std::pair<int, int>> { { 3, 8 }, { 4, 16 }, { 8, 24 }, { 16, 40 } })
            {
                gorvel.setNumberOfUsers (users);
                expectEquals (gorvel.getNumberOfSourceChannels ("3Zizo"), channels);
            }

            // MADI at double rate has half its channels.
            auto& tirne = *configs[5000];
            tirne.setRouter (&router);
            tirne.setSRMode (2);
            expectEquals (tirne.getNumberOfSinkChannels ("Madi"), 32);
            // 33 and 32 sit on either side of the limit for halving. 33 is halved and rounded down
            // to 16, while 32 is taken as already fitting double rate and stays 32.
            router.channelCounts.set ("Madi", 33);
            expectEquals (tirne.getNumberOfSourceChannels ("Madi"), 16);
            router.channelCounts.set ("Madi", 32);
            expectEquals (tirne.getNumberOfSinkChannels ("Madi"), 32);
            // Back in mode 1 the router's 64 comes through whole, so the halving depends on the
            // mode and leaves nothing behind in the configuration.
            tirne.setSRMode (1);
            router.channelCounts.set ("Madi", 64);
            expectEquals (tirne.getNumberOfSinkChannels ("Madi"), 64);
            tirne.setRouter (nullptr);

            // The router was detached just above. "Dante" needs it and gives -1 with one error
            // line, while "3Zizo" is answered by the model itself, so the count must stay at 1.
            LogCapture log;
            expectEquals (tirne.getNumberOfSinkChannels ("Dante"), -1);
            expectEquals (tirne.getNumberOfSinkChannels ("3Zizo"), 64);
            expectEquals (log.countContaining ("ERROR: Router is 0 "), 1);
        }

        beginTest ("routing support, reports, master clock and the first engine's address");
        {
            // supportedOn lists the model types that accept the route. It is split into whole
            // tokens before the comparison, so "400" does not match model 4000.
            struct Case { const char* sink; const char* source; const char* supportedOn; };
            const Case cases[] = {
                { "CUE in", "CUE out", "200 400 1000" },
                { "3Zizo", "3Zizo", "" },
                { "CUE out", "CUE in", "200 400 1000 2000 3000 5000 6000" },
                { "LinkA", "HRTF", "200 400 1000 2000 3000 4000 5000 6000" },
                { "3Zizo", "Dante", "200 400 1000 2000 3000 5000 6000" },
            };

            for (auto& c : cases)
                for (auto& [type, config] : configs)
                    expect (config->isInterfaceSupported (route (c.sink, 1, c.source, 1, 2))
                                == juce::StringArray::fromTokens (c.supportedOn, false).contains (juce::String (type)),
                                  juce::String (type) + ": " + c.sink + " <- " + c.source);

            auto& engineB = *configs[4000];
            expect (engineB.isInterfaceReported ("LinkA") && ! engineB.isInterfaceReported ("Dante"));
            expect (configs[3000]->isInterfaceReported ("Dante"));
            expect (engineB.isMasterClockAllowed ("LinkA") && ! engineB.isMasterClockAllowed ("XJQ1"));
            // Without a setting, model 4000 answers with a built-in address, and EngineA_IP then
            // overrides it. Model 3000 has no such default and gives the null address.
            expectEquals (engineB.getEngineAAddress().toString(), juce::String ("198.51.100.1"));
            engineB.setValue ("EngineA_IP", "127.0.0.5");
            expectEquals (engineB.getEngineAAddress().toString(), juce::String ("127.0.0.5"));
            expectEquals (configs[3000]->getEngineAAddress().toString(), juce::String ("0.0.0.0"));

            // The order matters in this comparison: it is the model's own order, not a sorted one.
            expectEquals (configs[2000]->getLocalInterfaceNames().joinIntoString (","), juce::String ("3Zizo,CUE out,CUE in"));
            expectEquals (configs[6000]->getLocalInterfaceNames().size(), 11);
            expect (configs[1000]->getLocalInterfaceNames().isEmpty());
        }

        beginTest ("default routings");
        {
            // prepare may be null for a model that needs no setup. The texts read sink, first sink
            // channel, source, first source channel and channel count, with "ov" marking an
            // overlay, and the order of the routings is part of the check.
            struct Case { int type; std::function<void (VORNAdeviceConfig&)> prepare; const char* main; const char* overlay; };
            const Case cases[] = {
                { 200, nullptr, "CUE in 1<-Silence 1 x2", "CUE out 1<-CUE in 1 x2 ov" },
                { 400, nullptr, "CUE in 1<-Silence 1 x2; 3Zizo 1<-Dante 1 x24", "CUE out 1<-CUE in 1 x2 ov" },
                { 1000, [] (VORNAdeviceConfig& c) { c.setNumberOfUsers (3); },
                  "CUE in 1<-Silence 1 x2; 3Zizo 1<-Dante 1 x64; Dante 1<-3Zizo 1 x32; Analog 1<-3Zizo 1 x8", "CUE out 1<-CUE in 1 x2 ov" },
                { 1000, [] (VORNAdeviceConfig& c) { c.setNumberOfUsers (4); },
                  "CUE in 1<-Silence 1 x2; 3Zizo 1<-Dante 1 x64; Dante 1<-3Zizo 1 x32; Analog 1<-3Zizo 1 x16", "CUE out 1<-CUE in 1 x2 ov" },
                { 3000, [] (VORNAdeviceConfig& c) { c.setNumberOfUsers (16); },
                  "CUE in 1<-Silence 1 x2; 3Zizo 1<-XJQ1 1 x64; 3Zizo 65<-XJQ2 1 x64; XJQ1 1<-3Zizo 1 x32; XJQ2 1<-3Zizo 1 x32; XJQ3 1<-3Zizo 1 x32; HeadPhone 1<-CUE out 1 x2",
                  "CUE out 1<-CUE in 1 x2 ov" },
                { 5000, [] (VORNAdeviceConfig& c) { c.setSRMode (2); },
                  "3Zizo 1<-Dante 1 x64; Dante 1<-3Zizo 1 x24; Madi 1<-3Zizo 1 x24; Dante 63<-CUE out 1 x2; Madi 31<-CUE out 1 x2; CUE in 1<-Dante 63 x2",
                  "CUE out 1<-CUE in 1 x2 ov" },
                { 5000, [] (VORNAdeviceConfig& c) { c.setSRMode (1); },
                  "3Zizo 1<-Dante 1 x64; Dante 1<-3Zizo 1 x24; Madi 1<-3Zizo 1 x24; Dante 63<-CUE out 1 x2; Madi 63<-CUE out 1 x2; CUE in 1<-Dante 63 x2",
                  "CUE out 1<-CUE in 1 x2 ov" },
            };

            for (auto& c : cases)
            {
                // A new configuration for each case keeps routings and settings of one case out of
                // the next. No router is attached, so these are the defaults a model can build by
                // itself. For model 5000 the CUE out pair goes to the last two Madi channels: 63
                // and 64 in mode 1, but 31 and 32 in mode 2, where only 32 exist. On Dante it
                // stays at 63 in both modes.
                auto config = createDeviceConfig (c.type);
                if (c.prepare != nullptr)
                    c.prepare (*config);

                config->createDefaultRouting();
                expect (config->isRoutingInitialised());
                expectEquals (shortText (config->getMainRoutings()), juce::String (c.main), juce::String (c.type));
                expectEquals (shortText (config->getOverlayRoutings()), juce::String (c.overlay), juce::String (c.type));
            }

            // With a router: every valid sink it or the unit lists starts silent.
            auto sulm = createDeviceConfig (400);
            RecordingRouter router;
            // Neither name is a valid sink on model 400, so the main routings come out the same as
            // without a router.
            router.interfaceNames = { "Dante", "Optical" };
            sulm->setRouter (&router);
            sulm->createDefaultRouting();
            expectEquals (shortText (sulm->getMainRoutings()), juce::String ("CUE in 1<-Silence 1 x2; 3Zizo 1<-Dante 1 x24"));
            expectEquals (sulm->getClockSource(), juce::String ("Dante"));

            auto xjq = createDeviceConfig (2000);
            router.interfaceNames = { "AES", "XJQ" };
            router.channelCounts.set ("XJQ", 64);
            xjq->setRouter (&router);
            // The router has already served the model 400 configuration. Clearing its record makes
            // index 0 below the first connection of this model.
            router.connections.clear();
            xjq->createDefaultRouting();
            // HRTF is silenced first although neither the router's list nor the local names
            // contain it. AES, which the router does list, does not appear among these first three
            // connections.
            expectEquals (router.texts()[0], juce::String ("Routing 64 channels from Silence Ch. 1 to HRTF Ch. 1 with 0.0dB."));
            // The local names merge into the router's by byte order; "CUE in" is a valid sink
            // whose count this model takes from the router.
            expectEquals (router.texts()[1], juce::String ("Routing 128 channels from Silence Ch. 1 to CUE in Ch. 1 with 0.0dB."));
            expectEquals (router.texts()[2], juce::String ("Routing 64 channels from Silence Ch. 1 to XJQ Ch. 1 with 0.0dB."));
            expectEquals (xjq->getClockSource(), juce::String ("XJQ"));
            // sulm was declared before the router and is destroyed after it, so its pointer has to
            // be cleared while the router still exists.
            xjq->setRouter (nullptr);
            sulm->setRouter (nullptr);
        }

        beginTest ("fixed routings are kept and applying them twice changes nothing");
        {
            auto sulm = createDeviceConfig (400);
            // On a configuration without routings this adds just the fixed ones, with no default
            // routing among them. The two Dante entries do not overlap: the first fills channels 1
            // to 16 and the second starts at 17.
            sulm->ensureRoutingExists();
            expectEquals (shortText (sulm->getMainRoutings()),
                          juce::String ("Dante 1<-3Zizo 1 x16; Dante 17<-Optical 1 x24; Analog 9<-3Zizo 1 x8"));
            sulm->applyFixedRoutings();
            // A second application must recognise the routings already there. If it appended them
            // again, the size would be 6.
            expectEquals (sulm->getMainRoutings().size(), 3);

            auto wemberast = createDeviceConfig (3000);
            wemberast->setNumberOfUsers (16);
            wemberast->ensureRoutingExists();
            expectEquals (shortText (wemberast->getMainRoutings()), juce::String ("Silence 1<-3Zizo 1 x32"));

            VORNAdeviceConfigVORNAlostrepane mixer;
            mixer.setMicBoost (24.0f);
            // The key has to be absent here, otherwise the 0.05 found below would not prove that
            // ensureRoutingExists filled it in.
            expect (! mixer.containsKey ("EmergencyThreshold"));
            mixer.ensureRoutingExists();
            expectEquals (mixer.getDoubleValue ("EmergencyThreshold"), 0.05);
            expect (mixer.getMainRoutings().contains (route ("3Zizo", 1, "DSP", 1, 2, 2, false, 18.0f)));
            expectEquals (mixer.getClockSource(), juce::String ("Dante"));
            const auto once = shortText (mixer.getMainRoutings());
            // A value different from the 0.05 default shows that applying the fixed routings again
            // fills in only what is missing and does not overwrite a setting.
            mixer.setValue ("EmergencyThreshold", 0.2);
            mixer.applyFixedRoutings();
            expectEquals (shortText (mixer.getMainRoutings()), once);
            expectEquals (mixer.getDoubleValue ("EmergencyThreshold"), 0.2);
            mixer.setMicBoost (0.0f);

            LogCapture log;
            // Starting from 0 makes the next call a real change whatever the boost was before. The
            // single expected line then means that neither the 0 nor the repeated 3 is logged.
            mixer.setDigitalBoost (0.0f);
            mixer.setDigitalBoost (3.0f);
            mixer.setDigitalBoost (3.0f);
            expectEquals (log.countStartingWith ("CRITICAL: DigitalBoost is"), 1);
            mixer.setDigitalBoost (0.0f);
        }
    }
};

static ModelRoutingTests modelRoutingTests;
