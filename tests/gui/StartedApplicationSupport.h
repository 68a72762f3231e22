#pragma once

#include "TestHelpers.h"
#include "engine/BinauralMonitor.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/StandaloneFilterWindow.h"
#include "gui/app/ZurazeDavudStandaloneApplication.h"
#include "messaging/VornaTime.h"

// The application as started, with its window and in-process engine; the engine may be
// made again by the next test.
struct StartedApplication
{
    StartedApplication()
    {
        BinauralMonitor::allowNewInstanceForTesting();
        app.setStandaloneServices (false);
        app.initialise ({});
    }

    ~StartedApplication()
    {
        app.shutdown();
        BinauralMonitor::allowNewInstanceForTesting();
        BinauralMonitor::setUnitTestRun ({});
        VornaTime::resetTestOffset();
    }

    MainVORNAappComponent* getMain()
    {
        auto* window = app.getMainWindow();
        return window != nullptr ? window->getContent() : nullptr;
    }

    // The window on the offline editor's engine, bound to its mix 1.
    bool connectToOfflineEditor()
    {
        auto* main = getMain();
        if (main == nullptr)
            return false;

        auto& connection = main->getConnection();
        connection.startOfflineEditor();
        return waitUntil ([&] { return connection.isOfflineEditor() && connection.getSelectedOutput() == 1; });
    }

    ZurazeDavudStandaloneApplication app;
};
