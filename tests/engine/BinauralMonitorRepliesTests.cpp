/*
 * Drives an engine with the messages of a client at another loopback address and reads the replies
 * from a real UDP receiver. A block builds an engine, registers a client with a version and a user
 * mode, passes a message to handle() and waits for the answers, because a sending thread delivers
 * them later. The version decides the form of some replies, the user mode whether a change is
 * accepted. The blocks share one presets folder on disk, so they use different file names and
 * clear them away, and they start from different ports.
 */
#include "EngineTestSupport.h"
#include "TestHelpers.h"
#include "engine/BinauralMonitor.h"
#include "messaging/DataFolders.h"
#include "messaging/UdpTestReceiver.h"
#include "server/RscOSCDeviceListAdvanced.h"
#include "server/ServerTestSupport.h"

namespace
{
    // The address of the clients of another computer (in the loopback-only namespace).
    const juce::String otherComputer ("127.0.0.2");

    // A registered client of another computer whose replies reach a test receiver there.
    struct RegisteredClient
    {
        // The user mode sets what the client may do: below, 40 acts as an administrator and 10 as
        // a musician. The version selects the reply format. Give each client of one engine its own
        // name, because the name serves as its identifier.
        RegisteredClient (BinauralMonitor& engine, int firstPort, int version, int userMode, const char* clientName = "ab12")
            : receiver (firstPort, otherComputer), name (clientName)
        {
            // The device gets the port the receiver really holds, which may differ from firstPort.
            // Passing firstPort here could send the replies to a port nobody listens on.
            auto device = std::make_shared<RscOSCDevice> (juce::IPAddress (otherComputer), receiver.getPort(), name,
                                                          "vorna:app", nullptr);
            // Version and mode are set before the device enters the list, so the engine does not
            // meet it half configured.
            device->setVersion (version);
            device->setUserMode (userMode, 1000);
            engine.getDeviceList()->addDevice (device);
        }

        // The message as this client sends it: its identifier comes last.
        oscpkt::Message from (oscpkt::Message message) const
        {
            // The message was taken by value, so the caller's own copy stays without the
            // identifier.
            message.pushStr (name.toStdString());
            return message;
        }

        // Owns the port for the lifetime of the client object; replies can be read until the
        // object goes out of scope.
        UdpTestReceiver receiver;
        // Used both for the registered device and for the identifier that from() appends. The two
        // must agree, or the engine could not match a message to this client.
        const juce::String name;
    };

    // The string arguments without the identifier that the sending thread appends.
    juce::StringArray stringsOf (const oscpkt::Message& message)
    {
        // Arguments of other types are skipped, so index 0 of the result is the first string, not
        // necessarily the first argument.
        juce::StringArray strings;
        for (const auto& argument : message.getArguments())
            if (argument.type == 's')
                strings.add (juce::String::fromUTF8 (argument.text.c_str()));
        // Removes the last string only if the message really ends in an identifier; otherwise a
        // genuine text would be lost.
        if (getTrailingIdArgument (message).isNotEmpty())
            strings.remove (strings.size() - 1);
        return strings;
    }
}

class BinauralMonitorRepliesTests : public juce::UnitTest
{
public:
    BinauralMonitorRepliesTests() : juce::UnitTest ("BinauralMonitorReplies", "engine") {}

    void runTest() override
    {
        // Lives until runTest returns, so it also covers the blocks in testChangingCommandReplies.
        ScopedGlobalConfigRestore restoreConfig;

        beginTest ("The preset list is answered with the list, then the active preset");
        {
            BinauralMonitor engine;
            const auto presets = getPresetsFolder();
            // One show that must be listed and two files that must not be: an autosave and a
            // hidden file.
            for (auto* name : { "ListA.VORNAshow", "autosave1.xml", ".hidden.xml" })
                presets.getChildFile (name).replaceWithText ("<x/>");

            struct Case { int version; const char* suffix; };
            // Clients of version 50400 get the two built-in entries marked, as in "default
            // (PRESET)"; version 50304 gets the bare "default".
            const Case cases[] = { { 50400, " (PRESET)" }, { 50304, "" } };
            int port = 10300;

            for (const auto& c : cases)
            {
                // Both cases use the same engine, whose list was handed the first device as well,
                // so the second client needs another identifier.
                RegisteredClient client (engine, port, c.version, 20, c.version >= 50400 ? "cd34" : "ef56");
                // Continues after the port actually bound: if the first receiver ended up on
                // 10302, the search for the second starts at 10303.
                port = client.receiver.getPort() + 1;
                engine.setActivePresetName ("ListA");

                handle (engine, client.from (oscpkt::Message ("/VORNAgorvel/control/RequestListOfPresets")), otherComputer);
                const auto messages = waitForMessages (client.receiver, 2);
                expectEquals ((int) messages.size(), 2);
                // A failed expectEquals does not leave the function, so without this check the
                // indexing below would run past the end of the vector.
                if (messages.size() != 2)
                    continue;

                // The order is part of the check: the list has to arrive before the name of the
                // active preset.
                expectEquals (juce::String (messages[0].addressPattern()), juce::String ("/VORNAapp/control/PresetList"));
                expectEquals (juce::String (messages[1].addressPattern()), juce::String ("/VORNAapp/control/ActivePreset"));

                const auto list = stringsOf (messages[0]);
                // Names are listed without their ending, so "ListA.VORNAshow" appears as "ListA".
                expect (list.contains ("ListA"), list.joinIntoString ("|"));
                expect (! list.contains ("autosave1") && ! list.contains (".hidden"), list.joinIntoString ("|"));
                // The built-in entries close the list. These positions count from the end and hold
                // only because stringsOf has already removed the trailing identifier.
                expectEquals (list[list.size() - 2], "default" + juce::String (c.suffix));
                expectEquals (list[list.size() - 1], "defaultOFF" + juce::String (c.suffix));
                expectEquals (stringsOf (messages[1])[0], juce::String ("ListA"));
            }

            // Files left here would appear in the preset list of any later test that uses the same
            // folder.
            for (auto* name : { "ListA.VORNAshow", "autosave1.xml", ".hidden.xml" })
                presets.getChildFile (name).deleteFile();
        }

        beginTest ("The meter interval is reported to a client that asks; a clamped one too");
        {
            BinauralMonitor engine;
            RegisteredClient client (engine, 10310, 50400, 40);

            // Without a value before the identifier the message is a question, and the current
            // interval comes back under the same address.
            handle (engine, client.from (oscpkt::Message ("/VORNAgorvel/control/meterUpdateRate")), otherComputer);
            auto messages = waitForMessages (client.receiver, 1);
            const auto* reply = findAddress (messages, "/VORNAgorvel/control/meterUpdateRate");
            // The null check comes first, so a missing reply fails the expectation instead of
            // being dereferenced. 75 ms is the interval a new engine starts with.
            expect (reply != nullptr && reply->typeTags()[0] == 'i' && reply->getArguments()[0].intValue == 75);

            // This message carries a value, so it sets the interval. Zero is below the lower limit
            // and becomes 10, which is read from the engine itself.
            oscpkt::Message zero ("/VORNAgorvel/control/meterUpdateRate");
            zero.pushInt32 (0);
            handle (engine, zero);
            expectEquals (engine.getMeterInterval(), 10);
        }

        beginTest ("Copying the log to USB is answered as not available");
        {
            BinauralMonitor engine;
            RegisteredClient client (engine, 10320, 50400, 40);
            // handle() returns true although the function is not offered: the command is known and
            // answered, which differs from an address nobody handles.
            expect (handle (engine, client.from (oscpkt::Message ("/VORNAgorvel/control/CopyLogToUSB")), otherComputer));
            const auto messages = waitForMessages (client.receiver, 1);
            const auto* reply = findAddress (messages, "/VORNAapp/confirmation");
            expect (reply != nullptr && stringsOf (*reply)[0] == "Function not available.");
        }

        testChangingCommandReplies();
    }

private:
    // The confirmation texts (code 1 and 5) and errors a client received, in order.
    static juce::StringArray noticesOf (const std::vector<oscpkt::Message>& messages)
    {
        juce::StringArray notices;
        // Confirmations and errors go into one list, so joining it with "|" lets a single
        // comparison check texts, number and order together.
        for (const auto& m : messages)
            if (m.addressPattern() == "/VORNAapp/confirmation" || m.addressPattern() == "/VORNAapp/error")
                notices.add (stringsOf (m)[0]);
        return notices;
    }

    // Covers the commands that store, load, copy or delete presets. Runs inside runTest's
    // configuration guard.
    void testChangingCommandReplies()
    {
        beginTest ("An administrator's segments arriving out of order are stored and confirmed");
        {
            BinauralMonitor engine;
            RegisteredClient client (engine, 10330, 50400, 40);
            const auto presets = getPresetsFolder();
            // A show of the same name already exists, so the transfer below has to find a free
            // name instead of overwriting it.
            presets.getChildFile ("Sent.VORNAshow").replaceWithText ("<old/>");

            // 38 characters, which the loop cuts into pieces of 20 and 18.
            const juce::String content ("<BinauralMonitorSettings Name=\"Sent\"/>");
            // Sends the second piece first; the stored file must still have the pieces in index
            // order.
            for (auto index : { 1, 0 })
            {
                // For index 1 the range is 20 to 40; substring stops at the end of the text, so
                // the piece holds characters 20 to 37.
                const auto piece = content.substring (index * 20, (index + 1) * 20);
                oscpkt::Message m ("/VORNAgorvel/control/presetSeg");
                // The argument order is fixed: file name, bytes, index from zero, number of
                // segments, transfer key, load-after flag. Both segments carry the same key, which
                // marks them as one transfer.
                m.pushStr ("Sent.xml").pushBlob (piece.toRawUTF8(), (size_t) piece.getNumBytesAsUTF8())
                    .pushInt32 (index).pushInt32 (2).pushStr ("transfer-key").pushBool (false);
                handle (engine, client.from (m), otherComputer);
            }

            const auto messages = waitForMessages (client.receiver, 2);
            // The whole transfer gives two notices, not a pair for each segment.
            expectEquals (noticesOf (messages).joinIntoString ("|"), juce::String ("Preset received.|Preset transfer complete."));
            // The sent name "Sent.xml" was taken, so the content is stored as "Sent2" with the
            // ending of a show file, and the old file keeps its text.
            expectEquals (presets.getChildFile ("Sent2.VORNAshow").loadFileAsString(), content);
            expectEquals (presets.getChildFile ("Sent.VORNAshow").loadFileAsString(), juce::String ("<old/>"));

            for (auto* name : { "Sent.VORNAshow", "Sent2.VORNAshow" })
                presets.getChildFile (name).deleteFile();
        }

        beginTest ("A preset received with load-after is then selected for the client that sent it");
        {
            BinauralMonitor engine;
            engine.initialise (true);
            RegisteredClient client (engine, 10390, 50400, 40);
            const auto target = getPresetsFolder().getChildFile ("LoadMe.VORNAshow");
            // A leftover file would make the transfer choose "LoadMe2", as in the block above, and
            // the path expected in the log would no longer match.
            target.deleteFile();

            const juce::String content ("<BinauralMonitorSettings Name=\"LoadMe\"><UserList/></BinauralMonitorSettings>");
            oscpkt::Message m ("/VORNAgorvel/control/presetSeg");
            // A single segment, index 0 of 1, completes the transfer at once. The final true asks
            // for the preset to be loaded afterwards.
            m.pushStr ("LoadMe.xml").pushBlob (content.toRawUTF8(), (size_t) content.getNumBytesAsUTF8())
                .pushInt32 (0).pushInt32 (1).pushStr ("load-key").pushBool (true);

            // Created after initialise() and before the message, so it records the lines of this
            // transfer and load.
            LogCapture log;
            handle (engine, client.from (m), otherComputer);
            // Loading runs as a job after handle() has returned; the log and the active name may
            // be read only once it has ended.
            expect (waitForJobs (engine), "the load job ends");

            // Parts are counted from one in the log, so index 0 reads as "part 1 of 1". contains()
            // compares whole lines, so the text must match to the character.
            expect (log.getLines().contains ("CRITICAL: Received part 1 of 1 from load-keynow loading preset."));
            expect (log.getLines().contains ("INFO: Loading: " + target.getFullPathName()));
            expectEquals (engine.getActivePresetName(), juce::String ("LoadMe"));
            target.deleteFile();
        }

        beginTest ("A preset sent in one message replaces the stored one; a delete is confirmed");
        {
            BinauralMonitor engine;
            RegisteredClient client (engine, 10340, 50400, 40);
            const auto presets = getPresetsFolder();
            presets.getChildFile ("Whole.VORNAshow").replaceWithText ("<old/>");

            const juce::String content ("<new/>");
            // Unlike a segmented transfer, this command writes over a stored preset of the same
            // name instead of choosing a new one.
            oscpkt::Message whole ("/VORNAgorvel/control/presetCopyFromRemote");
            whole.pushStr ("Whole.xml").pushBlob (content.toRawUTF8(), (size_t) content.getNumBytesAsUTF8());
            handle (engine, client.from (whole), otherComputer);
            // The file is written by the time handle() returns, so no wait is needed before
            // reading it.
            expectEquals (presets.getChildFile ("Whole.VORNAshow").loadFileAsString(), content);

            oscpkt::Message remove ("/VORNAgorvel/control/presetDelete");
            remove.pushBool (true).pushStr ("Whole");
            handle (engine, client.from (remove), otherComputer);
            // The same delete a second time: the file is gone by now, so an error is expected in
            // place of a confirmation.
            oscpkt::Message missing ("/VORNAgorvel/control/presetDelete");
            missing.pushBool (true).pushStr ("Whole");
            handle (engine, client.from (missing), otherComputer);

            // Four notices are due: two for the transfer and one for each delete.
            const auto messages = waitForMessages (client.receiver, 4);
            // The confirmation names the preset with the ending ".xml", although the file on disk
            // ends in ".VORNAshow".
            expectEquals (noticesOf (messages).joinIntoString ("|"),
                          juce::String ("Preset received.|Preset transfer complete.|Preset Whole.xml successfully deleted.|"
                                        "File not found."));
            expect (! presets.getChildFile ("Whole.VORNAshow").exists());
        }

        beginTest ("A copy to the USB medium is sent to the client whole or in segments by its version");
        {
            BinauralMonitor engine;
            const auto presets = getPresetsFolder();
            // An ordinary temporary folder plays the part of the USB medium here, so the test
            // needs no hardware.
            const auto usb = findTempFolderWithSpace();
            usb.createDirectory();
            // 250 times ten characters make 2500 bytes, enough for a client that takes segments to
            // need three of them.
            juce::String content;
            for (int i = 0; i < 250; ++i)
                content << "0123456789";
            presets.getChildFile ("Usb.VORNAshow").replaceWithText (content);

            struct Case { int version; const char* address; int messages; const char* name; };
            // Version 30100 gets one message with the ending ".xml", 40000 one message with
            // ".VORNAshow", and 50400 three segments under another address.
            const Case cases[] = { { 40000, "/VORNAapp/control/PresetData", 1, "Usb.VORNAshow" },
                                   { 30100, "/VORNAapp/control/PresetData", 1, "Usb.xml" },
                                   { 50400, "/VORNAapp/control/PresetSeg", 3, "Usb.VORNAshow" } };
            int port = 10360;

            for (const auto& c : cases)
            {
                RegisteredClient client (engine, port, c.version, 40, c.version == 40000 ? "us01" : c.version == 30100 ? "us02" : "us03");
                port = client.receiver.getPort() + 1;

                oscpkt::Message copy ("/VORNAgorvel/control/presetCopyToUSB");
                copy.pushStr ("Usb");
                handle (engine, client.from (copy), otherComputer);

                // One message more than the data needs, for the confirmation that goes with them.
                const auto messages = waitForMessages (client.receiver, (size_t) c.messages + 1);
                int sent = 0;
                juce::StringArray otherNames;
                for (const auto& m : messages)
                {
                    if (m.addressPattern() != c.address)
                        continue;
                    ++sent;
                    // Every data message must carry the file name, so wrong names are collected
                    // and shown together if the check fails.
                    if (stringsOf (m)[0] != c.name)
                        otherNames.add (stringsOf (m)[0]);
                }
                expect (otherNames.isEmpty(), juce::String (c.version) + " named " + otherNames.joinIntoString (", "));
                expectEquals (sent, c.messages, juce::String (c.version));
                expect (noticesOf (messages).contains ("Preset transferred to USB."), juce::String (c.version));
            }

            presets.getChildFile ("Usb.VORNAshow").deleteFile();
            // The wildcard also finds copies stored under a name with something added, since the
            // three cases copy the same preset.
            for (const auto& file : usb.findChildFiles (juce::File::findFiles, false, "Usb*.VORNAshow"))
                file.deleteFile();
        }

        beginTest ("A musician may not change presets");
        {
            BinauralMonitor engine;
            // Mode 10 instead of 40 is the one difference that matters from the delete that
            // succeeded above.
            RegisteredClient client (engine, 10350, 50400, 10);
            const auto file = getPresetsFolder().getChildFile ("Keep.VORNAshow");
            file.replaceWithText ("<keep/>");

            oscpkt::Message remove ("/VORNAgorvel/control/presetDelete");
            remove.pushBool (true).pushStr ("Keep");
            handle (engine, client.from (remove), otherComputer);
            expect (file.existsAsFile());
            // No reply is expected, so there is no number of messages to wait for; the receiver is
            // left to settle and then read.
            expect (noticesOf (settleAndDecode (client.receiver)).isEmpty());
            file.deleteFile();
        }
    }
};

// The juce::UnitTest constructor adds the object to the global list of tests, so this static
// instance is what lets a runner find the class.
static BinauralMonitorRepliesTests binauralMonitorRepliesTests;
