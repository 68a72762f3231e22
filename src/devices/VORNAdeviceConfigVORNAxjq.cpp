#include "VORNAdeviceConfigVORNAxjq.h"

VORNAdeviceConfigVORNAxjq::VORNAdeviceConfigVORNAxjq()
    : eqEnabled (getBoolValue ("EQenabled", false))
{
}

int VORNAdeviceConfigVORNAxjq::setSRMode (int)
{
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
}
