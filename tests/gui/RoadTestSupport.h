#pragma once

// The start of the road tests: the application as started, its window on mix 1 of its
// in-process offline editor, and the independent python3-liblo clients of the mix
// (tests/scripts) that run beside it.

#include "StartedApplicationSupport.h"
#include "gui/config/UserMenu.h"
#include "gui/status/StatusScreen.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"
#include "server/RscOSCDeviceListAdvanced.h"

#include <functional>
#include <utility>

// The application with its window, the log lines of its run and a scratch folder for the
// peers' go files. Built after the test's scoped settings and before its components; the
// application shuts down, and the engine may be made again, when it goes.
struct RoadApplication
{
    // Checks in the test that the application has its window (false when it has none: the
    // test ends there). Then starts the offline editor, in the given user mode when there is
    // one, and checks in the test that the engine logs its start and that the window selects
    // output 1 of it and holds what ready asks (when given).
    bool open (juce::UnitTest& test, std::function<bool()> ready = {}, const juce::String& what = {},
               int technicianMode = 0)
    {
        test.expect (main != nullptr);
        if (main == nullptr)
            return false;

        auto& connection = main->getConnection();
        if (technicianMode > 0)
            connection.setTechnicianMode (technicianMode);
        connection.startOfflineEditor();

        test.expect (waitUntil ([&] { return log.countStartingWith ("CRITICAL: OfflineEditor Started") == 1; }),
                     "the engine logs its start");
        const bool opened = waitUntil ([&]
                                       {
                                           return connection.isOfflineEditor() && connection.getSelectedOutput() == 1
                                                  && (! ready || ready());
                                       });
        test.expect (opened, what + (opened ? juce::String() : "\n" + describeBinding()));
        if (opened && main->getUser() != nullptr)
            test.expect (waitUntilOwnMessagesHandled (*main), "the window handles what it sent itself");
        return true;
    }

    // Where the window's binding to the offline editor stands, and the lines of its road so far:
    // what a failed open reports, since the runner's tail of the log shows only its last lines.
    juce::String describeBinding() const
    {
        auto& connection = main->getConnection();
        auto* mix = main->getUser();
        juce::String text;
        text << "offline editor " << (int) connection.isOfflineEditor() << ", connected " << (int) connection.isConnected()
             << ", output " << connection.getSelectedOutput() << ", target " << connection.getTargetAddress().toString()
             << ", mix " << (mix != nullptr ? mix->getName() + " with " + juce::String (mix->getChannelSettingsList().size()) + " channels"
                                           : juce::String ("none"))
             << "; the road's lines:";
        for (auto& line : log.getLines())
            for (auto* key : { "OfflineEditor", "Switched user", "Unknown user", "Connection changed", "Refused",
                               "SwitchUser", "disconnect", "Timeout" })
                if (line.contains (key))
                {
                    text << "\n    " << line.substring (0, 200);
                    break;
                }
        return text;
    }

    // CONFIG > INFO as the user opens it: checks in the test that the page shows and gives it
    // (null when the window has none).
    StatusScreen* openInfoPage (juce::UnitTest& test)
    {
        auto& menu = main->getUserMenu();
        main->setCurrentScreen (MainVORNAappComponent::configScreen);
        test.expect (waitUntil ([&] { menu.refreshState (true); return menu.isShowing() && menu.getInfoTabButton().isVisible(); }),
                     "CONFIG shows its INFO tab");
        menu.getInfoTabButton().triggerClick();

        auto* page = menu.getStatusScreen();
        test.expect (page != nullptr && waitUntil ([page] { return page->isShowing(); }), "the INFO page shows");
        return page;
    }

    // The window holds its record of mix 1.
    bool holdsMix() const { return main->getUser() != nullptr; }

    // The window's record of mix 1 holds channel N.
    bool holdsChannel (int number) const
    {
        auto* mix = main->getUser();
        return mix != nullptr && mix->getChannelSettingsList().getChannelByNumber (number) != nullptr;
    }

    // Shuts the application down before the test's own last steps.
    void shutdown() { started.app.shutdown(); }

    // A file in the scratch folder, for a peer to wait on.
    juce::File file (const juce::String& name) const { return temp.get().getChildFile (name); }

    LogCapture log;
    ScopedTempFolder temp;
    StartedApplication started;
    MainVORNAappComponent* const main = started.getMain();
};

// What read gives of the engine's mix 1; the value of an empty result when the engine or the
// mix is not there, or when the engine's changes kept the users busy past the hold's limit.
// Read under the exclusive hold, as the engine's workers change the settings meanwhile.
template <typename Read>
auto readEngineMix (Read read) -> decltype (read (std::declval<RscUser&>()))
{
    decltype (read (std::declval<RscUser&>())) result {};
    BinauralMonitor::withExistingInstance ([&] (BinauralMonitor& engine)
    {
        const RscUserList::UsersExclusiveHold hold (&engine.getUserList());
        if (! hold.isEntered())
            return;

        if (auto* user = engine.getUserList().getUserForMix (1))
            result = read (*user);
    });
    return result;
}

// A python3-liblo client of the engine from tests/scripts, run for the length of the test.
// Each prints one JSON object as its last line when it ends.
struct RoadPeer
{
    // A peer that a failed test leaves waiting for its go file goes with the test.
    ~RoadPeer()
    {
        if (process.isRunning())
            process.kill();
    }

    bool start (const juce::String& script, const juce::StringArray& arguments)
    {
        juce::StringArray command { "/usr/bin/python3", juce::String (VORNA_TEST_SCRIPTS "/") + script };
        command.addArray (arguments);
        name = script;
        return process.start (command);
    }

    // Whether the engine holds a client of the identifier within the time.
    static bool isClientOfEngine (const juce::String& ident, int timeoutMs = generousWaitMs)
    {
        return waitUntil ([&]
                {
                    bool known = false;
                    BinauralMonitor::withExistingInstance ([&] (BinauralMonitor& engine)
                    {
                        known = engine.getDeviceList() != nullptr && engine.getDeviceList()->hasDevice (ident);
                    });
                    return known;
                }, timeoutMs);
    }

    // Waits for the peer to end, then reads its output: all of it (for failure messages) and
    // the JSON object of its last line. False when it did not end in time. The bound outlasts
    // the 120 s that the peers wait for each of their steps, so that a slow answer to the
    // peer is read as what the peer saw, not as a peer that did not end.
    bool finish (int timeoutMs = 3 * generousWaitMs)
    {
        bool ended = false;
        const auto lines = juce::StringArray::fromLines (readChildOutputWithin (process, "the peer " + name, timeoutMs, ended).trim());
        output = lines.joinIntoString ("\n");
        result = ended ? juce::JSON::parse (lines[lines.size() - 1]) : juce::var();
        return ended;
    }

    TestChildProcess process;
    juce::String name;
    juce::String output;
    juce::var result;
};
