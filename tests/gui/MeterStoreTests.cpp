/*
 * Checks the window's meter store and several small window operations, each on a window or
 * component of its own. Levels go in through the store calls and come out per channel, with the
 * meter lock between the two: a reader that can't get it reports -120 dB, and a writer gives up.
 * The other cases drive the log queue, the arming of the console detection, the stage and channel
 * editor calls, and the rebuilds on a resize. Pages, stages and dialogs given to a window are
 * locals of the test, so the window refers to them without owning them.
 */
#include "WidgetTestSupport.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/config/RoutingLayout.h"
#include "gui/mix/GroupLevels.h"
#include "gui/mix/LevelOverview.h"
#include "gui/mix/StageLayout.h"

class MeterStoreTests : public juce::UnitTest
{
public:
    MeterStoreTests() : juce::UnitTest ("Window meter store and small operations", "gui") {}

    void runTest() override
    {
        beginTest ("meter store: unknown channels and a busy lock read -120 dB; one block gives equal line and bar");
        {
            MainVORNAappComponent main (false, 9111);
            expectEquals (main.getChannelLevel (1), -120.0f, "empty");

            // The second list is for the bars. Left empty, the bars take the line levels, as the
            // table below shows; the outputs get two different lists, so their bars differ.
            expect (main.storeInputLevels ({ -10.0f, -20.0f, -30.0f }, {}));
            expect (main.storeOutputLevels ({ -1.0f, -2.0f }, { -3.0f, -4.0f }));
            struct Case { int channel; float level, bar; };
            // Channels count from 1, so with three stored levels 1 and 3 are the edges, and 0, -1
            // and 4 fall outside and read -120 dB instead of indexing the array.
            const Case cases[] = { { 0, -120.0f, -120.0f }, { 1, -10.0f, -10.0f }, { 3, -30.0f, -30.0f },
                                   { 4, -120.0f, -120.0f }, { -1, -120.0f, -120.0f } };
            for (auto& c : cases)
            {
                expectEquals (main.getChannelLevel (c.channel), c.level, juce::String (c.channel));
                expectEquals (main.getChannelBarLevel (c.channel), c.bar, juce::String (c.channel));
            }
            expectEquals (main.getOutputLevel (2), -2.0f);
            expectEquals (main.getOutputBarLevel (2), -4.0f);

            {
                // The hold is far longer than the 50 ms of the refused write, so it still stands
                // when the last check in this block runs.
                ForeignWriteHold hold (main.getMeterLock(), 2000);
                expectEquals (main.getChannelLevel (1), -120.0f, "write side held");
                expectEquals (main.getOutputBarLevel (1), -120.0f);
                expect (! main.storeInputLevels ({ 0.0f }, {}), "a writer gives up after 50 ms");
            }
            // Still the old -10: the refused write of 0.0 was given up and not kept for later.
            expectEquals (main.getChannelLevel (1), -10.0f, "released");
        }

        beginTest ("log lines reach the log window only while it is open");
        {
            MainVORNAappComponent main (false, 9111);
            main.logMessageAdded ("before");
            expectEquals (main.getNumQueuedLogLines(), 0);
            main.openLogWindow();
            main.logMessageAdded ("after");
            // The call returns how many lines it took from the queue. It is 1 and not 2, because
            // the line logged before opening was dropped, not saved up.
            expectEquals (main.moveLogLinesToLogWindow(), 1);
            expect (main.getLogWindowLines() == juce::StringArray ("after"));
            main.closeLogWindow();
            main.logMessageAdded ("closed");
            expectEquals (main.getNumQueuedLogLines(), 0);
        }

        beginTest ("requestRemoteRestart: false in mode 90 changes nothing, true arms; not with a dialog open");
        {
            MainVORNAappComponent main (false, 9111);
            main.getConnection().setTechnicianMode (90);
            // Starts each step disarmed, so that an armed state afterwards can come from the
            // request alone.
            main.setConsoleDetectionArmed (false);
            main.requestRemoteRestart (false);
            expect (! main.isConsoleDetectionArmed());
            main.requestRemoteRestart (true);
            expect (main.isConsoleDetectionArmed());

            main.setConsoleDetectionArmed (false);
            juce::Component dialog;
            main.setExternalControlDialog (&dialog);
            main.requestRemoteRestart (true);
            expect (! main.isConsoleDetectionArmed(), "a dialog is open");
            // The dialog is a local that is destroyed before the window, so the window's pointer
            // to it is cleared first.
            main.setExternalControlDialog (nullptr);
            main.getConnection().setTechnicianMode (20);
        }

        beginTest ("showStageWithFocus and showChannelEditor");
        {
            MainVORNAappComponent main (false, 9111);
            // Connected: a window without a connection shows CONFIG.
            main.getConnection().connectToDevice (juce::IPAddress ("127.0.0.2"), 9110, 1, {});
            main.getConnection().setConnectionState (true, false, "test");
            // No stage layout has been set yet: the call must still change the screen, with
            // nothing to put the focus on.
            main.showStageWithFocus (5);
            expectEquals (main.getCurrentScreen(), 2, "the window's own stage");

            StageLayout stage;
            main.setCurrentScreen (3);
            main.setStageLayout (&stage);
            main.showStageWithFocus (7);
            expectEquals (stage.getFocusChannel(), 7);
            // Focusing a channel leaves no group in focus; -1 stands for none.
            expectEquals (stage.getFocusGroup(), -1);
            expectEquals (main.getCurrentScreen(), 2);

            main.showChannelEditor (4);
            expectEquals (main.getNumRegisteredElements(), 0, "without the page nothing is registered");

            // The details view covers the window: it needs a size.
            main.setSize (1000, 600);
            // The mix must list channel 4, as the editor opens on that channel's row in the page.
            RscUser listed ("Mix 1");
            listed.addChannel ("Ch 4", 4);
            RoutingLayout page (&listed, &main.getConnection());
            page.setSize (800, 600);
            page.updateFromState (true);
            main.setChannelListPage (&page);
            main.showChannelEditor (4);
            expect (page.isEditorOpen (4));
            main.showChannelEditor (4);
            expect (! page.isEditorOpen (4), "the second call closes it");
            // Opening and closing went through the same row, so the second call must not register
            // it again.
            expectEquals (main.getNumRegisteredElements(), 1, "one reference to the row");
            expectEquals (main.getCurrentScreen(), 2, "the screen stays");
            main.getConnection().setTarget ({}, 0);
        }

        beginTest ("resize hooks: group strips build again, meter strips rebuild");
        {
            RscUser user ("Mix 1");
            GroupLevels groups (&user, nullptr);
            groups.setSize (100, 100);
            // The first setSize may already have built the strips, so the count is compared with
            // this starting value and not with a fixed number.
            const int builds = groups.getNumBuilds();
            groups.setSize (200, 100);
            expectEquals (groups.getNumBuilds(), builds + 1);

            LevelOverview overview;
            const int rebuilds = overview.getNumRebuilds();
            overview.setSize (100, 100);
            expectEquals (overview.getNumRebuilds(), rebuilds + 1);
        }
    }
};

static MeterStoreTests meterStoreTests;
