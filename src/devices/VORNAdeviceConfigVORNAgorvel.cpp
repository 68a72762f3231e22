/*
 * Derives the number of inputs the device can serve from its users, sample rate mode and EQ state,
 * and keeps those three settings within their limits. Each setter corrects its argument, updates
 * the member, stores the result and returns what was really set, so callers should use the return
 * value. The input count is looked up afresh on each call, so it follows any setter at once.
 */
#include "VORNAdeviceConfigVORNAgorvel.h"
#include "RoutingConflicts.h"

namespace
{
    // Inputs for 1 to 16 users: at double rate, at single rate with EQ, without EQ.
    constexpr int inputsDoubleRate[16]   = { 55, 44, 38, 33, 28, 25, 24, 21, 18, 16, 15, 14, 13, 12, 11, 10 };
    // The index is users minus one: 8 users get 21 inputs at double rate, 23 with EQ and 24
    // without.
    constexpr int inputsWithEq[16]       = { 56, 49, 41, 36, 34, 29, 26, 23, 21, 19, 17, 16, 15, 14, 13, 12 };
    constexpr int inputsWithoutEq[16]    = { 56, 56, 56, 48, 40, 32, 28, 24, 22, 20, 18, 16, 15, 14, 13, 12 };

    constexpr int reducedInputs = 24;
}

// EQ initialisation reads srMode, so srMode must stay declared before eqEnabled in the class.
VORNAdeviceConfigVORNAgorvel::VORNAdeviceConfigVORNAgorvel()
    : srMode (getIntValue ("SRMode", 1)),
      eqEnabled (getInitialEqEnabled (srMode)),
      numberOfUsers (getIntValue ("NumberOfUsers", 8))
{
}

int VORNAdeviceConfigVORNAgorvel::getNumberOfInputs()
{
    if (reducedInputMode)
        return reducedInputs;

    // A user count outside 1 to 16 has no table row and keeps this fallback.
    int inputs = reducedInputs;

    if (numberOfUsers >= 1 && numberOfUsers <= 16)
    {
        const int row = numberOfUsers - 1;
        inputs = srMode == 2 ? inputsDoubleRate[row] : (eqEnabled ? inputsWithEq[row] : inputsWithoutEq[row]);
    }

    return juce::jlimit (1, maxInputs, inputs);
}

int VORNAdeviceConfigVORNAgorvel::setNumberOfUsers (int users)
{
    numberOfUsers = juce::jlimit (1, 16, users);
    // The member must already hold the new count here, because getNumberOfInputs reads it.
    setValue ("NumberOfInputs", getNumberOfInputs());
    setValue ("NumberOfUsers", numberOfUsers);
    saveToFile();
    return numberOfUsers;
}

int VORNAdeviceConfigVORNAgorvel::setSRMode (int mode)
{
    srMode = juce::jlimit (1, 2, mode);

    // Going back to single rate does not restore the EQ; setEQenabled has to be called again.
    if (srMode == 2)
        eqEnabled = false;

    setValue ("SRMode", srMode);
    return srMode;
}

bool VORNAdeviceConfigVORNAgorvel::setEQenabled (bool enabled)
{
    eqEnabled = srMode < 2 && enabled;
    setValue ("EQenabled", eqEnabled);
    return eqEnabled;
}

void VORNAdeviceConfigVORNAgorvel::runTest()
{
    runBaseSelfTest();

    beginTest ("VORNAdeviceConfigVORNAgorvel");
    expectEquals (srMode, 1);

    setNumberOfUsers (8);
    setEQenabled (false);
    setSRMode (1);
    expectEquals (getNumberOfInputs(), 24);

    setSRMode (2);
    setEQenabled (true);
    expect (! isEQenabled());

    setNumberOfUsers (1);
    expectEquals (getNumberOfInputs(), 55);

    ensureRoutingExists();
    const RoutingObject silenced ("3Zizo", 1, silenceInterface, 1, 32, 0.0f, getMinimumRoutingResolution());
    expectEquals (connectSinkToSource (silenced, true, true), (int) RoutingResult::applied);
    expectEquals ((int) findRoutingConflict (mainRoutings, silenced, 8), (int) LINEARCONNECTED);

    beginTest ("VORNAdeviceConfigVORNAgorvel mix channels");

    for (int users = 1; users <= 16; ++users)
    {
        setNumberOfUsers (users);
        // The expected count is 8 * (users / 4 + 1) in whole numbers: 3 users give 8, 4 give 16
        // and 16 give 40.
        const int expected = users <= 3 ? 8 : users <= 7 ? 16 : users <= 11 ? 24 : users <= 15 ? 32 : 40;
        expectEquals (getNumberOfSourceChannels ("3Zizo"), expected);
    }
}
