// The power-supply check's result: false exactly when, on type 1000 with a ready PSU entry,
// V3 is above 15.1 V and V1 or V2 lies from 3.5 to 4.7 V; true whenever nothing can be judged.

#include "GuiTestSupport.h"
#include "gui/status/StatusScreen.h"

// Feeds a table of small status trees to StatusScreen::checkPowerSupplyStatus and compares the
// returned flag with the expected one. Each row is built as text, parsed by makeStatusTree and
// checked once, without moving a clock, since the result does not wait for a notice to fall due. A
// null tree is tried at the end.
class StatusScreenPowerSupplyTests : public juce::UnitTest
{
public:
    StatusScreenPowerSupplyTests() : juce::UnitTest ("Power-supply check", "gui") {}

    void runTest() override
    {
        beginTest ("the rule by voltages, device type and missing parts");
        // The second reading spells its type in lower case and still counts. The last entry
        // repeats ID 3 as a current of 1, which must not replace the voltage of the third rail.
        const auto tree = [] (const char* v1, const char* v2, const char* v3, const char* ready = "1")
        {
            return juce::String ("<VORNA:gorvel><Status><E Name=\"PSU\" Ready=\"") + ready + "\"><M ID=\"1\" Type=\"Voltage\" Measured=\""
                 + v1 + "\"/><M ID=\"2\" Type=\"voltage\" Measured=\"" + v2 + "\"/><M ID=\"3\" Type=\"Voltage\" Measured=\""
                 + v3 + "\"/><M ID=\"3\" Type=\"Current\" Measured=\"1\"/></E></Status><Settings/></VORNA:gorvel>";
        };

        // The band includes both ends: 3.5 and 4.7 give false, 3.4 and 4.8 give true. Readings
        // that are not numbers, and missing entries, give true.
        const struct { juce::String text; int type; bool fine; } table[] = {
            { tree ("4.0", "12", "15.5"), 1000, false },
            { tree ("12", "4.7", "15.5"), 1000, false },
            { tree ("3.5", "12", "15.2"), 1000, false },
            { tree ("4.8", "12", "15.5"), 1000, true },
            { tree ("5.0", "5.1", "15.5"), 1000, true },
            { tree ("3.4", "5.1", "15.5"), 1000, true },
            { tree ("4.0", "12", "15.1"), 1000, false }, // 15.1 is held as the float 15.1000004
            { tree ("4.0", "12", "15.09"), 1000, true },
            { tree ("4.0", "12", "15.5"), 2000, true },
            { tree ("4.0", "12", "15.5", "0"), 1000, true },
            { tree ("x", "y", "z"), 1000, true },
            { "<VORNA:gorvel><Status><E Name=\"PSU\" Ready=\"1\"/></Status></VORNA:gorvel>", 1000, true },
            { "<VORNA:gorvel><Status/><Settings/></VORNA:gorvel>", 1000, true },
            { "<VORNA:gorvel/>", 1000, true },
        };
        for (auto& row : table)
        {
            auto xml = makeStatusTree (row.text);
            expect (StatusScreen::checkPowerSupplyStatus (xml.get(), row.type) == row.fine, row.text);
        }
        expect (StatusScreen::checkPowerSupplyStatus (nullptr, 1000));
    }
};

static StatusScreenPowerSupplyTests statusScreenPowerSupplyTests;
