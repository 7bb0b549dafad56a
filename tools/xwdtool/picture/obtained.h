// The one place where the standard library's failure to obtain memory
// becomes `false`. Errors in the tool are values (false with a reason);
// what the library throws when memory runs out is turned into one here.
#pragma once

#include <new>

namespace xwdtool {

// Runs `obtain`, which sizes containers or makes objects; false when the
// memory cannot be had.
template <class Obtain> bool obtained(Obtain &&obtain)
{
    try {
        obtain();
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace xwdtool
