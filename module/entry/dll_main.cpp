#include "filter_api.h"

// Load and unload notification: nothing to set up or tear down.
// On Windows this is the image's entry point (the link sets it, with no C
// runtime start-up), so the loader calls it directly: the module keeps no
// data, no TLS and no heap of its own, and DllMain has nothing to prepare.
extern "C" int32_t XWDCALL DllMain(void *module, uint32_t reason, void *reserved)
{
    (void)module;
    (void)reason;
    (void)reserved;
    return 1;
}
