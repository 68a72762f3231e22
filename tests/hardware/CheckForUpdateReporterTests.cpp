/*
 * Steps download reporters by hand under a frozen program clock and checks the XML report a step
 * returns, together with the log and the files kept below a temporary unit root. The answers come
 * from a python HTTP server, from a port nobody listens on, or from a socket on which the test
 * itself answers. One step starts a download and a later one evaluates it, so the tests keep
 * stepping until no download is left. The next check is due only after five minutes, which the
 * tests pass by advancing the clock.
 */
#include "HardwareTestSupport.h"
#include "devices/DeviceTestHelpers.h"
#include "hardware/VORNAdownloadReporter.h"
#include "messaging/CodeTexts.h"
#include "messaging/SerialNumbers.h"

#include <utility>

namespace
{
    // The first loopback TCP port in the range that can be listened on now, or -1.
    int findFreeTcpPort (int from, int to)
    {
        // The probe is destroyed at the end of its pass, which closes the port again before the
        // caller gets its number. The tests use the result both for a server to listen on and as
        // an address that refuses connections. The upper bound is excluded: 10900 and 11000 try
        // 10900 up to 10999.
        for (int port = from; port < to; ++port)
        {
            juce::StreamingSocket probe;
            if (probe.createListener (port, "127.0.0.1"))
                return port;
        }
        return -1;
    }

    // The update server of the tests: python's HTTP server on 127.0.0.1.
    struct UpdateServer
    {
        // The constructor reads five bytes, the length of "READY", and the zeroed buffer keeps
        // them terminated. Anything else from the script leaves ready false, which the tests check
        // before they rely on the server.
        UpdateServer()
        {
            port = findFreeTcpPort (10900, 11000);
            process.start (juce::StringArray { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/update_server.py",
                                               juce::String (port), folder.get().getFullPathName() });
            char line[16] = {};
            process.readProcessOutput (line, 5);
            ready = juce::String (line).startsWith ("READY");
        }

        // The process has to end in the destructor's body: the members are destroyed after it, and
        // the folder being served goes with them.
        ~UpdateServer()
        {
            process.kill();
            process.waitForProcessToFinish (generousWaitMs);
        }

        // The path follows the port number directly, so it must begin with "/".
        juce::URL url (const juce::String& path) const
        {
            return juce::URL ("http://127.0.0.1:" + juce::String (port) + path);
        }

        // An update-information file (XML property file) offering the version to this unit.
        void offer (const juce::String& version) const
        {
            // The first key is built from the type of this unit's own serial. The second entry
            // carries the higher version 9.9.9 under another key, so a reporter that took the
            // highest version instead of its own entry would fail the comparisons with 5.6.13.
            juce::PropertySet values;
            values.setValue ("JQZ_" + getDeviceTypeName (getDeviceTypeFromSerial (getOwnSerial())), version);
            values.setValue ("JQZ_VORNA:lostrepane", "9.9.9");
            folder.get().getChildFile ("updates.ppf").replaceWithText (values.createXml ("PROPERTIES")->toString());
        }

        // Declared before the process, because the constructor passes its path to the script and
        // because members are destroyed in reverse order.
        ScopedTempFolder folder;
        TestChildProcess process;
        int port = -1;
        bool ready = false;
    };

    struct TestUpdateReporter : public CheckForUpdateReporter
    {
        using CheckForUpdateReporter::CheckForUpdateReporter;
        // A test that leaves usb unset hands out an empty juce::File, for which the USB attributes
        // are expected to be empty.
        juce::File getRemovableMediaFolder() override { return usb; }
        juce::File usb;
    };

    // A reporter whose check for a due download, in the run the test arms, first lets the
    // answer of a one-request HTTP server of the test go out and waits for the download to
    // finish: a download that ends between the run's look at it and that check.
    struct LateFinishReporter : public CheckForUpdateReporter
    {
        using CheckForUpdateReporter::CheckForUpdateReporter;

        bool isTimeToCheck() override
        {
            // Acts only when a test has armed answerFirst and a download is still running. In
            // other runs the base class decides alone.
            if (answerFirst != nullptr && download != nullptr && ! download->isFinished())
            {
                // The exchange clears the member before the call, so the answer goes out once and
                // a test can tell from the null member that this point was reached.
                std::exchange (answerFirst, nullptr)();
                // Only with the download finished does the base class get to judge whether a new
                // check is due, which is the order of events under test.
                waitUntil ([this] { return download->isFinished(); });
            }
            return CheckForUpdateReporter::isTimeToCheck();
        }

        std::function<void()> answerFirst;
    };

    // Steps until the running download has been evaluated. The wait outlasts the transfer's
    // own 10 s limit: on a busy machine a wait of just as long ended before the transfer did.
    std::unique_ptr<juce::XmlElement> stepUntilEvaluated (CheckForUpdateReporter& reporter)
    {
        // The condition itself does the stepping, so at least one step is made, and that one may
        // also start a due download. The report returned is that of the last step, the one after
        // which the reporter no longer holds a download.
        std::unique_ptr<juce::XmlElement> report;
        waitUntil ([&] { report = step (reporter); return ! reporter.hasDownload(); });
        return report;
    }
}

class CheckForUpdateReporterTests : public juce::UnitTest
{
public:
    CheckForUpdateReporterTests() : juce::UnitTest ("CheckForUpdateReporter", "hardware") {}

    void runTest() override
    {
        // Lives for the whole run, so the global device configuration is put back after the last
        // test.
        const ScopedGlobalDeviceConfigRestore restore;

        beginTest ("the download status texts, and a report of local packages only before the first download");
        {
            // A plain reporter that was given no download reports the error text as its status.
            VORNAdownloadReporter plain (VORNAdownloadReporter::plainReportName, 1000);
            expectEquals (step (plain)->getStringAttribute ("Status"), juce::String ("ERROR!"));
            expectEquals (plain.getName(), juce::String ("UpdateDownload"));

            const ScopedUnitRoot root;
            ScopedFrozenClock clock;
            // The port is free and nothing listens on it, so this source cannot add update
            // attributes to the report.
            const int closed = findFreeTcpPort (11000, 11100);
            TestUpdateReporter reporter (juce::Array<juce::URL> { juce::URL ("http://127.0.0.1:" + juce::String (closed) + "/u.ppf") });
            auto report = step (reporter);
            expectEquals (report->getNumAttributes(), 5, "the name and the four package attributes");
            // The attributes must be present although empty. getStringAttribute gives an empty
            // text for a missing attribute too, hence the separate hasAttribute.
            for (auto* key : { "InternalUpdateZIP", "InternalUpdateVORNAupdate2", "USBUpdateZIP", "USBUpdateVORNAupdate2" })
                expect (report->hasAttribute (key) && report->getStringAttribute (key).isEmpty(), key);
        }

        beginTest ("local packages: the first visible file of its kind, not in sub-folders");
        {
            const ScopedUnitRoot root;
            ScopedFrozenClock clock;
            const ScopedTempFolder usb;
            // The first two files must be passed over, one for its leading dot and one for its
            // sub-folder, which leaves JQZ_5_6_13.zip as the internal ZIP. The stick's package
            // shows that a ZIP there needs no "JQZ_" at its start.
            root.file ("/home/root/downloads/.JQZ_hidden.zip", "");
            root.file ("/home/root/downloads/sub/JQZ_deep.zip", "");
            root.file ("/home/root/downloads/JQZ_5_6_13.zip", "");
            root.file ("/home/root/downloads/unit.VORNAupdate2", "");
            usb.get().getChildFile ("stick.zip").create();

            // What becomes of this download does not matter: the packages are already expected in
            // the report of the first step.
            TestUpdateReporter reporter (juce::Array<juce::URL> { juce::URL ("http://127.0.0.1:1/u.ppf") });
            reporter.usb = usb.get();
            auto report = step (reporter);
            expectEquals (report->getStringAttribute ("InternalUpdateZIP"), UnitPaths::get ("/home/root/downloads/JQZ_5_6_13.zip").getFullPathName());
            expectEquals (report->getStringAttribute ("InternalUpdateVORNAupdate2"), UnitPaths::get ("/home/root/downloads/unit.VORNAupdate2").getFullPathName());
            expectEquals (report->getStringAttribute ("USBUpdateZIP"), usb.get().getChildFile ("stick.zip").getFullPathName());
            expectEquals (report->getStringAttribute ("USBUpdateVORNAupdate2"), juce::String());
        }

        beginTest ("against an HTTP server: a newer version, the same version, an error page keeps the previous values");
        {
            UpdateServer server;
            expect (server.ready, "the server runs");
            const ScopedUnitRoot root;
            ScopedFrozenClock clock;
            LogCapture log;

            server.offer ("5.6.13");
            // The query belongs to the address and shows up in the announcement in the log, but it
            // must not get into the package address derived from it.
            TestUpdateReporter reporter (juce::Array<juce::URL> { server.url ("/updates.ppf?unit=ZJ") });
            auto report = stepUntilEvaluated (reporter);
            expectEquals (report->getStringAttribute ("AvailableJQZ"), juce::String ("5.6.13"));
            expectEquals (report->getIntAttribute ("UpdateAvailable"), 1);
            // The package address is built from the source and the version: the file name of the
            // source and its query are dropped, and the dots become underscores, so 5.6.13 gives
            // JQZ_2ndGen_5_6_13.zip in the same place on the server.
            expectEquals (report->getStringAttribute ("OTA_URL"), "http://127.0.0.1:" + juce::String (server.port) + "/JQZ_2ndGen_5_6_13.zip");
            expect (report->getStringAttribute ("SpecificJQZ").startsWith ("JQZ_VORNA"));
            expectEquals (log.countStartingWith ("INFO: Checking http://127.0.0.1:" + juce::String (server.port) + "/updates.ppf?unit=ZJ next."), 1);

            // The frozen clock has not moved since the last check, so this step must not start a
            // download.
            step (reporter);
            expect (! reporter.hasDownload(), "the next check waits five minutes");

            server.offer ("5.6.12");
            // Five minutes are 300000 ms, and the extra millisecond puts the clock past them. The
            // step that follows starts the download, and the loop after it waits for its
            // evaluation.
            clock.advance (300001);
            step (reporter);
            report = stepUntilEvaluated (reporter);
            expectEquals (report->getIntAttribute ("UpdateAvailable"), 0);
            expectEquals (report->getStringAttribute ("OTA_URL"), "http://127.0.0.1:" + juce::String (server.port) + "/JQZ_2ndGen_5_6_12.zip");

            // With the file gone the server can only answer with an error, which must not
            // overwrite the update information of 5.6.12 kept from the check before.
            server.folder.get().getChildFile ("updates.ppf").deleteFile();
            clock.advance (300001);
            step (reporter);
            report = stepUntilEvaluated (reporter);
            expectEquals (log.countStartingWith ("INFO: Seems "), 0, "the one line per source was spent on the announcement");
            expectEquals (report->getStringAttribute ("AvailableJQZ"), juce::String ("5.6.12"), "the kept file is read again");
            expect (report->getStringAttribute ("OTA_URL").endsWith ("JQZ_2ndGen_5_6_12.zip"));
            expect (UnitPaths::get (UnitPaths::updateInfo).loadFileAsString().contains ("5.6.12"));

            // The kept file is replaced in one step: when the copy beside it cannot be made it stays.
            server.offer ("5.6.20");
            // Creating a file below this path makes a folder of it, so the copy of that name
            // cannot be written. The offered 5.6.20 is therefore lost and 5.6.12 is reported
            // again, with one error in the log.
            root.file ("/tmp/.Update.ppf.part/blocked", "");
            clock.advance (300001);
            step (reporter);
            report = stepUntilEvaluated (reporter);
            expect (UnitPaths::get (UnitPaths::updateInfo).loadFileAsString().contains ("5.6.12"));
            expectEquals (report->getStringAttribute ("AvailableJQZ"), juce::String ("5.6.12"));
            expectEquals (log.countStartingWith ("ERROR: Could not keep the update information"), 1);
        }

        beginTest ("an update information larger than its reader takes is stopped there and leaves no file");
        {
            UpdateServer server;
            expect (server.ready, "the server runs");
            const ScopedUnitRoot root;
            ScopedFrozenClock clock;

            juce::PropertySet values;
            values.setValue ("JQZ_" + getDeviceTypeName (getDeviceTypeFromSerial (getOwnSerial())), "5.9.1");
            // The padding alone has the size of the limit, so the XML around it takes the body
            // over. The version 5.9.1 is part of the same body and would appear in the report if
            // the body were read after all.
            values.setValue ("Padding", juce::String::repeatedString ("x", (int) CheckForUpdateReporter::maxUpdateInfoBytes));
            server.folder.get().getChildFile ("updates.ppf").replaceWithText (values.createXml ("PROPERTIES")->toString());

            TestUpdateReporter reporter (juce::Array<juce::URL> { server.url ("/updates.ppf") });
            const auto report = stepUntilEvaluated (reporter);
            expect (! report->hasAttribute ("AvailableJQZ") || report->getStringAttribute ("AvailableJQZ") != "5.9.1");
            // Both places are looked at, the finished download and the partial file beside it,
            // since an aborted transfer could leave something in either.
            const auto downloaded = UnitPaths::get (UnitPaths::updateInfoDownload);
            expect (! downloaded.exists(), "nothing kept of the body");
            expect (! WebTransfers::getPartFile (downloaded).exists(), "no partial file");
        }

        beginTest ("a download that finishes just after the step's look at it is evaluated by the next step");
        {
            const ScopedUnitRoot root;
            ScopedFrozenClock clock;
            juce::StreamingSocket listener;
            const int port = findFreeTcpPort (11100, 11200);
            expect (listener.createListener (port, "127.0.0.1"));

            // The second source tells the outcomes apart: if the finished download were replaced
            // by the next one, 5.7.3 would not be reported, as only the first source delivers it.
            LateFinishReporter reporter (juce::Array<juce::URL> { juce::URL ("http://127.0.0.1:" + juce::String (port) + "/updates.ppf"),
                                                                  juce::URL ("http://127.0.0.1:1/second.ppf") });
            step (reporter);
            expect (reporter.hasDownload(), "the first step starts the download");

            // The download waits for its answer until the armed step has looked at it.
            expect (listener.waitUntilReady (true, generousWaitMs) == 1, "the download connects");
            // waitForNextConnection hands over ownership of the new socket, and the lambda below
            // uses it by reference while this scope lasts.
            std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
            expect (connection != nullptr);
            reporter.answerFirst = [&]
            {
                char request[4096];
                // The false lets the read return with what has arrived. Waiting for all 4096 bytes
                // would block, because the request is shorter and the client is itself waiting for
                // its answer.
                connection->read (request, (int) sizeof (request), false);
                juce::PropertySet values;
                values.setValue ("JQZ_" + getDeviceTypeName (getDeviceTypeFromSerial (getOwnSerial())), "5.7.3");
                const auto body = values.createXml ("PROPERTIES")->toString();
                // Content-Length has to be the number of UTF-8 bytes that are written, not of
                // characters, or the client would take the body for cut off or too long.
                const auto answer = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: "
                                    + juce::String ((int) body.getNumBytesAsUTF8()) + "\r\n\r\n" + body;
                connection->write (answer.toRawUTF8(), (int) answer.getNumBytesAsUTF8());
                connection->close();
            };
            step (reporter);
            expect (reporter.answerFirst == nullptr, "the armed step answered the download");
            const auto report = stepUntilEvaluated (reporter);
            expectEquals (report->getStringAttribute ("AvailableJQZ"), juce::String ("5.7.3"),
                          "the finished download was read, not replaced by the next source's");
        }

        beginTest ("two sources, the first unreachable: announced and reported once, then the second without announcement");
        {
            UpdateServer server;
            expect (server.ready, "the server runs");
            const ScopedUnitRoot root;
            ScopedFrozenClock clock;
            LogCapture log;
            server.offer ("5.7.2");

            // The ranges do not overlap: the server listens between 10900 and 10999, so the
            // address meant to be unreachable cannot be the server's.
            const juce::URL unreachable ("http://127.0.0.1:" + juce::String (findFreeTcpPort (11000, 11100)) + "/updates.ppf");
            TestUpdateReporter reporter (juce::Array<juce::URL> { unreachable, server.url ("/updates.ppf") });
            step (reporter);
            expectEquals (log.countStartingWith ("INFO: Checking " + unreachable.toString (true) + " next."), 1);
            auto report = stepUntilEvaluated (reporter);
            // No HTTP answer arrived, so the error code in the line is 0.
            expectEquals (log.countStartingWith ("INFO: Seems " + unreachable.toString (true) + " is not reachable. Error Code: 0"), 1);
            expect (! report->hasAttribute ("AvailableJQZ"));

            // The second source is not tried right after the failure but at the next due check.
            // The first step of the loop starts that download.
            clock.advance (300001);
            report = stepUntilEvaluated (reporter);
            expectEquals (report->getStringAttribute ("AvailableJQZ"), juce::String ("5.7.2"));
            expect (report->getStringAttribute ("OTA_URL").endsWith ("/JQZ_2ndGen_5_7_2.zip"));
            expectEquals (log.countStartingWith ("INFO: Checking "), 1, "no further announcement");
        }
    }
};

// Constructing the object enters it in juce::UnitTest's list of tests, from which a runner takes
// it.
static CheckForUpdateReporterTests checkForUpdateReporterTests;
