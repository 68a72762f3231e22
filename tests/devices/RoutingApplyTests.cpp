/*
 * Runs configurations of several device types against a recording router and compares what a call
 * leaves behind: its result code, the routing tables, the stored settings, the log and the
 * router's record. A request is first judged by the model, then mapped to hardware routings, which
 * are judged again and sent to the router, and each stage can fail with its own result. Each block
 * builds its own configuration, so no routing carries over. A block that attaches a router
 * detaches it at its end, because the router is destroyed before the configuration that points to
 * it.
 */
#include "TestHelpers.h"
#include "DeviceTestHelpers.h"
#include "RecordingRouter.h"
#include "RoutingTestHelpers.h"
#include "devices/DeviceConfigFactory.h"
#include "devices/RoutingConflicts.h"
#include "messaging/CodeTexts.h"
#include "messaging/SerialNumbers.h"
#include "devices/VORNAdeviceConfigVORNAtirne.h"
#include "model/LockHolder.h"

namespace
{
    // Records the configuration's notifications.
    struct RecordingListener : public VORNANotify
    {
        // Both arrays grow together, so a value has the same index as its name. The storing test
        // looks up the text of a notification this way.
        void notify (const juce::String& name, const juce::var& value) override
        {
            names.add (name);
            values.add (value.toString());
        }

        juce::StringArray names, values;
    };

    // A model that refuses hardware routings into the engine, though it accepts the request.
    struct TirneWithoutEngineInputs : public VORNAdeviceConfigVORNAtirne
    {
        // Requests call the engine 3Zizo, but the mapped hardware routing calls it HRTF. A request
        // into 3Zizo therefore passes this check and its mapped form does not; other sinks are
        // left to the base model.
        bool isInterfaceSupported (const RoutingObject& r) override
        {
            return r.Snk != "HRTF" && VORNAdeviceConfigVORNAtirne::isInterfaceSupported (r);
        }
    };
}

// Applying routings to the router with their result codes, re-applying, storing, loading,
// converting the older keys and selecting the clock source.
class RoutingApplyTests : public juce::UnitTest
{
public:
    RoutingApplyTests() : juce::UnitTest ("Applying, storing and loading routings", "devices") {}

    void runTest() override
    {
        // As the first local it is destroyed last, after the configurations created in the blocks
        // below.
        const ScopedGlobalDeviceConfigRestore restore;

        beginTest ("result codes");
        {
            auto config = createDeviceConfig (5000);
            RecordingRouter router;
            config->setRouter (&router);
            config->ensureRoutingExists();

            // Created after the set-up, so that the counts below concern the connections made from
            // here on.
            LogCapture log;
            expectEquals (config->connectSinkToSource (route ("Dante", 1, "3Zizo", 1, 2), true, true), RoutingResult::applied);
            // The request names 3Zizo as source and the router receives HRTF: the mapping changes
            // the name and keeps channel 1 and the width of 2.
            expectEquals (router.texts().joinIntoString ("|"), juce::String ("Routing 2 channels from HRTF Ch. 1 to Dante Ch. 1 with 0.0dB."));
            expectEquals (log.countStartingWith ("DEBUG: 44 Routing 2 channels from HRTF"), 1);

            // Refused by the model: nothing sent, nothing recorded.
            const int sizeBefore = config->getMainRoutings().size();
            router.connections.clear();
            expectEquals (config->connectSinkToSource (route ("3Zizo", 1, "3Zizo", 1, 2), true, true), RoutingResult::notAvailable);
            expectEquals (config->getMainRoutings().size(), sizeBefore);
            expect (router.connections.empty());

            // Refused by the router: code 3, logged, recorded, but not stored.
            const auto storedBefore = config->getValue ("AUDIO");
            // The predicate is given the mapped hardware routing, not the request. The sink is
            // still Madi there, while the source has become HRTF.
            router.refuse = [] (const RoutingObject& r) { return r.Snk == "Madi"; };
            expectEquals (config->connectSinkToSource (route ("Madi", 1, "3Zizo", 1, 2), true, true), RoutingResult::failed);
            expectEquals (log.countStartingWith ("ERROR: Routing failed: Routing 2 channels from HRTF Ch. 1 to Madi Ch. 1"), 1);
            expect (config->getMainRoutings().contains (route ("Madi", 1, "3Zizo", 1, 2)));
            // After a router failure the live table and the stored text differ: the entry is in
            // the first and not in the second.
            expectEquals (config->getValue ("AUDIO"), storedBefore);

            // A lock held elsewhere for longer than 1000 ms: code 0 and the timeout line. The
            // holder moves the clock past the wait, which then gives up at once.
            {
                // The holder lives until the closing brace, so the table's lock is held during the
                // connection attempt and no longer when the table is queried below.
                const LockHolder holder (config->getMainRoutings().getLock());
                expectEquals (config->connectSinkToSource (route ("Dante", 9, "3Zizo", 3, 2), true, true), RoutingResult::busy);
                expect (log.countStartingWith ("INFO: Timeout: ") >= 1);
            }
            expect (! config->getMainRoutings().contains (route ("Dante", 9, "3Zizo", 3, 2)));
            // Locals are destroyed in reverse order, so the router goes before the configuration.
            // Detaching it keeps the configuration from holding a dangling pointer.
            config->setRouter (nullptr);
        }

        beginTest ("the worst hardware result is reported, not the last one");
        {
            auto config = createDeviceConfig (3000);
            config->setNumberOfUsers (16);
            RecordingRouter router;
            config->setRouter (&router);
            config->ensureRoutingExists();

            // 2 channels into the engine above and below 64: the first part goes to this
            // engine, the second to the other one. Refuse the first part only.
            router.refuse = [] (const RoutingObject& r) { return r.Snk == "HRTF"; };
            // Two channels from 64 are sink channels 64 and 65, one on each side of the boundary,
            // which gives the two hardware routings expected below. The second one is accepted, so
            // a result taken from the last part alone would be applied instead of failed.
            const auto split = route ("3Zizo", 64, "XJQ1", 1, 2);
            expectEquals (config->mapRoutingToHardware (split).size(), 2);
            expectEquals (config->connectSinkToSource (split, true, true), RoutingResult::failed);

            // Re-applying an entry that fails again must not leave two copies of it.
            const int copies = config->getMainRoutings().indexOf (split) >= 0 ? 1 : 0;
            expectEquals (copies, 1);
            // The predicate is still set, so both passes fail for this entry as the first call
            // did. A pass that added the failed entry again would raise the count below above 1.
            config->reapplyRoutings();
            config->reapplyRoutings();
            int count = 0;
            for (auto& r : config->getMainRoutings())
                count += (r == split) ? 1 : 0;
            expectEquals (count, 1);

            // An unavailable hardware routing ranks below a router failure but above success.
            router.refuse = nullptr;
            expectEquals (config->connectSinkToSource (route ("XJQ2", 1, "3Zizo", 1, 2), true, true), RoutingResult::applied);
            config->setRouter (nullptr);
        }

        beginTest ("a refused hardware routing is not available, and the request is still recorded");
        {
            TirneWithoutEngineInputs config;
            RecordingRouter router;
            config.setRouter (&router);
            config.ensureRoutingExists();

            LogCapture log;
            const auto request = route ("3Zizo", 1, "Dante", 1, 2);
            // The request passes the model's check and enters the table; only then does its mapped
            // form, with sink HRTF, get refused. The empty connection list shows that this happens
            // before the router is called.
            expectEquals (config.connectSinkToSource (request, true, true), RoutingResult::notAvailable);
            expectEquals (log.countStartingWith ("ERROR: Routing not available."), 1);
            expect (router.connections.empty());
            expect (config.getMainRoutings().contains (request));
            // As with a router failure, the entry stays in the live table but is not written to
            // the settings.
            expect (! config.containsKey ("AUDIO"));
            config.setRouter (nullptr);
        }

        beginTest ("a peer's routings in batch mode fill a table only up to its bound, with one log line");
        {
            auto config = createDeviceConfig (5000);
            RecordingRouter router;
            config->setRouter (&router);
            config->ensureRoutingExists();
            // Routings present before the loop take up places in the table, so they must be added
            // to the number of refusals expected.
            const int before = config->getMainRoutings().size();

            LogCapture log;
            int refused = 0;
            // The sink channel runs from 1 to 64 and starts again, so later requests repeat
            // earlier ones. They still take up entries, because the table is not merged between
            // these calls.
            for (int i = 0; i < VORNAdeviceConfig::maxRoutingEntries + 100; ++i)
                refused += config->connectSinkToSource (route ("Dante", 1 + i % 64, "3Zizo", 1, 1), false, false)
                               == RoutingResult::notAvailable ? 1 : 0;

            expectEquals (config->getMainRoutings().size(), VORNAdeviceConfig::maxRoutingEntries);
            // With the bound of 1024 the loop makes 1124 requests, of which 1024 - before fit. The
            // rest is 1124 - (1024 - before) = before + 100.
            expectEquals (refused, before + 100);
            expectEquals (log.countStartingWith ("WARNING: Routing table full (1024 routings)"), 1);

            // Merged, the table is small again and takes routings once more.
            config->mergeAllRoutings();
            expect (config->getMainRoutings().size() < VORNAdeviceConfig::maxRoutingEntries);
            expectEquals (config->connectSinkToSource (route ("Dante", 1, "3Zizo", 1, 1), false, false), RoutingResult::applied);
            config->setRouter (nullptr);
        }

        beginTest ("no router: recorded only; overlays go to the overlay table");
        {
            auto config = createDeviceConfig (5000);
            config->ensureRoutingExists();
            expectEquals (config->connectSinkToSource (route ("Dante", 1, "3Zizo", 1, 2), true, true), RoutingResult::applied);
            expectEquals (config->connectSinkToSource (route ("Dante", 5, "3Zizo", 3, 2, 1, true), true, true), RoutingResult::applied);
            expectEquals (shortText (config->getMainRoutings()), juce::String ("Dante 1<-3Zizo 1 x2"));
            expectEquals (shortText (config->getOverlayRoutings()), juce::String ("Dante 5<-3Zizo 3 x2 ov"));

            // Both tables are stored under the one key: one child for the main routing and one for
            // the overlay.
            auto stored = config->getXmlValue ("AUDIO");
            expect (stored != nullptr && stored->getNumChildElements() == 2);

            // The personal mixer with IP core maps nothing: still applied and recorded.
            auto mixer = createDeviceConfig (6000);
            expectEquals (mixer->connectSinkToSource (route ("Dante Out", 1, "Post EQ", 1, 2, 2), false, false), RoutingResult::applied);
            expect (mixer->getMainRoutings().contains (route ("Dante Out", 1, "Post EQ", 1, 2, 2)));
        }

        beginTest ("re-applying sends every routing in one batch");
        {
            auto config = createDeviceConfig (5000);
            RecordingRouter router;
            config->ensureRoutingExists();
            // No router is attached yet, so these calls only fill the table. Whatever the router
            // records later comes from re-applying alone.
            for (auto& r : { route ("Dante", 1, "3Zizo", 1, 2), route ("Madi", 1, "Dante", 1, 4), route ("Dante", 9, "Madi", 9, 8) })
                config->connectSinkToSource (r, false, true);

            const auto before = shortText (config->getMainRoutings());
            config->setRouter (&router);
            config->reapplyRoutings();

            // Re-applying goes through the table's own entries and must leave their order, number
            // and widths as they were.
            expectEquals (shortText (config->getMainRoutings()), before);
            expectEquals ((int) router.connections.size(), 3);
            for (auto& c : router.connections)
                expect (c.batch);
            // The batch flag on each connection goes with a single flush for the whole set. The
            // batch state must also be over afterwards, or later single connections would still
            // count as part of a batch.
            expectEquals (router.flushes, 1);
            expect (! config->isBatchRouting());
            config->setRouter (nullptr);
        }

        beginTest ("storing notifies the document and loading reads it back over the defaults");
        {
            auto config = createDeviceConfig (1000);
            RecordingListener listener;
            config->addNotifyListener (&listener);
            config->ensureRoutingExists();
            config->setClockSource ("Dante", false);
            config->connectSinkToSource (route ("Dante", 1, "Optical", 1, 8, 8), true, true);

            expect (listener.names.contains ("Routing"));
            // indexOf finds the first notification of that name. Were there none, the index would
            // be -1, for which a StringArray gives an empty string, and the next check would fail
            // with it.
            const auto text = listener.values[listener.names.indexOf ("Routing")];
            expect (text.startsWith ("<?xml") && text.contains ("UTF-8") && text.contains ("\n"), text);

            // The stored nodes carry resolution 1; the model's 8 is what is imported.
            auto stored = config->getXmlValue ("AUDIO");
            expect (stored != nullptr);
            // The routing was made with resolution 8. Writing 1 into the nodes makes the stored
            // value differ from the model's, so the import below shows which of them is used.
            for (auto* node : stored->getChildWithTagNameIterator ("Node"))
                node->setAttribute ("MinRes", 1);
            config->setValue ("AUDIO", stored.get());

            auto reloaded = createDeviceConfig (1000);
            reloaded->setValue ("AUDIO", stored.get());
            LogCapture log;
            // The stored XML is in place before this call, so the import happens as part of the
            // initialisation and not as a separate step.
            reloaded->ensureRoutingExists();
            expect (reloaded->isRoutingInitialised());
            expectEquals (reloaded->getClockSource(), juce::String ("Dante"));
            expect (log.countStartingWith ("DEBUG: Imported ") == 1);

            bool foundStored = false;
            for (auto& r : reloaded->getMainRoutings())
            {
                // Checked for every entry, so a default that was kept must have the model's
                // resolution as well as an imported one.
                expectEquals (r.MinRes, 8);
                foundStored = foundStored || (r.Snk == "Dante" && r.SnkCh == 1 && r.Src == "Optical");
            }
            expect (foundStored);

            // The stored routing replaced the default on the same sink start and width.
            for (auto& r : reloaded->getMainRoutings())
                expect (! (r.Snk == "Dante" && r.SnkCh == 1 && r.Src == "3Zizo"), shortText (r));

            // A null element is accepted and answered with one log line. The new capture starts
            // just before the call whose line is counted.
            LogCapture nothing;
            reloaded->readRoutingXml (nullptr);
            expectEquals (nothing.countStartingWith ("INFO: Routing: You will need to give em some data."), 1);
        }

        beginTest ("stored nodes with numbers outside the processor's channels are refused, the others read");
        {
            auto config = createDeviceConfig (1000);
            config->ensureRoutingExists();
            config->connectSinkToSource (route ("Dante", 1, "Optical", 1, 8, 8), true, true);
            auto stored = config->getXmlValue ("AUDIO");
            expect (stored != nullptr);

            // Each pair spoils one attribute of an otherwise valid node. 2147483647 is the largest
            // signed 32-bit integer, so adding a channel count to it would overflow; the 0 lies
            // below the first channel, 1.
            const char* hostile[][2] = { { "SnkCh", "2147483647" }, { "nCh", "268435456" }, { "SrcCh", "0" },
                                         { "MrgCh", "5000" }, { "MinRes", "0" }, { "MinRes", "2147483647" } };
            for (auto& attribute : hostile)
            {
                auto* node = stored->createNewChildElement ("Node");
                for (auto& [name, value] : std::initializer_list<std::pair<const char*, const char*>> {
                         { "Snk", "Dante" }, { "SnkCh", "9" }, { "Src", "Optical" }, { "SrcCh", "9" }, { "nCh", "8" } })
                    node->setAttribute (name, value);
                // Set last, because setAttribute replaces an existing value: SnkCh, SrcCh and nCh
                // overwrite the valid numbers above, while MrgCh and MinRes are added to them.
                node->setAttribute (attribute[0], attribute[1]);
            }

            auto reloaded = createDeviceConfig (1000);
            reloaded->setValue ("AUDIO", stored.get());
            LogCapture log;
            reloaded->ensureRoutingExists();
            // One line for each of the six spoiled nodes: a bad node is skipped on its own and
            // does not end the reading.
            expectEquals (log.countStartingWith ("ERROR: Routing message malformed: <Node"), 6);

            bool foundStored = false;
            for (auto& r : reloaded->getMainRoutings())
            {
                expect (r.hasValidChannelNumbers (true), shortText (r));
                foundStored = foundStored || (r.Snk == "Dante" && r.SnkCh == 1 && r.Src == "Optical");
            }
            expect (foundStored, "the valid node is read");
        }

        beginTest ("older port keys become routings");
        {
            auto config = createDeviceConfig (1000);
            config->ensureRoutingExists();
            // A key holds the sink port in its name and the source port as its value. A port is a
            // block of 8 channels: sink 9 is Dante 1 to 8 and source 5 is 3Zizo 1 to 8.
            config->setValue ("ConnectSinkToSource-9", 5);
            config->setValue ("InactiveConnectSinkToSource-10", 6);
            config->setValue ("ConnectSinkToSource-17", 7);
            // Sink 17 has both an active and an inactive key. The log line expected below names
            // source 7, so the active key wins.
            config->setValue ("InactiveConnectSinkToSource-17", 8);
            config->setValue ("ClockSource", 6);

            LogCapture log;
            config->loadRouting();

            RoutingObject expected;
            expected.setSinkFromPortIndex (9);
            expected.setSourceFromPortIndex (5);
            expectEquals (log.countStartingWith ("INFO: ReConnecting Sink 9 to Source 5 as " + expected.toString() + " : 1"), 1);
            expectEquals (expected.toString(), juce::String ("Routing 8 channels from 3Zizo Ch. 1 to Dante Ch. 1 with 0.0dB."));
            expectEquals (log.countStartingWith ("INFO: ReConnecting Sink 10 to Source 6 as "), 1);
            expectEquals (log.countStartingWith ("INFO: ReConnecting Sink 17 to Source 7 as "), 1);
            expectEquals (log.countStartingWith ("CRITICAL: Loading old ClockSource6"), 1);

            // The old keys must be gone after the conversion. ConnectSinkToSource-10 was never set
            // here; it is checked so that the inactive key of port 10 does not live on as an
            // active one.
            for (auto* key : { "ConnectSinkToSource-9", "InactiveConnectSinkToSource-10", "ConnectSinkToSource-10",
                               "ConnectSinkToSource-17", "InactiveConnectSinkToSource-17", "ClockSource" })
                expect (! config->containsKey (key), key);

            // Sink ports 9 and 10 continue one another and are joined in the table.
            expectEquals ((int) findRoutingConflict (config->getMainRoutings(), expected, 1), (int) LINEARCONNECTED);
            expect (config->getMainRoutings().contains (route ("Dante", 1, "3Zizo", 1, 16, 8)));
            // The old setting is a number whose meaning depends on the device type, so it is
            // turned into a name on loading; for type 1000 the number 6 means Dante.
            expectEquals (config->getClockSource(), getClockSourceName (6, getDeviceTypeFromSerial ({})));
            expectEquals (getClockSourceName (6, 1000), juce::String ("Dante"));
        }

        beginTest ("clock source codes and notifications");
        {
            auto config = createDeviceConfig (5000);
            RecordingListener listener;
            config->addNotifyListener (&listener);

            // Without a router the choice is still kept, which the next check and the first
            // selection with a router both rely on.
            expectEquals (config->setClockSource ("Dante", false), ClockResult::noRouter);
            expectEquals (config->getClockSource(), juce::String ("Dante"));

            RecordingRouter router;
            router.refusedClocks.add ("Madi");
            router.failingClocks.add ("CUE in");
            config->setRouter (&router);

            LogCapture log;
            // Dante is already the current source, so the router is asked and the result is
            // selected, but nothing is logged or notified as a switch.
            expectEquals (config->setClockSource ("Dante", false), ClockResult::selected);
            expectEquals (log.countStartingWith ("CRITICAL: Clock Source switched to "), 0);
            expect (! listener.names.contains ("MasterClock"));

            expectEquals (config->setClockSource ("3Zizo", false), ClockResult::selected);
            expectEquals (log.countStartingWith ("CRITICAL: Clock Source switched to 3Zizo"), 1);
            // The joined text has no second name, so the listener has received exactly one
            // notification so far, and the unchanged selection of Dante sent none.
            expectEquals (listener.names.joinIntoString (","), juce::String ("MasterClock"));

            expectEquals (config->setClockSource ("Madi", false), ClockResult::notAllowed);
            expectEquals (log.countStartingWith ("DEBUG: Selecting invalid ClockSource: Madi"), 1);
            // A source that is not allowed still becomes the current one. The result code is what
            // tells the caller that the hardware did not follow.
            expectEquals (config->getClockSource(), juce::String ("Madi"));

            expectEquals (config->setClockSource ("CUE in", true), ClockResult::refused);
            expectEquals (log.countStartingWith ("ERROR: Selecting Clock Failed .CUE in"), 1);
            auto stored = config->getXmlValue ("AUDIO");
            // The choice is stored although the router refused it, unlike a routing, which is left
            // out of the settings when the router fails.
            expect (stored != nullptr && stored->getStringAttribute ("MasterClock") == "CUE in");

            // No router is attached here, yet Dante gives notAllowed and not noRouter: the model's
            // own check comes first. LinkA passes it and then meets the absent router.
            auto engineB = createDeviceConfig (4000);
            expectEquals (engineB->setClockSource ("Dante", false), ClockResult::notAllowed);
            expectEquals (engineB->setClockSource ("LinkA", false), ClockResult::noRouter);
            config->setRouter (nullptr);
        }
    }
};

// Constructing a juce::UnitTest enters it in the global list of tests that a runner goes through,
// so this object is all the registration needed.
static RoutingApplyTests routingApplyTests;
