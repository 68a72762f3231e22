/*
 * Tests the small processor's fixed capacities, then its routing rules, then the conversion of
 * older port properties. The steps share one configuration and build on each other: routings must
 * exist before connections are tried, and the old properties must be set before loadRouting runs.
 */
#include "VORNAdeviceConfigVORNAsulm.h"
#include "RoutingConflicts.h"

void VORNAdeviceConfigVORNAsulm::runTest()
{
    beginTest ("VORNAdeviceConfigVORNAsulm");
    expectEquals (getSRMode(), 1);
    expectEquals (getNumberOfInputs(), 24);
    expectEquals (getInputOffset(), 0);
    expectEquals (getUserOffset(), 0);
    expectEquals (getNumberOfUsers(), 5);

    // The fixed routings are in place; routings into the engine come from Dante or Optical.
    ensureRoutingExists();
    expectEquals (getRoutingsToSink ("Analog", false).size(), 1);
    expectEquals (connectSinkToSource ({ "3Zizo", 1, "Dante", 1, 8, 0.0f, 8 }, true, true), (int) RoutingResult::applied);
    expectEquals (connectSinkToSource ({ "3Zizo", 9, "Optical", 1, 8, 0.0f, 8 }, true, true), (int) RoutingResult::applied);
    // The engine is refused as its own source, even though the channel block itself is well
    // formed.
    expectEquals (connectSinkToSource ({ "3Zizo", 1, "3Zizo", 1, 8, 0.0f, 8 }, true, true), (int) RoutingResult::notAvailable);

    // The older port properties become routings into the engine's first three blocks.
    setValue ("ConnectSinkToSource-5", 9);
    setValue ("ConnectSinkToSource-6", 10);
    setValue ("ConnectSinkToSource-7", 1);
    loadRouting();

    for (auto [sink, source] : { std::pair<int, int> { 5, 9 }, { 6, 10 }, { 7, 1 } })
    {
        // Conversion must remove the old property as well as create the routing.
        expect (! containsKey ("ConnectSinkToSource-" + juce::String (sink)));

        RoutingObject port;
        port.setSinkFromPortIndex (sink);
        port.setSourceFromPortIndex (source);
        // LINEARCONNECTED shows that the sink port is already fed by exactly this source port, for
        // example port 5 from port 9.
        expectEquals ((int) findRoutingConflict (mainRoutings, port, 1), (int) LINEARCONNECTED);
    }
}
