/* The 32-bit host ABI shared by the module, the kernel and the host. */
#ifndef XWD_KERNEL_ABI_H
#define XWD_KERNEL_ABI_H

#include <assert.h>
#include <stdint.h>

/* Calling convention of the entry points, the kernel operations and the
 * host callbacks: the Win32 convention (callee pops) on Windows, the
 * platform default elsewhere. This is the only place that says so. */
#if defined(_WIN32)
#define XWDCALL __stdcall
#else
#define XWDCALL
#endif

/* Symbols the Linux module exports by name; on Windows the .def file
 * decides what is exported. */
#if defined(_WIN32)
#define XWDEXPORT
#else
#define XWDEXPORT __attribute__((visibility("default")))
#endif

#if defined(__cplusplus)
#define XWD_EXTERN_C extern "C"
#else
#define XWD_EXTERN_C
#endif

/* Every record the host shares holds 32-bit pointers and 32-bit numbers. */
static_assert(sizeof(void *) == 4, "the host ABI is ILP32: pointers are 32 bits");
static_assert(sizeof(int) == 4 && sizeof(long) == 4, "the host ABI is ILP32");
static_assert(sizeof(uintptr_t) == 4, "the host ABI is ILP32");

#endif
