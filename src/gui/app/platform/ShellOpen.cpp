/*
 * Hands files to the system's default program or file browser, and text to the clipboard. A test
 * function, when set, is called instead; for files it comes before the environment check, so it
 * also sees calls on CI machines.
 */
#include "ShellOpen.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace
{
    std::function<bool (const juce::File&)>& getTestOpener()
    {
        static std::function<bool (const juce::File&)> opener;
        return opener;
    }

    std::function<void (const juce::String&)>& getTestClipboard()
    {
        static std::function<void (const juce::String&)> clipboard;
        return clipboard;
    }
}

namespace
{
    bool isShellOff()
    {
        // The variables count by being present, even with an empty value.
        return std::getenv ("CI") != nullptr || std::getenv ("VORNA_NO_SHELL_OPEN") != nullptr;
    }
}

bool openWithDefaultProgram (const juce::File& file)
{
    if (auto& opener = getTestOpener())
        return opener (file);

    return ! isShellOff() && file.startAsProcess();
}

bool revealInFileBrowser (const juce::File& file)
{
    if (auto& opener = getTestOpener())
        return opener (file);

    if (isShellOff())
        return false;

    // revealToUser returns no result, so the true below means only that the system was asked.
    file.revealToUser();
    return true;
}

void setShellOpenerForTesting (std::function<bool (const juce::File&)> opener)
{
    getTestOpener() = std::move (opener);
}

void copyTextToClipboard (const juce::String& text)
{
    if (auto& clipboard = getTestClipboard())
        clipboard (text);
    else
        juce::SystemClipboard::copyTextToClipboard (text);
}

void setClipboardForTesting (std::function<void (const juce::String&)> clipboard)
{
    getTestClipboard() = std::move (clipboard);
}
