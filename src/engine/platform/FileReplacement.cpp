/*
 * Renames one file over another through the platform's own call and reduces its result to a bool.
 */
#include "FileReplacement.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cstdio>
#endif

bool replaceFileAtomically (const juce::File& source, const juce::File& target)
{
   #if JUCE_WINDOWS
    // Write-through makes the call return only once the move has reached the disk.
    return MoveFileExW (source.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
   #else
    // POSIX rename replaces an existing target atomically.
    return std::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
   #endif
}
