// The mix views' side of the window: the fader bank's group view, and the incoming-control
// hooks that reach the fader bank and the METER screen.

#include "MainVORNAappComponent.h"

#include "gui/mix/LevelOverview.h"
#include "gui/mix/SliderGroup.h"

void MainVORNAappComponent::showFadersAt (int group, bool filterToGroup)
{
    currentScreen = fadersScreen;
    sliderGroup->scrollToGroup (group, filterToGroup);
    updateScreenVisibility (false);
    updateScreenButtons();
    repaint();
}

void MainVORNAappComponent::connectMixViews()
{
    // The page size the bank falls back on from now on.
    SliderGroup::setMainComponentBuilt (true);

    controlHooks.showFadersAt = [this] (int group, int filter) { showFadersAt (group, filter != 0); };
    controlHooks.scrollFaderBank = [this] (int index) { sliderGroup->scrollToSlider (index); };

    // The handler thread's meter frames; the screen keeps its own smoothed copy.
    controlHooks.meterUpdate = [this] (bool inputs, int count, const std::vector<float>& levels,
                                       const std::vector<float>& peaks)
    {
        if (inputs)
            levelOverview->setInputLevels (count, levels.data(), (int) levels.size(), peaks.data(), (int) peaks.size());
        else
            levelOverview->setOutputLevels (count, levels.data(), (int) levels.size(), peaks.data(), (int) peaks.size());
    };
}
