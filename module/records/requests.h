// InfoRequest, FileInfo, LoadRequest and the RowCallback protocol.
#ifndef XWD_RECORDS_REQUESTS_H
#define XWD_RECORDS_REQUESTS_H

#include "../kernel/abi.h"
#include "host_record.h"
#include "status.h"

// InfoRequest
#define INFOREQ_FILE_HANDLE 0x04u
#define INFOREQ_INFO 0x08u

// LoadRequest
#define LOADREQ_FILE_NAME 0x00u
#define LOADREQ_BITMAP 0x04u
#define LOADREQ_ROW_CALLBACK 0x0Cu
#define LOADREQ_USER_DATA 0x10u
#define LOADREQ_CALLBACK_CONTEXT 0x58u

// The records as a host lays them out: room for every field above, each
// record rounded up to 16 bytes.
#define INFOREQ_RECORD_BYTES 0x10u
#define LOADREQ_RECORD_BYTES 0x60u
#define FILEINFO_RECORD_BYTES 0x60u

// FileInfo, written by fltInfo
#define FILEINFO_FORMAT 0x04u
#define FILEINFO_WIDTH 0x18u
#define FILEINFO_HEIGHT 0x1Cu
#define FILEINFO_BITS_PER_PIXEL 0x20u
#define FILEINFO_IMAGE_SIZE 0x28u
#define FILEINFO_COMPRESSION 0x2Cu
#define FILEINFO_FIXED_FIELD_A 0x40u
#define FILEINFO_FIXED_FIELD_B 0x44u
// The room of the compression text: up to the first fixed field.
#define FILEINFO_COMPRESSION_ROOM (FILEINFO_FIXED_FIELD_A - FILEINFO_COMPRESSION)

static_assert(INFOREQ_INFO + 4u <= INFOREQ_RECORD_BYTES && LOADREQ_CALLBACK_CONTEXT + 4u <= LOADREQ_RECORD_BYTES &&
                  FILEINFO_FIXED_FIELD_B + 4u <= FILEINFO_RECORD_BYTES,
              "every field within its record");

typedef int32_t(XWDCALL *RowCallback)(uint32_t callbackContext, void *bitmap, const uint8_t *rowData,
                                      uint32_t rowFlags, uint32_t rowIndex, uint32_t rowCount,
                                      uint32_t userData);

// The host's FileInfo: the module only writes it, and only these fields.
class FileInfo : public HostRecordView {
public:
    using HostRecordView::HostRecordView;
    void setFormat(uint32_t v) const { setU32(FILEINFO_FORMAT, v); }
    void setWidth(uint32_t v) const { setU32(FILEINFO_WIDTH, v); }
    void setHeight(uint32_t v) const { setU32(FILEINFO_HEIGHT, v); }
    void setBitsPerPixel(uint32_t v) const { setU32(FILEINFO_BITS_PER_PIXEL, v); }
    void setImageSize(uint32_t v) const { setU32(FILEINFO_IMAGE_SIZE, v); }
    // The text and its terminating zero.
    void setCompression(const char *text, uint32_t bytes) const
    {
        for (uint32_t i = 0; i < bytes; i++)
            at(FILEINFO_COMPRESSION)[i] = (uint8_t)text[i];
    }
    void setFixedFields() const
    {
        setU32(FILEINFO_FIXED_FIELD_A, 1u);
        setU32(FILEINFO_FIXED_FIELD_B, 1u);
    }
};

class InfoRequest : public HostRecordView {
public:
    using HostRecordView::HostRecordView;
    int32_t fileHandle() const { return i32(INFOREQ_FILE_HANDLE); }
    FileInfo info() const { return FileInfo(ptr(INFOREQ_INFO)); }
};

class LoadRequest : public HostRecordView {
public:
    using HostRecordView::HostRecordView;
    const char *fileName() const { return static_cast<const char *>(ptr(LOADREQ_FILE_NAME)); }
    void *bitmap() const { return ptr(LOADREQ_BITMAP); }

    // Calls the RowCallback for row `rowIndex` of an image of `height` rows;
    // its result, 1 to go on, is returned unchanged.
    FltStatus deliverRow(const uint8_t *rowData, uint32_t rowIndex, uint32_t height) const
    {
        RowCallback callback = reinterpret_cast<RowCallback>(ptr(LOADREQ_ROW_CALLBACK));
        uint32_t flags = ROWFLAG_BASE;
        if (rowIndex == 0)
            flags |= ROWFLAG_FIRST;
        if (rowIndex == height - 1u)
            flags |= ROWFLAG_LAST;
        return callback(u32(LOADREQ_CALLBACK_CONTEXT), bitmap(), rowData, flags, rowIndex, 1u,
                        u32(LOADREQ_USER_DATA));
    }
};

#endif
