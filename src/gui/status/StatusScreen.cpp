#include "StatusScreen.h"

#include <atomic>

namespace
{
    std::atomic<int> reportsBuilt { 0 };
}

void StatusScreen::buildStatusReport (const juce::XmlElement&)
{
    ++reportsBuilt;
}

void StatusScreen::checkPowerSupplyStatus (const juce::XmlElement*, int)
{
}

int StatusScreen::getNumReportsBuilt() noexcept
{
    return reportsBuilt.load();
}
