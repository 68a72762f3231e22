#pragma once

#include "devices/VORNAdeviceConfig.h"

// The device configuration of this unit: the one configuration of the unit's own device
// type, made on first use and kept for the whole process. The hardware control publishes
// the configuration it works with here as well, and withdraws it when it goes.

// The configuration of this unit's own type; created (and its settings loaded) when there
// is none, replaced when its type no longer matches the own type (never for the
// application's own type). Null when no configuration can be made for the own type.
VORNAdeviceConfig* getDeviceConfigOfThisUnit();

// A reference to this unit's configuration as it is now (none is made), for a thread that
// holds it through DeviceConfigUse while its owner may replace and delete it.
juce::WeakReference<VORNAdeviceConfig> getDeviceConfigReferenceOfThisUnit();

// True when this unit's configuration is of the application's own type: the desktop
// application's in-process engine, which has no hardware and no mix configuration until
// the offline editor or the demo starts, so their absence is no error there.
bool isApplicationUnit();

// Makes a configuration owned elsewhere this unit's configuration; null withdraws it.
void setDeviceConfigOfThisUnit (VORNAdeviceConfig* config);

// The configuration's "UnitName"; the unit's own serial when it has none or there is no
// configuration.
juce::String getOwnUnitName();

// Stores the name as the configuration's "UnitName"; an empty name stores the own serial.
void setOwnUnitName (const juce::String& name);
