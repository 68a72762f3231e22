// The background download of the update information against a python3 http.server on
// 127.0.0.1: one attempt per start, at most one start a minute (on the program clock), and
// the last good file kept through error pages and cut answers.

#include "FirmwareTestSupport.h"
#include "TestHelpers.h"
#include "hardware/NonBlockingDownloadTask.h"
#include "messaging/VornaTime.h"

namespace
{
    // An attempt is over when its thread has ended, whether it succeeded or not, so callers check
    // the outcome themselves.
    bool waitForAttempt (NonBlockingDownloadTask& task)
    {
        return waitUntil ([&] { return ! task.isThreadRunning(); });
    }

    // Moves the program clock past the minute between starts.
    void passTheMinute()
    {
        // One second more than the interval, so the next start is clearly past the limit without
        // any real waiting.
        VornaTime::advanceForTesting ((juce::uint32) NonBlockingDownloadTask::minimumStartIntervalMs + 1000);
    }
}

// Runs its sections in order on one server and one target file. Each section relies on the text
// the one before left in the target, so moving or removing a section changes what the later ones
// must expect.
class NonBlockingDownloadTaskTests : public juce::UnitTest
{
public:
    NonBlockingDownloadTaskTests() : juce::UnitTest ("Non-blocking download task", "hardware") {}

    void runTest() override
    {
        FirmwareService service;
        ScopedTempFolder temp;
        const auto target = temp.get().getChildFile ("OTA").getChildFile ("updates.ppf");
        // The sibling file the sections look for after an attempt: it must be gone both after a
        // success and after a failure.
        const auto part = target.getSiblingFile ("updates.ppf.part");
        const auto source = service.fileUrl ("updates.ppf");

        beginTest ("one start downloads once into the target, and the stream tells the status");
        {
            expect (service.isReady());
            service.getFilesFolder().getChildFile ("updates.ppf").replaceWithText ("version 1");
            passTheMinute();

            NonBlockingDownloadTask task (source);
            expectEquals (task.getThreadName(), juce::String ("NonBlockingDownloadTask"));
            expect (! task.isThreadRunning());
            task.startDownload (target);

            expect (waitForAttempt (task));
            expectEquals (target.loadFileAsString(), juce::String ("version 1"));
            expect (! part.exists());
            // The service is new here, so a lone "files" entry shows that the start made exactly
            // one request.
            expectEquals (service.describeOrder().joinIntoString (","), juce::String ("files"));

            auto stream = task.getStream();
            expect (stream != nullptr);
            // A failed expect does not end the test, so the null check is repeated to keep a
            // missing stream from being dereferenced.
            expectEquals (stream != nullptr ? stream->getStatusCode() : 0, 200);
            expect (stream != nullptr && stream->isExhausted() && ! stream->isError());
        }

        beginTest ("a body larger than its reader takes stops there and replaces nothing");
        {
            service.getFilesFolder().getChildFile ("updates.ppf").replaceWithText ("kept");
            service.setSwitches ("{}");
            passTheMinute();
            // The second argument limits the body to 100 bytes. The 4 bytes of "kept" fit and
            // replace the target, which shows that the limit itself does not block a download; the
            // 5000 bytes below do not fit.
            NonBlockingDownloadTask first (source, 100);
            first.startDownload (target);
            expect (waitForAttempt (first));
            expectEquals (target.loadFileAsString(), juce::String ("kept"));

            service.getFilesFolder().getChildFile ("updates.ppf").replaceWithText (juce::String::repeatedString ("x", 5000));
            // The limit has to hold with and without a stated length. For the endless answer it is
            // also what lets the attempt finish, as the server's end of the body cannot be waited
            // for.
            for (auto* s : { "{}", "{\"files\": \"nolength\"}", "{\"files\": \"endless\"}" })
            {
                service.setSwitches (s);
                passTheMinute();
                NonBlockingDownloadTask task (source, 100);
                task.startDownload (target);
                expect (waitForAttempt (task), s);
                // The switch text is passed as the message, so a failure names the answer that
                // caused it.
                expectEquals (target.loadFileAsString(), juce::String ("kept"), s);
                expect (! part.exists(), s);
            }
            service.setSwitches ("{}");
            target.replaceWithText ("version 1"); // the last good file the next section starts from
        }

        beginTest ("an error page or a cut answer never replaces the last good file");
        {
            // One task serves all the starts of this section, so a failed attempt must also leave
            // it able to start again.
            NonBlockingDownloadTask task (source);
            const char* switches[] = { "{\"files\": 404}", "{\"files\": 500}", "{\"files\": \"cut\"}",
                                       "{\"files\": \"headers_only\"}" };
            // Differs from the target's "version 1" in text and length, so a wrongly accepted
            // answer would show in the comparison.
            service.getFilesFolder().getChildFile ("updates.ppf").replaceWithText ("version 2 is longer");

            for (auto* s : switches)
            {
                service.setSwitches (s);
                passTheMinute();
                task.startDownload (target);
                expect (waitForAttempt (task), s);
                expectEquals (target.loadFileAsString(), juce::String ("version 1"), s);
                expect (! part.exists(), s);
            }

            // A body without a length counts once the stream ends cleanly.
            service.setSwitches ("{\"files\": \"nolength\"}");
            // Follows four failed attempts and must succeed, which shows that the target stayed
            // unchanged because of the answers and not because the task had stopped downloading.
            passTheMinute();
            task.startDownload (target);
            expect (waitForAttempt (task));
            expectEquals (target.loadFileAsString(), juce::String ("version 2 is longer"));
            service.setSwitches ("{}");
        }

        beginTest ("a second start 10 s after the first stops its download and starts nothing");
        {
            service.setSwitches ("{\"files\": \"hold\"}");
            service.unrelease();
            service.clearEvents();
            service.getFilesFolder().getChildFile ("updates.ppf").replaceWithText ("version 3");
            passTheMinute();
            LogCapture log;

            NonBlockingDownloadTask task (source);
            task.startDownload (target);
            // Kept to show below that the refused start does not move the time from which the
            // minute is counted.
            const auto firstStart = task.getLastStartMs();
            // The second start must meet a download in progress, so the test goes on only once the
            // server holds the request.
            expect (waitUntil ([&] { return service.countHeld() == 1; }));

            VornaTime::advanceForTesting (10000);
            // Real time, not the program clock, since this measures how long the call blocks. The
            // unsigned difference stays right when the counter wraps.
            const auto before = juce::Time::getMillisecondCounter();
            task.startDownload (target);

            // The held request was cancelled, well inside the stop wait.
            expect (juce::Time::getMillisecondCounter() - before < (juce::uint32) NonBlockingDownloadTask::stopWaitMs);
            expect (! task.isThreadRunning());
            expect (task.getStream() == nullptr);
            expectEquals (task.getLastStartMs(), firstStart);
            // JUCE logs this text when stopThread has to end a thread by force, so its absence
            // shows that the thread left by itself.
            expectEquals (log.countContaining ("killing thread"), 0);
            expectEquals (target.loadFileAsString(), juce::String ("version 2 is longer"));

            // Opens the server again before the next start, which would otherwise be held like the
            // first.
            service.release();
            service.setSwitches ("{}");

            // After the minute the next start downloads again.
            passTheMinute();
            task.startDownload (target);
            expect (waitForAttempt (task));
            expectEquals (target.loadFileAsString(), juce::String ("version 3"));
            // An accepted start does move the time, unlike the refused one.
            expect (task.getLastStartMs() > firstStart);
            service.unrelease();
        }

        beginTest ("without an address the thread idles until it is asked to exit");
        {
            LogCapture log;
            passTheMinute();
            // The braces matter: with round brackets the line would declare a function instead of
            // a task.
            NonBlockingDownloadTask task { juce::URL() };
            const auto other = temp.get().getChildFile ("other.ppf");
            task.startDownload (other);

            expect (task.isThreadRunning());
            expect (! waitUntil ([&] { return ! task.isThreadRunning(); }, 400)); // it must not end: a slow machine only sees less
            // stopThread returns false when the thread had to be killed, so true shows that the
            // idle thread heeds the exit request.
            expect (task.stopThread (generousWaitMs));
            expect (! other.exists());
            // Having no address is not treated as an error, so nothing may be logged.
            expectEquals (log.getLines().size(), 0);
        }

        beginTest ("an address that cannot be opened logs UPDT01 and leaves no stream");
        {
            LogCapture log;
            passTheMinute();
            // Nothing listens on this port, so the connection fails without any outside host being
            // involved.
            const juce::URL refused ("http://127.0.0.1:" + juce::String (findClosedTcpPort()) + "/OTA/updates.ppf");
            NonBlockingDownloadTask task (refused);
            task.startDownload (target);
            expect (waitForAttempt (task));

            expect (task.getStream() == nullptr);
            // The line must carry the full address and appear once, as a failed attempt is not
            // repeated.
            expectEquals (log.countStartingWith ("ERROR: Failed to read from (UPDT01)" + refused.toString (true) + ". "), 1);
            expectEquals (target.loadFileAsString(), juce::String ("version 3"));
        }
    }
};

// Constructing the object enters it in JUCE's list of unit tests, where the runner finds it.
static NonBlockingDownloadTaskTests nonBlockingDownloadTaskTests;
