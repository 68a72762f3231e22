#include "CpuFeatures.h"

#include <cstdlib>
#include <cstring>

namespace
{
    CpuFeatures detect()
    {
        CpuFeatures features;
       #if (defined (__GNUC__) || defined (__clang__)) && (defined (__x86_64__) || defined (__i386__))
        __builtin_cpu_init();
        features.avx2WithFma = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
        features.avx512 = features.avx2WithFma && __builtin_cpu_supports ("avx512f");
       #endif
        // Other compilers and processors (the Windows body asks __cpuidex) run the portable kernels.

        // VORNA_CPU_KERNELS=portable or avx2 holds the kernels below what the processor runs,
        // so that one machine can test every variant of the engine.
        if (const auto* limit = std::getenv ("VORNA_CPU_KERNELS"))
        {
            if (std::strcmp (limit, "portable") == 0)
                features.avx2WithFma = false;
            if (std::strcmp (limit, "portable") == 0 || std::strcmp (limit, "avx2") == 0)
                features.avx512 = false;
        }
        return features;
    }
}

const CpuFeatures& CpuFeatures::get()
{
    static const CpuFeatures features = detect();
    return features;
}
