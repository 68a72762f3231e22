// The fader bank on a window of 800 x 600: page sizes, slots and widths, group filter,
// scrolling by index, by group and by dragging, and the bank during a mix switch.

#include "MixViewTestSupport.h"
#include "gui/mix/SliderGroup.h"

namespace
{
    // Channels and settings are in place before the bank exists: the constructor stores them, a
    // test may still alter the mix, and make() then builds the bank from both.
    struct BankFixture : MixViewFixture
    {
        // A void page size leaves the key absent; anything else is stored as given.
        BankFixture (int channels, juce::var spp, int width = 800)
            : MixViewFixture (width, 600)
        {
            addChannels (channels);
            if (! spp.isVoid())
                getAppSettings()->setValue (SliderGroup::slidersPerPageKey, spp);
        }

        ~BankFixture()
        {
            // The bank works on the fixture's mix and connection, so it goes first. The main
            // component flag is static and would otherwise carry over into the tests that follow.
            bank.reset();
            SliderGroup::setMainComponentBuilt (builtBefore);
        }

        // Builds from whatever the mix and the settings hold at this moment, so changes meant for
        // the first layout belong before the call. The forced refresh lets a test read positions
        // without running the message loop.
        SliderGroup& make()
        {
            bank = std::make_unique<SliderGroup> (&mix, &connection);
            host.addAndMakeVisible (*bank);
            bank->setBounds (host.getLocalBounds());
            bank->updateFromState (true);
            return *bank;
        }

        // An absent key gives -1, a value that no case stores.
        int storedPageSize() const { return getAppSettings()->getIntValue (SliderGroup::slidersPerPageKey, -1); }

        // The flag is read back by its effect: the default page size is 12 once the main component
        // is built and 10 before. The initialiser runs before a test can change the flag.
        const bool builtBefore = SliderGroup::getDefaultSlidersPerPage() == 12;
        std::unique_ptr<SliderGroup> bank;
    };

    // The press was at x 20 and the pointer now stands dx away from it. The distance counts from
    // the press, not from the previous event.
    juce::MouseEvent dragEvent (juce::Component& c, float dx)
    {
        return makeMouseEvent (c, { 20.0f + dx, 50.0f }, { 20.0f, 50.0f });
    }
}

class SliderGroupTests : public juce::UnitTest
{
public:
    SliderGroupTests() : juce::UnitTest ("SliderGroup", "gui") {}

    void runTest() override
    {
        beginTest ("slots, widths and page sizes, the stored page size and its commands");
        {
            // Slots are the listed channels, but at least 8. A slider is 800 divided by the
            // smaller of page size and slots, rounded down, and the content is that width times
            // the listed channels. Stored 3 with 10 listed: 800 / 3 = 266, and 10 * 266 = 2660.
            struct Case
            {
                const char* what;
                int channels;
                juce::var stored;
                int delta;          // 0: no command
                // The last field is the key as an integer afterwards. Without a command the
                // setting stays as it was, even where the bank uses another value: -5 is laid out
                // as 1 but still reads -5.
                int pageSize, slotCount, sliderWidth, contentWidth, storedAfter;
            };

            // A command limits its result to 8 to 128, while a value that is merely stored is
            // raised to at least 1. When the page size exceeds the slots, minus counts from the
            // slots: 12 with 10 listed gives 10 - 1 = 9, since 11 would leave the width at 80.
            const Case cases[] = {
                { "3 listed at 12: 8 slots, an eighth each, 3 wide", 3, 12, 0, 12, 8, 100, 300, 12 },
                { "stored 3 holds for the layout", 10, 3, 0, 3, 10, 266, 2660, 3 },
                { "stored 3, then + clamps to 8", 10, 3, 1, 8, 10, 100, 1000, 8 },
                { "12 with 10 listed: + keeps 12", 10, 12, 1, 12, 10, 80, 800, 12 },
                { "12 with 10 listed: - gives 9", 10, 12, -1, 9, 10, 88, 880, 9 },
                { "128 and + stays 128", 130, 128, 1, 128, 130, 6, 780, 128 },
                { "8 and - stays 8", 20, 8, -1, 8, 20, 100, 2000, 8 },
                { "+10 from 12 with 40 listed", 40, 12, 10, 22, 40, 36, 1440, 22 },
                { "-5 reads as 1", 10, -5, 0, 1, 10, 800, 8000, -5 },
                { "\"abc\" reads as 1", 10, "abc", 0, 1, 10, 800, 8000, 0 },
                { "100000 is kept until a command", 10, 100000, 0, 100000, 10, 80, 800, 100000 },
                { "100000 and + clamps to 128", 10, 100000, 1, 128, 10, 80, 800, 128 },
                { "100000 and - gives the slots less one", 10, 100000, -1, 9, 10, 88, 880, 9 },
            };

            for (auto& c : cases)
            {
                BankFixture f (c.channels, c.stored);
                auto& bank = f.make();
                if (c.delta != 0)
                    bank.changeSlidersPerPage (c.delta);

                expectEquals (bank.getSlidersPerPage(), c.pageSize, c.what);
                expectEquals (bank.getSlotCount(), c.slotCount, c.what);
                expectEquals (bank.getSliderWidth(), c.sliderWidth, c.what);
                expectEquals (bank.getContent().getWidth(), c.contentWidth, c.what);
                expectEquals (f.storedPageSize(), c.storedAfter, c.what);
                expectEquals (bank.getNumSliders(), c.channels, c.what);
                if (bank.getNumSliders() > 1)
                {
                    // The second slider begins where the first ends, also when the division leaves
                    // a remainder: at a width of 266 it stands at 266.
                    expectEquals (bank.getSlider (1)->getX(), c.sliderWidth, c.what);
                    expectEquals (bank.getSlider (1)->getWidth(), c.sliderWidth, c.what);
                }
            }
        }

        beginTest ("an absent page size is 10 while the main component is built, 12 for the command after");
        {
            BankFixture f (40, {});
            // Set before make(), because the first layout already uses the default: 800 / 10 gives
            // the width of 80.
            SliderGroup::setMainComponentBuilt (false);
            auto& bank = f.make();
            expectEquals (bank.getSlidersPerPage(), 10);
            expectEquals (bank.getSliderWidth(), 80);

            // No refresh comes between the flag and the command. The command starts from the new
            // default, so the result is 12 + 1 = 13 and not 10 + 1.
            SliderGroup::setMainComponentBuilt (true);
            bank.changeSlidersPerPage (1);
            expectEquals (bank.getSlidersPerPage(), 13);
            expectEquals (f.storedPageSize(), 13);
        }

        beginTest ("Maintenance mode with Ctrl and Alt held leaves the page size alone");
        {
            BankFixture f (20, 12);
            f.connection.setTechnicianMode (45);
            auto& bank = f.make();
            // There is no key event here, so the held keys are put into JUCE's global modifier
            // state. Unless it is cleared again, later tests run as if the keys were still down.
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier
                                                                       | juce::ModifierKeys::altModifier);
            bank.changeSlidersPerPage (1);
            expectEquals (bank.getSlidersPerPage(), 12);
            juce::ModifierKeys::currentModifiers = {};
            // The mode is still on, so this shows that the mode without the keys does not block
            // the command.
            bank.changeSlidersPerPage (1);
            expectEquals (bank.getSlidersPerPage(), 13);
        }

        beginTest ("listed channels: hidden, nameless and second-of-pair ones keep a hidden slider");
        {
            BankFixture f (6, 8);
            f.mix.getChannelSettingsList().getChannelByNumber (2)->setHide (50);
            f.mix.getChannelSettingsList().getChannelByNumber (3)->setVisible (false);
            auto* a = f.mix.getChannelSettingsList().getChannelByNumber (4);
            auto* b = f.mix.getChannelSettingsList().getChannelByNumber (5);
            // The pair is linked from both sides, each channel naming the other. Channel 4 stands
            // for the pair in the bank, and 5 keeps a slider that is not shown.
            a->setLinkedStereoChannel (true, 5, &f.mix.getChannelSettingsList());
            b->setLinkedStereoChannel (true, 4, &f.mix.getChannelSettingsList());
            auto& bank = f.make();

            expectEquals (bank.getNumSliders(), 6);
            expectEquals (bank.getListedCount(), 3, "1, 4 and 6");
            juce::String shown;
            for (int i = 0; i < bank.getNumSliders(); ++i)
                if (bank.getSlider (i)->isVisible())
                    shown << bank.getSlider (i)->getChannelSettings()->getInputChannel() << "@" << bank.getSlider (i)->getX() << " ";
            // Hidden sliders leave no gap, so channel 4 takes the second slot. Three listed
            // channels still share the width with 8 slots, which makes each 100 wide.
            expectEquals (shown.trim(), juce::String ("1@0 4@100 6@200"));
            expectEquals (bank.getContent().getWidth(), 300);
        }

        beginTest ("\"/Vq/screen/FADERSCROLLTO\": 1 up to the last slider scrolls, 0 and the count do nothing");
        {
            BankFixture f (24, 8);
            auto& bank = f.make();
            auto& view = bank.getViewport();

            // Indexes outside the range are ignored, not clamped: a clamped 24 or 1000 would have
            // moved the view to the end.
            for (int index : { 0, 24, -3, 1000 })
            {
                bank.scrollToSlider (index);
                expectEquals (view.getViewPositionX(), 0, juce::String (index));
            }

            bank.scrollToSlider (5);
            expectEquals (view.getViewPositionX(), 500);
            // Slider 23 starts at 2300, but the view cannot start further right than the content's
            // 2400 less the visible width.
            bank.scrollToSlider (23);
            expectEquals (view.getViewPositionX(), bank.getContent().getWidth() - view.getMaximumVisibleWidth(),
                          "limited to the content");
            bank.scrollToSlider (24);
            expectEquals (view.getViewPositionX(), bank.getContent().getWidth() - view.getMaximumVisibleWidth());
        }

        beginTest ("scrollToGroup: a group alone, then all channels again at the group's first");
        {
            BankFixture f (0, 8);
            for (int i = 1; i <= 20; ++i)
                f.addChannel (i, i <= 12 ? 0 : 1, -20.0f);
            auto& bank = f.make();

            bank.scrollToGroup (1, true);
            expectEquals (bank.getGroupFilter(), 1);
            expectEquals (bank.getListedCount(), 8);
            expectEquals (bank.getContent().getWidth(), 800);
            int visible = 0;
            for (int i = 0; i < bank.getNumSliders(); ++i)
                if (bank.getSlider (i)->isVisible())
                {
                    ++visible;
                    expectEquals (bank.getSlider (i)->getChannelSettings()->getGroup(), 1);
                }
            expectEquals (visible, 8);
            expectEquals (bank.getViewport().getViewPositionX(), 0);

            // Dropping the filter, which then reads -1, lists all 20 channels again. The twelve of
            // group 0 come first, so group 1 starts at 12 * 100 = 1200.
            bank.scrollToGroup (1, false);
            expectEquals (bank.getGroupFilter(), -1);
            expectEquals (bank.getListedCount(), 20);
            expectEquals (bank.getViewport().getViewPositionX(), 1200, "channel 13, the first of group 1");

            bank.scrollToGroup (0, false);
            expectEquals (bank.getViewport().getViewPositionX(), 0);

            // A group without channels: past the slots searched.
            bank.scrollToGroup (7, false);
            expectEquals (bank.getViewport().getViewPositionX(),
                          bank.getContent().getWidth() - bank.getViewport().getMaximumVisibleWidth());
        }

        beginTest ("drags scroll over a slider that is not touched, not over a held fader or the empty content");
        {
            BankFixture f (24, 8);
            auto& bank = f.make();
            auto& view = bank.getViewport();
            // Starting at 800 leaves the following drags room to scroll either way.
            bank.scrollToSlider (8);
            expectEquals (view.getViewPositionX(), 800);

            auto* strip = bank.getSlider (9);
            bank.mouseDrag (dragEvent (*strip, -30.0f));
            expectEquals (view.getViewPositionX(), 830, "the content follows the pointer");
            // The result is 850 and not 880, because the offset applies to the view position at
            // the start of the drag, 800, and is not added to the last one.
            bank.mouseDrag (dragEvent (strip->getNameLabel(), -50.0f));
            expectEquals (view.getViewPositionX(), 850, "a child of the slider counts as the slider");
            // Ends the drag, so that the next one does not count from its starting position.
            bank.mouseUp (dragEvent (*strip, -50.0f));

            bank.mouseDrag (dragEvent (bank.getContent(), 100.0f));
            expectEquals (view.getViewPositionX(), 850, "the empty content");

            auto& fader = strip->getSlider();
            // The press is aimed at the height of the current value, so that it takes hold of the
            // thumb.
            const float thumb = (float) fader.getPositionOfValue (fader.getValue());
            fader.mouseDown (makeMouseEvent (fader, { 20.0f, thumb }, { 20.0f, thumb }));
            expect (strip->isBeingTouched());
            bank.mouseDrag (makeMouseEvent (fader, { 200.0f, thumb }, { 20.0f, thumb }));
            expectEquals (view.getViewPositionX(), 850, "a held fader");

            // A refresh that finds a changed list leaves the held bank alone.
            f.addChannel (25, 0, -20.0f);
            // The rebuild count is compared as well as the number of sliders, since a rebuild
            // would replace the very slider that is being held.
            const int rebuilds = bank.getNumRebuilds();
            bank.rebuildSliders();
            expectEquals (bank.getNumRebuilds(), rebuilds);
            expectEquals (bank.getNumSliders(), 24);
            fader.mouseUp (makeMouseEvent (fader, { 20.0f, thumb }, { 20.0f, thumb }));
            bank.updateFromState (true);
            expectEquals (bank.getNumSliders(), 25);
        }

        beginTest ("while a mix switch is pending the bank is empty; the next refresh builds it again");
        {
            BankFixture f (10, 8);
            auto& bank = f.make();
            expectEquals (bank.getNumSliders(), 10);

            f.connection.switchUser (2, true);
            expect (f.connection.isMixChosenByUser());
            bank.updateFromState (false);
            expectEquals (bank.getNumSliders(), 0);
            // Forcing the refresh does not override the pending switch.
            bank.updateFromState (true);
            expectEquals (bank.getNumSliders(), 0);

            f.connection.setMixChosenByUser (false);
            bank.updateFromState (false);
            expectEquals (bank.getNumSliders(), 10);
            expectEquals (bank.getListedCount(), 10);
        }

        beginTest ("a refresh follows the list: new channels, hidden ones, another order");
        {
            BankFixture f (4, 8);
            auto& bank = f.make();
            const int rebuilds = bank.getNumRebuilds();
            // Force alone does not rebuild: with an unchanged list the existing sliders are kept.
            bank.updateFromState (true);
            expectEquals (bank.getNumRebuilds(), rebuilds, "nothing changed");

            f.mix.getChannelSettingsList().getChannelByNumber (2)->setVisible (false);
            bank.updateFromState (true);
            expectEquals (bank.getListedCount(), 3);
            expect (! bank.getSlider (1)->isVisible());
            expectEquals (bank.getSlider (2)->getX(), 100);

            f.addChannel (9, 0, -20.0f);
            bank.updateFromState (false);
            expectEquals (bank.getNumSliders(), 5);
            // Index 4 is channel 9. Channels 1, 3 and 4 take 0, 100 and 200, and the hidden
            // channel 2 takes no slot.
            expectEquals (bank.getSlider (4)->getX(), 300);

            f.mix.getChannelSettingsList().getChannel (0)->setChannelGainDb (-6.0f);
            f.clock.advance (2000);
            bank.updateFromState (true);
            // The fader's value is not in dB, so it is converted before the comparison.
            expectWithinAbsoluteError (RscSlider::gainToDb (bank.getSlider (0)->getSlider().getValue()), -6.0f, 0.01f);
        }

        beginTest ("snapshot: 12 channels on 8 per page, scrolled by four");
        {
            BankFixture f (12, 8);
            auto& bank = f.make();
            // Twelve sliders make 1200 pixels of content, so 400 is also the furthest the view can
            // go.
            bank.scrollToSlider (4);
            SnapshotFolder folder;
            const auto image = folder.snapshot (f.host, "SliderGroup");
            expect (image.isValid() && image.getWidth() == 800);
            expectEquals (bank.getViewport().getViewPositionX(), 400);
        }
    }
};

// The constructor enters the object in JUCE's list of unit tests, where the runner finds it.
static SliderGroupTests sliderGroupTests;
