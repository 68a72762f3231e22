#pragma once

// The vector instruction sets of the processor this program runs on, asked once.
struct CpuFeatures
{
    bool avx2WithFma = false;  // 256-bit vectors with fused multiply-add
    bool avx512 = false;       // 512-bit vectors (foundation set) with masks

    static const CpuFeatures& get();
};
