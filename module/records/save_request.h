// SaveRequest, the palette block and the save callbacks.
#ifndef XWD_RECORDS_SAVE_REQUEST_H
#define XWD_RECORDS_SAVE_REQUEST_H

#include "host_record.h"
#include "status.h"
#include "../kernel/abi.h"

// SaveRequest; the three callback fields are unaligned.
#define SAVEREQ_FILE_NAME 0x00u
#define SAVEREQ_BITMAP 0x04u
#define SAVEREQ_BITS_PER_PIXEL 0x08u
#define SAVEREQ_FORMAT 0x0Cu
#define SAVEREQ_SAVE_FLAGS 0x10u
#define SAVEREQ_CALLBACK_DATA1 0x14u
#define SAVEREQ_CALLBACK_DATA2 0x18u
// The callback fields are 4 bytes apart because the record stores 32-bit pointers. 0x69E is not a
// multiple of 4, so they are read through ptr(), which copies bytes, and not through a typed
// pointer.
#define SAVEREQ_PREPARE_CALLBACK 0x69Eu
#define SAVEREQ_RELEASE_CALLBACK 0x6A2u
#define SAVEREQ_FETCH_ROWS_CALLBACK 0x6A6u
// The bytes a host gives the record: up to the last callback's end.
#define SAVEREQ_RECORD_BYTES 0x6B0u

// ORed into the record's saveFlags by writeRows before its first fetch, so that each row's
// FetchRowsCallback is passed it.
#define SAVEFLAG_SAVING 0x1000u

// Palette block: 4-byte entries (blue, green, red, unused) from byte 8.
#define PALETTE_BLOCK_FIRST_ENTRY 8u

// The prepared bitmap, row buffer and palette block are passed by address, so the host can fill
// them in. ReleaseCallback takes the same three by address again.
typedef int32_t(XWDCALL *PrepareCallback)(void *bitmap, void **preparedBitmap, int32_t targetBits,
                                          uint32_t *saveFlags, void **rowBuffer, uint32_t rowCount,
                                          uint32_t callbackData1, uint32_t callbackData2, void **paletteBlock);
typedef int32_t(XWDCALL *ReleaseCallback)(void *bitmap, void **preparedBitmap, uint32_t *saveFlags,
                                          void **rowBuffer, void **paletteBlock);
// Here the flags and pointers go by value. writeRows asks for one row per call, then writes
// bytesPerLine bytes from rowBuffer; a result below 1 ends the save and is returned unchanged.
typedef int32_t(XWDCALL *FetchRowsCallback)(void *bitmap, void *preparedBitmap, void *rowBuffer, uint32_t rowIndex,
                                            uint32_t rowCount, uint32_t saveFlags, uint32_t callbackData1,
                                            uint32_t callbackData2, void *paletteBlock);

// A view holds just the record's address, so copies passed by value share one host record:
// setSavingFlag on a copy is seen through the others.
class SaveRequest : public HostRecordView {
public:
    using HostRecordView::HostRecordView;
    const char *fileName() const { return static_cast<const char *>(ptr(SAVEREQ_FILE_NAME)); }
    void *bitmapRecord() const { return ptr(SAVEREQ_BITMAP); }
    HostBitmap bitmap() const { return HostBitmap(bitmapRecord()); }
    int32_t bitsPerPixel() const { return i32(SAVEREQ_BITS_PER_PIXEL); }
    uint32_t format() const { return u32(SAVEREQ_FORMAT); }
    // Read from the record at each call, so a change a callback makes through saveFlagsAddress
    // shows up in the next fetch.
    uint32_t saveFlags() const { return u32(SAVEREQ_SAVE_FLAGS); }
    // The host's own word, handed to its callbacks by address.
    uint32_t *saveFlagsAddress() const { return reinterpret_cast<uint32_t *>(at(SAVEREQ_SAVE_FLAGS)); }
    // saveFlags is the one field the module writes.
    void setSavingFlag() const { setU32(SAVEREQ_SAVE_FLAGS, saveFlags() | SAVEFLAG_SAVING); }
    uint32_t callbackData1() const { return u32(SAVEREQ_CALLBACK_DATA1); }
    uint32_t callbackData2() const { return u32(SAVEREQ_CALLBACK_DATA2); }
    PrepareCallback prepareCallback() const { return reinterpret_cast<PrepareCallback>(ptr(SAVEREQ_PREPARE_CALLBACK)); }
    ReleaseCallback releaseCallback() const { return reinterpret_cast<ReleaseCallback>(ptr(SAVEREQ_RELEASE_CALLBACK)); }
    FetchRowsCallback fetchRowsCallback() const
    {
        return reinterpret_cast<FetchRowsCallback>(ptr(SAVEREQ_FETCH_ROWS_CALLBACK));
    }
};

constexpr bool isWritableDepth(int32_t bits)
{
    // Other depths are refused, 0, 2, 15 and negative values among them.
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

#endif
