#pragma once

#include "RscOSCDevice.h"
#include "messaging/TokenBucket.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

// The records of clients on other computers that have not switched to a user yet, found by
// their key in constant time. Every new key from another computer would become one of
// these, so what a peer can make the engine keep and send is bounded: records per source
// address and in all, the rate at which new records are made, and the rate at which the
// connect requests of waiting records are answered, per source address. Each bound logs
// one line when it begins to bite, and again at most every 10 s while it goes on biting.
// Not locked: the owning list guards it.
class WaitingClients
{
public:
    using DevicePtr = std::shared_ptr<RscOSCDevice>;

    // Well above normal use: a few windows per computer, a hundred clients reconnecting
    // within a second.
    static constexpr int maxPerAddress = 16;
    static constexpr int maxTotal = 1024;
    static constexpr double creationsPerSecond = 200.0, creationBurst = 400.0;
    static constexpr double answersPerSecond = 2.0, answerBurst = 8.0;

    DevicePtr find (const juce::String& key) const;
    DevicePtr take (const juce::String& key);

    // Adds a record made for a message from sourceAddress; false, keeping nothing, when a
    // bound refuses it.
    bool add (DevicePtr device, const juce::IPAddress& sourceAddress);

    // Whether another answer to a connect request from that address may go out now.
    bool mayAnswer (const juce::IPAddress& sourceAddress);

    // Removes and returns the first record ready for deletion other than spare.
    DevicePtr takeReadyForDeletion (const RscOSCDevice* spare);

    std::vector<DevicePtr> getAll() const;
    int size() const noexcept { return (int) records.size(); }
    void clear();

private:
    using Budget = TokenBucket;

    struct Entry
    {
        DevicePtr device;
        juce::uint32 address;
        juce::uint64 order;
    };

    void remove (std::unordered_map<juce::String, Entry>::iterator it);
    void logOnce (const juce::String& bound, const juce::IPAddress& address);

    std::unordered_map<juce::String, Entry> records;
    std::map<juce::uint32, int> perAddress;
    std::map<juce::uint32, Budget> answerBudgets;
    Budget creationBudget;
    juce::uint64 nextOrder = 0;
    std::map<juce::String, juce::uint32> lastLogged; // per bound; a handful of entries
};
