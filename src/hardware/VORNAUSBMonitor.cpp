/*
 * Publishes the report when the hash of its text differs from lastHash, so repeated runs stay
 * silent while nothing changes.
 */
#include "VORNAUSBMonitor.h"

VORNAUSBMonitor::VORNAUSBMonitor()
    : VornaHardwareXmlReporter ("Device", "USBStatus", 2000)
{
}

bool VORNAUSBMonitor::updateReport()
{
    int hash = 0;
    {
        const WorkingReport working (*this);
        hash = working->toString().hashCode();
    }

    if (hash == lastHash.load())
        return false;

    lastHash = hash;
    return true;
}
