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

/* The records the module shares with its host, and the file offsets of
 * its kernel.
 *
 * The host ABI (the DLL and the i386 .so) is ILP32: every field of a
 * record is a 32-bit word, pointers included, at the fixed offsets, and the
 * kernel seeks with 32-bit signed offsets.
 *
 * The 64-bit library (library/) hosts the same module itself, with a kernel
 * of its own: there every 32-bit slot of a record is a pointer-sized slot
 * (the offsets of the host ABI scaled by XWD_SLOT), and file offsets are 64
 * bits. Its tree defines XWD_LIBRARY_HOST. */
#if defined(XWD_LIBRARY_HOST)
#define XWD_SLOT_BYTES 8u
static_assert(sizeof(void *) == XWD_SLOT_BYTES, "the library's records hold the platform's pointers");
typedef int64_t KrnOffset;
#define KRN_OFFSET_MAX INT64_MAX
#else
#define XWD_SLOT_BYTES 4u
static_assert(sizeof(void *) == 4, "the host ABI is ILP32: pointers are 32 bits");
static_assert(sizeof(int) == 4 && sizeof(long) == 4, "the host ABI is ILP32");
static_assert(sizeof(uintptr_t) == 4, "the host ABI is ILP32");
typedef int32_t KrnOffset;
#define KRN_OFFSET_MAX INT32_MAX
#endif

/* The offset of a record field given at its host-ABI offset: the same in
 * the host ABI, each 32-bit slot widened to a pointer's in the library. */
#define XWD_SLOT(offset) ((offset) / 4u * XWD_SLOT_BYTES + (offset) % 4u)

#endif
