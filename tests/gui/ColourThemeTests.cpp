#include "messaging/SettingsTestSupport.h"
#include "gui/toolkit/ChannelColours.h"
#include "gui/toolkit/ColourTheme.h"
#include "messaging/DataFolders.h"

namespace
{
    // The theme is process-wide: every test leaves none installed, as at start.
    struct ScopedNoTheme
    {
        ~ScopedNoTheme() { loadColourSchemeFile ({}); }
    };

    juce::String argb (juce::Colour c) { return c.toDisplayString (true); }
}

class ColourThemeTests : public juce::UnitTest
{
public:
    ColourThemeTests() : juce::UnitTest ("Colour theme", "gui") {}

    void runTest() override
    {
        beginTest ("colour texts");
        {
            expectEquals (argb (parseThemeColourText ("FF702482")), juce::String ("FF702482"));
            expectEquals (argb (parseThemeColourText ("#ff00ff00")), juce::String ("FF00FF00"));
            expectEquals (argb (parseThemeColourText ("zz")), juce::String ("00000000"));
            expectEquals (argb (parseThemeColourText ("12 34FF702482")), juce::String ("FF702482"), "the last eight digits");
        }

        beginTest ("no theme: the defaults and their fallbacks");
        {
            ScopedNoTheme noTheme;
            loadColourSchemeFile ({});
            expectEquals (argb (getThemeColour ("TextColor", juce::Colour (0xff123456))), juce::String ("FF123456"));
            expectEquals (argb (getMainMenuTextColour()), juce::String ("FFFFFFFF"));
            expectEquals (argb (getUserBarColour()), juce::String ("FF555555"));
            expectEquals (argb (getUserBarTextColour()), juce::String ("FFFFFFFF"));
        }

        beginTest ("built-in themes by name, written as property files");
        {
            ScopedHomeFolder home;
            ScopedNoTheme noTheme;

            loadColourScheme ("DARK");
            expectEquals (argb (getTextColour()), juce::String ("FFEEEEEE"));
            expectEquals (argb (getMainMenuTextColour()), juce::String ("FFEEEEEE"), "falls back to the theme's text colour");
            expectEquals (argb (getUserBarColour()), juce::String ("FF242424"));
            expectEquals (argb (getThemeColour ("SoloColor", juce::Colour (0xff008000))), juce::String ("FF008000"));

            const auto file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                  .getChildFile ("VORNAworks/VORNAapp.VORNAskin");
            const auto parsed = readPropertiesWithPython (file);
            expectEquals (parsed[0], juce::String ("PROPERTIES"));
            expectEquals (parsed.size(), 18);
            expect (file.loadFileAsString().contains ("\r\n"));

            loadColourScheme ("HighContrast");
            expectEquals (argb (getThemeColour ("SoloColor", juce::Colour (0xff008000))), juce::String ("FFFF0000"));
            expect (! getThemeColour ("UserBar", juce::Colour()).isOpaque(), "only the new theme's keys");

            loadColourScheme (home.get().getChildFile ("missing.VORNAskin").getFullPathName());
            expectEquals (argb (getThemeColour ("SoloColor", juce::Colour())), juce::String ("FFFF0000"), "a missing path changes nothing");
            loadColourSchemeFile (home.get().getChildFile ("missing.VORNAskin"));
            expectEquals (argb (getThemeColour ("SoloColor", juce::Colour())), juce::String ("00000000"), "a missing file removes the theme");
        }

        beginTest ("skin files: keys in any case, rewritten; a file that is no skin gives an empty theme");
        {
            ScopedTempFolder temp;
            ScopedNoTheme noTheme;

            const auto skin = temp.get().getChildFile ("Mine.VORNAskin");
            skin.replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"TEXTCOLOR\" val=\"#ff112233\"/></PROPERTIES>");
            loadColourSchemeFile (skin);
            expectEquals (argb (getTextColour()), juce::String ("FF112233"));
            expectEquals (argb (getUserBarTextColour()), juce::String ("FF112233"));
            expect (skin.loadFileAsString().contains ("<VALUE name=\"TEXTCOLOR\" val=\"#ff112233\"/>"));

            const auto notSkin = temp.get().getChildFile ("notes.txt");
            notSkin.replaceWithText ("TextColor = red");
            loadColourSchemeFile (notSkin);
            expectEquals (argb (getTextColour()), juce::String ("FFFFFFFF"));
            expectEquals (notSkin.loadFileAsString(), juce::String ("TextColor = red"), "not written");
        }

        beginTest ("the stored skin is applied when the settings open");
        {
            ScopedNoTheme noTheme;
            {
                ScopedFreshAppSettings fresh;
                fresh.store ("Skin", "HighContrast");
                createAppSettings();
                expectEquals (argb (getThemeColour ("SoloColor", juce::Colour())), juce::String ("FFFF0000"));

                const auto skin = getAppDataFolder().getChildFile ("skins/Stage.VORNAskin");
                skin.getParentDirectory().createDirectory();
                skin.replaceWithText ("<PROPERTIES><VALUE name=\"UserBar\" val=\"FF010203\"/></PROPERTIES>");
                fresh.store ("Skin", "Stage.VORNAskin");
                createAppSettings();
                expectEquals (argb (getUserBarColour()), juce::String ("FF010203"), "found by name in the data folder");
            }
        }

        beginTest ("indexed channel colours");
        {
            expectEquals (argb (getIndexedChannelColour (0)), juce::String ("FF702482"));
            expectEquals (argb (getIndexedChannelColour (16)), juce::String ("FF0000FF"));
            expectEquals (argb (getIndexedChannelColour (56)), juce::String ("FF000000"));
            expectEquals (argb (getIndexedChannelColour (64)), juce::String ("FF000000"));
            expect (getIndexedChannelColour (60) == juce::Colour (0.0f, 0.0f, 0.5f, 1.0f));
            expect (getIndexedChannelColour (61) == getIndexedChannelColour (69), "grey levels repeat every 8");

            const auto purple = juce::Colour (0xff702482);
            const auto turned = getIndexedChannelColour (5);
            expectWithinAbsoluteError (turned.getHue(), std::fmod (purple.getHue() + 5.0f / 17.0f, 1.0f), 0.01f);
            expectWithinAbsoluteError (turned.getBrightness(), purple.getBrightness(), 0.01f);
            expectWithinAbsoluteError (getIndexedChannelColour (36).getHue(),
                                       std::fmod (juce::Colour (0xff0000ff).getHue() + 20.0f / 41.0f, 1.0f), 0.01f);

            juce::Array<juce::uint32> seen;
            for (int i = 0; i < 56; ++i)
                seen.addIfNotAlreadyThere (getIndexedChannelColour (i).getARGB());
            expectEquals (seen.size(), 56, "every coloured index differs");
        }
    }
};

static ColourThemeTests colourThemeTests;
