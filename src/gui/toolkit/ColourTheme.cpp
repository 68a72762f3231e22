#include "ColourTheme.h"

#include "messaging/AppSettings.h"
#include "messaging/DataFolders.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
    struct Theme
    {
        juce::CriticalSection lock;
        std::unique_ptr<juce::PropertiesFile> file;
    };

    Theme& getTheme()
    {
        static Theme theme;
        return theme;
    }

    void installTheme (std::unique_ptr<juce::PropertiesFile> newTheme)
    {
        std::unique_ptr<juce::PropertiesFile> old;
        auto& theme = getTheme();
        {
            const juce::ScopedLock sl (theme.lock);
            old = std::move (theme.file);
            theme.file = std::move (newTheme);
        }
    }

    juce::PropertiesFile::Options themeOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "VORNAapp";
        options.filenameSuffix = ".VORNAskin";
        options.folderName = DataFolders::appDataFolderName;
        options.commonToAllUsers = false;
        options.ignoreCaseOfKeyNames = true;
        options.millisecondsBeforeSaving = 100;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        return options;
    }

    struct BuiltInTheme
    {
        const char* name;
        std::initializer_list<std::pair<const char*, const char*>> values;
    };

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
            auto* e = root.createNewChildElement ("VALUE");
            e->setAttribute ("name", key);
            e->setAttribute ("val", value);
        }

        return root.toString();
    }

    void installBuiltInTheme (const BuiltInTheme& builtIn)
    {
        const auto options = themeOptions();
        const auto file = getAppDataFolder().getChildFile (juce::String (options.applicationName) + options.filenameSuffix);
        auto theme = std::make_unique<juce::PropertiesFile> (file, options);

        file.replaceWithText (makeThemeXml (builtIn), false, false, "\r\n");
        theme->getAllProperties().clear();
        theme->reload();
        installTheme (std::move (theme));
    }

    // The stored "Skin" is applied through these when the settings are opened.
    [[maybe_unused]] const bool skinLoadersInstalled =
        (setAppSettingsSkinLoaders ([] (const juce::File& f) { loadColourSchemeFile (f); },
                                    [] (const juce::String& name) { loadColourScheme (name); }),
         true);

    const juce::Colour defaultTextColour (0xffffffff);
    const juce::Colour defaultUserBarColour (0xff555555);
}

juce::Colour parseThemeColourText (const juce::String& text)
{
    const auto digits = text.retainCharacters ("0123456789abcdefABCDEF").getLastCharacters (8);
    return juce::Colour ((juce::uint32) digits.getHexValue64());
}

juce::Colour getThemeColour (const juce::String& key, juce::Colour fallback)
{
    auto& theme = getTheme();
    const juce::ScopedLock sl (theme.lock);

    if (theme.file == nullptr || ! theme.file->containsKey (key))
        return fallback;

    return parseThemeColourText (theme.file->getValue (key));
}

void loadColourScheme (const juce::String& name)
{
    for (auto& builtIn : builtInThemes)
    {
        if (name.equalsIgnoreCase (builtIn.name))
        {
            installBuiltInTheme (builtIn);
            return;
        }
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (name);
    if (name.isNotEmpty() && file.existsAsFile())
        loadColourSchemeFile (file);
}

void loadColourSchemeFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
    {
        installTheme (nullptr);
        return;
    }

    auto options = themeOptions();
    auto theme = std::make_unique<juce::PropertiesFile> (file, options);

    // A skin that was read is written back in the framework's XML form.
    if (theme->isValidFile())
        theme->save();

    installTheme (std::move (theme));
}

juce::Colour getTextColour()
{
    return getThemeColour ("TextColor", defaultTextColour);
}

juce::Colour getMainMenuTextColour()
{
    return getThemeColour ("MainMenuText", getTextColour());
}

juce::Colour getUserBarColour()
{
    return getThemeColour ("UserBar", defaultUserBarColour);
}

juce::Colour getUserBarTextColour()
{
    return getThemeColour ("UserBarText", getMainMenuTextColour());
}
