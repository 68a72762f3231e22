// The built-in self-test of every configuration: the shared value utilities and the
// routing entries, checked with the framework's expectations in the unit-test mode.

#include "VORNAdeviceConfig.h"
#include "RoutingConflicts.h"
#include "VornaMeterValue.h"
#include "VornaUtilities.h"
#include "messaging/VornaTime.h"

#include <cmath>

// Runs small worked cases over meter smoothing, colour conversion, routing entries and table
// merging, and compares each result with a known value. The cases build their own local objects
// instead of using the configuration's routings. An override of runTest replaces this one, so a
// device that still wants these shared checks has to call runBaseSelfTest itself, as
// VORNAdeviceConfigVORNAgorvel does.
void VORNAdeviceConfig::runTest()
{
    runBaseSelfTest();
}

void VORNAdeviceConfig::runBaseSelfTest()
{
    beginTest ("VornaMeterValue");
    {
        VornaMeterValue peak;
        expectEquals (peak.update (1.0f), 1.0f);

        VornaMeterValue smooth;
        smooth.smoothRise = true;
        smooth.timeConstant = 100.0f;
        smooth.minimum = 40000.0f;
        smooth.maximum = 104000.0f;
        smooth.value = 40000.0f;
        // Starting the clock at the present moment keeps the elapsed time short against the time
        // constant of 100, so the next update lands between 40000 and 80000.
        smooth.lastTime = VornaTime::getMillisecondCounter();
        const float first = smooth.update (80000.0f);
        expect (first > 40000.0f && first < 80000.0f);
        // An input of 0 lies below the minimum, and the result must still not drop under 40000.
        expect (smooth.update (0.0f) >= 40000.0f);

        const auto lastTime = smooth.lastTime;
        const float before = smooth.value;
        // A NaN reading must not poison the value: it falls by about 0.1 and lastTime stays as it
        // was.
        expectWithinAbsoluteError (smooth.update (std::nanf ("")), before - 0.1f, 0.01f);
        expect (smooth.lastTime == lastTime);
    }

    beginTest ("Colour conversions");
    {
        // Starting at -1, outside the expected results, exposes an output that was never written.
        double h = -1, s = -1, v = -1;
        rgbToHsv (1, 0, 0, h, s, v);
        expect (h == 0 && s == 1 && v == 1);
        rgbToHsv (0, 0, 1, h, s, v);
        expectWithinAbsoluteError (h, 240.0, 1e-9);
        // Grey has no hue of its own, so hue and saturation must both come out as exactly 0.
        rgbToHsv (0.4, 0.4, 0.4, h, s, v);
        expect (h == 0 && s == 0);

        double r = -1, g = -1, b = -1;
        // A hue of 360 must wrap round to red, the same as 0.
        hsvToRgb (360, 1, 1, r, g, b);
        expect (r == 1 && g == 0 && b == 0);
        hsvToRgb (123, 0, 0.5, r, g, b);
        expect (r == 0.5 && g == 0.5 && b == 0.5);
    }

    beginTest ("RoutingObject");
    {
        const RoutingObject empty;
        expect (empty.SnkCh == -1 && empty.SrcCh == -1 && empty.MrgCh == -1 && empty.nCh == 0 && empty.MinRes == 1);
        expectEquals (empty.getUsableChannelCount(), 1);

        const RoutingObject narrow ("3Zizo", 1, "Dante", 1, 2, 0.0f, 8);
        // Two channels at a resolution of 8 occupy a full block of 8.
        expectEquals (narrow.getUsableChannelCount(), 8);

        // Eight channels are asked for from 1020, but only 1020 to 1024 count, which makes 5.
        expectEquals (RoutingObject ("3Zizo", 1020, "Dante", 1020, 8, 0.0f, 1).getUsableChannelCount(), 5);
        expectEquals (RoutingObject ("3Zizo", 9, "Dante", 1, 8, 0.0f, 1).toString(),
                      juce::String ("Routing 8 channels from Dante Ch. 1 to 3Zizo Ch. 9 with 0.0dB."));

        expectEquals (RoutingObject ("3Zizo", 1, "Dante", 1, 16, 0.0f, 1).splitIntoChannelBlocks (8).size(), 2);

        RoutingObject port;
        port.setSinkFromPortIndex (9);
        port.setSourceFromPortIndex (5);
        expectEquals (port.getSinkPortIndex(), 9);
        expectEquals (port.getSourcePortIndex(), 5);

        RoutingObject nextPort;
        nextPort.setSinkFromPortIndex (10);
        expect (! port.sinkOverlaps (nextPort));
        expect (port.sinkOverlaps (port));
    }

    beginTest ("mergeRoutingTable");
    {
        // Every sink "1" to "4" from every source "1" to "4", then sink n from source n.
        RoutingTable input;
        // This gives 16 entries, and the loop after it repeats the four with equal sink and
        // source.
        for (int sink = 1; sink <= 4; ++sink)
            for (int source = 1; source <= 4; ++source)
                input.add (RoutingObject (juce::String (sink), 1, juce::String (source), 1, 128, 0.0f, 1));
        for (int n = 1; n <= 4; ++n)
            input.add (RoutingObject (juce::String (n), 1, juce::String (n), 1, 128, 0.0f, 1));

        RoutingTable merged;
        expect (timeMergeAgainstReference (*this, input, "no conflicts", merged));

        for (int sink = 1; sink <= 4; ++sink)
            for (int source = 1; source <= 4; ++source)
                merged.add (RoutingObject (juce::String (sink), 1, juce::String (source), 1, 128, 0.0f, 1));

        RoutingTable mergedAgain;
        expect (timeMergeAgainstReference (*this, merged, "many conflicts", mergedAgain));
        // Entries for one sink all claim the same channels, so one survives per sink.
        expectEquals (mergedAgain.size(), 4);
    }
}
