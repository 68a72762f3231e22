#include "EngineTestSupport.h"
#include "TestHelpers.h"
#include "engine/BinauralMonitor.h"
#include "messaging/DataFolders.h"
#include "messaging/UdpTestReceiver.h"
#include "server/RscOSCDeviceListAdvanced.h"
#include "server/ServerTestSupport.h"

namespace
{
    // A registered client of the engine whose replies reach a test receiver.
    struct RegisteredClient
    {
        RegisteredClient (BinauralMonitor& engine, int firstPort, int version, int userMode, const char* clientName = "ab12")
            : receiver (firstPort), name (clientName)
        {
            auto device = std::make_shared<RscOSCDevice> (juce::IPAddress::local(), receiver.getPort(), name, "vorna:app",
                                                          nullptr);
            device->setVersion (version);
            device->setUserMode (userMode, 1000);
            engine.getDeviceList()->addDevice (device);
        }

        // The message as this client sends it: its identifier comes last.
        oscpkt::Message from (oscpkt::Message message) const
        {
            message.pushStr (name.toStdString());
            return message;
        }

        UdpTestReceiver receiver;
        const juce::String name;
    };

    bool handle (BinauralMonitor& engine, const oscpkt::Message& message, const juce::String& source = "127.0.0.1")
    {
        const OscAddress address (juce::String (message.addressPattern()));
        return engine.handleOSC (source, message, address, false);
    }

    // The string arguments without the identifier that the sending thread appends.
    juce::StringArray stringsOf (const oscpkt::Message& message)
    {
        juce::StringArray strings;
        for (const auto& argument : message.getArguments())
            if (argument.type == 's')
                strings.add (juce::String::fromUTF8 (argument.text.c_str()));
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
        ScopedGlobalConfigRestore restoreConfig;

        beginTest ("The preset list is answered with the list, then the active preset");
        {
            BinauralMonitor engine;
            const auto presets = getPresetsFolder();
            for (auto* name : { "ListA.VORNAshow", "autosave1.xml", ".hidden.xml" })
                presets.getChildFile (name).replaceWithText ("<x/>");

            struct Case { int version; const char* suffix; };
            const Case cases[] = { { 50400, " (PRESET)" }, { 50304, "" } };
            int port = 10300;

            for (const auto& c : cases)
            {
                RegisteredClient client (engine, port, c.version, 20, c.version >= 50400 ? "cd34" : "ef56");
                port = client.receiver.getPort() + 1;
                engine.setActivePresetName ("ListA");

                handle (engine, client.from (oscpkt::Message ("/VORNAgorvel/control/RequestListOfPresets")), "192.168.1.20");
                const auto messages = waitForMessages (client.receiver, 2);
                expectEquals ((int) messages.size(), 2);
                if (messages.size() != 2)
                    continue;

                expectEquals (juce::String (messages[0].addressPattern()), juce::String ("/VORNAapp/control/PresetList"));
                expectEquals (juce::String (messages[1].addressPattern()), juce::String ("/VORNAapp/control/ActivePreset"));

                const auto list = stringsOf (messages[0]);
                expect (list.contains ("ListA"), list.joinIntoString ("|"));
                expect (! list.contains ("autosave1") && ! list.contains (".hidden"), list.joinIntoString ("|"));
                expectEquals (list[list.size() - 2], "default" + juce::String (c.suffix));
                expectEquals (list[list.size() - 1], "defaultOFF" + juce::String (c.suffix));
                expectEquals (stringsOf (messages[1])[0], juce::String ("ListA"));
            }

            for (auto* name : { "ListA.VORNAshow", "autosave1.xml", ".hidden.xml" })
                presets.getChildFile (name).deleteFile();
        }

        beginTest ("The meter interval is reported to a client that asks; a clamped one too");
        {
            BinauralMonitor engine;
            RegisteredClient client (engine, 10310, 50400, 40);

            handle (engine, client.from (oscpkt::Message ("/VORNAgorvel/control/meterUpdateRate")), "192.168.1.20");
            auto messages = waitForMessages (client.receiver, 1);
            const auto* reply = findAddress (messages, "/VORNAgorvel/control/meterUpdateRate");
            expect (reply != nullptr && reply->typeTags()[0] == 'i' && reply->getArguments()[0].intValue == 75);

            oscpkt::Message zero ("/VORNAgorvel/control/meterUpdateRate");
            zero.pushInt32 (0);
            handle (engine, zero);
            expectEquals (engine.getMeterInterval(), 10);
        }

        beginTest ("Copying the log to USB is answered as not available");
        {
            BinauralMonitor engine;
            RegisteredClient client (engine, 10320, 50400, 40);
            expect (handle (engine, client.from (oscpkt::Message ("/VORNAgorvel/control/CopyLogToUSB")), "192.168.1.20"));
            const auto messages = waitForMessages (client.receiver, 1);
            const auto* reply = findAddress (messages, "/VORNAapp/confirmation");
            expect (reply != nullptr && stringsOf (*reply)[0] == "Function not available.");
        }
    }
};

static BinauralMonitorRepliesTests binauralMonitorRepliesTests;
