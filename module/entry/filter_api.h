/* The module's exported entry points. */
#ifndef XWD_ENTRY_FILTER_API_H
#define XWD_ENTRY_FILTER_API_H

#include "../kernel/abi.h"
#include "../records/status.h"

#if defined(__cplusplus)
extern "C" {
#endif

/* C linkage keeps the exported names unmangled; each filter call takes one untyped request record
   and reports its outcome as the returned status. */
XWDEXPORT int32_t XWDCALL DllMain(void *module, uint32_t reason, void *reserved);
XWDEXPORT FltStatus XWDCALL fltInfo(void *request);
XWDEXPORT FltStatus XWDCALL fltLoad(void *request);
XWDEXPORT FltStatus XWDCALL fltSave(void *request);

#if defined(__cplusplus)
}
#endif

#endif
