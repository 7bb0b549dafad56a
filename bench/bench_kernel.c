/* The kernel operations over in-memory files: reads copy from the file's
 * bytes, writes append into a buffer kept between runs, so repeated saves
 * of the same size allocate nothing after the first. */
#include "bench_kernel.h"

#include <stdlib.h>
#include <string.h>

#include "../kernel/zelkorn.h"

#define BK_FILES 16
#define BK_HANDLES 16

/* An empty name marks a free slot. Once `owned` is set, reads use it in place of `data`; `size`
   counts the bytes in use, while `capacity` describes `owned` alone. */
typedef struct BkFile {
    char name[256];
    const uint8_t *data; /* input files */
    uint8_t *owned;      /* files written */
    uint32_t size, capacity;
} BkFile;

typedef struct BkHandle {
    BkFile *file; /* NULL: free */
    uint32_t position;
    int writable;
} BkHandle;

static BkFile bkFiles[BK_FILES];
static BkHandle bkHandles[BK_HANDLES];
/* Successful krnAlloc calls minus krnFree calls. bkReset leaves it alone, so a block not released
   in one benchmark still counts in the later ones. */
static int32_t bkBlocks;
/* Room for 256 entries of 4 bytes, the most that krnPaletteFromTable accepts. */
static uint8_t bkPaletteStore[1024];

static BkFile *findFile(const char *name)
{
    for (int i = 0; i < BK_FILES; i++)
        if (bkFiles[i].name[0] != '\0' && strcmp(bkFiles[i].name, name) == 0)
            return &bkFiles[i];
    return NULL;
}

static BkFile *newFile(const char *name)
{
    for (int i = 0; i < BK_FILES; i++) {
        if (bkFiles[i].name[0] == '\0') {
            /* Copying at most 255 characters leaves the last byte at the zero that static storage
               or bkReset gave it, so the name stays terminated. */
            strncpy(bkFiles[i].name, name, sizeof bkFiles[i].name - 1);
            return &bkFiles[i];
        }
    }
    return NULL;
}

void bkAddFile(const char *name, const uint8_t *data, uint32_t size)
{
    BkFile *f = findFile(name);
    if (f == NULL)
        f = newFile(name);
    if (f == NULL)
        return;
    f->data = data;
    f->size = size;
}

const uint8_t *bkFileData(const char *name, uint32_t *size)
{
    BkFile *f = findFile(name);
    *size = f ? f->size : 0;
    /* A pointer to written bytes holds until krnWrite grows the buffer or bkReset frees it. */
    return f ? (f->owned ? f->owned : f->data) : NULL;
}

void bkReset(void)
{
    /* The buffers go first, because the memset wipes the pointers to them. */
    for (int i = 0; i < BK_FILES; i++)
        free(bkFiles[i].owned);
    memset(bkFiles, 0, sizeof bkFiles);
    memset(bkHandles, 0, sizeof bkHandles);
}

uint32_t bkOpenHandles(void)
{
    uint32_t n = 0;
    for (int i = 0; i < BK_HANDLES; i++)
        n += bkHandles[i].file != NULL;
    return n;
}

int32_t bkLiveBlocks(void)
{
    return bkBlocks;
}

/* Gives NULL for a number out of range or a closed handle, which the operations below turn into
   -1. */
static BkHandle *handleOf(int32_t h)
{
    return h >= 0 && h < BK_HANDLES && bkHandles[h].file ? &bkHandles[h] : NULL;
}

int32_t XWDCALL krnOpen(const char *fileName, int32_t flags, int32_t permission)
{
    (void)permission;
    if (fileName == NULL)
        return -1;
    BkFile *f = findFile(fileName);
    if (f == NULL && (flags & KRN_O_CREAT))
        f = newFile(fileName);
    if (f == NULL)
        return -1;
    /* A written buffer and its capacity survive truncation for the next save to refill; an input
       file's bytes belong to the caller and are just let go. */
    if (flags & KRN_O_TRUNC) {
        if (f->owned == NULL)
            f->data = NULL;
        f->size = 0;
    }
    for (int32_t h = 0; h < BK_HANDLES; h++) {
        if (bkHandles[h].file == NULL) {
            bkHandles[h].file = f;
            bkHandles[h].position = 0;
            bkHandles[h].writable = (flags & KRN_O_RDWR) != 0;
            return h;
        }
    }
    return -1;
}

int32_t XWDCALL krnClose(int32_t handle)
{
    BkHandle *h = handleOf(handle);
    if (h == NULL)
        return -1;
    h->file = NULL;
    return 0;
}

int32_t XWDCALL krnRead(int32_t handle, void *buffer, uint32_t count)
{
    BkHandle *h = handleOf(handle);
    if (h == NULL)
        return -1;
    const uint8_t *bytes = h->file->owned ? h->file->owned : h->file->data;
    /* A seek may leave the position past the end. Testing first keeps the unsigned subtraction
       from wrapping, and such a read returns 0. */
    uint32_t avail = h->position < h->file->size ? h->file->size - h->position : 0;
    uint32_t n = count < avail ? count : avail;
    if (n)
        memcpy(buffer, bytes + h->position, n);
    h->position += n;
    return (int32_t)n;
}

int32_t XWDCALL krnSeek(int32_t handle, int32_t offset, int32_t origin)
{
    BkHandle *h = handleOf(handle);
    if (h == NULL || offset < 0 || origin != 0)
        return -1;
    /* The position may lie beyond the file's size; the file itself grows when a write follows. */
    h->position = (uint32_t)offset;
    return offset;
}

int32_t XWDCALL krnWrite(int32_t handle, const void *buffer, uint32_t count)
{
    BkHandle *h = handleOf(handle);
    if (h == NULL || !h->writable)
        return -1;
    BkFile *f = h->file;
    /* Added in 64 bits so that a large count cannot wrap round below the limit. The limit also
       means the doubling below stops at 0x80000000 at the latest, which still fits 32 bits. */
    uint64_t end = (uint64_t)h->position + count;
    if (end > 0x7FFFFFFFu)
        return -1;
    if (end > f->capacity) {
        /* For an end of 200000, a first buffer goes from 65536 through 131072 to 262144 bytes. */
        uint32_t cap = f->capacity ? f->capacity : 65536u;
        while (cap < end)
            cap *= 2u;
        uint8_t *p = (uint8_t *)realloc(f->owned, cap);
        if (p == NULL)
            return -1;
        f->owned = p;
        f->capacity = cap;
    }
    /* The buffer may still hold bytes from before a truncation, so a gap left by a seek is
       cleared: with size 100 and position 160, bytes 100 to 159 become zero. */
    if (h->position > f->size)
        memset(f->owned + f->size, 0, h->position - f->size);
    memcpy(f->owned + h->position, buffer, count);
    h->position = (uint32_t)end;
    if (end > f->size)
        f->size = (uint32_t)end;
    return (int32_t)count;
}

void *XWDCALL krnAlloc(uint32_t size)
{
    /* At least one byte is requested, so that NULL means failure even for size 0. */
    void *p = malloc(size ? size : 1u);
    bkBlocks += p != NULL;
    return p;
}

void XWDCALL krnFree(void *block)
{
    bkBlocks--;
    free(block);
}

/* Palettes: one store, good for one load at a time; the host never reads
 * it here. */
KrnPalette XWDCALL krnGreyPalette(int32_t bits)
{
    return bits >= 1 && bits <= 8 ? bkPaletteStore : NULL;
}

KrnPalette XWDCALL krnColorPalette(int32_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 ? bkPaletteStore : NULL;
}

KrnPalette XWDCALL krnPaletteFromTable(const void *table, int32_t count)
{
    if (count < 0 || count > 256)
        return NULL;
    if (count > 0)
        memcpy(bkPaletteStore, table, (size_t)count * 4u);
    return bkPaletteStore;
}

int32_t XWDCALL krnSetBitmapPalette(void *bitmap, KrnPalette palette, int32_t count)
{
    (void)bitmap;
    (void)palette;
    (void)count;
    return 0;
}
