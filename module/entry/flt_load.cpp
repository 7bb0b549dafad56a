/*
 * Loads an image from a named file: its first eight bytes decide the variant, the variant decides
 * the header size, and only a header that validateHeader accepts reaches a loader. Failures return
 * at once, leaving cleanup to the scope owners.
 */
#include "filter_api.h"
#include "../xwd/probe.h"
#include "../records/requests.h"
#include "../kernel/owners.h"
#include "../reader/drive/load_driver.h"
#include "../xwd/header_fields.h"
#include "../xwd/validate_header.h"

extern "C" FltStatus XWDCALL fltLoad(void *record)
{
    LoadRequest request(record);
    const char *fileName = request.fileName();
    if (fileName == nullptr)
        return FLT_ERR_NO_FILENAME;

    // Declared before the file, so that on every exit the file is closed
    // before the header buffer is freed.
    KernelBlock header;
    KernelFile file;
    if (!file.open(fileName, KRN_OPEN_READ_FLAGS, KRN_PERM_READ))
        return FLT_ERR_OPEN;

    uint8_t first[8];
    FltStatus status = readProbeWords(file.handle(), first);
    if (!succeeded(status))
        return status;
    XwdVariant variant = probeHeader(first);
    if (variant == XWD_VARIANT_NONE)
        return FLT_ERR_FORMAT;
    // XWD_VARIANT_NONE has already returned, so whatever is not X11 here is X10.
    uint32_t headerSize = variant == XWD_VARIANT_X11 ? X11_HEADER_BYTES : X10_HEADER_BYTES;

    if (!header.obtain(headerSize))
        return FLT_ERR_NO_MEMORY;
    if (!succeeded(status = validateHeader(header.bytes(), headerSize, file.handle())))
        return status;
    // The loader only borrows the buffer and handle; their owners release both after it returns.
    return variant == XWD_VARIANT_X11 ? loadX11(header.bytes(), file.handle(), request)
                                      : loadX10(header.bytes(), file.handle(), request);
}
