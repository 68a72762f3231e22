// The bounded folder walk: links back into the walked tree are skipped, a folder outside it
// is walked once however many links lead there, and the walk stops at its depth and entry
// bounds with one line.

#include "TestHelpers.h"
#include "messaging/FolderScan.h"

#include <unistd.h>

namespace
{
    // The target text is stored in the link as given. A relative one such as "../y" is resolved
    // from the folder that holds the link, and the target need not exist. The result is false when
    // the link cannot be made, for example because the name is taken.
    bool makeLink (const juce::File& link, const juce::String& target)
    {
        return ::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
    }

    // Turns the results into sorted paths below root, so the checks do not depend on the order in
    // which the walk delivers files.
    juce::StringArray relativeNames (const juce::Array<juce::File>& files, const juce::File& root)
    {
        juce::StringArray names;
        for (auto& f : files)
            names.add (f.getRelativePathFrom (root));
        names.sort (false);
        return names;
    }
}

class FolderScanTests : public juce::UnitTest
{
public:
    FolderScanTests() : juce::UnitTest ("Folder scan", "messaging") {}

    void runTest() override
    {
        beginTest ("links that lead back into the tree are skipped; a folder outside is walked once; patterns as the framework's");
        {
            ScopedTempFolder temp;
            const auto root = temp.get().getChildFile ("tree");
            // A sibling of the tree, so it can be reached from there only through a link.
            const auto outside = temp.get().getChildFile ("outside");
            for (auto* path : { "a", "b/deeper", "x", "y" })
                root.getChildFile (path).createDirectory();
            outside.createDirectory();
            root.getChildFile ("a/one.wup").replaceWithText ("1");
            root.getChildFile ("b/deeper/two.VORNAshow").replaceWithText ("2");
            root.getChildFile ("y/three.wup").replaceWithText ("3");
            outside.getChildFile ("four.wup").replaceWithText ("4");
            root.getChildFile ("skip.txt").replaceWithText ("-");

            // Resolved from a, this is the tree's root. Following it would give a/up/a/up and so
            // on without end.
            expect (makeLink (root.getChildFile ("a/up"), ".."));
            expect (makeLink (root.getChildFile ("b/deeper/self"), "."));
            expect (makeLink (root.getChildFile ("b/root"), root.getFullPathName()));
            // This link and the next form a ring between two siblings. The file in y must still be
            // reported as y/three.wup and not as x/toY/three.wup, even if x is visited first.
            expect (makeLink (root.getChildFile ("x/toY"), "../y"));
            expect (makeLink (root.getChildFile ("y/back"), "../x"));
            expect (makeLink (root.getChildFile ("out1"), outside.getFullPathName()));
            expect (makeLink (root.getChildFile ("out2"), outside.getFullPathName()));
            // Walking the outside folder is allowed, but this link leads from there back into the
            // tree, whose files must not be listed a second time.
            expect (makeLink (outside.getChildFile ("intoTree"), root.getFullPathName()));
            expect (makeLink (root.getChildFile ("dangling"), temp.get().getChildFile ("gone").getFullPathName()));

            LogCapture log;
            const auto found = FolderScan::findFiles (root, "*.wup;*.VORNAshow");
            const auto names = relativeNames (found, root);
            // Three files from the tree plus four.wup once. A followed loop or a second visit to
            // the outside folder would raise the count.
            expectEquals (names.size(), 4, names.joinIntoString (", "));
            for (auto* expected : { "a/one.wup", "b/deeper/two.VORNAshow", "y/three.wup" })
                expect (names.contains (expected), expected);
            // With two bools, != means exactly one of them. Which of the two links gets walked is
            // left open.
            expect (names.contains ("out1/four.wup") != names.contains ("out2/four.wup"), "the outside folder once");
            // The links must be recognised as such. A walk that ended merely because it ran into a
            // bound would log this warning.
            expectEquals (log.countStartingWith ("WARNING: The walk of"), 0);

            expectEquals (FolderScan::findFiles (root, "*.txt").size(), 1);
            expectEquals (FolderScan::findFiles (root.getChildFile ("missing"), "*").size(), 0);

            // The tree reached through a link of its own is the same tree.
            expect (makeLink (temp.get().getChildFile ("alias"), root.getFullPathName()));
            // The links inside name the real path and not the alias, so the count stays at 4 only
            // if both are seen as the same folder.
            expectEquals (FolderScan::findFiles (temp.get().getChildFile ("alias"), "*.wup;*.VORNAshow").size(), 4);
        }

        beginTest ("bounds: depth and entries stop the walk with one line");
        {
            ScopedTempFolder temp;
            auto folder = temp.get();
            // Builds one chain, d0/d1/.../d39, with a single file at each level, so the number of
            // files found tells how deep the walk went.
            for (int i = 0; i < 40; ++i)
            {
                folder = folder.getChildFile ("d" + juce::String (i));
                folder.createDirectory();
                folder.getChildFile ("f.wup").replaceWithText ("x");
            }

            LogCapture log;
            FolderScan::Limits limits;
            limits.maxDepth = 10;
            // The start folder holds no file of its own, so the ten files are those in d0 to d9.
            expectEquals (FolderScan::findFiles (temp.get(), "*.wup", limits).size(), 10);

            // Deeper than the 40 levels, so that from here on only the entry bound can stop the
            // walk.
            limits.maxDepth = 64;
            limits.maxEntries = 15;
            // Folders count as well as files is not assumed here: only the upper limit is checked,
            // since the number of matches depends on the order of the entries.
            expect (FolderScan::findFiles (temp.get(), "*.wup", limits).size() <= 15);
            FolderScan::findFiles (temp.get(), "*.wup", limits);
            // Three walks of the same start folder were cut short, one by depth and two by
            // entries, and together they may log a single line.
            expectEquals (log.countStartingWith ("WARNING: The walk of"), 1, "once per folder");
        }
    }
};

static FolderScanTests folderScanTests;
