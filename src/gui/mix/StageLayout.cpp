#include "StageLayout.h"

void StageLayout::applyFocus (bool)
{
    appliedChannel = focusedChannel;
    ++focusApplications;
    repaint();
}

void StageLayout::rebuildIcons()
{
    if (! isIconBeingDragged())
        ++iconRebuilds;
}
