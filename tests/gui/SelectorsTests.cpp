/*
 * Drives the colour selector and the icon selector as live components and reads back what they
 * hold. A click from triggerClick is delivered later through the message loop, so the checks after
 * a click first wait, while the icon calls are checked directly. Change messages are observed
 * through a small counting listener that must be removed before it goes out of scope.
 */
#include "WidgetTestSupport.h"
#include "gui/toolkit/ChannelColours.h"
#include "gui/toolkit/RscColourSelector.h"

namespace
{
    struct SelectionChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
        int changes = 0;
    };

}

class SelectorsTests : public juce::UnitTest
{
public:
    SelectorsTests() : juce::UnitTest ("Colour and icon selectors", "gui") {}

    void runTest() override
    {
        beginTest ("64 swatches named AARRGGBB; clicking the selected one sends no change");
        {
            RscColourSelector selector;
            selector.setSize (300, 300);
            expectEquals (selector.getNumSwatches(), 64);
            for (int i = 0; i < 64; ++i)
            {
                const auto name = selector.getSwatch (i)->getName();
                // getHexValue32 returns a signed int, so a name such as FF0000FF reads as
                // -16776961; the cast makes it comparable with the unsigned ARGB value.
                expect (name.length() == 8 && (juce::uint32) name.getHexValue32() == getIndexedChannelColour (i).getARGB(), name);
            }

            SelectionChangeCounter listener;
            selector.addChangeListener (&listener);
            selector.getSwatch (5)->triggerClick();
            expect (waitUntil ([&] { return listener.changes == 1; }));
            expect (selector.getSelectedColour() == getIndexedChannelColour (5).getARGB());
            selector.getSwatch (5)->triggerClick();
            // The condition never holds, so the whole wait is used up and an unwanted second
            // change message has time to arrive before the count is read.
            waitUntil ([] { return false; }, 100);
            expectEquals (listener.changes, 1, "the selected swatch again");
            selector.removeChangeListener (&listener);

            selector.getSwatch (9)->triggerClick();
            waitUntil ([] { return false; }, 50);
            expect (selector.getSelectedColour() == getIndexedChannelColour (9).getARGB(), "stored without listeners");
        }

        beginTest ("icon names: 90 (48 + 26 + 16), built once; selection and narrow layouts");
        {
            const auto& names = IconSelector::getIconNames();
            expectEquals (names.size(), 90);
            expectEquals (names[48], juce::String ("inst_xA"));
            expectEquals (names[89], juce::String ("inst_x16"));
            expect (&names == &IconSelector::getIconNames(), "one list for the process");

            WidgetHost host;
            ElementHost element;
            host.addAndMakeVisible (element);
            IconSelector selector (nullptr);
            element.addAndMakeVisible (selector);
            selector.setBounds (0, 0, 400, 300);
            selector.setColumns (4);
            expectEquals (selector.getNumButtons(), 90);
            const int size = selector.getButtonSize();
            expect (size > 0);

            selector.setSelectedIcon ("inst_piano");
            int on = 0;
            for (int i = 0; i < selector.getNumButtons(); ++i)
                on += selector.getButton (i)->getToggleState() ? 1 : 0;
            expectEquals (on, 1);

            // Button 0 is switched on behind the selector's back. If naming the current icon again
            // refreshed the buttons, it would go off; staying on shows that the call returns
            // early.
            selector.getButton (0)->setToggleState (true, juce::dontSendNotification);
            selector.setSelectedIcon ("inst_piano");
            expect (selector.getButton (0)->getToggleState(), "the current name changes no button");

            // Ten pixels for four columns leave at most 2 per button, so the size found at width
            // 400 is kept.
            selector.setBounds (0, 0, 10, 300);
            expectEquals (selector.getButtonSize(), size, "too narrow: the layout stays");
        }
    }
};

static SelectorsTests selectorsTests;
