#include "filter_api.h"
#include "../records/save_request.h"
#include "../writer/writers.h"

namespace {

// The host's prepared copy of the bitmap: the three out-values of the
// prepare callback. Whatever happens after the depth check, the host takes
// its copy back exactly once, when this owner goes: after the writer has
// closed its file, after a failed prepare, or at once for a request that
// cannot succeed.
class PreparedCopy {
public:
    explicit PreparedCopy(SaveRequest request) : request_(request) {}
    PreparedCopy(const PreparedCopy &) = delete;
    PreparedCopy &operator=(const PreparedCopy &) = delete;
    ~PreparedCopy()
    {
        request_.releaseCallback()(request_.bitmapRecord(), &bitmap, request_.saveFlagsAddress(), &rowBuffer,
                                   &paletteBlock);
    }

    int32_t prepare(int32_t targetBits)
    {
        return request_.prepareCallback()(request_.bitmapRecord(), &bitmap, targetBits, request_.saveFlagsAddress(),
                                          &rowBuffer, 1u, request_.callbackData1(), request_.callbackData2(),
                                          &paletteBlock);
    }

    void *bitmap = nullptr;
    void *rowBuffer = nullptr;
    void *paletteBlock = nullptr;

private:
    SaveRequest request_;
};

FltStatus saveCopy(SaveRequest request, PreparedCopy &copy)
{
    const SavePlan *plan = savePlanFor(request.format());
    if (plan == nullptr)
        return FLT_ERR_FORMAT;
    // Refused before anything is created, so an existing file survives;
    // the writers take the depth as checked here.
    int32_t bits = request.bitsPerPixel();
    if (!isWritableDepth(bits))
        return FLT_ERR_BITS_PER_PIXEL;

    int32_t prepared = copy.prepare(targetBitsOf(*plan, bits));
    if (!countsAsSuccess(prepared))
        return prepared;
    uint32_t bytesPerLine = (uint32_t)HostBitmap(copy.bitmap).bytesPerLine();
    const uint8_t *palette = static_cast<const uint8_t *>(copy.paletteBlock);
    FltStatus status = saveFile(*plan, request, bytesPerLine, palette, copy.bitmap, copy.rowBuffer);
    return countsAsSuccess(status) ? FLT_SUCCESS : status;
}

} // namespace

extern "C" FltStatus XWDCALL fltSave(void *record)
{
    SaveRequest request(record);
    if (!isWritableDepth(request.bitmap().bitsPerPixel()))
        return FLT_ERR_BITS_PER_PIXEL;
    request.setSavingFlag();
    PreparedCopy copy(request);
    return saveCopy(request, copy);
}
