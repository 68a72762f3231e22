#pragma once

#include "gui/toolkit/OscGUIElement.h"
#include "model/RscUser.h"

// The group-strip screen. For now it tracks the number of groups its strips were built for
// and builds them again when the mix's count differs; the strips come with the mix views.
class GroupLevels : public juce::Component,
                    public OscGUIElement
{
public:
    GroupLevels (RscUser* user, OscMsgSenderAdvanced* sender) : OscGUIElement (user, nullptr, sender) {}

    // A new size builds the strips again.
    void resized() override
    {
        builtGroupCount = -1;
        updateFromState (true);
    }

    void testModeStep() override {}

    void updateFromState (bool force) override
    {
        ++refreshes;
        auto* mix = getUser();
        const int count = mix != nullptr ? mix->getGroupCount() : 0;
        if (force && count != builtGroupCount)
        {
            builtGroupCount = count;
            ++builds;
        }
    }

    int getNumBuilds() const noexcept { return builds; }
    int getNumRefreshes() const noexcept { return refreshes; }

private:
    int builtGroupCount = -1;
    int builds = 0;
    int refreshes = 0;
};
