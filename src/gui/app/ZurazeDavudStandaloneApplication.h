#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class BinauralMonitor;
class QuitSignals;
class SingleInstance;
class StandaloneFilterWindow;

// The application object. At start it either runs the built-in unit tests (the word
// "UNITTESTS" on the command line) and ends, or opens the first window and then creates
// and starts the in-process engine. At shut-down it stops and deletes the engine, then the
// window. One instance runs per user: a later launch hands its command line over.
class ZurazeDavudStandaloneApplication : public juce::JUCEApplication
{
public:
    ZurazeDavudStandaloneApplication();
    ~ZurazeDavudStandaloneApplication() override;

    const juce::String getApplicationName() override { return applicationName; }
    const juce::String getApplicationVersion() override { return applicationVersion; }

    // The framework's own single-instance check locks a file in /var/tmp that is shared by
    // every user of the machine; the per-user channel (SingleInstance) decides instead.
    bool moreThanOneInstanceAllowed() override { return true; }

    // One instance per user, as moreThanOneInstanceAllowed would say without the above.
    static constexpr bool singleInstance = true;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void suspended() override {}
    void resumed() override;
    void unhandledException (const std::exception*, const juce::String& sourceFile, int lineNumber) override;
    void memoryWarningReceived() override {}

    // A link or file that the platform asks the running application to open.
    virtual void handleOpenedLink (const juce::URL& url);

    //==============================================================================
    // Words at blanks, line feeds, carriage returns and tabs; a double-quoted stretch,
    // quotes included, stays one word.
    static juce::StringArray splitCommandLine (const juce::String& commandLine);

    enum class StartMode
    {
        normal,
        unitTests,
        unitTestsAssertingOnFailure
    };

    // "UNITTESTS" (exact) runs the tests, with "ASSERTONFAILURE" (exact) asserting.
    static StartMode getStartMode (const juce::StringArray& words);

    // The test mode: the report, then the engine and the sender are left for the end of the
    // process. Returns the exit code: 0 when every test passed, else 1.
    static int runUnitTestMode (bool assertOnFailure);

    // 0 when every test passed, else 1 (a failed run must not look like a passed one).
    static int getUnitTestExitCode (bool allPassed) noexcept { return allPassed ? 0 : 1; }

    // Without the platform parts (single-instance channel, quit signals): for tests.
    void setStandaloneServices (bool enabled) noexcept { standaloneServices = enabled; }

    StandaloneFilterWindow* getMainWindow() const noexcept { return mainWindow.get(); }
    BinauralMonitor* getEngine() const noexcept { return engine; }

    static constexpr const char* applicationName = "VORNAapp";
    static constexpr const char* applicationVersion = "5.6.12";

private:
    void openMainWindow();

    std::unique_ptr<StandaloneFilterWindow> mainWindow;
    BinauralMonitor* engine = nullptr;
    std::unique_ptr<SingleInstance> instanceChannel;
    std::unique_ptr<QuitSignals> quitSignals;
    bool standaloneServices = juce::JUCEApplicationBase::isStandaloneApp();
    bool running = false;

    JUCE_DECLARE_NON_COPYABLE (ZurazeDavudStandaloneApplication)
};
