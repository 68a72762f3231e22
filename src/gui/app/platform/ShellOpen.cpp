#include "ShellOpen.h"

#include <cstdlib>

namespace
{
    std::function<bool (const juce::File&)>& getTestOpener()
    {
        static std::function<bool (const juce::File&)> opener;
        return opener;
    }
}

bool openWithDefaultProgram (const juce::File& file)
{
    if (auto& opener = getTestOpener())
        return opener (file);

    if (std::getenv ("CI") != nullptr || std::getenv ("VORNA_NO_SHELL_OPEN") != nullptr)
        return false;

    return file.startAsProcess();
}

void setShellOpenerForTesting (std::function<bool (const juce::File&)> opener)
{
    getTestOpener() = std::move (opener);
}
