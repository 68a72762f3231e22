/*
 * Holds the card model's EQ switch, fixes its rate mode at 0 and tests its routing against a dummy
 * router.
 */
#include "VORNAdeviceConfigVORNAxjq.h"

VORNAdeviceConfigVORNAxjq::VORNAdeviceConfigVORNAxjq()
    : eqEnabled (getBoolValue ("EQenabled", false))
{
}

int VORNAdeviceConfigVORNAxjq::setSRMode (int)
{
    // Stores 0 whatever was asked, so the setting agrees with what getSRMode returns.
    setValue ("SRMode", 0);
    return 0;
}

bool VORNAdeviceConfigVORNAxjq::setEQenabled (bool enabled)
{
    eqEnabled = enabled;
    setValue ("EQenabled", eqEnabled);
    return eqEnabled;
}

void VORNAdeviceConfigVORNAxjq::runTest()
{
    beginTest ("VORNAdeviceConfigVORNAxjq");

    for (const bool eq : { false, true })
    {
        setEQenabled (eq);
        expectEquals (getNumberOfInputs(), 64);
        expectEquals (getTotalNumberOfInputs(), 64);
        expectEquals (getNumberOfUsers(), 16);
    }

    // The dummy records the connections made, so the mapped result can be checked without a
    // device.
    DummyRouter dummy;
    setRouter (&dummy);
    ensureRoutingExists();
    expectEquals (connectSinkToSource ({ "3Zizo", 1, "XJQ", 1, 64, 0.0f, 1 }, true, true), (int) RoutingResult::applied);
    expectEquals (connectSinkToSource ({ "XJQ", 1, "3Zizo", 1, 32, 0.0f, 1 }, true, true), (int) RoutingResult::applied);
    expectEquals (connectSinkToSource ({ "XJQ", 33, "CUE out", 1, 2, 0.0f, 1 }, true, true), (int) RoutingResult::applied);
    expectEquals (connectSinkToSource ({ "CUE out", 1, "XJQ", 5, 2, 0.0f, 1 }, true, true), (int) RoutingResult::applied);
    // Joining the cue input directly to the cue output is refused.
    expectEquals (connectSinkToSource ({ "CUE in", 1, "CUE out", 1, 2, 0.0f, 1 }, true, true), (int) RoutingResult::notAvailable);
    describeRoutingTable ("DEBUG: Routings on the self-test router", dummy.connections);

    expect (dummy.connections.contains ({ "HRTF", 1, "XJQ", 1, 64, 0.0f, 1 }));
    // The two cue routings collapse into one direct connection: sink XJQ 33 takes source XJQ 5,
    // with no cue name left.
    expect (dummy.connections.contains ({ "XJQ", 33, "XJQ", 5, 2, 0.0f, 1 }));
    // Detaches the dummy before it goes out of scope, or the configuration would keep a dangling
    // pointer.
    setRouter (nullptr);
}
