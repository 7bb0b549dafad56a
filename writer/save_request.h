/* SaveRequest, HostBitmap, the palette block and the save callbacks. */
#ifndef XWD_WRITER_SAVE_REQUEST_H
#define XWD_WRITER_SAVE_REQUEST_H

#include "../entry/host_record.h"
#include "../entry/status.h"
#include "../kernel/abi.h"

/* SaveRequest; the three callback fields are unaligned. */
#define SAVEREQ_FILE_NAME 0x00u
#define SAVEREQ_BITMAP 0x04u
#define SAVEREQ_BITS_PER_PIXEL 0x08u
#define SAVEREQ_FORMAT 0x0Cu
/* Prepare and release get this field's address, while each row fetch gets its current value, read
   again for every row. */
#define SAVEREQ_SAVE_FLAGS 0x10u
#define SAVEREQ_CALLBACK_DATA1 0x14u
#define SAVEREQ_CALLBACK_DATA2 0x18u
/* The callback pointers take 4 bytes each and follow one another: 0x69E, 0x6A2, 0x6A6. */
#define SAVEREQ_PREPARE_CALLBACK 0x69Eu
#define SAVEREQ_RELEASE_CALLBACK 0x6A2u
#define SAVEREQ_FETCH_ROWS_CALLBACK 0x6A6u

#define SAVEFLAG_SAVING 0x1000u

/* HostBitmap fields the save path reads. */
#define BITMAP_WIDTH 0x0Cu
#define BITMAP_HEIGHT 0x10u
#define BITMAP_BITS_PER_PIXEL 0x14u
/* Read from the prepared bitmap, while height and orientation are read from the request's own
   bitmap. */
#define BITMAP_BYTES_PER_LINE 0x18u
/* For a bottom-up bitmap the row indices are fetched in reverse: a height of 3 gives 2, 1, 0, so
   the top row is still written first. */
#define BITMAP_ORIENTATION 0x30u

/* Palette block: 4-byte entries (blue, green, red, unused) from byte 8. */
#define PALETTE_BLOCK_FIRST_ENTRY 8u

/* A result below 1 is a failure, and fltSave returns it unchanged as its status. */
typedef int32_t(XWDCALL *PrepareCallback)(void *bitmap, void **preparedBitmap, int32_t targetBits,
                                          uint32_t *saveFlags, void **rowBuffer, uint32_t rowCount,
                                          uint32_t callbackData1, uint32_t callbackData2, void **paletteBlock);
typedef int32_t(XWDCALL *ReleaseCallback)(void *bitmap, void **preparedBitmap, uint32_t *saveFlags,
                                          void **rowBuffer, void **paletteBlock);
/* Fills rowBuffer with rowCount rows from rowIndex; the save path asks for one row a call. */
typedef int32_t(XWDCALL *FetchRowsCallback)(void *bitmap, void *preparedBitmap, void *rowBuffer, uint32_t rowIndex,
                                            uint32_t rowCount, uint32_t saveFlags, uint32_t callbackData1,
                                            uint32_t callbackData2, void *paletteBlock);

static inline int32_t saveRequestBitsPerPixel(const void *request)
{
    return recGetI32(request, SAVEREQ_BITS_PER_PIXEL);
}

static inline void *saveRequestBitmap(const void *request)
{
    return recGetPtr(request, SAVEREQ_BITMAP);
}

/* saveFlags is the one field the module writes. */
static inline void setSavingFlag(void *request)
{
    /* The OR keeps the host's other flag bits, and setting the flag a second time changes nothing. */
    recSetU32(request, SAVEREQ_SAVE_FLAGS, recGetU32(request, SAVEREQ_SAVE_FLAGS) | SAVEFLAG_SAVING);
}

static inline int32_t bitmapField(const void *bitmap, uint32_t offset)
{
    return recGetI32(bitmap, offset);
}

/* Any other depth, such as 0, 2 or 15, is refused; fltSave applies this to both the bitmap's depth
   and the requested one. */
static inline int isWritableDepth(int32_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

#endif
