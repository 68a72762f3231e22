#pragma once

#include "devices/VORNANotify.h"
#include "messaging/RscReadWriteLock.h"
#include "messaging/VornaThreadPool.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

class VORNAdeviceConfig;
class VornaHardwareXmlReporter;

// Hears of every publication of the reporters it was added to; called on the status pool's
// thread while the reporter holds the write side of its report lock.
class VornaHardwareXmlListener
{
public:
    virtual ~VornaHardwareXmlListener() = default;
    virtual void reportChanged (VornaHardwareXmlReporter* reporter) = 0;
};

// One status source of the unit: a job on the one-thread status pool that, whenever its
// interval has passed, refreshes a private working copy of its XML report and, when that
// changed, publishes it as the copy readers get and tells its listeners. The job asks to
// run again after every turn, so it leaves the pool only when the pool removes it.
//
// The working copy is edited by updateReport on the pool thread and by setName,
// clearReport and change callbacks on their callers' threads; it has a lock of its own,
// which is never held while listeners run. The published copy is guarded by the report
// lock, which lets the publishing thread read it again (listeners copy it on that thread).
class VornaHardwareXmlReporter : public VornaPoolJob,
                                 public VORNANotify
{
public:
    // Reports tagged with the name.
    VornaHardwareXmlReporter (const juce::String& name, int intervalMs);
    // Reports tagged with the tag; the job is called tag + ":" + name.
    VornaHardwareXmlReporter (const juce::String& tag, const juce::String& name, int intervalMs);
    ~VornaHardwareXmlReporter() override;

    JobStatus runJob() override;

    // A deep copy of the published report.
    virtual std::unique_ptr<juce::XmlElement> getReportCopy() const;
    // Listeners are called in the order they were added; a listener is added once.
    virtual void addListener (VornaHardwareXmlListener* listener);
    virtual void notifyListeners();
    virtual bool isDue();
    virtual void makeDue();
    virtual juce::String getName() const;
    // Also the "Name" attribute of both reports.
    virtual void setName (const juce::String& newName);
    // Drops the children of both reports (attributes stay); gives up after 1000 ms.
    virtual void clearReport();
    virtual int getAverageRunTime() const;
    virtual int getRunCount() const;
    // The subclass's refresh of the working report; true when it changed and must be
    // published. Runs without the report lock.
    virtual bool updateReport();

    // Taken out before a listener goes away while the reporter lives on (the engine's own
    // report outlives the hardware control that listens to it).
    void removeListener (VornaHardwareXmlListener* listener);

    // A changed value: logged; the reporter runs on its next turn and, when it compares
    // lastHash, publishes.
    void notify (const juce::String& valueName, const juce::var& value) override;

    juce::uint32 getLastRunTime() const noexcept { return lastRunTime.load(); }
    int getLastRunDuration() const noexcept { return lastRunDuration.load(); }
    int getInterval() const noexcept { return interval; }
    const RscReadWriteLock& getReportLock() const noexcept { return reportLock; }

    static constexpr float smoothing = 0.95f;

protected:
    // Holds the working report's lock for a scope; the report is edited through it.
    class WorkingReport
    {
    public:
        explicit WorkingReport (VornaHardwareXmlReporter& owner);

        juce::XmlElement& operator*() const noexcept  { return *reporter.workingReport; }
        juce::XmlElement* operator->() const noexcept { return reporter.workingReport.get(); }
        void replace (std::unique_ptr<juce::XmlElement> replacement);

    private:
        VornaHardwareXmlReporter& reporter;
        const juce::ScopedLock hold;

        JUCE_DECLARE_NON_COPYABLE (WorkingReport)
    };

    // Waits on the calling thread's wake-up event (a plain sleep off the framework's threads).
    static void waitOnCurrentThread (int milliseconds);

    // Puts the child in place of the report's first child of the same tag (case ignored), or
    // after the last child when there is none.
    static void replaceOrAppendChild (juce::XmlElement& report, std::unique_ptr<juce::XmlElement> child);

    // The hash of the last published report, for subclasses that compare; -1 after
    // clearReport, 0 after a notification.
    std::atomic<int> lastHash { 0 };

    // Hashes the working report's text: true, with the hash kept in lastHash, when it
    // differs from the last one.
    bool hasWorkingReportChanged();

private:
    void publishWorkingReport();
    void noteRunDuration (int duration);

    std::unique_ptr<juce::XmlElement> workingReport, publishedReport;
    juce::CriticalSection workingReportLock;
    RscReadWriteLock reportLock;
    const int interval;
    std::atomic<juce::uint32> lastRunTime { 0 };
    juce::String name;
    std::atomic<int> lastRunDuration { 1 }, averageRunTime { -1 }, runCount { 0 };
    juce::Array<VornaHardwareXmlListener*> listeners;
    juce::CriticalSection listenerLock;

    JUCE_DECLARE_NON_COPYABLE (VornaHardwareXmlReporter)
};

//==============================================================================
// Paces the pool: every turn it waits its idle time (200 ms), in steps, so that one cycle
// over all reporters lasts at least that long. An idle time of 0 ends the job.
class VornaHardwareXmlReporterIdle : public VornaHardwareXmlReporter
{
public:
    VornaHardwareXmlReporterIdle();

    JobStatus runJob() override;
    bool isDue() override;
    bool updateReport() override;
    virtual void setIdleTime (int milliseconds);

    int getIdleTime() const noexcept { return idleTime.load(); }

private:
    void waitIdleTime();

    std::atomic<int> idleTime { 0 }, idleStep { 0 };
};

//==============================================================================
// Publishes the device configuration's properties as "Settings" with one "VALUE" per
// property and the hash of the values. Secret settings (passwords) are never published
// and take no part in the hash.
class VornaHardwareXmlReporterProperties : public VornaHardwareXmlReporter,
                                           public juce::ChangeListener
{
public:
    // The integer is not used. Registers for the configuration's notifications.
    VornaHardwareXmlReporterProperties (const juce::String& name, int unused, VORNAdeviceConfig* config);
    ~VornaHardwareXmlReporterProperties() override;

    bool updateReport() override;
    virtual void ignoreKey (const juce::String& key);
    virtual void setDeviceConfig (VORNAdeviceConfig* config);

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::StringArray getIgnoredKeys() const;

private:
    juce::WeakReference<VORNAdeviceConfig> config;
    // Held while the configuration is read, so that once setDeviceConfig returns the old
    // configuration is no longer touched.
    juce::CriticalSection configLock;
    juce::StringArray ignoredKeys;
    mutable juce::CriticalSection ignoredKeysLock;
};

//==============================================================================
// A list of options (key and display text) that other parts fill in, published as one
// "Options" child of a "Device" report. Changing an option makes the reporter due, so it
// is published on the next turn instead of after its 60 s interval.
class VornaHardwareXmlReporterAvailableOptions : public VornaHardwareXmlReporter,
                                                 public juce::PropertySet
{
public:
    explicit VornaHardwareXmlReporterAvailableOptions (const juce::String& name);

    bool updateReport() override;

    // Sets every option of the list whose value differs, under the option set's lock.
    void mergeOptions (const juce::StringPairArray& options);

protected:
    void propertyChanged() override;
};
