/*
 * Replaces a file by writing a temporary sibling and renaming it over the target. Since both lie
 * in one directory, the rename swaps the content in a single step, and a failure before it leaves
 * the old file as it was.
 */
#include "OwnerOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace OwnerOnlyFile
{
    namespace
    {
        // A single write call may take only part of the data, so this goes on from where the last
        // one stopped.
        bool writeAll (int fd, const char* data, size_t size)
        {
            while (size > 0)
            {
                const auto written = ::write (fd, data, size);

                if (written <= 0)
                    return false;

                data += written;
                size -= (size_t) written;
            }

            return true;
        }
    }

    bool write (const juce::File& file, const void* data, size_t size)
    {
        if (! file.getParentDirectory().createDirectory())
            return false;

        const auto temp = file.getSiblingFile ("." + file.getFileName() + ".tmp"
                                               + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
        const auto tempPath = temp.getFullPathName();

        // O_EXCL makes the call fail if the name already exists, even as a link.
        const int fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0)
            return false;

        // The umask may have narrowed the mode given to open; fchmod sets it exactly. The data is
        // synced before the rename makes it visible.
        const bool ok = ::fchmod (fd, S_IRUSR | S_IWUSR) == 0
                        && writeAll (fd, static_cast<const char*> (data), size)
                        && ::fsync (fd) == 0;

        // close comes first in the condition so that it runs on every path.
        if (::close (fd) != 0 || ! ok
            || std::rename (tempPath.toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        {
            ::unlink (tempPath.toRawUTF8());
            return false;
        }

        return true;
    }

    bool restrictToOwner (const juce::File& file)
    {
        return ::chmod (file.getFullPathName().toRawUTF8(), S_IRUSR | S_IWUSR) == 0;
    }

    bool isOwnerOnly (const juce::File& file)
    {
        struct stat info {};

        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return false;

        // Modes 0600 and 0700 pass, 0640 does not.
        return (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    }
}
