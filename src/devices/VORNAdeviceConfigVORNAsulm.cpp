#include "VORNAdeviceConfigVORNAsulm.h"

void VORNAdeviceConfigVORNAsulm::runTest()
{
    beginTest ("VORNAdeviceConfigVORNAsulm");
    expectEquals (getSRMode(), 1);
    expectEquals (getNumberOfInputs(), 24);
    expectEquals (getInputOffset(), 0);
    expectEquals (getUserOffset(), 0);
    expectEquals (getNumberOfUsers(), 5);
}
