/*
 * Answers the redirected xwdVectorUnit() calls and counts them. Each answer is worked out afresh:
 * a forced unit wins, then the environment, then the processor. Forced objects set the globals
 * that currentUnit() reads.
 */
#include "vector_unit_switch.h"

#include <cstdlib>
#include <cstring>

extern "C" VectorUnit __real_xwdVectorUnit(void);

namespace {

// A separate flag, because VECTOR_NONE is itself a unit a test can force.
bool gForced = false;
VectorUnit gForcedUnit = VECTOR_NONE;
uint32_t gQuestions = 0;

// XWD_TEST_VECTOR_UNIT of the test program, when it names a unit.
bool unitFromEnvironment(VectorUnit *unit)
{
    const char *name = std::getenv("XWD_TEST_VECTOR_UNIT");
    // An empty value is not unset: it matches no name and aborts.
    if (name == nullptr)
        return false;
    if (std::strcmp(name, "none") == 0)
        *unit = VECTOR_NONE;
    else if (std::strcmp(name, "sse2") == 0)
        *unit = VECTOR_SSE2;
    else if (std::strcmp(name, "avx2") == 0)
        *unit = VECTOR_AVX2;
    else if (std::strcmp(name, "gfni") == 0)
        *unit = VECTOR_AVX2_GFNI;
    else if (std::strcmp(name, "avx512") == 0)
        *unit = VECTOR_AVX512_VBMI;
    else
        std::abort(); // a misspelt name would quietly test the default
    return true;
}

}  // namespace

extern "C" VectorUnit __wrap_xwdVectorUnit(void)
{
    // Counted here, so direct calls to currentUnit() add nothing.
    gQuestions++;
    return vu::currentUnit();
}

namespace vu {

VectorUnit processorUnit()
{
    // Plain xwdVectorUnit() would be wrapped too and recurse.
    return __real_xwdVectorUnit();
}

VectorUnit currentUnit()
{
    if (gForced)
        return gForcedUnit;
    VectorUnit unit;
    return unitFromEnvironment(&unit) ? unit : processorUnit();
}

uint32_t questions()
{
    return gQuestions;
}

Forced::Forced(VectorUnit unit) : hadForced_(gForced), previous_(gForcedUnit)
{
    gForced = true;
    gForcedUnit = unit;
}

Forced::~Forced()
{
    // Nested objects must end in reverse order: SSE2 forced inside NONE returns to NONE, then to
    // unforced.
    gForced = hadForced_;
    gForcedUnit = previous_;
}

}  // namespace vu
