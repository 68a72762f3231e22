/*
 * Checks the processor models made by the device-type factory: their starting capacities, how
 * their setters limit values, and how they load stored settings. Creating a configuration also
 * publishes it as the process-wide one, so the whole run is wrapped in a restore object, and
 * separate blocks test what readers see when that configuration is destroyed or changed from
 * several threads. The last block runs the self-tests built into the models on a runner of their
 * own.
 */
#include "TestHelpers.h"
#include "DeviceTestHelpers.h"
#include "devices/DeviceConfigFactory.h"
#include "devices/VORNAdeviceConfigVORNAlostrepane.h"
#include "messaging/SerialNumbers.h"

#include <thread>

namespace
{
    // Runs a configuration's built-in self-test on a runner of its own.
    struct SelfTestRunner : public juce::UnitTestRunner
    {
        // Replaces the default logging, so nothing from the inner run is printed. Only lines with
        // "FAILED" in capitals are kept, because contains() is case-sensitive.
        void logMessage (const juce::String& message) override
        {
            if (message.contains ("FAILED"))
                failures.add (message);
        }

        juce::StringArray failures;
    };

    // Flattens a model's figures into one line, so that one comparison covers them all and a
    // failure shows the whole set. Texts stand in quotes to make an empty one visible. The line
    // for 6000 starts with type 6000, routing resolution 2, 1 user, 6 inputs, "eq" and rate mode
    // 1. Changing the order of the parts means changing all the expected lines too.
    juce::String describeCapacities (VORNAdeviceConfig& c)
    {
        juce::StringArray parts {
            juce::String (c.getDeviceType()), juce::String (c.getMinimumRoutingResolution()),
            juce::String (c.getNumberOfUsers()), juce::String (c.getNumberOfInputs()),
            c.isEQenabled() ? "eq" : "noeq", juce::String (c.getSRMode()),
            juce::String (c.getTotalNumberOfUsers()), juce::String (c.getTotalNumberOfInputs()),
            juce::String (c.getInputOffset()), juce::String (c.getUserOffset()),
            "'" + c.getModelNameSuffix() + "'", juce::String (c.getDefaultStartupPhaseOffset()),
            juce::String (c.getNumberOfXJQCards()), "'" + c.getDanteChipName() + "'",
            c.hasReservedFeature() ? "reserved" : "-",
            juce::String (c.getReservedFactorA()) + "/" + juce::String (c.getReservedFactorB()) + "/" + juce::String (c.getReservedFactorC()),
            juce::String (c.getReservedLimitA()) + "/" + juce::String (c.getReservedLimitB()),
            juce::String (c.getMaxActiveChannels())
        };
        return parts.joinIntoString (" ");
    }
}

class DeviceConfigFactoryTests : public juce::UnitTest
{
public:
    DeviceConfigFactoryTests() : juce::UnitTest ("Processor models and the device-type factory", "devices") {}

    void runTest() override
    {
        // Comes first in the function and is therefore destroyed last, after the configurations
        // that the blocks below create and publish.
        const ScopedGlobalDeviceConfigRestore restore;

        beginTest ("every device-type code gives its model with the model's capacities");
        {
            // For 3000 and 4000 the totals start at 8 users and 16 inputs, although the figures
            // per engine already say 16 and 64. The totals change only once the number of users is
            // set, as the block on the large processor shows.
            const std::pair<int, const char*> expected[] = {
                { 200,  "200 8 1 24 eq 1 1 24 0 0 '' 80 0 '' - 0.3/0/0.3 1000/10 24" },
                { 400,  "400 8 5 24 eq 1 5 24 0 0 '' 80 0 '' - 0.3/0/0.3 10000/1000 24" },
                { 1000, "1000 8 8 24 noeq 1 8 24 0 0 '' 80 0 '' reserved 0.3/0/0.3 10000/1000 24" },
                { 2000, "2000 1 16 64 noeq 0 16 64 0 0 '' 7 2 '' - 0.3/0/0.3 1000/10 64" },
                { 3000, "3000 1 16 64 noeq 1 8 16 0 0 '' 348 3 '' - 1/1/1 1000/10 16" },
                { 4000, "4000 1 16 64 noeq 0 8 16 0 0 '' 348 3 '' - 1/1/1 1000/10 16" },
                { 5000, "5000 1 12 64 noeq 0 12 64 0 0 '' 80 0 '' - 0.3/0/0.3 1000/10 24" },
                { 6000, "6000 2 1 6 eq 1 1 6 0 0 '' 0 0 'IPCore' - 0.3/0/0.3 1000/10 6" },
            };

            for (auto& [type, capacities] : expected)
            {
                auto config = createDeviceConfig (type);
                expect (config != nullptr);
                expectEquals (describeCapacities (*config), juce::String (capacities));
                // The factory has already published the new object, so the global getter returns
                // the same address with no separate call to set it.
                expect (getGlobalDeviceConfig() == config.get());
            }
        }

        beginTest ("the personal mixer's flavour line; an unknown code creates nothing");
        {
            LogCapture log;
            auto mixer = createDeviceConfig (6000);
            expectEquals (log.countStartingWith ("CRITICAL: Using VORNAlostrepane Ultimo Flavour."), 1);
            expectEquals (mixer->getDefaultControllerFile(), juce::String ("lostrepaneDEFAULT02.xml"));

            // An unknown code gives null and one error line, and the mixer published before stays
            // in place for other readers.
            expect (createDeviceConfig (7000) == nullptr);
            expect (createDeviceConfig (0) == nullptr);
            expectEquals (log.countStartingWith ("ERROR: Config for unkown device requested"), 2);
            expect (getGlobalDeviceConfig() == mixer.get());
        }

        beginTest ("the process-wide configuration outlives nothing it does not own");
        {
            auto config = createDeviceConfig (2000);
            expect (getGlobalDeviceConfig() == config.get());
            // Destroys the configuration while it is the published one. The global getter must
            // then give a substitute of model 200, not the address of the dead object.
            config.reset();

            auto* fallback = getGlobalDeviceConfig();
            expect (fallback != nullptr);
            expectEquals (fallback->getDeviceType(), 200);
            // Repeated reads give the same fallback object, so a pointer to it taken earlier stays
            // usable. Publishing null leads back to that same object as well.
            expect (getGlobalDeviceConfig() == fallback);

            setGlobalDeviceConfig (nullptr);
            auto* next = getGlobalDeviceConfig();
            expectEquals (next->getDeviceType(), 200);
            expect (next == fallback, "the process keeps one fallback");
        }

        beginTest ("publishing and reading from several threads at once");
        {
            // Declared before the threads and joined below, so the configurations outlive all use
            // of them. The last one created is also the published one when the threads start, so
            // even the first read finds one of the three.
            std::vector<std::unique_ptr<VORNAdeviceConfig>> configs;
            for (int type : { 400, 1000, 2000 })
                configs.push_back (createDeviceConfig (type));

            // The workers only count what does not belong, and the check itself waits until they
            // have been joined.
            std::atomic<int> strangers { 0 };
            std::vector<std::thread> threads;

            // Threads 0 and 2 publish and read, while 1 and 3 only read. The lambda takes t by
            // value, since the loop variable moves on while the thread is running.
            for (int t = 0; t < 4; ++t)
                threads.emplace_back ([&, t]
                {
                    for (int i = 0; i < 2000; ++i)
                    {
                        if (t % 2 == 0)
                            setGlobalDeviceConfig (configs[(size_t) (i % 3)].get());

                        // Another thread may have published in between, so any of the three
                        // configurations is a correct answer here, not just the one this thread
                        // set.
                        auto* seen = getGlobalDeviceConfig();
                        if (seen != configs[0].get() && seen != configs[1].get() && seen != configs[2].get())
                            ++strangers;
                    }
                });

            for (auto& thread : threads)
                thread.join();

            expectEquals (strangers.load(), 0);
        }

        beginTest ("main fixed-matrix processor: inputs by users, rate and EQ");
        {
            // Number of inputs for 1 to 16 users, read at index users - 1. For 6 users that is
            // index 5: 25 inputs at double rate, 29 with EQ and 32 without.
            const int doubleRate[] = { 55, 44, 38, 33, 28, 25, 24, 21, 18, 16, 15, 14, 13, 12, 11, 10 };
            const int withEq[]     = { 56, 49, 41, 36, 34, 29, 26, 23, 21, 19, 17, 16, 15, 14, 13, 12 };
            const int withoutEq[]  = { 56, 56, 56, 48, 40, 32, 28, 24, 22, 20, 18, 16, 15, 14, 13, 12 };

            auto config = createDeviceConfig (1000);

            for (int users = 1; users <= 16; ++users)
            {
                expectEquals (config->setNumberOfUsers (users), users);

                // The rate goes back to mode 1 before EQ is switched on, because mode 2 refuses EQ
                // and each round of the loop ends in mode 2. In the other order the EQ figures
                // would be wrong from the second round on.
                config->setSRMode (1);
                config->setEQenabled (true);
                expectEquals (config->getNumberOfInputs(), withEq[users - 1]);
                config->setEQenabled (false);
                expectEquals (config->getNumberOfInputs(), withoutEq[users - 1]);
                config->setSRMode (2);
                expectEquals (config->getNumberOfInputs(), doubleRate[users - 1]);
                expectEquals (config->getIntValue ("NumberOfUsers"), users);
            }

            // The setter returns the value really taken: 0 becomes 1 and 17 becomes 16. Stepping
            // up at the limit stays at 16, and stepping down then gives 15.
            expectEquals (config->setNumberOfUsers (0), 1);
            expectEquals (config->setNumberOfUsers (17), 16);
            expectEquals (config->incrementNumberOfUsers(), 16);
            expectEquals (config->decrementNumberOfUsers(), 15);

            config->setSRMode (1);
            expect (config->setEQenabled (true));
            // Mode 5 is cut to 2, and entering mode 2 also switches EQ off and keeps it from being
            // switched on. At the lower end -3 becomes 1, the lowest mode of this model.
            expectEquals (config->setSRMode (5), 2);
            expect (! config->isEQenabled());
            expect (! config->setEQenabled (true));
            expectEquals (config->getIntValue ("SRMode"), 2);
            expectEquals (config->setSRMode (-3), 1);

            // At this point there are 15 users in mode 1, for which both tables say 13 inputs.
            // Reduced mode overrides the tables and gives 24.
            config->setReducedInputMode (true);
            expectEquals (config->getNumberOfInputs(), 24);
        }

        beginTest ("large processor: always 16 users per engine; second engine offsets");
        {
            auto first = createDeviceConfig (3000);
            // The request for 32 users is answered with the 16 of one engine, but it also raises
            // the total inputs to 128, which is two engines of 64. The stored "NumberOfInputs"
            // holds that total and not the engine's own 64.
            expectEquals (first->setNumberOfUsers (32), 16);
            expectEquals (first->getTotalNumberOfInputs(), 128);
            expectEquals (first->getNumberOfInputs(), 64);
            expectEquals (first->getIntValue ("NumberOfInputs"), 128);
            expectEquals (first->incrementNumberOfUsers(), 16);
            // Global inputs are counted from 1, so 128 is the last valid one and 0 is refused.
            expect (first->isValidGlobalInput (128) && ! first->isValidGlobalInput (129) && ! first->isValidGlobalInput (0));
            expectEquals (first->setSRMode (7), 2);

            auto second = createDeviceConfig (4000);
            expectEquals (second->getInputOffset(), 0); // until its users are set
            second->setNumberOfUsers (16);
            expectEquals (second->getInputOffset(), 64);
            // Inputs are given here by global number. With an offset of 64, global 84 is local
            // input 20 of the second engine, while 44 belongs to the first and is refused. In the
            // same way 82 - 64 gives local input 18.
            expect (second->isValidUserAndInput (1, 84));
            expect (! second->isValidUserAndInput (1, 44));
            expectEquals (second->toLocalInput (82), 18);
            // The second engine answers a request for mode 2 with 0 and stores 0, whereas the
            // first one accepts modes up to 2.
            expectEquals (second->setSRMode (2), 0);
            expectEquals (second->getIntValue ("SRMode"), 0);
        }

        beginTest ("active-input limit: 24 to 64, \"+\" above 24");
        {
            auto config = createDeviceConfig (5000);
            // Values are held between 24 and 64, so 10 becomes 24 and 100 becomes 64. The "+"
            // follows the limit in force and is missing at exactly 24.
            expectEquals (config->setMaxActiveChannels (10), 24);
            expectEquals (config->getModelNameSuffix(), juce::String());
            expectEquals (config->setMaxActiveChannels (100), 64);
            expectEquals (config->getModelNameSuffix(), juce::String ("+"));
            expectEquals (config->getIntValue ("MaxActiveChannels"), 64);
            // The range here is 0 to 2, so -1 gives 0, unlike model 1000, where the lowest mode is
            // 1.
            expectEquals (config->setSRMode (3), 2);
            expectEquals (config->setSRMode (-1), 0);

            // The application takes a stored limit as it stands.
            juce::PropertySet stored;
            stored.setValue ("MaxActiveChannels", 30);
            config->loadProperties (stored);
            expectEquals (config->getMaxActiveChannels(), 30);
            expectEquals (config->getModelNameSuffix(), juce::String ("+"));
        }

        beginTest ("personal mixer: EQ always on, fixed rate unless developer mode, local inputs");
        {
            auto config = createDeviceConfig (6000);
            // The setter returns the state that results and not the one asked for, so switching EQ
            // off answers true.
            expect (config->setEQenabled (false));
            expect (config->getBoolValue ("EQenabled", false));
            expect (config->isEQenabled());
            expectEquals (config->setSRMode (2), 0);

            // Built directly and not by the factory, and its properties differ: it reports the
            // chip "UltimoX2" and a start phase of 0.7 and accepts local inputs up to 4. The mixer
            // from the factory has "IPCore", 0 and inputs up to 2.
            VORNAdeviceConfigVORNAlostrepane developer;
            developer.setValue ("DeveloperMode", 1);
            expectEquals (developer.setSRMode (2), 1);
            expectEquals (developer.getIntValue ("SRMode"), 1);

            expect (config->isValidInput (2) && ! config->isValidInput (3));
            expect (developer.isValidInput (4) && ! developer.isValidInput (5) && ! developer.isValidInput (0));
            expectEquals (developer.getDanteChipName(), juce::String ("UltimoX2"));
            expectEquals (developer.getDefaultStartupPhaseOffset(), 0.7f);

            expectEquals (developer.getMinimumRoutingResolution(), 2);
            // The remembered device type is shared by the whole process, so it is saved here and
            // put back at the end. While it is 6000, the resolution of the directly built mixer
            // drops from 2 to 1, but the factory's mixer stays at 2.
            const int remembered = SerialNumbers::getRememberedDeviceType();
            SerialNumbers::setRememberedDeviceType (6000);
            expectEquals (developer.getMinimumRoutingResolution(), 1);
            expectEquals (config->getMinimumRoutingResolution(), 2);
            SerialNumbers::setRememberedDeviceType (remembered);
        }

        beginTest ("loading settings: stored values in, fixed keys set, stale keys out");
        {
            struct Case { int type; const char* removedKey; };
            const Case cases[] = {
                { 1000, "PhaseOffset" }, { 3000, "OverrideCardRevision-2" }, { 4000, "CriticalPhaseXJQ-MADI-C" },
                { 6000, "DanteAutoConnect" }, { 200, "HWControlSmoothSR" },
            };

            for (auto& c : cases)
            {
                auto config = createDeviceConfig (c.type);
                // A key that is not in the stored set. It must be gone afterwards, so loading
                // replaces the old properties and does not merge with them.
                config->setValue ("Leftover", 1);

                juce::PropertySet stored;
                // Some models name a key as their removedKey that is already in this list. Setting
                // it twice does no harm, since a property set holds one value for each key.
                for (auto* key : { "PhaseOffset", "HWControlSleepTime", "HWControlSmoothSR", c.removedKey })
                    stored.setValue (key, 1);
                // Stored as 1 on purpose: loading must force this key to 0 whatever the settings
                // say.
                stored.setValue ("AutoUpdateLostrepanes", 1);
                stored.setValue ("UnitName", "FOH");

                config->loadProperties (stored);
                const juce::String type (c.type);
                expect (! config->containsKey ("Leftover"), type);
                expect (! config->containsKey (c.removedKey), type);
                expect (! config->containsKey ("HWControlSleepTime"), type);
                // The default of -1 tells a missing key from a stored 0. LogLevel and
                // AutoLockDevicesToMix are not in the stored set, so their value of 2 comes from
                // the loading itself.
                expectEquals (config->getIntValue ("AutoUpdateLostrepanes", -1), 0, type);
                expectEquals (config->getIntValue ("LogLevel", -1), 2, type);
                expectEquals (config->getIntValue ("AutoLockDevicesToMix", -1), 2, type);
                expectEquals (config->getIntValue ("NumberOfUsers", -1), config->getTotalNumberOfUsers(), type);
                expectEquals (config->getUnitName(), juce::String ("FOH"));
            }

            auto config = createDeviceConfig (1000);
            // Uses the layout of a JUCE properties file: VALUE elements that carry name and val
            // attributes.
            juce::XmlElement xml ("PROPERTIES");
            for (auto [key, value] : { std::pair { "NumberOfUsers", "4" }, { "EQenabled", "1" }, { "LogLevel", "5" },
                                       { "AutoLockDevicesToMix", "0" } })
            {
                auto* v = xml.createNewChildElement ("VALUE");
                v->setAttribute ("name", key);
                v->setAttribute ("val", value);
            }
            config->loadPropertiesFromXml (xml);
            expectEquals (config->getNumberOfUsers(), 4);
            expect (config->isEQenabled());
            // The stored user count and EQ state must take effect and not just be kept as text: 4
            // users with EQ give 36 inputs, as in the table above. The stored LogLevel 5 and
            // AutoLockDevicesToMix 0 also win over the default of 2.
            expectEquals (config->getNumberOfInputs(), 36);
            expectEquals (config->getIntValue ("LogLevel"), 5);
            expectEquals (config->getIntValue ("AutoLockDevicesToMix", -1), 0);

            // A configuration may be handed its own settings.
            config->loadProperties (*config);
            // The source and the target are the same object here. If loading cleared its own
            // values before reading the source, the user count of 4 would be lost.
            expectEquals (config->getNumberOfUsers(), 4);
        }

        beginTest ("every model's built-in self-test passes, in the runner's order");
        {
            auto configs = createDeviceConfigsForSelfTest();
            juce::StringArray order;
            juce::Array<juce::UnitTest*> tests;

            for (auto& config : configs)
            {
                order.add (juce::String (config->getDeviceType()));
                // Each configuration is itself a juce::UnitTest, so it can be handed to a runner.
                // The array holds bare pointers, and the list of configurations has to stay alive
                // until the run is over.
                tests.add (config.get());
            }

            expectEquals (order.joinIntoString (" "), juce::String ("400 1000 2000 6000 3000 4000 5000 200"));

            // A separate runner keeps the results of the self-tests apart from those of the test
            // now running.
            SelfTestRunner runner;
            // Keeps a failed self-test from stopping in a debug assertion, so the run goes on and
            // the collected lines show all failures together.
            runner.setAssertOnFailure (false);
            runner.runTests (tests);
            expectEquals (runner.failures.joinIntoString ("\n"), juce::String());

            int passes = 0;
            for (int i = 0; i < runner.getNumResults(); ++i)
                passes += runner.getResult (i)->passes;
            // No failures could also mean that nothing was checked. Asking for more than 60 passes
            // makes sure the self-tests really ran.
            expectGreaterThan (passes, 60);
        }
    }
};

static DeviceConfigFactoryTests deviceConfigFactoryTests;
