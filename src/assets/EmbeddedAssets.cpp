#include "EmbeddedAssets.h"

#include <BinaryData.h>

const char* getEmbeddedAsset (const char* name, int& sizeOut)
{
    sizeOut = 0;
    if (name == nullptr)
        return nullptr;
    // The generated lookup selects the entry by the name's multiplier-31 hash.
    return BinaryData::getNamedResource (name, sizeOut);
}

const juce::StringArray& embeddedAssetNames()
{
    static const juce::StringArray names (BinaryData::namedResourceList, BinaryData::namedResourceListSize);
    return names;
}
