#include "vector_unit.h"

#if XWD_HAS_SSE2_CODE
#include <cpuid.h>
#endif

#if XWD_HAS_SSE2_CODE
namespace {

// AVX2 needs the processor's AVX and AVX2, and a system that saves the
// 256-bit registers on a task switch (OSXSAVE, and XCR0 with the SSE and
// AVX state).
bool hasAvx2(unsigned leaf1ecx)
{
    const unsigned osxsave = 1u << 27, avx = 1u << 28;
    if ((leaf1ecx & (osxsave | avx)) != (osxsave | avx))
        return false;
    unsigned xcr0 = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0u));
    if ((xcr0 & 6u) != 6u)
        return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid_count(7u, 0u, &a, &b, &c, &d) && (b & bit_AVX2) != 0u;
}

// GFNI in its VEX form, beside AVX2.
bool hasGfni()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid_count(7u, 0u, &a, &b, &c, &d) && (c & bit_GFNI) != 0u;
}

// AVX-512 Foundation, its byte and word instructions (BW) and VBMI's byte
// permutes, with a system that saves the opmask and 512-bit registers
// (XCR0 bits 5 to 7 beside the SSE and AVX state).
bool hasAvx512Vbmi()
{
    unsigned xcr0 = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0u));
    if ((xcr0 & 0xE6u) != 0xE6u)
        return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid_count(7u, 0u, &a, &b, &c, &d) && (b & bit_AVX512F) != 0u && (b & bit_AVX512BW) != 0u &&
           (c & bit_AVX512VBMI) != 0u;
}

} // namespace
#endif

extern "C" VectorUnit xwdVectorUnit(void)
{
#if XWD_HAS_SSE2_CODE
    // __get_cpuid checks first that the processor has cpuid at all.
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1u, &a, &b, &c, &d) || (d & bit_SSE2) == 0u)
        return VECTOR_NONE;
    if (!hasAvx2(c))
        return VECTOR_SSE2;
    if (!hasGfni())
        return VECTOR_AVX2;
    return hasAvx512Vbmi() ? VECTOR_AVX512_VBMI : VECTOR_AVX2_GFNI;
#else
    return VECTOR_NONE;
#endif
}
