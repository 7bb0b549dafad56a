#include "vector_unit.h"

#if XWD_HAS_SSE2_CODE
#include <cpuid.h>
#endif

extern "C" VectorUnit xwdVectorUnit(void)
{
#if XWD_HAS_SSE2_CODE
    // __get_cpuid checks first that the processor has cpuid at all.
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1u, &a, &b, &c, &d) && (d & bit_SSE2) != 0u)
        return VECTOR_SSE2;
#endif
    return VECTOR_NONE;
}
