#include "VornaHardwareXmlReporter.h"

VornaHardwareXmlReporter::VornaHardwareXmlReporter (const juce::String& name, int intervalMs)
    : VornaPoolJob (name), interval (juce::jmax (1, intervalMs)), report (name.isNotEmpty() ? name.removeCharacters (" :/") : juce::String ("Report"))
{
}

VornaHardwareXmlReporter::~VornaHardwareXmlReporter() = default;

bool VornaHardwareXmlReporter::updateReport()
{
    return false;
}

bool VornaHardwareXmlReporter::runPass()
{
    if (! updateReport())
        return false;

    listeners.call ([this] (Listener& l) { l.reportChanged (*this); });
    return true;
}

VornaPoolJob::JobStatus VornaHardwareXmlReporter::runJob()
{
    // Waits in short steps so that a stop request is noticed quickly.
    const auto start = juce::Time::getMillisecondCounter();

    while (juce::Time::getMillisecondCounter() - start < (juce::uint32) interval.load())
    {
        if (shouldExit())
            return jobHasFinished;

        juce::Thread::sleep (juce::jmin (20, interval.load()));
    }

    if (shouldExit())
        return jobHasFinished;

    runPass();
    return jobNeedsRunningAgain;
}

void VornaHardwareXmlReporter::addListener (Listener* listener)    { listeners.add (listener); }
void VornaHardwareXmlReporter::removeListener (Listener* listener) { listeners.remove (listener); }

//==============================================================================
VornaHardwareXmlReporterAvailableOptions::VornaHardwareXmlReporterAvailableOptions()
    : VornaHardwareXmlReporter ("AvailableOptions", 1000)
{
}

void VornaHardwareXmlReporterAvailableOptions::setOptions (const juce::StringPairArray& newStereoLaws,
                                                           const juce::StringPairArray& newHrtfs)
{
    {
        const juce::ScopedLock sl (optionsLock);
        stereoLaws = newStereoLaws;
        hrtfs = newHrtfs;
    }

    changed = true;
}

juce::StringPairArray VornaHardwareXmlReporterAvailableOptions::getStereoLaws() const
{
    const juce::ScopedLock sl (optionsLock);
    return stereoLaws;
}

juce::StringPairArray VornaHardwareXmlReporterAvailableOptions::getHrtfs() const
{
    const juce::ScopedLock sl (optionsLock);
    return hrtfs;
}

bool VornaHardwareXmlReporterAvailableOptions::updateReport()
{
    if (! changed.exchange (false))
        return false;

    const auto laws = getStereoLaws();
    const auto sets = getHrtfs();

    const juce::ScopedLock sl (getReportLock());
    auto& root = getReport();
    root.deleteAllChildElements();

    const auto addAll = [&root] (const juce::StringPairArray& list, const char* kind)
    {
        for (int i = 0; i < list.size(); ++i)
        {
            auto* option = root.createNewChildElement ("Option");
            option->setAttribute ("Kind", kind);
            option->setAttribute ("Key", list.getAllKeys()[i]);
            option->setAttribute ("Name", list.getAllValues()[i]);
        }
    };

    addAll (laws, "StereoLaw");
    addAll (sets, "HRTF");
    return true;
}
