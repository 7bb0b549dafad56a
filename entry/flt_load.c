/*
 * Opens the file the request names, tells its variant from the first eight bytes, has the header
 * validated in a heap buffer and passes buffer and handle to the variant's loader. Handle and
 * buffer belong to fltLoad, so each exit after the open closes the handle.
 */
#include "filter_api.h"
#include "read_probe.h"
#include "requests.h"
#include "../kernel/zelkorn.h"
#include "../reader/load_driver.h"
#include "../xwd/header_fields.h"
#include "../xwd/validate_header.h"

FltStatus XWDCALL fltLoad(void *request)
{
    const char *fileName = loadRequestFileName(request);
    if (fileName == NULL)
        return FLT_ERR_NO_FILENAME;

    int32_t fileHandle = krnOpen(fileName, KRN_OPEN_READ_FLAGS, KRN_PERM_READ);
    if (fileHandle < 0)
        return FLT_ERR_OPEN;

    uint8_t first[8];
    FltStatus status = readProbeWords(fileHandle, first);
    if (status != FLT_SUCCESS) {
        krnClose(fileHandle);
        return status;
    }
    XwdVariant variant = probeHeader(first);
    if (variant == XWD_VARIANT_NONE) {
        krnClose(fileHandle);
        return FLT_ERR_FORMAT;
    }
    /* The size is fixed by the variant, not taken from the header_size stored in the file, so the
       file can't choose how much is allocated. */
    uint32_t headerSize = variant == XWD_VARIANT_X11 ? X11_HEADER_BYTES : X10_HEADER_BYTES;

    uint8_t *header = (uint8_t *)krnAlloc(headerSize);
    if (header == NULL) {
        krnClose(fileHandle);
        return FLT_ERR_NO_MEMORY;
    }
    status = validateHeader(header, headerSize, fileHandle);
    if (status == FLT_SUCCESS)
        status = variant == XWD_VARIANT_X11 ? loadX11(header, fileHandle, request)
                                            : loadX10(header, fileHandle, request);
    /* The file is closed before the header buffer is freed, on every exit. */
    krnClose(fileHandle);
    krnFree(header);
    return status;
}
