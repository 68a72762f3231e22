/*
 * Holds the waiting clients in a map by key, beside a count per source address that has to follow
 * every insertion and removal. A new record must pass the total, per-address and rate bounds in
 * turn, and gets a rising order number that later restores the order of arrival. Single removals
 * go through remove, which lowers the count. The answer budgets are separate from the records and
 * can outlast them.
 */
#include "WaitingClients.h"

#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

#include <algorithm>

namespace
{
    juce::uint32 addressKey (const juce::IPAddress& address)
    {
        return ((juce::uint32) address.address[0] << 24) | ((juce::uint32) address.address[1] << 16)
               | ((juce::uint32) address.address[2] << 8) | (juce::uint32) address.address[3];
    }

    // The answer budgets of addresses that have no waiting record, at most this many.
    constexpr size_t maxAnswerBudgets = 4096;
}

WaitingClients::DevicePtr WaitingClients::find (const juce::String& key) const
{
    const auto it = records.find (key);
    return it != records.end() ? it->second.device : DevicePtr();
}

WaitingClients::DevicePtr WaitingClients::take (const juce::String& key)
{
    const auto it = records.find (key);
    if (it == records.end())
        return {};

    // Copied first, because remove destroys the entry that holds this pointer.
    auto device = it->second.device;
    remove (it);
    return device;
}

bool WaitingClients::add (DevicePtr device, const juce::IPAddress& sourceAddress)
{
    if (device == nullptr)
        return false;

    const auto address = addressKey (sourceAddress);

    if ((int) records.size() >= maxTotal)
    {
        logOnce ("all " + juce::String (maxTotal) + " waiting clients are in use", sourceAddress);
        return false;
    }

    if (perAddress[address] >= maxPerAddress)
    {
        logOnce (juce::String (maxPerAddress) + " clients wait there already", sourceAddress);
        return false;
    }

    // Asked last, so that a client refused by the bounds above does not draw on the budget that
    // all addresses share.
    if (! creationBudget.take (creationsPerSecond, creationBurst, VornaTime::getMillisecondCounter()))
    {
        logOnce ("new clients arrive faster than " + juce::String ((int) creationsPerSecond) + " per second",
                 sourceAddress);
        return false;
    }

    const auto key = device->getName();
    // The old record may have come from another address. Removing it lowers the count of the
    // address it was stored under; overwriting it would leave that count one too high.
    if (auto existing = records.find (key); existing != records.end())
        remove (existing);

    ++perAddress[address];
    records[key] = Entry { std::move (device), address, nextOrder++ };
    return true;
}

bool WaitingClients::mayAnswer (const juce::IPAddress& sourceAddress)
{
    const auto address = addressKey (sourceAddress);

    // Only a new address that finds the map full triggers the pruning. It drops the budgets of
    // addresses without an entry in perAddress; the others keep what they have already spent.
    if (answerBudgets.size() >= maxAnswerBudgets && answerBudgets.count (address) == 0)
        for (auto it = answerBudgets.begin(); it != answerBudgets.end();)
            it = perAddress.count (it->first) == 0 ? answerBudgets.erase (it) : std::next (it);

    if (answerBudgets.size() >= maxAnswerBudgets && answerBudgets.count (address) == 0)
        return false;

    if (answerBudgets[address].take (answersPerSecond, answerBurst, VornaTime::getMillisecondCounter()))
        return true;

    logOnce ("connect requests are answered at most " + juce::String ((int) answersPerSecond) + " per second",
             sourceAddress);
    return false;
}

WaitingClients::DevicePtr WaitingClients::takeReadyForDeletion (const RscOSCDevice* spare)
{
    // The oldest first, as they were listed.
    auto found = records.end();
    // The map has no order of its own, so every record is looked at: of two ready ones with orders
    // 7 and 3, the one with 3 is taken.
    for (auto it = records.begin(); it != records.end(); ++it)
        if (it->second.device.get() != spare && it->second.device->isReadyForDeletion()
            && (found == records.end() || it->second.order < found->second.order))
            found = it;

    if (found == records.end())
        return {};

    auto device = found->second.device;
    remove (found);
    return device;
}

std::vector<WaitingClients::DevicePtr> WaitingClients::getAll() const
{
    std::vector<const Entry*> entries;
    for (auto& r : records)
        entries.push_back (&r.second);

    std::sort (entries.begin(), entries.end(), [] (auto* a, auto* b) { return a->order < b->order; });

    std::vector<DevicePtr> all;
    for (auto* e : entries)
        all.push_back (e->device);
    return all;
}

void WaitingClients::clear()
{
    // The creation budget, the order counter and the log times carry on across a clear.
    records.clear();
    perAddress.clear();
    answerBudgets.clear();
}

void WaitingClients::remove (std::unordered_map<juce::String, Entry>::iterator it)
{
    const auto address = it->second.address;
    // The entry goes when its count falls from 1 to 0, which also lets mayAnswer prune that
    // address's budget.
    if (auto count = perAddress.find (address); count != perAddress.end() && --count->second <= 0)
        perAddress.erase (count);

    records.erase (it);
}

void WaitingClients::logOnce (const juce::String& bound, const juce::IPAddress& address)
{
    constexpr juce::uint32 repeatAfterMs = 10000;
    const auto now = VornaTime::getMillisecondCounter();

    // The unsigned difference survives the counter's wrap: last logged at 4294967000 and now 704
    // gives 1000 ms, so the line is held back. The key is the bound's text alone, so another
    // address hitting the same bound is held back too.
    if (auto it = lastLogged.find (bound); it != lastLogged.end() && (juce::int32) (now - it->second) < (juce::int32) repeatAfterMs)
        return;

    // Stored only when a line is written; otherwise steady refusals would keep postponing the next
    // one.
    lastLogged[bound] = now;
    VornaLog::write ("WARNING: Client from " + address.toString() + " refused: " + bound);
}
