#pragma once

#include "RoutingObject.h"

#include <juce_core/juce_core.h>

// What a device configuration drives the audio routing hardware through. A configuration
// never owns its router; it only relays the router's answers.
class Router
{
public:
    virtual ~Router() = default;

    virtual bool isMasterClockAllowed (juce::String interfaceName) = 0;

    // One hardware connection; false when the hardware refuses it.
    virtual bool connect (RoutingObject routing, bool batch) = 0;

    virtual bool setClockSource (juce::String interfaceName) = 0;
    virtual int getNumberOfSinkChannels (juce::String interfaceName) = 0;
    virtual int getNumberOfSourceChannels (juce::String interfaceName) = 0;
    virtual juce::StringArray getInterfaceNames() = 0;

    // Writes the hardware's current connections to the log.
    virtual void logRoutings() = 0;

    // Sends the connections deferred during a batch.
    virtual void flush() {}

    // What the hardware control asks of a unit's router; the bodies answer as hardware that
    // is ready, locked and needs no set-up.
    virtual bool isReady() { return true; }
    virtual void open() {}
    virtual void setSampleRateFactor (int) {}
    virtual void enableMadi() {}
    virtual void setMadiChannelCount (int) {}
    virtual void setMadiMode (int, int) {}
    virtual void setDirections (int) {}
    virtual bool isCurrentClockSourceLocked() { return true; }
    virtual int getMajorVersion() { return 0; }
    virtual int getMinorVersion() { return 0; }
};

// The do-nothing router of the self-tests: it accepts everything and records every
// connection (as a main routing) in its own table.
class DummyRouter : public Router
{
public:
    bool isMasterClockAllowed (juce::String) override { return true; }
    bool connect (RoutingObject routing, bool batch) override;
    bool setClockSource (juce::String) override { return true; }
    int getNumberOfSinkChannels (juce::String) override { return 128; }
    int getNumberOfSourceChannels (juce::String) override { return 128; }
    juce::StringArray getInterfaceNames() override { return {}; }
    void logRoutings() override {}

    RoutingTable connections;
};
