#pragma once

// The numbers every floor shares about a client: the user modes that rank its rights (a
// musician on one mix up to the installer's maintenance mode and a remote controller), and
// the client types that clients announce with their identity.
namespace ClientModes
{
    constexpr int musicianMode = 10;
    constexpr int personalMode = 20;
    constexpr int showMode = 30;
    constexpr int engineerMode = showMode; // the monitor engineer works in Show mode
    constexpr int adminMode = 40;
    constexpr int maintenanceMode = 45;
    constexpr int remoteMode = 90;

    constexpr int applicationType = 200;     // this application and its in-process unit
    constexpr int controlSurfaceType = 6000; // the personal mixer
}
