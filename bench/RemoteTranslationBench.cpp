// Messages per second through a console translator's handler with 200 rules, beside the
// framework's address-pattern matching of the same addresses against the same 200 Sources:
//   unshare -rn sh -c 'ip link set lo up; ./build-bench/bench/vorna_bench_remote_translation'

#include "BenchSupport.h"
#include "remote/RscOSCRemoteDevice.h"

#include <juce_events/juce_events.h>

// Builds the rules and messages up front, then times two loops over the same 2000 addresses. One
// hands them to the translator's handleOSC directly on this thread, with no socket or queue
// between; the other tests them against patterns made from the same Source strings. Both times
// cover one pass over the messages, so the message count divided by them gives the printed rates.
int main()
{
    const juce::ScopedJuceInitialiser_GUI init;
    constexpr int rules = 200, messages = 2000;

    juce::String document ("<OSCRemoteDevice><OutputMap>");
    for (int i = 0; i <= 64; ++i)
        document << "<Channel Local=\"" << i << "\" Remote=\"" << i << "\"/>";
    document << "</OutputMap><Dictionaries>";
    juce::StringArray sources;
    for (int i = 0; i < rules; ++i)
    {
        sources.add ("/Console" + juce::String (i) + "/*/fader");
        document << "<Word Source=\"" << sources[i] << "\" Target=\"/Vg/ui/(ad2,rout2lout)/gaindB\" SendToApp=\"0\">"
                 << "<Arg Name=\"(ar1)\" Type=\"f\" Offset=\"0\" Scale=\"1\"/></Word>";
    }
    document << "</Dictionaries></OSCRemoteDevice>";

    RscOSCRemoteDevice translator;
    translator.loadFromXmlText (document);

    std::vector<oscpkt::Message> incoming;
    std::vector<OscAddress> addresses;
    for (int i = 0; i < messages; ++i)
    {
        // Rule and channel both cycle: i = 263 gives /Console63/8/fader, which fits the Source of
        // rule 63 alone. Channels stay within 1 to 64, all present in the map above.
        const auto address = "/Console" + juce::String (i % rules) + "/" + juce::String (1 + i % 64) + "/fader";
        incoming.emplace_back (address.toStdString());
        incoming.back().pushFloat (-6.0f);
        addresses.emplace_back (address);
    }

    const double ours = bench::secondsPerCall (5, 1, [&]
    {
        for (int i = 0; i < messages; ++i)
            translator.handleOSC ("bench", incoming[(size_t) i], addresses[(size_t) i], false);
    });

    std::vector<juce::OSCAddressPattern> patterns;
    for (auto& s : sources)
        patterns.emplace_back (s);
    int matched = 0;
    const double reference = bench::secondsPerCall (5, 1, [&]
    {
        for (int i = 0; i < messages; ++i)
        {
            // Parsing the address is part of the timed work, and the loop below does not stop at a
            // match: a pass makes 400,000 pattern tests.
            const juce::OSCAddress address (addresses[(size_t) i].getText());
            for (auto& p : patterns)
                matched += p.matches (address) ? 1 : 0;
        }
    });

    bench::printLine ("remote translation, messages per second", messages / ours, messages / reference, "msg/s");
    // A run in which no pattern fitted exits with 1, since its reference would have timed failed
    // matches only.
    return matched > 0 ? 0 : 1;
}
