/* Memory of the kernel stand-in. */
#include <stdlib.h>

#include "zelkorn_host.h"

void *XWDCALL krnAlloc(uint32_t size)
{
    return malloc(size ? (size_t)size : 1u);
}

void XWDCALL krnFree(void *block)
{
    free(block);
}
