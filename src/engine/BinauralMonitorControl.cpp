// The engine's own control messages. For now only the filter-timing switch and the hand-over
// of convolver commands; the rest of the engine's commands replace this file.

#include "BinauralMonitor.h"

#include "messaging/OscAddresses.h"
#include "messaging/VornaLog.h"

bool BinauralMonitor::handleOSC (const juce::String& source, const oscpkt::Message& message, const OscAddress& address,
                                 bool relayed)
{
    const auto& text = address.getText();

    if (text == "/VORNAgorvel/control/LogFilterUpdateTimes")
    {
        bool on = false;
        if (message.arg().isBool() && message.arg().popBool (on).isOk())
        {
            setTimingDiagnostics (on);
            VornaLog::write (juce::String ("CRITICAL: LogTimes set to ") + (on ? "ON" : "OFF"));
        }
    }
    else if (text.startsWith ("/VORNAgorvel/convolver/"))
    {
        if (auto* host = getConvolver())
            host->handleOSC (source, message, address, relayed);
    }

    if (text != "/Vg/Ping")
        signalEngineWakeUp();

    return true;
}

void BinauralMonitor::runTest()
{
}
