#pragma once

#include "VornaHardwareXmlReporter.h"

// The reporter "USBStatus". The application has no source of USB state, so its report stays
// the bare "Device" element; it is published once after start, after every clearReport and
// after every notification.
class VORNAUSBMonitor : public VornaHardwareXmlReporter
{
public:
    VORNAUSBMonitor();

    bool updateReport() override;
};
