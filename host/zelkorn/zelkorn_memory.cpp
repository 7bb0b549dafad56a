// Memory of the kernel stand-in: the C heap.
#include <cstdlib>

#include "zelkorn_host.h"

extern "C" {

XWDEXPORT void *XWDCALL krnAlloc(uint32_t size)
{
    return std::malloc(size ? static_cast<size_t>(size) : 1u);
}

XWDEXPORT void XWDCALL krnFree(void *block)
{
    std::free(block);
}

} // extern "C"
