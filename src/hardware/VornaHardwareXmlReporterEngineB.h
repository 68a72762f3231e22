#pragma once

#include "VornaHardwareXmlReporter.h"
#include "messaging/OscAddress.h"
#include "messaging/RscCriticalSection.h"

// On the first engine of the large model: the mirror "EngineB" of the second engine's
// status and settings. Every step merges the status texts received from the second engine,
// asks it for updates, and logs once when it has been silent for 120 s and once when it
// answers again. The application does not run it.
class VornaHardwareXmlReporterEngineB : public VornaHardwareXmlReporter
{
public:
    explicit VornaHardwareXmlReporterEngineB (int engineBPort = defaultEngineBPort);

    bool updateReport() override;

    // The XML text of a "/VORNAGUI/StatusUpdate" of the second engine, merged on the next
    // step. At most maxWaitingTexts wait; the oldest goes first.
    void addReceivedStatusText (const juce::String& text);
    int getNumWaitingTexts() const;

    static constexpr const char* reportName = "EngineB";
    static constexpr int intervalMs = 1000;
    static constexpr int defaultEngineBPort = 9110;
    static constexpr int maxWaitingTexts = 64;
    static constexpr juce::uint32 silenceMs = 120000;

private:
    void mergeReceivedTexts (juce::XmlElement& report);
    void sendToEngineB (const OscAddress& address, bool withVersion);

    const int engineBPort;
    juce::StringArray receivedStatusTexts;
    RscCriticalSection receivedStatusTextsLock;
    bool engineBSilent = false;
    std::atomic<bool> fullLogged { false };

    JUCE_DECLARE_NON_COPYABLE (VornaHardwareXmlReporterEngineB)
};
