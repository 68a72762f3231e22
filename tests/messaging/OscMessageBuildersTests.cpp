// The builders' messages on the wire, decoded by an independent OSC implementation
// (python3-liblo).

#include "MacVendorPrefixTestSupport.h"
#include "TestHelpers.h"
#include "messaging/LevelWarningThreshold.h"
#include "messaging/OscMessageBuilders.h"

namespace
{
    // The receiver's output is matched to this list by index, so the messages are built once and
    // the same vector serves for sending and comparing. A new family is covered by adding one call
    // here; the number of messages is taken from the vector's size.
    std::vector<oscpkt::Message> oneOfEachFamily()
    {
        HeadphoneSensitivity headphones { 112.0f, 32.0f };
        LevelWarningThreshold threshold;
        threshold.Name = "Loud";
        threshold.LevelWarndB = 95.5f;

        return {
            makeChannelGaindBMessage (2, 5, -6.5f),
            makeChannelMuteMessage (2, 0, true),
            makeChannelNameMessage (1, 3, "Kick In", false),
            makeChannelStereoMessage (1, 3, -1, true),
            makeRemoteInputMessage (1, 3, 12, true, false),
            makeGroupSetMessage (0, 2, -10.25f, 1.5f, true),
            makePeakMasterGaindBMessage (-3.0f),
            makeFirstChannelGainQueryMessage(),
            makeHardwareSelfTestMessage(),
            makeVlanFilteringMessage (5, 1),
            makeDisplayContentMessage (2, 0xabcdef),
            makeRestartDefaultMessage(),
            makeConnectSinkToSourceMessage (3, 4),
            makeFactoryEepromMessage ("ZJ123456", "02-56-4E-01-02-03"),
            makeMasterVolumeThresholdMessage (threshold, "Old"),
            headphones.makeMessage(),
            makePresetSaveMessage ("Show 1", false),
            makeApplyUserSettingsMessage ("<User Name=\"A\"/>", { "Name" }, true),
            makeConfirmationMessage ("Done", 7, false, true),
            makeRelayedConfirmationMessages ("Done", 1, false, false)[0],
            makeCustomOscMessage ("/x/custom", "f", "0.707"),
            makeAppSetPropertyByteMessage ("DisplayContrast", 300),
        };
    }
}

// Sends real UDP datagrams to a Python child process that prints one JSON object per message, and
// compares path, type tags and arguments with the message objects they came from. A mistake shared
// by this program's own writer and reader would thus still show.
class OscMessageBuildersTests : public juce::UnitTest
{
public:
    OscMessageBuildersTests() : juce::UnitTest ("Builder messages decoded by python3-liblo", "messaging") {}

    // Compares one decoded argument list with the message's own arguments.
    void expectSameArguments (const juce::var& decoded, const oscpkt::Message& m)
    {
        const auto& args = m.getArguments();
        const auto context = juce::String (m.addressPattern());

        // A wrong count is reported once and ends the comparison, since the loop below indexes
        // both lists by the message's argument count.
        expect (decoded.isArray() && decoded.size() == (int) args.size(), context);
        if (! decoded.isArray() || decoded.size() != (int) args.size())
            return;

        for (size_t i = 0; i < args.size(); ++i)
        {
            const auto& a = args[i];
            const auto& v = decoded[(int) i];

            switch (a.type)
            {
                case 'i': expectEquals ((juce::int64) v, (juce::int64) a.intValue, context); break;
                // JSON numbers are read as double, so the value is narrowed to float, the
                // precision an OSC 'f' argument has on the wire, before the exact comparison.
                case 'f': expectEquals ((float) (double) v, (float) a.floatValue, context); break;
                case 's': expectEquals (v.toString(), juce::String (juce::CharPointer_UTF8 (a.text.c_str())), context); break;
                // OSC carries true and false in the type tag alone, without argument data. isBool
                // makes sure the decoder delivered a real boolean and not a number that merely
                // converts to one.
                case 'T': expect (v.isBool() && (bool) v, context); break;
                case 'F': expect (v.isBool() && ! (bool) v, context); break;
                // A builder that starts using another argument type fails here until a case is
                // added for it.
                default:  expect (false, context + " unexpected type"); break;
            }
        }
    }

    void runTest() override
    {
        beginTest ("path, type tags and values of every family read back");

        const ScopedMacVendorPrefix vendor;
        const auto messages = oneOfEachFamily();
        const int port = findFreeUdpPort (10200, 10300);
        expect (port > 0);

        ScopedTempFolder temp;
        // The path goes to the script, and the file's appearance is the signal that the receiver
        // is listening.
        const auto ready = temp.get().getChildFile ("ready");
        TestChildProcess receiver;
        expect (receiver.start (juce::StringArray { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/liblo_receive.py",
                                                    juce::String (port), juce::String ((int) messages.size()),
                                                    juce::String (generousWaitMs / 1000), ready.getFullPathName() }));
        // UDP does not hold datagrams for a port nobody has opened, so sending before this point
        // could lose the first messages.
        expect (waitUntil ([&] { return ready.existsAsFile(); }), "the receiver listens");

        juce::DatagramSocket socket (false);
        for (auto& m : messages)
        {
            // Each message travels as a datagram of its own, not in a bundle, so one output line
            // corresponds to one message.
            const auto bytes = m.serialise();
            expect (! bytes.empty(), m.addressPattern());
            socket.write ("127.0.0.1", port, bytes.data(), (int) bytes.size());
        }

        // The script is given generousWaitMs in seconds, and this wait is twice as long, which
        // leaves it time to finish and print after its own period has passed.
        receiver.waitForProcessToFinish (2 * generousWaitMs);
        // Trimming removes the final newline, which could otherwise count as an additional empty
        // line.
        const auto lines = juce::StringArray::fromLines (receiver.readAllProcessOutput().trim());

        expectEquals (lines.size(), (int) messages.size());
        // After a lost datagram the remaining lines would be paired with the wrong messages, so
        // the comparison stops at the count.
        if (lines.size() != (int) messages.size())
            return;

        // Pairing by index relies on the datagrams arriving in the order they were sent over the
        // loopback interface.
        for (int i = 0; i < lines.size(); ++i)
        {
            const auto& m = messages[(size_t) i];
            const auto decoded = juce::JSON::parse (lines[i]);
            expectEquals (decoded["path"].toString(), juce::String (m.addressPattern()));
            expectEquals (decoded["types"].toString(), juce::String (m.typeTags()));
            expectSameArguments (decoded["args"], m);
        }
    }
};

static OscMessageBuildersTests oscMessageBuildersTests;
