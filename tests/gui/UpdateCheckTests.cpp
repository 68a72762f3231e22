// The update check against python's http.server on 127.0.0.1 serving "/OTA/updates.ppf":
// the timer intervals of each road, the weekly application message, the firmware key of
// the unit's branch and mode, and a download that is no update list keeping the stored copy.

#include "AppSettingScopes.h"
#include "GuiTestSupport.h"
#include "gui/app/UpdateCheck.h"
#include "gui/toolkit/UpdateInfo.h"
#include "messaging/AppSettings.h"
#include "messaging/CodeTexts.h"

namespace
{
    int findListenablePort (int from, int to)
    {
        for (int port = from; port < to; ++port)
        {
            juce::StreamingSocket probe;
            if (probe.createListener (port, "127.0.0.1"))
                return port;
        }
        return -1;
    }

    // python3 -m http.server's handler over a folder with "OTA/".
    struct OtaServer
    {
        OtaServer()
        {
            for (auto* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
                unsetenv (name);

            port = findListenablePort (11100, 11200);
            folder.get().getChildFile ("OTA").createDirectory();
            process.start (juce::StringArray { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/update_server.py",
                                               juce::String (port), folder.get().getFullPathName() });
            // READY is exactly the five bytes read, and the zeroed buffer of 16 ends the text. The
            // read waits for the script's first output, so the constructor does not return before
            // the script has spoken or ended; in the second case ready stays false.
            char line[16] = {};
            process.readProcessOutput (line, 5);
            ready = juce::String (line).startsWith ("READY");
        }

        // Runs before the members are destroyed, so the server is stopped while its folder still
        // exists.
        ~OtaServer()
        {
            process.kill();
            process.waitForProcessToFinish (5000);
        }

        juce::String host() const { return "http://127.0.0.1:" + juce::String (port); }
        juce::File file() const { return folder.get().getChildFile ("OTA").getChildFile ("updates.ppf"); }

        // Writes the pairs as a property file with a PROPERTIES root, the form a real list has.
        // The whole file is replaced, so a key of an earlier offer is gone unless it is offered
        // again.
        void offer (std::initializer_list<std::pair<juce::String, juce::String>> values) const
        {
            juce::PropertySet set;
            for (auto& v : values)
                set.setValue (v.first, v.second);
            file().replaceWithText (set.createXml ("PROPERTIES")->toString());
        }

        ScopedTempFolder folder;
        TestChildProcess process;
        int port = -1;
        bool ready = false;
    };

    // One window's check with its warnings.
    struct UpdateCheckWindow
    {
        // The unit's version 5.6.10 is what the cases measure offers against: 5.7.1 is newer,
        // 5.6.10 is equal and 5.6.0 is older. The element gets only the address of the tree, which
        // stays a member of this window.
        explicit UpdateCheckWindow (int mode = 40, int deviceType = 1000)
        {
            connection.setTechnicianMode (mode);
            connection.setDeviceType (deviceType);
            connection.setUnitVersion (5, 6, 10);
            element.setStatusXml (&tree);
        }

        // The tree is declared after the element and so destroyed before it; without this the
        // element would be left pointing at a dead tree.
        ~UpdateCheckWindow() { element.setStatusXml (nullptr); }

        // Adds a new Status child on each call, so call it once for a window, and before the step
        // that is to see the branch. The tree owns the new elements.
        void setBranch (const juce::String& branch)
        {
            auto* updates = tree.createNewChildElement ("Status")->createNewChildElement ("Reporter");
            updates->setAttribute ("Name", "Updates");
            updates->setAttribute ("OTA_branch", branch);
        }

        // The download may start once a minute on the program clock.
        static void passTheMinute() { VornaTime::advanceForTesting (61000); }

        // False while no task exists, so a step has to have created one first. True says only that
        // the thread has ended, not that the download succeeded.
        bool waitForAttempt() const
        {
            return waitUntil ([this] { return check.getTask() != nullptr && ! check.getTask()->isThreadRunning(); });
        }

        // Creation, the attempt, and the step after it.
        int runOnce()
        {
            // The clock moves on first, so an attempt made by an earlier window does not hold this
            // one back.
            passTheMinute();
            const int first = check.step();
            // The negated interval can match none of the expected ones, so the caller's comparison
            // fails and its message still shows what the first step returned.
            if (first != UpdateCheck::afterCreateMs || ! waitForAttempt())
                return -first;
            return check.step();
        }

        RecordingConnection connection;
        // The order of the members matters: the element takes the connection's address, and the
        // check takes the element and a callback that writes to the warnings. Each is built after
        // what it uses and destroyed before it.
        TestElement element { nullptr, nullptr, &connection };
        juce::XmlElement tree { "VORNA:gorvel" };
        juce::StringArray warnings;
        UpdateCheck check { element, [this] (const juce::String& text) { warnings.add (text); } };
    };
}

// All cases share one server, the application settings and the stored list, and they run in order.
// The second case, for instance, still uses the list with 5.7.0 that the first one offered.
class UpdateCheckTests : public juce::UnitTest
{
public:
    UpdateCheckTests() : juce::UnitTest ("Update check", "gui") {}

    void runTest() override
    {
        OtaServer server;
        const ScopedAppSetting host (UpdateInfoKeys::updateServerHost, server.host());
        const ScopedAppSetting page (UpdateInfoKeys::appDownloadPage, "https://vorna.example/app");
        const ScopedAppSetting lastWarning ("LastVersionWarning", {});
        const auto appKey = UpdateCheck::getApplicationKey();
        const auto page404 = server.host() + "/OTA/updates.ppf";

        beginTest ("a newer application: the warning once, the week's stamp stored, the list kept");
        {
            expect (server.ready);
            server.offer ({ { appKey, "5.7.0" }, { "JQZ_VORNA:gorvel", "5.6.10" } });
            // The flag belongs to the class and outlives a window, so it is cleared here to make
            // the expectation below depend on this run alone.
            UpdateCheck::clearNewerAppFlagForTesting();
            LogCapture log;
            UpdateCheckWindow window;

            // The offered firmware 5.6.10 equals the unit's version, so only the application may
            // warn. Joining the warnings checks their number as well as their text: a second one
            // would add a "|".
            expectEquals (window.runOnce(), UpdateCheck::afterFinishMs);
            expectEquals (window.warnings.joinIntoString ("|"),
                          juce::String ("Newer VORNA:app version 5.7.0 is available on https://vorna.example/app."));
            expect (UpdateCheck::isNewerAppAvailable());
            expect (getAppSettings()->getValue ("LastVersionWarning").isNotEmpty());
            expect (log.getLines().contains ("CRITICAL: Available App version is 5.7.0"));
            expectEquals (getUpdateInfo()->getValue (appKey), juce::String ("5.7.0"));
            expect (hasUpdateInfoFromWeb());
            expect (! UpdateCheck::getDownloadFile().exists());
        }

        beginTest ("a warning three days ago: the date four days on is logged instead");
        {
            const auto threeDaysAgo = juce::Time::getCurrentTime() - juce::RelativeTime::days (3);
            getAppSettings()->setValue ("LastVersionWarning", threeDaysAgo.toISO8601 (false));
            // Parsed back from the same text that was stored, so any precision lost in writing it
            // is lost here too. Three days ago plus seven days is the date four days ahead.
            const auto next = juce::Time::fromISO8601 (threeDaysAgo.toISO8601 (false)) + juce::RelativeTime::days (7);
            LogCapture log;
            UpdateCheckWindow window;

            expectEquals (window.runOnce(), UpdateCheck::afterFinishMs);
            expect (window.warnings.isEmpty());
            expect (log.getLines().contains ("INFO: New version available. Showing info about this on "
                                             + next.toString (true, true, false, true)),
                    log.getLines().joinIntoString ("\n"));
        }

        beginTest ("an equal application version is only logged");
        {
            // With the stamp gone the weekly pause cannot be what keeps the warning away; only the
            // comparison of the versions can.
            getAppSettings()->removeValue ("LastVersionWarning");
            server.offer ({ { appKey, "5.6.12" } });
            LogCapture log;
            UpdateCheckWindow window;

            expectEquals (window.runOnce(), UpdateCheck::afterFinishMs);
            expect (window.warnings.isEmpty());
            expect (log.getLines().contains ("CRITICAL: Available App version is 5.6.12"));
        }

        beginTest ("firmware: the branch's key, shown from mode 40, only logged in mode 30");
        {
            const auto tirne = getDeviceTypeName (5000, false);
            // The two keys lead to different results: the preview key gives 5.7.1, newer than the
            // unit's 5.6.10, while the plain key would give 5.6.0 and no warning. No application
            // key is offered, so a warning can only concern the firmware.
            server.offer ({ { "JQZ_preview_" + tirne, "5.7.1" }, { "JQZ_" + tirne, "5.6.0" } });

            for (int mode : { 40, 30 })
            {
                LogCapture log;
                UpdateCheckWindow window (mode, 5000);
                window.setBranch ("preview");

                expectEquals (window.runOnce(), UpdateCheck::afterFinishMs);
                expect (log.getLines().contains ("CRITICAL: Available JQZ version is 5.7.1"), juce::String (mode));
                expectEquals (window.warnings.size(), mode == 40 ? 1 : 0);
                if (mode == 40)
                    expect (window.warnings[0].startsWith ("Newer JQZ version 5.7.1 is available on "));
            }
        }

        beginTest ("a missing list: the server's code logged and an hour's wait");
        {
            // The server still answers, so the attempt counts as finished and gets afterFinishMs,
            // not the interval of a failed connection.
            server.file().deleteFile();
            LogCapture log;
            UpdateCheckWindow window;

            expectEquals (window.runOnce(), UpdateCheck::afterFinishMs);
            expect (log.getLines().contains ("INFO: Seems " + page404 + " is not reachable. Error Code: 404"),
                    log.getLines().joinIntoString ("\n"));
        }

        beginTest ("an error page or a cut file served with 200 keeps the stored copy");
        {
            // The first body is well-formed but holds no property list; the second breaks off
            // inside a value, after a key and the start of a version that look usable.
            const char* bodies[] = { "<html><body>Maintenance</body></html>",
                                     "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"JQZ_VORNA:gorvel\" val=\"5.9" };

            for (auto* body : bodies)
            {
                // Stored afresh for each body, so the second pass does not lean on the first.
                // 5.8.0 is newer than the unit's 5.6.10, so the empty warnings also show that the
                // kept copy is not reported after a refused download.
                juce::PropertySet good;
                good.setValue ("JQZ_VORNA:gorvel", "5.8.0");
                storeUpdateInfo (good);
                server.file().replaceWithText (body);

                LogCapture log;
                UpdateCheckWindow window;
                expectEquals (window.runOnce(), UpdateCheck::afterFinishMs);
                expectEquals (getUpdateInfo()->getValue ("JQZ_VORNA:gorvel"), juce::String ("5.8.0"), body);
                expect (window.warnings.isEmpty());
            }
        }

        beginTest ("no server: 300000 ms after a connection that gave no stream, 5000 ms while it connects");
        {
            // Nothing listens on this port, so the first connection is refused; the second half
            // binds the same port and leaves connections unanswered.
            const int silent = findListenablePort (11200, 11300);
            {
                const ScopedAppSetting nobody (UpdateInfoKeys::updateServerHost, "http://127.0.0.1:" + juce::String (silent));
                UpdateCheckWindow window;
                expectEquals (window.runOnce(), UpdateCheck::afterFailureMs);
            }

            // A listener that never answers keeps the task connecting.
            juce::StreamingSocket listener;
            expect (listener.createListener (silent, "127.0.0.1"));
            const ScopedAppSetting hanging (UpdateInfoKeys::updateServerHost, "http://127.0.0.1:" + juce::String (silent));
            UpdateCheckWindow window;
            UpdateCheckWindow::passTheMinute();
            expectEquals (window.check.step(), UpdateCheck::afterCreateMs);
            // A step taken before the thread runs could see a task that has not begun, so the test
            // waits before asking for the connecting interval.
            expect (waitUntil ([&] { return window.check.getTask()->isThreadRunning(); }));
            expectEquals (window.check.step(), UpdateCheck::whileConnectingMs);
            expect (window.waitForAttempt());
            expectEquals (window.check.step(), UpdateCheck::afterFailureMs);
        }

        beginTest ("without a configured host nothing is downloaded");
        {
            const ScopedAppSetting none (UpdateInfoKeys::updateServerHost, {});
            UpdateCheckWindow window;
            // runOnce() does not fit here: it expects a first step that creates a task, and this
            // one must not.
            expectEquals (window.check.step(), UpdateCheck::afterFinishMs);
            expect (window.check.getTask() == nullptr);
        }

        closeUpdateInfo();
    }
};

// Constructing the object enters it in JUCE's list of unit tests, from which the runner takes it.
static UpdateCheckTests updateCheckTests;
