/*
 * Checks how status texts from a second engine are merged into a reporter's own report, and how
 * files are synced from another unit. In the mirror tests a text is first queued and then merged
 * when the reporter is stepped, while the requests the reporter sends are read from a local UDP
 * receiver. The silence test moves a frozen clock instead of waiting. The sync tests first look
 * only at the commands and their scripted results, then try the process runner itself, and last
 * copy real files from a local rsync daemon. Much of the setup works through global state, so the
 * scoped helper objects must outlive the calls that rely on them.
 */
#include "HardwareTestSupport.h"
#include "devices/DeviceConfigFactory.h"
#include "devices/DeviceTestHelpers.h"
#include "hardware/FileSync.h"
#include "hardware/UnitConfiguration.h"
#include "hardware/VornaGorvelHardwareControl.h"
#include "hardware/VornaHardwareXmlReporterEngineB.h"
#include "messaging/OscMessageText.h"
#include "server/ServerTestSupport.h"

namespace
{
    // Builds the nested form the reporter is fed: an outer Status element that holds an inner
    // Status with the devices and, beside it, the optional Settings. With { "A", "C" } and false,
    // the inner element has two Device children and the outer one has no second child.
    juce::String statusText (std::initializer_list<const char*> names, bool withSettings)
    {
        juce::XmlElement root ("Status");
        auto* status = root.createNewChildElement ("Status");
        for (auto* name : names)
        {
            auto* child = status->createNewChildElement ("Device");
            child->setAttribute ("Name", name);
            child->setAttribute ("From", "B");
        }
        if (withSettings)
            root.createNewChildElement ("Settings")->setAttribute ("Hash", 7);
        return root.toString();
    }

    // Keeps document order, so comparing the result also checks where a merged child ended up. A
    // missing element gives an empty list, which fails the comparison instead of dereferencing
    // null.
    juce::StringArray childNames (const juce::XmlElement* status)
    {
        juce::StringArray names;
        if (status != nullptr)
            for (auto* child : status->getChildIterator())
                names.add (child->getStringAttribute ("Name"));
        return names;
    }

    // The second engine's address at 127.0.0.1 for a scope.
    struct LoopbackEngineB
    {
        LoopbackEngineB()
        {
            // The members are already initialised when this body runs, so the restore guard exists
            // before the global configuration is switched.
            config = createDeviceConfig (200);
            config->setValue ("EngineB_IP", "127.0.0.1");
            // A loopback address keeps a lookup through this setting on the test machine.
            config->setValue ("UpdateSources", "http://127.0.0.1:1/updates.ppf");
            // Only the raw pointer is handed over; the unique_ptr member keeps ownership, so this
            // object has to outlive everything that reads the global configuration.
            setGlobalDeviceConfig (config.get());
        }

        ScopedGlobalDeviceConfigRestore restore;
        std::unique_ptr<VORNAdeviceConfig> config;
    };

    // Describes a program that ran to its end, so only the exit code tells success from failure. A
    // test that wants a timeout clears the finished flag afterwards.
    UnitProcessRunner::Result finishedWith (int exitCode, const juce::String& output = {})
    {
        UnitProcessRunner::Result r;
        r.started = r.finished = true;
        r.exitCode = exitCode;
        r.output = output;
        return r;
    }

    // Tries a real connection on each poll, because a started server process may not be listening
    // yet. One attempt takes up to 100 ms, and the probe socket closes when it leaves the lambda.
    bool waitForTcpPort (int port, int timeoutMs)
    {
        return waitUntil ([port]
        {
            juce::StreamingSocket probe;
            return probe.connect ("127.0.0.1", port, 100);
        }, timeoutMs);
    }
}

class VornaHardwareXmlReporterEngineBTests : public juce::UnitTest
{
public:
    VornaHardwareXmlReporterEngineBTests() : juce::UnitTest ("VornaHardwareXmlReporterEngineB", "hardware") {}

    void runTest() override
    {
        testMirror();
        testSilence();
        testFileSyncCommands();
        testFileSyncWithDaemon();
    }

    void testMirror()
    {
        beginTest ("merging: children replace those of their name or are appended; settings are replaced whole");
        {
            const LoopbackEngineB engineB;
            // The receiver has to exist before the reporter, which is given the port number the
            // receiver reports.
            UdpTestReceiver receiver (10400);
            VornaHardwareXmlReporterEngineB reporter (receiver.getPort());

            // This only queues the text; the merge happens in the step that follows.
            reporter.addReceivedStatusText (statusText ({ "A", "C" }, false));
            auto report = step (reporter);
            expect (childNames (report->getChildByName ("Status")) == juce::StringArray ({ "A", "C" }));

            // A malformed text goes in ahead of a good one to show that it is dropped without
            // holding up the text behind it.
            reporter.addReceivedStatusText ("<Status><broken");
            reporter.addReceivedStatusText (statusText ({ "A", "B" }, true));
            report = step (reporter);
            // "A" keeps its first place, "C" stays although the second text does not mention it,
            // and "B" is appended: A, C merged with A, B gives A, C, B.
            expect (childNames (report->getChildByName ("Status")) == juce::StringArray ({ "A", "C", "B" }));
            expect (report->getChildByName ("Settings") != nullptr);
            expect (report->hasAttribute ("LastReply") && report->hasAttribute ("LastRequest"));
            // The broken text must be used up as well, or it would wait here and be parsed again
            // on the next step.
            expectEquals (reporter.getNumWaitingTexts(), 0);

            // The first step asked for the status (no settings yet); every step asks for updates,
            // one or two subscriptions as the sender drops a repeat it still holds. Checked once
            // over them all, so that every run makes the same checks.
            const auto countOf = [&] (const std::string& address)
            {
                // Starts from zero and decodes everything on each call, so polling it repeatedly
                // does not count a message twice.
                int n = 0;
                for (auto& m : decodeAll (receiver))
                    n += m.addressPattern() == address ? 1 : 0;
                return n;
            };
            // UDP messages arrive some time after the steps return, so both kinds must have been
            // seen before the exact checks below are made.
            expect (waitUntil ([&] { return countOf ("/VORNAgorvel/Hardware/KeepMePosted") >= 1
                                            && countOf ("/VORNAgorvel/Hardware/StatusUpdate") >= 1; }),
                    "a subscription and a status request");
            juce::StringArray wrong;
            int statusRequests = 0;
            for (auto& m : decodeAll (receiver))
            {
                // The size is tested first, so that the arguments at index 1 and 2 exist when they
                // are read.
                if (m.addressPattern() == "/VORNAgorvel/Hardware/KeepMePosted"
                    && (m.getArguments().size() < 3 || m.getArguments()[1].intValue != 9110 || m.getArguments()[2].intValue != 54000))
                    wrong.add (oscMessageToLogString (m));
                statusRequests += m.addressPattern() == "/VORNAgorvel/Hardware/StatusUpdate" ? 1 : 0;
            }
            expect (wrong.isEmpty(), "subscriptions without port 9110 and version 54000: " + wrong.joinIntoString (" | "));
            // Two steps ran but one request is expected, since the second text brought the
            // Settings.
            expectEquals (statusRequests, 1);
        }

        beginTest ("the first engine takes status updates into the mirror only from the second engine's address");
        {
            const LoopbackEngineB engineB;
            VornaGorvelHardwareControl control;
            control.setDeviceConfig (engineB.config.get());
            control.enable();
            control.addUnitReporters (nullptr, true);

            // The lines below use the second engine's reporter without a null check, so its
            // existence is established first.
            expect (control.getEngineBReporter() != nullptr && control.getUpdateReporter() != nullptr);
            // Nothing on a unit starts a plain download: a reporter of one would publish
            // "UpdateDownload" as "ERROR!" for ever, which desktops show as an update running.
            juce::StringArray jobs;
            for (int i = 0; i < control.getStatusPool().getNumJobs(); ++i)
                if (auto* job = control.getStatusPool().getJob (i))
                    jobs.add (job->getJobName());
            expect (jobs.contains ("Device:Updates") && ! jobs.contains ("Device:UpdateDownload"), jobs.joinIntoString (", "));
            expect (control.getAddressPrefixes().contains ("/VORNAGUI/StatusUpdate"));

            oscpkt::Message update ("/VORNAGUI/StatusUpdate");
            update.pushStr (statusText ({ "X" }, false).toStdString());
            // A pool thread running the reporter would take the waiting text before it could be
            // counted. With the jobs removed, the queue changes only through the calls below.
            control.getStatusPool().removeAllJobs (true, 5000);

            control.handleOSC ("127.0.0.2:9110", update, OscAddress ("/VORNAGUI/StatusUpdate"), false);
            expectEquals (control.getEngineBReporter()->getNumWaitingTexts(), 0);
            control.handleOSC ("127.0.0.1:9110", update, OscAddress ("/VORNAGUI/StatusUpdate"), false);
            expectEquals (control.getEngineBReporter()->getNumWaitingTexts(), 1);

            // One text is already waiting, so without a bound the queue would hold maxWaitingTexts
            // + 11 entries after this loop.
            for (int i = 0; i < VornaHardwareXmlReporterEngineB::maxWaitingTexts + 10; ++i)
                control.getEngineBReporter()->addReceivedStatusText ("<Status/>");
            expectEquals (control.getEngineBReporter()->getNumWaitingTexts(), VornaHardwareXmlReporterEngineB::maxWaitingTexts);
        }
    }

    void testSilence()
    {
        beginTest ("120 s of silence are logged once; the next reply is logged once");
        {
            const LoopbackEngineB engineB;
            // Time stands still from here on and moves only through advance, so the silence is
            // exact to the millisecond however slow the machine is.
            ScopedFrozenClock clock;
            UdpTestReceiver receiver (10400);
            VornaHardwareXmlReporterEngineB reporter (receiver.getPort());
            LogCapture log;

            // A first reply is needed as the starting point from which the silence is measured.
            reporter.addReceivedStatusText (statusText ({ "A" }, true));
            step (reporter);
            clock.advance (60000);
            step (reporter);
            expectEquals (log.countStartingWith ("ERROR: EngineB did not send"), 0);

            // Together with the first advance this makes 120001 ms since the reply, just past the
            // limit. The two steps that follow show that the message is not repeated while the
            // silence lasts.
            clock.advance (60001);
            step (reporter);
            step (reporter);
            expectEquals (log.countStartingWith ("ERROR: EngineB did not send over any hardware info in 120 seconds."), 1);

            // The reply ends the silence. The second step after it has no new text and must not
            // log the recovery again.
            reporter.addReceivedStatusText (statusText ({ "A" }, true));
            step (reporter);
            step (reporter);
            expectEquals (log.countStartingWith ("CRITICAL: EngineB did now send over hardware info."), 1);
        }
    }

    void testFileSyncCommands()
    {
        beginTest ("file sync: the unspecified peer runs nothing, a climbing path is refused");
        {
            const ScopedUnitRoot root;
            // The runner is not passed to the sync calls; its construction puts it in place, so it
            // must stay alive while they run.
            RecordingRunner runner;
            // A default IPAddress is 0.0.0.0. It counts as nothing to sync, hence success without
            // a command.
            expect (syncFilesFromOtherUnit (juce::IPAddress(), "Presets"));
            // Both refused paths contain "..": the first would leave the data folder from inside
            // Presets, the second at once. They are turned down before the first remount, as the
            // empty command list below shows.
            expect (! syncFilesFromOtherUnit (juce::IPAddress ("127.0.0.1"), "Presets/../../etc"));
            expect (! syncFilesFromOtherUnit (juce::IPAddress ("127.0.0.1"), ".."));
            expect (runner.getCommands().isEmpty());
        }

        beginTest ("file sync: the remount, copy and remount steps with their argument lists");
        {
            const ScopedUnitRoot root;
            RecordingRunner runner;
            const auto data = UnitPaths::get (UnitPaths::dataFolder).getFullPathName();
            const juce::IPAddress peer ("127.0.0.3");

            // The destination is written relative to the data folder, whose path is put in front
            // when the expected command is built.
            struct Case { const char* path; const char* source; const char* destination; };
            // To rsync a source with a trailing slash means the contents of the folder, without it
            // the folder itself. So "Presets" and "Presets/" must lead to the same command, and an
            // empty path covers the whole data folder.
            const Case cases[] = {
                { "Presets", "rsync://127.0.0.3:12000/files/Presets/", "/Presets/" },
                { "Presets/", "rsync://127.0.0.3:12000/files/Presets/", "/Presets/" },
                { "", "rsync://127.0.0.3:12000/files/", "/" },
                // A folder inside a folder lands in itself, not over its parent.
                { "Shows/Old", "rsync://127.0.0.3:12000/files/Shows/Old/", "/Shows/Old/" },
            };

            for (auto& c : cases)
            {
                // The runner keeps the commands of earlier cases, so each case reads its own three
                // from this offset: 0, 3, 6 and 9.
                const int before = runner.getCommands().size();
                expect (syncFilesFromOtherUnit (peer, c.path), c.path);
                const auto commands = runner.getCommands();
                expectEquals (commands.size() - before, 3, c.path);

                const auto copy = commands[before + 1];
                // The order of the arguments counts, as the whole list is compared. The excludes
                // matter for deletion too: rsync does not delete excluded files on the receiving
                // side unless told to.
                juce::StringArray expected { "rsync", "-av", "--delete", "--exclude=PresetsBackup/", "--exclude=serial.txt",
                                             "--exclude=*.log" };
                expected.add (c.source);
                expected.add (data + c.destination);
                expect (copy == expected, copy.joinIntoString (" "));
                // The file system is made writable for the copy alone and read-only again
                // afterwards, so the order of the three commands is part of the check.
                expectEquals (commands[before][2], juce::String ("remount,rw"));
                expectEquals (commands[before + 2][2], juce::String ("remount,ro"));
            }
        }

        beginTest ("file sync: a failed copy is logged with its output, a copy past its time is killed before the remount");
        {
            const ScopedUnitRoot root;
            RecordingRunner runner;
            LogCapture log;

            // Only the copy fails here; both remounts report 0.
            runner.answer = [] (const juce::StringArray& argv) { return finishedWith (argv[0] == "rsync" ? 23 : 0, "no module"); };
            expect (! syncFilesFromOtherUnit (juce::IPAddress ("127.0.0.3"), "Presets"));
            // The number in the message is the index of the step, counted from zero: 0 is the
            // first remount, 1 the copy and 2 the last remount.
            expectEquals (log.countStartingWith ("ERROR: Sync error 1: rsync -av --delete"), 1);
            expect (log.getLines().joinIntoString ("|").contains ("\nno module"));

            // The exit code stays 0, so the cleared finished flag is the only sign of the timeout
            // and must be looked at separately.
            runner.answer = [] (const juce::StringArray& argv)
            {
                auto r = finishedWith (0);
                r.finished = argv[0] != "rsync";
                return r;
            };
            expect (! syncFilesFromOtherUnit (juce::IPAddress ("127.0.0.3"), "Presets"));
            expectEquals (log.countStartingWith ("ERROR: Sync timeout 1: rsync"), 1);
            expectEquals (runner.getCommands().getLast()[2], juce::String ("remount,ro"), "the remount runs after the copy");

            // Now the mounts fail and the copy succeeds. The result follows the copy alone, while
            // steps 0 and 2 each leave one line in the log.
            runner.answer = [] (const juce::StringArray& argv) { return finishedWith (argv[0] == "mount" ? 32 : 0); };
            expect (syncFilesFromOtherUnit (juce::IPAddress ("127.0.0.3"), "Presets"), "a failed remount decides nothing");
            expectEquals (log.countStartingWith ("ERROR: Sync error 0: mount"), 1);
            expectEquals (log.countStartingWith ("ERROR: Sync error 2: mount"), 1);
        }

        beginTest ("the runner: exit code and output, and a program past its time killed and reaped");
        {
            UnitProcessRunner runner;
            // The script writes to both output streams and ends with its own code, so one run
            // shows that standard error is captured along with standard output.
            const auto done = runner.run ({ "sh", "-c", "echo out; echo err >&2; exit 3" }, generousWaitMs);
            expect (done.started && done.finished);
            expectEquals (done.exitCode, 3);
            expect (done.output.contains ("out") && done.output.contains ("err"));

            const ScopedTempFolder folder;
            const auto pidFile = folder.get().getChildFile ("pid");
            // A program that would run for ten minutes: only a runner that waits for it reaches the
            // bound. A loaded machine may end it before it wrote its number; then a longer bound.
            juce::String pid;
            for (int bound : { 300, 3000, 30000 })
            {
                const auto started = juce::Time::getMillisecondCounter();
                // The shell writes its own process number and then exec replaces it with sleep,
                // which keeps that number. The file therefore names the very process that the
                // runner has to end.
                const auto late = runner.run ({ "sh", "-c", "echo $$ > " + pidFile.getFullPathName() + "; exec sleep 600" }, bound);
                expect (late.started && ! late.finished);
                // The unsigned difference stays right even if the millisecond counter wraps
                // between the two readings.
                expect (juce::Time::getMillisecondCounter() - started < (juce::uint32) (bound + generousWaitMs));
                pid = pidFile.loadFileAsString().trim();
                if (pid.isNotEmpty())
                    break;
            }
            // A killed process that nobody has waited for still has its entry in /proc. The
            // missing entry therefore proves both that it ended and that it was reaped.
            expect (pid.isNotEmpty() && ! juce::File ("/proc/" + pid).exists(), "killed and reaped: " + pid);

            // An empty argument list names no program, so there is no process to return.
            expect (runner.start ({}) == nullptr);
        }
    }

    void testFileSyncWithDaemon()
    {
        beginTest ("file sync against an rsync daemon: Presets and Presets/ both land in Presets, excludes and deletion honoured");
        {
            // A missing rsync fails the test instead of skipping it, so the gap shows up in the
            // results.
            if (! juce::File ("/usr/bin/rsync").existsAsFile())
            {
                expect (false, "rsync is not installed (tools/install-dependencies.sh installs it)");
                return;
            }

            const ScopedTempFolder served;
            // This folder is what the daemon serves as the module "files", the name that also
            // stands in the source address of the sync.
            const auto module = served.get().getChildFile ("files");
            module.getChildFile ("Presets/Show.VORNAshow").create();
            module.getChildFile ("Presets/Show.VORNAshow").replaceWithText ("show");
            module.getChildFile ("Presets/Sub/Mix.wup").create();
            // Matches the *.log exclude, so it must not reach the unit although the daemon offers
            // it.
            module.getChildFile ("Presets/debug.log").create();
            const auto config = served.get().getChildFile ("rsyncd.conf");
            // Changing the root directory needs privileges the daemon does not have here, and a
            // reverse lookup would make it depend on name resolution. Read only keeps a sync from
            // altering the served files.
            config.replaceWithText ("use chroot = no\nreverse lookup = no\npid file = "
                                    + served.get().getChildFile ("rsyncd.pid").getFullPathName() + "\n[files]\n  path = "
                                    + module.getFullPathName() + "\n  read only = yes\n");

            // As root of the test's user namespace rsync can neither drop its groups (daemon)
            // nor give files their owners (client): both run as a plain user of a nested one.
            const juce::StringArray unprivileged { "unshare", "-U", "--map-user=1000", "--map-group=1000" };
            auto daemonCommand = unprivileged;
            // With --no-detach the daemon stays in the foreground as the started child, which is
            // what lets kill reach it at the end.
            daemonCommand.addArray (juce::StringArray { "rsync", "--daemon", "--no-detach", "--address=127.0.0.1",
                                                      "--port=" + juce::String (FileSync::rsyncPort),
                                                      "--config=" + config.getFullPathName() });
            TestChildProcess daemon;
            expect (daemon.start (daemonCommand));
            expect (waitForTcpPort (FileSync::rsyncPort, generousWaitMs), "the daemon listens");

            // Each spelling gets a fresh unit root, so the second pass cannot succeed on files
            // left by the first.
            for (auto* path : { "Presets", "Presets/" })
            {
                const ScopedUnitRoot root;
                RecordingRunner runner;
                // Lets rsync really run, with the namespace command in front, while the remounts
                // are not meant to touch the machine.
                runner.passThrough.add ("rsync");
                runner.passThroughPrefix = unprivileged;
                const auto presets = UnitPaths::get (UnitPaths::presetsFolder);
                // The peer has neither of these two files. Deletion has to remove the first and
                // spare the second, whose name is excluded.
                presets.getChildFile ("Stale.VORNAshow").create();
                presets.getChildFile ("keep.log").create();

                expect (syncFilesFromOtherUnit (juce::IPAddress ("127.0.0.1"), path), path);
                expectEquals (presets.getChildFile ("Show.VORNAshow").loadFileAsString(), juce::String ("show"), path);
                expect (presets.getChildFile ("Sub/Mix.wup").existsAsFile(), path);
                expect (! presets.getChildFile ("debug.log").exists(), "excluded");
                expect (! presets.getChildFile ("Stale.VORNAshow").exists(), "deleted: the peer lacks it");
                expect (presets.getChildFile ("keep.log").exists(), "excluded files are not deleted");
                // A source without its trailing slash would have produced Presets/Presets.
                expect (! presets.getChildFile ("Presets").exists(), "not nested");
            }

            // The daemon is ended and waited for while the folder it serves still exists, since
            // the locals are destroyed only after this.
            daemon.kill();
            daemon.waitForProcessToFinish (generousWaitMs);
        }
    }
};

// Constructing a juce::UnitTest enters it in the framework's list of tests, so this object is what
// makes the class run.
static VornaHardwareXmlReporterEngineBTests vornaHardwareXmlReporterEngineBTests;
