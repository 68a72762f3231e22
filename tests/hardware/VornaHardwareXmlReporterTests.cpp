/*
 * Checks the reporters that keep an XML report up to date: when they run, when they publish and
 * what the published report contains. A run refreshes a working report; if the refresh says
 * something changed, the result becomes the published report and the listeners are told. Most
 * tests call runJob themselves under a frozen clock, so run times and due times are exact. The
 * settings and options reporters are checked through the hashes that decide whether they publish.
 * The last tests put reporters on a real thread pool, where they must have left the pool before
 * they are destroyed.
 */
#include "HardwareTestSupport.h"
#include "devices/DeviceConfigFactory.h"
#include "devices/DeviceTestHelpers.h"
#include "devices/VORNAdeviceConfig.h"
#include "hardware/VornaHardwareXmlReporter.h"
#include "messaging/VornaThreadPool.h"

namespace
{
    // The hash the Settings report carries: the framework's hash of the values written one
    // after the other.
    int hashOfValues (const juce::StringArray& values)
    {
        // Nothing separates the values: "Stage", "3" and "x" are hashed as "Stage3x". Their order
        // counts, while the place where one value ends and the next begins does not.
        juce::String all;
        for (auto& v : values)
            all << v;
        return all.hashCode();
    }

    // Looks at direct children only, which is where the report puts one VALUE per setting.
    int countValues (const juce::XmlElement& report)
    {
        int n = 0;
        for (auto* child : report.getChildWithTagNameIterator ("VALUE"))
            n += child != nullptr ? 1 : 0;
        return n;
    }
}

class VornaHardwareXmlReporterTests : public juce::UnitTest
{
public:
    VornaHardwareXmlReporterTests() : juce::UnitTest ("VornaHardwareXmlReporter", "hardware") {}

    void runTest() override
    {
        testSlowRuns();
        testPublishing();
        testSettings();
        testOptions();
        testPoolAndClock();
        testConcurrentEdits();
    }

    void testSlowRuns()
    {
        beginTest ("slow runs are logged against the average this run already moved");
        {
            struct Case
            {
                // The average is the one expected after the second run, not before it.
                int firstRun, run, average;
                bool logged;
            };

            // The averages fit (19 * old + run) / 20, rounded down, and the threshold is 20 times
            // the new average. A first run of 10 and a second of 300 give 490 / 20 = 24 and a
            // threshold of 480, so 300 ms is not slow. A run must exceed both the threshold and
            // 250 ms to be logged.
            const Case cases[] = {
                { 0, 301, 15, true },   // threshold 300
                { 0, 251, 12, true },   // threshold 240, above 250
                { 0, 300, 15, false },  // threshold equal to the run
                { 0, 260, 13, false },
                { 0, 250, 12, false },  // 250 ms or less never
                { 10, 300, 24, false }, // threshold 480
            };

            for (auto& c : cases)
            {
                const auto what = "from " + juce::String (c.firstRun) + " ms, a run of " + juce::String (c.run) + " ms";
                ScopedFrozenClock clock;
                // With an interval of 0 the reporter is due on each call, so both runs refresh
                // although the clock moves only inside them.
                ScriptedReporter reporter ("Slow", 0);
                int duration = c.firstRun;
                // The refresh itself moves the clock, which gives the run exactly this length. It
                // reads duration by reference, so changing the variable later changes the next
                // run.
                reporter.refresh = [&] (juce::XmlElement&) { clock.advance ((juce::uint32) duration); return false; };

                reporter.runJob();
                // The first run is taken as it is. Blended with an initial 0 it would leave 10 /
                // 20 = 0 instead of 10.
                expectEquals (reporter.getAverageRunTime(), c.firstRun, what + ": the first run sets the average");

                // The capture begins after the first run, so only lines of the second one are
                // counted.
                LogCapture log;
                duration = c.run;
                reporter.runJob();
                expectEquals (reporter.getAverageRunTime(), c.average, what);
                expectEquals (reporter.getLastRunDuration(), c.run, what);

                const auto line = "INFO: Job Slow usually takes around " + juce::String (c.average) + " ms but this run took "
                                  + juce::String (c.run) + " ms.";
                expectEquals (log.getLines().contains (line) ? 1 : 0, c.logged ? 1 : 0, what);
                // Besides the exact line, any other line of this kind is counted, so a message
                // with wrong numbers does not go unnoticed.
                expectEquals (log.countStartingWith ("INFO: Job "), c.logged ? 1 : 0, what);
                expectEquals (reporter.getRunCount(), 2, what);
            }
        }
    }

    void testPublishing()
    {
        beginTest ("a changed working report is published, copied, named and told once to each listener");
        {
            ScriptedReporter reporter ("Tree", 0);
            CountingReportListener listener;
            reporter.addListener (&listener);
            // The repeated and the null listener must both be harmless: one publish is later
            // expected to give one call.
            reporter.addListener (&listener);
            reporter.addListener (nullptr);

            // Counts the refreshes. The first two report a change and the third does not, although
            // it has altered the working report as well.
            int generation = 0;
            reporter.refresh = [&] (juce::XmlElement& working)
            {
                working.setAttribute ("Generation", ++generation);
                working.createNewChildElement ("Leaf")->setAttribute ("N", generation);
                return generation <= 2;
            };

            LogCapture log;
            reporter.runJob();
            auto copy = reporter.getReportCopy();
            expect (copy->hasTagName ("Tree"));
            expectEquals (copy->getStringAttribute ("Name"), juce::String ("Tree"));
            expectEquals (copy->getIntAttribute ("Generation"), 1);
            expectEquals (copy->getNumChildElements(), 1);
            expectEquals (listener.count(), 1, "a listener added twice hears once");
            expect (log.getLines().contains ("DEBUG: Something changed on Tree Tree"));

            // Of these two runs the first publishes generation 2. The second raises the working
            // report to 3 but returns false, so readers still see 2.
            reporter.runJob();
            reporter.runJob();
            expectEquals (listener.count(), 2, "an unchanged refresh publishes nothing");
            expectEquals (reporter.getReportCopy()->getIntAttribute ("Generation"), 2, "the published copy stays");

            // The copy belongs to the caller, so changing it must leave the published report
            // alone.
            copy->setAttribute ("Generation", 99);
            expectEquals (reporter.getReportCopy()->getIntAttribute ("Generation"), 2, "a copy is not the report");

            // A new name shows in the published report at once, without waiting for a run.
            reporter.setName ("Renamed");
            expectEquals (reporter.getName(), juce::String ("Renamed"));
            expectEquals (reporter.getReportCopy()->getStringAttribute ("Name"), juce::String ("Renamed"));
            expectEquals (reporter.getJobName(), juce::String ("Tree"), "the job keeps its name");

            // Removes the children from the published report without a refresh; its attributes are
            // left as they were.
            reporter.clearReport();
            copy = reporter.getReportCopy();
            expectEquals (copy->getNumChildElements(), 0);
            expectEquals (copy->getIntAttribute ("Generation"), 2, "attributes stay");
        }

        beginTest ("a tagged reporter is named tag:name; a notification is logged and publishes on the next turn");
        {
            VornaHardwareXmlReporter plain ("Device", "Pump", 2000);
            expectEquals (plain.getJobName(), juce::String ("Device:Pump"));
            expect (plain.getReportCopy()->hasTagName ("Device"));
            expectEquals (plain.getReportCopy()->getStringAttribute ("Name"), juce::String ("Pump"));

            // The USB monitor compares lastHash: published once, then only after a notification.
            struct HashingReporter : public VornaHardwareXmlReporter
            {
                HashingReporter() : VornaHardwareXmlReporter ("Device", "Hashing", 2000) {}
                bool updateReport() override
                {
                    // Reads the working report through the accessor of the base class, as the
                    // report itself is not a plain parameter here.
                    const WorkingReport working (*this);
                    const int h = working->toString().hashCode();
                    // lastHash comes from the base class. An equal hash means the same content as
                    // last time, so the run ends without publishing.
                    if (h == lastHash.load())
                        return false;
                    lastHash = h;
                    return true;
                }
            } reporter;

            CountingReportListener listener;
            reporter.addListener (&listener);
            ScopedFrozenClock clock;
            clock.advance (5000);

            expect (reporter.isDue(), "a new reporter is due at once");
            reporter.runJob();
            expectEquals (listener.count(), 1);
            // The clock has not moved since the run, so the interval of 2000 ms has not passed.
            expect (! reporter.isDue());

            // Makes the reporter run ahead of its interval but leaves lastHash alone, so the same
            // content is still recognised.
            reporter.makeDue();
            reporter.runJob();
            expectEquals (listener.count(), 1, "nothing changed");

            LogCapture log;
            // The notified value does not appear in this report, so its content stays the same.
            // The publish that follows comes from the notification making the old hash invalid.
            reporter.notify ("UnitName", juce::var ("Stage Left"));
            expect (log.getLines().contains ("DEBUG: I was notified that UnitName changed to Stage Left"));
            expect (reporter.isDue());
            reporter.runJob();
            expectEquals (listener.count(), 2, "the notification made the next turn publish");
        }
    }

    void testSettings()
    {
        beginTest ("Settings: one VALUE per property, the hash over the values only; secrets never leave");
        {
            const ScopedGlobalDeviceConfigRestore restore;
            auto config = createDeviceConfig (200);
            // Removes whatever the factory has filled in, so the counts and the hash below depend
            // only on the values set here.
            config->clear();
            config->setValue ("UnitName", "Stage");
            config->setValue ("LogLevel", 3);
            config->setValue ("Skipped", "x");
            config->setValue ("PW", "secret");
            config->setValue ("MaintenancePassword", "hunter2");
            config->setValue ("QuaselTargetPW", "q");

            VornaHardwareXmlReporterProperties reporter ("Settings", 7, config.get());
            // Ignoring a key a second time must not add a second entry.
            reporter.ignoreKey ("Skipped");
            reporter.ignoreKey ("Skipped");
            expectEquals (reporter.getIgnoredKeys().size(), 1);

            CountingReportListener listener;
            reporter.addListener (&listener);
            reporter.runJob();

            auto report = reporter.getReportCopy();
            expect (report->hasTagName ("Settings"));
            // Six settings are stored: three are secret and one is ignored, which leaves UnitName
            // and LogLevel. This count also covers the third secret, which is not searched for by
            // its text.
            expectEquals (countValues (*report), 2);
            expect (report->getChildByAttribute ("name", "UnitName")->getStringAttribute ("val") == "Stage");
            expect (report->getChildByAttribute ("name", "LogLevel")->getStringAttribute ("val") == "3");
            expect (report->getChildByAttribute ("name", "Skipped") == nullptr, "an ignored key is left out");
            expect (! report->toString().contains ("secret") && ! report->toString().contains ("hunter2"),
                    "no password is published");
            // The ignored "x" is part of the hash although it is missing from the report, so
            // ignoring a key hides it without stopping its changes from publishing.
            expectEquals (report->getIntAttribute ("Hash"), hashOfValues ({ "Stage", "3", "x" }),
                          "the values of the settings that are not secret, keys left out");
            expect (! report->hasAttribute ("Name"), "the refreshed report replaces the working copy");
            expectEquals (listener.count(), 1);

            // Forces a run and returns the total number of publishes so far, not whether this run
            // published. An unchanged total means the run stayed silent.
            const auto publishes = [&] { reporter.makeDue(); reporter.runJob(); return listener.count(); };

            config->setValue ("PW", "other secret");
            expectEquals (publishes(), 1, "a changed secret is not even hinted at by a new hash");

            // The value "x" was last and is last again under the new key, so the hashed text is
            // still "Stage3x". The published report keeps its old content for now.
            config->removeValue ("Skipped");
            config->setValue ("Moved", "x");
            expectEquals (publishes(), 1, "the same values under other keys keep the hash");

            config->setValue ("LogLevel", 4);
            expectEquals (publishes(), 2, "a changed value publishes");
            // The key "Moved" becomes visible only here, carried along by the changed LogLevel.
            expect (reporter.getReportCopy()->getChildByAttribute ("name", "Moved") != nullptr);

            LogCapture log;
            // No value differs from the last publish, so the next one can come only from the
            // change message having discarded the remembered hash.
            reporter.changeListenerCallback (nullptr);
            expect (log.getLines().contains ("INFO: Properties Changed."));
            expectEquals (publishes(), 3, "after a change message the next turn publishes again");

            // updateReport is called directly, so the result does not depend on whether the
            // reporter is due.
            reporter.setDeviceConfig (nullptr);
            expect (! reporter.updateReport(), "without a configuration nothing is published");
        }
    }

    void testOptions()
    {
        beginTest ("options: a changed option publishes on the next turn, an unchanged one never");
        {
            ScopedFrozenClock clock;
            clock.advance (70000);

            VornaHardwareXmlReporterAvailableOptions reporter ("StereoTypes");
            CountingReportListener listener;
            reporter.addListener (&listener);
            expectEquals (reporter.getJobName(), juce::String ("Device:StereoTypes"));

            juce::StringPairArray options;
            // The order in which the options are set matters, because the hash is taken over the
            // joined names and the joined values.
            options.set ("VBAP", "Amplitude panning");
            options.set ("LR", "Left/right");
            reporter.mergeOptions (options);

            reporter.runJob();
            expectEquals (listener.count(), 1);
            auto report = reporter.getReportCopy();
            expect (report->hasTagName ("Device"));
            expectEquals (report->getStringAttribute ("Name"), juce::String ("StereoTypes"));
            expectEquals (report->getNumChildElements(), 1);
            auto* list = report->getChildByName ("Options");
            expect (list != nullptr && list->getNumChildElements() == 2);
            expect (list->getChildByAttribute ("name", "LR")->getStringAttribute ("val") == "Left/right");
            const int hash = report->getIntAttribute ("Hash");
            // The hash is the sum of two hashes, one over the names and one over the values.
            // Adding as unsigned makes an overflow wrap, where a signed sum would be undefined.
            expectEquals (hash, (int) ((juce::uint32) juce::String ("VBAPLR").hashCode()
                                       + (juce::uint32) juce::String ("Amplitude panningLeft/right").hashCode()));

            expect (! reporter.isDue(), "the next turn is 60 s away");
            reporter.mergeOptions (options);
            // Merging compares the values first, so sending the same options repeatedly does not
            // cause extra runs.
            expect (! reporter.isDue(), "an unchanged option makes nothing due");

            // Only LR changes; VBAP is merged again with its old value. One differing option is
            // enough to make the reporter due.
            options.set ("LR", "Stereo");
            reporter.mergeOptions (options);
            expect (reporter.isDue(), "a changed option makes the reporter due");
            reporter.runJob();
            expectEquals (listener.count(), 2);
            report = reporter.getReportCopy();
            expectEquals (report->getNumChildElements(), 1, "the Options child is replaced");
            expect (report->getChildByName ("Options")->getChildByAttribute ("name", "LR")->getStringAttribute ("val") == "Stereo");

            // If this key were counted, the joined names would become "VBAPLRHash" and the
            // reporter would publish a third time.
            reporter.setValue ("Hash", "12");
            reporter.runJob();
            expectEquals (listener.count(), 2, "a \"Hash\" option takes no part in the hash");
        }
    }

    void testPoolAndClock()
    {
        beginTest ("with the Idle reporter on the pool, one cycle over the reporters lasts at least 200 ms");
        {
            // A single thread makes the jobs take turns, so the time spent in the idle job delays
            // the counter's next run.
            VornaThreadPool pool ("HardwareStatusTest", 1);
            VornaHardwareXmlReporterIdle idle;
            idle.setIdleTime (200);
            ScriptedReporter counter ("Counter", 0);
            juce::Array<juce::uint32> times;
            // The refresh runs on the pool's thread while the test thread reads the array, so both
            // sides take this lock.
            juce::CriticalSection timesLock;
            counter.refresh = [&] (juce::XmlElement&)
            {
                const juce::ScopedLock sl (timesLock);
                times.add (juce::Time::getMillisecondCounter());
                return false;
            };

            // Both jobs are local objects, so the pool must not delete them. They are also
            // destroyed before the pool, which was declared first, so each has to leave it before
            // the block ends.
            pool.addJob (&idle, false);
            pool.addJob (&counter, false);
            // Four time stamps give the three gaps that are measured below.
            expect (waitUntil ([&] { const juce::ScopedLock sl (timesLock); return times.size() >= 4; }));

            idle.setIdleTime (0);
            expect (waitUntil ([&] { return ! pool.contains (&idle); }), "an idle time of 0 ends the job");
            expect (pool.removeJob (&counter, true, generousWaitMs));

            const juce::ScopedLock sl (timesLock);
            // The bound is 5 ms below the idle time, which leaves room for the coarseness of the
            // millisecond counter.
            for (int i = 1; i < 4; ++i)
                expectGreaterOrEqual ((int) (times[i] - times[i - 1]), 195, "cycle " + juce::String (i));
        }

        beginTest ("a clock that wrapped past the last run keeps the reporter due");
        {
            ScopedFrozenClock clock;
            ScriptedReporter reporter ("Wrap", 1000);
            clock.advance (5000);
            reporter.runJob();
            expectEquals (reporter.getRunCount(), 1);
            expect (! reporter.isDue());

            // Unsigned addition wraps at 2^32, so this sets the clock back by 3000 ms.
            clock.advance (0u - 3000u); // the counter now reads before the last run
            expect (reporter.isDue());
            // A last run later than the present cannot be measured against, so it has been put
            // back to 0 once isDue was asked. Otherwise the reporter might wait for the counter to
            // catch up.
            expectEquals ((int) reporter.getLastRunTime(), 0);
            reporter.runJob();
            expectEquals (reporter.getRunCount(), 2);

            // One millisecond short of the interval is not enough; the next advance completes 1000
            // ms, and the reporter is due exactly then.
            clock.advance (999);
            expect (! reporter.isDue());
            reporter.runJob();
            expectEquals (reporter.getRunCount(), 2, "a turn that is not due does not refresh");
            clock.advance (1);
            expect (reporter.isDue());
        }
    }

    void testConcurrentEdits()
    {
        beginTest ("names and clears from other threads while the pool refreshes the working report");
        {
            VornaThreadPool pool ("HardwareStatusTest", 1);
            ScriptedReporter reporter ("Busy", 0);
            reporter.refresh = [] (juce::XmlElement& working)
            {
                // Each refresh rebuilds all 20 children, so the working report does not grow over
                // the turns and the final count is known.
                working.deleteAllChildElements();
                for (int i = 0; i < 20; ++i)
                    working.createNewChildElement ("Item")->setAttribute ("Index", "Item number " + juce::String (i));
                // A fresh random number makes the reports differ from turn to turn, and the
                // refresh returns true so that each turn publishes.
                working.setAttribute ("Stamp", juce::Random::getSystemRandom().nextInt());
                return true;
            };

            pool.addJob (&reporter, false);

            // Edits from another thread for as long as the pool needs for 300 more turns (the time
            // bound is only reached by a fault).
            struct Editor : public juce::Thread
            {
                explicit Editor (ScriptedReporter& r) : juce::Thread ("Editor"), reporter (r) {}
                void run() override
                {
                    // The target is set when the thread starts to run, so turns made before that
                    // do not count towards the 300.
                    const int target = reporter.getRunCount() + 300;
                    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) generousWaitMs;

                    for (int i = 0; reporter.getRunCount() < target && juce::Time::getMillisecondCounter() < end; ++i)
                    {
                        // The changing number gives the name a new text each time, so the string
                        // is really replaced while the pool may be using it.
                        reporter.setName ("Busy reporter with a long name " + juce::String (i));
                        reporter.clearReport();
                    }
                    // Taken before the last rename, because it tells whether the loop ended by
                    // reaching its target or by running out of time.
                    reached = reporter.getRunCount() >= target;
                    reporter.setName ("Done");
                }
                ScriptedReporter& reporter;
                // Written by the editor thread and read by the test thread.
                std::atomic<bool> reached { false };
            } editor (reporter);

            editor.startThread();
            // The editor gives up by itself after one generousWaitMs, so twice that time lets it
            // end before this wait does.
            expect (waitUntil ([&] { return ! editor.isThreadRunning(); }, 2 * generousWaitMs));
            expect (editor.reached, "the pool turned 300 times while the names changed");
            const int runs = reporter.getRunCount();
            // Asks for at least two more runs. One may already have been under way when the count
            // was read, and only a later one surely began after the last edits.
            expect (waitUntil ([&] { return reporter.getRunCount() > runs + 1; }));
            // Once the job is off the pool no run can alter the report between the checks below,
            // and the local reporter can be destroyed.
            expect (pool.removeJob (&reporter, true, generousWaitMs));

            expectEquals (reporter.getName(), juce::String ("Done"));
            expectEquals (reporter.getReportCopy()->getStringAttribute ("Name"), juce::String ("Done"));
            // A clear may have emptied the published report during the edits, but a full run after
            // the last one has to bring back all 20 children.
            expectEquals (reporter.getReportCopy()->getNumChildElements(), 20);
        }
    }
};

// Its constructor adds it to the framework's list of tests; it must be static to live until the
// tests are run.
static VornaHardwareXmlReporterTests vornaHardwareXmlReporterTests;
