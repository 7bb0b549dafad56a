/* The C interface from a C program: what a caller of xwdflt.h writes.
 *
 *     api_check DUMP.xwd WORKDIR
 *
 * Decodes DUMP.xwd from its name and from memory in RGB8, checks that both
 * give the same rows and that xwdflt_row_bytes sizes them; writes it back
 * as an X11 dump of 24 bits and reads that again; then runs a table of
 * calls that must fail, each with its code and text. Prints one line a
 * check and "N passed, N failed"; exit status 1 when any failed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <xwdflt.h>

/* Changed by check alone; main turns a non-zero failed into exit status 1. */
static int passed, failed;

static void check(int ok, const char *what)
{
    printf("%s  %s\n", ok ? "ok  " : "FAIL", what);
    if (ok)
        passed++;
    else
        failed++;
}

/* The printed line carries the code that came back and its text, not the wanted one, so a FAIL
   line shows what the library answered. */
static void expect(int got, int want, const char *what)
{
    char line[256];
    snprintf(line, sizeof line, "%s: %d (%s)", what, got, xwdflt_strerror(got));
    check(got == want, line);
}

/* Where keep_row puts a decoded picture: pixels needs stride bytes for each row index delivered,
   as keep_row has no height to compare y with. */
struct rows {
    unsigned char *pixels;
    size_t stride;
    unsigned count;
};

static int keep_row(void *user, uint32_t y, const uint8_t *row, size_t bytes)
{
    struct rows *r = user;
    /* A row of another size is neither copied nor counted, so main's test of count against the
       height fails as well. */
    if (bytes != r->stride)
        return 1;
    /* The row goes where its index says, not where the last one ended: with a stride of 32, row 2
       starts at byte 64. */
    memcpy(r->pixels + (size_t)y * r->stride, row, bytes);
    r->count++;
    return 0;
}

/* The caller frees the block. If the file cannot be opened, *size is left as it was, which is why
   main starts it at 0. */
static unsigned char *read_file(const char *path, size_t *size)
{
    FILE *f = fopen(path, "rb");
    unsigned char *data = NULL;
    long n;
    if (f == NULL)
        return NULL;
    /* Each step runs only if the one before succeeded. An empty file stops at n > 0 with data
       still NULL; a full read makes the last test false, which skips the body and keeps data; a
       short read enters it and drops the block. */
    if (fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0 &&
        (data = malloc((size_t)n)) != NULL && fread(data, 1, (size_t)n, f) != (size_t)n) {
        free(data);
        data = NULL;
    }
    *size = data ? (size_t)n : 0;
    fclose(f);
    return data;
}

int main(int argc, char **argv)
{
    xwdflt_file *file = NULL, *memory = NULL;
    xwdflt_info info;
    char out[4096];
    size_t size = 0;
    unsigned char *data;
    if (argc != 3) {
        fprintf(stderr, "usage: api_check DUMP.xwd WORKDIR\n");
        return 2;
    }
    expect(xwdflt_open_path(argv[1], &file), XWDFLT_OK, "open by name");
    expect(xwdflt_describe(file, &info), XWDFLT_OK, "describe");
    check(info.width > 0 && info.height > 0 && strcmp(info.compression, "None") == 0, "a picture, compression None");

    size_t stride = xwdflt_row_bytes(info.width, XWDFLT_RGB8);
    unsigned char *a = calloc(info.height, stride), *b = calloc(info.height, stride);
    expect(xwdflt_decode_image(file, XWDFLT_RGB8, a, stride * info.height), XWDFLT_OK, "decode_image RGB8");
    data = read_file(argv[1], &size);
    expect(xwdflt_open_memory(data, size, &memory), XWDFLT_OK, "open from memory");
    struct rows r = {b, stride, 0};
    expect(xwdflt_decode_rows(memory, XWDFLT_RGB8, keep_row, &r), XWDFLT_OK, "decode_rows RGB8");
    /* b began as zeros, so a black picture would compare equal even with no rows delivered; the
       count rules that out. */
    check(r.count == info.height && memcmp(a, b, stride * info.height) == 0, "name and memory: the same rows");

    snprintf(out, sizeof out, "%s/api_check.xwd", argv[2]);
    /* The picture points into a, which is also the reference for the comparison after reading
       back, so a must outlive both writes. */
    xwdflt_picture picture = {info.width, info.height, XWDFLT_RGB8, a, stride, NULL, 0};
    expect(xwdflt_write_path(out, &picture, XWDFLT_X11, 24), XWDFLT_OK, "write X11 at 24 bits");
    xwdflt_file *again = NULL;
    xwdflt_info info2;
    expect(xwdflt_open_path(out, &again), XWDFLT_OK, "open what was written");
    expect(xwdflt_describe(again, &info2), XWDFLT_OK, "describe it");
    /* Without this the rows left from the memory decode would pass the comparison even if nothing
       were decoded. */
    memset(b, 0, stride * info.height);
    expect(xwdflt_decode_image(again, XWDFLT_RGB8, b, stride * info.height), XWDFLT_OK, "decode it");
    /* The 24 given to the write comes back as 32 file bits per pixel, so 32 is the right value to
       expect here. */
    check(info2.variant == XWDFLT_X11 && info2.file_bits_per_pixel == 32 && memcmp(a, b, stride * info.height) == 0,
          "read back: X11, 32 bits per pixel, the same pixels");
    xwdflt_close(again);

    /* Calls that must fail. */
    xwdflt_file *none = NULL;
    /* From here on out names the missing file; the refused write at 2 bits uses this name too. */
    snprintf(out, sizeof out, "%s/missing.xwd", argv[2]);
    expect(xwdflt_open_path(out, &none), XWDFLT_EOPEN, "open a missing file");
    check(none == NULL, "a failed open gives no file");
    expect(xwdflt_open_path(NULL, &none), XWDFLT_EINVAL, "open a null name");
    expect(xwdflt_open_memory(NULL, 10, &none), XWDFLT_EINVAL, "open null memory of 10 bytes");
    expect(xwdflt_describe(NULL, &info2), XWDFLT_EINVAL, "describe no file");
    /* The same file and buffer succeeded above, so the size is the only thing wrong with this
       call. */
    expect(xwdflt_decode_image(file, XWDFLT_RGB8, a, stride * info.height - 1), XWDFLT_EBUFFER,
           "decode into a buffer a byte short");
    expect(xwdflt_decode_rows(file, XWDFLT_RGB8, NULL, NULL), XWDFLT_EINVAL, "decode with no row callback");
    expect(xwdflt_write_path(out, &picture, XWDFLT_X11, 2), XWDFLT_EDEPTH, "write at 2 bits");
    /* The three zero bytes are the single pixel. The array has 15 bytes with the string's own
       terminator, so sizeof text - 1 passes 14. */
    static const unsigned char text[] = "P6\n1 1\n255\n\0\0\0";
    /* Opening succeeds on bytes that are not a dump; the format is refused only by describe, so
       this handle has to be closed. */
    expect(xwdflt_open_memory(text, sizeof text - 1, &none), XWDFLT_OK, "open a PPM from memory");
    expect(xwdflt_describe(none, &info2), XWDFLT_EFORMAT, "describe it: not an XWD file");
    xwdflt_close(none);
    check(strcmp(xwdflt_strerror(-5), "unknown error") == 0, "the text of a code not listed");
    /* There is no result to check: the program only has to get past this call. */
    xwdflt_close(NULL);

    /* The handle is closed before data is freed, so the order holds whether or not the library
       keeps using the caller's bytes. */
    xwdflt_close(memory);
    xwdflt_close(file);
    free(data);
    free(a);
    free(b);
    printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
