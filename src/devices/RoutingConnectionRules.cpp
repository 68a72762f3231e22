/*
 * Decides port pairs by plain index arithmetic and small pair tables, one function for each device
 * type with a matrix of its own. The numbers are positions in the port table of RoutingPorts.cpp,
 * so a change of order there changes the meaning of every rule here. A request passes the override
 * word first, then the range check, then the rule of its type.
 */
#include "RoutingConnectionRules.h"

#include "messaging/MaintenancePasswordStore.h"

namespace
{
    // Port indices of the port table.
    constexpr int lastSourcePort = 38;
    constexpr int lastSinkPort = 39;       // "CUEINPUT7-8" is a sink only

    // The 8-channel block number (1 to 8) of a "3Zizo" port, 0 for any other port.
    int getEngineBlock (int port)
    {
        if (port >= 5 && port <= 8)
            return port - 4;

        // The second group of "3Zizo" ports lies apart in the port table and continues the
        // numbering: port 19 is block 5 and port 22 is block 8.
        if (port >= 19 && port <= 22)
            return port - 14;

        return 0;
    }

    bool isBetween (int port, int first, int last)
    {
        return port >= first && port <= last;
    }

    bool isAllowedOnType400 (int source, int sink)
    {
        // Sinks 5 to 7 are "3Zizo" 1 to 3 and take any source in range, "NONE" included.
        if (isBetween (sink, 5, 7))
            return true;

        if ((source == 5 || source == 6) && isBetween (sink, 9, 16))
            return true;

        // Single pairs as source and sink: { 5, 18 } is "3Zizo 1" to "Analog 2", and { 16, 39 } is
        // "Dante 8" to the cue input.
        static constexpr int pairs[][2] = { { 5, 18 }, { 1, 11 }, { 2, 12 }, { 3, 13 }, { 16, 39 } };

        for (auto& pair : pairs)
            if (source == pair[0] && sink == pair[1])
                return true;

        return false;
    }

    // Dante port k and 3Zizo port k are tied together in either direction, nothing else.
    bool isAllowedOnType2000 (int source, int sink)
    {
        static constexpr int danteToEngine[][2] = { { 9, 5 },   { 10, 6 },  { 11, 7 },  { 12, 8 },
                                                    { 13, 19 }, { 14, 20 }, { 15, 21 }, { 16, 22 } };

        for (auto& pair : danteToEngine)
            if ((source == pair[0] && sink == pair[1]) || (source == pair[1] && sink == pair[0]))
                return true;

        return false;
    }

    // What the interface of a port needs on the 1000 model, as a source or as a sink.
    bool meetsInterfaceCondition (int port, bool asSink, bool madi, bool madi2, bool doubleRate)
    {
        // Ports 23 to 30 are "MADI" 1 to 8, and the upper four drop out at double rate. As a
        // source they need madi; as a sink they need exactly one of the two flags.
        if (isBetween (port, 23, 30))
        {
            if (port >= 27 && doubleRate)
                return false;

            return asSink ? (madi != madi2) : madi;
        }

        // "MADI2" ports serve only as sources and need both flags; here too the upper four drop
        // out at double rate.
        if (isBetween (port, 31, 38))
        {
            if (asSink || (port >= 35 && doubleRate))
                return false;

            return madi && madi2;
        }

        // "Optical" 3 and 4 and "Dante" 5 to 8 are available at single rate only.
        if (isBetween (port, 3, 4) || isBetween (port, 13, 16))
            return ! doubleRate;

        return true;
    }

    // An engine sink block opens with its first input: block 3 needs 8 * 2 + 1 = 17 inputs. An
    // engine source block from 2 up needs 4 users for each block before it, so block 3 needs 8.
    // The user count is tested only when the sink is not an engine port.
    bool isAllowedOnType1000 (int source, int sink, int numberOfInputs, int numberOfUsers,
                              bool madi, bool madi2, int srMode)
    {
        bool allowed = true;

        if (const int sinkBlock = getEngineBlock (sink); sinkBlock > 0)
            allowed = source != sink && numberOfInputs >= 8 * (sinkBlock - 1) + 1;
        else if (const int sourceBlock = getEngineBlock (source); sourceBlock >= 2)
            allowed = numberOfUsers >= 4 * (sourceBlock - 1);

        const bool doubleRate = srMode >= 2;

        return allowed
            && meetsInterfaceCondition (source, false, madi, madi2, doubleRate)
            && meetsInterfaceCondition (sink, true, madi, madi2, doubleRate);
    }
}

bool isMaintenanceOverrideWord (const juce::String& word)
{
    return MaintenancePasswordStore::getInstance().matches (word);
}

bool isRoutingConnectionAllowed (int sourcePort, int sinkPort, int deviceType,
                                 int numberOfInputs, int numberOfUsers,
                                 bool madi, bool madi2, int srMode,
                                 const juce::String& overrideWord)
{
    // Tested before the range check, so a matching word also lets through ports outside the table.
    if (isMaintenanceOverrideWord (overrideWord))
        return true;

    // Compared unsigned, so negative ports count as too large.
    if ((unsigned int) sourcePort > (unsigned int) lastSourcePort
        || (unsigned int) sinkPort > (unsigned int) lastSinkPort)
        return false;

    switch (deviceType)
    {
        case 400:  return isAllowedOnType400 (sourcePort, sinkPort);
        case 2000: return isAllowedOnType2000 (sourcePort, sinkPort);
        case 1000: return isAllowedOnType1000 (sourcePort, sinkPort, numberOfInputs, numberOfUsers,
                                               madi, madi2, srMode);
        default:   return true;
    }
}
