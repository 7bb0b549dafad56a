#include "xwd/xwd_encoder.h"

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "module/records/host_record.h"
#include "io/output_file.h"
#include "xwd/host_bitmap.h"
#include "xwd/kernel_palette.h"
#include "xwd/prepared_bitmap.h"
#include "xwd/status_text.h"
#include "module/records/save_request.h"

namespace xwdtool {

namespace {


// Returned by the prepare callback when it cannot convert the bitmap.
const int32_t PREPARE_FAILED = 0;

struct SaveContext {
    Picture *source;
    PreparedBitmap prepared;
    std::vector<uint8_t> rowBuffer;
    const XwdSaveProgress *progress;
    unsigned threads;
    std::string error;
};

SaveContext *contextOf(uintptr_t callbackData1) { return (SaveContext *)callbackData1; }

int32_t XWDCALL prepareForSave(void *, void **preparedBitmap, int32_t targetBits, uint32_t *, void **rowBuffer,
                               uint32_t, uintptr_t callbackData1, uintptr_t, void **paletteBlock)
{
    SaveContext *ctx = contextOf(callbackData1);
    // No exception may leave a callback: the module's frames are C.
    try {
        if (!prepareBitmap(*ctx->source, targetBits, ctx->prepared, ctx->threads, ctx->progress->onQuantising,
                           ctx->error))
            return PREPARE_FAILED;
        ctx->rowBuffer.assign(ctx->prepared.bytesPerLine + 4u, 0);
    } catch (const std::exception &) {
        ctx->error = "not enough memory to prepare the image";
        return PREPARE_FAILED;
    }
    *preparedBitmap = ctx->prepared.record;
    *rowBuffer = ctx->rowBuffer.data();
    *paletteBlock = ctx->prepared.paletteBlock.data();
    return 1;
}

int32_t XWDCALL fetchRow(void *, void *, void *rowBuffer, uint32_t rowIndex, uint32_t, uint32_t,
                         uintptr_t callbackData1, uintptr_t, void *)
{
    SaveContext *ctx = contextOf(callbackData1);
    const uint32_t line = ctx->prepared.bytesPerLine;
    if (rowIndex >= (uint32_t)ctx->source->height() || rowBuffer == nullptr) {
        ctx->error = "the module asked for row " + std::to_string(rowIndex) + ", which the image does not have";
        return 0;
    }
    std::memcpy(rowBuffer, ctx->prepared.pixels.data() + (size_t)rowIndex * line, line);
    if (ctx->progress->onRow)
        ctx->progress->onRow();
    return 1;
}

// Out-values may be null here (a release without a prepare); the context
// owns everything they point to.
int32_t XWDCALL releasePrepared(void *, void **preparedBitmap, uint32_t *, void **rowBuffer, void **paletteBlock)
{
    if (preparedBitmap != nullptr)
        *preparedBitmap = nullptr;
    if (rowBuffer != nullptr)
        *rowBuffer = nullptr;
    if (paletteBlock != nullptr)
        *paletteBlock = nullptr;
    return 1;
}

void setPointer(uint8_t *request, uint32_t offset, const void *p) { recSetPtr(request, offset, p); }

} // namespace

bool isSavedDepth(int32_t bits) { return isWritableDepth(bits); }

std::string savedDepthsInWords()
{
    std::vector<std::string> depths;
    for (int32_t bits = 1; bits <= 32; bits++)
        if (isWritableDepth(bits))
            depths.push_back(std::to_string(bits));
    std::string words;
    for (size_t i = 0; i < depths.size(); i++)
        words += (i == 0 ? "" : i + 1 == depths.size() ? " or " : ", ") + depths[i];
    return words;
}

bool saveXwd(const FilterModule &module, Picture &bitmap, const std::string &path, const XwdSaveOptions &options,
             const XwdSaveProgress &progress, std::string &error)
{
    SaveContext ctx;
    ctx.source = &bitmap;
    ctx.progress = &progress;
    ctx.threads = options.threads;

    HostBitmap record; // the picture as the module sees it
    record.describe(bitmap);
    alignas(8) uint8_t request[SAVEREQ_RECORD_BYTES] = {};
    setPointer(request, SAVEREQ_FILE_NAME, path.c_str());
    setPointer(request, SAVEREQ_BITMAP, record.record());
    recSetU32(request, SAVEREQ_BITS_PER_PIXEL, (uint32_t)options.bitsPerPixel);
    recSetU32(request, SAVEREQ_FORMAT, options.variant == SaveVariant::X10 ? FORMAT_XWD_X10 : FORMAT_XWD_X11);
    recSetU32(request, SAVEREQ_SAVE_FLAGS, 0);
    setPointer(request, SAVEREQ_CALLBACK_DATA1, &ctx);
    recSetWord(request, SAVEREQ_CALLBACK_DATA2, 0);
    // The callback fields are unaligned; recSetPtr stores byte by byte.
    setPointer(request, SAVEREQ_PREPARE_CALLBACK, (const void *)&prepareForSave);
    setPointer(request, SAVEREQ_RELEASE_CALLBACK, (const void *)&releasePrepared);
    setPointer(request, SAVEREQ_FETCH_ROWS_CALLBACK, (const void *)&fetchRow);

    takeKernelWriteError(); // what an earlier save on this thread left
    FltStatus status = module.save(request);
    // The module tells a failed write by its status; the kernel keeps the
    // system's reason, which the tool gives as it gives every other.
    const int writeError = takeKernelWriteError();
    if (status == FLT_SUCCESS)
        return true;
    if (!ctx.error.empty())
        error = ctx.error;
    else if (status == FLT_ERR_WRITE && writeError != 0)
        error = cannotWriteOutput(writeFailureReason(writeError));
    else
        error = describeStatus(status);
    return false;
}

} // namespace xwdtool
