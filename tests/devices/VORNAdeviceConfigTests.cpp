/*
 * Exercises the device configuration in memory: capacities, listeners, phase offset, clock
 * permission and the routing tables with their text, checksum and XML. RecordingConfig replaces
 * the hardware-dependent parts with fixed answers and writes down the routing steps as they
 * happen, so the tests can compare order and state as one string. Most results are checked through
 * return values, the rest through captured log lines, and LogCapture has to exist before the call
 * whose lines it should hold.
 */
#include "TestHelpers.h"
#include "devices/VORNAdeviceConfigVORNAdemoMode.h"

namespace
{
    // A model that knows a few interfaces and records what the routing life cycle does.
    struct RecordingConfig : public VORNAdeviceConfigVORNAdemoMode
    {
        // With the next line this fixes which names count as known: two sinks and one source. "CUE
        // out" and "MADI" are therefore unknown to the tests below.
        bool isValidSinkInterface (const juce::String& name) override   { return name == "3Zizo" || name == "Analog"; }
        bool isValidSourceInterface (const juce::String& name) override { return name == "Dante"; }

        // Maps one entry to exactly one, with "HW-" put before the sink, so the hardware line in
        // the description can be predicted.
        RoutingTable mapRoutingToHardware (const RoutingObject& r) override
        {
            RoutingTable hardware;
            hardware.add (RoutingObject ("HW-" + r.Snk, r.SnkCh, r.Src, r.SrcCh, r.nCh, r.PaddB, r.MinRes));
            return hardware;
        }

        // Notes the router's state at the moment of the call, which could not be seen afterwards
        // because the router is attached again by then.
        void ensureRoutingExists() override  { steps.add ("ensure:" + juce::String (router == nullptr ? "detached" : "attached")); }
        // Likewise notes how many overlays are left when loading begins.
        void loadRouting() override          { steps.add ("load:" + juce::String (overlayRoutings.size())); }

        void addMain (const RoutingObject& r)    { mainRoutings.add (r); }
        // Takes a copy because it sets the flag; the caller's object stays a main routing.
        void addOverlay (RoutingObject r)        { r.Overlay = true; overlayRoutings.add (r); }
        Router* getRouter() const                { return router; }

        juce::StringArray steps;
    };

    struct NotifyRecorder : public VORNANotify
    {
        void notify (const juce::String& name, const juce::var& value) override { heard.add (name + "=" + value.toString()); }
        juce::StringArray heard;
    };
}

class VORNAdeviceConfigTests : public juce::UnitTest
{
public:
    VORNAdeviceConfigTests() : juce::UnitTest ("Device configuration object", "devices") {}

    void runTest() override
    {
        beginTest ("base capacities, offsets and validity");
        {
            RecordingConfig config;
            // The setter answers with the total number of inputs and not with the 100 it was
            // given; the two user calls below answer with a total in the same way.
            expectEquals (config.setMaxActiveChannels (100), config.getTotalNumberOfInputs());
            expectEquals (config.incrementNumberOfUsers(), config.getTotalNumberOfUsers());
            expectEquals (config.decrementNumberOfUsers(), config.getTotalNumberOfUsers());
            expectEquals (config.getFilterLength(), 64);
            expectEquals (config.getEngineAAddress().toString(), juce::String ("0.0.0.0"));
            // Numbers start at 1. With 24 inputs, 24 is the last valid one, and 0 is refused for
            // users and inputs alike.
            expect (config.isValidUserAndInput (1, 24) && ! config.isValidUserAndInput (1, 25));
            expect (! config.isValidUserAndInput (0, 1) && ! config.isValidUser (2) && ! config.isValidInput (0));
            expectEquals (config.getUnitName(), juce::String ("ZJEDITOR"));
            // Until the setting exists, the getter falls back to the default name checked above.
            config.setValue ("UnitName", "Side fill");
            expectEquals (config.getUnitName(), juce::String ("Side fill"));
            expectEquals (config.getEngineBAddress(), juce::String ("198.51.100.2"));

            expect (! config.isReducedInputMode());
            expect (config.setReducedInputMode (true) && config.isReducedInputMode());

            expect (! config.isMadiOutSMUXenabled());
            // The answer tells whether the setting was saved, not whether it was accepted: it is
            // false, yet the value has changed, as the next two checks show.
            expect (! config.setMadiOutSMUXenabled (true)); // the file is never written
            expect (config.isMadiOutSMUXenabled());
            expectEquals (config.getIntValue ("MadiOutSMUXenabled", -1), 1);
        }

        beginTest ("listeners: one entry per listener, deleted ones skipped");
        {
            RecordingConfig config;
            NotifyRecorder kept;
            auto gone = std::make_unique<NotifyRecorder>();

            config.addNotifyListener (&kept);
            config.addNotifyListener (&kept);
            config.addNotifyListener (gone.get());
            // Destroyed while still registered. Notifying must notice this by itself, as nobody
            // removes the entry.
            gone.reset();

            config.notifyListeners ("Routing", 3);
            // A single "Routing=3" although the listener was added twice; a second entry would
            // give "Routing=3,Routing=3".
            expectEquals (kept.heard.joinIntoString (","), juce::String ("Routing=3"));
        }

        beginTest ("start-up phase offset: INFO within 1 of the default, CRITICAL beyond");
        {
            RecordingConfig config;
            expectEquals (config.getStartupPhaseOffset(), 80.0f);

            LogCapture log;
            // 81 is exactly 1 away from the default of 80 and still INFO; 78.5 is 1.5 away and
            // CRITICAL. The value is taken over even in the critical case.
            config.setStartupPhaseOffset (81.0f);
            expectEquals (log.countStartingWith ("INFO: Adjusting Phase Offset to 81"), 1);
            config.setStartupPhaseOffset (78.5f);
            expectEquals (log.countStartingWith ("CRITICAL: Adjusting Phase Offset to 78.5. Differs from default value of 80"), 1);
            expectEquals (config.getStartupPhaseOffset(), 78.5f);
        }

        beginTest ("master clock without a router: allowed, with the DEBUG line each time");
        {
            RecordingConfig config;
            LogCapture log;
            // Both calls have to answer true for the second to run at all, so the two log lines
            // also depend on the first result.
            expect (config.isMasterClockAllowed ("Dante") && config.isMasterClockAllowed ("Word Cl."));
            expectEquals (log.countStartingWith ("DEBUG: This Needs to be implemented! isMasterClockAllowed router==nullptr"), 2);

            DummyRouter router;
            config.setRouter (&router);
            // Drops the two lines from above, so that the empty log below speaks for the call with
            // a router alone.
            log.clear();
            expect (config.isMasterClockAllowed ("Dante"));
            expectEquals (log.getLines().size(), 0);
        }

        beginTest ("routing description, checksum and document");
        {
            RecordingConfig config;
            LogCapture log;
            expectEquals (config.getRoutingChecksum(), 0);
            // The text is returned without the prefix; the prefix appears just in the logged copy,
            // on a line of its own.
            expectEquals (config.describeRoutings ("P"), juce::String ("Routings: \nOverlays:\n\nMasterClock: "));
            expect (log.getLines().contains ("P\nRoutings: \nOverlays:\n\nMasterClock: "));

            const RoutingObject main1 ("3Zizo", 1, "Dante", 1, 8, 0.0f, 8);
            const RoutingObject main2 ("Analog", 1, "Silence", 1, 2, 0.0f, 8);
            const RoutingObject unknownSink ("CUE out", 1, "Dante", 9, 8, 0.0f, 8);
            const RoutingObject unknownSource ("3Zizo", 9, "MADI", 1, 8, 0.0f, 8);
            for (auto& r : { main1, main2, unknownSink, unknownSource })
                config.addMain (r);
            config.addOverlay (RoutingObject ("Silence", 1, "Dante", 17, 8, -6.0f, 8));

            const auto text = config.describeRoutings ("CRITICAL: ");
            expect (text.startsWith ("Routings: \n" + main1.toString() + "\n|-> Routing 8 channels from Dante Ch. 1 to HW-3Zizo Ch. 1 with 0.0dB.\n\n"));
            expect (text.contains ("Overlays:\nOverlay-Routing 8 channels from Dante Ch. 17 to Silence Ch. 1 with -6.0dB.\n|-> "));
            expect (text.endsWith ("\n\nMasterClock: "));

            // Recomputes the checksum independently: each routing's text is hashed with h = 31 * h
            // + c, modulo 2^32, and the hashes are added. For the text "AB" that is 31 * 65 + 66 =
            // 2081. Adding makes the order of the routings irrelevant. The overlay is left out,
            // while the entries with unknown names count.
            juce::uint32 sum = 0;
            for (auto& r : { main1, main2, unknownSink, unknownSource })
            {
                juce::uint32 h = 0;
                for (auto c : r.toString())
                    h = 31 * h + (juce::uint32) c;
                sum += h;
            }
            expectEquals (config.getRoutingChecksum(), (int) sum);

            const auto document = config.createRoutingXml();
            expect (document->hasTagName ("Routing") && document->hasAttribute ("MasterClock"));
            juce::StringArray kept;
            for (auto* node : document->getChildWithTagNameIterator ("Node"))
                kept.add (node->getStringAttribute ("Snk") + "<" + node->getStringAttribute ("Src"));
            // The entries with "CUE out" and "MADI" are gone. "Silence" passes as source and as
            // sink, although the overrides above know it as neither. Overlays follow the main
            // routings.
            expectEquals (kept.joinIntoString (","), juce::String ("3Zizo<Dante,Analog<Silence,Silence<Dante"));
            // Index 2 is the third node, the overlay; reading it back shows that its flag survives
            // the XML.
            expect (RoutingObject (*document->getChildElement (2)).Overlay);
        }

        beginTest ("reloading the routing detaches the router meanwhile and clears the overlays");
        {
            RecordingConfig config;
            DummyRouter router;
            config.setRouter (&router);
            config.addOverlay (RoutingObject ("3Zizo", 1, "Dante", 1, 8, 0.0f, 8));
            config.reloadRouting();
            // The router is already detached when the routing is ensured, and the overlay added
            // above is already cleared when loading starts.
            expectEquals (config.steps.joinIntoString (" "), juce::String ("ensure:detached load:0"));
            expect (config.getRouter() == &router);
        }

        beginTest ("weak references read null once the configuration is gone");
        {
            auto config = std::make_unique<RecordingConfig>();
            // Holds no ownership, so the reset below really destroys the configuration and the
            // reference has to turn null by itself.
            juce::WeakReference<VORNAdeviceConfig> ref (config.get());
            expect (ref.get() == config.get());
            config.reset();
            expect (ref.get() == nullptr);
        }

        beginTest ("log request, unless this unit is the second engine");
        {
            RecordingConfig config;
            LogCapture log;
            config.requestLogViaEmail ("test");
            expectEquals (log.countStartingWith ("CRITICAL: Log via Email requested because test. "), 1);
        }
    }
};

static VORNAdeviceConfigTests vornaDeviceConfigTests;
