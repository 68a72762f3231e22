/*
 * Exercises InstrumentSettings in both of its forms: the compact row that edits one channel or
 * group, and the larger details view that a row opens, owns and deletes. Each test block builds
 * its own EditorFixture, makes rows from that fixture's user and connection, changes the model or
 * the window size, and reads back bounds, visibility, texts or pixels. The highest input channel
 * is static to the class and outlives a fixture, so the blocks that check it compare with a value
 * read beforehand. Clicks and typed keys take effect later through the message loop, which is why
 * those results are polled with waitUntil.
 */
#include "ChannelEditorTestSupport.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/config/RoutingLayout.h"
#include "gui/mix/InstrumentSettings.h"
#include "gui/toolkit/ColourTheme.h"
#include "model/RscUsersChannelSettings.h"
#include "model/RscUsersChannelSettingsList.h"

namespace
{
    // Compares whole strings, so a header counts as present only if one text entry equals it
    // exactly. The entries are fetched again at each call, which lets a test ask the same open
    // view before and after a model change.
    bool hasText (InstrumentSettings& view, const juce::String& text)
    {
        for (auto& t : view.getDetailsTexts())
            if (t.text == text)
                return true;
        return false;
    }

    // Accepts null, and wants a width as well as the visible flag, because a control that was
    // never placed can still be flagged visible. isVisible() reads the component's own flag only,
    // so parents need not be on screen.
    bool shows (juce::Component* c) { return c != nullptr && c->isVisible() && c->getWidth() > 0; }

    // Records the names of clicked buttons in order. One counter can listen to several buttons,
    // provided that their component names differ.
    struct ClickCounter : juce::Button::Listener
    {
        void buttonClicked (juce::Button* b) override { clicked.add (b->getName()); }
        juce::StringArray clicked;
    };
}

// A juce::UnitTest adds itself to JUCE's static list when constructed, so the single static object
// at the end of the file is enough for a runner to find these tests under the category "gui".
class InstrumentSettingsTests : public juce::UnitTest
{
public:
    InstrumentSettingsTests() : juce::UnitTest ("Channel editor", "gui") {}

    void runTest() override
    {
        beginTest ("the column grid: cell 30 and gap 2 put ACTIVE at 258, 60 wide, then the columns in order");
        {
            ChannelRowLayout L;
            // Before update() runs, the positions and the row height are zero while the spans,
            // counted in cells, already have their values. A row that holds such a layout
            // therefore has nothing usable to place its controls by.
            expect (L.rowHeight == 0 && L.activeX == 0 && L.nameSpan == 6 && L.meterDivisor == 5 && L.handleSpan == 2);
            L.update (1000, 32, 30, 32, 2);
            // Pairs each position with its grid column n. A column starts after n cells and n + 1
            // gaps, the extra gap being the left margin: REMOTE at n = 10 gives 10 * 30 + 11 * 2 =
            // 322.
            const std::pair<int, int> columns[] = { { L.activeX, 8 },     { L.remoteX, 10 }, { L.eqTemplateX, 13 },
                                                    { L.eqButtonX, 16 },  { L.linkX, 17 },   { L.inputX, 19 },
                                                    { L.hideX, 22 } };
            for (auto& c : columns)
                expectEquals (c.first, c.second * 30 + (c.second + 1) * 2, "column at n = " + juce::String (c.second));
            expectEquals (L.activeX, 258);
            expectEquals (L.activeSpan * L.cellSize, 60);
            expectEquals (L.nameSpan * L.cellSize, 180);
            expectEquals (L.iconSize, 32);
            // The fold button, icon and meter follow the same rule with n = 0, 1 and 2: 2, 30 + 4
            // = 34 and 60 + 6 = 66.
            expectEquals (L.foldX, 2);
            expectEquals (L.iconX, 34);
            expectEquals (L.meterX, 66);
            // The name is off the cell grid: it starts at 74, just 8 pixels after the meter's 66,
            // so the meter takes far less than a full cell.
            expectEquals (L.nameX, 60 + 6 + 8);
            // The drag handle is measured from the right edge, two cells and three gaps in: 1000 -
            // 6 - 60 = 934. It moves with the row width, while the columns above do not. Groups
            // put their move buttons at the same place.
            expectEquals (L.handleX, 1000 - 3 * 2 - 2 * 30);
            expectEquals (L.groupMoveX, L.handleX);
        }

        beginTest ("a row without its grid keeps every control at zero size; with it they are placed");
        {
            EditorFixture f;
            // The last argument keeps the fixture from handing over its column grid, so the first
            // resized() runs without one and has to leave the controls empty instead of using a
            // missing layout.
            auto& row = f.makeRow (f.channel (3), 0, false);
            row.resized();
            for (auto* c : std::initializer_list<juce::Component*> { row.activeButton.get(), row.nameLabel.get(),
                                                                     row.iconButton.get(), row.inputBox.get(),
                                                                     row.linkButton.get(), row.eqButton.get() })
                expect (c->getBounds().isEmpty(), c->getName());

            row.setColumnLayout (&f.layout);
            row.resized();
            const auto& L = f.layout;
            // Cells are centred on the icon's height: with cells of 38 and icons of 40, lineY is
            // (40 - 38) / 2 = 1. Channel rows are indented, and the grid counts from the
            // unindented edge, so m is taken off each x to get row coordinates.
            const int lineY = (L.iconSize - L.cellSize) / 2, m = L.channelIndent;
            expect (row.activeButton->getBounds() == juce::Rectangle<int> (L.activeX - m, lineY, 2 * 38, 38));
            expect (row.nameLabel->getBounds() == juce::Rectangle<int> (L.nameX - m, lineY, 6 * 38, 38));
            expect (row.iconButton->getBounds() == juce::Rectangle<int> (L.iconX - m, lineY, 40, 40));
            expect (row.inputBox->getBounds() == juce::Rectangle<int> (L.inputX - m, lineY, 3 * 38, 38));
            expect (row.remoteButton->getBounds() == juce::Rectangle<int> (L.remoteX - m, lineY, 3 * 38, 38));
            // Both forms share one class, so a row also owns the controls that belong to the
            // details view. They exist but must stay empty here, or they would cover the row.
            expect (row.soloButton->getBounds().isEmpty() && row.orbitDisplay->getBounds().isEmpty()
                        && row.quickOrbitButtons[0]->getBounds().isEmpty(),
                    "the details view's controls get no size in a row");
            expectEquals (row.nameLabel->getText(), juce::String ("Ch 3"));

            auto& group = f.makeRow (f.groupEntry (1), 1);
            // A group row is not indented, so its x values come straight from the grid, without
            // subtracting channelIndent.
            expect (group.foldGroupButton->getBounds() == juce::Rectangle<int> (L.foldX, lineY, 38, 38));
            // Paired buttons touch: the second starts 38 pixels after the first, one cell with no
            // gap between.
            expect (group.addGroupButton->getX() == L.remoteX + 38 && group.moveGroupDownButton->getX() == L.groupMoveX + 38,
                    "the second button of each pair one cell on");
            expect (shows (group.foldGroupButton.get()) && ! group.inputBox->isVisible() && ! group.linkButton->isVisible());
        }

        beginTest ("highestInputChannel: inputs 1 to 16 leave it, 40 raises it; -5 and numbers beyond 1024 never do");
        {
            EditorFixture f;
            // The value is shared by all editors in the process and may have been raised before
            // this block, so the checks are relative to it rather than to 16.
            const int before = InstrumentSettings::getHighestInputChannel();
            expect (before >= 16);
            for (int n = 1; n <= 4; ++n)
                f.makeRow (f.channel (n));
            expectEquals (InstrumentSettings::getHighestInputChannel(), before);

            auto* c = f.user.addChannel ("Far", 40);
            f.makeRow (c);
            // jmax keeps this true even if the shared value was already above 40 when the block
            // began.
            expectEquals (InstrumentSettings::getHighestInputChannel(), juce::jmax (before, 40));

            // The values probe both ends: 1025 is the first number past the limit, 2147483647 is
            // the largest int, and -5 is negative. Each is set on the channel before its row is
            // made, since it is making the row that can raise the value.
            for (int bad : { 2147483647, 1025, -5 })
            {
                auto* b = f.user.addChannel ("Bad", 5);
                b->setInputChannel (bad);
                f.makeRow (b);
                expectEquals (InstrumentSettings::getHighestInputChannel(), juce::jmax (before, 40), juce::String (bad));
            }
        }

        beginTest ("input -1 hides the meter; PROTECTED needs firmware 5.3.2; the stereo-sibling EQ box never shows");
        {
            EditorFixture f;
            f.channel (4)->setInputChannel (-1);
            auto& unrouted = f.makeRow (f.channel (4));
            expect (! unrouted.levelMeter->isVisible(), "no meter without an input");
            auto& row = f.makeRow (f.channel (2));
            expect (row.levelMeter->isVisible());

            // 5.3.1 and 5.3.2 sit on either side of the limit. 6.0.0 guards the way versions are
            // compared: testing each part separately would reject it, because its 0 is below the 3
            // of 5.3.2.
            const std::pair<std::array<int, 3>, bool> firmware[] = {
                { { 0, 0, 0 }, false }, { { 5, 3, 1 }, false }, { { 5, 3, 2 }, true }, { { 6, 0, 0 }, true }
            };
            for (auto& fw : firmware)
            {
                f.connection.setUnitVersion (fw.first[0], fw.first[1], fw.first[2]);
                // The row is laid out again after each version change, so the check reads the
                // visibility that belongs to the version just set.
                row.resized();
                expect (row.hideButton->isVisible() == fw.second,
                              juce::String (fw.first[0]) + "." + juce::String (fw.first[1]) + "." + juce::String (fw.first[2]));
            }

            f.channel (1)->setLinkedStereoChannel (true, 2, &f.user.getChannelSettingsList());
            auto& linked = f.makeRow (f.channel (1));
            auto& group = f.makeRow (f.groupEntry (0), 1);
            auto& details = f.openDetails (row);
            // Covers a channel without input, a plain one, a linked one, a group and a details
            // view. The linked one matters most, as it is the case that has a stereo sibling.
            for (auto* editor : { &unrouted, &row, &linked, &group, &details })
                expect (! editor->inputEqSiblingBox->isVisible());
            expect (linked.linkButton->getToggleState(), "a linked channel shows LINK on");
        }

        beginTest ("the EQ template choices: 33 items with their ids in the table's order");
        {
            EditorFixture f;
            auto& row = f.makeRow (f.channel (1));
            // Item ids are not positions: index 10 has id 18 and index 20 has id 23. Code that
            // selects a template must go by id, and reordering the table must keep each id with
            // its text.
            const int ids[] = { 1,  30, 29, 36, 45, 46, 7,  28, 10, 12, 18, 43, 42, 41, 19, 20, 21,
                                40, 26, 25, 23, 24, 14, 15, 16, 22, 44, 27, 39, 49, 50, 37, 17 };
            expectEquals (row.inputEqBox->getNumItems(), 33);
            expectEquals (row.inputEqSiblingBox->getNumItems(), 33);
            for (int i = 0; i < 33; ++i)
            {
                expectEquals (row.inputEqBox->getItemId (i), ids[i], row.inputEqBox->getItemText (i));
                expectEquals (row.inputEqSiblingBox->getItemId (i), ids[i]);
                expectEquals (row.inputEqSiblingBox->getItemText (i), row.inputEqBox->getItemText (i));
            }
            // The first number is the item's index, not its id. Texts are compared exactly, so the
            // trailing space in "Kick 2 Warm " counts.
            const std::pair<int, const char*> texts[] = { { 0, "-" },          { 10, "Kick Drum" }, { 11, "Kick 2 Warm " },
                                                          { 20, "HiHat" },     { 21, "Overheads" }, { 32, "Ambience" } };
            for (auto& t : texts)
                expectEquals (row.inputEqBox->getItemText (t.first), juce::String (t.second));
            expectEquals (row.inputEqBox->getText(), juce::String(), "nothing chosen yet");
        }

        beginTest ("a group's details view: GROUP NAME and ASSIGN COLOR TO MEMBERS, none of the channel's controls");
        {
            EditorFixture f;
            auto& row = f.makeRow (f.groupEntry (1), 1);
            auto& details = f.openDetails (row);
            expect (details.isDetailsView() && row.isDetailsViewOpen());
            expect (hasText (details, "GROUP NAME") && ! hasText (details, "CH NAME"));
            for (auto* header : { "INPUT", "EQ", "LINK", "PROTECTED", "REMOTE" })
                expect (! hasText (details, header), header);
            expect (shows (details.assignColourLabel.get()) && ! details.assignGroupLabel->isVisible()
                    && ! details.quickOrbitLabel->isVisible());
            for (auto* c : std::initializer_list<juce::Component*> { details.soloButton.get(), details.muteButton.get(),
                                                                     details.orbitDisplay.get(), details.inputBox.get(),
                                                                     details.inputEqBox.get(), details.eqButton.get(),
                                                                     details.linkButton.get(), details.hideButton.get(),
                                                                     details.remoteButton.get() })
                expect (! c->isVisible(), c->getName());
            for (auto* b : details.quickOrbitButtons)
                expect (! b->isVisible());
            // The same array serves two purposes: in a group's view it holds the one button that
            // assigns the colour, in a channel's view one button for each group, hence 2 further
            // down.
            expectEquals (details.groupButtons.size(), 1, "one ASSIGN COLOR TO MEMBERS button");

            // The tooltip is read from the component's "Tooltip" property. The checks use
            // startsWith and contains because the shortcut's description is part of the same
            // string.
            const auto tip = [] (juce::Component& c) { return c.getProperties()["Tooltip"].toString(); };
            expect (tip (*details.nextButton).startsWith ("Jump to the next group in the group list."), tip (*details.nextButton));
            expect (tip (*details.prevButton).startsWith ("Jump to the previous group in the group list."));
            expect (tip (*details.nextButton).contains ("CMD + right arrow"));

            auto& channelRow = f.makeRow (f.channel (1));
            auto& channelDetails = f.openDetails (channelRow);
            expect (tip (*channelDetails.prevButton).startsWith ("Jump to the previous channel in the channel list."));
            expect (hasText (channelDetails, "CH NAME") && hasText (channelDetails, "INPUT") && hasText (channelDetails, "LINK")
                    && hasText (channelDetails, "PROTECTED") && ! hasText (channelDetails, "REMOTE"));
            expect (shows (channelDetails.soloButton.get()) && shows (channelDetails.orbitDisplay.get())
                    && shows (channelDetails.assignGroupLabel.get()) && ! channelDetails.assignColourLabel->isVisible());
            expectEquals (channelDetails.groupButtons.size(), 2, "one group button per group");

            // The view is already open when the console count changes, so the REMOTE header has to
            // appear without reopening it. It was absent in the check above, with no console set.
            f.connection.setNumRemoteConsoles (1);
            expect (hasText (channelDetails, "REMOTE"), "with a console");
            f.connection.setNumRemoteConsoles (0);
        }

        beginTest ("the title of mix 3 is \"Mix:3 | \" and the user's name; the view's sections lie where the grid says");
        {
            EditorFixture f;
            auto& row = f.makeRow (f.channel (2));
            auto& details = f.openDetails (row);
            expectEquals (details.getTitleText(), juce::String ("Mix:3 | Anna"));
            expect (hasText (details, "Mix:3 | Anna") && hasText (details, "ICON") && hasText (details, "COLOR"));

            // The expected numbers follow from a view 1320 wide: NEXT starts at 1320 - 120 - 8 =
            // 1192, where PREV ends. Each half is 660, so the icon selector is 660 - 16 = 644 wide
            // and the colour selector starts at 668.
            const int spacing = 8, unit = 40;
            expect (details.closeButton->getBounds() == juce::Rectangle<int> (spacing, spacing, 3 * unit, unit));
            expect (details.nextButton->getBounds() == juce::Rectangle<int> (1320 - 3 * unit - spacing, spacing, 3 * unit, unit));
            expectEquals (details.prevButton->getRight(), details.nextButton->getX());
            expect (details.iconSelector != nullptr && details.iconSelector->isVisible() && details.colourSelector->isVisible());
            expectEquals (details.iconSelector->getWidth(), 660 - 2 * spacing);
            expectEquals (details.colourSelector->getX(), spacing + 660);
        }

        beginTest ("QUICK ORBIT buttons are never wider than one unit and shrink to (S - 7 spacing) / 8 when narrow");
        {
            EditorFixture f;
            auto& row = f.makeRow (f.channel (1));
            // Half of 1320 less two spacings is 644, and (644 - 56) / 8 would give 73 pixels, so
            // here the limit of one unit, 40, decides the width. The buttons then repeat every 48
            // pixels.
            auto& wide = f.openDetails (row, 1320, 720);
            for (auto* b : wide.quickOrbitButtons)
                expectEquals (b->getWidth(), 40, "one unit");
            expectEquals (wide.quickOrbitButtons[1]->getX() - wide.quickOrbitButtons[0]->getX(), 40 + 8);

            auto& other = f.makeRow (f.channel (2));
            auto& narrow = f.openDetails (other, 700, 720);
            // Half of 700 is 350, less two spacings 334. The eight buttons share 334 - 56 = 278,
            // which is 34.75 each and is cut to 34, below the limit of 40.
            const int s = 350 - 16;
            for (auto* b : narrow.quickOrbitButtons)
                expectEquals (b->getWidth(), (int) ((s - 7 * 8) * 0.125f));
            expectLessThan (narrow.quickOrbitButtons[7]->getRight(), 700);

            auto& third = f.makeRow (f.channel (3));
            // At 120 wide the formula goes negative: 60 - 16 = 44, less 56 is -12. The layout has
            // to survive that with empty buttons.
            auto& tiny = f.openDetails (third, 120, 200);
            for (auto* b : tiny.quickOrbitButtons)
                expect (b->getWidth() >= 0 && b->getHeight() >= 0, "sizes below zero count as zero");
        }

        beginTest ("NEXT, PREV and BACK answer Command + arrow and Escape without focus (keys typed with xdotool)");
        {
            EditorFixture f;
            auto& row = f.makeRow (f.channel (2));
            auto& details = f.openDetails (row);
            ClickCounter counter;
            for (auto* b : { details.nextButton.get(), details.prevButton.get(), details.closeButton.get() })
                b->addListener (&counter);
            // Confirms that the buttons lack focus, so a click that follows a key can only have
            // come through a shortcut and not through a focused button handling the key itself.
            expect (! details.nextButton->hasKeyboardFocus (true) && ! details.closeButton->hasKeyboardFocus (true));

            // xdotool addresses the native X11 window by its id, passed as hexadecimal with a 0x
            // prefix.
            const auto window = juce::String::toHexString ((juce::pointer_sized_int) f.host.getWindowHandle());
            // The window may take the keyboard focus only after the first keys have gone: a
            // key is typed again until its button answers.
            const auto type = [&] (const char* keys, const char* button)
            {
                // Stops as soon as the button's name has been recorded, and gives up after five
                // tries so that a missing window focus fails the test instead of hanging it.
                for (int attempt = 0; attempt < 5 && ! counter.clicked.contains (button); ++attempt)
                {
                    TestChildProcess xdotool;
                    // Focusing and typing are chained in one xdotool call; --sync makes it wait
                    // for the focus before the key is sent.
                    expect (xdotool.start (juce::StringArray { "xdotool", "windowfocus", "--sync", "0x" + window, "key", keys }),
                            "xdotool runs");
                    xdotool.waitForProcessToFinish (5000);
                    waitUntil ([&] { return counter.clicked.contains (button); });
                }
                expect (counter.clicked.contains (button), juce::String (keys) + " clicks " + button);
            };
            // JUCE maps the Command modifier to Ctrl outside macOS, so the CMD shortcuts are typed
            // as ctrl here.
            type ("ctrl+Right", "nextButton");
            type ("ctrl+Left", "prevButton");
            // Escape has to come last: it makes the row delete the details view, and with it the
            // three buttons and the details reference.
            type ("Escape", "closeButton");
            expect (waitUntil ([&] { return row.getDetailsView() == nullptr; }), "BACK closes the details view");
        }

        beginTest ("openDetailsView for a channel that no longer exists returns nothing; the row paints nothing");
        {
            EditorFixture f;
            auto* extra = f.user.addChannel ("Gone", 9);
            auto& row = f.makeRow (extra);
            // The list is emptied while the row still stands, so the row has to notice that its
            // channel is gone before it opens or draws anything from it.
            f.user.getChannelSettingsList().clear();
            expect (row.openDetailsView() == nullptr);
            expect (row.getDetailsView() == nullptr && ! row.isDetailsViewOpen());

            juce::Image image (juce::Image::ARGB, row.getWidth(), row.getHeight(), true);
            juce::Graphics g (image);
            // Calls paint() directly, which leaves child components out. The image starts fully
            // transparent, so a single pixel with alpha would mean the row itself drew something.
            row.paint (g);
            expectEquals (countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() != 0; }), 0);
        }

        beginTest ("the details view covers the whole window as its overlay, closes again, and a row deletes it");
        {
            EditorFixture f;
            MainVORNAappComponent main (false, 9111);
            main.setSize (1100, 640);
            RscUser& user = f.user;
            auto* channel = f.channel (1);
            // Held by a unique_ptr so that the row can be destroyed in mid-test. It is declared
            // after main and so is also destroyed before it if the block ends early.
            auto row = std::make_unique<InstrumentSettings> (&user, channel, &main.getConnection(), 0,
                                                             &user.getChannelSettingsList(), 1000, 40);
            main.addAndMakeVisible (*row);
            row->setColumnLayout (&f.layout);
            // openDetailsView() returns the channel it opened, or null when that channel no longer
            // exists, as the block above checks.
            expect (row->openDetailsView() == channel);
            auto* details = row->getDetailsView();
            expect (details != nullptr && main.getOverlayComponent() == details);
            expect (details != nullptr && details->getBounds() == main.getLocalBounds(), "over the whole window");
            expect (row->isBusy() && details != nullptr && details->isBusy());

            // triggerClick() only posts the click, so the view is still there when it returns.
            // Once the wait below succeeds, details points to a deleted object and must not be
            // used again.
            details->closeButton->triggerClick();
            expect (waitUntil ([&] { return row->getDetailsView() == nullptr; }), "BACK: the row deletes it");
            expect (main.getOverlayComponent() == nullptr);

            // Opens the view, then the icon selector, then the view again, to show that the row
            // can replace what it has open and still ends up with a details view.
            row->openDetailsView();
            row->openIconSelector();
            row->openDetailsView();
            expect (row->getDetailsView() != nullptr, "a second open replaces the first");
            // The view is open when the row goes. If the destructor left it behind, main would
            // keep an overlay whose row no longer exists.
            row.reset();
            expect (main.getOverlayComponent() == nullptr, "the row's destructor deletes its details view");
        }

        beginTest ("snapshots: a channel row, a group row and both details views");
        {
            EditorFixture f;
            SnapshotFolder snaps;
            f.channel (3)->setChannelName ("Kick In");
            f.channel (3)->setIcon ("inst_bassdrum");
            f.channel (3)->setColour ("ffe0a020");
            auto& row = f.makeRow (f.channel (3));
            auto image = snaps.snapshot (row, "editor_channel_row");
            const auto& L = f.layout;
            const auto orange = juce::Colour (0xffe0a020);
            // The pixel lies at the PROTECTED column near the top edge, in row coordinates, hence
            // the indent taken off. A tolerance of 6 allows for small rounding differences in
            // drawing.
            expect (closeTo (image.getPixelAt (L.hideX - L.channelIndent, 3), orange, 6), "the row in the channel's colour");
            // Counts pixels clearly unlike the background. The wide tolerance of 40 leaves out
            // faint text edges, so more than 20 hits means that glyphs were really drawn.
            expect (countPixels (image, row.nameLabel->getBounds(), [&] (juce::Colour c) { return ! closeTo (c, orange, 40); }) > 20,
                    "the name is drawn");
            expect (countPixels (image, { row.getDragHandleX(), 0, 40, 40 },
                                 [] (juce::Colour c) { return closeTo (c, getThumbMarkerColour(), 6); }) >= 40,
                    "three drag-handle lines");

            f.channel (4)->setVisible (false);
            auto& hiddenRow = f.makeRow (f.channel (4));
            image = snaps.snapshot (hiddenRow, "editor_channel_row_off");
            expect (closeTo (image.getPixelAt (L.hideX - L.channelIndent, 3), getChannelDisabledColour(), 6));
            // A hidden channel loses its colour along the row but keeps it at the left end, so two
            // points are needed to tell the two areas apart.
            expect (closeTo (image.getPixelAt (1, 20), juce::Colour (0xff2a7fff), 6), "its own colour under the icon");

            auto& group = f.makeRow (f.groupEntry (0), 1);
            image = snaps.snapshot (group, "editor_group_row");
            // One pixel before REMOTE must have the group's colour and one 100 pixels after it
            // must not, which fixes where the coloured bar ends.
            expect (closeTo (image.getPixelAt (L.remoteX - 1, 3), juce::Colour (0xffcc3333), 6), "the group's colour");
            expect (! closeTo (image.getPixelAt (L.remoteX + 100, 3), juce::Colour (0xffcc3333), 40), "only up to REMOTE");

            auto& details = f.openDetails (row);
            image = snaps.snapshot (details, "editor_channel_details");
            expect (closeTo (image.getPixelAt (600, 4), getMainMenuColour(), 6), "the top bar");
            expect (closeTo (image.getPixelAt (details.getWidth() - 20, details.nameLabel->getY() + 2), orange, 6),
                    "the channel bar in the channel's colour");
            expect (closeTo (image.getPixelAt (600, details.getHeight() - 4), getSettingsBackgroundColour(), 6));

            auto& groupDetails = f.openDetails (group);
            image = snaps.snapshot (groupDetails, "editor_group_details");
            expect (closeTo (image.getPixelAt (groupDetails.getWidth() - 20, groupDetails.nameLabel->getY() + 2),
                             juce::Colour (0xffcc3333), 6));
        }

        beginTest ("hostile channel data: long names, colour zz, unknown icons, wild inputs and groups, no groups");
        {
            EditorFixture f;
            // With a single group left, index 0 is the only valid one, so 7, 300 and -3 below all
            // point outside the group list.
            f.user.setNumberOfGroups (1, false);
            auto& list = f.user.getChannelSettingsList();
            const std::pair<int, int> inputsAndGroups[] = { { 2147483647, 0 }, { -5, 7 }, { 6, 300 }, { 7, -3 } };
            for (auto& ig : inputsAndGroups)
            {
                // The remainder only gives addChannel() a small starting number: 2147483647 % 100
                // is 47, so 57, and -5 gives 5. The raw input is set on the next line, before any
                // row is built from the channel.
                auto* c = f.user.addChannel (juce::String::repeatedString ("X", 1000), 10 + ig.first % 100);
                c->setInputChannel (ig.first);
                c->setGroup (ig.second);
                c->setColour ("zz");
                c->setIcon ("inst_no_such_icon");
            }

            // Read before the page creates its rows. Of the four inputs, 2147483647 and -5 must be
            // ignored, and 6 and 7 are too low to raise the value.
            const int before = InstrumentSettings::getHighestInputChannel();
            RoutingLayout page (&f.user, &f.connection);
            f.host.addAndMakeVisible (page);
            page.setBounds (0, 0, 1320, 700);
            page.updateFromState (true);
            // A channel with an impossible group index must still get its row; otherwise the user
            // could not reach it to correct it.
            expectEquals (page.getNumChannelRows(), list.size());
            expectEquals (page.getNumGroupRows(), 1);
            expectEquals (InstrumentSettings::getHighestInputChannel(), before);

            juce::Image image = f.host.createComponentSnapshot (page.getBounds());
            expect (image.isValid());
            for (int i = 0; i < page.getNumChannelRows(); ++i)
            {
                auto* row = page.getChannelRow (i);
                row->openDetailsView();
                // Opening may yield no view, so the pointer is checked first. The view is placed
                // in the host to be laid out and drawn at 900 by 500, but the row still owns it
                // and deletes it in closeDetailsView().
                if (auto* d = row->getDetailsView())
                {
                    f.host.addAndMakeVisible (d);
                    d->setBounds (0, 0, 900, 500);
                    expect (d->createComponentSnapshot (d->getLocalBounds()).isValid());
                }
                row->closeDetailsView();
            }

            f.user.setNumberOfGroups (0, false);
            page.updateFromState (true);
            // Compared with the user's own count rather than with 0, so the check holds whatever
            // count the model settles on when asked for no groups.
            expectEquals (page.getNumGroupRows(), f.user.getGroupCount());
            expect (f.host.createComponentSnapshot (page.getBounds()).isValid());
            f.host.removeChildComponent (&page);
        }
    }
};

static InstrumentSettingsTests instrumentSettingsTests;
