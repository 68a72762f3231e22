/*
 * Checks which source port may feed which sink port on each device type, by comparing
 * isRoutingConnectionAllowed with tables of expected answers. One section varies inputs, users,
 * MADI flags and rate mode for type 1000, and the next holds those fixed and varies the type. The
 * last section covers ports outside the range and the override word. Its order matters: the
 * refusals without a password have to run before one is put into the store, and the checks after
 * that rely on the stored one.
 */
#include "TestHelpers.h"
#include "devices/RoutingConnectionRules.h"
#include "messaging/MaintenancePassword.h"
#include "messaging/SettingsTestSupport.h"

// The port-pair rules of the fixed-matrix models, as tables of requests and answers.
class RoutingConnectionRulesTests : public juce::UnitTest
{
public:
    RoutingConnectionRulesTests() : juce::UnitTest ("Routing connection rules", "devices") {}

    void runTest() override
    {
        const ScopedMaintenancePasswordStore maintenance;

        beginTest ("main fixed-matrix model: engine blocks, MADI and double rate");
        {
            // A mode of 0 in the table stands for "1 or 2": both are checked.
            struct Case { int source, sink, inputs, users; bool madi, madi2; int mode; bool allowed; };
            // Rows that differ in one value show the limit a rule depends on. Source 1 to sink 8
            // is refused with 24 inputs and allowed with 25, because port 8 is the fourth 3Zizo
            // block and starts at channel 25. Likewise 7 to 24 is allowed with MADI alone but
            // refused once the second flag is set, while 31 to 5 needs that second flag.
            const Case cases[] = {
                { 9, 5, 24, 8, true, false, 1, true },    { 5, 9, 24, 8, true, false, 1, true },
                { 5, 17, 24, 8, true, false, 1, true },   { 9, 6, 24, 8, true, false, 0, true },
                { 23, 6, 24, 8, false, false, 0, false }, { 1, 8, 24, 8, false, false, 0, false },
                { 1, 8, 25, 8, false, false, 0, true },   { 7, 1, 24, 8, false, false, 0, true },
                { 7, 1, 24, 9, false, false, 0, true },   { 7, 24, 24, 9, true, true, 0, false },
                { 7, 24, 24, 9, true, false, 0, true },   { 31, 5, 24, 9, true, true, 0, true },
                { 31, 5, 24, 9, true, false, 0, false },  { 5, 5, 24, 9, true, false, 0, false },
                { 0, 5, 24, 9, true, false, 0, true },    { 0, 6, 24, 9, true, false, 0, true },
                { 0, 7, 24, 9, true, false, 0, true },    { 0, 9, 24, 9, true, false, 0, true },
                { 13, 13, 24, 9, true, false, 2, false }, { 5, 13, 24, 9, true, false, 2, false },
                { 3, 9, 24, 9, true, false, 2, false },   { 9, 3, 24, 9, true, false, 2, false },
                { 9, 27, 24, 9, true, false, 2, false },  { 9, 35, 24, 9, true, false, 2, false },
                { 9, 23, 56, 3, true, false, 1, true },
                // Users decide the engine's output blocks: block 3 needs 8 users.
                { 7, 9, 24, 7, false, false, 1, false },  { 7, 9, 24, 8, false, false, 1, true },
                // The double-rate refusals do not apply at single rate.
                { 13, 9, 24, 9, true, false, 1, true },   { 9, 27, 24, 9, true, false, 1, true },
                // MADI2 is never a sink.
                { 9, 31, 24, 9, true, true, 1, false },
            };

            for (auto& c : cases)
            {
                // Both branches build a vector so that the conditional has one type; the range-for
                // keeps that temporary alive until the loop ends.
                for (int mode : (c.mode == 0 ? std::vector<int> { 1, 2 } : std::vector<int> { c.mode }))
                {
                    const auto label = juce::String (c.source) + " -> " + juce::String (c.sink)
                                     + " inputs " + juce::String (c.inputs) + " users " + juce::String (c.users)
                                     + " mode " + juce::String (mode);
                    // The answer is compared with the expected one, so a connection allowed by
                    // mistake fails just as a refused one does. The label names the row, since all
                    // rows share this one check.
                    expect (isRoutingConnectionAllowed (c.source, c.sink, 1000, c.inputs, c.users,
                                                              c.madi, c.madi2, mode, {}) == c.allowed,
                                  label);
                }
            }
        }

        beginTest ("small and card models allow only their matrix");
        {
            struct Case { int type, source, sink; bool allowed; };
            // For type 2000 the allowed rows pair 3Zizo blocks with the Dante block of the same
            // number, in both directions: ports 5 to 8 with 9 to 12, and 19 to 22 with 13 to 16.
            // Crossed pairs such as 5 to 10 are refused. Type 3000 accepts 1 to 8 although the
            // same 24 inputs rule it out for type 1000.
            const Case cases[] = {
                { 400, 5, 17, false }, { 400, 5, 18, true },  { 400, 1, 8, false },  { 400, 0, 7, true },
                { 400, 0, 6, true },   { 400, 0, 5, true },   { 400, 1, 11, true },  { 400, 2, 12, true },
                { 400, 3, 13, true },  { 400, 3, 11, false }, { 400, 6, 16, true },  { 400, 7, 9, false },
                { 400, 16, 39, true }, { 400, 15, 39, false },
                { 2000, 5, 9, true },  { 2000, 6, 10, true },  { 2000, 7, 11, true },  { 2000, 8, 12, true },
                { 2000, 19, 13, true }, { 2000, 20, 14, true }, { 2000, 21, 15, true }, { 2000, 22, 16, true },
                { 2000, 9, 5, true },  { 2000, 10, 6, true },  { 2000, 11, 7, true },  { 2000, 12, 8, true },
                { 2000, 13, 19, true }, { 2000, 14, 20, true }, { 2000, 15, 21, true }, { 2000, 16, 22, true },
                { 2000, 5, 17, false }, { 2000, 5, 18, false }, { 2000, 1, 8, false },  { 2000, 0, 7, false },
                { 2000, 0, 6, false },  { 2000, 0, 5, false },  { 2000, 1, 11, false }, { 2000, 2, 12, false },
                { 2000, 3, 13, false }, { 2000, 3, 11, false }, { 2000, 5, 10, false }, { 2000, 6, 9, false },
                { 2000, 9, 22, false }, { 2000, 11, 5, false },
                { 3000, 1, 8, true },   { 3000, 38, 39, true }, { 5000, 0, 0, true },
            };

            for (auto& c : cases)
                expect (isRoutingConnectionAllowed (c.source, c.sink, c.type, 24, 5, false, false, 1, {}) == c.allowed,
                              juce::String (c.type) + ": " + juce::String (c.source) + " -> " + juce::String (c.sink));
        }

        beginTest ("port range, and the maintenance password as override word");
        {
            struct Case { int source, sink; };
            // The two sides end at different ports: 39 is refused as a source here, but the table
            // above accepts it as a sink, where 40 is the first one too high.
            const Case outOfRange[] = { { 39, 5 }, { 5, 40 }, { -1, 5 }, { 5, -1 }, { 1000, 1000 } };

            // The range holds for every type in this list, including 3000, which accepts pairs the
            // others refuse.
            for (int type : { 400, 1000, 2000, 3000, 7000 })
                for (auto& c : outOfRange)
                    expect (! isRoutingConnectionAllowed (c.source, c.sink, type, 24, 8, false, false, 1, {}));

            // No password in force: nothing overrides, not even an empty word.
            expect (! isMaintenanceOverrideWord (""));
            // Source 39 is out of range, so only the override word could turn this answer into
            // true.
            expect (! isRoutingConnectionAllowed (39, 40, 1000, 24, 8, false, false, 1, "anything"));

            // The word a technician entered on this side is only sent; it is not the reference.
            const auto entered = MaintenancePassword::get();
            MaintenancePassword::set ("s3rvice-Word");
            expect (! isRoutingConnectionAllowed (39, 40, 1000, 24, 8, false, false, 1, "s3rvice-Word"));
            // Puts back the word read above so that later tests do not see this one. A failed
            // expect does not leave the function, so this line is reached either way.
            MaintenancePassword::set (entered);

            // From here on a reference password is in force. The checks above need it to be
            // absent, so this cannot move up.
            expect (MaintenancePasswordStore::getInstance().set ("s3rvice-Word"));

            // A matching word outranks both kinds of refusal: the port range, even with a negative
            // source, and the matrix of type 2000, which refuses 5 to 17 in the table above.
            expect (isRoutingConnectionAllowed (39, 40, 1000, 24, 8, false, false, 1, "s3rvice-Word"));
            expect (isRoutingConnectionAllowed (-5, 5, 400, 24, 8, false, false, 1, "s3rvice-Word"));
            expect (isRoutingConnectionAllowed (5, 17, 2000, 24, 8, false, false, 1, "s3rvice-Word"));
            // The match is exact: a different case or a trailing space leaves the refusal in
            // place, and so does an empty word while a password is set.
            expect (! isRoutingConnectionAllowed (39, 40, 1000, 24, 8, false, false, 1, "s3rvice-word"));
            expect (! isRoutingConnectionAllowed (39, 40, 1000, 24, 8, false, false, 1, "s3rvice-Word "));
            expect (! isRoutingConnectionAllowed (39, 40, 1000, 24, 8, false, false, 1, ""));
            expect (! isRoutingConnectionAllowed (5, 17, 2000, 24, 8, false, false, 1, ""));
        }
    }
};

// The juce::UnitTest constructor adds the object to the list the test runner goes through, so this
// instance is what gets the class run.
static RoutingConnectionRulesTests routingConnectionRulesTests;
