/*
 * Drives an RscOSCRemoteDevice through its public calls and checks what comes back: return values,
 * listener notices, log lines, saved documents and OSC messages. The early sections work on
 * translators in memory, with LogCapture and RecordingListener collecting the side effects. The
 * random section feeds generated messages and damaged documents to the same entry points. The last
 * section puts a translator behind an OSCServer between two loopback peers, so there the checks
 * wait for traffic instead of reading results at once. Sections build their own translators, so
 * state does not pass from one to the next except through process-wide items such as the shared
 * sender.
 */
#include "TestHelpers.h"
#include "client/OscMsgSenderAdvanced.h"
#include "messaging/OSCServer.h"
#include "model/RscUsersChannelSettings.h"
#include "remote/RscOSCRemoteDevice.h"
#include "server/EngineClientsTestSupport.h"

#include <thread>

// The translator: its self-test, its variables and console facts, its maps, its dictionary
// document, and its handling of console traffic on the wire.
class RscOSCRemoteDeviceTests : public juce::UnitTest
{
public:
    RscOSCRemoteDeviceTests() : juce::UnitTest ("RscOSCRemoteDevice", "remote") {}

    // One listener callback kept as plain values, so it can be compared after the call that raised
    // it. In the checks below kind 0 is an input map change, 1 an output map change and 2 a
    // variable change.
    struct Notice { int kind; juce::String key, oldValue, newValue; };

    // Stores notices in the order they arrive. The lock lets a callback on one thread and take()
    // on another share the vector.
    struct RecordingListener : RscOSCRemoteDevice::Listener
    {
        void remoteDeviceChanged (int kind, const juce::String& key, const juce::String& oldValue,
                                  const juce::String& newValue, RscOSCRemoteDevice*) override
        {
            const juce::ScopedLock sl (lock);
            notices.push_back ({ kind, key, oldValue, newValue });
        }

        std::vector<Notice> take()
        {
            const juce::ScopedLock sl (lock);
            // Hands out the collected notices and leaves an empty vector in one step under the
            // lock, so no notice can slip in between reading and clearing. Each check therefore
            // sees just the changes since the previous take().
            return std::exchange (notices, {});
        }

        juce::CriticalSection lock;
        std::vector<Notice> notices;
    };

    // Writes each notice as kind:key:old:new, joined by blanks, so one string comparison checks
    // number, content and order together. For example "0:5:12:999 0:7:999:12" says that input 5
    // gave up channel 12 and then input 7 took it.
    static juce::String describe (const std::vector<Notice>& notices)
    {
        juce::StringArray lines;
        for (auto& n : notices)
            lines.add (juce::String (n.kind) + ":" + n.key + ":" + n.oldValue + ":" + n.newValue);
        return lines.joinIntoString (" ");
    }

    static juce::File fixture (const char* name)
    {
        return juce::File (VORNA_TEST_FIXTURES).getChildFile ("remote").getChildFile (name);
    }

    void runTest() override
    {
        testSelfTest();
        testVariables();
        testMaps();
        testDictionaryFile();
        testChecksum();
        testConsoleRefreshAndSenders();
        testRandomInput();
        testWire();
    }

    // The translator is itself a juce::UnitTest, so a second runner can execute it. Its results
    // stay in that nested runner and are added up here, so that an inner failure shows up as one
    // failed check that carries the inner messages.
    void testSelfTest()
    {
        beginTest ("The built-in test \"Part 1: OSCRemoteDevice\" passes on a fresh translator");
        RscOSCRemoteDevice translator;
        LogCapture log;
        juce::UnitTestRunner nested;
        // Keeps a failed inner check from stopping in the debugger; it is counted and reported
        // through the sums below instead.
        nested.setAssertOnFailure (false);
        nested.runTests ({ &translator });

        int passes = 0, failures = 0;
        juce::StringArray failed;
        for (int i = 0; i < nested.getNumResults(); ++i)
        {
            const auto* r = nested.getResult (i);
            expectEquals (r->unitTestName, juce::String ("OscRemoteDevice"));
            expectEquals (r->subcategoryName, juce::String ("Part 1: OSCRemoteDevice"));
            passes += r->passes;
            failures += r->failures;
            failed.addArray (r->messages);
        }
        // Zero failures would also be the result of a self-test that checks nothing, so a minimum
        // number of passes is demanded as well.
        expect (passes > 40, juce::String (passes));
        expectEquals (failures, 0, failed.joinIntoString (" | "));
        expectEquals (log.countStartingWith ("# HASH TESTING 192.168."), 254);
        expectEquals (log.countContaining (juce::String::repeatedString ("#", 95)), 254);
        expectEquals (log.countStartingWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), 2);
        expect (log.getLines().contains ("# HASH TEST DONE. 1"));
        const auto last = log.getLines().indexOf ("# HASH TEST DONE. 1");
        // The closing line has to come after the line for 254, which shows that the hash loop had
        // finished before the result was logged.
        expect (last > log.getLines().indexOf ("# HASH TESTING 192.168.254."));
    }

    void testVariables()
    {
        beginTest ("Variables: the change counter and its notices");
        {
            RscOSCRemoteDevice t;
            RecordingListener l;
            t.addListener (&l);
            t.setVariable ("x", "1");
            expectEquals (t.getVariable ("ChkSum", {}), juce::String ("1"));
            // A variable that was not set before reports the text <UNKNOWN#?!> as its old value,
            // not an empty string.
            expectEquals (describe (l.take()), juce::String ("2:x:<UNKNOWN#?!>:1"));
            // Setting the value it already has must neither raise a notice nor move ChkSum, which
            // is why ChkSum is still expected to be 1 further down.
            t.setVariable ("x", "1");
            expect (l.take().empty());
            // Each name gets two different values, so the silence cannot be explained by the rule
            // that an unchanged value is ignored.
            for (auto* quiet : { "TimeoutCounter", "ReceivedSomething" })
            {
                t.setVariable (quiet, "5");
                t.setVariable (quiet, "6");
            }
            expectEquals (t.getVariable ("ChkSum", {}), juce::String ("1"));
            expect (l.take().empty(), "TimeoutCounter and ReceivedSomething tell no listener");

            t.setVariable ("ReceivedSomething", "2");
            juce::PropertySet replacement;
            replacement.setValue ("ReceivedSomething", 7);
            replacement.setValue ("y", "a");
            // The translator keeps its own count across a replacement: it holds 2, the 7 in the
            // new set is ignored, and the result is 3. Variables the new set lacks, such as x, are
            // gone.
            t.replaceVariables (replacement);
            expectEquals (t.getVariable ("ReceivedSomething", {}), juce::String ("3"));
            expect (! t.hasVariable ("x") && t.getVariable ("y", {}) == "a");
            t.removeVariable ("y");
            expect (! t.hasVariable ("y"));

            juce::XmlElement saved ("RemoteVars");
            auto* v = saved.createNewChildElement ("VALUE");
            v->setAttribute ("name", "z");
            v->setAttribute ("val", "9");
            saved.createNewChildElement ("VALUE")->setAttribute ("name", "noValue");
            // Restoring also swaps the whole set, but unlike replaceVariables it does not carry
            // ReceivedSomething over. A VALUE without a val attribute creates no variable.
            t.restoreVariablesFromXml (saved);
            expect (t.getVariableInt ("z") == 9 && ! t.hasVariable ("noValue") && ! t.hasVariable ("ReceivedSomething"));
            // Covers everything since the last take(): replacing, removing and restoring variables
            // raise no notices, so a listener hears of single setVariable changes but not of
            // these.
            expect (l.take().empty());
        }

        beginTest ("Variables: natural order and the 20-character names of the dump");
        {
            RscOSCRemoteDevice t;
            t.setVariable ("AuxName10", "b");
            t.setVariable ("AuxName2", "a");
            // This name has 25 letters and is cut to the 20 that end in T, while AuxName2 is
            // padded to the same width. Numbers inside names compare by value, so AuxName2 comes
            // before AuxName10, which plain text order would reverse.
            t.setVariable ("ABCDEFGHIJKLMNOPQRSTUVWXY", "c");
            const auto lines = juce::StringArray::fromLines (t.dumpVariables().trimEnd());
            expectEquals (lines[0], juce::String ("   ABCDEFGHIJKLMNOPQRST: c"));
            expectEquals (lines[1], juce::String ("   AuxName2            : a"));
            expectEquals (lines[2], juce::String ("   AuxName10           : b"));
        }

        beginTest ("Variables: a lock held past 500 ms answers the empty text, tryGetVariable reports it");
        {
            RscOSCRemoteDevice t;
            t.setVariable ("x", "1");
            std::atomic<bool> held { false }, release { false };
            // The lock is held on a separate thread so that the reads below meet a lock they do
            // not own. The held flag makes them wait until it is really taken; without it the
            // first read could get through.
            std::thread holder ([&]
            {
                t.getVariableLock().enter();
                held = true;
                while (! release)
                    juce::Thread::sleep (5);
                t.getVariableLock().exit();
            });
            expect (waitUntil ([&] { return held.load(); }));
            LogCapture log;
            // A timeout gives the empty text and not the caller's default, so a default coming
            // back means that the variable is missing, not that the lock was busy.
            expectEquals (t.getVariable ("x", "default"), juce::String());
            juce::String value ("kept");
            // On a timeout the result is false and the output argument stays untouched, hence the
            // value "kept".
            expect (! t.tryGetVariable ("x", "default", value));
            expectEquals (value, juce::String ("kept"));
            expect (log.countStartingWith ("INFO: Timeout: ") >= 2);
            // Must come before join(), because the holder loops until it sees this flag.
            release = true;
            holder.join();
            // The return value tells whether the lock was obtained, not whether the variable
            // exists: a missing name still yields true, along with the default.
            expect (t.tryGetVariable ("missing", "default", value) && value == "default");
        }

        beginTest ("Console facts: model defaults, reported counts, model names");
        {
            // Expected defaults when the console has reported its name but no counts. SD9 and
            // SD9-12 share their counts but differ in model name. X32 is not mapped to another
            // name: it comes back as given, with the same 192 and 384 that a translator without
            // any console name uses.
            const struct { const char* name; int auxes, channels; const char* model; } cases[] = {
                { "SD7Q", 128, 256, "Quantum 7" }, { "SD12", 192, 384, "SD12" }, { "Q2", 48, 96, "Quantum 225" },
                { "SD9-12", 48, 96, "SD12" }, { "SD9", 48, 96, "SD9" }, { "SD11", 24, 80, "SD11" }, { "SD8", 48, 120, "SD8" },
                { "Q338", 72, 156, "Quantum 338" }, { "X32", 192, 384, "X32" },
            };
            for (auto& c : cases)
            {
                RscOSCRemoteDevice t;
                t.setVariable ("ConsoleName", c.name);
                expectEquals (t.getDefaultNumAuxes(), c.auxes, c.name);
                expectEquals (t.getNumChannels(), c.channels, c.name);
                // Without a reported group count the expected number of groups equals the number
                // of auxes.
                expectEquals (t.getNumGroups(), c.auxes, c.name);
                expectEquals (getConsoleModelName (t), juce::String (c.model));
            }

            RscOSCRemoteDevice t;
            expectEquals (getConsoleModelName (t), juce::String ("<NOT FOUND>"));
            // A reported count of zero and one that is no number are both passed over, so the
            // defaults 192 and 384 apply; the 12 for groups is usable and wins.
            t.setVariable ("nAuxes", "0");
            t.setVariable ("nCh", "many");
            t.setVariable ("nGroups", "12");
            expect (t.getNumAuxes() == 192 && t.getNumChannels() == 384 && t.getNumGroups() == 12);
            t.setVariable ("AuxName3", "Drums");
            expectEquals (t.getAuxName (3), juce::String ("Drums"));
            expect (describeRemoteChangeKind (2) == "Local Var" && describeRemoteChangeKind (3).isEmpty());

            t.setConsoleActivityCounter (40);
            // The variable says 12 while the activity counter says 40, which shows that
            // getTimeoutCounter() follows the counter and not the variable of that name.
            t.setVariable ("TimeoutCounter", "12");
            expectEquals (t.getTimeoutCounter(), 40);
        }
    }

    void testMaps()
    {
        beginTest ("Input map: growing, moving a console channel, shrinking");
        {
            RscOSCRemoteDevice t;
            RecordingListener l;
            t.addListener (&l);
            // The arguments are the local input, the console channel and the highest local input.
            // Entry 0 exists too, so a limit of 10 gives 11 entries. The value 999 stands for "not
            // mapped".
            t.setInputMapping (5, 12, 10);
            expectEquals ((int) t.getInputMap().size(), 11);
            expectEquals (describe (l.take()), juce::String ("0:5:999:12"));
            t.setInputMapping (5, 12, 10);
            expect (l.take().empty(), "the same call again changes nothing");
            // A console channel sits on one local input at a time, so moving channel 12 to input 7
            // first frees input 5. The release is reported before the new mapping.
            t.setInputMapping (7, 12, 10);
            expectEquals (describe (l.take()), juce::String ("0:5:12:999 0:7:999:12"));

            RscOSCRemoteDevice s;
            s.setInputMapping (2, 12, 10);
            s.addListener (&l);
            // The limit of 3 cuts the map to entries 0 to 3, so input 5 is out of range. Channel
            // 12 is still taken from input 2 and lands nowhere: one notice, no local input found
            // and a mapped count of 0.
            s.setInputMapping (5, 12, 3);
            expectEquals ((int) s.getInputMap().size(), 4);
            expectEquals (describe (l.take()), juce::String ("0:2:12:999"));
            expectEquals (s.findLocalInputForConsoleChannel (12), 999);
            expectEquals (s.countMappedInputs(), 0);
        }

        beginTest ("Output map: a second identical call clears and sets again");
        {
            RscOSCRemoteDevice t;
            RecordingListener l;
            t.setRemoteAux (2, 3, 8);
            t.addListener (&l);
            // Unlike the input map, the output map does not skip a repeated call. It clears the
            // aux and sets it again, so a listener gets two notices although the end state is the
            // same.
            t.setRemoteAux (2, 3, 8);
            expectEquals (describe (l.take()), juce::String ("1:2:3:999 1:2:999:3"));
            expectEquals (t.getRemoteAux (2), 3);
            expectEquals (t.getLocalAuxForRemote (3), 2);
            expectEquals (t.countMappedOutputs(), 1);
            const auto m = t.setRemoteAuxAndCreateMessage (4, 7, 8);
            expectEquals (juce::String (m.addressPattern()), juce::String ("/Vg/ui/4/remoteAux"));
            // Entry 9 lies beyond the limit of 8 and reads as unmapped rather than failing.
            expectEquals (t.getRemoteAux (9), 999);
        }

        beginTest ("Mapping a stereo console channel: stereo, name and remoteInput, in that order");
        {
            RscOSCRemoteDevice t;
            t.setVariable ("InputStereo20", "2");
            t.setVariable ("InputName20", "Keys");
            // Channel 20 starts on input 3, so mapping it to input 5 has to release input 3 first.
            // That is why the first of the four expected messages is a remoteInput for channel 3.
            t.setInputMapping (3, 20, 16);
            std::vector<oscpkt::Message> messages;
            LogCapture log;
            expect (t.mapConsoleInput (5, 20, 16, messages, true, false, nullptr));
            juce::StringArray addresses;
            for (auto& m : messages)
                addresses.add (m.addressPattern());
            expectEquals (addresses.joinIntoString (","),
                          juce::String ("/Vg/ui/1/ch/3/remoteInput,/Vg/ui/1/ch/5/stereo,/Vg/ui/1/ch/5/name,/Vg/ui/1/ch/5/remoteInput"));
            std::int32_t partner = 0, one = 0;
            bool on = false;
            // The arguments have to be popped in the order they were pushed, and isOkNoMoreArgs()
            // also fails if one is left over. The partner is 6, the input after 5.
            expect (messages[1].arg().popInt32 (partner).popBool (on).popInt32 (one).isOkNoMoreArgs());
            expect (partner == 6 && on && one == 1);
            expect (log.getLines().contains ("SDch:20stereo >>>>> directOut:5+6 Name:Keys"));
            expectEquals (t.getInputMapping (5), 20);
            expectEquals (t.findLocalInputForConsoleGroup (5), 999);
            // Console groups are numbered after the channels. No console name is set, so there are
            // 384 channels, and 389 is group 5 because 389 - 384 = 5.
            t.setInputMapping (6, 389, 16);
            expectEquals (t.findLocalInputForConsoleGroup (5), 6);
            expect (t.getAuxMerge (1) == "<UNKNOWN#?!>" && t.getInputDirectOut (1) == "<UNKNOWN#?!>");
        }
    }

    void testDictionaryFile()
    {
        beginTest ("Dictionary: an empty root, the sections it holds and those it lacks");
        {
            RscOSCRemoteDevice t;
            expect (t.loadFromXmlText ("<OSCRemoteDevice/>"));
            expectEquals (t.getDictionaryVersion(), 10000);
            LogCapture log;
            // The tag is never closed, so the text is no XML document; the load reports false and
            // logs it.
            expect (! t.loadFromXmlText ("<OSCRemoteDevice"));
            expect (log.getLines().contains ("Invalid XML-File"));

            expect (t.loadFromXmlText ("<R MinPauseBetweenMessages=\"77\"><InputMap><Channel Local=\"3\" Remote=\"12\"/></InputMap></R>"));
            expectEquals (t.getMinPauseBetweenMessages(), 10, "no Dictionaries: the pause is not read");
            const auto map = t.getInputMap();
            // Local 3 makes the map four entries long. Entry 0, which the document does not
            // mention, reads 0 here and not the 999 that setInputMapping uses for a free input.
            expect (map.size() == 4 && map.at (0) == 0 && map.at (3) == 12);

            // The three flags are spelled in different ways, "yes", "True" and "2". All count as
            // set, and createXml() writes each one back as "1".
            expect (t.loadFromXmlText ("<R><Dictionaries maxChPeakGaindB=\"3\"><Word Source=\"/a\" Target=\"/b\" SendToGorvel=\"yes\""
                                       " SendToConsole=\"True\" SendToApp=\"2\"/></Dictionaries></R>"));
            expectEquals (t.getMaxChannelGainDb(), 10.0f, "the limit on Dictionaries is not read");
            const auto xml = t.createXml();
            auto* word = xml->getChildByName ("Dictionaries")->getChildByName ("Word");
            expect (word != nullptr && word->getStringAttribute ("SendToGorvel") == "1" && word->getStringAttribute ("SendToConsole") == "1"
                    && word->getStringAttribute ("SendToApp") == "1");
        }

        beginTest ("Dictionary: timers, from their table to runInit");
        {
            RscOSCRemoteDevice t;
            expect (t.loadFromXmlText ("<R><Timer ID=\"3\" Intervall=\"250\"/></R>"));
            // The timer ID is the index into the interval table, so ID 3 makes four entries and
            // the gaps below it hold 0.
            expectEquals (t.getNumTimerIntervals(), 4);
            expect (t.getTimerInterval (0) == 0 && t.getTimerInterval (1) == 0 && t.getTimerInterval (2) == 0
                    && t.getTimerInterval (3) == 250);
            t.runInit();
            // runInit() starts timers that have an interval; an entry of 0 stays stopped.
            expect (t.juce::MultiTimer::isTimerRunning (3) && ! t.juce::MultiTimer::isTimerRunning (1));

            LogCapture log;
            // Mixes accepted and refused IDs. Timer 2000 comes last and has no Word, so the rule
            // table ends up empty even though Timers 1 and 4 brought rules. The highest accepted
            // ID is 4, which gives five intervals. Neither Channel is accepted; a map sized to fit
            // the first would need two billion entries. Two Channels are over the limit, yet one
            // log line is expected.
            expect (t.loadFromXmlText ("<R><Timer ID=\"1\"><Word Source=\"/timer\" Target=\"/a\"/></Timer>"
                                       "<Timer ID=\"4\" Intervall=\"9\"><Word Source=\"/timer\" Target=\"/b\"/><Word Source=\"/timer\" Target=\"/c\"/></Timer>"
                                       "<Timer ID=\"1000\" Intervall=\"9\"/><Timer ID=\"2000\"/>"
                                       "<InputMap><Channel Local=\"2000000000\" Remote=\"1\"/><Channel Local=\"1025\" Remote=\"1\"/></InputMap></R>"));
            expectEquals (t.getNumRules (2), 0, "only the last Timer's rules remain");
            expectEquals (t.getTimerInterval (4), 9);
            expectEquals (t.getNumTimerIntervals(), 5, "a Timer ID above 99 is skipped");
            expectEquals (log.countContaining ("a Timer with an ID above 99 was skipped"), 1);
            expectEquals (log.countContaining ("a Channel with a Local above 1024 was skipped"), 1);
            expect (t.getInputMap().empty());
        }

        beginTest ("Dictionary: a broken Source is shown in every window, the other rules load");
        {
            juce::StringArray shown;
            // The hook is shared by the whole process and the lambda refers to the local list, so
            // the earlier hook is kept and put back before that list goes out of scope.
            const auto previous = RscOSCRemoteDevice::setConfirmationHook ([&] (const juce::String& text) { shown.add (text); });
            RscOSCRemoteDevice t;
            LogCapture log;
            // An OSC address starts with a slash, so the middle rule is refused. The good rules on
            // both sides of it show that loading goes on after the failure.
            expect (t.loadFromXmlText ("<R><Dictionaries><Word Source=\"/ok\" Target=\"/a\"/><Word Source=\"no slash\" Target=\"/b\"/>"
                                       "<Word Source=\"/ok2\" Target=\"/c\"/></Dictionaries></R>"));
            RscOSCRemoteDevice::setConfirmationHook (previous);
            expectEquals (t.getNumRules (0), 2);
            expectEquals (shown.joinIntoString ("|"), juce::String ("Broken Dictionary no slash /b"));
            expect (log.getLines().contains ("Broken Dictionary no slash /b"));
        }

        beginTest ("Dictionary: a saved document is UTF-8 with CR LF, well formed, and reads back the same");
        {
            ScopedTempFolder folder;
            RscOSCRemoteDevice t;
            expect (t.loadFromXmlText (fixture ("ConsoleLink.VORNAremote").loadFileAsString()));
            expectEquals (t.getNumRules (0), 6);
            // The umlaut takes two bytes in UTF-8, so the later comparison would notice a wrong
            // encoding on saving or loading.
            t.setVariable ("Name", u8"B\u00fchne");
            const auto file = folder.get().getChildFile ("saved.VORNAremote");
            expect (t.saveToFile (file));

            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            const auto text = bytes.toString();
            expect (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
            // With each CR LF pair removed, a line feed that is still there must have stood alone.
            expect (! text.replace ("\r\n", "").contains ("\n"), "every line ends with CR LF");
            juce::String output;
            // Well-formedness is judged by an outside parser instead of the one that wrote the
            // file, so xmllint has to be installed where the tests run.
            expect (runTestCommand ({ "xmllint", "--noout", file.getFullPathName() }, &output), output);

            RscOSCRemoteDevice back;
            expect (back.loadFromXmlText (file.loadFileAsString()));
            // Compares freshly built documents, so variables and rules have to survive the trip
            // through the file.
            expectEquals (back.createXml()->toString(), t.createXml()->toString());

            LogCapture log;
            expect (! t.saveToFile (folder.get()), "a folder is no file");
            expect (! t.saveToFile (folder.get().getChildFile ("missing/deeper/x.VORNAremote")));
            // Both saves report false, but just one ERROR line is expected between them, so the
            // return value is what a caller has to check.
            expectEquals (log.countStartingWith ("ERROR: "), 1);
        }
    }

    void testConsoleRefreshAndSenders()
    {
        beginTest ("Forgetting the console: names without a gap, the facts, the activity; then runInit");
        {
            RscOSCRemoteDevice t;
            // Numbers 570 to 600 form an unbroken run and 700 stands apart. Later 600 must be gone
            // although an SD7Q has 256 channels, so clearing is not bounded by the channel count,
            // while 700 has to survive.
            for (int n = 570; n <= 600; ++n)
                t.setVariable ("InputName" + juce::String (n), "x");
            t.setVariable ("InputName700", "kept");
            t.setVariable ("AuxName3", "x");
            t.setVariable ("ConsoleName", "SD7Q");
            t.setVariable ("nAuxes", "12");
            t.setConsoleActivityCounter (40);
            // An argument of 0 runs the init step but forgets nothing. An argument of 1 also drops
            // the names, the console name and the activity, yet nAuxes stays; the init run counter
            // goes up in both cases.
            t.refreshConsoleInfo (0);
            expectEquals (t.getNumInitRuns(), 1);
            expect (t.hasVariable ("ConsoleName"));
            t.refreshConsoleInfo (1);
            expectEquals (t.getNumInitRuns(), 2);
            expect (! t.hasVariable ("InputName600") && ! t.hasVariable ("AuxName3") && ! t.hasVariable ("ConsoleName"));
            expect (t.hasVariable ("InputName700") && t.hasVariable ("nAuxes"));
            expectEquals (t.getConsoleActivityCounter(), 0);
        }

        beginTest ("Console senders: the process-wide one is bound once and never deleted");
        {
            auto* processWide = OscMsgSender::getInstance();
            {
                RscOSCRemoteDevice t;
                t.setTarget (juce::IPAddress ("127.0.0.3"), 10799);
                // A second target changes the reported address and port, but the sender object has
                // to stay the same one.
                t.setTarget (juce::IPAddress ("127.0.0.4"), 10798);
                expect (t.getConsoleSender() == processWide && t.ownsTheConsoleSender());
                expect (t.getTargetAddress() == juce::IPAddress ("127.0.0.4") && t.getTargetPort() == 10798);
                OscMsgSenderAdvanced window;
                t.setConnection (&window);
                expect (t.getConsoleSender() == &window && ! t.ownsTheConsoleSender());
                // The window is declared after the translator and so is destroyed before it;
                // detaching it here keeps the translator from holding a dangling pointer. The
                // setTarget() that follows lets the translator end its life without a window.
                t.setConnection (nullptr);
                t.setTarget (juce::IPAddress ("127.0.0.3"), 10799);
            }
            expect (OscMsgSender::getInstance() == processWide, "still the same live sender");
        }
    }

    // The results are mostly not checked: the point is that arbitrary input is survived. The fixed
    // seed repeats the same sequence, so a failure can be reproduced.
    void testRandomInput()
    {
        beginTest ("Random console traffic through the rules and mutated documents through the reader");
        const auto document = fixture ("ConsoleLink.VORNAremote").loadFileAsString();
        RscOSCRemoteDevice t;
        expect (t.loadFromXmlText (document));
        // The pieces below include <end>, and this gives that name a value close to the largest
        // 32-bit int, 2147483647.
        t.setVariable ("end", "2000000000");
        juce::Random random (68);
        const char* const prefixes[] = { "/Aux_Outputs/", "/Vg/ui/", "/Console/Name", "/Vq/ask/", "/ZX/fader/", "/init", "/" };
        // Fragments of the address syntax, joined without regard to balance, so brackets and
        // operators turn up unclosed, doubled or in the wrong place.
        const char* const pieces[] = { "(ad3)", "(ar1)", "<end>", "+", "-", "--", ";", ",rin2lin)", "(", ")", "<", ">", "?", "3", "/" };

        for (int i = 0; i < 5000; ++i)
        {
            juce::String address (prefixes[random.nextInt ((int) std::size (prefixes))]);
            for (int n = random.nextInt (4); n > 0; --n)
                address << pieces[random.nextInt ((int) std::size (pieces))];
            oscpkt::Message m (address.toStdString());
            for (int n = random.nextInt (4); n > 0; --n)
            {
                switch (random.nextInt (3))
                {
                    case 0:  m.pushInt32 (random.nextInt()); break;
                    case 1:  m.pushFloat (random.nextFloat() * 2000.0f - 1000.0f); break;
                    default: m.pushStr (pieces[random.nextInt ((int) std::size (pieces))]); break;
                }
            }
            t.handleOSC (random.nextBool() ? "local" : "127.0.0.3", m, OscAddress (address), false);
        }
        t.getMessagesForApp().clear();
        // Random addresses must not make the variable table grow without limit.
        expect (t.getNumVariables() <= 10000);

        for (int i = 0; i < 500; ++i)
        {
            // Each round starts from the intact document, so damage does not add up. With at most
            // 8 edits of up to 6 characters, a round removes no more than 48, and the fixture has
            // to be longer than that for nextInt() to get a positive length.
            auto text = document;
            for (int n = 1 + random.nextInt (8); n > 0; --n)
            {
                const int at = random.nextInt (text.length());
                text = random.nextBool() ? text.replaceSection (at, 1 + random.nextInt (6), {})
                                         : text.replaceSection (at, 0, pieces[random.nextInt ((int) std::size (pieces))]);
            }
            RscOSCRemoteDevice fresh;
            // The result is ignored on purpose, since a damaged document may still load or may be
            // refused. Writing it out again afterwards has to work in both cases.
            fresh.loadFromXmlText (text);
            fresh.createXml();
        }
    }

    void testChecksum()
    {
        beginTest ("The state checksum follows maps and variables, not ReceivedSomething or TimeoutCounter");
        RscOSCRemoteDevice t;
        t.setVariable ("a", "1");
        const int first = t.getStateChecksum();
        t.setVariable ("ReceivedSomething", "5");
        t.setVariable ("TimeoutCounter", "38");
        expectEquals (t.getStateChecksum(), first);
        t.setInputMapping (2, 5, 4);
        const int mapped = t.getStateChecksum();
        expect (mapped != first);
        t.setVariable ("a", "2");
        // Compared with the value taken after mapping and not with the first one, so the change
        // can come only from the variable.
        expect (t.getStateChecksum() != mapped);
    }

    void testWire()
    {
        beginTest ("On the wire: console traffic to the processor with the identifier, back without, queries asked again");
        // The peers have different loopback addresses because the translator tells the console
        // from other senders by address.
        LoopbackPeer processor ("127.0.0.2", 10711), console ("127.0.0.3", 10721);
        expect (processor.getPort() > 0 && console.getPort() > 0);

        OscMsgSenderAdvanced connection;
        RscOSCRemoteDevice t;
        expect (t.loadFromXmlText (fixture ("ConsoleLink.VORNAremote").loadFileAsString()));
        // One connection serves both directions, so whether a message carries the identifier
        // depends on its destination and not on the sender object.
        t.setConnection (&connection);
        t.setTarget (console.getAddress(), console.getPort());
        t.setProcessorConnection (&connection);
        t.setDeviceAddress (processor.getAddress());
        t.setDevicePort (processor.getPort());

        t.addAddressPrefix ("/");
        OSCServer server (true);
        server.setPortAndAddHandler (&t, 10731);
        server.start();
        const int port = server.getPort();
        expect (port > 0);

        oscpkt::Message fader ("/Aux_Outputs/3/fader");
        fader.pushFloat (-6.0f);
        processor.send (port, fader); // not the console's address: no activity
        expect (processor.waitFor ("/Vg/ui/1/gaindB"));
        expectEquals (t.getConsoleActivityCounter(), 0);

        console.send (port, fader);
        // The count includes the message that the processor caused above, so 2 means one more has
        // arrived.
        expect (processor.waitFor ("/Vg/ui/1/gaindB", 2));
        expectEquals (t.getConsoleActivityCounter(), 40);
        const auto forwarded = processor.withAddress ("/Vg/ui/1/gaindB").back();
        float value = 0;
        std::string id;
        expect (forwarded.arg().popFloat (value).popStr (id).isOkNoMoreArgs());
        expectEquals (juce::String (id), connection.getUuid());
        expectEquals (value, -6.0f);

        oscpkt::Message gain ("/Vg/ui/1/gaindB");
        gain.pushFloat (-3.0f);
        // The opposite direction: a gain from "local" goes back through the same rule and reaches
        // the console as the fader of aux 3.
        t.handleIncomingMessage ("local", gain, "/Vg/ui/1/gaindB", false);
        expect (console.waitFor ("/Aux_Outputs/3/fader"));
        expect (console.withAddress ("/Aux_Outputs/3/fader").front().arg().popFloat (value).isOkNoMoreArgs(), "no identifier");

        // A query answered by the console is gone; one answered from "local" stays.
        t.handleIncomingMessage ("local", oscpkt::Message ("/Vq/ask/x"), "/Vq/ask/x", false);
        expect (console.waitFor ("/x/?"));
        expect (waitUntil ([&] { return t.getNumPendingQueries() == 1; }));
        t.handleIncomingMessage ("local", oscpkt::Message ("/x"), "/x", false);
        // Works as a marker: waiting for its effect gives the local "/x" time to be handled before
        // the count is read. It also shows that an unrelated console message leaves the query
        // pending.
        console.send (port, oscpkt::Message ("/Console/Name").pushStr ("SD7Q"));
        expect (waitUntil ([&] { return t.getVariable ("ConsoleName", {}) == "SD7Q"; }));
        expectEquals (t.getNumPendingQueries(), 1);
        console.send (port, oscpkt::Message ("/x"));
        expect (waitUntil ([&] { return t.getNumPendingQueries() == 0; }));

        // Unanswered: asked again after 5000 ms, a group query dropped unsent.
        LogCapture log;
        t.handleIncomingMessage ("local", oscpkt::Message ("/Vq/ask/x"), "/Vq/ask/x", false);
        t.handleIncomingMessage ("local", oscpkt::Message ("/Vq/ask/grp"), "/Vq/ask/grp", false);
        expect (console.waitFor ("/ZX/group/1/?"));
        // The wait has to outlast the 5000 ms before a query is repeated.
        expect (waitUntil ([&] { return log.countContaining ("INFO: Re-requesting /x/?") == 1; }));
        // The third in all: one from the answered query, one from the query just sent and one from
        // the repeat.
        expect (console.waitFor ("/x/?", 3));
        expect (waitUntil ([&] { return t.getNumPendingQueries() == 0; }));
        // Checked after the pending list is empty, because an absence tested earlier might only
        // mean that the group query had not yet come due.
        expectEquals (log.countContaining ("INFO: Re-requesting /ZX/group/"), 0);
        expectEquals (console.count ("/ZX/group/1/?"), 1);
        const auto again = console.withAddress ("/x/?").back();
        expect (again.arg().popStr (id).isOkNoMoreArgs() && juce::String (id) == connection.getUuid(),
                "a re-request carries the identity");

        // Init rules on "/init", timer rules after runInit.
        t.runInit();
        expect (console.waitFor ("/Console/Name/?"));
        // Two arrivals show that the timer keeps firing and is not a single shot.
        expect (console.waitFor ("/ZX/keepalive", 2));

        // Detaches this translator before the next section, so it stops answering server traffic
        // while the console and the connection are used again.
        server.removeHandler (&t);

        beginTest ("Deleting a translator under a console's flood");
        {
            // Held by pointer so it can be deleted at a chosen moment, while the server and the
            // sending thread are still running.
            auto flooded = std::make_unique<RscOSCRemoteDevice>();
            expect (flooded->loadFromXmlText (fixture ("ConsoleLink.VORNAremote").loadFileAsString()));
            flooded->addAddressPrefix ("/");
            flooded->setConnection (&connection);
            flooded->setTarget (console.getAddress(), console.getPort());
            OSCServer floodServer (true);
            floodServer.setPortAndAddHandler (flooded.get(), 10741);
            floodServer.start();
            const int floodPort = floodServer.getPort();

            std::atomic<bool> stop { false };
            std::atomic<int> sent { 0 };
            std::thread flood ([&]
            {
                oscpkt::Message gainMessage ("/Vg/ui/1/gaindB");
                gainMessage.pushFloat (-1.0f);
                while (! stop)
                    if (console.send (floodPort, gainMessage))
                        ++sent;
            });
            // One fader message already reached this console in the section above, so more than
            // one proves that the flood is passing through the new translator.
            expect (waitUntil ([&] { return console.count ("/Aux_Outputs/3/fader") > 1; }));
            // The handler is not removed from the server first, so the destructor itself has to
            // end the registration; otherwise the server would call into a deleted object.
            flooded.reset();
            expect (waitUntil ([&] { return sent.load() > 100; }), "the flood goes on after the deletion");
            // Must precede join(), since the loop ends on this flag alone, and a std::thread
            // destroyed while still joinable terminates the program.
            stop = true;
            flood.join();
        }
    }
};

// Constructing a juce::UnitTest adds it to the global list of tests, so this object is what makes
// the class visible to a runner.
static RscOSCRemoteDeviceTests rscOSCRemoteDeviceTests;
