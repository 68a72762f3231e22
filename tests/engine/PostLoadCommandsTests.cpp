#include "TestHelpers.h"
#include "engine/PostLoadCommands.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/OscMessageText.h"

class PostLoadCommandsTests : public juce::UnitTest
{
public:
    PostLoadCommandsTests() : juce::UnitTest ("PostLoadCommands", "engine") {}

    void runTest() override
    {
        beginTest ("Commands after a load carry the requesting client's identifier, or none");
        {
            const juce::StringArray options { "Routing", "OSC_POST_SEND:/Vg/co/RandomMeters b 1", "PresetLoad",
                                              "OSC_POST_SEND:not an address", "osc_post_send:/Vg/co/autosave",
                                              "OSC_POST_SEND:/VORNAgorvel/control/presetDelete b 1 s Show s zz99" };

            // With a requesting client its identifier comes last, so that a text cannot name
            // another client; without one the commands are the text as it stands.
            struct Case { const char* clientId; const char* firstId; const char* secondId; };
            const Case cases[] = { { "ab12", "ab12", "ab12" }, { "", "", "zz99" } };

            for (const auto& c : cases)
            {
                LogCapture log;
                const auto commands = makePostLoadCommands (options, c.clientId);
                expectEquals ((int) commands.size(), 2);
                if (commands.size() != 2)
                    continue;

                expectEquals (juce::String (commands[0].addressPattern()), juce::String ("/Vg/co/RandomMeters"));
                expectEquals (juce::String (commands[1].addressPattern()),
                              juce::String ("/VORNAgorvel/control/presetDelete"));

                expectEquals (getTrailingIdArgument (commands[0]), juce::String (c.firstId));
                expectEquals (getTrailingIdArgument (commands[1]), juce::String (c.secondId));

                expectEquals (log.countStartingWith ("ERROR: Invalid OSC address: "), 1);
            }
        }
    }
};

static PostLoadCommandsTests postLoadCommandsTests;
