// The module's vector code in the library's build: decodes each file
// through the C interface on the plain code and again on every vector unit
// the processor has (the module's question answered by
// tests/unit/vector_unit_switch.cpp: linked with --wrap=xwdVectorUnit), and
// checks that each unit gives the plain code's answer and RGB8 rows byte
// for byte.
//
//     vector_rows FILE...
//
// Prints a line for each difference and "N passed, N failed" (one check a
// unit); exit status 1 when any failed.
#include <cstdio>
#include <cstring>
#include <vector>

#include <xwdflt.h>

#include "tests/unit/vector_unit_switch.h"

namespace {

struct Decoded {
    int error = 0;
    std::vector<uint8_t> rgb;
};

Decoded decode(const char *path)
{
    Decoded d;
    xwdflt_file *f = nullptr;
    d.error = xwdflt_open_path(path, &f);
    if (d.error != XWDFLT_OK)
        return d;
    xwdflt_info info;
    d.error = xwdflt_describe(f, &info);
    // A header announcing more than a test file holds is decoded a row at
    // a time: the rows up to the module's error.
    if (d.error == XWDFLT_OK) {
        d.error = xwdflt_decode_rows(
            f, XWDFLT_RGB8,
            [](void *user, uint32_t, const uint8_t *row, size_t bytes) {
                auto *rgb = static_cast<std::vector<uint8_t> *>(user);
                rgb->insert(rgb->end(), row, row + bytes);
                return 0;
            },
            &d.rgb);
    }
    xwdflt_close(f);
    return d;
}

const char *unitName(VectorUnit unit)
{
    switch (unit) {
    case VECTOR_NONE: return "plain";
    case VECTOR_SSE2: return "sse2";
    case VECTOR_AVX2: return "avx2";
    case VECTOR_AVX2_GFNI: return "gfni";
    case VECTOR_AVX512_VBMI: return "avx512";
    }
    return "?";
}

}  // namespace

int main(int argc, char **argv)
{
    const VectorUnit top = vu::processorUnit();
    int passed = 0, failed = 0;
    std::vector<Decoded> plain;
    {
        vu::Forced forced(VECTOR_NONE);
        for (int i = 1; i < argc; i++)
            plain.push_back(decode(argv[i]));
    }
    size_t decodedFiles = 0;
    for (const Decoded &d : plain)
        decodedFiles += d.error == XWDFLT_OK;
    for (uint32_t u = VECTOR_SSE2; u <= (uint32_t)top; u++) {
        vu::Forced forced((VectorUnit)u);
        int differences = 0;
        for (int i = 1; i < argc; i++) {
            Decoded d = decode(argv[i]);
            const Decoded &want = plain[(size_t)i - 1];
            if (d.error != want.error || d.rgb != want.rgb) {
                if (differences++ < 10)
                    std::printf("FAIL  %s: on %s %d (%s), %zu bytes; plain %d (%s), %zu bytes\n", argv[i],
                                unitName((VectorUnit)u), d.error, xwdflt_strerror(d.error), d.rgb.size(), want.error,
                                xwdflt_strerror(want.error), want.rgb.size());
            }
        }
        if (differences == 0) {
            std::printf("ok    %s: the plain code's rows for %d files (%zu decoded)\n", unitName((VectorUnit)u),
                        argc - 1, decodedFiles);
            passed++;
        } else {
            std::printf("FAIL  %s: %d of %d files differ from the plain code\n", unitName((VectorUnit)u), differences,
                        argc - 1);
            failed++;
        }
    }
    // Linked without the switch, the module would ask the processor alone
    // and every "unit" above would be the same code.
    if (vu::questions() == 0) {
        std::printf("FAIL  the module never asked which vector unit to use\n");
        failed++;
    }
    if (top == VECTOR_NONE)
        std::printf("ok    the processor has no vector unit the module uses: the plain code alone\n");
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
