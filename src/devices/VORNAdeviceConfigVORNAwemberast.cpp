/*
 * Keeps the large processor's user count, rate mode and EQ state in atomic members that mirror the
 * stored settings. The constructor reads the settings, and each setter updates both the member and
 * its key. The input total follows from the user count and in turn sets the range of valid global
 * inputs. The second engine inherits all this but fixes its rate mode at 0.
 */
#include "VORNAdeviceConfigVORNAwemberast.h"

// Members initialise in the order the header declares them, so srMode already holds its value when
// getInitialEqEnabled receives it. Keep srMode declared before eqEnabled.
VORNAdeviceConfigVORNAwemberast::VORNAdeviceConfigVORNAwemberast()
    : numberOfUsers (getIntValue ("NumberOfUsers", 8)),
      srMode (getIntValue ("SRMode", 1)),
      eqEnabled (getInitialEqEnabled (srMode))
{
}

int VORNAdeviceConfigVORNAwemberast::setNumberOfUsers (int)
{
    // Both engines always run 16 users each, whatever was asked.
    numberOfUsers = 16;
    // The member must be 16 before this line, because getTotalNumberOfInputs derives the stored
    // 128 from it.
    setValue ("NumberOfInputs", getTotalNumberOfInputs());
    setValue ("NumberOfUsers", 16);
    saveIfNeeded();
    return 16;
}

int VORNAdeviceConfigVORNAwemberast::setSRMode (int mode)
{
    const int limited = juce::jlimit (1, 2, mode);
    srMode = limited;
    setValue ("SRMode", limited);
    return limited;
}

bool VORNAdeviceConfigVORNAwemberast::setEQenabled (bool enabled)
{
    eqEnabled = enabled;
    setValue ("EQenabled", enabled);
    return enabled;
}

int VORNAdeviceConfigVORNAwemberast::getTotalNumberOfInputs()
{
    // One read into a local makes both comparisons use the same count, even if another thread
    // changes the member in between. 16 users give 128 inputs, 32 give 64, and other counts, such
    // as the default 8, give 16.
    const int users = numberOfUsers;
    if (users == 16)
        return 128;

    return users == 32 ? 64 : 16;
}

bool VORNAdeviceConfigVORNAwemberast::isValidGlobalInput (int input)
{
    return input >= 1 && input <= getTotalNumberOfInputs();
}

void VORNAdeviceConfigVORNAwemberast::loadProperties (const juce::PropertySet& settings)
{
    // The base loads first, so that the keys removed below include those that came in with the
    // settings.
    VORNAdeviceConfig::loadProperties (settings);

    for (auto* key : { "CheckPhaseXJQ-MADI-B", "CriticalPhaseXJQ-MADI-B", "CriticalPhaseToleranceXJQ-MADI-B",
                       "CriticalPhaseIncreaseXJQ-MADI-B", "CheckPhaseXJQ-MADI-C", "CriticalPhaseXJQ-MADI-C",
                       "CriticalPhaseToleranceXJQ-MADI-C", "CriticalPhaseIncreaseXJQ-MADI-C",
                       "OverrideCardRevision", "AutoFixXJQPhase" })
        removeValue (key);

    // A copy of the key list, so that removing values does not disturb the loop over it.
    const auto keys = getAllProperties().getAllKeys();

    for (auto& key : keys)
        if (key.startsWith ("OverrideCardRevision-"))
            removeValue (key);
}

void VORNAdeviceConfigVORNAwemberast::runTest()
{
    beginTest ("VORNAdeviceConfigVORNAwemberast");
    expectEquals (srMode.load(), 1);

    // Sets the count first, since the stored or default one could give a different input total.
    setNumberOfUsers (16);
    setEQenabled (false);
    expectEquals (getNumberOfInputs(), 64);
    expectEquals (getTotalNumberOfInputs(), 128);
    expectEquals (getInputOffset(), 0);
    expectEquals (getUserOffset(), 0);
    expectEquals (getNumberOfUsers(), 16);

    // A request for 32 still returns 16 and leaves the total at 128.
    expectEquals (setNumberOfUsers (32), 16);
    expectEquals (getTotalNumberOfInputs(), 128);

    ensureRoutingExists();
    expect (! isValidSinkInterface ("HRTF") && ! isValidSinkInterface ("LinkA"));
    expect (! isValidSourceInterface ("HRTF") && ! isValidSourceInterface ("LinkA"));
    expectEquals (connectSinkToSource ({ "XJQ1", 1, "CUE out", 1, 2, 0.0f, 1 }, true, true), (int) RoutingResult::applied);
    expectEquals (connectSinkToSource ({ "CUE in", 1, "XJQ2", 1, 2, 0.0f, 1 }, true, true), (int) RoutingResult::applied);
    expectEquals (connectSinkToSource ({ "3Zizo", 1, "XJQ1", 1, 2, 0.0f, 1 }, true, true), (int) RoutingResult::applied);

    // HRTF and LinkA were rejected as interface names above, yet they appear in the mapped
    // hardware routings.
    const auto intoEngine = mapRoutingToHardware ({ "3Zizo", 1, "XJQ1", 1, 2, 0.0f, 1 });
    expect (intoEngine.size() == 1 && intoEngine[0].getSnk() == "HRTF");

    const auto fromEngine = mapRoutingToHardware ({ "XJQ2", 1, "3Zizo", 1, 2, 0.0f, 1 });
    expect (fromEngine.size() == 1 && fromEngine[0].getSrc() == "HRTF" && fromEngine[0].getMrg() == "LinkA");
}

int VORNAdeviceConfigVORNAwemberastEngineB::setSRMode (int)
{
    setValue ("SRMode", 0);
    return 0;
}

void VORNAdeviceConfigVORNAwemberastEngineB::runTest()
{
    beginTest ("VORNAdeviceConfigVORNAwemberastEngineB");
    setNumberOfUsers (16);
    setEQenabled (false);
    setSRMode (1);
    expectEquals (getNumberOfInputs(), 64);
    expectEquals (getTotalNumberOfInputs(), 128);
    expectEquals (getInputOffset(), 64);
    expectEquals (getUserOffset(), 0);
    // The offset is 64 at 16 users, so global input 82 is local input 18. Input 84 is therefore in
    // this engine's range and 44 is not.
    expectEquals (toLocalInput (82), 18);
    expect (isValidUserAndInput (1, 84));
    expect (! isValidUserAndInput (1, 44));
}
