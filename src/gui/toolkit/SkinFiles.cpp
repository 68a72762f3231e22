/*
 * Passes skin bytes or a skin file to PropertyFileReader, with the same size bound on both routes.
 */
#include "SkinFiles.h"

#include "messaging/PropertyFileReader.h"

std::unique_ptr<juce::PropertySet> SkinFiles::readProperties (const void* data, size_t size)
{
    return PropertyFileReader::read (data, size, maxSkinBytes, true);
}

std::unique_ptr<juce::PropertySet> SkinFiles::readPropertiesFile (const juce::File& file)
{
    return PropertyFileReader::readFile (file, maxSkinBytes, true);
}
