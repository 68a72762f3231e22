/*
 * Stores each routing with its overlay mark cleared and reports success.
 */
#include "Router.h"

bool DummyRouter::connect (RoutingObject routing, bool)
{
    routing.Overlay = false;
    connections.add (routing);
    return true;
}
