#pragma once

#include "devices/Router.h"

#include <functional>

// A router that records what the configuration sends it (the audio hardware does not exist
// here): every connection with its batch flag, every clock choice and every flush. It
// refuses the connections and clock sources its predicates name.
class RecordingRouter : public Router
{
public:
    struct Connection
    {
        RoutingObject routing;
        bool batch;
    };

    bool isMasterClockAllowed (juce::String name) override { return ! refusedClocks.contains (name); }

    bool connect (RoutingObject routing, bool batch) override
    {
        connections.push_back ({ routing, batch });
        return refuse == nullptr || ! refuse (routing);
    }

    bool setClockSource (juce::String name) override
    {
        clockRequests.add (name);
        return ! failingClocks.contains (name);
    }

    int getNumberOfSinkChannels (juce::String name) override   { return channelsOf (name); }
    int getNumberOfSourceChannels (juce::String name) override { return channelsOf (name); }
    juce::StringArray getInterfaceNames() override { return interfaceNames; }
    void logRoutings() override {}
    void flush() override { ++flushes; }

    int channelsOf (const juce::String& name) const
    {
        return channelCounts.contains (name) ? (int) channelCounts[name] : defaultChannels;
    }

    juce::StringArray texts() const
    {
        juce::StringArray result;
        for (auto& c : connections)
            result.add (c.routing.toString());
        return result;
    }

    std::function<bool (const RoutingObject&)> refuse;
    juce::StringArray refusedClocks, failingClocks, clockRequests, interfaceNames;
    juce::NamedValueSet channelCounts;
    int defaultChannels = 128;
    std::vector<Connection> connections;
    int flushes = 0;
};
