// The vector instructions a row routine may use, asked of the processor
// when a load is planned. The baseline is i686: SSE2, AVX2, GFNI and AVX-512
// code is compiled for its own functions only (XWD_SSE2, XWD_AVX2,
// XWD_AVX512; the GFNI merges in merge_planes_avx2_body.h) and runs only
// when the processor has it. The module keeps no state, so every plan asks again (one cpuid).
#ifndef XWD_READER_VECTOR_UNIT_H
#define XWD_READER_VECTOR_UNIT_H

#include <stdint.h>

// In order: a unit has the instructions of those before it.
enum VectorUnit : uint32_t {
    VECTOR_NONE = 0, // plain i686 code
    VECTOR_SSE2 = 1,
    VECTOR_AVX2 = 2, // with the system saving the 256-bit registers
    VECTOR_AVX2_GFNI = 3, // AVX2 and the GFNI affine byte transform (8 x 8 bit transposes)
    VECTOR_AVX512_VBMI = 4 // and AVX-512 with its byte permutes (VBMI: 128-entry byte tables
                           // looked up 64 at a time), the system saving the 512-bit and mask registers
};

// Defined alone in vector_unit.cpp and called only from other files, so
// that a test program can put its own answer in its place at link time
// (GNU ld --wrap); the module itself has no switch.
extern "C" VectorUnit xwdVectorUnit(void);

#if defined(__GNUC__) && defined(__i386__)
#define XWD_HAS_SSE2_CODE 1
// Functions holding SSE2 code. The entry of such code, called from code
// compiled for i686 (and on Windows from hosts that keep the stack aligned
// to 4 bytes only), realigns its stack before it spills a vector.
#define XWD_SSE2 __attribute__((target("sse2")))
#define XWD_SSE2_ENTRY __attribute__((target("sse2"), force_align_arg_pointer, noinline))
#define XWD_AVX2 __attribute__((target("avx2")))
#define XWD_AVX2_ENTRY __attribute__((target("avx2"), force_align_arg_pointer, noinline))
#define XWD_AVX512_TARGET "avx2,avx512f,avx512bw,avx512vbmi"
#define XWD_AVX512 __attribute__((target(XWD_AVX512_TARGET)))
#define XWD_AVX512_ENTRY __attribute__((target(XWD_AVX512_TARGET), force_align_arg_pointer, noinline))
#else
#define XWD_HAS_SSE2_CODE 0
#endif

#endif
