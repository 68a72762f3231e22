#pragma once

// The calling thread's scheduling priority, for threads that the framework did not
// create as its own (a high-resolution timer's thread, for example).
namespace VornaPlatform
{
    // Gives the calling thread the lowest priority the platform offers a normal process;
    // false when the platform refused.
    bool setCallingThreadToLowestPriority();
}
