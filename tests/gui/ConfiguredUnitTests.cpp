// A window that talks to a personal-mixer control surface connects to the processor and mix
// that the surface's settings name and shows that mix's FADERS screen from its start.

#include "GuiTestSupport.h"
#include "gui/app/MainVORNAappComponent.h"

class ConfiguredUnitTests : public juce::UnitTest
{
public:
    ConfiguredUnitTests() : juce::UnitTest ("Configured unit", "gui") {}

    void runTest() override
    {
        beginTest ("a control surface's stored processor and mix: connected to, and the FADERS screen shown at its start");
        {
            ScopedConnectionSettings settings;
            MainVORNAappComponent main (false, findFreeUdpPort (9660));
            for (int id : { 1, 2, 3, 10 })
                main.stopTimer (id);
            addMainComponent (&main); // as the application's window registers it
            auto& connection = main.getConnection();
            connection.setTarget (juce::IPAddress ("127.0.0.3"), 9110);
            connection.setDeviceType (6000);
            // A window that is not connected shows the connect page whatever is asked of it.
            connection.setConnectionState (true, true, {});

            auto tree = makeStatusTree ("<VORNA:gorvel><Status><Entry Name=\"AppSettings\"><Settings>"
                                        "<VALUE name=\"UserName\" val=\"Stage\"/><VALUE name=\"IP\" val=\"127.0.0.2\"/>"
                                        "<VALUE name=\"Port\" val=\"9110\"/><VALUE name=\"UserID\" val=\"2\"/>"
                                        "</Settings></Entry></Status><Settings/></VORNA:gorvel>");
            main.setStatusXml (tree.get());
            main.setCurrentScreen (MainVORNAappComponent::configScreen);
            expect (main.getCurrentScreen() != MainVORNAappComponent::fadersScreen);

            main.connectToConfiguredUnit();
            expectEquals (connection.getTargetAddress().toString(), juce::String ("127.0.0.2"));
            expectEquals (main.getCurrentScreen(), (int) MainVORNAappComponent::fadersScreen);

            main.setStatusXml (nullptr);
            connection.setTarget ({}, 0);
            removeMainComponent (&main);
        }
    }
};

static ConfiguredUnitTests configuredUnitTests;
