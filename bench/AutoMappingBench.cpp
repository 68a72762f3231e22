// One auto-mapping pass of a window over two console links (576 socket names and 192 auxes
// each, every name read, the first pass linking and the following ones finding nothing to
// change), beside the same variable reads from a plain juce::PropertySet and builds of the
// same processor messages:
//   unshare -rn sh -c 'ip link set lo up; tools/run-with-xvfb.sh ./build-bench/bench/vorna_bench_auto_mapping'

#include "BenchSupport.h"
#include "WindowBenchSupport.h"
#include "messaging/AppSettings.h"
#include "messaging/UserChannelMessages.h"
#include "remote/ConsoleSocketNames.h"
#include "remote/RscOSCRemoteDevice.h"

#include <juce_events/juce_events.h>

int main()
{
    const juce::ScopedJuceInitialiser_GUI init;
    bench::NullLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);
    constexpr int inputs = 576, auxes = 192, links = 2;

    getAppSettings()->setValue ("digiMappingMode", 2);
    MainVORNAappComponent window (false, 9795);
    window.getConnection().connectToDevice (juce::IPAddress ("127.0.0.2"), 9110, 1, {});
    window.getConnection().setDeviceType (400);

    juce::PropertySet plain;
    juce::OwnedArray<RscOSCRemoteDevice> devices;
    for (int l = 0; l < links; ++l)
    {
        auto* link = devices.add (new RscOSCRemoteDevice());
        link->setDeviceAddress (juce::IPAddress ("127.0.0.2"));
        link->setDevicePort (9110);
        for (auto& [name, value] : { std::pair<const char*, const char*> { "nCh", "384" }, { "nGroups", "192" }, { "nAuxes", "192" } })
            link->setVariable (name, value);
        for (int n = 1; n <= inputs; ++n)
        {
            const auto value = "VORNA " + juce::String (1 + n % 64);
            link->setVariable ("InputDirectOut" + juce::String (n), value);
            plain.setValue ("InputDirectOut" + juce::String (n), value);
        }
        for (int j = 1; j <= auxes; ++j)
        {
            link->setVariable ("AuxMerge" + juce::String (j), "VORNA " + juce::String (j));
            plain.setValue ("AuxMerge" + juce::String (j), "VORNA " + juce::String (j));
        }
        RemoteDeviceList::add (link);
    }

    const double ours = bench::secondsPerCall (5, 1, [&] { window.setConsoleLinkState (1); });

    const double reference = bench::secondsPerCall (5, 1, [&]
    {
        std::vector<oscpkt::Message> messages;
        for (int l = 0; l < links; ++l)
        {
            for (int n = 1; n <= inputs; ++n)
            {
                const auto name = plain.getValue ("InputDirectOut" + juce::String (n));
                const int local = ConsoleSocketNames::getDirectOutNumber (name);
                messages.push_back (makeRemoteInputMessage (1, local, n, true, true));
            }
            for (int j = 1; j <= auxes; ++j)
            {
                const auto name = plain.getValue ("AuxMerge" + juce::String (j));
                messages.push_back (makeRemoteAuxMessage ((ConsoleSocketNames::getMergeInputNumber (name) + 1) / 2, j));
            }
        }
    });

    bench::printLine ("auto mapping pass, two links", ours * 1000.0, reference * 1000.0, "ms");

    window.stopRemoteDevices();
    RemoteDeviceList::removeAll();
    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
