#pragma once

#include "client/OscMsgSenderAdvanced.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

class RscUser;
class RscUsersChannelSettings;

// The base of every screen and widget that shows or edits a processor's state: it binds
// the element to the window's connection and carries the user-mode gates and the
// automatic interface test. A class derives from a framework component and from this.
//
// This holds what the messaging core and the mix model use of the element base: the
// registry of live elements with their test timers, the beta-features gate, the
// offline-editor query and the unit's version number.
class OscGUIElement : public juce::Timer
{
public:
    OscGUIElement (RscUser* user = nullptr, RscUsersChannelSettings* channel = nullptr,
                   OscMsgSenderAdvanced* sender = nullptr);
    ~OscGUIElement() override;

    // While the test mode runs and the connection is connected: one test step per tick;
    // otherwise the timer stops.
    void timerCallback() override;

    // One step of the automatic interface test; screens implement it.
    virtual void testModeStep() {}

    // Starts the test mode with this element's timer.
    void startTestMode (int intervalMs);

    // Ends the test mode and stops this element's timer.
    void stopTestTimer();

    int getTestModeInterval() const noexcept { return testModeInterval; }
    void setTestModeInterval (int intervalMs) noexcept { testModeInterval = intervalMs; }

    OscMsgSenderAdvanced* getSender() const { return sender.get(); }

    // The setting "BetaFeatures", or the connection in Maintenance mode (45).
    bool areBetaFeaturesEnabled() const;

    // The connection runs the local offline editor.
    bool isOfflineEditor() const;

    // The connected unit's version as major * 10000 + minor * 100 + patch; 0 while no
    // status of the unit has been read.
    int getUnitVersionNumber() const;

    // Whether a channel's tone control is offered: beta features on and connected, then the
    // offline editor, the demo unit, or a second-generation unit from version 5.6.3 on.
    bool isChannelToneAvailable() const;

    static bool isGuiTestModeActive() noexcept;

    // Help mode: the Alt key held, or the window's help toggle set.
    static bool isHelpModeActive();
    static void setHelpFlag (bool on) noexcept;

    // An icon by name: an embedded SVG asset ("_svg" appended unless present or the name
    // holds "KioskMode"), else a copy of the off form for an "_on_" name, else an image
    // file of that name in the application-data folder, else the placeholder. With recolour
    // the design colours take the theme's button text colour. Never null; owned by the
    // cache until the last element is destroyed, so callers copy it.
    static juce::Drawable* getSvgIcon (const juce::String& name, bool recolour);

    // Layout units and fonts of the application's look-and-feel on this element's window,
    // or fixed values without one.
    int getThemeUnitSize() const;
    int getThemeSpacing() const;
    int getThemeWideUnit() const;
    int getThemeMargin() const;
    int getThemeFontHeight (int style) const;
    juce::Font getThemeFont (int style) const;
    juce::Font getThemeBlackFont (int style) const;
    juce::Font getDefaultThemeFont() const;

protected:
    juce::WeakReference<OscMsgSenderAdvanced> sender;
    int testModeInterval = 1000;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (OscGUIElement)
    JUCE_DECLARE_NON_COPYABLE (OscGUIElement)
};

// Starts and stops the automatic interface test for every live element.
void startGuiTestMode (int intervalMs);
void stopGuiTestMode();

// Notes the user's interaction now; the screen saver's idle test reads it.
void noteUserActivity();
