#include "filter_api.h"

/* Load and unload notification: nothing to set up or tear down. */
int32_t XWDCALL DllMain(void *module, uint32_t reason, void *reserved)
{
    (void)module;
    (void)reason;
    (void)reserved;
    return 1;
}
