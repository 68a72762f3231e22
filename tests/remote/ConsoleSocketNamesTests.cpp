// The socket-name rules of auto mapping: which names are this processor's, their numbers
// and cascade suffixes.

#include "remote/ConsoleSocketNames.h"

#include <juce_core/juce_core.h>

class ConsoleSocketNamesTests : public juce::UnitTest
{
public:
    ConsoleSocketNamesTests() : juce::UnitTest ("Console socket names", "remote") {}

    void runTest() override
    {
        beginTest ("direct outs: the number after the last VORNA up to a \";\"; Wembera reads as VORNA");
        {
            struct Row { const char* name; bool ours; int number; };
            // Ownership and number are checked separately: "VORNA" and "VORNA abc" are ours yet
            // give 0, so 0 means that no usable number was found. A value too long for an int and
            // a negative one give 0 as well. In "VORNA 1 VORNA 7" the last name decides, hence 7.
            const Row rows[] = {
                { "VORNA 12", true, 12 },       { "Wembera 12", true, 12 },   { "vorna 12;x", true, 12 },
                { "VORNA 1 VORNA 7", true, 7 }, { "wEmBeRa 3 ", true, 3 },    { "Stage box 14", false, 0 },
                { "VORNA", true, 0 },           { "VORNA abc", true, 0 },     { "", false, 0 },
                { "VORNA 99999999999999999999", true, 0 }, { "VORNA -4", true, 0 },
            };
            for (auto& row : rows)
            {
                expect (isVornaSocketName (row.name) == row.ours, row.name);
                expectEquals (ConsoleSocketNames::getDirectOutNumber (row.name), row.number, row.name);
            }
        }

        beginTest ("merge inputs: after the first VORNA (or VORNAret) and its last \")\"");
        {
            struct Row { const char* name; bool ours; int number; };
            // A bracketed part belongs to the name: in "VORNA(2) 3" reading starts behind the ")"
            // and gives 3. "VORNA(2)" has nothing left after it, so it is ours with number 0.
            const Row rows[] = {
                { "VORNA 1", true, 1 },      { "VORNAret 4", true, 4 }, { "Wembera 2", true, 2 },
                { "VORNA(2) 3", true, 3 },   { "vorna(B) 8", true, 8 }, { "FOH L", false, 0 },
                { "VORNA(2)", true, 0 },
            };
            for (auto& row : rows)
            {
                expect (isVornaMergeSocketName (row.name) == row.ours, row.name);
                expectEquals (ConsoleSocketNames::getMergeInputNumber (row.name), row.number, row.name);
            }
        }

        beginTest ("cascade suffixes");
        {
            // With several brackets the last one counts, so "a(1) b(2)" gives "2". Without an
            // opening bracket the text starts at the beginning ("x)y" gives "x"), and a name
            // without brackets comes back whole.
            const std::pair<const char*, const char*> rows[] = {
                { "VORNA(2) 3", "2" }, { "Stage (B)", "B" }, { "a(1) b(2)", "2" }, { "x)y", "x" }, { "plain", "plain" },
            };
            for (auto& row : rows)
                expectEquals (ConsoleSocketNames::getCascadeSuffix (row.first), juce::String (row.second), row.first);
        }
    }
};

// Constructing this object enters the test in JUCE's static list of unit tests, where a runner
// finds it.
static ConsoleSocketNamesTests consoleSocketNamesTests;
