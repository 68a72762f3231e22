#include "ThreadPriority.h"

#if defined(__linux__)
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

bool VornaPlatform::setCallingThreadToLowestPriority()
{
   #if defined(__linux__)
    // On Linux the nice value is per thread when set for the thread's own id.
    const auto threadId = (id_t) syscall (SYS_gettid);
    return setpriority (PRIO_PROCESS, threadId, 19) == 0;
   #else
    return false;
   #endif
}
