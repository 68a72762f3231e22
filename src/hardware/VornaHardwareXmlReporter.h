#pragma once

#include "messaging/VornaThreadPool.h"

#include <juce_core/juce_core.h>

#include <atomic>

// The base of the status-report jobs: a job on a status pool that waits its interval,
// lets the subclass refresh its report and tells the listeners when the report changed.
// The job runs again after each pass until the pool asks it to stop.
class VornaHardwareXmlReporter : public VornaPoolJob
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void reportChanged (VornaHardwareXmlReporter& reporter) = 0;
    };

    VornaHardwareXmlReporter (const juce::String& name, int intervalMs);
    ~VornaHardwareXmlReporter() override;

    // Refreshes the report; true when it changed. The base changes nothing.
    virtual bool updateReport();

    JobStatus runJob() override;

    // One pass without the wait: refresh, and notify when it changed.
    bool runPass();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // The root element of the report; the subclass fills it. Read and written under getReportLock().
    juce::XmlElement& getReport() noexcept { return report; }
    const juce::CriticalSection& getReportLock() const noexcept { return reportLock; }

    int getInterval() const noexcept { return interval.load(); }
    void setInterval (int ms) noexcept { interval = juce::jmax (1, ms); }

private:
    std::atomic<int> interval;
    juce::XmlElement report;
    juce::CriticalSection reportLock;
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;

    JUCE_DECLARE_NON_COPYABLE (VornaHardwareXmlReporter)
};

// The choices clients may pick from (the HRTF catalogue's stereo laws and HRTFs), each a
// key and its display name, published as "Option" children of the report.
class VornaHardwareXmlReporterAvailableOptions : public VornaHardwareXmlReporter
{
public:
    VornaHardwareXmlReporterAvailableOptions();

    void setOptions (const juce::StringPairArray& stereoLaws, const juce::StringPairArray& hrtfs);
    bool updateReport() override;

    juce::StringPairArray getStereoLaws() const;
    juce::StringPairArray getHrtfs() const;

private:
    mutable juce::CriticalSection optionsLock;
    juce::StringPairArray stereoLaws { true }, hrtfs { true };
    std::atomic<bool> changed { false };
};
