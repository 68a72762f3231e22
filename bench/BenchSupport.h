#pragma once

// What every benchmark here shares: CPU clocks, the median of repeated runs and the one
// line per figure, "name: ours X unit, reference Y unit, ratio Z".

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench
{
    inline double cpuSeconds (clockid_t clock)
    {
        timespec t {};
        clock_gettime (clock, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    // This thread's CPU time, and the whole process's (helper threads included).
    inline double threadSeconds() { return cpuSeconds (CLOCK_THREAD_CPUTIME_ID); }
    inline double processSeconds() { return cpuSeconds (CLOCK_PROCESS_CPUTIME_ID); }

    // The CPU time of another thread of this process (a framework thread's id is its pthread).
    inline double threadSecondsOf (void* frameworkThreadId)
    {
        clockid_t clock {};
        if (frameworkThreadId == nullptr || pthread_getcpuclockid ((pthread_t) frameworkThreadId, &clock) != 0)
            return 0.0;
        return cpuSeconds (clock);
    }

    inline double median (std::vector<double> values)
    {
        if (values.empty())
            return 0.0;
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }

    // The median over runs of the CPU time of one call of work, each run timing calls calls.
    template <typename Work>
    double secondsPerCall (int runs, int calls, Work&& work, double (*clock)() = threadSeconds)
    {
        std::vector<double> perCall;
        for (int run = 0; run < runs; ++run)
        {
            const double start = clock();
            for (int c = 0; c < calls; ++c)
                work();
            perCall.push_back ((clock() - start) / calls);
        }
        return median (perCall);
    }

    inline void printLine (const char* name, double ours, double reference, const char* unit)
    {
        std::printf ("%s: ours %.3f %s, reference %.3f %s, ratio %.3f\n", name, ours, unit, reference, unit,
                     reference > 0.0 ? ours / reference : 0.0);
        std::fflush (stdout);
    }
}
