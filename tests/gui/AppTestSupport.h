#pragma once

#include "TestHelpers.h"
#include "engine/BinauralMonitor.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/StandaloneFilterWindow.h"
#include "gui/app/ZurazeDavudStandaloneApplication.h"

// The application started as in a run, without its standalone services: its first window
// and the in-process engine. At the end of the scope it is shut down and the next test may
// make a new engine.
struct RunningApplication
{
    RunningApplication()
    {
        BinauralMonitor::allowNewInstanceForTesting();
        app.setStandaloneServices (false);
        app.initialise ({});
    }

    ~RunningApplication()
    {
        app.shutdown();
        BinauralMonitor::allowNewInstanceForTesting();
        BinauralMonitor::setUnitTestRun ({});
    }

    // The first window's main component; null when the window could not be made.
    MainVORNAappComponent* getMain()
    {
        auto* window = app.getMainWindow();
        return window != nullptr ? window->getContent() : nullptr;
    }

    ZurazeDavudStandaloneApplication app;
};
