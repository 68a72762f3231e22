/*
 * Collects the files below a folder that match a list of wildcards, within limits on depth and on
 * entries visited. findFiles prepares a Walk, which holds the state of one search, and Walk::walk
 * calls itself for each folder it may enter. Canonical paths identify folders, so the same folder
 * reached by two routes is recognised. When a limit cuts the search short, the files found so far
 * are still returned and a warning is logged.
 */
#include "FolderScan.h"

#include <mutex>
#include <set>

#include "VornaLog.h"
#include "platform/CanonicalPath.h"

namespace FolderScan
{
    namespace
    {
        struct Walk
        {
            juce::StringArray wildcards;
            Limits limits;
            juce::String rootPath;
            std::set<juce::String> walkedFolders;
            juce::Array<juce::File> found;
            int entries = 0;
            bool stopped = false;

            bool matches (const juce::String& name) const
            {
                // The pattern is tested against the bare file name, not the path, and follows the
                // platform's rule on upper and lower case. An empty wildcard list matches nothing.
                for (auto& wildcard : wildcards)
                    if (name.matchesWildcard (wildcard, ! juce::File::areFileNamesCaseSensitive()))
                        return true;
                return false;
            }

            bool isInsideRoot (const juce::String& canonical) const
            {
                // The separator is needed so that a sibling such as "/data/logs2" does not count
                // as inside "/data/logs".
                return canonical == rootPath || canonical.startsWith (rootPath + juce::File::getSeparatorString());
            }

            void walk (const juce::File& folder, const juce::String& canonical, int depth)
            {
                // This also ends loops among folders outside the root, which the link test further
                // down does not cover.
                if (! walkedFolders.insert (canonical).second)
                    return;

                for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
                {
                    // Counts files and folders over the whole search, not per folder. With a limit
                    // of 100000, the 100001st entry ends it.
                    if (++entries > limits.maxEntries)
                    {
                        stopped = true;
                        return;
                    }

                    const auto file = entry.getFile();
                    if (! entry.isDirectory())
                    {
                        if (matches (file.getFileName()))
                            found.add (file);
                        continue;
                    }

                    // The root has depth 0, so with a limit of 32 folders at depth 32 are still
                    // read. A deeper one is passed over, but its neighbours are still searched.
                    if (depth + 1 > limits.maxDepth)
                    {
                        stopped = true;
                        continue;
                    }

                    const auto target = VornaPlatform::getCanonicalPath (file);
                    // Without a canonical path neither the visited set nor the root test can place
                    // the folder, so it is left out.
                    if (target.isEmpty())
                        continue;

                    // A link that leads back into the tree would walk a part of it twice, or
                    // forever; one that leads elsewhere is walked once.
                    if (file.isSymbolicLink() && isInsideRoot (target))
                        continue;

                    walk (file, target, depth + 1);
                    // A nested call has used up the entry limit; returning here unwinds every
                    // level at once.
                    if (entries > limits.maxEntries)
                        return;
                }
            }
        };

        void logStopOnce (const juce::String& rootPath, const Limits& limits)
        {
            static std::mutex lock;
            static std::set<juce::String> logged;

            {
                const std::lock_guard<std::mutex> guard (lock);
                // The size is tested before the insert, so the set stops growing at 65 folders,
                // and stops at further folders are no longer logged.
                if (logged.size() > 64 || ! logged.insert (rootPath).second)
                    return;
            }

            VornaLog::write ("WARNING: The walk of " + rootPath + " stopped at " + juce::String (limits.maxEntries)
                             + " entries or " + juce::String (limits.maxDepth) + " folders deep");
        }
    }

    juce::Array<juce::File> findFiles (const juce::File& folder, const juce::String& wildcards, const Limits& limits)
    {
        Walk walk;
        walk.limits = limits;
        // A separator inside quotes does not split. Trimming turns "*.log; *.txt;" into "*.log"
        // and "*.txt", and the empty rest is dropped.
        walk.wildcards.addTokens (wildcards, ";,", "\"'");
        walk.wildcards.trim();
        walk.wildcards.removeEmptyStrings();
        walk.rootPath = VornaPlatform::getCanonicalPath (folder);

        if (walk.rootPath.isEmpty() || ! folder.isDirectory())
            return {};

        walk.walk (folder, walk.rootPath, 0);

        if (walk.stopped)
            logStopOnce (walk.rootPath, limits);

        return walk.found;
    }
}
