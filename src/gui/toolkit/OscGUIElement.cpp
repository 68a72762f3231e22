#include "OscGUIElement.h"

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
}

OscGUIElement::OscGUIElement (RscUser*, RscUsersChannelSettings*, OscMsgSenderAdvanced* connection)
    : sender (connection)
{
    auto& registry = getRegistry();
    const juce::ScopedLock sl (registry.lock);
    registry.elements.add (this);
}

OscGUIElement::~OscGUIElement()
{
    stopTimer();

    auto& registry = getRegistry();
    {
        const juce::ScopedLock sl (registry.lock);
        registry.elements.removeFirstMatchingValue (this);
    }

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
