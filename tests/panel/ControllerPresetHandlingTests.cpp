/*
 * Drives the preset slot element in its save, load and remove modes against files in a temporary
 * home folder. setMode decides which slots a turn can reach: save offers all 64, while load and
 * remove depend on the files present. Turning moves the index, updateDisplayText turns it into a
 * name and date, and a push sends the file's base name in an OSC message. The last slot used is
 * kept in an application setting, which a load writes and a delete of that slot removes. Index 0
 * means that no slot is chosen.
 */
#include "PanelTestSupport.h"
#include "messaging/DataFolders.h"
#include "messaging/SettingsTestSupport.h"
#include "panel/ControllerPresetHandling.h"

namespace
{
    juce::File presetFile (const juce::String& name, juce::Time modified = juce::Time::getCurrentTime())
    {
        auto f = getPresetsFolder().getChildFile (name);
        f.replaceWithText ("<preset/>");
        // Set after the text is written, because writing the file would replace the modification
        // time.
        f.setLastModificationTime (modified);
        return f;
    }

    // The slots a turn up from 0 visits until it is back at 0 (at most 100 steps).
    juce::Array<int> visitUp (ControllerPresetHandling& e)
    {
        juce::Array<int> seen;
        e.setIndex (0);
        // The limit ends the loop if the index never comes back to 0. The 0 is added before the
        // break, so a complete round ends in 0 and a list without it shows that the limit was
        // reached.
        for (int i = 0; i < 100; ++i)
        {
            float d = 1.0f;
            e.rotate (d);
            seen.add (e.getIndex());
            if (e.getIndex() == 0)
                break;
        }
        return seen;
    }
}

class ControllerPresetHandlingTests : public juce::UnitTest
{
public:
    ControllerPresetHandlingTests() : juce::UnitTest ("Preset slot element", "panel") {}

    void runTest() override
    {
        beginTest ("save mode in an empty folder: 1 to 64, then 0; every slot empty");
        {
            ScopedHomeFolder home;
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f;
            ControllerPresetHandling save (7, &f.connection, f.controller.get());
            save.setMode (ControllerPresetHandling::save);
            expectEquals (save.getTitle(), juce::String ("SAVE"));

            const auto seen = visitUp (save);
            // 64 slots plus the return to 0 make 65 entries; slot 1 is at position 0 of the list,
            // so slot 64 is at 63.
            expectEquals (seen.size(), 65);
            expect (seen.getFirst() == 1 && seen[63] == 64 && seen.getLast() == 0);

            for (int slot : { 1, 9, 64 })
            {
                save.setIndex (slot);
                save.updateDisplayText();
                // The number is padded to two digits, so slot 9 reads "SLOT 09".
                expectEquals (save.getLine2Text(), "SLOT " + juce::String (slot).paddedLeft ('0', 2));
                expectEquals (save.getLine3Text(), juce::String ("<EMPTY>"));
            }
            save.setIndex (0);
            save.updateDisplayText();
            expect (save.getLine2Text() == "Preset" && save.getLine3Text() == "  << / >>");
        }

        beginTest ("load mode: files stand in for slots without their own; dates; the base name is sent");
        {
            ScopedHomeFolder home;
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f;
            // Months count from 0 in juce::Time, so 6 is July and the display shows "3.7.21". In
            // the same way the 2 used further down is March.
            presetFile ("SLOT_03.wup", juce::Time (2021, 6, 3, 12, 0));
            presetFile ("SLOT_10.wup");
            getPresetsFolder().getChildFile ("SLOT_05.wup").createDirectory();

            ControllerPresetHandling load (8, &f.connection, f.controller.get());
            load.setMode (ControllerPresetHandling::load);
            // Two files make slots 1 and 2 reachable although neither has a file of its own; 3 and
            // 10 are reached through their own files.
            const auto seen = visitUp (load);
            expect (seen == juce::Array<int> ({ 1, 2, 3, 10, 0 }), "1, 2, 3, 10, 0 (a folder is no slot)");

            load.setIndex (3);
            load.updateDisplayText();
            expect (load.getLine2Text() == "SLOT 03" && load.getLine3Text() == "3.7.21", load.getLine3Text());

            // The same element has to notice the changed folder without another setMode.
            // SLOT_Drums is now the only file and belongs to no number, so it stands in at slot 1.
            getPresetsFolder().getChildFile ("SLOT_03.wup").deleteFile();
            getPresetsFolder().getChildFile ("SLOT_10.wup").deleteFile();
            presetFile ("SLOT_Drums.wup", juce::Time (2020, 2, 5, 12, 0));
            float d = 1.0f;
            load.setIndex (0);
            load.rotate (d);
            expectEquals (load.getIndex(), 1);
            load.updateDisplayText();
            expect (load.getLine2Text() == "SLOT_Dru" && load.getLine3Text() == "5.3.20");

            f.connection.clearSent();
            int mode = 0;
            load.pushDown (mode);
            const auto sent = f.connection.withAddress ("/Vq/control/PresetLoad");
            expect (sent.size() == 1 && sent[0].port == 9111 && sent[0].target == juce::IPAddress ("127.0.0.1"));
            expect (sent.size() == 1 && firstStringOf (sent[0].message) == "SLOT_Drums", "the file's base name, not SLOT_Dru");
            // The setting holds the slot index, not the file name. A missing key would read as 0
            // and fail here.
            expectEquals (getAppSettings()->getIntValue ("PvrxLastShowFileNumber", 0), 1);
            expectEquals (f.controller->getOverlayLine (-1), juce::String ("PRESET  LOAD  DONE"));
        }

        beginTest ("delete forgets the last slot; the screen is rebuilt 500 ms later, not at once");
        {
            ScopedHomeFolder home;
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            // Declared before the fixture, whose build function holds a reference to it, so the
            // counter outlives every call.
            int builds = 0;
            PanelMixFixture f (3, [&builds] (VornaController& c, int screen, VornaController::Slots& slots)
                          {
                              ++builds;
                              VornaController::buildStandardScreen (c, screen, slots);
                          });
            presetFile ("SLOT_04.wup");
            // Stored before the element is made, which starts at this slot instead of 0.
            getAppSettings()->setValue ("PvrxLastShowFileNumber", 1);

            ControllerPresetHandling remove (6, &f.connection, f.controller.get());
            remove.setMode (ControllerPresetHandling::remove);
            expectEquals (remove.getIndex(), 1, "the last slot until the first turn");
            float d = 1.0f;
            remove.setIndex (0);
            remove.rotate (d);
            expect (remove.getIndex() == 1 && remove.isBlinking());
            remove.updateDisplayText();
            // Slot 1 shows the name SLOT_04 because that file stands in for it; the delete message
            // below names the file too, not the slot.
            expectEquals (remove.getLine2Text(), juce::String ("SLOT_04"));

            // Taken just before the push, so that screens built during the set-up do not count as
            // the rebuild.
            const int before = builds;
            int mode = 0;
            remove.pushDown (mode);
            expect (! getAppSettings()->containsKey ("PvrxLastShowFileNumber"), "the held slot's setting is removed");
            expectEquals (remove.getIndex(), 0);
            const auto sent = f.connection.withAddress ("/Vq/control/PresetDelete");
            expect (sent.size() == 1 && firstStringOf (sent[0].message) == "SLOT_04");
            expectEquals (builds, before, "no rebuild inside the push");
            expect (waitUntil ([&] { return builds > before; }), "rebuilt through a deferred call");
        }

        beginTest ("a presets folder of odd and many names never crashes a scan and touches nothing outside");
        {
            ScopedHomeFolder home;
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f;
            // It has a slot's file name but lies directly in the home folder, so its content shows
            // whether a delete reached beyond the presets folder.
            const auto outside = home.get().getChildFile ("SLOT_01.wup");
            outside.replaceWithText ("mine");
            for (int i = 0; i < 10000; ++i)
                getPresetsFolder().getChildFile ("SLOT_x" + juce::String (i) + ".wup").replaceWithText ("");
            // A blank, a non-ASCII letter, a dot and a number too large for a 32-bit int. fromUTF8
            // is needed because the plain juce::String constructor expects ASCII.
            for (auto* odd : { "SLOT_ .wup", "SLOT_\xc3\xa4.wup", "SLOT_..wup", "SLOT_99999999999.wup" })
                getPresetsFolder().getChildFile (juce::String::fromUTF8 (odd)).replaceWithText ("");
            getPresetsFolder().getChildFile ("SLOT_07.wup").createDirectory();

            ControllerPresetHandling load (8, &f.connection, f.controller.get());
            load.setMode (ControllerPresetHandling::load);
            // However many files the folder holds, the list of reachable slots stays bounded.
            expectEquals (load.getAllowed().size(), 64, "0 and 63 stand-ins");
            ControllerPresetHandling remove (6, &f.connection, f.controller.get());
            remove.setMode (ControllerPresetHandling::remove);
            for (int i = 0; i < 70; ++i)
            {
                float d = 1.0f;
                remove.rotate (d);
                remove.updateDisplayText();
                int mode = 0;
                // True for i = 3, 13 and so on up to 63, so seven of the 70 turns are followed by
                // a delete, and the turns after it work from the state the delete leaves.
                if (i % 10 == 3)
                    remove.pushDown (mode);
            }
            expect (outside.loadFileAsString() == "mine", "nothing outside the presets folder");
            expect (getPresetsFolder().getChildFile ("SLOT_07.wup").isDirectory());
        }
    }
};

static ControllerPresetHandlingTests controllerPresetHandlingTestsInstance;
