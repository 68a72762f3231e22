#pragma once

#include <juce_core/juce_core.h>

// The program's embedded assets, by name: the asset file name with "." replaced by "_"
// (for example "ZuduDi_xml").

// The data of the named asset and its size in bytes; none and 0 for an unknown name.
const char* getEmbeddedAsset (const char* name, int& sizeOut);

// The names of all embedded assets, in their fixed order.
const juce::StringArray& embeddedAssetNames();
