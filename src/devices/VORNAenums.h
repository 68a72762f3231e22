#pragma once

// The codes and states that the device configuration and its callers share.

// Device-type codes of the processor models.
namespace VORNAdeviceType
{
    constexpr int demoMode = 200;         // the application's own, in-process unit
    constexpr int sulm = 400;             // small fixed-matrix processor
    constexpr int gorvel = 1000;          // main fixed-matrix processor
    constexpr int xjq = 2000;             // mixing-interface card
    constexpr int wemberast = 3000;       // large processor, first engine
    constexpr int wemberastEngineB = 4000; // large processor, second engine
    constexpr int tirne = 5000;           // processor with a limit on active inputs
    constexpr int lostrepane = 6000;      // personal mixer
}

// How far a requested routing is already connected in a routing table.
enum RoutingConnectionState : int
{
    NOTCONNECTED = 0,
    PARTIALLYCONNECTED = 1,
    FULLYCONNECTED = 2,
    LINEARCONNECTED = 3
};
