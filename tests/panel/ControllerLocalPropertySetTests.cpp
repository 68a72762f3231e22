/*
 * Checks three kinds of elements that show or change application settings: one standing for a
 * fixed value, one choosing from a list and applying on a push, and one applying each turn at
 * once. The first is judged by its colour after updateDisplayText, the second by its position,
 * text and recorded message, the third by datagrams arriving at a socket. For the list elements
 * the options are set before the position, because they decide which positions are possible.
 */
#include "PanelTestSupport.h"
#include "gui/toolkit/ColourTheme.h"
#include "panel/ControllerLocalPropertySet.h"

class ControllerLocalPropertySetTests : public juce::UnitTest
{
public:
    ControllerLocalPropertySetTests() : juce::UnitTest ("Setting elements", "panel") {}

    void runTest() override
    {
        // Made opaque because the comparisons below cover the whole ARGB value, alpha included.
        const auto purple = getVornaPurpleColour().withAlpha (1.0f).getARGB();
        const auto white = juce::Colours::white.getARGB();

        beginTest ("the element standing for the current setting lights purple; an override wins");
        {
            ScopedPanelSettings settings;
            RecordingConnection connection;
            ControllerLocalPropertySet on (1, &connection, nullptr), off (2, &connection, nullptr);
            // The arguments are key, value and default. Both elements share the default 0, so an
            // empty stored value and a missing key light the second element just as a stored 0
            // does.
            on.setProperty ("PvrxAutoUnmute", "1", "0");
            off.setProperty ("PvrxAutoUnmute", "0", "0");

            struct Case { const char* stored; bool present; juce::uint32 onColour, offColour; };
            const Case cases[] = { { "1", true, purple, white }, { "0", true, white, purple }, { "", true, white, purple },
                                   { "", false, white, purple } };
            for (auto& c : cases)
            {
                // Storing an empty string still leaves the key in place, so the missing key has to
                // be made with removeValue.
                if (c.present)
                    getAppSettings()->setValue ("PvrxAutoUnmute", c.stored);
                else
                    getAppSettings()->removeValue ("PvrxAutoUnmute");
                on.updateDisplayText();
                off.updateDisplayText();
                expectEquals ((juce::int64) on.getColour().getARGB(), (juce::int64) c.onColour, c.stored);
                expectEquals ((juce::int64) off.getColour().getARGB(), (juce::int64) c.offColour, c.stored);
            }

            // After the last case this element would be white; the override replaces the colour
            // derived from the setting.
            on.setLedColour (0xff00ff00);
            on.updateDisplayText();
            expect (on.getColour() == juce::Colours::lime, "an override with alpha wins");
        }

        beginTest ("choices: limited positions, the default with no options, a push applies and changes screen");
        {
            ScopedPanelSettings settings;
            ControllerFixture f;
            ControllerLocalPropertySetFromSelection e (3, &f.connection, f.controller.get());
            e.setOptions ("Choice", { "a", "b", "c" }, "a");
            // Three options allow positions 0 to 2, so 7 ends at 2 and -4 at 0.
            e.setPosition (7);
            e.updateDisplayText();
            expect (e.getPosition() == 2 && e.getLine3Text() == "c");
            e.setPosition (-4);
            e.updateDisplayText();
            expect (e.getPosition() == 0 && e.getLine3Text() == "a");

            ControllerLocalPropertySetFromSelection empty (4, &f.connection, f.controller.get());
            // With no options there is no valid position: asking for 0 gives -1, and the text
            // comes from the default.
            empty.setOptions ("Choice", {}, "fallback");
            empty.setPosition (0);
            empty.updateDisplayText();
            expect (empty.getPosition() == -1 && empty.getLine3Text() == "fallback");

            juce::StringArray many;
            for (int i = 0; i < 30; ++i)
                many.add (juce::String (i));
            ControllerLocalPropertySetFromSelection fast (5, &f.connection, f.controller.get());
            fast.setOptions ("Choice", many, "0");
            // The speed of the turn sets the step: 3.5 moves by 10, from 0 to 10, and 4.5 by 20,
            // to 30, which is limited to 29, the last of the 30 options.
            float d = 3.5f;
            fast.rotate (d);
            expectEquals (fast.getPosition(), 10);
            d = 4.5f;
            fast.rotate (d);
            expectEquals (fast.getPosition(), 29, "stops at the end");

            // A push does two things here: it sends the choice to the application on the same
            // machine and takes the controller to the screen set on the element.
            e.setScreen (19);
            e.setPosition (1);
            e.updateDisplayText();
            int mode = 2;
            f.connection.clearSent();
            e.pushDown (mode);
            const auto sent = f.connection.withAddress ("/VORNAapp/control/SetProperty");
            expect (sent.size() == 1 && sent[0].target == juce::IPAddress ("127.0.0.1") && sent[0].port == 9111
                        && sent[0].deliverLocally && ! sent[0].withoutId);
            expect (f.controller->getCurrentScreen() == 19);
        }

        beginTest ("display contrast: one SetProperty per turn, stored by the application's own port");
        {
            ScopedPanelSettings settings;
            UdpTestReceiver app (9111);
            // The messages go to this fixed port, so a receiver that ended up on another one would
            // wait in vain.
            expectEquals (app.getPort(), 9111);
            RecordingConnection connection (true);
            ControllerInstantLocalPropertySetFromSelection contrast (1, &connection, nullptr);
            expectEquals (contrast.getDisplayNumber(), 5);
            juce::StringArray options;
            for (int i = -20; i <= 20; ++i)
                options.add (juce::String (i));
            contrast.setOptions ("DisplayContrast", options, "0");
            // The list starts at -20, so position 20 holds "0". Two single steps give 1 and 2; the
            // turn of -3 counts as a fast one and moves back by 10, from position 22 to 12, which
            // holds -8.
            contrast.setPosition (20);

            for (float d : { 1.0f, 1.0f, -3.0f })
            {
                float delta = d;
                contrast.rotate (delta);
            }

            juce::StringArray values;
            expect (waitUntil ([&] {
                // Emptied on each poll, so datagrams seen by an earlier poll are not counted
                // twice. The list is captured by reference, and the comparison after the wait uses
                // what the last poll left in it.
                values.clear();
                for (auto& m : messagesOf (app.getDatagrams()))
                {
                    auto r = m.arg();
                    std::string key, value;
                    if (m.addressPattern() == "/VORNAapp/control/SetProperty" && r.popStr (key).popStr (value).isOk())
                        values.add (juce::String (key) + "=" + juce::String (value));
                }
                return values.size() >= 3;
            }));
            expect (values == juce::StringArray ({ "DisplayContrast=1", "DisplayContrast=2", "DisplayContrast=-8" }),
                    values.joinIntoString (","));
        }
    }
};

static ControllerLocalPropertySetTests controllerLocalPropertySetTests;
