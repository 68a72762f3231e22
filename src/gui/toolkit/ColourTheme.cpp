/*
 * Holds the set of key and value texts that colour the interface, and turns them into colours, a
 * contrast flag and a corner size on demand. loadColourScheme takes a name and
 * loadColourSchemeFile a file; when they change the theme, both end in installTheme, which swaps
 * the whole set under a lock. The getters cache nothing: each call looks its key up again through
 * findThemeValue, so a new theme shows at the next call, though nothing here triggers a repaint. A
 * key the theme lacks gets a fallback, often another getter, so one entry can colour several
 * elements.
 */
#include "ColourTheme.h"
#include "SkinFiles.h"

#include "messaging/AppSettings.h"
#include "messaging/DataFolders.h"

#include <cmath>

namespace
{
    // The active theme, replaced as a whole; getters search it under its lock.
    struct Theme
    {
        // Guards the pointer and the set behind it. A lookup keeps it until the text is copied
        // out, because a swap deletes the old set right afterwards.
        juce::CriticalSection lock;
        // Null until a theme is loaded, and again after loading a missing file. Lookups then find
        // nothing, just as with an empty set, and the getters use their fallbacks.
        std::unique_ptr<juce::PropertySet> values;
    };

    // A function-local static is built on first use, so a call made while other globals are still
    // being initialised finds a ready lock.
    Theme& getTheme()
    {
        static Theme theme;
        return theme;
    }

    void installTheme (std::unique_ptr<juce::PropertySet> newTheme)
    {
        // Declared outside the locked block so that the replaced set is deleted after the lock is
        // released; the lock then covers just two pointer moves.
        std::unique_ptr<juce::PropertySet> old;
        auto& theme = getTheme();
        {
            const juce::ScopedLock sl (theme.lock);
            old = std::move (theme.values);
            theme.values = std::move (newTheme);
        }
    }

    // The text of a key, when a theme holds it.
    bool findThemeValue (const juce::String& key, juce::String& value)
    {
        auto& theme = getTheme();
        const juce::ScopedLock sl (theme.lock);

        // The test and the read share one lock, so a swap cannot come between them. Asking
        // containsKey also keeps a key with an empty text apart from a missing one. On false,
        // value is left as it was.
        if (theme.values == nullptr || ! theme.values->containsKey (key))
            return false;

        value = theme.values->getValue (key);
        return true;
    }

    struct BuiltInTheme
    {
        // Compared without regard to case and the first match wins, so two entries must differ by
        // more than case.
        const char* name;
        std::initializer_list<std::pair<const char*, const char*>> values;
    };

    // A theme need not list every key; what it omits comes from the getter's fallback.
    // "HighContrast" has no "MainMenu", for example, so its main menu is brandPurple, while "dark"
    // sets it to FF242424.
    const BuiltInTheme builtInThemes[] = {
        { "dark",
          { { "BackgroundColour", "FF131313" }, { "SliderTravel", "00000000" }, { "IconBackground", "00000000" },
            { "Contrast", "off" }, { "TextColor", "ffeeeeee" }, { "ButtonOnBackgroundColor", "ffffffff" },
            { "ButtonOffBackgroundColor", "FF242424" }, { "ButtonTextOffColor", "ffffffff" },
            { "ButtonTextOnColor", "ff000000" }, { "AlertBackgroundColor", "FF702482" },
            { "AlertOutlineColor", "FF702482" }, { "AlertTextColor", "ffffffff" }, { "UserBar", "FF242424" },
            { "MainMenu", "FF242424" }, { "BackgroundPad", "FF242424" }, { "HighlightColor", "AA666666" },
            { "SettingsBackgroundColor", "FF242424" } } },
        { "DarkHighContrast",
          { { "BackgroundColour", "FF000000" }, { "SliderTravel", "00000000" }, { "IconBackground", "AA000000" },
            { "Contrast", "on" }, { "MeterClipColor", "ffff0000" }, { "MeterHighColor", "ffffa500" },
            { "MeterNormalColor", "FF00FF00" }, { "MeterOffColor", "ff111111" }, { "MeterBackgroundColor", "ff000000" },
            { "TextColor", "ffffffff" }, { "ButtonOnBackgroundColor", "ffffffff" },
            { "ButtonOffBackgroundColor", "ff000000" }, { "ButtonTextOffColor", "ffffffff" },
            { "ButtonTextOnColor", "ff000000" }, { "UserBar", "FF242424" }, { "MainMenu", "FF242424" },
            { "BackgroundPad", "FF242424" }, { "SettingsBackgroundColor", "FF242424" } } },
        { "HighContrast",
          { { "BackgroundColour", "FF000000" }, { "SoloColor", "ffff0000" }, { "MuteColor", "ffffa500" },
            { "ErrorColor", "ffff0000" }, { "WarningColor", "ffffa500" }, { "InfoColor", "ffffff00" },
            { "LockedColor", "FF00FF00" }, { "Contrast", "on" }, { "TextColor", "ffffffff" },
            { "ButtonOnBackgroundColor", "ffffffff" }, { "ButtonOffBackgroundColor", "ff000000" },
            { "ButtonTextOffColor", "ffffffff" }, { "ButtonTextOnColor", "FF702482" }, { "AlertTextColor", "ffffffff" } } },
    };

    // The framework's property-file XML of a built-in theme.
    juce::String makeThemeXml (const BuiltInTheme& theme)
    {
        juce::XmlElement root ("PROPERTIES");
        for (auto& [key, value] : theme.values)
        {
            // The root owns the new element, so this pointer is just borrowed and must not be
            // deleted.
            auto* e = root.createNewChildElement ("VALUE");
            e->setAttribute ("name", key);
            e->setAttribute ("val", value);
        }

        return root.toString();
    }

    // The program's own theme file: the one file this part writes.
    juce::File getBuiltInThemeFile()
    {
        return getAppDataFolder().getChildFile ("VORNAapp.VORNAskin");
    }

    void installBuiltInTheme (const BuiltInTheme& builtIn)
    {
        const auto file = getBuiltInThemeFile();
        // The built-in themes share this file, so choosing one replaces whatever it held,
        // including edits made by hand. The two false arguments select UTF-8 without a byte order
        // mark.
        file.replaceWithText (makeThemeXml (builtIn), false, false, "\r\n");

        // Read back, so the theme holds what the file holds (nothing when it could not be
        // written and held nothing).
        auto values = SkinFiles::readPropertiesFile (file);
        // The true makes the empty set ignore the case of its key names. Being empty, it sends
        // each getter to its fallback.
        installTheme (values != nullptr ? std::move (values) : std::make_unique<juce::PropertySet> (true));
    }

    // The stored "Skin" is applied through these when the settings are opened.
    [[maybe_unused]] const bool skinLoadersInstalled =
        (setAppSettingsSkinLoaders ([] (const juce::File& f) { loadColourSchemeFile (f); },
                                    [] (const juce::String& name) { loadColourScheme (name); }),
         true);

    constexpr float defaultCornerSize = 0.15f;

    // The dark grey with red, green and blue times 1/6 and 1/3, truncated.
    const juce::Colour darkGrey (0xff555555);
    // 0x55 is 85: 85 / 6 = 14.17 gives 14, or 0x0e, and 85 / 3 = 28.33 gives 28, or 0x1c, for the
    // pad below.
    const juce::Colour defaultBackground (0xff0e0e0e);
    const juce::Colour defaultBackgroundPad (0xff1c1c1c);
    const juce::Colour brandPurple (0xff702482);
    const juce::Colour red (0xffff0000);
    const juce::Colour orange (0xffffa500);
    const juce::Colour white (0xffffffff);
    const juce::Colour grey (0xff808080);
    const juce::Colour green (0xff008000);
    const juce::Colour extBlue (0xff3483eb);
    // 33 of 255, so a disabled button's text colour keeps about 13 % opacity.
    constexpr juce::uint8 disabledAlpha = 0x21;
}

// Reads the text as ARGB after dropping whatever is not a hex digit. "0xFF131313" leaves
// "0FF131313", whose last eight digits are FF131313. Fewer digits fill from the right, so "702482"
// becomes 00702482 with alpha 0, fully transparent; a theme must write the alpha out. A text
// without hex digits gives 0.
juce::Colour parseThemeColourText (const juce::String& text)
{
    const auto digits = text.retainCharacters ("0123456789abcdefABCDEF").getLastCharacters (8);
    return juce::Colour ((juce::uint32) digits.getHexValue64());
}

// The fallback stands in for a missing key only. A key that is present with an unusable text still
// goes through the parser: "none" keeps just its "e" and yields 0000000e, which is invisible.
juce::Colour getThemeColour (const juce::String& key, juce::Colour fallback)
{
    juce::String value;
    return findThemeValue (key, value) ? parseThemeColourText (value) : fallback;
}

void loadColourScheme (const juce::String& name)
{
    // Built-in names come first, so a file called "dark" in the working directory cannot be
    // reached by that bare name.
    for (auto& builtIn : builtInThemes)
    {
        if (name.equalsIgnoreCase (builtIn.name))
        {
            installBuiltInTheme (builtIn);
            return;
        }
    }

    // An empty name keeps the current theme. Without this return, getChildFile would be asked for
    // a child with no name.
    if (name.isEmpty())
        return;

    // A relative name depends on the working directory at the time of the call; an absolute path
    // is taken as it is. If no such file exists the current theme stays, unlike in
    // loadColourSchemeFile, which clears it.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (name);
    if (file.existsAsFile())
        loadColourSchemeFile (file);
}

void loadColourSchemeFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
    {
        // A missing file drops the current theme instead of keeping it, so the colours return to
        // the fallbacks.
        installTheme (nullptr);
        return;
    }

    // Read only: a skin may be any property file, even one that another part of the
    // program owns and writes.
    auto values = SkinFiles::readPropertiesFile (file);
    installTheme (values != nullptr ? std::move (values) : std::make_unique<juce::PropertySet> (true));
}

bool isHighContrastTheme()
{
    juce::String value;
    // Just "on", in any case, counts; "1", "true" or a missing key mean normal contrast.
    return findThemeValue ("Contrast", value) && value.equalsIgnoreCase ("ON");
}

float getThemeCornerSize()
{
    // Plain decimals only: the framework's number reader overflows on long exponents.
    juce::String value;
    if (! findThemeValue ("cornerSize", value))
        return defaultCornerSize;

    value = value.trim();
    // Letters are refused, so "1e400" never reaches the number reader, and the length limit bounds
    // the digits it has to take in. Trimming comes first, so " 0.25 " is accepted.
    if (value.isEmpty() || value.length() > 20 || ! value.containsOnly ("0123456789.+-"))
        return defaultCornerSize;

    const auto size = value.getFloatValue();
    // A negative size such as "-0.1" falls back to 0.15, while 0 is a valid choice.
    return std::isfinite (size) && size >= 0.0f ? size : defaultCornerSize;
}

// In the getters below, C++ evaluates the fallback argument before the lookup, even when the key
// is present. A chain of getters must therefore never lead back to itself, or the calls would
// recurse without end. Each link takes and releases the lock on its own.
juce::Colour getTextColour()                    { return getThemeColour ("TextColor", white); }
juce::Colour getVornaPurpleColour()             { return getThemeColour ("VORNAPurple", brandPurple); }
juce::Colour getQuickOrbitMyselfColour()        { return getThemeColour ("QuickOrbitColorMyself", red); }
juce::Colour getQuickOrbitFocusColour()         { return getThemeColour ("QuickOrbitColorFocus", juce::Colour (0xffffff00)); }
juce::Colour getQuickOrbitBackgroundColour()    { return getThemeColour ("QuickOrbitColorBackground", juce::Colour (0xff0000ff)); }
juce::Colour getQuickOrbitDefaultColour()       { return getThemeColour ("QuickOrbitColorDefault", brandPurple); }
juce::Colour getErrorColour()                   { return getThemeColour ("ErrorColor", red); }
juce::Colour getWarningColour()                 { return getThemeColour ("WarningColor", orange); }
juce::Colour getInfoColour()                    { return getThemeColour ("InfoColor", juce::Colour (0xffffdb00)); }
juce::Colour getBackgroundColour()              { return getThemeColour ("BackgroundColour", defaultBackground); }
juce::Colour getBackgroundPadColour()           { return getThemeColour ("BackgroundPad", defaultBackgroundPad); }
juce::Colour getButtonTextOffColour()           { return getThemeColour ("ButtonTextOffColor", getTextColour()); }
juce::Colour getButtonOnBackgroundColour()      { return getThemeColour ("ButtonOnBackgroundColor", getTextColour()); }
// Follows the main menu, not the background: with neither key set, the text of a switched-on
// button is brandPurple on the text colour.
juce::Colour getButtonTextOnColour()            { return getThemeColour ("ButtonTextOnColor", getMainMenuColour()); }
juce::Colour getButtonOffBackgroundColour()     { return getThemeColour ("ButtonOffBackgroundColor", getBackgroundColour()); }
juce::Colour getLockedColour()                  { return getThemeColour ("LockedColor", green); }
// A theme that sets just "LockedColor" changes this too: "HighContrast" gives FF00FF00 for both.
juce::Colour getOKColour()                      { return getThemeColour ("OKColor", getLockedColour()); }
juce::Colour getExtCtrlColour()                 { return getThemeColour ("ExtCtrl", extBlue); }
juce::Colour getOfflineEditorColour()           { return getThemeColour ("OfflineEditorColor", extBlue); }
juce::Colour getSoloColour()                    { return getThemeColour ("SoloColor", green); }
juce::Colour getMuteColour()                    { return getThemeColour ("MuteColor", red); }
juce::Colour getMainMenuColour()                { return getThemeColour ("MainMenu", brandPurple); }
juce::Colour getMainMenuTextColour()            { return getThemeColour ("MainMenuText", getTextColour()); }
// Without submenu keys, the on state swaps the colours of the off state. In "dark", off is
// ffeeeeee text on FF242424 and on is FF242424 text on ffeeeeee, both derived from "MainMenu" and
// "TextColor".
juce::Colour getSubmenuOffBackgroundColour()    { return getThemeColour ("SubmenuOffBackgroundColor", getMainMenuColour()); }
juce::Colour getSubmenuOnBackgroundColour()     { return getThemeColour ("SubmenuOnBackgroundColor", getMainMenuTextColour()); }
juce::Colour getSubmenuTextOnColour()           { return getThemeColour ("SubmenuTextOnColor", getSubmenuOffBackgroundColour()); }
juce::Colour getSubmenuTextOffColour()          { return getThemeColour ("SubmenuTextOffColor", getSubmenuOnBackgroundColour()); }
juce::Colour getUserBarColour()                 { return getThemeColour ("UserBar", darkGrey); }
juce::Colour getUserBarTextColour()             { return getThemeColour ("UserBarText", getMainMenuTextColour()); }
juce::Colour getSettingsBackgroundColour()      { return getThemeColour ("SettingsBackgroundColor", grey); }
juce::Colour getThumbMarkerColour()             { return getThemeColour ("ThumbMarkerColor", getBackgroundColour()); }
juce::Colour getCaretColour()                   { return getThemeColour ("CaretColor", orange); }
juce::Colour getChannelDisabledColour()         { return getThemeColour ("ChannelDisabled", darkGrey); }
// withAlpha replaces the alpha instead of scaling it. White text gives 21ffffff, whatever alpha
// the theme had set for it.
juce::Colour getButtonDisabledColour()          { return getThemeColour ("ButtonDisabled", getButtonTextOffColour().withAlpha (disabledAlpha)); }
juce::Colour getConnectButtonTextNormalColour() { return getThemeColour ("ConnectButtonTextNormal", getButtonTextOffColour()); }
juce::Colour getConnectButtonCascadeColour()    { return getThemeColour ("ConnectButtonCascade", darkGrey); }
juce::Colour getConnectButtonCascadeTextColour() { return getThemeColour ("ConnectButtonCascadeText", getTextColour()); }
juce::Colour getConnectButtonBackupColour()     { return getThemeColour ("ConnectButtonBackup", getButtonDisabledColour()); }
// Here and for the slider travel the caller supplies the fallback, so different controls can keep
// different defaults until a theme sets one colour for them all.
juce::Colour getIconBackgroundColour (juce::Colour defaultColour) { return getThemeColour ("IconBackground", defaultColour); }
juce::Colour getSliderTravelColour (juce::Colour defaultColour)   { return getThemeColour ("SliderTravel", defaultColour); }
juce::Colour getMeterClipColour()               { return getThemeColour ("MeterClipColor", red); }
juce::Colour getMeterHighColour()               { return getThemeColour ("MeterHighColor", orange); }
juce::Colour getMeterNormalColour()             { return getThemeColour ("MeterNormalColor", juce::Colour (0xff00ff00)); }
juce::Colour getMeterOffColour()                { return getThemeColour ("MeterOffColor", darkGrey); }
// "dark" has no such key, so its meters sit on the window background FF131313.
juce::Colour getMeterBackgroundColour()         { return getThemeColour ("MeterBackgroundColor", getBackgroundColour()); }
juce::Colour getPopupHeaderTextColour()         { return getThemeColour ("PopupHeaderText", brandPurple); }
juce::Colour getHighlightColour()               { return getThemeColour ("HighlightColor", getVornaPurpleColour()); }
juce::Colour getTextHighlightColour()           { return getThemeColour ("TextHightlightColor", getTextColour()); }
juce::Colour getAlertBackgroundColour()         { return getThemeColour ("AlertBackgroundColor", grey); }
juce::Colour getAlertTextColour()               { return getThemeColour ("AlertTextColor", getTextColour()); }
juce::Colour getAlertOutlineColour()            { return getThemeColour ("AlertOutlineColor", getAlertBackgroundColour()); }
juce::Colour getTooltipBackgroundColour()       { return getThemeColour ("TooltipBackgroundColor", orange); }
// Takes the main menu's colour unless set: FF242424 in "dark", brandPurple in "HighContrast".
juce::Colour getMasterFaderColour()             { return getThemeColour ("MasterFader", getMainMenuColour()); }
