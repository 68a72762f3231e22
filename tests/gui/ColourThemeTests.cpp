/*
 * Checks the theme's colour getters, from the parsing of colour texts to the indexed channel
 * colours. A typical test writes a skin file, loads it into the process-wide theme, calls getters
 * and compares the result as ARGB hex text. The table from getters() drives the checks of the
 * defaults, of the fallback to the text colour and of the PNG sheet. Since the theme outlives a
 * test block, a guard clears it on entry and exit, and the guard is declared after a temporary or
 * home folder so that the theme goes before the folder does.
 */
#include "SnapshotSupport.h"
#include "messaging/SettingsTestSupport.h"
#include "gui/toolkit/ChannelColours.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/SkinFiles.h"
#include "messaging/DataFolders.h"

#include <functional>

namespace
{
    // The theme is process-wide: every test leaves none installed, as at start.
    struct ScopedNoTheme
    {
        // A default-constructed File names no file, and loading it takes the theme out. Doing so
        // on entry as well means a test does not depend on what ran before it.
        ScopedNoTheme() { loadColourSchemeFile ({}); }
        // Runs on an early exit from the block too, so one test's colours can't reach the defaults
        // the next one expects.
        ~ScopedNoTheme() { loadColourSchemeFile ({}); }
    };

    // Ties a skin key to the function that reads it and to the colour expected when nothing sets
    // it.
    struct Getter
    {
        // Points at a literal, so comparisons wrap it in juce::String: comparing two of these
        // pointers would compare addresses, not text.
        const char* key;
        // A std::function, because the table holds plain functions and also lambdas for the
        // getters that need an argument.
        std::function<juce::Colour()> get;
        const char* defaultColour; // without a theme
    };

    // Every getter with its key and its colour when no theme is installed.
    const std::vector<Getter>& getters()
    {
        // Built on the first call and kept, so references handed out by getter() stay valid.
        // Defaults are eight hex digits with alpha first: 21FFFFFF is white with alpha 0x21, 33 of
        // 255. The getters behind IconBackground and SliderTravel take their fallback from the
        // caller, so their lambdas pass a distinctive colour and the table expects that same
        // colour back. A new getter added here joins the default, chain and sheet tests.
        static const std::vector<Getter> table = {
            { "TextColor", getTextColour, "FFFFFFFF" },
            { "VORNAPurple", getVornaPurpleColour, "FF702482" },
            { "QuickOrbitColorMyself", getQuickOrbitMyselfColour, "FFFF0000" },
            { "QuickOrbitColorFocus", getQuickOrbitFocusColour, "FFFFFF00" },
            { "QuickOrbitColorBackground", getQuickOrbitBackgroundColour, "FF0000FF" },
            { "QuickOrbitColorDefault", getQuickOrbitDefaultColour, "FF702482" },
            { "ErrorColor", getErrorColour, "FFFF0000" },
            { "WarningColor", getWarningColour, "FFFFA500" },
            { "InfoColor", getInfoColour, "FFFFDB00" },
            { "BackgroundColour", getBackgroundColour, "FF0E0E0E" },
            { "BackgroundPad", getBackgroundPadColour, "FF1C1C1C" },
            { "ButtonTextOffColor", getButtonTextOffColour, "FFFFFFFF" },
            { "ButtonOnBackgroundColor", getButtonOnBackgroundColour, "FFFFFFFF" },
            { "ButtonTextOnColor", getButtonTextOnColour, "FF702482" },
            { "ButtonOffBackgroundColor", getButtonOffBackgroundColour, "FF0E0E0E" },
            { "LockedColor", getLockedColour, "FF008000" },
            { "OKColor", getOKColour, "FF008000" },
            { "ExtCtrl", getExtCtrlColour, "FF3483EB" },
            { "OfflineEditorColor", getOfflineEditorColour, "FF3483EB" },
            { "SoloColor", getSoloColour, "FF008000" },
            { "MuteColor", getMuteColour, "FFFF0000" },
            { "MainMenu", getMainMenuColour, "FF702482" },
            { "MainMenuText", getMainMenuTextColour, "FFFFFFFF" },
            { "SubmenuOffBackgroundColor", getSubmenuOffBackgroundColour, "FF702482" },
            { "SubmenuOnBackgroundColor", getSubmenuOnBackgroundColour, "FFFFFFFF" },
            { "SubmenuTextOnColor", getSubmenuTextOnColour, "FF702482" },
            { "SubmenuTextOffColor", getSubmenuTextOffColour, "FFFFFFFF" },
            { "UserBar", getUserBarColour, "FF555555" },
            { "UserBarText", getUserBarTextColour, "FFFFFFFF" },
            { "SettingsBackgroundColor", getSettingsBackgroundColour, "FF808080" },
            { "ThumbMarkerColor", getThumbMarkerColour, "FF0E0E0E" },
            { "CaretColor", getCaretColour, "FFFFA500" },
            { "ChannelDisabled", getChannelDisabledColour, "FF555555" },
            { "ButtonDisabled", getButtonDisabledColour, "21FFFFFF" },
            { "ConnectButtonTextNormal", getConnectButtonTextNormalColour, "FFFFFFFF" },
            { "ConnectButtonCascade", getConnectButtonCascadeColour, "FF555555" },
            { "ConnectButtonCascadeText", getConnectButtonCascadeTextColour, "FFFFFFFF" },
            { "ConnectButtonBackup", getConnectButtonBackupColour, "21FFFFFF" },
            { "IconBackground", [] { return getIconBackgroundColour (juce::Colour (0xff123456)); }, "FF123456" },
            { "SliderTravel", [] { return getSliderTravelColour (juce::Colour (0x80654321)); }, "80654321" },
            { "MeterClipColor", getMeterClipColour, "FFFF0000" },
            { "MeterHighColor", getMeterHighColour, "FFFFA500" },
            { "MeterNormalColor", getMeterNormalColour, "FF00FF00" },
            { "MeterOffColor", getMeterOffColour, "FF555555" },
            { "MeterBackgroundColor", getMeterBackgroundColour, "FF0E0E0E" },
            { "PopupHeaderText", getPopupHeaderTextColour, "FF702482" },
            { "HighlightColor", getHighlightColour, "FF702482" },
            { "TextHightlightColor", getTextHighlightColour, "FFFFFFFF" },
            { "AlertBackgroundColor", getAlertBackgroundColour, "FF808080" },
            { "AlertTextColor", getAlertTextColour, "FFFFFFFF" },
            { "AlertOutlineColor", getAlertOutlineColour, "FF808080" },
            { "TooltipBackgroundColor", getTooltipBackgroundColour, "FFFFA500" },
            { "MasterFader", getMasterFaderColour, "FF702482" },
        };
        return table;
    }

    // Looks an entry up by its exact spelling, unlike the loader, which takes skin keys in any
    // case.
    const Getter& getter (const char* key)
    {
        for (auto& g : getters())
            if (juce::String (g.key) == key)
                return g;
        // An unknown key is a mistake in the test itself, so a debug build stops here. The first
        // entry is returned only because a reference must refer to something; a release build
        // would go on with TextColor.
        jassertfalse;
        return getters().front();
    }

    // Builds a whole XML skin around values made by value(), several of which can be joined with
    // +. An existing file of that name is overwritten, which tests use to load changed contents
    // from the same path.
    juce::File writeSkin (const juce::File& folder, const juce::String& name, const juce::String& xmlValues)
    {
        const auto file = folder.getChildFile (name);
        // The name may hold subfolders, as in skins/b/Stage2.VORNAskin, and these must exist
        // before the file can be written.
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" + xmlValues + "</PROPERTIES>\n");
        return file;
    }

    // Inserts both texts without XML escaping, so callers must not pass quotes, ampersands or
    // angle brackets. The first literal becomes a juce::String because plain char pointers can't
    // be joined with +.
    juce::String value (const char* key, const char* val)
    {
        return juce::String ("<VALUE name=\"") + key + "\" val=\"" + val + "\"/>";
    }

    // The framework's binary property forms, written the way it writes them.
    juce::MemoryBlock makeBinarySkin (const juce::StringPairArray& values, bool compressed)
    {
        // Both forms share this body: the number of pairs, then key and value in turn, each a
        // zero-terminated string. It is built apart from the header because only the body gets
        // compressed.
        juce::MemoryBlock body;
        {
            // The stream may grow the block beyond what was written and trims it when it is
            // destroyed. The inner scope ends before the body's size is used below.
            juce::MemoryOutputStream out (body, false);
            out.writeInt (values.size());
            for (int i = 0; i < values.size(); ++i)
            {
                out.writeString (values.getAllKeys()[i]);
                out.writeString (values.getAllValues()[i]);
            }
        }

        juce::MemoryBlock file;
        juce::MemoryOutputStream out (file, false);
        // The four-byte mark tells the two forms apart; the explicit length keeps the literal's
        // closing zero out of the file.
        out.write (compressed ? "CPRP" : "PROP", 4);
        if (! compressed)
            out.write (body.getData(), body.getSize());
        else
        {
            // The compressor writes its last bytes when it is destroyed, so it has to go out of
            // scope before the outer stream is flushed. Otherwise the compressed data would be cut
            // short.
            juce::GZIPCompressorOutputStream zipped (out, 9);
            zipped.write (body.getData(), body.getSize());
        }
        // Trims the block to the bytes written while the stream is still alive. Without it the
        // returned block could carry spare capacity at its end, and that would land in the skin
        // file.
        out.flush();
        return file;
    }
}

class ColourThemeTests : public juce::UnitTest
{
public:
    ColourThemeTests() : juce::UnitTest ("Colour theme", "gui") {}

    void runTest() override
    {
        beginTest ("colour texts");
        {
            // The expected values show the rule: characters that are not hex digits are skipped,
            // and of the digits left the last eight count. "12 34FF702482" leaves twelve digits
            // and keeps FF702482, while "0x7f" leaves 07F, a colour with alpha 0. Text without
            // digits gives 00000000, not an error.
            const std::pair<const char*, const char*> cases[] = {
                { "FF702482", "FF702482" }, { "ff702482", "FF702482" }, { "#FF702482", "FF702482" },
                { "#ff00ff00", "FF00FF00" }, { "zz", "00000000" }, { "", "00000000" },
                { "12 34FF702482", "FF702482" }, { "0x7f", "0000007F" },
            };
            for (auto& [text, expected] : cases)
                expectEquals (argb (parseThemeColourText (text)), juce::String (expected), text);
        }

        beginTest ("no theme: every getter's default, and the non-colour keys");
        {
            ScopedNoTheme noTheme;
            for (auto& g : getters())
                expectEquals (argb (g.get()), juce::String (g.defaultColour), g.key);

            expect (! isHighContrastTheme());
            expectWithinAbsoluteError (getThemeCornerSize(), 0.15f, 1.0e-6f);
        }

        beginTest ("a theme with only the text colour recolours its whole chain");
        {
            ScopedTempFolder temp;
            ScopedNoTheme noTheme;
            loadColourSchemeFile (writeSkin (temp.get(), "Text.VORNAskin", value ("TextColor", "FF112233")));

            // These eleven keys take the theme's text colour when the skin doesn't set them. The
            // skin above sets TextColor alone, so the other ten can get FF112233 only through that
            // fallback.
            const char* const chain[] = { "TextColor", "ButtonTextOffColor", "ButtonOnBackgroundColor", "MainMenuText",
                                          "UserBarText", "SubmenuOnBackgroundColor", "SubmenuTextOffColor",
                                          "AlertTextColor", "TextHightlightColor", "ConnectButtonTextNormal",
                                          "ConnectButtonCascadeText" };
            for (auto* key : chain)
                expectEquals (argb (getter (key).get()), juce::String ("FF112233"), key);

            // These two follow the text colour as well, but with alpha 0x21: FF112233 becomes
            // 21112233, just as the white default becomes 21FFFFFF in the table.
            expectEquals (argb (getButtonDisabledColour()), juce::String ("21112233"));
            expectEquals (argb (getConnectButtonBackupColour()), juce::String ("21112233"));

            // Everything outside the chain keeps its default.
            int others = 0;
            for (auto& g : getters())
            {
                // Leaves out the eleven chain keys and the two translucent ones checked above. The
                // comparison goes through juce::String since both sides are char pointers.
                if (std::find_if (std::begin (chain), std::end (chain), [&] (const char* k) { return juce::String (k) == g.key; }) != std::end (chain)
                    || juce::String (g.key).startsWith ("ButtonDisabled") || juce::String (g.key) == "ConnectButtonBackup")
                    continue;
                expectEquals (argb (g.get()), juce::String (g.defaultColour), g.key);
                ++others;
            }
            // Keeps the loop from passing by skipping everything. The table has 53 entries and 13
            // are left out, so 40 are checked; the bound of 30 leaves room for a few more keys to
            // join the chain.
            expectGreaterThan (others, 30);
        }

        beginTest ("keys in any case; non-colour keys from a skin");
        {
            ScopedTempFolder temp;
            ScopedNoTheme noTheme;
            for (auto* key : { "textcolor", "TEXTCOLOR", "TextColor" })
            {
                // A load replaces the whole theme, so a spelling that was not recognised would
                // give the white default here, not the colour left from the pass before.
                loadColourSchemeFile (writeSkin (temp.get(), "Case.VORNAskin", value (key, "#ff445566")));
                expectEquals (argb (getTextColour()), juce::String ("FF445566"), key);
            }

            // The key is all lower case here and cornerSize below, and "On" carries a capital, so
            // neither key nor value depends on case.
            loadColourSchemeFile (writeSkin (temp.get(), "Round.VORNAskin", value ("cornersize", "0.25") + value ("contrast", "On")));
            expectWithinAbsoluteError (getThemeCornerSize(), 0.25f, 1.0e-6f);
            expect (isHighContrastTheme());

            // An overflowing number, a negative one, a word and an empty value all give the
            // default. The skin loaded just before had 0.25, so getting 0.15 also shows that the
            // old size is not kept.
            for (auto* odd : { "1e9999999999", "-1", "wide", "" })
            {
                loadColourSchemeFile (writeSkin (temp.get(), "Odd.VORNAskin", value ("cornerSize", odd)));
                expectWithinAbsoluteError (getThemeCornerSize(), 0.15f, 1.0e-6f, odd);
            }
        }

        beginTest ("built-in themes by name, written as the program's own theme file");
        {
            // Loading a built-in theme writes a file under the user's application data folder, so
            // the test works in a home folder of its own.
            ScopedHomeFolder home;
            ScopedNoTheme noTheme;

            loadColourScheme ("DARK");
            expectEquals (argb (getTextColour()), juce::String ("FFEEEEEE"));
            expectEquals (argb (getMainMenuTextColour()), juce::String ("FFEEEEEE"), "falls back to the theme's text colour");
            expectEquals (argb (getUserBarColour()), juce::String ("FF242424"));
            // The dark theme leaves this colour at its built-in default, so the green is the same
            // as without a theme.
            expectEquals (argb (getSoloColour()), juce::String ("FF008000"));
            expect (! isHighContrastTheme());

            const auto file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                  .getChildFile ("VORNAworks/VORNAapp.VORNAskin");
            // Reads the written file by a route other than the loader under test. The list starts
            // with the root element's name, so a size of 18 leaves 17 entries after it.
            const auto parsed = readPropertiesWithPython (file);
            expectEquals (parsed[0], juce::String ("PROPERTIES"));
            expectEquals (parsed.size(), 18);
            expect (file.loadFileAsString().contains ("\r\n"));
            // Once the CR LF pairs are removed, a line feed still present must have stood alone.
            // The check above only proves that at least one pair exists.
            expect (! file.loadFileAsString().replace ("\r\n", "").containsChar ('\n'), "every line ends in CR LF");

            loadColourScheme ("HighContrast");
            expect (isHighContrastTheme());
            expectEquals (argb (getSoloColour()), juce::String ("FFFF0000"));
            expectEquals (argb (getMuteColour()), juce::String ("FFFFA500"));
            // The dark theme had set this to FF242424. Back at the default FF555555, it shows that
            // the new theme replaces the old one and is not merged into it.
            expectEquals (argb (getUserBarColour()), juce::String ("FF555555"), "only the new theme's keys");

            loadColourScheme ("darkhighcontrast");
            expect (isHighContrastTheme());
            expectEquals (argb (getMeterOffColour()), juce::String ("FF111111"));

            // Reloaded so that the solo colour is FFFF0000, which differs from the default
            // FF008000. Only then can the next checks tell a kept theme from a removed one.
            loadColourScheme ("HighContrast");
            loadColourScheme (home.get().getChildFile ("missing.VORNAskin").getFullPathName());
            expectEquals (argb (getSoloColour()), juce::String ("FFFF0000"), "a missing path changes nothing");
            loadColourScheme (home.get().getFullPathName());
            expectEquals (argb (getSoloColour()), juce::String ("FFFF0000"), "nor does a folder");
            // The two loaders differ on a missing file: loadColourScheme keeps the current theme,
            // loadColourSchemeFile goes back to the defaults. Callers that want to clear the theme
            // rely on the second.
            loadColourSchemeFile (home.get().getChildFile ("missing.VORNAskin"));
            expectEquals (argb (getSoloColour()), juce::String ("FF008000"), "a missing file removes the theme");
        }

        beginTest ("skins are only read: the user's file, even the settings file, stays as it was");
        {
            ScopedTempFolder temp;
            ScopedNoTheme noTheme;

            // The odd case of the key and the leading # are deliberate: a loader that saved the
            // skin back in a normal form would change this text.
            const auto skin = writeSkin (temp.get(), "Mine.VORNAskin", value ("TEXTCOLOR", "#ff112233"));
            const auto before = skin.loadFileAsString();
            loadColourSchemeFile (skin);
            expectEquals (argb (getTextColour()), juce::String ("FF112233"));
            expectEquals (skin.loadFileAsString(), before);

            juce::StringPairArray values;
            values.set ("UserBar", "FF010203");
            for (bool compressed : { false, true })
            {
                const auto binary = temp.get().getChildFile (compressed ? "Packed.VORNAskin" : "Binary.VORNAskin");
                const auto data = makeBinarySkin (values, compressed);
                binary.replaceWithData (data.getData(), data.getSize());
                loadColourSchemeFile (binary);
                expectEquals (argb (getUserBarColour()), juce::String ("FF010203"), binary.getFileName());

                juce::MemoryBlock after;
                // Compared byte for byte, since a rewrite could hold the same values in another
                // form and still give the right colour.
                binary.loadFileAsData (after);
                expect (after == data, "not rewritten as XML");
            }

            // The settings file named as the skin: read, and left to its own writer.
            ScopedFreshAppSettings fresh;
            fresh.store ("UserBar", "FF0A0B0C");
            auto* settings = getAppSettings();
            // Writes the stored value out now, so that the file holds it and no earlier change is
            // still pending. The text and time taken next would otherwise be out of date as soon
            // as that save ran.
            settings->saveIfNeeded();
            const auto settingsFile = settings->getFile();
            const auto stored = settingsFile.loadFileAsString();
            const auto modified = settingsFile.getLastModificationTime();

            // The same file is open as the application's settings at this moment, so the loader
            // has to read it without becoming a second writer.
            loadColourSchemeFile (settingsFile);
            expectEquals (argb (getUserBarColour()), juce::String ("FF0A0B0C"));
            // A save would be pending now: the framework saves on a timer after a change.
            expect (! settings->needsToBeSaved(), "no save pending");
            expectEquals (settingsFile.loadFileAsString(), stored);
            // Catches a rewrite with identical contents, which the text comparison above would let
            // pass.
            expect (settingsFile.getLastModificationTime() == modified);
        }

        beginTest ("the cascade state's text has its own key; its background key no longer hides the text");
        {
            ScopedTempFolder temp;
            ScopedNoTheme noTheme;

            // Sets only the background. The text must keep its own default, or it would be drawn
            // in FF777777 on FF777777.
            loadColourSchemeFile (writeSkin (temp.get(), "Cascade.VORNAskin", value ("ConnectButtonCascade", "FF777777")));
            expectEquals (argb (getConnectButtonCascadeColour()), juce::String ("FF777777"));
            expectEquals (argb (getConnectButtonCascadeTextColour()), juce::String ("FFFFFFFF"), "text stays readable");

            loadColourSchemeFile (writeSkin (temp.get(), "Cascade.VORNAskin", value ("ConnectButtonCascade", "FF777777")
                                                                                   + value ("ConnectButtonCascadeText", "FF000000")));
            expectEquals (argb (getConnectButtonCascadeTextColour()), juce::String ("FF000000"));
        }

        beginTest ("bad skin files give the defaults and are left alone");
        {
            ScopedTempFolder temp;
            ScopedNoTheme noTheme;

            juce::StringPairArray values;
            values.set ("TextColor", "FF123123");
            auto truncated = makeBinarySkin (values, false);
            // The full form is 27 bytes: 4 for the mark, 4 for the count, 10 for the key and 9 for
            // the value, each string with its zero. Dropping 3 leaves a value that ends at FF1231
            // with no terminator.
            truncated.setSize (truncated.getSize() - 3);

            // A small file that inflates far past the bound.
            juce::MemoryBlock bomb;
            {
                // The compressor is declared after this stream and so destroyed first. Its last
                // bytes reach the block before the stream trims it at the end of the scope.
                juce::MemoryOutputStream out (bomb, false);
                out.write ("CPRP", 4);
                juce::GZIPCompressorOutputStream zipped (out, 9);
                zipped.writeInt (1);
                zipped.writeString ("TextColor");
                // The value alone inflates to four times the bound, yet a run of one byte packs
                // very small. The limit must therefore hold for the inflated data too, not just
                // for the size on disk.
                zipped.writeRepeatedByte ('7', 4 * SkinFiles::maxSkinBytes);
                zipped.writeByte (0);
            }

            // The bytes FF and FE never occur in UTF-8. The length of 59 covers the text without
            // the literal's closing zero.
            juce::MemoryBlock notUtf8 ("<PROPERTIES><VALUE name=\"TextColor\" val=\"\xff\xfe\"/></PROPERTIES>", 59);
            // Overlong UTF-8 forms, which the framework's own check lets through and its string
            // copy then writes past its buffer.
            juce::MemoryBlock overlong;
            {
                juce::MemoryOutputStream out (overlong, false);
                out.write ("PROP", 4);
                out.writeInt (1);
                // Three bytes are spent here on the value 0x1D2, which is below 0x800 and so
                // belongs in two. The 30 repeats make a key of 90 bytes, closed by the zero
                // written after the loop.
                for (int i = 0; i < 30; ++i)
                    out.write ("\xe0\x87\x92", 3);
                out.writeByte (0);
                out.writeString ("FF123123");
            }

            juce::MemoryBlock huge;
            // One byte above the bound, filled with zeros so that the comparison after loading
            // works on defined contents.
            huge.setSize (SkinFiles::maxSkinBytes + 1, true);

            // Where a case carries a readable colour it is FF123123, which can't be mistaken for
            // the white default if the loader takes it. In the binary case with a huge count, the
            // four bytes after the mark read as 2147483647 in little-endian order, with no pair
            // behind them, so the count can't be trusted for reserving memory or looping.
            const std::pair<const char*, juce::MemoryBlock> cases[] = {
                { "plain text", juce::MemoryBlock ("TextColor = red", 15) },
                { "another root", juce::MemoryBlock ("<SKIN><VALUE name=\"TextColor\" val=\"FF123123\"/></SKIN>", 52) },
                { "document type", juce::MemoryBlock ("<!DOCTYPE x [<!ENTITY a \"b\">]><PROPERTIES/>", 43) },
                { "not UTF-8", notUtf8 },
                { "an unfinished reference at the end", juce::MemoryBlock ("<PROPERTIES><VALUE name=\"TextColor\" val=\"FF123123\"/>&#xeE", 57) },
                { "overlong UTF-8 in a binary key", overlong },
                { "truncated binary", truncated },
                { "binary with a huge count", juce::MemoryBlock ("PROP\xff\xff\xff\x7f", 8) },
                { "compressed garbage", juce::MemoryBlock ("CPRP\x01\x02\x03\x04\x05", 9) },
                { "inflating past the bound", bomb },
                { "over the size bound", huge },
            };

            for (auto& [what, data] : cases)
            {
                const auto file = temp.get().getChildFile ("Bad.VORNAskin");
                file.replaceWithData (data.getData(), data.getSize());
                loadColourSchemeFile (file);
                // White here means that nothing of the bad file was installed, not even the part
                // before the damage.
                expectEquals (argb (getTextColour()), juce::String ("FFFFFFFF"), what);
                expect (! isHighContrastTheme(), what);

                juce::MemoryBlock after;
                file.loadFileAsData (after);
                expect (after == data, juce::String ("not written: ") + what);
            }
            // Confirms that the case tests the inflated size: if the file itself were large, a
            // plain check of its size could refuse it.
            expectLessThan ((int) bomb.getSize(), 100000, "the bomb is small on disk");
        }

        beginTest ("the stored skin is applied when the settings open: a built-in name, the first match of a pattern");
        {
            ScopedNoTheme noTheme;
            ScopedFreshAppSettings fresh;
            fresh.store ("Skin", "HighContrast");
            // Opening the settings reads the stored Skin and installs it, so the value has to be
            // stored first.
            createAppSettings();
            expectEquals (argb (getSoloColour()), juce::String ("FFFF0000"));

            const auto folder = getAppDataFolder();
            // The files are written in the order 2, 9, 1, and the one that must win lies in folder
            // a. Sorting by file name alone would pick Stage1 and the order of writing Stage2;
            // only sorting by the full path puts Stage9 first.
            writeSkin (folder, "skins/b/Stage2.VORNAskin", value ("UserBar", "FF020202"));
            writeSkin (folder, "skins/a/Stage9.VORNAskin", value ("UserBar", "FF090909"));
            writeSkin (folder, "skins/b/Stage1.VORNAskin", value ("UserBar", "FF010101"));

            const auto matches = findDataFilesSorted ("Stage*.VORNAskin");
            expectEquals (matches.size(), 3);
            fresh.store ("Skin", "Stage*.VORNAskin");
            createAppSettings();
            expectEquals (matches[0].getFileName(), juce::String ("Stage9.VORNAskin"), "sorted by path");
            expectEquals (argb (getUserBarColour()), juce::String ("FF090909"));
        }

        beginTest ("a sheet of every getter under each built-in theme, read back from PNG");
        {
            ScopedHomeFolder home;
            ScopedNoTheme noTheme;
            SnapshotFolder snapshots;
            // Side of the square drawn for a getter, in pixels: the table's 53 entries make a
            // sheet of 424 by 8.
            constexpr int cell = 8;

            for (auto* theme : { "", "dark", "DarkHighContrast", "HighContrast" })
            {
                if (juce::String (theme).isEmpty())
                    loadColourSchemeFile ({});
                else
                    loadColourScheme (theme);

                const auto& table = getters();
                // The last argument clears the image to transparent, so a translucent colour is
                // drawn over nothing and keeps its own alpha.
                juce::Image sheet (juce::Image::ARGB, cell * (int) table.size(), cell, true);
                {
                    // The inner scope ends the drawing before the image is written out and read
                    // back.
                    juce::Graphics g (sheet);
                    for (size_t i = 0; i < table.size(); ++i)
                    {
                        g.setColour (table[i].get());
                        g.fillRect ((int) i * cell, 0, cell, cell);
                    }
                }

                const auto read = snapshots.writeAndReadBack (sheet, juce::String ("theme-sheet-") + (*theme ? theme : "none"));
                expect (read.isValid());
                for (size_t i = 0; i < table.size(); ++i)
                {
                    const auto expected = table[i].get();
                    // Samples the middle of the square, away from its neighbours: entry 2 is read
                    // at x = 20, y = 4.
                    const auto pixel = read.getPixelAt ((int) i * cell + cell / 2, cell / 2);
                    // Translucent colours pass through premultiplied storage.
                    const auto tolerance = expected.getAlpha() == 255 ? 0 : 2 * (255 / juce::jmax (1, (int) expected.getAlpha())) + 2;
                    // Alpha must match exactly, while colour channels may be off by the tolerance.
                    // Opaque colours get 0; alpha 128 gives 2 * 1 + 2 = 4, and alpha 33 gives 2 *
                    // 7 + 2 = 16, because rounding grows as alpha falls. At alpha 0 the stored
                    // pixel no longer holds a colour, so only alpha is compared.
                    expect (pixel.getAlpha() == expected.getAlpha()
                                && (expected.getAlpha() == 0 || closeTo (pixel, expected, tolerance)),
                            juce::String (theme) + " " + table[i].key + ": " + argb (pixel) + " for " + argb (expected));
                }
            }
        }

        beginTest ("indexed channel colours");
        {
            // Three ranges are covered: 0 to 15 start from purple, 16 to 55 from blue, and from 56
            // on come greys.
            expectEquals (argb (getIndexedChannelColour (0)), juce::String ("FF702482"));
            expectEquals (argb (getIndexedChannelColour (16)), juce::String ("FF0000FF"));
            expectEquals (argb (getIndexedChannelColour (56)), juce::String ("FF000000"));
            expectEquals (argb (getIndexedChannelColour (64)), juce::String ("FF000000"));
            // The arguments are hue, saturation, brightness and alpha, so this is a mid grey.
            // Index 60 is four steps of an eighth above black at 56, and 64 is black again.
            expect (getIndexedChannelColour (60) == juce::Colour (0.0f, 0.0f, 0.5f, 1.0f));
            expect (getIndexedChannelColour (61) == getIndexedChannelColour (69), "grey levels repeat every 8");

            const auto purple = juce::Colour (0xff702482);
            const auto turned = getIndexedChannelColour (5);
            // The hue turns by a 17th of the circle per index. Purple lies near 0.801, so five
            // steps reach about 1.095, and fmod brings that back to 0.095. The tolerance covers
            // the rounding to 8-bit channels.
            expectWithinAbsoluteError (turned.getHue(), std::fmod (purple.getHue() + 5.0f / 17.0f, 1.0f), 0.01f);
            expectWithinAbsoluteError (turned.getBrightness(), purple.getBrightness(), 0.01f);
            // Index 36 is 20 steps into the blue range, whose step is a 41st of the circle: about
            // 0.667 + 0.488 wraps to 0.154.
            expectWithinAbsoluteError (getIndexedChannelColour (36).getHue(),
                                       std::fmod (juce::Colour (0xff0000ff).getHue() + 20.0f / 41.0f, 1.0f), 0.01f);

            // Collects the final 8-bit values, so two indices whose hues differ but round to the
            // same colour would also count as one.
            juce::Array<juce::uint32> seen;
            for (int i = 0; i < 56; ++i)
                seen.addIfNotAlreadyThere (getIndexedChannelColour (i).getARGB());
            expectEquals (seen.size(), 56, "every coloured index differs");
        }
    }
};

// Constructing the object puts it on the framework's list of tests; without this instance the
// runner would not find the class.
static ColourThemeTests colourThemeTests;
