// The over-the-air update behind its progress window (under Xvfb), against a python3
// http.server on 127.0.0.1 that stands for the processor's upload service and the package
// source: the window, the progress bands, the requests in their order with the package as
// the unit receives it, the abort, the failure texts, and the package file removed after
// every run.

#include "SnapshotSupport.h"
#include "TestHelpers.h"
#include "gui/app/ConfirmationDialogComponent.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/factory/JQZUpdateDownloadAndUpload.h"
#include "hardware/FactoryFiles.h"
#include "hardware/FirmwareTestSupport.h"

#include <cmath>

namespace
{
    // The update with what it showed: every progress value it took and its confirmations.
    class RecordingUpdate : public JQZUpdateDownloadAndUpload
    {
    public:
        // Confirmations go into a list, so the cases can compare their exact text. The short waits
        // let a whole install run through in a moment, where the standard ones take 10 s before
        // the first step and 1 s for each further step.
        RecordingUpdate()
        {
            setConfirmationSink ([this] (const juce::String& text)
            {
                // The update's thread and the test's thread both touch the recorded lists, so
                // every access goes through this lock.
                const juce::ScopedLock sl (recordLock);
                confirmations.add (text);
            });

            Timing t;
            t.requestTimeoutMs = 10000;
            t.abortRequestTimeoutMs = 1000;
            t.installFirstWaitMs = 20;
            t.installStepWaitMs = 1;
            setTiming (t);
        }

        // The thread must end while this class is still whole. It calls the override of
        // setProgressPercent, which uses recordLock and values, and both would be gone by the time
        // the base destructor runs.
        ~RecordingUpdate() override { stopThread (cancelWaitMs); }

        // Compares the value before and after the base call and records only a change, so a
        // refused step leaves no entry: 60 and then an unforced 50 records 60 alone. The very
        // first call is recorded even if nothing changed.
        void setProgressPercent (double percent, bool force) override
        {
            const auto before = getProgressPercent();
            JQZUpdateDownloadAndUpload::setProgressPercent (percent, force);
            const juce::ScopedLock sl (recordLock);
            if (getProgressPercent() != before || values.isEmpty())
                values.add (getProgressPercent());
        }

        // Returns a copy made under the lock, so a test can walk through it while the thread goes
        // on adding values.
        juce::Array<float> getValues() const
        {
            const juce::ScopedLock sl (recordLock);
            return values;
        }

        juce::StringArray getConfirmations() const
        {
            const juce::ScopedLock sl (recordLock);
            return confirmations;
        }

        // Both conditions are needed, since the window can still be on screen for a moment after
        // the thread has ended.
        bool isFinished() const { return ! isThreadRunning() && ! getAlertWindow()->isVisible(); }

        juce::CriticalSection recordLock;
        juce::Array<float> values;
        juce::StringArray confirmations;
    };

    // Looks at direct children only and needs the exact text. Returns null if no button matches.
    juce::TextButton* findButton (juce::Component& parent, const juce::String& text)
    {
        for (auto* child : parent.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    }

    // Returns the first direct child of the given type, or null. Deeper levels are not searched.
    template <typename Type>
    Type* findChild (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
            if (auto* c = dynamic_cast<Type*> (child))
                return c;
        return nullptr;
    }

    // The hash is computed by Python, so it does not rest on the code under test. The trim removes
    // the line end that print adds.
    juce::String sha256Of (const juce::File& file)
    {
        juce::String out;
        runPythonScript ({ "-c", "import hashlib,sys;print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())",
                           file.getFullPathName() },
                         &out);
        return out.trim();
    }

    // Progress is kept as a float while the expected values are doubles, often thirds, so they are
    // compared within 0.01.
    bool nearValue (float a, double b) { return std::abs ((double) a - b) < 0.01; }
}

// Runs whole updates against one service, which each case steers by its switches and then
// questions about the requests it recorded. The service and the package path are shared by all
// cases. A case must therefore set the switches, clear the events and deal with an old package
// before it launches, or it would see what the previous one left behind. The update runs on its
// own thread, so results are awaited with waitUntil before they are read.
class JQZUpdateDownloadAndUploadTests : public juce::UnitTest
{
public:
    JQZUpdateDownloadAndUploadTests() : juce::UnitTest ("Firmware update window", "gui") {}

    void runTest() override
    {
        FirmwareService service;
        ScopedTempFolder cases;
        const bool casesWritten = writeZipCases (cases.get());
        const auto package = getFirmwareUpdateZipFile();
        const auto valid = cases.get().getChildFile ("valid_deflated.zip");
        // This copy is what the service hands out when a case downloads pkg.zip.
        valid.copyFileTo (service.getFilesFolder().getChildFile ("pkg.zip"));
        const juce::String serviceUrl = "http://" + service.getAddress() + "/cgi-bin/file_upload.py";
        SnapshotFolder snapshots;

        // A run on a dropped package (or none), to its end; the service's switches first.
        const auto runDropped = [&] (RecordingUpdate& update, const juce::String& switches, const juce::File& dropped)
        {
            service.setSwitches (switches);
            service.clearEvents();
            package.deleteFile();
            if (dropped != juce::File())
            {
                package.getParentDirectory().createDirectory();
                dropped.copyFileTo (package);
            }
            // The empty URL means that nothing is downloaded; the run takes the package that lies
            // in place.
            update.setUpdateSource (juce::URL(), service.getAddress());
            // Forced, because an earlier run leaves the progress at 101 and an unforced step only
            // goes upward.
            update.setProgressPercent (0, true);
            update.launchThread();
            return waitUntil ([&] { return update.isFinished(); });
        };

        beginTest ("the window: its title, the progress bar, the three band lines and ABORT UPDATE");
        {
            expect (service.isReady() && casesWritten);
            RecordingUpdate update;
            expectEquals (update.getProgressPercent(), -1.0f);

            // The held check keeps the run at a fixed point, so the window can be examined without
            // the progress moving on.
            service.setSwitches ("{\"check\": \"hold\"}");
            service.unrelease();
            service.clearEvents();
            package.getParentDirectory().createDirectory();
            expect (valid.copyFileTo (package));
            update.setUpdateSource (juce::URL(), service.getAddress());
            update.launchThread();

            auto& window = *update.getAlertWindow();
            expect (waitUntil ([&] { return service.countHeld() == 1 && window.isVisible(); }));
            expectEquals (window.getName(), juce::String ("Over-the-Air JQZ UPDATE"));
            expect (findChild<juce::ProgressBar> (window) != nullptr);
            auto* text = findChild<juce::TextEditor> (window);
            expect (text != nullptr);
            // A failed expect does not end a JUCE test, so the pointer is guarded again here and
            // at the button below.
            expectEquals (text != nullptr ? text->getText() : juce::String(),
                          juce::String ("0-33%: Import JQZ update\n34-65%: Upload to hardware\n66-100%: Prepare and restart hardware..."));
            auto* abort = findButton (window, "ABORT UPDATE");
            expect (abort != nullptr && abort->isShowing());

            const auto image = snapshots.snapshot (window, "jqz-update-window");
            expect (image.getWidth() > 200 && image.getHeight() > 100);

            // ABORT while the unit holds the check: the held request is cut, nothing else is
            // uploaded or started, and the delete goes out; the unit holds that too, and both
            // tries end within the cancel wait, so the thread ends by itself, at 101.
            service.setSwitches ("{\"check\": \"hold\", \"delete\": \"hold\"}");
            LogCapture log;
            if (abort != nullptr)
                abort->triggerClick();
            // The wait comes before release, while the service still holds its answers. The run
            // can end only through its own time limits, here 1 s for each try of the delete.
            expect (waitUntil ([&] { return update.isFinished(); }));
            service.release();

            expectEquals (update.getConfirmations().joinIntoString ("|"), juce::String ("Update aborted.<WARN>"));
            expectEquals (update.getProgressPercent(), 101.0f);
            // The delete is tried twice, as counted below, but its failure is logged once.
            expectEquals (log.countStartingWith ("ERROR: Failed to read from  (UPD05) "), 1);
            // JUCE logs these words when stopThread runs out of time and ends a thread by force.
            expectEquals (log.countContaining ("killing thread"), 0);
            expectEquals (service.count ("POST") + service.count ("start"), 0);
            // Awaited, since the service may record a held request only after the run has ended.
            expect (waitUntil ([&] { return service.count ("delete") == 2; }));
            expect (! package.exists());
            // Puts the service back to answering normally, as it is shared with the cases that
            // follow.
            service.unrelease();
            service.setSwitches ("{}");
        }

        beginTest ("progress and setting it: only upward unless forced, and the upload's band");
        {
            RecordingUpdate update;
            update.setProgressPercent (60, false);
            // 50 is lower than 60 and not forced, so it is dropped without an error.
            update.setProgressPercent (50, false);
            expectEquals (update.getProgressPercent(), 60.0f);
            update.setProgressPercent (0, true);
            expectEquals (update.getProgressPercent(), 0.0f);

            struct Case { int sent, total; double shown; };
            // The values follow 32 + 100/3 * sent / total, never below 33. Half sent gives 32 +
            // 16.67 = 48.67, all sent gives 65.33, and 0 sent would give 32 but shows 33. A total
            // of 0 or less shows 33 as well, so it must not be divided by.
            const Case cases[] = { { 0, 1000, 33.0 }, { 30, 1000, 33.0 }, { 500, 1000, 48.67 },
                                   { 1000, 1000, 65.33 }, { 10, 0, 33.0 }, { -5, -1, 33.0 } };
            for (auto& c : cases)
            {
                // Without the forced 0, the result of the previous case would hide any lower one.
                update.setProgressPercent (0, true);
                // Returning true tells the upload to go on.
                expect (update.uploadProgressCallback (c.sent, c.total));
                expect (nearValue (update.getProgressPercent(), c.shown),
                        juce::String (c.sent) + "/" + juce::String (c.total) + " shows " + juce::String (update.getProgressPercent()));
            }

            // Asked to exit, the callback stops the upload and shows nothing more.
            update.setProgressPercent (40, true);
            // No thread is running here; the flag alone has to be enough. 900 of 1000 would show
            // 62, so the unchanged 40 proves that the callback returned early.
            update.signalThreadShouldExit();
            expect (! update.uploadProgressCallback (900, 1000));
            expectEquals (update.getProgressPercent(), 40.0f);

            // A fresh Timing holds the values of a real run, which the other cases shorten.
            const JQZUpdateDownloadAndUpload::Timing standard;
            expectEquals (standard.requestTimeoutMs, 600000);
            expectEquals (standard.installFirstWaitMs, 10000);
            expectEquals (standard.installStepWaitMs, 1000);
            // The delete after an abort is tried twice. Both tries must fit into the cancel wait,
            // or the thread would be ended by force in the middle of a request.
            expect (2 * standard.abortRequestTimeoutMs < JQZUpdateDownloadAndUpload::cancelWaitMs);
        }

        beginTest ("a downloaded package is checked, uploaded and started; the install creeps up to 98 until 100 comes");
        {
            RecordingUpdate update;
            service.setSwitches ("{}");
            service.clearEvents();
            package.deleteFile();
            // The token parameter is there to show that the query of the source URL reaches the
            // server; it is checked further down.
            update.setUpdateSource (service.fileUrl ("pkg.zip").withParameter ("token", "abc"), service.getAddress());
            update.setProgressPercent (0, true);
            update.launchThread();

            // 98 is where the install stops by itself. The thread must still be running then, as
            // it waits for the 100 that the test sets below.
            expect (waitUntil ([&] { return update.getProgressPercent() >= 98.0f; }));
            expect (update.isThreadRunning(), update.getConfirmations().joinIntoString ("|"));
            update.setProgressPercent (100, false); // the application saw the processor restart
            expect (waitUntil ([&] { return update.isFinished(); }));

            // On a good run each request goes out exactly once: download, check, upload, start.
            expectEquals (service.describeOrder().joinIntoString (","), juce::String ("files,Ok,POST,start"));
            const auto posts = service.eventsFor ("POST");
            const auto fields = posts[0]["fields"];
            expectEquals (fields.size(), 2);
            expectEquals (fields[0]["name"].toString() + "=" + fields[0]["value"].toString(), juce::String ("action=Upload"));
            expectEquals (fields[1]["name"].toString(), juce::String ("filename"));
            // The unit receives the name of the local package file, not pkg.zip from the source
            // URL.
            expectEquals (fields[1]["filename"].toString(), juce::String ("JQZ-update.zip"));
            expectEquals (fields[1]["type"].toString(), juce::String ("application/zip"));
            // Compared with the file the download started from, so a byte changed on either the
            // way in or the way out would show.
            expectEquals (fields[1]["sha256"].toString(), sha256Of (valid));
            expectEquals (service.eventsFor ("start")[0]["query"]["start"].toString(), juce::String ("Start Update"));
            expectEquals (service.eventsFor ("Ok")[0]["query"]["Ok"].toString(), juce::String ("1"));
            // The download is the first event of the run, so it is read by place.
            expectEquals (service.getEvents()[0]["query"]["token"].toString(), juce::String ("abc"));

            const auto values = update.getValues();

            // 0, the download up to a third (its whole length read), the upload up to 65.33, 66.
            expectEquals (values.getFirst(), 0.0f);
            int downloaded = 0;
            // Stops at the index of the last value up to 33.33; the 0.001 allows for float
            // rounding. The upload's own lowest value of 33 never appears, because it is below
            // what the download reached and is refused as a step back.
            while (downloaded + 1 < values.size() && values[downloaded + 1] <= 100.0f / 3.0f + 0.001f)
                ++downloaded;
            const int at66 = values.indexOf (66.0f);
            expect (downloaded > 0 && nearValue (values[downloaded], 100.0 / 3.0));
            // The distance of 2 demands at least one upload value between the end of the download
            // and 66, and the last of them must be the full 65.33.
            expect (at66 >= downloaded + 2 && nearValue (values[at66 - 1], 100.0 / 3.0 + 32.0));
            bool inUploadBand = true;
            for (int i = downloaded + 1; i < at66; ++i)
                inUploadBand = inUploadBand && values[i] > 33.0f && values[i] < 66.0f;
            expect (inUploadBand);

            // Then 0.1375 a step up to 98, and the application's 100.
            int steps = 0;
            // The last step may be shorter, as it is cut at 98: after 232 steps the value is 66 +
            // 31.9 = 97.9, which leaves only 0.1.
            for (int i = at66 + 1; i < values.size() && values[i] < 100.0f; ++i, ++steps)
                expect (nearValue (values[i] - values[i - 1], 0.1375) || (values[i] == 98.0f && values[i] - values[i - 1] < 0.14f));
            // 32 / 0.1375 is 232.7, so 233 steps are needed, the last one partial.
            expectEquals (steps, (int) std::ceil (32.0 / 0.1375));
            expectEquals (values.getLast(), 100.0f);

            // A successful run shows no confirmation at all.
            expectEquals (update.getConfirmations().size(), 0);
            // Neither the package nor its partly loaded form may stay, or the next run could pick
            // it up.
            expect (! package.exists() && ! package.getSiblingFile ("JQZ-update.zip.part").exists());
        }

        beginTest ("failures: the texts shown, the requests made, and no start without an accepted upload");
        {
            const auto notZip = cases.get().getChildFile ("not_zip.zip");

            struct Case
            {
                // The flag validPackage matters only when dropped is true, and order lists the
                // requests the service must have seen.
                const char* switches;
                bool dropped, validPackage;
                const char* order;
                juce::String shown;
            };

            // Every failing request is tried twice. A failed check does not stop the run: upload
            // and start still follow, and its text is shown at the end. A failed upload leads to
            // the delete and no start. In the last case the check and the start both fail, and
            // their texts are joined in one confirmation. The first two stop at the package
            // itself, so the unit gets no request.
            const Case failures[] = {
                { "{}", false, true, "", "Update failed. <ERROR>Update file is missing. " },
                { "{}", true, false, "",
                  "Update failed. <ERROR>Update file is invalid. The archive's end record is missing. " },
                { "{\"check\": 404}", true, true, "Ok,Ok,POST,start",
                  "Update failed. <ERROR>Failed to read from (UPD02) " + serviceUrl + ". " },
                { "{\"upload\": 500}", true, true, "Ok,POST,POST,delete",
                  "Update failed. <ERROR>Failed to read from (UPD03) " + serviceUrl + ". " },
                { "{\"upload\": \"cut\"}", true, true, "Ok,POST,POST,delete",
                  "Update failed. <ERROR>Failed to read from (UPD03) " + serviceUrl + ". " },
                { "{\"start\": 404, \"check\": 500}", true, true, "Ok,Ok,POST,start,start",
                  "Update failed. <ERROR>Failed to read from (UPD02) " + serviceUrl + ". Failed to read from (UPD04) "
                      + serviceUrl + ". " },
            };

            for (auto& c : failures)
            {
                RecordingUpdate update;
                LogCapture log;
                expect (runDropped (update, c.switches, c.dropped ? (c.validPackage ? valid : notZip) : juce::File()), c.switches);

                expectEquals (update.getConfirmations().joinIntoString ("|"), c.shown, c.switches);
                // 101 marks the end of a failed run as well as of an aborted one, while a good run
                // ends at 100.
                expectEquals (update.getProgressPercent(), 101.0f, c.switches);
                expectEquals (service.describeOrder().joinIntoString (","), juce::String (c.order), c.switches);
                expect (! package.exists(), c.switches);
            }

            // The log names each failed request with its parameters.
            RecordingUpdate update;
            LogCapture log;
            expect (runDropped (update, "{\"check\": 404}", valid));
            // The confirmation shows the address without its parameters, but the log includes
            // them, here Ok=1. Two failed tries still make one entry.
            expectEquals (log.countStartingWith ("ERROR: Failed to read from (UPD02) " + serviceUrl + "?Ok=1"), 1);
        }

        beginTest ("download failures: no answer, an error page and a cut package send nothing to the unit");
        {
            // Nothing listens on this port, so the connection is refused. The query t=1 is there
            // to tell the shown text, which omits it, from the logged one.
            const juce::URL refused ("http://127.0.0.1:" + juce::String (findClosedTcpPort()) + "/pkg.zip?t=1");

            // With reachable false the refused URL is used; otherwise the service gives the faulty
            // answer named in the switches.
            struct Case { const char* switches; bool reachable; };
            const Case cases[] = { { "{}", false }, { "{\"files\": 404}", true }, { "{\"files\": \"cut\"}", true },
                                   { "{\"files\": \"headers_only\"}", true } };

            for (auto& c : cases)
            {
                RecordingUpdate update;
                LogCapture log;
                service.setSwitches (c.switches);
                service.clearEvents();
                package.deleteFile();
                const auto source = c.reachable ? service.fileUrl ("pkg.zip") : refused;
                update.setUpdateSource (source, service.getAddress());
                update.launchThread();
                expect (waitUntil ([&] { return update.isFinished(); }), c.switches);

                // A failed download does not end the run at once. The package is still looked for
                // and found missing, so both texts appear in one confirmation.
                expectEquals (update.getConfirmations().joinIntoString ("|"),
                              "Update failed. <ERROR>Failed to read from (UPD01) " + source.toString (false)
                                  + "Update file is missing. ",
                              c.switches);
                expectEquals (log.countStartingWith ("ERROR: Failed to read from (UPD01)" + source.toString (true) + ". "), 1,
                              c.switches);
                // The counts cannot be negative, so a sum of 0 means that none of the three
                // requests was made.
                expectEquals (service.count ("Ok") + service.count ("POST") + service.count ("start"), 0, c.switches);
                expect (! package.exists() && ! package.getSiblingFile ("JQZ-update.zip.part").exists(), c.switches);
            }
            service.setSwitches ("{}");
        }

        beginTest ("slow, endless and held answers of the unit are bounded; the run goes on");
        {
            RecordingUpdate update;
            // The check's answer never ends, so the run has to stop reading it by itself, while
            // the answer to the start is only late.
            service.setSwitches ("{\"check\": \"endless\", \"start\": \"slow\", \"slow_seconds\": 1}");
            service.clearEvents();
            valid.copyFileTo (package);
            update.setUpdateSource (juce::URL(), service.getAddress());
            update.launchThread();
            // Past 66 the install steps are running, so the check and the upload are behind and
            // the 100 below can end the run.
            expect (waitUntil ([&] { return update.getProgressPercent() > 66.0f; }));
            update.setProgressPercent (100, false);
            expect (waitUntil ([&] { return update.isFinished(); }));
            expectEquals (update.getConfirmations().size(), 0);
            // A late answer still counts as success; a second start would mean that the request
            // had been given up and repeated.
            expectEquals (service.count ("start"), 1);
        }

        beginTest ("ABORT UPDATE during the upload: the upload stops, no start, the delete goes out, its failure is logged");
        {
            // A package larger than what the loopback connection buffers, read slowly by the unit.
            const auto large = cases.get().getChildFile ("large.zip");
            // 8 << 20 is 8388608 random bytes. ZipFile stores them uncompressed by default, so the
            // archive is at least that large.
            expect (runPythonScript ({ "-c", "import os,sys,zipfile\n"
                                             "with zipfile.ZipFile(sys.argv[1],'w') as z: z.writestr('rootfs.img', os.urandom(8<<20))\n",
                                       large.getFullPathName() }));

            RecordingUpdate update;
            LogCapture log;
            service.setSwitches ("{\"upload_rate\": 2000000, \"delete\": 500}");
            service.clearEvents();
            large.copyFileTo (package);
            update.setUpdateSource (juce::URL(), service.getAddress());
            update.setProgressPercent (0, true);
            update.launchThread();

            // Above 40 the upload is well under way but far from done: 40 = 32 + 100/3 * 0.24, so
            // about a quarter has been sent.
            expect (waitUntil ([&] { return update.getProgressPercent() > 40.0f; }));
            auto* abort = findButton (*update.getAlertWindow(), "ABORT UPDATE");
            expect (abort != nullptr);
            if (abort != nullptr)
                abort->triggerClick();
            expect (waitUntil ([&] { return update.isFinished(); }));

            expectEquals (update.getConfirmations().joinIntoString ("|"), juce::String ("Update aborted.<WARN>"));
            expectEquals (update.getProgressPercent(), 101.0f);
            // 66 follows a completed upload, so it must not appear among the recorded values.
            expect (update.getValues().indexOf (66.0f) < 0);
            expect (waitUntil ([&] { return service.count ("delete") == 2; })); // tried twice
            expectEquals (service.count ("start"), 0);
            // Awaited, as the service may record the broken upload only after the run has ended.
            // Its answer field then says that the body did not arrive whole.
            expect (waitUntil ([&] { return service.count ("POST") == 1; }));
            expectEquals (service.eventsFor ("POST").getFirst()["answer"].toString(), juce::String ("incomplete"));
            // The expected address is built with juce::URL, so the space in the parameter is
            // escaped in the same way as in the logged one.
            expectEquals (log.countStartingWith ("ERROR: Failed to read from  (UPD05) "
                                               + juce::URL (serviceUrl).withParameter ("delete", "Delete Update").toString (true)),
                          1);
            expectEquals (log.countContaining ("killing thread"), 0);
            expect (! package.exists());
            service.setSwitches ("{}");
        }

        beginTest ("one update object runs again after its end");
        {
            RecordingUpdate update;
            // Fails for want of a package and leaves the progress at 101. The second run must
            // start from there, with the same thread and window.
            expect (runDropped (update, "{}", juce::File()));
            expect (runDropped (update, "{\"check\": 404}", valid));
            // The list is not emptied between runs, so index 1 is the text of the second one.
            expectEquals (update.getConfirmations().size(), 2);
            expectEquals (update.getConfirmations()[1],
                          "Update failed. <ERROR>Failed to read from (UPD02) " + serviceUrl + ". ");
        }

        beginTest ("the end of a run shows in every open window");
        {
            LogCapture log;
            MainVORNAappComponent first (false, findFreeUdpPort (9400));
            // The search starts one above the first window's port, so the two cannot end up on the
            // same one.
            MainVORNAappComponent second (false, findFreeUdpPort (first.getReceivePort() + 1));
            const auto shownBefore = [] (MainVORNAappComponent& w) { return w.getConfirmationDialog().getNumItems(); };
            // The dialogs may already hold items from starting up, so only the increase is checked
            // later.
            const int before[] = { shownBefore (first), shownBefore (second) };

            // The plain class without a confirmation sink, so its text goes to the open windows
            // and not into a list.
            JQZUpdateDownloadAndUpload update;
            JQZUpdateDownloadAndUpload::Timing t;
            t.installFirstWaitMs = 20;
            update.setTiming (t);
            package.deleteFile();
            update.setUpdateSource (juce::URL(), service.getAddress());
            update.setProgressPercent (0, true);
            update.launchThread();
            expect (waitUntil ([&] { return ! update.isThreadRunning() && ! update.getAlertWindow()->isVisible(); }));

            // The text is logged once, however many windows show it.
            expectEquals (log.countStartingWith ("CRITICAL: CONFIRMATION to all instances: Update failed. <ERROR>"
                                                 "Update file is missing. "), 1);
            int index = 0;
            for (auto* window : { &first, &second })
            {
                auto& dialog = window->getConfirmationDialog();
                // The windows are visited in the same order as the counts were taken, so index
                // pairs each one with its own count.
                expectEquals (dialog.getNumItems(), before[index++] + 1);
                const auto item = dialog.getItem (dialog.getNumItems() - 1);
                // The ERROR marker in the text comes out as level 3 in the dialog.
                expectEquals (item.level, 3);
                expect (item.text.contains ("Update file is missing."), item.text);
            }

            // Done before the windows go out of scope, while both connections still exist.
            first.getConnection().setTarget ({}, 0);
            second.getConnection().setTarget ({}, 0);
        }
    }
};

static JQZUpdateDownloadAndUploadTests jqzUpdateDownloadAndUploadTests;
