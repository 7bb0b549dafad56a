/* InfoRequest, LoadRequest and the RowCallback protocol. */
#ifndef XWD_ENTRY_REQUESTS_H
#define XWD_ENTRY_REQUESTS_H

#include "../kernel/abi.h"
#include "host_record.h"
#include "status.h"

/* InfoRequest */
#define INFOREQ_FILE_HANDLE 0x04u
#define INFOREQ_INFO 0x08u

/* LoadRequest */
#define LOADREQ_FILE_NAME 0x00u
#define LOADREQ_BITMAP 0x04u
#define LOADREQ_ROW_CALLBACK 0x0Cu
#define LOADREQ_USER_DATA 0x10u
/* Goes to the callback as its first argument, while LOADREQ_USER_DATA goes as its last. */
#define LOADREQ_CALLBACK_CONTEXT 0x58u

/* FileInfo, written by fltInfo */
#define FILEINFO_FORMAT 0x04u
#define FILEINFO_WIDTH 0x18u
#define FILEINFO_HEIGHT 0x1Cu
#define FILEINFO_BITS_PER_PIXEL 0x20u
#define FILEINFO_IMAGE_SIZE 0x28u
#define FILEINFO_COMPRESSION 0x2Cu
#define FILEINFO_FIXED_FIELD_A 0x40u
#define FILEINFO_FIXED_FIELD_B 0x44u

/* deliverRow calls it with a rowCount of 1 and returns its result as an FltStatus. */
typedef int32_t(XWDCALL *RowCallback)(uint32_t callbackContext, void *bitmap, const uint8_t *rowData,
                                      uint32_t rowFlags, uint32_t rowIndex, uint32_t rowCount,
                                      uint32_t userData);

static inline int32_t infoRequestFileHandle(const void *request)
{
    return recGetI32(request, INFOREQ_FILE_HANDLE);
}

static inline void *infoRequestInfo(const void *request)
{
    /* The record stores the pointer in 32 bits and recGetPtr widens it, so the host's memory has
       to lie below 4 GiB. */
    return recGetPtr(request, INFOREQ_INFO);
}

/* Gives NULL when the field is 0, which fltLoad answers with FLT_ERR_NO_FILENAME. */
static inline const char *loadRequestFileName(const void *request)
{
    return (const char *)recGetPtr(request, LOADREQ_FILE_NAME);
}

/* The bitmap is passed through to the callback as an opaque pointer; deliverRow doesn't look
   inside it. */
static inline void *loadRequestBitmap(const void *request)
{
    return recGetPtr(request, LOADREQ_BITMAP);
}

/* Calls the request's RowCallback for one row of an image of `height` rows. */
FltStatus deliverRow(const void *request, const uint8_t *rowData, uint32_t rowIndex, uint32_t height);

#endif
