#pragma once

#include "TestHelpers.h"
#include "engine/BinauralMonitor.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/StandaloneFilterWindow.h"
#include "gui/app/ZurazeDavudStandaloneApplication.h"
#include "messaging/VornaTime.h"

// Waits until the window has handled what it sent itself so far. Starting the offline editor,
// the window sends itself "/Vq/control/autoconnect" for this machine's engine and handles it in
// turn with what it receives; handled after a test has pointed the window at another unit, it
// takes the window back to the engine. A "/Vq/control/UserToLog" sent the same way after it
// (the window logs its mix for it) marks the turn. Needs the window's mix.
inline bool waitUntilOwnMessagesHandled (MainVORNAappComponent& main)
{
    if (main.getUser() == nullptr)
        return false;

    LogCapture log;
    const juce::String marker ("CRITICAL: Output ");
    const int before = log.countStartingWith (marker);
    auto& connection = main.getConnection();
    connection.sendMessage (juce::IPAddress::local(), connection.getReceivePort(), oscpkt::Message ("/Vq/control/UserToLog"),
                            true, false, 0, true);
    return waitUntil ([&] { return log.countStartingWith (marker) > before; });
}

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

        // The window counts as on the offline editor as soon as it asked for it; the engine
        // makes its mixes afresh when it handles that request, seconds later on a loaded
        // machine, and undoes whatever a test did with the window or the engine before.
        LogCapture log;
        auto& connection = main->getConnection();
        connection.startOfflineEditor();
        return waitUntil ([&]
        {
            return log.countStartingWith ("CRITICAL: OfflineEditor Started") > 0 && connection.isOfflineEditor()
                && connection.getSelectedOutput() == 1;
        }) && (main->getUser() == nullptr || waitUntilOwnMessagesHandled (*main));
    }

    ZurazeDavudStandaloneApplication app;
};
