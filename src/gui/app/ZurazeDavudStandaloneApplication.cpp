#include "ZurazeDavudStandaloneApplication.h"


#include "BuiltInUnitTests.h"
#include "MainVORNAappComponent.h"
#include "OpenedLinks.h"
#include "StandaloneFilterWindow.h"
#include "engine/BinauralMonitor.h"
#include "messaging/AppSettings.h"
#include "messaging/OSCServer.h"
#include "messaging/OscMsgSender.h"
#include "messaging/TimedFileLogger.h"
#include "messaging/VornaLog.h"
#include "platform/QuitSignals.h"
#include "platform/SingleInstance.h"

namespace
{
    // What the test mode leaves for the end of the process: kept reachable, so that the leak
    // checker does not report exactly these two.
    std::vector<void*> keptUntilExit;
}

ZurazeDavudStandaloneApplication::ZurazeDavudStandaloneApplication() = default;

ZurazeDavudStandaloneApplication::~ZurazeDavudStandaloneApplication()
{
    mainWindow.reset();
}

juce::StringArray ZurazeDavudStandaloneApplication::splitCommandLine (const juce::String& commandLine)
{
    juce::StringArray words;
    juce::String word;
    bool quoted = false;

    for (auto c : commandLine)
    {
        if (c == '"')
        {
            quoted = ! quoted;
            word += c;
        }
        else if (! quoted && (c == ' ' || c == '\n' || c == '\r' || c == '\t'))
        {
            if (word.isNotEmpty())
                words.add (word);
            word.clear();
        }
        else
        {
            word += c;
        }
    }

    if (word.isNotEmpty())
        words.add (word);

    return words;
}

ZurazeDavudStandaloneApplication::StartMode ZurazeDavudStandaloneApplication::getStartMode (const juce::StringArray& words)
{
    if (! words.contains ("UNITTESTS"))
        return StartMode::normal;

    return words.contains ("ASSERTONFAILURE") ? StartMode::unitTestsAssertingOnFailure : StartMode::unitTests;
}

int ZurazeDavudStandaloneApplication::runUnitTestMode (bool assertOnFailure)
{
    OscMsgSender::getInstance();
    const bool passed = runUnitTestsWithJUnitReport (assertOnFailure);

    // The engine stays undeleted, but its threads end here: running on into the process's
    // end they would use the framework's statics while those are destroyed.
    auto* engine = BinauralMonitor::releaseInstance();
    if (engine != nullptr)
        engine->stopWithoutSaving();

    keptUntilExit.push_back (engine);
    OscMsgSender::stopInstanceBeforeExit();

    return getUnitTestExitCode (passed);
}

void ZurazeDavudStandaloneApplication::initialise (const juce::String& commandLine)
{
    BinauralMonitor::setUnitTestRun ([] (bool assertOnFailure) { runUnitTestsWithJUnitReport (assertOnFailure); });

    const auto mode = getStartMode (splitCommandLine (commandLine));

    if (mode != StartMode::normal)
    {
        setApplicationReturnValue (runUnitTestMode (mode == StartMode::unitTestsAssertingOnFailure));
        quit();
        return;
    }

    if (standaloneServices)
    {
        instanceChannel = SingleInstance::claim ([this] (const juce::String& line) { anotherInstanceStarted (line); });

        if (instanceChannel == nullptr)
        {
            SingleInstance::sendToRunningInstance (commandLine);
            quit();
            return;
        }

        quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });
    }

    running = true;
    openMainWindow();

    engine = BinauralMonitor::getInstance();
    if (engine != nullptr)
        engine->start();
}

void ZurazeDavudStandaloneApplication::openMainWindow()
{
    mainWindow = std::make_unique<StandaloneFilterWindow> (getApplicationName());
    mainWindow->setTitleBarButtonsRequired (juce::DocumentWindow::allButtons, false);
    mainWindow->setResizable (true, false);
    mainWindow->setUsingNativeTitleBar (true);
}

void ZurazeDavudStandaloneApplication::shutdown()
{
    if (! running)
        return;

    running = false;

    if (engine != nullptr)
    {
        engine->stop();
        BinauralMonitor::deleteInstance();
        engine = nullptr;
    }

    // The window's dialogs (an open IP CONNECT among them) go with its screens, before the
    // framework shuts down.
    mainWindow.reset();
    quitSignals.reset();
    instanceChannel.reset();

    // The process ends after this: the settings backup on the sender's thread ends before
    // the settings are saved (an application built inside a test process leaves it running).
    if (standaloneServices)
        OscMsgSender::stopInstanceBeforeExit();
    saveAppSettingsAtShutdown();

    // Later lines go to the platform's debug output; a logger that is not the
    // application's own (a test runner's) stays.
    if (dynamic_cast<TimedFileLogger*> (juce::Logger::getCurrentLogger()) != nullptr)
        juce::Logger::setCurrentLogger (nullptr);
}

void ZurazeDavudStandaloneApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    VornaLog::write (commandLine);
}

void ZurazeDavudStandaloneApplication::systemRequestedQuit()
{
    quit();
}

void ZurazeDavudStandaloneApplication::resumed()
{
    logResumed();
}

void ZurazeDavudStandaloneApplication::unhandledException (const std::exception*, const juce::String& sourceFile,
                                                           int lineNumber)
{
    VornaLog::write ("Error: " + sourceFile + " " + juce::String (lineNumber));
}

void ZurazeDavudStandaloneApplication::handleOpenedLink (const juce::URL& url)
{
    if (mainWindow != nullptr)
        OpenedLinks::handle (url, mainWindow->getContent());
}
