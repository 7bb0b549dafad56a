// Which vector unit the module's plans see. The module asks
// xwdVectorUnit() (reader/convert/vector_unit.h) when it plans a load; the unit
// test programs are linked with --wrap=xwdVectorUnit, which sends those
// questions here. The answer is the processor's, unless a test forces one
// (vu::Forced) or the test program was started with XWD_TEST_VECTOR_UNIT
// set to `none`, `sse2`, `avx2` or `gfni` (ctest runs the unit tests once more
// with `none` and once with `sse2`, so that every suite covers each path).
#pragma once

#include <cstdint>

#include "module/reader/convert/vector_unit.h"

namespace vu {

// What the processor has, asked of it.
VectorUnit processorUnit();

// The unit the module is told of now.
VectorUnit currentUnit();

// How many times the module has asked, since the program started.
uint32_t questions();

// Forces `unit` for the lifetime of the object.
class Forced {
public:
    explicit Forced(VectorUnit unit);
    ~Forced();
    Forced(const Forced &) = delete;
    Forced &operator=(const Forced &) = delete;

private:
    bool hadForced_;
    VectorUnit previous_;
};

}  // namespace vu
