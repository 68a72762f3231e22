// Start-up show choice and autosave. For now the least the engine's start and stop need:
// the start-up choice loads nothing and lets the filter cycle run, and the autosave saves
// nothing. The real choice and autosave replace this file.

#include "BinauralMonitor.h"

void BinauralMonitor::loadStartupShow()
{
    setShowLoaded (true);
}

void BinauralMonitor::autosave (bool)
{
}
