#pragma once

#include <juce_graphics/juce_graphics.h>

// The process-wide colour theme: a property set whose keys name colours and whose values
// are AARRGGBB hexadecimal texts. Without a theme every colour has its built-in default;
// a theme (a skin) overrides any subset of keys. Getters whose default is another key's
// value evaluate that chain on every call, so setting a base key recolours its chain.

// The colour under the key (case ignored) in the active theme, else the fallback.
juce::Colour getThemeColour (const juce::String& key, juce::Colour fallback);

// Installs the built-in theme "dark", "DarkHighContrast" or "HighContrast" (case ignored),
// written first to "VORNAapp.VORNAskin" in the application-data folder and read back from
// there; any other name is a path, loaded when it names an existing file.
void loadColourScheme (const juce::String& name);

// Installs the theme of a skin file, which is only read; an empty path, a folder or a
// missing file removes the theme, so that the built-in colours apply. A file that is not
// a property file installs an empty theme.
void loadColourSchemeFile (const juce::File& file);

// Every hexadecimal digit counts, other characters are skipped, of more than eight digits
// the last eight count; no digit at all gives transparent black.
juce::Colour parseThemeColourText (const juce::String& text);

// The key "Contrast" is "on" (case ignored); false without a theme or key.
bool isHighContrastTheme();

// The key "cornerSize": the corner radius as a fraction of the base layout unit, 0.15
// without a theme or key.
float getThemeCornerSize();

juce::Colour getTextColour();
juce::Colour getVornaPurpleColour();
juce::Colour getQuickOrbitMyselfColour();
juce::Colour getQuickOrbitFocusColour();
juce::Colour getQuickOrbitBackgroundColour();
juce::Colour getQuickOrbitDefaultColour();
juce::Colour getErrorColour();
juce::Colour getWarningColour();
juce::Colour getInfoColour();
juce::Colour getBackgroundColour();
juce::Colour getBackgroundPadColour();
juce::Colour getButtonTextOffColour();
juce::Colour getButtonOnBackgroundColour();
juce::Colour getButtonTextOnColour();
juce::Colour getButtonOffBackgroundColour();
juce::Colour getLockedColour();
juce::Colour getOKColour();
juce::Colour getExtCtrlColour();
juce::Colour getOfflineEditorColour();
juce::Colour getSoloColour();
juce::Colour getMuteColour();
juce::Colour getMainMenuColour();
juce::Colour getMainMenuTextColour();
juce::Colour getSubmenuOffBackgroundColour();
juce::Colour getSubmenuOnBackgroundColour();
juce::Colour getSubmenuTextOnColour();
juce::Colour getSubmenuTextOffColour();
juce::Colour getUserBarColour();
juce::Colour getUserBarTextColour();
juce::Colour getSettingsBackgroundColour();
juce::Colour getThumbMarkerColour();
juce::Colour getCaretColour();
juce::Colour getChannelDisabledColour();
juce::Colour getButtonDisabledColour();
juce::Colour getConnectButtonTextNormalColour();
juce::Colour getConnectButtonCascadeColour();
// Its own key "ConnectButtonCascadeText": the background's key would hide the text.
juce::Colour getConnectButtonCascadeTextColour();
juce::Colour getConnectButtonBackupColour();
juce::Colour getIconBackgroundColour (juce::Colour defaultColour);
juce::Colour getSliderTravelColour (juce::Colour defaultColour);
juce::Colour getMeterClipColour();
juce::Colour getMeterHighColour();
juce::Colour getMeterNormalColour();
juce::Colour getMeterOffColour();
juce::Colour getMeterBackgroundColour();
juce::Colour getPopupHeaderTextColour();
juce::Colour getHighlightColour();
juce::Colour getTextHighlightColour();
juce::Colour getAlertBackgroundColour();
juce::Colour getAlertTextColour();
juce::Colour getAlertOutlineColour();
juce::Colour getTooltipBackgroundColour();
juce::Colour getMasterFaderColour();
