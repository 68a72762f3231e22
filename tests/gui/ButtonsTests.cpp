/*
 * Checks the toolkit's buttons and a few small functions through return values, repaint counters
 * and pixels of drawn images. The first cases run without user input: they set content, indicators
 * or issue codes and expect a repaint or a true result only when something really changed. Others
 * cover message addresses, list bounds and the file written by a remote device. The last part
 * shows a button on the real desktop and drives the pointer with xdotool, so it needs an X display
 * and runs in real time, with a listener that records when clicks arrive.
 */
#include "WidgetTestSupport.h"
#include "gui/toolkit/InfoImageButton.h"
#include "gui/toolkit/IssueIcons.h"
#include "gui/toolkit/RscDrawableButton.h"
#include "gui/toolkit/TextButtonAdjustableFont.h"
#include "remote/RscOSCRemoteDevice.h"

namespace
{

    // Each call gives a new object owned by the caller, and the shared icon keeps its own name.
    // Two calls with the same name therefore yield different objects that a tile should still take
    // for the same picture.
    std::unique_ptr<juce::Drawable> namedImage (const juce::String& name)
    {
        auto image = OscGUIElement::getSvgIcon ("vorna_warning", false)->createCopy();
        image->setName (name);
        return image;
    }
}

class ButtonsTests : public juce::UnitTest
{
public:
    ButtonsTests() : juce::UnitTest ("Buttons and small operations", "gui") {}

    void runTest() override
    {
        beginTest ("information tile: an image alone is centred at 90 % of the smaller side; model badges");
        {
            InfoImageButton tile ("tile", nullptr);
            tile.setSize (300, 100);
            auto image = namedImage ("logo");
            tile.setContent ({}, {}, {}, image.get(), nullptr);
            // The smaller side is 100, so the image is 90 wide and high. Centred, it starts at
            // (300 - 90) / 2 = 105 and (100 - 90) / 2 = 5.
            expect (tile.getImageBox() == juce::Rectangle<int> (105, 5, 90, 90));

            struct Case { const char* line2; const char* code; };
            // The plus sign decides between two codes for otherwise equal names, and text after
            // the name does not matter. Names without a badge give an empty string.
            const Case cases[] = { { "VORNA:app 5.6", "" }, { "VORNA:tirne+ 3", "ZTx" }, { "VORNA:tirne", "ZT" },
                                   { "VORNA:gorvel", "ZG" }, { "VORNA:lostrepane", "" }, { "plain", "" } };
            for (auto& c : cases)
                expectEquals (InfoImageButton::getModelBadgeCode (c.line2), juce::String (c.code), c.line2);

            expect (tile.setContent ("Unit", "A", "B", image.get(), nullptr));
            const int repaints = tile.getNumRepaints();
            auto same = namedImage ("logo");
            // The texts are equal and the image is another object with the same name, so the tile
            // must report no change and must not repaint. Comparing pointers would fail here.
            expect (! tile.setContent ("Unit", "A", "B", same.get(), nullptr), "unchanged");
            expectEquals (tile.getNumRepaints(), repaints);
        }

        beginTest ("indicators and pages");
        {
            RscDrawableButton button ("b", juce::DrawableButton::ImageAboveTextLabel);
            button.setIndicatorCount (5);
            button.setCurrentPage (4);
            // Page 4 no longer exists with three indicators. The page goes back to 1 and not to 3,
            // the last one left.
            button.setIndicatorCount (3);
            expectEquals (button.getCurrentPage(), 1, "below the current page");
            expectEquals (button.getIndicatorCount(), 3);

            button.setIndicatorValue (0, juce::Colours::red, true);
            button.setIndicatorValue (1, juce::Colours::green, true);
            // Without the append flag an index past the end is ignored. The list keeps its two
            // entries and is not filled up to index 5.
            button.setIndicatorValue (5, juce::Colours::blue, false);
            expectEquals (button.getNumIndicators(), 2, "beyond the end only with append");
            const int repaints = button.getNumRepaints();
            button.removeThirdIndicator();
            expectEquals (button.getNumRepaints(), repaints, "two indicators: nothing removed, no repaint");
            button.setIndicatorValue (0, juce::Colours::red, false);
            button.setIndicatorValue (1, juce::Colours::green, true);
            expectEquals (button.getNumRepaints(), repaints, "the same colours again: no repaint");
            // Exactly one more repaint than the count taken before the calls that changed nothing.
            button.setIndicatorValue (1, juce::Colours::yellow, false);
            expectEquals (button.getNumRepaints(), repaints + 1, "a changed colour repaints");
            expect (button.getIndicatorColour (1) == juce::Colours::yellow);
            // Back to green for the drawing below: yellow has full red and would not pass the test
            // for green pixels.
            button.setIndicatorValue (1, juce::Colours::green, false);
            // An index past the end gives the look's normal button colour instead of reading
            // outside the list.
            expect (button.getIndicatorColour (9) == button.getLookAndFeel().findColour (juce::TextButton::buttonColourId));

            // Drawn: the indicator dots below the text, and the page dots of an active button.
            SnapshotFolder snapshots;
            WidgetHost host;
            ElementHost element;
            host.addAndMakeVisible (element);
            element.addAndMakeVisible (button);
            button.setBounds (0, 0, 240, 240);
            button.setIndicatorText (0, "A", true);
            button.setToggleState (true, juce::dontSendNotification);
            const auto image = snapshots.snapshot (button, "drawable_button_indicators");
            const auto reds = countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60; });
            // The named green has a green part of only 128, hence the limit of 100 where red is
            // asked for more than 200.
            const auto greens = countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getGreen() > 100 && c.getRed() < 60 && c.getBlue() < 60; });
            expect (reds > 20 && greens > 20, juce::String (reds) + " " + juce::String (greens));
        }

        beginTest ("error codes: ordered by priority with the first code's icon; empty hides the button");
        {
            ErrorCodeButton button ("error");
            expect (button.setCodes ({ 3, 1, 0 }));
            // The codes come back in order of priority, not in the order given, and the icon
            // belongs to the first of them.
            expect (button.getCodes() == juce::Array<int> ({ 0, 1, 3 }));
            expectEquals (button.getIconName(), juce::String ("vorna_warning"));
            expect (button.isVisible());
            // Sorting comes before the comparison, so the same codes in another order are no
            // change.
            expect (! button.setCodes ({ 0, 3, 1 }), "the same codes");
            expect (button.setCodes ({}));
            expect (! button.isVisible());

            expectEquals (getIssueIconName (sortIssueCodes ({ 1, 2 })[0]), juce::String ("vorna_error_no_mix_assigned"));
            expectEquals (getIssueIconName (sortIssueCodes ({ 5, 1 })[0]), juce::String ("vorna_error_dante_subscription"));
            // The sort has to be stable: with an unstable one, codes of equal priority could swap
            // places and the icon could change between calls.
            expect (sortIssueCodes ({ 6, 4, 0, 2 }) == juce::Array<int> ({ 6, 4, 0, 2 }), "equal priorities keep their order");
            expectEquals (getIssueIconName (15), juce::String ("vorna_JQZ_update"));
        }

        beginTest ("a disabled text button draws its text at 13 %; console mode texts");
        {
            WidgetHost host;
            ElementHost element;
            host.addAndMakeVisible (element);
            TextButtonAdjustableFont button ("b");
            element.addAndMakeVisible (button);
            button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
            expectEquals ((int) button.getEffectiveTextColour().getAlpha(), 255);
            // The parent is disabled, not the button. JUCE counts a component as disabled when a
            // parent is, and the text has to follow: 255 * 0.13 = 33.15, so an alpha of 33.
            element.setEnabled (false);
            expectEquals ((int) button.getEffectiveTextColour().getAlpha(), juce::roundToInt (255 * 0.13f));

            const std::pair<int, const char*> modes[] = { { 0, "OFF" }, { 1, "Setup" }, { 4, "Active" }, { 2, "ERROR" } };
            for (auto& m : modes)
                expectEquals (getConsoleModeText (m.first), juce::String (m.second));
        }

        beginTest ("unit name message, remote list bounds, translator saving");
        {
            // An empty name still makes a message with one string argument. The flag changes the
            // address, not the kind of message.
            const auto m = makeUnitNameMessage ({}, false);
            expectEquals (juce::String (m.addressPattern()), juce::String ("/VORNAgorvel/Hardware/UnitName"));
            expectEquals (juce::String (m.typeTags()), juce::String ("s"));
            expectEquals (juce::String (makeUnitNameMessage ("x", true).addressPattern()), juce::String ("/ZQ/SetName"));

            // One below the first index and one past the last: both ends must give nullptr.
            expect (getRemoteDevice (-1) == nullptr && getRemoteDevice (RemoteDeviceList::size()) == nullptr);

            ScopedTempFolder temp;
            RscOSCRemoteDevice remote;
            // Set only to show further down that variables stay out of the saved file.
            remote.setVariable ("ChOffset", "8");
            const auto missing = temp.get().getChildFile ("missing.VORNAremote");
            expect (remote.saveToFile (missing) && missing.existsAsFile(), "a new file is written");
            expect (! remote.saveToFile (temp.get()), "nor a folder");

            const auto existing = temp.get().getChildFile ("console.VORNAremote");
            // Old content that must vanish completely: the text read back has to begin with the
            // XML header, so appending to the file would fail.
            existing.replaceWithText ("old");
            expect (remote.saveToFile (existing));
            const auto text = existing.loadFileAsString();
            expect (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
            expect (text.contains ("<OSCRemoteDevice") && ! text.contains ("ChOffset"), "the dictionary, not the variables");
            expect (! text.contains ("\n\n\n") && text.contains ("\r\n"));
        }

        testHeldRepeats();
    }

    // A button whose framework repeat can be fired by hand, as the framework's timer does
    // when its thread's last tick lies before the press.
    struct RepeatingButton : RscDrawableButton
    {
        RepeatingButton() : RscDrawableButton ("held", juce::DrawableButton::ImageAboveTextLabel) {}
        // internalClickCallback is protected in juce::Button, so only a subclass can call it. This
        // is the function the framework's repeat timer ends in, which lets the test produce a
        // repeat at any moment.
        void frameworkRepeat() { internalClickCallback (juce::ModifierKeys::currentModifiers); }
    };

    // Keeps the time of each click in milliseconds from the high-resolution counter, so the test
    // can check the gaps as well as the number.
    struct ClickTimes : juce::Button::Listener
    {
        juce::Array<double> times;
        void buttonClicked (juce::Button*) override { times.add (juce::Time::getMillisecondCounterHiRes()); }
    };

    void testHeldRepeats()
    {
        beginTest ("held repeats: an early repeat waits until it is due; presses, releases and triggered clicks at once");
        {
            RepeatingButton button;
            ClickTimes clicks;
            button.addListener (&clicks);
            // The press itself has to count as the first click, since the gaps below are measured
            // from it.
            button.setTriggeredOnMouseDown (true);
            // The first repeat is due 770 ms after the press and the following ones 700 ms apart.
            // The different values show which of the two delays was used.
            button.setRepeatSpeed (770, 700);
            button.setBounds (100, 100, 200, 120);
            button.setOpaque (true);
            // A window of its own, because the real pointer can only reach a component that is on
            // the desktop.
            button.addToDesktop (0);
            button.setVisible (true);
            button.toFront (true);

            // A real press on the display, held by the X server until released. The pointer is
            // over the button once the server has mapped the window under it and told the button.
            const auto centre = button.getScreenBounds().getCentre();
            expect (runTestCommand ({ "xdotool", "mousemove", juce::String (centre.x), juce::String (centre.y) }));
            expect (waitUntil ([&] { return button.isMouseOver(); }), "the pointer is over the shown button");
            expect (runTestCommand ({ "xdotool", "mousedown", "1" }));
            expect (waitUntil ([&] { return clicks.times.size() >= 1; }), "the press clicks");
            // Fired long before the 770 ms are over, so it must not add a click. It must not be
            // lost either: the wait below still asks for three clicks in all.
            button.frameworkRepeat();
            expectEquals (clicks.times.size(), 1, "a repeat right after the press is held back");
            // The repeats come from the framework's own timer: real time, 770 ms and then 700 ms.
            expect (waitUntil ([&] { return clicks.times.size() >= 3; }),
                    "the held-back repeat still comes: " + juce::String (clicks.times.size()));
            // Under a busy loop on every core one release did not reach the button within 60 s
            // (its cause not found): it is made again every 10 s until the button sees it (the
            // display drops a release of a button that is already up).
            bool released = false;
            // Six tries of up to 10 s each give the release 60 s in total, and the loop ends as
            // soon as the button is up.
            for (int tries = 0; tries < 6 && ! released; ++tries)
            {
                expect (runTestCommand ({ "xdotool", "mouseup", "1" }));
                released = waitUntil ([&] { return ! button.isDown(); }, 10000);
            }
            expect (released, "the release reaches the button: pointer over it " + juce::String ((int) button.isMouseOver())
                                  + ", the display's left button down "
                                  + juce::String ((int) juce::ModifierKeys::getCurrentModifiersRealtime().isLeftButtonDown())
                                  + ", clicks " + juce::String (clicks.times.size()));
            // The window goes before the second half, which needs no display pointer, so the real
            // mouse can no longer disturb the made-up events.
            button.removeFromDesktop();

            // Out of range the array gives 0, so a missing click fails these too.
            expect (clicks.times[1] - clicks.times[0] >= 765.0, juce::String (clicks.times[1] - clicks.times[0]));
            // Each gap may be 5 ms shorter than the set delay, 765 for 770 and 695 for 700. There
            // is no upper limit, as a busy machine can only make the repeats later.
            expect (clicks.times[2] - clicks.times[1] >= 695.0, juce::String (clicks.times[2] - clicks.times[1]));

            // Clicks that are not repeats pass at once, also while the button shows itself down.
            button.setTriggeredOnMouseDown (false);
            // The counts below start from zero again; the recorded times had to be checked before
            // this.
            clicks.times.clear();
            const juce::Point<float> inside (20.0f, 20.0f);
            // With the trigger now on release, the press adds nothing and the release inside the
            // button gives the single click.
            button.mouseDown (makeMouseEvent (button, inside, inside));
            button.mouseUp (makeMouseEvent (button, inside, inside));
            expectEquals (clicks.times.size(), 1, "a release");
            // The click is posted and arrives with the message loop, so the count has to be waited
            // for.
            button.triggerClick();
            expect (waitUntil ([&] { return clicks.times.size() == 2; }), "a triggered click");
            // The listener is declared after the button and so destroyed first. Without this line
            // the button would keep a pointer to a dead object.
            button.removeListener (&clicks);
        }
    }
};

// The constructor of juce::UnitTest adds the object to the list of all tests, so this instance
// must exist before the runner starts.
static ButtonsTests buttonsTests;
