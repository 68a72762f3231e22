/*
 * Feeds requested routings to the device configs and compares the hardware routings they return,
 * written as short text, with the expected ones. Later sections query the main and overlay tables
 * and lay one user's mix over another's outputs. The configs are created once and shared by all
 * sections, so rate mode, mic boost and stored routings carry over until a section resets them. An
 * empty text means that the model sends nothing for the request.
 */
#include "TestHelpers.h"
#include "DeviceTestHelpers.h"
#include "RecordingRouter.h"
#include "RoutingTestHelpers.h"
#include "devices/DeviceConfigFactory.h"
#include "devices/RoutingConflicts.h"
#include "devices/VORNAdeviceConfigVORNAlostrepane.h"
#include "devices/VORNAdeviceConfigVORNAwemberast.h"

namespace
{
    // The large processor with its users field read as 32 at construction.
    struct WemberastWith32Users : public VORNAdeviceConfigVORNAwemberast
    {
        // Writes the field after the base constructor has run, without going through
        // setNumberOfUsers, which the 16-user config below does use.
        WemberastWith32Users() { numberOfUsers = 32; }
    };
}

// Requested routings and the hardware routings each model sends for them, and the queries
// on the stored routings.
class RoutingMappingTests : public juce::UnitTest
{
public:
    RoutingMappingTests() : juce::UnitTest ("Mapping routings to the hardware", "devices") {}

    void runTest() override
    {
        // Declared before the configs, so it is destroyed after them.
        const ScopedGlobalDeviceConfigRestore restore;

        auto gorvel = createDeviceConfig (1000);
        auto xjq = createDeviceConfig (2000);
        auto wemberast = createDeviceConfig (3000);
        auto tirne = createDeviceConfig (5000);
        auto ipCore = createDeviceConfig (6000);
        WemberastWith32Users wemberast32;
        VORNAdeviceConfigVORNAlostrepane mixer;
        // With 16 users the mixes of both engines are merged in the table below; the 32-user
        // object shows the split form instead.
        wemberast->setNumberOfUsers (16);

        beginTest ("mapping table");
        {
            // These two entries drive the cue rows of the table. XJQ 33 takes its signal from CUE
            // out 1, so a request for CUE out 1 is sent to XJQ 33. CUE in 1 is fed from XJQ 40, so
            // a request that reads CUE in 1 reads XJQ 40 instead. They stay stored until the loop
            // section clears the table.
            xjq->getMainRoutings().add (route ("XJQ", 33, "CUE out", 1, 2));
            xjq->getMainRoutings().add (route ("CUE in", 1, "XJQ", 40, 2));

            // The config pointers do not own their objects; those live until runTest returns.
            struct Case { VORNAdeviceConfig* config; RoutingObject request; const char* mapped; };
            // On the fixed-matrix model a request for Dante 3 x2 becomes the whole block 1 to 8
            // that contains channel 3. On the large processor with 16 users input 70 goes to LinkA
            // 6, as 70 - 64 = 6. With 32 users mix 40 is read from LinkA 8, as 40 - 32 = 8, while
            // 3 and 70 stay on HRTF.
            const Case cases[] = {
                // Fixed-matrix models: whole 8-channel blocks.
                { gorvel.get(), route ("3Zizo", 1, "Dante", 3, 2, 8), "3Zizo 1<-Dante 1 x8" },
                { gorvel.get(), route ("Dante", 9, "3Zizo", 1, 16, 8), "Dante 9<-3Zizo 1 x16" },
                // Zynq mapping and the cue pass-throughs.
                { xjq.get(), route ("3Zizo", 1, "XJQ", 1, 64), "HRTF 1<-XJQ 1 x64" },
                { xjq.get(), route ("XJQ", 1, "3Zizo", 3, 2), "XJQ 1<-HRTF 3 x2" },
                { xjq.get(), route ("CUE out", 1, "XJQ", 5, 2), "XJQ 33<-XJQ 5 x2" },
                { xjq.get(), route ("CUE out", 1, "XJQ", 5, 1), "XJQ 33<-XJQ 5 x1" },
                { xjq.get(), route ("XJQ", 3, "CUE in", 1, 2), "XJQ 3<-XJQ 40 x2" },
                { xjq.get(), route ("XJQ", 1, "CUE out", 1, 2), "XJQ 1<-CUE out 1 x2" },
                { xjq.get(), route ("CUE in", 1, "XJQ", 3, 2), "CUE in 1<-XJQ 3 x2" },
                { tirne.get(), route ("CUE out", 1, "Dante", 5, 2), "" },
                // Large processor, 16 users: inputs above 64 to the second engine, mixes merged.
                { wemberast.get(), route ("3Zizo", 70, "XJQ2", 6, 1), "LinkA 6<-XJQ2 6 x1" },
                { wemberast.get(), route ("3Zizo", 1, "XJQ1", 1, 64), "HRTF 1<-XJQ1 1 x64" },
                { wemberast.get(), route ("XJQ2", 1, "3Zizo", 40, 1), "XJQ2 1<-HRTF 40 x1 +LinkA 40" },
                { wemberast.get(), route ("Silence", 1, "3Zizo", 1, 32), "Silence 1<-HRTF 1 x32 +LinkA 1" },
                // Large processor, 32 users: both engines get the inputs, the mixes are split.
                { &wemberast32, route ("3Zizo", 1, "XJQ1", 1, 1), "HRTF 1<-XJQ1 1 x1; LinkA 1<-XJQ1 1 x1" },
                { &wemberast32, route ("XJQ2", 1, "3Zizo", 40, 1), "XJQ2 1<-LinkA 8 x1" },
                { &wemberast32, route ("XJQ2", 1, "3Zizo", 3, 2), "XJQ2 1<-HRTF 3 x2" },
                { &wemberast32, route ("XJQ2", 1, "3Zizo", 70, 1), "XJQ2 1<-HRTF 70 x1" },
                // Personal mixer: its names become the signal processor's channels.
                { &mixer, route ("XLR Out", 1, "Post EQ", 1, 2, 2), "DSP 6<-DSP 7 x2" },
                { &mixer, route ("Dante Out", 1, "Aux In", 1, 2, 2), "Dante 1<-DSP 3 x2" },
                { &mixer, route ("XLR Out", 3, "Post EQ", 1, 2, 2), "" },
                { &mixer, route ("HP Out", 1, "Pre Master", 1, 2, 2), "Analog 3<-HRTF 1 x2" },
                { &mixer, route ("Dante Out", 1, "Post Master", 3, 2, 2), "Dante 1<-HRTF 3 x2" },
                { ipCore.get(), route ("Dante Out", 1, "Post EQ", 1, 2, 2), "" },
            };

            for (auto& c : cases)
                expectEquals (shortText (c.config->mapRoutingToHardware (c.request)), juce::String (c.mapped),
                              juce::String (c.config->getDeviceType()) + ": " + shortText (c.request));
        }

        beginTest ("MADI at double rate, the mic boost and the IP core's unhandled routings");
        {
            // At mode 2 MADI ends at channel 32. Channels 33 and 40 give nothing, on the sink side
            // as on the source side, and a run of 4 from channel 31 is cut to the 2 channels that
            // fit.
            tirne->setSRMode (2);
            expectEquals (shortText (tirne->mapRoutingToHardware (route ("Madi", 33, "Dante", 1, 1))), juce::String());
            expectEquals (shortText (tirne->mapRoutingToHardware (route ("Dante", 1, "Madi", 40, 1))), juce::String());
            expectEquals (shortText (tirne->mapRoutingToHardware (route ("Madi", 32, "Dante", 1, 1))), juce::String ("Madi 32<-Dante 1 x1"));
            expectEquals (shortText (tirne->mapRoutingToHardware (route ("Madi", 31, "Dante", 1, 4))), juce::String ("Madi 31<-Dante 1 x2"));
            // Back to single rate, where MADI 33 is usable again; the overlay section below uses
            // the same config.
            tirne->setSRMode (1);
            expectEquals (shortText (tirne->mapRoutingToHardware (route ("Madi", 33, "Dante", 1, 1))), juce::String ("Madi 33<-Dante 1 x1"));

            // The boost reaches the hardware through the pad, but not as a plain sum: 24 with a
            // requested pad of -3 gives 18, not 21. A boost of -6 with no pad gives -6.
            mixer.setMicBoost (24.0f);
            expectEquals (shortText (mixer.mapRoutingToHardware (route ("Dante Out", 1, "Amb Mic", 1, 2, 2, false, -3.0f))),
                          juce::String ("Dante 1<-DSP 1 x2 pad 18.0"));
            mixer.setMicBoost (-6.0f);
            expectEquals (shortText (mixer.mapRoutingToHardware (route ("Dante Out", 1, "Amb Mic", 1, 2, 2))),
                          juce::String ("Dante 1<-DSP 1 x2 pad -6.0"));
            mixer.setMicBoost (0.0f);

            LogCapture log;
            expect (ipCore->mapRoutingToHardware (route ("Dante Out", 1, "3Zizo", 1, 2, 2)).isEmpty());
            expect (ipCore->mapRoutingToHardware (route ("XLR Out", 1, "Amb Mic", 1, 2, 2)).isEmpty());
            // Both requests come back empty, yet exactly one line with this start is expected for
            // the two together.
            expectEquals (log.countStartingWith ("ERROR: Unhandled Routing fixRoutingsFor with "), 1);
        }

        beginTest ("a cue pass-through that feeds itself does not recurse for ever");
        {
            // The entry names CUE out 1 as its own source, so following the pass-through from CUE
            // out leads back to CUE out.
            xjq->getMainRoutings().add (route ("CUE out", 1, "CUE out", 1, 2));
            LogCapture log;
            // The result is dropped on purpose: what counts is that the call returns and logs the
            // loop.
            xjq->mapRoutingToHardware (route ("CUE out", 1, "XJQ", 1, 2));
            expect (log.countStartingWith ("ERROR: Routing pass-through loop: ") > 0);
            // Clears the looping entry together with the two cue entries from the mapping section.
            xjq->getMainRoutings().clear();
        }

        beginTest ("stored routings inside a routing and routings into a sink");
        {
            gorvel->getMainRoutings().add (route ("Dante", 1, "3Zizo", 1, 16, 8));
            gorvel->getMainRoutings().add (route ("Dante", 17, "Optical", 1, 8, 8));
            gorvel->getMainRoutings().add (route ("Analog", 1, "3Zizo", 1, 8, 8));
            gorvel->getOverlayRoutings().add (route ("Dante", 1, "3Zizo", 9, 8, 8, true));

            // The stored run of 16 is cut to the 8 channels asked for. Asking for 32 still gives
            // 16, because Dante 17 is fed from Optical and so does not match the requested source.
            expectEquals (shortText (gorvel->getStoredRoutingsFor (route ("Dante", 1, "3Zizo", 1, 8, 8))),
                          juce::String ("Dante 1<-3Zizo 1 x8"));
            expectEquals (shortText (gorvel->getStoredRoutingsFor (route ("Dante", 1, "3Zizo", 1, 32, 8))),
                          juce::String ("Dante 1<-3Zizo 1 x16"));
            // The overlay flag of the request picks the table. The entry is found although its
            // source starts at 3Zizo 9 and the request names 1, so the source channel does not
            // have to agree.
            expectEquals (shortText (gorvel->getStoredRoutingsFor (route ("Dante", 1, "3Zizo", 1, 8, 8, true))),
                          juce::String ("Dante 1<-3Zizo 9 x8 ov"));
            expectEquals (shortText (gorvel->getRoutingsToSink ("Dante", false)),
                          juce::String ("Dante 1<-3Zizo 1 x16; Dante 17<-Optical 1 x8"));
            // Passing true adds the overlay entry to the two main ones, which makes 3; the Analog
            // routing is left out in both cases.
            expectEquals (gorvel->getRoutingsToSink ("Dante", true).size(), 3);
        }

        beginTest ("one user's mix on another user's outputs");
        {
            // The router belongs to this block while the config outlives it, hence the detaching
            // at the end of the block.
            RecordingRouter router;
            tirne->setRouter (&router);
            tirne->ensureRoutingExists();
            expectEquals (tirne->connectSinkToSource (route ("Dante", 1, "3Zizo", 1, 2), false, true), 1);

            // Puts the mix of user 2 on the outputs of user 1. That mix is 3Zizo 3 and 4, which
            // land on Dante 1 and 2.
            tirne->setUserOutputOverlay (2, 1);
            // Works on a copy, so that expanding it into single channels leaves the config's own
            // table alone. The expected text then holds whether the overlay is stored as one pair
            // or as two entries.
            RoutingTable overlays (tirne->getOverlayRoutings());
            expandToMinimumResolution (overlays);
            expectEquals (shortText (overlays), juce::String ("Dante 1<-3Zizo 3 x1 ov; Dante 2<-3Zizo 4 x1 ov"));
            // The main routing stays underneath, which is why removing the overlay is enough to
            // get user 1's own mix back.
            expectEquals (shortText (tirne->getMainRoutings()), juce::String ("Dante 1<-3Zizo 1 x2"));
            expect (router.flushes > 0);

            // Giving a user their own mix removes the overlay instead of storing one, so the query
            // that includes overlays finds just the main routing.
            tirne->setUserOutputOverlay (1, 1);
            expect (tirne->getRoutingsToSink ("Dante", true).size() == 1);
            expectEquals (tirne->getOverlayRoutings().size(), 0);
            // Without this the config would keep a pointer to a router that is destroyed at the
            // closing brace.
            tirne->setRouter (nullptr);
        }
    }
};

static RoutingMappingTests routingMappingTests;
