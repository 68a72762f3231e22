// Our encoder's datagrams, decoded by liblo's own oscdump and by python3-liblo.

#include "TestHelpers.h"
#include "messaging/OscPacket.h"

#include <csignal>

namespace
{
    void sendRawDatagram (int port, const char* data, size_t size)
    {
        // The socket is created without the broadcast option and lives for one datagram. It needs
        // no bound port, since no answer is read.
        juce::DatagramSocket socket (false);
        socket.write ("127.0.0.1", port, data, (int) size);
    }

    void sendMessage (int port, const oscpkt::Message& m)
    {
        const auto bytes = m.serialise();
        sendRawDatagram (port, bytes.data(), bytes.size());
    }

    // Both receivers are sent these messages in this order, and the expected lines of both tests
    // depend on it. A change here has to be carried into both.
    std::vector<oscpkt::Message> sampleMessages()
    {
        std::vector<oscpkt::Message> out;

        oscpkt::Message a ("/Vg/ui/1/ch/3/gaindB");
        a.pushFloat (-6.5f).pushStr ("ab12");
        out.push_back (a);

        oscpkt::Message b ("/VORNAgorvel/control/ConnectRequest");
        b.pushInt32 (9111).pushInt32 (50612).pushInt32 (40).pushStr ("Linux").pushStr ("c0de");
        out.push_back (b);

        oscpkt::Message c ("/x/types");
        // Two tags without data come first, so a receiver that expected bytes for them would
        // misread what follows. The integer does not fit into 32 bits, and the empty string takes
        // only padding.
        c.pushBool (true).pushBool (false).pushInt64 (-9000000000LL).pushDouble (0.25).pushStr ("");
        out.push_back (c);

        return out;
    }

    // The result of the wait is not looked at. The caller judges the child by its output.
    juce::String runAndCollect (TestChildProcess& child, int timeoutMs)
    {
        child.waitForProcessToFinish (timeoutMs);
        return child.readAllProcessOutput();
    }

    // Reads the child's output up to the given number of lines, or to its end.
    juce::StringArray readInteropOutputLines (TestChildProcess& child, int count)
    {
        juce::StringArray lines;
        juce::MemoryOutputStream line;
        char c = 0;

        // The count is tested before the read, and one byte is read at a time, so nothing after
        // the last wanted newline is consumed. A second call goes on with the next line. At the
        // end of the output, a line without a newline is dropped.
        while (lines.size() < count && child.readProcessOutput (&c, 1) == 1)
        {
            if (c != '\n')
            {
                line.writeByte (c);
                continue;
            }

            lines.add (line.toUTF8());
            line.reset();
        }

        return lines;
    }
}

// Complements the byte comparison with liblo's library calls: here the datagrams travel over a
// real UDP socket to separate programs, whose printed view of them is compared.
class OscWireInteropTests : public juce::UnitTest
{
public:
    OscWireInteropTests() : juce::UnitTest ("OSC wire form against liblo tools", "messaging") {}

    void runTest() override
    {
        beginTest ("oscdump reads our messages and bundles");
        {
            const int port = findFreeUdpPort (10610);
            expect (port > 0);

            // oscdump runs until it is told to end: the shell prints its process number and
            // becomes `timeout`, which passes that on, or ends oscdump after the generous bound
            // should this test not get so far.
            TestChildProcess dump;
            // The -L option makes oscdump write line by line even into a pipe. Without it the
            // lines would sit in its buffer while this test waits for them.
            expect (dump.start (juce::StringArray { "sh", "-c", "echo $$; exec timeout " + juce::String (generousWaitMs / 1000)
                                                                    + " oscdump -L " + juce::String (port) }));
            // If no line came, the index is out of range, which JUCE's StringArray answers with an
            // empty string, and the number becomes 0.
            const auto dumpProcess = readInteropOutputLines (dump, 1)[0].getIntValue();
            expect (dumpProcess > 0, "the shell names its process");
            // UDP does not keep datagrams for a port nobody has bound yet, so sending has to wait
            // until oscdump listens.
            expect (waitUntil ([port] { return isUdpPortBound (port); }), "oscdump listens");

            for (auto& m : sampleMessages())
                sendMessage (port, m);

            oscpkt::Message first ("/bundled/one"), second ("/bundled/two");
            first.pushInt32 (1);
            second.pushStr ("two");
            oscpkt::PacketWriter writer;
            writer.startBundle().addMessage (first).addMessage (second).endBundle();
            sendRawDatagram (port, writer.packetData(), writer.packetSize());

            // Three sample messages and the two from the bundle, which oscdump prints on lines of
            // their own.
            const auto dumped = readInteropOutputLines (dump, 5);
            // The check matters: kill with process number 0 would signal the test's own process
            // group.
            if (dumpProcess > 0)
                ::kill (dumpProcess, SIGTERM);
            expect (dump.waitForProcessToFinish (generousWaitMs), "oscdump ends when told to");

            juce::StringArray lines;
            for (auto& l : dumped)
                lines.add (l.fromFirstOccurrenceOf (" ", false, false).trimEnd()); // drop the time stamp

            // oscdump prints floating-point numbers with six decimals, hence -6.500000 for -6.5,
            // and the flags as #T and #F.
            const juce::StringArray expected {
                "/Vg/ui/1/ch/3/gaindB fs -6.500000 \"ab12\"",
                "/VORNAgorvel/control/ConnectRequest iiiss 9111 50612 40 \"Linux\" \"c0de\"",
                "/x/types TFhds #T #F -9000000000 0.250000 \"\"",
                "/bundled/one i 1",
                "/bundled/two s \"two\""
            };

            expectEquals (lines.joinIntoString ("\n"), expected.joinIntoString ("\n"));
        }

        beginTest ("python3-liblo reads our messages");
        {
            const int port = findFreeUdpPort (10640);
            expect (port > 0);

            ScopedTempFolder temp;
            // The path is handed to the script as its last argument. The test sends nothing until
            // a file exists there, for the same reason it waits for the port above.
            const auto ready = temp.get().getChildFile ("ready");
            TestChildProcess receiver;
            // The 4 stands for the three sample messages and /blob, and has to grow with them.
            expect (receiver.start (juce::StringArray { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/liblo_receive.py",
                                                        juce::String (port), "4", juce::String (generousWaitMs / 1000),
                                                        ready.getFullPathName() }));
            expect (waitUntil ([&] { return ready.existsAsFile(); }), "the receiver listens");

            for (auto& m : sampleMessages())
                sendMessage (port, m);

            oscpkt::Message withBlob ("/blob");
            // python3-liblo reads a blob up to its first zero byte, so this one has none.
            const char bytes[] = { 1, 2, 127, -1, 3 };
            withBlob.pushBlob (bytes, sizeof (bytes)).pushInt32 (-1);
            sendMessage (port, withBlob);

            // Waits twice as long as the limit given to the script, so that the script's own limit
            // runs out first.
            const auto output = runAndCollect (receiver, 2 * generousWaitMs);
            const auto lines = juce::StringArray::fromLines (output.trim());
            expectEquals (lines.size(), 4, output);

            // Compares one line of the output, read as JSON. The arguments are turned back into
            // text on a single line, so one string comparison covers their values, types and
            // order.
            auto check = [&] (int index, const juce::String& path, const juce::String& types, const juce::String& args)
            {
                const auto parsed = juce::JSON::parse (lines[index]);
                expectEquals (parsed["path"].toString(), path);
                expectEquals (parsed["types"].toString(), types);
                expectEquals (juce::JSON::toString (parsed["args"], true), args);
            };

            check (0, "/Vg/ui/1/ch/3/gaindB", "fs", "[-6.5, \"ab12\"]");
            check (1, "/VORNAgorvel/control/ConnectRequest", "iiiss", "[9111, 50612, 40, \"Linux\", \"c0de\"]");
            check (2, "/x/types", "TFhds", "[true, false, -9000000000, 0.25, \"\"]");
            check (3, "/blob", "bi", "[[1, 2, 127, 255, 3], -1]");
        }
    }
};

// Registers the test with JUCE's runner on construction.
static OscWireInteropTests oscWireInteropTests;
