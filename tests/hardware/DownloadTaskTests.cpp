// The log download job against a python3 http.server on 127.0.0.1: its outcome words and
// log line per fetch, its reruns, and the 120 s deadline on the program clock.

#include "FirmwareTestSupport.h"
#include "TestHelpers.h"
#include "hardware/DownloadTask.h"
#include "messaging/VornaTime.h"

namespace
{
    // The log lines of one address, in order.
    juce::StringArray linesFor (const LogCapture& log, const juce::URL& url)
    {
        // The text on both sides of the address is part of the search, so an address that merely
        // begins with this one is not counted. The parameters of the address are included in the
        // comparison.
        juce::StringArray found;
        for (auto& line : log.getLines())
            if (line.contains (" bytes from " + url.toString (true) + " Status Code "))
                found.add (line);
        return found;
    }

    // A job that asks to run again stays in the pool, so this returns true only after the last
    // rerun, not after the first run.
    bool waitForJob (juce::ThreadPool& pool, juce::ThreadPoolJob& job)
    {
        return waitUntil ([&] { return ! pool.contains (&job); });
    }
}

class DownloadTaskTests : public juce::UnitTest
{
public:
    DownloadTaskTests() : juce::UnitTest ("Download task", "hardware") {}

    void runTest() override
    {
        // One service is shared by all the tests below and its switches outlast a test, so each
        // test sets the ones it needs and those that change them for a failure put them back at
        // their end where the next one depends on it.
        FirmwareService service;
        ScopedTempFolder temp;
        // Nothing here creates the folder "units", so the first fetch also shows that the task
        // makes the missing folder of its target.
        const auto target = temp.get().getChildFile ("units").getChildFile ("Stage Left.tar.gz");
        service.getFilesFolder().getChildFile ("log.tar.gz").replaceWithText ("first");
        service.getFilesFolder().getChildFile ("archive.tar.gz").replaceWithText ("the archive");

        beginTest ("a fetch writes the target and logs outcome, bytes, address, status, headers and target");
        {
            expect (service.isReady());
            LogCapture log;
            const auto url = service.fileUrl ("log.tar.gz").withParameter ("start", "1");
            DownloadTask task (url, target);
            // The job is named after the target without its last extension only, so "Stage
            // Left.tar.gz" becomes "Stage Left.tar".
            expectEquals (task.getJobName(), juce::String ("Stage Left.tar"));

            // Called directly, without a pool, so exactly one run takes place and its return value
            // can be checked.
            expect (task.runJob() == juce::ThreadPoolJob::jobHasFinished);
            expectEquals (target.loadFileAsString(), juce::String ("first"));
            expectEquals (task.getNumUrlsLeft(), 0);

            const auto lines = linesFor (log, url);
            expectEquals (lines.size(), 1);
            const auto& line = lines[0];
            expect (line.startsWith ("INFO: Got 5 bytes from " + url.toString (true) + " Status Code 200 Header "), line);
            expect (line.contains ("Content-Length = 5"), line);
            expect (line.endsWith (" saved to " + target.getFullPathName()), line);
        }

        beginTest ("the outcome words of a bad status, a cut body, no stream, no answer and a passed deadline");
        {
            // The member files is a piece of JSON put into the switches as it stands: the number
            // 404 needs no quotes, while the words bring their own, as in {"files": "cut"}.
            struct Case { const char* files; const char* outcome; };
            const Case cases[] = {
                { "404", "ERROR: Got " },                              // the status rule comes last
                { "\"cut\"", "ERROR:  Log not completed.  Got " },
                { "\"headers_only\"", "ERROR:  Could not create stream.  Got 0 bytes" },
            };

            for (auto& c : cases)
            {
                service.setSwitches (juce::String ("{\"files\": ") + c.files + "}");
                LogCapture log;
                const auto url = service.fileUrl ("archive.tar.gz");
                DownloadTask task (url, target);

                // A failed first run asks to be run again: one retry is counted and the address
                // stays in the list, ready for the next run.
                expect (task.runJob() == juce::ThreadPoolJob::jobNeedsRunningAgain, c.files);
                expectEquals (task.getRetries(), 1, c.files);
                expectEquals (task.getNumUrlsLeft(), 1, c.files);

                const auto lines = linesFor (log, url);
                expectEquals (lines.size(), 1, c.files);
                expect (lines[0].startsWith (c.outcome), lines[0]);
            }

            // Nobody listens: no stream and status -1, so the status rule's word.
            LogCapture log;
            const juce::URL refused ("http://127.0.0.1:" + juce::String (findClosedTcpPort()) + "/cgi-bin/log.py");
            DownloadTask unreachable (refused, target);
            expect (unreachable.runJob() == juce::ThreadPoolJob::jobNeedsRunningAgain);
            const auto lines = linesFor (log, refused);
            expectEquals (lines.size(), 1);
            expect (lines[0].startsWith ("ERROR: Got 0 bytes from "), lines[0]);
            // Without an answer there are no headers either, which leaves two blanks between
            // "Header" and "saved".
            expect (lines[0].contains (" Status Code -1 Header  saved to "), lines[0]);

            // The answer comes after the run's 120 s (on the program clock): the rerun has a
            // deadline of its own and fetches.
            service.setSwitches ("{\"files\": \"hold\"}");
            service.unrelease();
            service.clearEvents();
            log.clear();
            const auto url = service.fileUrl ("archive.tar.gz");
            DownloadTask late (url, target);
            juce::ThreadPool pool (1);
            // The false leaves ownership with the test, as the job lies on the stack. The pool is
            // declared after the job and is therefore destroyed before it.
            pool.addJob (&late, false);

            // The clock may move only once the request has reached the service. Moved earlier, the
            // run could start with the later time and its deadline would not have passed.
            expect (waitUntil ([&] { return service.countHeld() == 1; }));
            // One second more than the limit, that is 121 s on the program clock, without the test
            // having to wait for it.
            VornaTime::advanceForTesting ((juce::uint32) DownloadTask::runDeadlineMs + 1000);
            service.release();
            expect (waitForJob (pool, late));

            const auto timed = linesFor (log, url);
            // Two lines for one address: the run that timed out and the single rerun, which
            // matches the one retry counted below.
            expectEquals (timed.size(), 2);
            expect (timed[0].startsWith ("ERROR: Log timed out.  Got 0 bytes from "), timed[0]);
            expect (timed[1].startsWith ("INFO: Got 0 bytes from "), timed[1]);
            expectEquals (late.getRetries(), 1);
            service.unrelease();
        }

        beginTest ("a failing address runs 1 + 3 times, then the next address is fetched into the same file");
        {
            service.setSwitches ("{\"files\": 404}");
            LogCapture log;
            const auto failing = service.fileUrl ("log.tar.gz");
            const auto archive = service.fileUrl ("archive.tar.gz");
            DownloadTask task (failing, target);
            task.addUrl (archive);

            juce::ThreadPool pool (1);
            pool.addJob (&task, false);
            // The first run and three reruns make four lines. Until then the service has to go on
            // answering 404, or the failing address would succeed before its reruns are used up.
            expect (waitUntil ([&] { return linesFor (log, failing).size() == 4; }));
            service.setSwitches ("{}");
            expect (waitForJob (pool, task));

            expectEquals (linesFor (log, failing).size(), 4);
            // The count belongs to the job and not to an address: it still stands at the limit
            // after the second address has been fetched.
            expectEquals (task.getRetries(), DownloadTask::maxRetries);
            // Every rerun is used up: the second address gets one fetch, whatever its outcome.
            expectEquals (linesFor (log, archive).size(), 1);
            expectEquals (target.loadFileAsString(), juce::String ("the archive"));
        }

        beginTest ("a body larger than its reader takes: announced or streamed, it stops there, leaves no file and is not fetched again");
        {
            service.getFilesFolder().getChildFile ("big.tar.gz").replaceWithText (juce::String::repeatedString ("x", 5000));
            // The three switches cover a body announced by its length, one sent without a length
            // and one without an end. In the last two the limit can only be noticed while reading.
            for (auto* s : { "{}", "{\"files\": \"nolength\"}", "{\"files\": \"endless\"}" })
            {
                service.setSwitches (s);
                LogCapture log;
                const auto url = service.fileUrl ("big.tar.gz");
                // The file of an earlier fetch must disappear as well, so that nobody takes it for
                // the result of this one.
                target.replaceWithText ("older");
                DownloadTask task (url, target, 1000);

                // Being too large counts as finished although it is logged as an error, since
                // another fetch would meet the same limit.
                expect (task.runJob() == juce::ThreadPoolJob::jobHasFinished, s);
                expect (! target.exists(), s);
                expectEquals (task.getRetries(), 0, s);
                const auto lines = linesFor (log, url);
                expectEquals (lines.size(), 1, s);
                expect (lines[0].startsWith ("ERROR: Log too large.  Got "), lines[0]);
                // getLargeIntValue reads the digits after "Got " and stops at the blank. With 5000
                // bytes on offer, at most the 1000 allowed may have been taken.
                expect (lines[0].fromFirstOccurrenceOf ("Got ", false, false).getLargeIntValue() <= 1000, lines[0]);
            }
            service.setSwitches ("{}");
        }

        beginTest ("a stop request ends the run between pieces");
        {
            service.setSwitches ("{\"files\": \"endless\"}");
            LogCapture log;
            const auto url = service.fileUrl ("archive.tar.gz");
            target.deleteFile();
            // Declared before the pool, so that the pool, which does not own the job, is destroyed
            // first.
            auto task = std::make_unique<DownloadTask> (url, target);
            juce::ThreadPool pool (1);
            pool.addJob (task.get(), false);

            // Bytes in the target prove that the run is in the middle of the body, which is where
            // the stop has to take effect.
            expect (waitUntil ([&] { return target.getSize() > 0; }));
            // The true asks the running job to stop, and the call succeeds only if it does so
            // within the time given. The body has no end, so the job could not have finished by
            // itself.
            expect (pool.removeJob (task.get(), true, generousWaitMs));
            // A single line shows that the stopped run was not followed by a rerun.
            expectEquals (linesFor (log, url).size(), 1);
            expect (linesFor (log, url)[0].startsWith ("ERROR:  Log not completed.  Got "), linesFor (log, url)[0]);
            service.setSwitches ("{}");
        }
    }
};

// The constructor enters the object in juce::UnitTest's list of tests.
static DownloadTaskTests downloadTaskTests;
