/*
 * Checks the confirmation overlay by adding messages on a clock the tests move by hand, then
 * reading back its lines, bounds and rendered pixels. The blocks work on fresh fixtures: items are
 * stamped with that clock, refresh decides which of them still show, and layout comes after
 * refresh because the overlay's place depends on whether an error shows. Expiry and replacement
 * are therefore exact to the millisecond. The closing click is the exception, since it arrives
 * through the message loop and has to be waited for.
 */
#include "SnapshotSupport.h"
#include "gui/app/ConfirmationDialogComponent.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/VORNALookAndFeel.h"

namespace
{
    // The overlay in a plain window with the application's look-and-feel, on a test clock.
    struct OverlayFixture
    {
        OverlayFixture()
        {
            lf.setWindowSize (800, 600);
            window.setLookAndFeel (&lf);
            window.setSize (800, 600);
            // The start item is made on the system clock, before the test clock is set: the test
            // clock starts a second after it, however long the look-and-feel took to build.
            overlay = ConfirmationDialogComponent::createForWindow (nullptr);
            nowMs = juce::Time::currentTimeMillis() + 1000;
            // The lambda reads nowMs through this at each call, so assigning nowMs is all a test
            // does to move time; the fixture must stay where it was built while the overlay lives.
            overlay->setClock ([this] { return nowMs; });
            window.addChildComponent (*overlay);
        }

        // The overlay goes first, while its parent window, the look-and-feel and the clock value
        // it reads still exist.
        ~OverlayFixture()
        {
            overlay = nullptr;
            window.setLookAndFeel (nullptr);
        }

        void add (int level, const juce::String& text) { overlay->addItem (overlay->makeItem (level, text)); }

        // Refreshes without the history, so a call also updates the overlay's visibility, and one
        // block calls it for that alone. The time is cut at the first " : " with blanks on both
        // sides, which leaves the colon in "Preset loaded: A" alone; a level's tag at the end
        // stays.
        juce::StringArray shownTexts()
        {
            overlay->refresh (false);
            juce::StringArray texts;
            for (auto& line : overlay->getShownLines())
                texts.add (line.fromFirstOccurrenceOf (" : ", false, false));
            return texts;
        }

        juce::int64 nowMs = 0;
        VORNALookAndFeel lf;
        juce::Component window;
        std::unique_ptr<ConfirmationDialogComponent> overlay;
    };
}

class ConfirmationDialogComponentTests : public juce::UnitTest
{
public:
    ConfirmationDialogComponentTests() : juce::UnitTest ("Confirmation overlay", "gui") {}

    void runTest() override
    {
        loadColourSchemeFile ({});

        beginTest ("built for a window: hidden, named, its history beginning with the silent start item");
        {
            OverlayFixture f;
            expectEquals (f.overlay->getName(), juce::String ("ConfirmationDialog"));
            expect (! f.overlay->isVisible());
            expectEquals (f.overlay->getNumItems(), 1);
            expectEquals (f.overlay->getItem (0).level, 0);
            expectEquals (f.overlay->getItem (0).text, juce::String ("APP start."));
            expectEquals (f.shownTexts().size(), 0);
            expect (! f.overlay->isVisible());
        }

        beginTest ("display times by level");
        {
            const std::pair<int, int> seconds[] = { { 0, 0 }, { 1, 5 }, { 2, 15 }, { 3, 30 }, { 4, 1 }, { -1, 1 } };
            for (auto& [level, s] : seconds)
            {
                expectEquals (ConfirmationDialogComponent::getDisplaySeconds (level), s);

                OverlayFixture f;
                f.add (level, "Message");
                const auto start = f.nowMs;
                // An item must still show one millisecond before its end and be gone exactly at
                // it: level 1 shows at 4999 ms and not at 5000. For level 0 the sum would be -1,
                // before the item was made, so it is raised to 0.
                f.nowMs = start + juce::jmax (0, s * 1000 - 1);
                expectEquals (f.shownTexts().size(), s > 0 ? 1 : 0, "level " + juce::String (level));
                f.nowMs = start + s * 1000;
                expectEquals (f.shownTexts().size(), 0, "level " + juce::String (level) + " run out");
                expect (! f.overlay->isVisible());
            }

            OverlayFixture f;
            f.add (0, "Silent");
            f.overlay->refresh (true);
            expectEquals (f.overlay->getShownLines().size(), 2, "the history shows silent items too");
        }

        beginTest ("a line: the time, the text, and the level's tag");
        {
            // juce::Time counts months from 0, so 5 is June, and the final true takes the fields
            // as local time, which keeps the expected text the same in any time zone.
            const auto created = juce::Time (2026, 5, 1, 9, 5, 7, 0, true).toMilliseconds();
            expectEquals (ConfirmationDialogComponent::makeLineText ({ 2, "Clock lost", created }), juce::String ("9:05:07 : Clock lost<WARN>"));
            expectEquals (ConfirmationDialogComponent::makeLineText ({ 3, "Failed", created }), juce::String ("9:05:07 : Failed<ERROR>"));
            expectEquals (ConfirmationDialogComponent::makeLineText ({ 1, "Saved", created }), juce::String ("9:05:07 : Saved"));
            const auto evening = juce::Time (2026, 5, 1, 23, 0, 59, 0, true).toMilliseconds();
            expectEquals (ConfirmationDialogComponent::makeLineText ({ 0, "x", evening }), juce::String ("23:00:59 : x"));
        }

        beginTest ("pending messages of one kind that begin alike are replaced");
        {
            OverlayFixture f;
            f.add (1, "Preset loaded: A");
            f.add (1, "Preset loaded: B");
            expectEquals (f.shownTexts().joinIntoString ("|"), juce::String ("Preset loaded: B"));

            f.add (2, "Preset loaded: C");
            expectEquals (f.shownTexts().joinIntoString ("|"), juce::String ("Preset loaded: B|Preset loaded: C<WARN>"),
                          "a warning does not replace information");

            // This text and the next share their first twenty characters, up to the 1 of 12, so
            // the second replaces the first; the mixer text below differs from the twelfth
            // character on and gets its own line.
            f.add (1, "<EXT CTRL> console 12 found");
            f.add (1, "<EXT CTRL> console 12 lost");
            expectEquals (f.shownTexts()[2], juce::String ("<EXT CTRL> console 12 lost"), "twenty characters for texts beginning \"<\"");
            f.add (1, "<EXT CTRL> mixer 9 on");
            expectEquals (f.shownTexts().size(), 4);

            f.add (1, "Other one");
            f.add (1, "Third");
            expectEquals (f.shownTexts().joinIntoString ("|"),
                          juce::String ("Preset loaded: B|Preset loaded: C<WARN>|<EXT CTRL> console 12 lost|<EXT CTRL> mixer 9 on|Other one|Third"),
                          "different beginnings all show, oldest first");

            // Information that ran out is not replaced, it stays in the history.
            f.nowMs += 6000;
            f.add (1, "Preset loaded: D");
            expectEquals (f.shownTexts().joinIntoString ("|"), juce::String ("Preset loaded: D"));
            f.overlay->refresh (true);
            expect (f.overlay->getShownLines().joinIntoString ("|").contains ("Preset loaded: B"));
        }

        beginTest ("after closing, nothing shows until a new message, and then only new ones");
        {
            OverlayFixture f;
            f.add (1, "First");
            f.add (3, "Broken");
            f.shownTexts();
            expect (f.overlay->isVisible());

            // triggerClick posts the click, so it has not been handled when the call returns; the
            // next line waits for it.
            f.overlay->getCloseButton().triggerClick();
            expect (waitUntil ([&] { return ! f.overlay->isVisible(); }), "the close button hides the overlay");
            expect (f.overlay->consumeCloseRequest());
            expect (! f.overlay->consumeCloseRequest());
            expectEquals (f.shownTexts().size(), 0);
            expect (! f.overlay->isVisible());

            f.nowMs += 1000;
            f.add (1, "Later");
            // On the test clock "First" still has 4 of its 5 seconds left and "Broken" 29 of its
            // 30, so it is the closing, not expiry, that keeps them away.
            expectEquals (f.shownTexts().joinIntoString ("|"), juce::String ("Later"));
            expect (f.overlay->isVisible());
        }

        beginTest ("an error is a centred box of half the window in the error colour; information a strip at the bottom");
        {
            SnapshotFolder snapshots;
            const juce::Rectangle<int> screen (0, 60, 800, 540);
            // 800 / 33 gives a unit of 24, and 24 / 5 a spacing of 4. The strip below thus starts
            // at 600 - 24 - 4 = 572 and is 24 + 8 = 32 high, which puts its lower spacing past the
            // window's edge at 600.
            const auto unit = 800 / 33, spacing = juce::jmax (unit / 5, 2);

            OverlayFixture f;
            f.add (1, "Saved.");
            f.overlay->refresh (false);
            f.overlay->layoutInWindow (f.window.getLocalBounds(), screen, false);
            expect (f.overlay->getBounds() == juce::Rectangle<int> (0, 600 - unit - spacing, 800, unit + 2 * spacing),
                    f.overlay->getBounds().toString());
            const auto strip = snapshots.snapshot (f.window, "overlay-information");
            expect (closeTo (strip.getPixelAt (400, 600 - unit / 2), juce::Colour (0xff555555), 2)
                        || closeTo (strip.getPixelAt (700, 600 - unit / 2), juce::Colour (0xff555555), 2));
            expect (isTransparentAt (strip, 400, 300));

            f.add (3, "Update failed");
            f.overlay->refresh (false);
            expect (f.overlay->isShowingError());
            f.overlay->layoutInWindow (f.window.getLocalBounds(), screen, false);
            expect (f.overlay->getBounds() == juce::Rectangle<int> (200, 150, 400, 300), f.overlay->getBounds().toString());
            const auto box = snapshots.snapshot (f.window, "overlay-error");
            expect (closeTo (box.getPixelAt (400, 420), getErrorColour(), 2), box.getPixelAt (400, 420).toDisplayString (true));
            expect (isTransparentAt (box, 100, 100) && isTransparentAt (box, 400, 590));

            f.overlay->layoutInWindow (f.window.getLocalBounds(), screen, true);
            // With the last argument set, the place comes from the screen area, 60 + 4 = 64 down
            // to 600, although an error is showing.
            expect (f.overlay->getBounds() == juce::Rectangle<int> (0, 60 + spacing, 800, 540 - spacing), "the history's place");

            // The error ran out, information remains: the kind stays until nothing shows.
            f.nowMs += 31000;
            // No refresh runs between the jump in time and this add; one would find nothing left
            // to show and end the error kind before the new item arrived.
            f.add (1, "Still here");
            f.overlay->refresh (false);
            expect (f.overlay->isShowingError());
            f.nowMs += 6000;
            f.overlay->refresh (false);
            expect (! f.overlay->isShowingError() && ! f.overlay->isVisible());
        }

        beginTest ("the 1,002nd message removes the oldest");
        {
            OverlayFixture f;
            // These texts begin alike, but level 0 has no display time, so none is pending when
            // the next arrives and none is replaced. With the start item that makes 1001.
            for (int i = 1; i <= 1000; ++i)
                f.add (0, "Message " + juce::String (i));
            expectEquals (f.overlay->getNumItems(), 1001);
            expectEquals (f.overlay->getItem (0).text, juce::String ("APP start."));

            f.add (0, "One more");
            expectEquals (f.overlay->getNumItems(), 1001);
            expectEquals (f.overlay->getItem (0).text, juce::String ("Message 1"));
            expectEquals (f.overlay->getItem (1000).text, juce::String ("One more"));
        }

        beginTest ("the window's confirmation: level from the tags or the flags, logged");
        {
            struct Case { const char* text; bool isError, isWarning; int level; const char* stored; };
            // A leading tag is cut from the stored text, and the INFO tag even outranks isError,
            // whereas CRITICAL and ERROR as plain words set the level and stay in the text. The
            // flags decide when the text gives no level, and without either the level is 1.
            const Case cases[] = {
                { "<INFO>Saved", false, false, 1, "Saved" },
                { "<WARN>Clock", false, false, 2, "Clock" },
                { "CRITICAL clock", false, false, 2, "CRITICAL clock" },
                { "Update ERROR here", false, false, 3, "Update ERROR here" },
                { "<ERROR>Broken", false, false, 3, "Broken" },
                { "<INFO>Plain", true, false, 1, "Plain" },
                { "Flagged", true, false, 3, "Flagged" },
                { "Careful", false, true, 2, "Careful" },
                { "Done", false, false, 1, "Done" },
            };

            for (auto& c : cases)
            {
                OverlayFixture f;
                LogCapture log;
                f.overlay->showConfirmation (c.text, c.isError, c.isWarning);
                expectEquals (log.countStartingWith (juce::String ("CRITICAL: CONFIRMATION: ") + c.text), 1, c.text);
                const auto item = f.overlay->getItem (1);
                expectEquals (item.level, c.level, c.text);
                expectEquals (item.text, juce::String (c.stored), c.text);
            }
        }

        beginTest ("messages from another thread");
        {
            OverlayFixture f;
            // The join comes before the reads, so items are added on the other thread but not read
            // at the same time. "Worker 1" and "Worker 10" have to count as different beginnings
            // for all 50 to show.
            std::thread other ([&] { for (int i = 0; i < 50; ++i) f.add (1, "Worker " + juce::String (i)); });
            other.join();
            expectEquals (f.overlay->getNumItems(), 51);
            expectEquals (f.shownTexts().size(), 50);
        }
    }

    // Also true for a point outside the image, which juce reads as transparent, so callers must
    // pass points inside it.
    static bool isTransparentAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha() == 0; }
};

static ConfirmationDialogComponentTests confirmationDialogComponentTests;
