/* Palette objects of the kernel stand-in: a count and a table of 4-byte
 * entries (blue, green, red, 0). */
#include <stdlib.h>
#include <string.h>

#include "../../entry/host_record.h"
#include "zelkorn_host.h"

/* newPalette writes this mark and asPalette checks it; a little-endian machine stores its bytes in
   memory in the order Z, P, A, L. */
#define ZK_PALETTE_MAGIC 0x4C41505Au /* "ZPAL" */

/* Header and entries share one heap block, so a single free releases both, and a pointer into the
   entries lasts only as long as the palette. */
typedef struct ZkPalette {
    uint32_t magic;
    int32_t count;
    uint8_t entries[]; /* count * 4 bytes */
} ZkPalette;

/* The 16 classic VGA colours, red, green, blue. */
static const uint8_t VGA16_RGB[16][3] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};

/* A count of 0 is valid and gives a bare header. The upper limit keeps the entries within 262144
   bytes. */
static ZkPalette *newPalette(int32_t count)
{
    if (count < 0 || count > 0x10000)
        return NULL;
    ZkPalette *p = (ZkPalette *)calloc(1, sizeof(ZkPalette) + (size_t)count * 4u);
    if (p == NULL)
        return NULL;
    p->magic = ZK_PALETTE_MAGIC;
    p->count = count;
    return p;
}

/* Takes red first but stores blue first. The index is not checked, so i must be below the count
   given to newPalette. */
static void setEntry(ZkPalette *p, int32_t i, uint8_t r, uint8_t g, uint8_t b)
{
    p->entries[i * 4 + 0] = b;
    p->entries[i * 4 + 1] = g;
    p->entries[i * 4 + 2] = r;
    p->entries[i * 4 + 3] = 0;
}

KrnPalette XWDCALL krnGreyPalette(int32_t bits)
{
    /* With 0 bits n would be 1, and the division by n - 1 below would be by zero. */
    if (bits < 1 || bits > 8)
        return NULL;
    int32_t n = 1 << bits;
    ZkPalette *p = newPalette(n);
    if (p == NULL)
        return NULL;
    for (int32_t i = 0; i < n; i++) {
        /* Adding half the divisor rounds to nearest: for 3 bits, entry 2 is (510 + 3) / 7 = 73,
           where plain division gives 72. */
        uint8_t v = (uint8_t)((i * 255 + (n - 1) / 2) / (n - 1));
        setEntry(p, i, v, v, v);
    }
    return p;
}

KrnPalette XWDCALL krnColorPalette(int32_t bits)
{
    ZkPalette *p;
    if (bits == 1) {
        if ((p = newPalette(2)) == NULL)
            return NULL;
        setEntry(p, 0, 0, 0, 0);
        setEntry(p, 1, 255, 255, 255);
    } else if (bits == 4) {
        if ((p = newPalette(16)) == NULL)
            return NULL;
        for (int32_t i = 0; i < 16; i++)
            setEntry(p, i, VGA16_RGB[i][0], VGA16_RGB[i][1], VGA16_RGB[i][2]);
    } else if (bits == 8) {
        /* A 6x6x6 colour cube, then a grey ramp over the last 40 entries. */
        if ((p = newPalette(256)) == NULL)
            return NULL;
        int32_t i = 0;
        /* The nesting makes the index r * 36 + g * 6 + b: entry 51 is r 1, g 2, b 3, with channel
           values 51, 102 and 153. */
        for (int32_t r = 0; r < 6; r++)
            for (int32_t g = 0; g < 6; g++)
                for (int32_t b = 0; b < 6; b++)
                    setEntry(p, i++, (uint8_t)(r * 51), (uint8_t)(g * 51), (uint8_t)(b * 51));
        /* i carries on from 216, where the cube stopped, while k runs from 0 to 39; k = 20 gives
           (5100 + 19) / 39 = 131. */
        for (int32_t k = 0; i < 256; i++, k++) {
            uint8_t v = (uint8_t)((k * 255 + 19) / 39);
            setEntry(p, i, v, v, v);
        }
    } else {
        return NULL;
    }
    return p;
}

KrnPalette XWDCALL krnPaletteFromTable(const void *table, int32_t count)
{
    if (count < 0 || (count > 0 && table == NULL))
        return NULL;
    ZkPalette *p = newPalette(count);
    if (p == NULL)
        return NULL;
    /* The table must already be in blue, green, red order at 4 bytes an entry; the fourth byte is
       kept as the caller set it. */
    if (count > 0)
        memcpy(p->entries, table, (size_t)count * 4u);
    return p;
}

static ZkPalette *asPalette(KrnPalette palette)
{
    ZkPalette *p = (ZkPalette *)palette;
    return (p != NULL && p->magic == ZK_PALETTE_MAGIC) ? p : NULL;
}

int32_t XWDCALL krnSetBitmapPalette(void *bitmap, KrnPalette palette, int32_t count)
{
    if (bitmap == NULL)
        return -1;
    ZkPalette *old = asPalette(recGetPtr(bitmap, HOSTBMP_PALETTE));
    /* Setting the palette the bitmap already has must not free it, since the record goes on
       pointing at it. */
    if (old != NULL && old != palette)
        zkPaletteRelease(old);
    recSetU32(bitmap, HOSTBMP_PALETTE, (uint32_t)(uintptr_t)palette);
    recSetU32(bitmap, HOSTBMP_PALETTE_COUNT, (uint32_t)count);
    return 1;
}

int32_t XWDCALL zkPaletteSize(KrnPalette palette)
{
    ZkPalette *p = asPalette(palette);
    return p ? p->count : 0;
}

const uint8_t *XWDCALL zkPaletteEntries(KrnPalette palette)
{
    ZkPalette *p = asPalette(palette);
    return p ? p->entries : NULL;
}

void XWDCALL zkPaletteRelease(KrnPalette palette)
{
    ZkPalette *p = asPalette(palette);
    if (p != NULL) {
        p->magic = 0;
        free(p);
    }
}
