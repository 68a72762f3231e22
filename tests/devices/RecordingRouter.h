/*
 * Stands in for the router in tests: the configuration calls it through the Router interface,
 * while a test sets the public fields beforehand and reads them afterwards. Connections and clock
 * requests are written down before they are judged, so a refused one can be counted too.
 * Connections, clock requests, flushes and set-up calls go to separate records, and no order is
 * kept between these records.
 */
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
        // An empty std::function compares equal to nullptr and throws when called, so this test
        // must come first. Without a predicate every connection is accepted.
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

    // The hardware control's questions and set-up calls: each call is recorded by name and
    // arguments ("open", "setSampleRateFactor 2", "isReady", ...).
    bool isReady() override
    {
        calls.add ("isReady");
        // With readyAnswers { false, true } and ready = true, three questions get false, true,
        // true: the queue is used up from the front, then the fixed value applies.
        if (readyAnswers.isEmpty())
            return ready;
        const bool answer = readyAnswers[0];
        readyAnswers.remove (0);
        return answer;
    }

    void open() override                              { calls.add ("open"); }
    void setSampleRateFactor (int f) override         { calls.add ("setSampleRateFactor " + juce::String (f)); }
    void enableMadi() override                        { calls.add ("enableMadi"); }
    void setMadiChannelCount (int n) override         { calls.add ("setMadiChannelCount " + juce::String (n)); }
    void setMadiMode (int a, int m) override          { calls.add ("setMadiMode " + juce::String (a) + " " + juce::String (m)); }
    void setDirections (int n) override               { calls.add ("setDirections " + juce::String (n)); }
    bool isCurrentClockSourceLocked() override        { calls.add ("isCurrentClockSourceLocked"); return locked; }
    int getMajorVersion() override                    { return majorVersion; }
    int getMinorVersion() override                    { return minorVersion; }

    int countCalls (const juce::String& name) const
    {
        int n = 0;
        for (auto& c : calls)
            n += c == name ? 1 : 0;
        return n;
    }

    int channelsOf (const juce::String& name) const
    {
        // The name serves as a juce::Identifier key. One entry sets both the sink and the source
        // count of that name.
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
    // refusedClocks answers the question asked before a selection, failingClocks the selection
    // itself, so a test can stop a clock at either stage.
    juce::StringArray refusedClocks, failingClocks, clockRequests, interfaceNames;
    juce::NamedValueSet channelCounts;
    int defaultChannels = 128;
    std::vector<Connection> connections;
    int flushes = 0;

    bool ready = true, locked = true;
    juce::Array<bool> readyAnswers; // answered first, one per question
    int majorVersion = 0, minorVersion = 0;
    juce::StringArray calls;
};
