// The power-supply check of the first-generation processor: the supply rails of its status
// tree judged against their ranges, a lasting fault announced in every open window.

#include "StatusScreen.h"

#include "gui/app/MainVORNAappComponent.h"
#include "messaging/VornaTime.h"

#include <optional>

namespace
{
    constexpr int judgedType = 1000;
    constexpr juce::uint32 firstNoticeLead = 570000; // the first notice comes 30 s after the condition is seen
    constexpr juce::uint32 repeatAfterMs = 600000;

    // Process-wide millisecond-counter values, 0 while no condition runs; message thread only.
    juce::uint32 criticalSince = 0, warningSince = 0;

    juce::String criticalText()
    {
        return "Critical condition. The power supply of your VORNA device needs to be inspected immediately. Please "
               "connect the second power supply if available. Please contact customer support: "
               + StatusScreen::getSupportEmailAddress() + ". Hardware service required.";
    }

    juce::String warningText()
    {
        return "The power supply of your VORNA device needs to be inspected. Please contact customer support: "
               + StatusScreen::getSupportEmailAddress() + ". Hardware service required.";
    }

    const juce::XmlElement* firstChild (const juce::XmlElement& tree, const char* tag)
    {
        for (auto* c : tree.getChildIterator())
            if (c->getTagName().equalsIgnoreCase (tag))
                return c;
        return nullptr;
    }

    // Starts the condition's time, or tells whether its notice is due (differences on the
    // wrapping 32-bit counter).
    bool isNoticeDue (juce::uint32& since, juce::uint32 now)
    {
        if (since == 0)
        {
            since = now - firstNoticeLead;
            return false;
        }
        return now - since > repeatAfterMs;
    }

    void announce (const char* code, const juce::String& text)
    {
        MainVORNAappComponent::showConfirmationEverywhere (code);
        MainVORNAappComponent::showConfirmationEverywhere (text);
    }
}

bool StatusScreen::checkPowerSupplyStatus (const juce::XmlElement* statusTree, int deviceType)
{
    if (statusTree == nullptr)
        return true;

    auto* status = firstChild (*statusTree, "Status");
    if (status == nullptr || firstChild (*statusTree, "Settings") == nullptr || deviceType != judgedType)
        return true;

    auto* psu = status->getChildByAttribute ("Name", "PSU");
    if (psu == nullptr || ! psu->getBoolAttribute ("Ready"))
        return true;

    std::optional<float> volts[5];
    for (auto* measurement : psu->getChildIterator())
    {
        const int id = measurement->getIntAttribute ("ID");
        if (id >= 1 && id <= 4 && measurement->getStringAttribute ("Type").equalsIgnoreCase ("Voltage"))
            volts[id] = (float) measurement->getDoubleAttribute ("Measured");
    }

    const auto inRange = [&volts] (float low, float high)
    {
        for (int id : { 1, 2 })
            if (volts[id].has_value() && *volts[id] >= low && *volts[id] <= high)
                return true;
        return false;
    };

    const auto now = VornaTime::getMillisecondCounter();

    if (volts[3].has_value() && (double) *volts[3] <= 15.1)
    {
        // Once due, the notice comes at every check while the condition lasts.
        if (isNoticeDue (criticalSince, now))
            announce ("ERROR: [ZPSU001]", criticalText());
        return true;
    }

    if (inRange (3.5f, 4.7f))
    {
        if (isNoticeDue (criticalSince, now))
        {
            announce ("ERROR: [ZPSU003]", criticalText());
            criticalSince = now;
        }
        return false;
    }

    if (inRange (3.5f, 5.0f))
    {
        if (isNoticeDue (warningSince, now))
        {
            announce ("WARNING: [ZPSU002]", warningText());
            warningSince = now;
        }
        return true;
    }

    criticalSince = 0;
    warningSince = 0;
    return true;
}

void StatusScreen::resetPowerSupplyConditions()
{
    criticalSince = 0;
    warningSince = 0;
}
