/*
 * Turns the reader's numeric result codes into short English texts.
 */
#include "DAFFDefs.h"

#include <cstring>

juce::String DAFF::getErrorText (int errorCode)
{
    switch (errorCode)
    {
        case modalError:               return "Modal error";
        case fileCorrupted:            return "File corrupted";
        case formatVersionUnsupported: return "File format version unsupported";
        case fileNotFound:             return "File not found";
        case invalidIndex:             return "Invalid index";
        // Codes outside the DAFF range, 0 included, are looked up as C runtime error numbers.
        default:                       return juce::String (std::strerror (errorCode));
    }
}
