#include "OscGUIElement.h"

#include "SvgIcons.h"
#include "VORNALookAndFeel.h"

#include "messaging/AppSettings.h"
#include "messaging/ProcessFigures.h"
#include "messaging/VornaTime.h"

#include <atomic>

namespace
{
    constexpr int maintenanceMode = 45;
    constexpr int firstChannelToneVersion = 50603;

    struct ElementRegistry
    {
        juce::CriticalSection lock;
        juce::Array<OscGUIElement*> elements;
    };

    ElementRegistry& getRegistry()
    {
        static ElementRegistry registry;
        return registry;
    }

    std::atomic<bool> guiTestMode { false };
    std::atomic<bool> helpFlag { false };
}

OscGUIElement::OscGUIElement (RscUser*, RscUsersChannelSettings*, OscMsgSenderAdvanced* connection)
    : sender (connection)
{
    auto& registry = getRegistry();
    {
        const juce::ScopedLock sl (registry.lock);
        registry.elements.add (this);
    }

    SvgIcons::acquireCache();
    if (! SvgIcons::isCached ("VORNA_G"))
        getSvgIcon ("VORNA_G_on", true);
}

OscGUIElement::~OscGUIElement()
{
    stopTimer();

    auto& registry = getRegistry();
    {
        const juce::ScopedLock sl (registry.lock);
        registry.elements.removeFirstMatchingValue (this);
    }

    SvgIcons::releaseCache();
    masterReference.clear();
}

void OscGUIElement::timerCallback()
{
    if (! guiTestMode.load())
    {
        stopTimer();
        return;
    }

    if (auto* connection = sender.get())
        if (connection->isConnected())
            testModeStep();
}

void OscGUIElement::startTestMode (int intervalMs)
{
    guiTestMode = true;
    testModeInterval = intervalMs;
    startTimer (intervalMs);
}

void OscGUIElement::stopTestTimer()
{
    guiTestMode = false;
    stopTimer();
}

bool OscGUIElement::areBetaFeaturesEnabled() const
{
    if (getAppSettings()->getBoolValue (AppSettingsKeys::betaFeatures, false))
        return true;

    auto* connection = sender.get();
    return connection != nullptr && connection->getTechnicianMode() == maintenanceMode;
}

bool OscGUIElement::isOfflineEditor() const
{
    auto* connection = sender.get();
    return connection != nullptr && connection->isOfflineEditor();
}

int OscGUIElement::getUnitVersionNumber() const
{
    return 0;
}

bool OscGUIElement::isChannelToneAvailable() const
{
    auto* connection = sender.get();

    if (! areBetaFeaturesEnabled() || connection == nullptr || ! connection->isConnected())
        return false;

    if (isOfflineEditor() || connection->isDemoMode())
        return true;

    return connection->isSecondGenerationDevice() && getUnitVersionNumber() >= firstChannelToneVersion;
}

namespace
{
    // The look-and-feel of the window that holds the element: that of its top-level
    // component, when that is the application's.
    const VORNALookAndFeel* findLookAndFeel (const OscGUIElement& element)
    {
        auto* component = dynamic_cast<const juce::Component*> (&element);
        if (component == nullptr)
            return nullptr;

        return dynamic_cast<const VORNALookAndFeel*> (&component->getTopLevelComponent()->getLookAndFeel());
    }
}

int OscGUIElement::getThemeUnitSize() const
{
    auto* lf = findLookAndFeel (*this);
    return lf != nullptr ? lf->getBaseUnit() : 10;
}

int OscGUIElement::getThemeSpacing() const
{
    auto* lf = findLookAndFeel (*this);
    return lf != nullptr ? lf->getSpacing() : 0;
}

int OscGUIElement::getThemeWideUnit() const
{
    auto* lf = findLookAndFeel (*this);
    return lf != nullptr ? lf->getWideUnit() : 0;
}

int OscGUIElement::getThemeMargin() const
{
    auto* lf = findLookAndFeel (*this);
    return lf != nullptr ? juce::jmax (10, 2 * lf->getSpacing()) : 0;
}

int OscGUIElement::getThemeFontHeight (int style) const
{
    auto* lf = findLookAndFeel (*this);
    return lf != nullptr ? VORNALookAndFeel::getFontHeightForStyle (style, lf->getBaseUnit()) : 18;
}

juce::Font OscGUIElement::getThemeFont (int style) const
{
    auto* lf = findLookAndFeel (*this);
    return lf != nullptr ? lf->getUnitFont (style) : juce::Font();
}

juce::Font OscGUIElement::getThemeBlackFont (int style) const
{
    auto* lf = findLookAndFeel (*this);
    return lf != nullptr ? lf->getUnitBoldFont (style) : juce::Font();
}

juce::Font OscGUIElement::getDefaultThemeFont() const
{
    auto* lf = findLookAndFeel (*this);
    return lf != nullptr ? lf->getUnitFont (5) : juce::Font();
}

bool OscGUIElement::isHelpModeActive()
{
    // The modifiers of the last input event: reading the keyboard itself needs a display.
    return helpFlag.load() || juce::ModifierKeys::currentModifiers.isAltDown();
}

void OscGUIElement::setHelpFlag (bool on) noexcept
{
    helpFlag = on;
}

bool OscGUIElement::isGuiTestModeActive() noexcept
{
    return guiTestMode.load();
}

void startGuiTestMode (int intervalMs)
{
    guiTestMode = true;

    auto& registry = getRegistry();
    const juce::ScopedLock sl (registry.lock);
    for (auto* element : registry.elements)
    {
        element->setTestModeInterval (intervalMs);
        element->startTimer (intervalMs);
    }
}

void stopGuiTestMode()
{
    guiTestMode = false;

    auto& registry = getRegistry();
    const juce::ScopedLock sl (registry.lock);
    for (auto* element : registry.elements)
        element->stopTimer();
}

void noteUserActivity()
{
    setLastUserActivityTime (VornaTime::getMillisecondCounter());
}
