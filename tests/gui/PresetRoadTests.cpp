// The user's main job end to end: the application's window in Show mode on its in-process
// offline editor, a stage drag and a fader move, the show saved from CONFIG > PRESET, more
// changes, the show loaded back (the window, the engine and an independent python3-liblo
// client of the mix read the saved values), and the built-in defaults loaded.

#include "PresetTestSupport.h"
#include "RoadTestSupport.h"
#include "StageTestSupport.h"
#include "gui/config/UserMenu.h"
#include "gui/presets/PresetScreen.h"
#include "gui/toolkit/ChannelSlider.h"
#include "gui/toolkit/RscSlider.h"
#include "messaging/DataFolders.h"
#include "model/RscUserList.h"
#include "messaging/OscAddress.h"

namespace
{
    // Drives the application's window and its in-process engine through a save and reload, then
    // through preset commands handed to the window as OSC messages. The helpers ask the engine
    // directly, so a check can compare the window's mix with the engine's own values. In the first
    // test the order of steps matters: the channels are shown, the mix is changed, the show is
    // saved, the mix is changed again, and the load must bring back the gain, azimuth and icon
    // place kept from the first change. The second test calls the window's message handler itself
    // and reads the outcome from the preset list, the log and the disk.
    struct EngineChannelGain
    {
        // Tells a reading from the defaults: with found false, the 0 dB and 0 degrees below mean
        // that the mix has no channel of that number.
        bool found = false, visible = false;
        float gainDb = 0.0f, azimuth = 0.0f;
    };

    EngineChannelGain readEngineChannelGain (int number)
    {
        // The values are copied out inside the lambda, so no pointer into the engine's mix
        // outlives the call.
        return readEngineMix ([number] (RscUser& user)
        {
            auto* c = user.getChannelSettingsList().getChannelByNumber (number);
            return c != nullptr ? EngineChannelGain { true, c->isVisible(), c->getChannelGainDb(), c->getAzimuth() } : EngineChannelGain {};
        });
    }

    juce::String engineActivePreset()
    {
        // Stays empty if the lambda is not run, which a caller can't tell from an engine without
        // an active show.
        juce::String name;
        BinauralMonitor::withExistingInstance ([&] (BinauralMonitor& engine) { name = engine.getActivePresetName(); });
        return name;
    }

    void dragFader (ChannelSlider& strip, float pixels)
    {
        auto& slider = strip.getSlider();
        // Pressing where the thumb already is keeps the press from asking for another value, so
        // the length of the drag decides the change. y grows downwards, so positive pixels raise
        // the fader: with the thumb at 300, 120 pixels end at 180 and -200 pixels at 500.
        const float thumb = slider.getPositionOfValue (slider.getValue());
        const juce::Point<float> from (20.0f, thumb), to (20.0f, thumb - pixels);
        slider.mouseDown (makeMouseEvent (slider, from, from));
        slider.mouseDrag (makeMouseEvent (slider, to, from));
        // The release repeats the end point of the drag, so it adds no movement of its own.
        slider.mouseUp (makeMouseEvent (slider, to, from));
    }

    // What the engine logged of a show load from its request on, and what it holds now: the
    // message of a failed check, so that a rare failure names its cause.
    juce::String loadTrace (const LogCapture& log, const juce::String& request)
    {
        const auto lines = log.getLines();
        juce::StringArray trace;
        // indexOf wants the whole line to be equal and gives -1 if the request was never logged;
        // jmax then makes it 0 and the trace covers the log from its start.
        for (int i = juce::jmax (0, lines.indexOf (request)); i < lines.size(); ++i)
        {
            const auto& line = lines[i];
            if (line.containsIgnoreCase ("error") || line.containsIgnoreCase ("timeout") || line.startsWith ("INFO: Loading")
                || line.contains ("Preset") || line.contains ("Write-Lock") || line.contains ("refused"))
                trace.add (line);
        }

        // -1 means the pool was not asked, as opposed to the 0 of an idle pool.
        int jobs = -1;
        BinauralMonitor::withExistingInstance ([&] (BinauralMonitor& engine) { jobs = engine.getLoadSavePool().getNumJobs(); });
        // The fader moves channel 3 and the stage drag channel 4, so the gain is taken from the
        // one and the azimuth from the other.
        const auto g = readEngineChannelGain (3), a = readEngineChannelGain (4);
        return "engine: gain " + juce::String (g.gainDb) + ", azimuth " + juce::String (a.azimuth) + ", show \""
               + engineActivePreset() + "\", load/save jobs " + juce::String (jobs) + "\n" + trace.joinIntoString ("\n");
    }

    // Finds the first item whose text is equal, case and any suffix included; "default" does not
    // find "default (PRESET)".
    int itemIdOf (juce::ComboBox& combo, const juce::String& text)
    {
        for (int i = 0; i < combo.getNumItems(); ++i)
            if (combo.getItemText (i) == text)
                return combo.getItemId (i);
        // JUCE keeps 0 for "nothing selected" and does not allow it as an item's id, so callers
        // can test for an id above 0.
        return 0;
    }
}

class PresetRoadTests : public PresetTest
{
public:
    PresetRoadTests() : PresetTest ("Preset road", "gui") {}

    void runTest() override
    {
        beginTest ("Show mode on the offline editor: save a show, change the mix, load it back, load the defaults");
        {
            // The guards are declared before the application and so are destroyed after it: their
            // clean-up runs when the window is gone.
            ScopedStageSettings stageSettings;
            ScopedConnectionSettings connectionSettings;
            // A show left by an aborted run would satisfy the check for the written file at once,
            // before the engine has saved anything. The engine may use either name, so both go.
            for (auto* old : { "Gig.VORNAshow", "Gig.xml" })
                getPresetsFolder().getChildFile (old).deleteFile();

            RoadApplication app;
            const auto& log = app.log;
            // Names the file without creating it. It is created once the saved values are back, so
            // the path given to the peer serves as the signal to go on.
            const auto goFile = app.file ("go");
            if (! app.open (*this, [&] { return app.holdsChannel (4); }, "the window holds mix 1 of the offline editor", 30))
                return;

            // app.main is dereferenced from here on, which is why a failed open ends the test
            // above.
            auto& main = *app.main;
            auto& connection = main.getConnection();
            expectEquals (connection.getTechnicianMode(), 30);

            RoadPeer peer;
            // Started before the mix is touched. A failed start is recorded but does not end the
            // test; the checks on the peer's result further down then print its output.
            expect (peer.start ("preset_peer.py", { "9343", "9110", goFile.getFullPathName(), "300" }));

            auto* mix = main.getUser();
            // One channel for each control: 3 takes the fader and 4 the drag, so a wrong value
            // after the load points to one of the two.
            auto* gainChannel = mix->getChannelSettingsList().getChannelByNumber (3);
            auto* stageChannel = mix->getChannelSettingsList().getChannelByNumber (4);
            for (auto* c : { gainChannel, stageChannel })
            {
                // The model is changed first because the messages are built from the channel and
                // carry its present values. The engine needs them too, since it is the one that
                // writes the show.
                c->setChannelName ("Ch " + juce::String (c->getInputChannel()));
                c->setVisible (true);
                c->setChannelMode (3);
                c->setIcon ("inst_guitar");
                main.sendMessagesToUnit ({ c->makeNameMessage (1, false), c->makeVisibilityMessage (1),
                                           c->makeModeMessage (1), c->makeIconMessage (1) });
            }
            // The messages take effect in the engine some time after they are sent, so the test
            // polls for both channels before it goes on.
            expect (waitUntil ([&] { return readEngineChannelGain (4).visible && readEngineChannelGain (3).visible; }),
                    "the engine shows channels 3 and 4");

            // The CONFIG screen's PRESET page.
            main.setCurrentScreen (MainVORNAappComponent::configScreen);
            main.getUserMenu().setVisible (true);
            main.getUserMenu().showPage (UserMenu::presetPage);
            auto* page = main.getUserMenu().getPresetPage();
            expect (page != nullptr);
            if (page == nullptr)
                return;
            // isShowing() needs the page and its parents to be visible, so the screen, the menu
            // and the page are switched on before this wait.
            expect (waitUntil ([&] { return page->isShowing(); }), "the page shows");

            // A stage and a fader strip of the test's own, side by side in the window, working on
            // the same mix and connection as the rest of the window. They are declared after the
            // application, so they are destroyed before it.
            StageLayout stage (mix, &connection);
            main.addAndMakeVisible (stage);
            stage.setBounds (0, 0, 1000, 600);
            stage.updateFromState (true);
            ChannelSlider strip (mix, gainChannel, &connection);
            main.addAndMakeVisible (strip);
            strip.setBounds (1000, 0, 80, 600);

            // Makes both changes and returns what the window then holds: the gain of channel 3,
            // the azimuth of channel 4 and the icon's place. The values are read back rather than
            // computed from the arguments, so rounding to pixels or fader steps does not upset
            // later comparisons.
            const auto changeMix = [&] (juce::Point<float> place, float faderPixels)
            {
                stage.updateFromState (true);
                juce::Point<float> placed;
                if (auto* icon = stage.findInstrument (4))
                    dragIconTo (*icon, { pixelOf (*icon, place) });
                // The icon is looked up again after the refresh instead of keeping the pointer
                // from before the drag. Without an icon, placed stays at 0, 0.
                stage.updateFromState (true);
                if (auto* icon = stage.findInstrument (4))
                {
                    icon->updateFromState (true);
                    placed = icon->getStagePosition();
                }
                dragFader (strip, faderPixels);
                const float gain = gainChannel->getChannelGainDb(), azimuth = stageChannel->getAzimuth();
                expect (waitUntil ([&]
                        {
                            const auto g = readEngineChannelGain (3), a = readEngineChannelGain (4);
                            // Both values must match in the same poll, so the wait can't end
                            // between the arrival of the fader and that of the drag.
                            return std::abs (g.gainDb - gain) < 0.05f && std::abs (a.azimuth - azimuth) < 0.5f;
                        }), "the engine takes the fader and the drag");
                return std::make_tuple (gain, azimuth, placed);
            };

            // The height map: 45 degrees to the right and 30 up, then 60 to the left and 10 up.
            stage.setViewMode (1);
            // The place is elevation / 90 and azimuth / 180, with the right side negative: 30 up
            // gives 0.333 and 45 to the right gives -0.25. The fader goes up by 120 pixels.
            const auto saved = changeMix ({ 30.0f / 90.0f, -45.0f / 180.0f }, 120.0f);

            // "Gig" typed into the show box, then Save.
            auto& combo = page->getShowCombo();
            combo.showEditor();
            // The combo box shows its text in an inner Label, expected here as its first child. If
            // that does not hold, the cast gives null and the check below ends the test.
            auto* label = dynamic_cast<juce::Label*> (combo.getChildComponent (0));
            auto* editor = label != nullptr ? label->getCurrentTextEditor() : nullptr;
            expect (editor != nullptr, "the show box takes text");
            if (editor == nullptr)
                return;
            editor->insertTextAtCaret ("Gig");
            // Return ends the editing and hands the typed text to the combo; getText() does not
            // report it before that.
            editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            // The result of this wait is dropped because the two checks below tell which half
            // failed, the text or the button.
            waitUntil ([&] { return combo.getText() == "Gig" && page->findButton ("Save")->isEnabled(); });
            expectEquals (combo.getText(), juce::String ("Gig"));
            expect (page->findButton ("Save")->isEnabled());
            page->findButton ("Save")->triggerClick();

            expect (waitUntil ([&] { return getPresetsFolder().getChildFile ("Gig.VORNAshow").existsAsFile()
                                            || getPresetsFolder().getChildFile ("Gig.xml").existsAsFile(); }),
                    "the engine writes the show");
            // Each poll asks for the lists again: an answer given before the show was written
            // would lack "Gig", and a single request could then leave the list without it.
            expect (waitUntil ([&] { page->requestLists(); main.getUserMenu().refreshState (true);
                                     return itemIdOf (combo, "Gig") > 0; }),
                    "the show list offers Gig");

            // Goes the opposite way: from the right side to the left, and 200 pixels down, which
            // is 80 below the fader's first place unless it meets its end stop.
            const auto changed = changeMix ({ 10.0f / 90.0f, 60.0f / 180.0f }, -200.0f);
            // Guards the checks after the load. If the two states were close, those checks would
            // pass without any load; 1 dB and 5 degrees are far wider than their tolerances of
            // 0.05 dB and 0.5 degrees.
            expect (std::abs (std::get<0> (changed) - std::get<0> (saved)) > 1.0f && std::abs (std::get<1> (changed) - std::get<1> (saved)) > 5.0f);

            // Load "Gig" from the list.
            combo.setSelectedId (itemIdOf (combo, "Gig"), juce::sendNotificationSync);
            // findButton goes by a name that stays "Load", while the button's text follows the
            // chosen show. The selection was sent synchronously, so the text is already right
            // here.
            expectEquals (page->findButton ("Load")->getButtonText(), juce::String ("Load"));
            page->findButton ("Load")->triggerClick();
            const bool engineBack = waitUntil ([&]
                    {
                        const auto g = readEngineChannelGain (3), a = readEngineChannelGain (4);
                        return std::abs (g.gainDb - std::get<0> (saved)) < 0.05f && std::abs (a.azimuth - std::get<1> (saved)) < 0.5f;
                    });
            // The trace is built only after a failed wait, so a normal run does not pay for it and
            // the text shows the engine's state at the time of failure.
            expect (engineBack, "the engine holds the saved fader and place again; "
                                    + (engineBack ? juce::String() : loadTrace (log, "CRITICAL: Loading Preset: Gig on VORNA processor.")));
            expect (waitUntil ([&]
                    {
                        return std::abs (gainChannel->getChannelGainDb() - std::get<0> (saved)) < 0.05f
                               && std::abs (stageChannel->getAzimuth() - std::get<1> (saved)) < 0.5f;
                    }), "the window's mix holds them");
            // Exactly one: a click handled twice would load the show twice and still leave the
            // right values.
            expect (log.countStartingWith ("CRITICAL: Loading Preset: Gig on VORNA processor.") == 1);

            VornaTime::advanceForTesting (2000);
            strip.updateFromState (true);
            expectWithinAbsoluteError (RscSlider::gainToDb (strip.getSlider().getValue()), std::get<0> (saved), 0.05f, "the fader is back");
            // The icon follows the mix on the stage's own refreshes: wait for its place.
            juce::String iconPlace ("no icon");
            // iconPlace is renewed in every poll that finds the icon, so the failure message shows
            // the last place seen.
            const bool iconBack = waitUntil ([&]
                    {
                        stage.updateFromState (true);
                        auto* icon = stage.findInstrument (4);
                        if (icon == nullptr)
                            return false;
                        icon->updateFromState (true);
                        iconPlace = icon->getStagePosition().toString();
                        return icon->getStagePosition().getDistanceFrom (std::get<2> (saved)) < 0.02f;
                    });
            expect (iconBack, iconPlace + " vs " + std::get<2> (saved).toString() + ", window azimuth "
                                  + juce::String (stageChannel->getAzimuth()) + ", engine azimuth "
                                  + juce::String (readEngineChannelGain (4).azimuth));

            // The other client of the mix reads the same values.
            goFile.create();
            // The peer's result is read after its end, when it is complete.
            expect (peer.finish(), "the peer ends");
            const auto& result = peer.result;
            expect ((bool) result["switched"], peer.output);
            // A key that is absent gives a void var, which converts to 0 and could pass for a real
            // reading.
            expect (! result["gain3"].isVoid() && ! result["phi4"].isVoid(), peer.output);
            expectWithinAbsoluteError ((float) (double) result["gain3"], std::get<0> (saved), 0.05f, "the peer's gain of input 3");
            // The peer holds the angle in radians with the opposite sign: a phi4 of 0.785 stands
            // for an azimuth of -45 degrees.
            expectWithinAbsoluteError ((float) -juce::radiansToDegrees ((double) result["phi4"]), std::get<1> (saved), 0.5f,
                                       "the peer's azimuth of input 4");

            // The built-in defaults.
            // Listed with or without their suffix, as the unit's version decides.
            for (auto* bare : { "defaultOFF", "default" })
            {
                // defaultOFF comes first so that each load has something to change: channel 3 is
                // visible after "Gig", hidden after defaultOFF and visible again after default.
                main.getUserMenu().refreshState (true);
                const juce::String builtIn (bare);
                // itemIdOf gives 0 for the spelling that is not listed, so jmax picks the id of
                // the one that is.
                const int id = juce::jmax (itemIdOf (combo, builtIn), itemIdOf (combo, builtIn + " (PRESET)"));
                expect (id > 0, builtIn);
                combo.setSelectedId (id, juce::sendNotificationSync);
                expectEquals (page->findButton ("Load")->getButtonText(), juce::String ("Load Default"));
                page->findButton ("Load")->triggerClick();
                // A built-in show leaves no active show; defaultOFF hides the channels.
                expect (waitUntil ([&] { return engineActivePreset().isEmpty()
                                                && readEngineChannelGain (3).visible == (builtIn == "default"); }),
                        builtIn + " loads: " + engineActivePreset());
            }

            // Default in Remote mode switches the external control off.
            connection.setTechnicianMode (90);
            page->loadPreset ("default", {}, false);
            // The mode has changed from 90 to 40 by the time loadPreset returns, whereas the
            // engine's log line comes later and is waited for.
            expectEquals (connection.getTechnicianMode(), 40);
            expect (waitUntil ([&] { return log.countContaining ("EXT CTRL switched off.") >= 1; }), "EXT CTRL goes off");

            // The window only refers to these two stack objects, so they are taken out of it
            // before it is shut down.
            main.removeChildComponent (&stage);
            main.removeChildComponent (&strip);
            app.shutdown();
            for (auto* old : { "Gig.VORNAshow", "Gig.xml" })
                getPresetsFolder().getChildFile (old).deleteFile();
        }

        beginTest ("remote preset commands from this computer reach the window's preset page");
        {
            ScopedConnectionSettings settings;
            LogCapture log;
            MainVORNAappComponent main (false, findFreeUdpPort (9620));
            // The test calls updateFromState itself inside its polls, so these timers are kept
            // from running beside it.
            for (int id : { 1, 2, 3, 10 })
                main.stopTimer (id);
            auto& connection = main.getConnection();
            // The unit sits at another loopback address than the sender named in dispatch, so the
            // two can be told apart.
            connection.connectToDevice (juce::IPAddress ("127.0.0.2"), 9110, 1, {});
            connection.setDeviceType (3000);
            connection.setTechnicianMode (30);

            // Hands the message straight to the window's handler with no socket between, so the
            // handler has run when dispatch returns; what it sets off may still take several
            // polls.
            const auto dispatch = [&main] (const char* address, const juce::String& name)
            {
                oscpkt::Message m (address);
                m.pushStr (name.toStdString());
                main.handleOSC ("127.0.0.1", m, OscAddress (juce::String (address)), false);
            };

            // In Show mode "Gig" is a show of the unit: saved there and listed.
            dispatch ("/Vq/control/PresetSave", "Gig");
            expect (waitUntil ([&] { main.updateFromState (false); return connection.getPresetList().contains ("Gig"); }),
                    "the saved show is listed");
            dispatch ("/Vq/control/PresetLoad", "Gig");
            expect (waitUntil ([&] { main.updateFromState (false);
                                     return log.countStartingWith ("CRITICAL: Loading Preset: Gig on VORNA processor.") == 1; }),
                    "the show is loaded");

            // A show only this application holds goes to the unit and is loaded there.
            connection.addToPresetList ("Solo (THIS APP)");
            // The listed name carries the suffix and the command does not, so the show has to be
            // found by its bare name.
            dispatch ("/Vq/control/PresetLoad", "Solo");
            expect (waitUntil ([&] { main.updateFromState (false);
                                     return log.countContaining ("Transferring preset Solo to processor and loading it "
                                                                 "automatically afterwards.") == 1; }),
                    "the local show is transferred");
            expectEquals (log.countStartingWith ("CRITICAL: Loading Preset: Solo on VORNA processor."), 0,
                          "not asked of the unit, which does not have it");

            // A name that climbs out of the preset folder deletes nothing.
            const auto outside = getAppDataFolder().getChildFile ("remote_keep.wup");
            // The first command's name leads to this file if the preset folder lies directly
            // inside the data folder.
            outside.replaceWithText ("<BinauralMonitor/>");
            dispatch ("/Vq/control/PresetDelete", "../remote_keep.wup");
            dispatch ("/Vq/control/PresetDelete", "*");
            // Nothing is to happen: a short look only (a slow machine makes the check weaker).
            for (int i = 0; i < 20; ++i)
            {
                // 20 rounds of 10 ms give a late deletion about 200 ms to show itself.
                main.updateFromState (false);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            }
            expect (outside.existsAsFile());
            outside.deleteFile();
            connection.setTarget ({}, 0);
        }
    }
};

// A JUCE unit test enters itself in the global list when it is constructed, so this object is what
// makes the runner find it.
static PresetRoadTests presetRoadTests;
