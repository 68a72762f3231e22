// The stage icon's refresh from the model: visibility by Hide and user mode, the meter,
// the height map, the maintenance auto-rotation, missing images, and hostile mix states.

#include "StageTestSupport.h"

// Icons are refreshed by calling updateFromState directly, and the cases read back visibility,
// meter level, position and the messages sent. Each case builds its own StageFixture, so flags,
// links and view modes set in one case do not reach the next. A case adds its channels before
// makeStage, then fetches icons by place with getInstrument or by channel number with
// findInstrument.
class InstrumentTests : public juce::UnitTest
{
public:
    InstrumentTests() : juce::UnitTest ("Stage icon", "gui") {}

    void runTest() override
    {
        beginTest ("Hide 20 hides the icon up to user mode 20 and shows \"inst_hide_on\" above");
        {
            struct Case { int userMode; bool shown; };
            // The border lies on the Hide value itself: user mode 20 still hides a channel with
            // Hide 20, and 30 is the first case that shows it.
            for (auto c : { Case { 10, false }, Case { 20, false }, Case { 30, true }, Case { 45, true } })
            {
                StageFixture f (4);
                f.addChannel (3)->setHide (20);
                f.connection.setTechnicianMode (c.userMode);
                auto& stage = f.makeStage();
                auto& icon = *stage.getInstrument (0);
                icon.updateFromState (true);
                expect (icon.isVisible() == c.shown, "user mode " + juce::String (c.userMode));
                // Checked in the hidden cases too, so the icon name must not depend on whether the
                // icon is visible.
                expectEquals (icon.getIconName(), juce::String ("inst_hide_on"));
            }
        }

        beginTest ("the meter shows no level for a muted channel or an unsoloed one under a solo");
        {
            StageFixture f (4);
            auto* a = f.addChannel (3);
            auto* b = f.addChannel (4);
            f.addChannel (5);
            auto& stage = f.makeStage();
            // Refreshes before reading, so a flag set just before the call counts in the level.
            // The channel must have been added, because the result of findInstrument is used
            // without a null check.
            const auto level = [&] (int k)
            {
                auto* icon = stage.findInstrument (k);
                icon->updateFromState (true);
                return icon->getMeterLevel();
            };
            expect (level (3) > -150.0f, "audible: the input level");
            a->setMuteFlag (true);
            expect (level (3) <= -200.0f, "muted");
            b->setSoloFlag (true);
            // A solo needs two settings here: the channel's own flag says who is soloed, and the
            // flag of the mix says that a solo is running.
            f.mix.setSoloActive (true);
            expect (level (4) > -150.0f, "soloed");
            expect (level (5) <= -200.0f, "not soloed under a solo");
        }

        beginTest ("STAGE2 shows no icon in channel mode 2 or less and puts elevation 90 at the top edge");
        {
            StageFixture f (4);
            f.addChannel (3, 2);
            f.addChannel (4, 3)->setElevation (90.0f);
            auto& stage = f.makeStage();
            // View mode 1 is STAGE2 and 0 is STAGE1. No updateFromState follows, so setViewMode
            // has to bring visibility and positions up to date itself.
            stage.setViewMode (1);
            expect (! stage.findInstrument (3)->isVisible(), "mode 2");
            auto& up = *stage.findInstrument (4);
            expect (up.isVisible());
            expectEquals (up.getImageCentre().y, 0, "elevation 90 at the top edge");
            stage.setViewMode (0);
            expect (stage.findInstrument (3)->isVisible(), "back in STAGE1");
        }

        beginTest ("user mode 45: the drifts turn the icon per refresh; the elevation turns back at 80");
        {
            StageFixture f (4);
            auto* c = f.addChannel (3, 3, 10.0f);
            c->setElevation (79.0f);
            f.connection.setTechnicianMode (45);
            auto& stage = f.makeStage();
            auto& icon = *stage.getInstrument (0);
            icon.azimuthDrift = 3.0f;
            for (int i = 1; i <= 3; ++i)
            {
                // Time comes from the fixture's clock, which is moved by hand before each refresh,
                // so the turn does not depend on how fast the test runs.
                f.clock.advance (20);
                icon.updateFromState (false);
                // One drift step is added per refresh: from 10 the azimuth goes to 13, 16 and 19.
                expectWithinAbsoluteError (c->getAzimuth(), 10.0f + 3.0f * (float) i, 0.5f, "turn " + juce::String (i));
            }

            // With the azimuth drift at 0, only the elevation moves from here on. 79 + 3 would be
            // 82, so the value is held at 80 and the drift changes sign.
            icon.azimuthDrift = 0.0f;
            icon.elevationDrift = 3.0f;
            f.clock.advance (20);
            icon.updateFromState (false);
            expectWithinAbsoluteError (c->getElevation(), 80.0f, 0.01f, "79 + 3 stops at 80");
            expectEquals (icon.elevationDrift, -3.0f, "and the drift reverses");

            f.connection.setTechnicianMode (40);
            const float before = c->getElevation();
            f.clock.advance (20);
            icon.updateFromState (false);
            // The tolerance of 2.5 is smaller than the drift of 3, so even one step from 80 to 77
            // would fail here.
            expectWithinAbsoluteError (c->getElevation(), before, 2.5f, "only in user mode 45");
        }

        beginTest ("a missing image logs \"Icon not found: \" with the icon text and leaves the outline");
        {
            // Created before the fixture, so that messages logged while the stage is being built
            // are counted as well.
            LogCapture log;
            StageFixture f (4);
            f.addChannel (3)->setIcon ("inst_nosuchthing");
            auto& stage = f.makeStage();
            expect (! stage.getInstrument (0)->hasImage());
            expectEquals (log.countContaining ("Icon not found: inst_nosuchthing"), 1);
        }

        beginTest ("hostile mix states never crash the view or recurse, and positions stay finite");
        {
            const float nan = std::numeric_limits<float>::quiet_NaN();
            const float inf = std::numeric_limits<float>::infinity();
            for (int groups : { 0, 1, 256 })
            {
                StageFixture f (4);
                // The limit is raised before the count is set, so that 256 groups fit under it.
                f.mix.setMaxGroups (256);
                f.mix.setNumberOfGroups (groups, false);
                auto* a = f.addChannel (3);
                // Written straight into the fields, so no setter can filter the values before the
                // view reads them.
                a->LocationX = nan;
                a->LocationY = inf;
                f.addChannel (4)->setAzimuthDirect (1.0e30f);
                auto* self = f.addChannel (5, 2);
                self->setLinkedStereoChannel (true, 5, &f.mix.getChannelSettingsList());
                // Channel 99 is never added, so this link points to nothing.
                f.addChannel (6, 3)->setLinkedStereoChannel (true, 99, &f.mix.getChannelSettingsList());
                auto* x = f.addChannel (7, 3);
                auto* y = f.addChannel (8, 3);
                auto* z = f.addChannel (9, 3);
                // The links form a ring, 7 to 8 to 9 and back to 7. Code that follows partners
                // without a stop would never return.
                x->setLinkedStereoChannel (true, 8, nullptr);
                y->setLinkedStereoChannel (true, 9, nullptr);
                z->setLinkedStereoChannel (true, 7, nullptr);
                f.addChannel (10, 99)->setChannelName (juce::String::repeatedString ("N", 1000));
                f.addChannel (11, 4)->setIcon (juce::String::repeatedString ("?", 300));
                f.addChannel (12, 4)->setGroup (1000);

                auto& stage = f.makeStage();
                // The last 0 repeats the first view, so the way back from view 1 is covered too.
                for (int view : { 0, 1, 0 })
                {
                    stage.setViewMode (view);
                    stage.updateFromState (true);
                    // Taking the snapshot paints the stage and its visible children, which runs
                    // the drawing code on these values.
                    auto image = stage.createComponentSnapshot (stage.getLocalBounds());
                    expect (image.isValid());
                }

                expect (stage.findInstrument (5) != nullptr && stage.findInstrument (5)->partner == nullptr,
                        "linked to itself counts as unlinked");
                for (int i = 0; i < stage.getNumInstruments(); ++i)
                {
                    auto& icon = *stage.getInstrument (i);
                    const auto p = icon.getStagePositionForSend();
                    expect (std::isfinite (p.x) && std::isfinite (p.y));
                    expect (std::abs (icon.getX()) < 5000 && std::abs (icon.getY()) < 5000, icon.getBounds().toString());
                    // The drag makes the icon send its position, which feeds the check of the sent
                    // messages below.
                    dragIconTo (icon, { { 200, 200 }, { 250, 210 } });
                    f.clock.advance (20);
                }
                // No groups counts as one, and there is one button more than groups: 0 and 1 both
                // give 2 buttons, 256 gives 257.
                expectEquals (stage.getNumGroupButtons(), juce::jmax (1, groups) + 1, "groups " + juce::String (groups));
                for (auto& sent : f.connection.getSent())
                {
                    auto it = sent.message.arg();
                    while (it.isOk() && it.nbArgRemaining() > 0)
                    {
                        if (it.isFloat())
                        {
                            float v = 0.0f;
                            it.popFloat (v);
                            expect (std::isfinite (v), juce::String (sent.message.addressPattern()));
                        }
                        else
                        {
                            // Arguments of other types are not checked, but they must be taken
                            // off, or the loop would stay on the same one for ever.
                            it.pop();
                        }
                    }
                }
            }
        }
    }
};

static InstrumentTests instrumentTests;
