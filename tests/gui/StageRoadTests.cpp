// The road of a stage drag end to end: the application's window connected to its in-process
// offline editor, the stage view of the window's mix 1 and an independent python3-liblo
// client of mix 1. The drags reach the engine and the other client; the other client's
// change reaches the icon.

#include "RoadTestSupport.h"
#include "StageTestSupport.h"
#include "model/RscUserList.h"

namespace
{
    // A copy of the values, so the test compares plain numbers and holds no pointer into the
    // engine's model. The defaults stand for an absent channel: hidden with mode 0, which fails
    // the waits for mode 3 or mode 2.
    struct EngineChannelPosition
    {
        bool found = false, visible = false;
        int mode = 0;
        float azimuth = 0.0f, elevation = 0.0f;
    };

    // Copies the channel's values inside the callback, so the channel pointer is not used after it
    // returns.
    EngineChannelPosition readEngineChannelPosition (int number)
    {
        return readEngineMix ([number] (RscUser& user)
        {
            auto* c = user.getChannelSettingsList().getChannelByNumber (number);
            return c != nullptr ? EngineChannelPosition { true, c->isVisible(), c->getChannelMode(), c->getAzimuth(), c->getElevation() }
                                : EngineChannelPosition {};
        });
    }
}

class StageRoadTests : public juce::UnitTest
{
public:
    StageRoadTests() : juce::UnitTest ("Stage road", "gui") {}

    // One continuous scenario: each step starts from the state the previous one left in the
    // engine, the window and the peer, so the steps can't be reordered.
    void runTest() override
    {
        beginTest ("a drag reaches the engine and the mix's other client; the other client's azimuth reaches the icon");
        {
            // Declared before the application, so the settings are cleared before the window opens
            // and again only after it is destroyed.
            ScopedStageSettings stageSettings;
            RoadApplication app;
            // The peer gets this path at its start; creating the file later is the signal for it
            // to make its own change.
            const auto goFile = app.file ("go");
            if (! app.open (*this, [&] { return app.holdsMix(); }))
                return;

            auto& main = *app.main;
            auto& connection = main.getConnection();

            RoadPeer peer;
            expect (peer.start ("stage_peer.py", { "9342", "9110", "3", goFile.getFullPathName(), "300" }));
            expect (RoadPeer::isClientOfEngine ("pySG"), "the peer is a client of the engine");

            // Channel 3 of mix 1 named, shown and three-dimensional, through the window's copy.
            expect (waitUntil ([&] { return app.holdsChannel (3); }), "the window holds the mix's channels");
            // A missing mix also gives a null channel, so the one check on the channel below
            // covers both pointers.
            auto* mix = main.getUser();
            auto* channel = mix != nullptr ? mix->getChannelSettingsList().getChannelByNumber (3) : nullptr;
            expect (channel != nullptr, mix != nullptr ? mix->getName() + " " + juce::String (mix->getChannelSettingsList().size()) : "no mix");
            if (channel == nullptr)
                return;
            // The setters fill in the window's copy first because the messages are then built from
            // that channel.
            channel->setChannelName ("Vocal");
            channel->setVisible (true);
            channel->setChannelMode (3);
            channel->setIcon ("inst_singer");
            main.sendMessagesToUnit ({ channel->makeNameMessage (1, false), channel->makeVisibilityMessage (1),
                                       channel->makeModeMessage (1), channel->makeIconMessage (1) });
            expect (waitUntil ([&] { auto e = readEngineChannelPosition (3); return e.visible && e.mode == 3; }),
                    "the engine shows channel 3");
            expect (waitUntil ([&] { return channel->isVisible() && channel->getChannelMode() == 3; }),
                    "the window's copy shows channel 3");

            // A local declared after the application, so the view goes before the window, mix and
            // connection it was given.
            StageLayout stage (mix, &connection);
            main.addAndMakeVisible (stage);
            stage.setBounds (0, 0, 1000, 600);
            stage.toFront (false);
            stage.updateFromState (true);
            auto* icon = stage.findInstrument (3);
            expect (icon != nullptr, "an icon for channel 3");
            if (icon == nullptr)
                return;

            // STAGE2: 45 degrees to the right, 30 up.
            stage.setViewMode (1);
            // The first coordinate is the elevation over 90 and the second the azimuth over 180,
            // negative to the right: 30 up and 45 right give (0.333, -0.25). The target is a whole
            // pixel, so the height is checked within 2 degrees and later steps compare with the
            // height actually reached.
            dragIconTo (*icon, { pixelOf (*icon, { 30.0f / 90.0f, -45.0f / 180.0f }) });
            const float heightDragged = channel->getElevation();
            expectWithinAbsoluteError (heightDragged, 30.0f, 2.0f);
            // The engine has the height before the next drag sends the channel's place again.
            const bool heightApplied = waitUntil ([&] { return std::abs (readEngineChannelPosition (3).elevation - heightDragged) < 0.01f; });
            expect (heightApplied, "the engine applies the height " + juce::String (heightDragged) + ": "
                                       + juce::String (readEngineChannelPosition (3).elevation));

            // STAGE1: onto the stereo line.
            stage.setViewMode (0);
            icon = stage.findInstrument (3);
            dragIconTo (*icon, { pixelOf (*icon, { 0.2f, -0.4f }) });
            // Nothing sets the mode here: the drag itself takes the channel from mode 3 to mode 2.
            expectEquals (channel->getChannelMode(), 2);
            const float azimuthDragged = channel->getAzimuth();

            expect (waitUntil ([&]
                    {
                        // Mode and azimuth come from one read, so both must hold at the same
                        // moment.
                        const auto e = readEngineChannelPosition (3);
                        return e.mode == 2 && std::abs (e.azimuth - azimuthDragged) < 0.5f;
                    }), "the engine applies the drag");

            // The other client's change comes back through the window's copy.
            goFile.create();
            expect (waitUntil ([&] { return std::abs (channel->getAzimuth() - 90.0f) < 0.5f; }),
                    "the window applies the mix state with azimuth 90");
            // The peer reads on until the relay of the last drag has come too.
            app.file ("go.done").replaceWithText (juce::String (azimuthDragged, 3));
            VornaTime::advanceForTesting (200);
            stage.updateFromState (true);
            icon = stage.findInstrument (3);
            expect (icon != nullptr);
            if (icon != nullptr)
            {
                icon->updateFromState (true);
                // pixelOf puts the icon back where it was, so the centre read next is still the
                // one the update gave. One pixel is allowed for rounding.
                const auto expected = pixelOf (*icon, { 0.0f, -0.38f });
                expect (icon->getImageCentre().getDistanceFrom (expected) <= 1,
                        icon->getImageCentre().toString() + " vs " + expected.toString());
            }

            // The result is read only after the peer has ended.
            expect (peer.finish(), "the peer ends");
            expect ((bool) peer.result["switched"] && (bool) peer.result["sent"], peer.output);
            const auto relayed = peer.result["relayed"];
            // Gives a void value when the name is missing, is no array or has no entries, so a
            // relay that never came fails the check below with the peer's output.
            const auto last = [&relayed] (const char* name) -> juce::var
            {
                auto* list = relayed[name].getArray();
                return list != nullptr && ! list->isEmpty() ? list->getLast() : juce::var();
            };
            expect (! last ("azi").isVoid() && ! last ("ele").isVoid() && ! last ("modeVisible").isVoid(), peer.output);
            expectWithinAbsoluteError ((float) (double) last ("azi"), azimuthDragged, 0.5f, "\"/azi/Relayed\" as the model shows");
            expectEquals ((int) last ("modeVisible"), 2, "\"/modeVisible/Relayed\"");
            bool heightSeen = false;
            // Any entry may match, not just the last, since the second drag sends the channel's
            // place again. The relayed height is expected in steps of 2.5: a dragged 30.4 is 12.16
            // steps, rounded to 12, so 30.0 is looked for.
            if (auto* list = relayed["ele"].getArray())
                for (auto& v : *list)
                    heightSeen = heightSeen || std::abs ((float) (double) v - std::round (heightDragged / 2.5f) * 2.5f) < 0.01f;
            expect (heightSeen, "\"/ele/Relayed\" with the dragged elevation");

            main.removeChildComponent (&stage);
        }
    }
};

// Constructing the object registers the test with JUCE's list of unit tests.
static StageRoadTests stageRoadTests;
