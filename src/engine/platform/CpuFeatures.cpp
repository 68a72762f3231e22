#include "CpuFeatures.h"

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
        return features;
    }
}

const CpuFeatures& CpuFeatures::get()
{
    static const CpuFeatures features = detect();
    return features;
}
