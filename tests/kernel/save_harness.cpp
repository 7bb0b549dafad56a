/*
 * Plays the host's part in fltSave. runSave turns a SaveJob into a bitmap record and a request,
 * calls fltSave, and gathers the callbacks' arguments, the written file and the records before and
 * after. The callbacks share one file-level state: prepare builds the prepared bitmap, palette
 * block and all packed rows, fetchRows copies one row per call into the row buffer, and release
 * marks the end, after which a prepare or fetch is a protocol error. Because that state is shared,
 * saves must not overlap.
 */
#include "save_harness.h"

#include <algorithm>
#include <cstring>

#include "module/entry/filter_api.h"
#include "module/records/host_record.h"
#include "test_kernel.h"
#include "module/records/save_request.h"

namespace tk {

namespace {

// One save at a time; the blocks stay alive until the next runSave so the
// outcome's addresses can still be looked at.
struct SaveState {
    const SaveJob *job = nullptr;
    SaveOutcome *out = nullptr;
    // The last three stay empty until prepare succeeds; fetchRows relies on that to recognise a
    // fetch that comes too early.
    std::vector<uint8_t> request, bitmap, prepared, rowBuffer, palette;
    std::vector<uint8_t> rows;  // prepared rows, picture order
    int32_t bytesPerLine = 0;
    bool released = false;
};

SaveState state;

// Room for 256 entries at any depth, so an index of up to 8 bits stays inside the block.
const uint32_t kPaletteBlockBytes = PALETTE_BLOCK_FIRST_ENTRY + 4u * 256u;

// Records the problem and lets the save go on. Needs state.out, which is set only while runSave is
// running.
void protocolError(const std::string &what)
{
    state.out->protocolErrors.push_back(what);
}

// Packs the job's pixels in picture order: palette indices for 1 to 8 bits, four bytes a pixel for
// 32. Any other depth leaves the rows zero, and a pixel missing from job.pixels counts as colour
// 0.
std::vector<uint8_t> packRows(const SaveJob &job, int32_t bits, int32_t bytesPerLine)
{
    const std::vector<uint32_t> palette = preparedPalette(job);
    size_t bpl = bytesPerLine > 0 ? (size_t)bytesPerLine : 0;
    std::vector<uint8_t> rows(bpl * (size_t)std::max(job.height, 0), 0);
    for (int32_t y = 0; y < job.height; y++) {
        uint8_t *row = rows.data() + bpl * (size_t)y;
        for (int32_t x = 0; x < job.width; x++) {
            size_t at = (size_t)y * (size_t)job.width + (size_t)x;
            uint32_t rgb = at < job.pixels.size() ? job.pixels[at] : 0;
            if (bits >= 1 && bits <= 8) {
                // A colour absent from the palette gets the index just past its end, then the
                // mask: with 2 colours at 1 bit, 2 & 1 = 0.
                uint32_t index = (uint32_t)(std::find(palette.begin(), palette.end(), rgb) - palette.begin());
                index &= (1u << bits) - 1u;
                uint64_t bit = (uint64_t)x * (uint64_t)bits;  // from the MSB of byte 0
                for (int32_t b = 0; b < bits; b++, bit++) {
                    // job.bytesPerLine may be shorter than the pixels need; the excess is dropped
                    // so that it does not spill into the next row.
                    if (bit / 8 >= bpl)
                        break;
                    // At 4 bits, pixel 3 starts at bit 12, the low half of byte 1; index 0xA sets
                    // 0x08 and 0x02 there.
                    if (index & (1u << (bits - 1 - b)))
                        row[bit / 8] |= (uint8_t)(0x80u >> (bit % 8));
                }
            } else if (bits == 32) {
                size_t o = (size_t)x * 4;
                // Lowest byte first: 0x112233 is stored as 33 22 11 00.
                const uint8_t px[4] = {(uint8_t)rgb, (uint8_t)(rgb >> 8), (uint8_t)(rgb >> 16), 0};
                for (size_t k = 0; k < 4 && o + k < bpl; k++)
                    row[o + k] = px[k];
            }
        }
    }
    return rows;
}

int32_t XWDCALL prepare(void *bitmap, void **preparedBitmap, int32_t targetBits, uint32_t *saveFlags,
                        void **rowBuffer, uint32_t rowCount, uint32_t data1, uint32_t data2, void **paletteBlock)
{
    SaveState &st = state;
    const SaveJob &job = *st.job;
    // Copies the flags before the job may overwrite them below, so the record shows what the
    // module passed in.
    PrepareCall c{bitmap, preparedBitmap, targetBits, saveFlags, rowBuffer, rowCount, data1, data2, paletteBlock,
                  saveFlags ? *saveFlags : 0u};
    st.out->prepareCalls.push_back(c);
    if (st.released)
        protocolError("prepare after release");
    if (job.prepareSetsFlags >= 0 && saveFlags)
        *saveFlags = (uint32_t)job.prepareSetsFlags;
    kernel().noteHostCall(Call::Prepare, nullptr, 0, job.prepareResult);
    // A refusal leaves the caller's three pointers untouched and builds no blocks, but the call is
    // already on record.
    if (job.prepareResult < 1)
        return job.prepareResult;

    st.bytesPerLine = preparedBytesPerLine(job, targetBits);
    // Fields not set below keep the fill byte, so a writer that depends on one of them works with
    // filler, not with a convenient zero.
    st.prepared.assign(kHostBitmapBytes, kHostFill);
    // preparedWidth changes just this field; the row length and the packed pixels still follow
    // job.width.
    recSetU32(st.prepared.data(), HOSTBMP_WIDTH, (uint32_t)(job.preparedWidth >= 0 ? job.preparedWidth : job.width));
    recSetU32(st.prepared.data(), HOSTBMP_HEIGHT, (uint32_t)job.height);
    recSetU32(st.prepared.data(), HOSTBMP_BITS_PER_PIXEL, (uint32_t)targetBits);
    recSetU32(st.prepared.data(), HOSTBMP_BYTES_PER_LINE, (uint32_t)st.bytesPerLine);
    recSetU32(st.prepared.data(), HOSTBMP_ORIENTATION, (uint32_t)job.orientation);
    // Exactly bytesPerLine bytes, so a writer reading past the row shows
    // under the sanitizers.
    st.rowBuffer.assign((size_t)std::max(st.bytesPerLine, 1), 0xCC);
    st.palette.assign(kPaletteBlockBytes, 0);
    // Only the part ahead of the first entry gets the fill; entries beyond the job's colours stay
    // zero.
    std::fill(st.palette.begin(), st.palette.begin() + PALETTE_BLOCK_FIRST_ENTRY, kHostFill);
    const std::vector<uint32_t> colours = preparedPalette(job);
    for (size_t i = 0; i < colours.size() && i < 256; i++) {
        uint8_t *e = st.palette.data() + PALETTE_BLOCK_FIRST_ENTRY + 4 * i;
        e[0] = (uint8_t)colours[i];
        e[1] = (uint8_t)(colours[i] >> 8);
        e[2] = (uint8_t)(colours[i] >> 16);
        e[3] = 0x77;  // not read by the writers
    }
    st.rows = packRows(job, targetBits, st.bytesPerLine);

    *preparedBitmap = st.prepared.data();
    *rowBuffer = st.rowBuffer.data();
    *paletteBlock = st.palette.data();
    st.out->preparedBitmap = st.prepared.data();
    st.out->rowBuffer = st.rowBuffer.data();
    st.out->paletteBlock = st.palette.data();
    st.out->preparedBytesPerLine = st.bytesPerLine;
    return job.prepareResult;
}

int32_t XWDCALL fetchRows(void *bitmap, void *preparedBitmap, void *rowBuffer, uint32_t rowIndex, uint32_t rowCount,
                          uint32_t saveFlags, uint32_t data1, uint32_t data2, void *paletteBlock)
{
    SaveState &st = state;
    const SaveJob &job = *st.job;
    // The file's size at the moment of the fetch shows how much had been written before this row
    // was asked for.
    size_t fileBytes = 0;
    if (!job.nullFileName && kernel().hasFile(job.fileName))
        fileBytes = kernel().file(job.fileName).size();
    FetchCall c{bitmap, preparedBitmap, rowBuffer, rowIndex, rowCount, saveFlags, data1, data2, paletteBlock, fileBytes};
    // Call n returns fetchResults[n], and 1 once the list has run out. The row is copied whatever
    // the result, so a failing fetch still fills the buffer.
    size_t n = st.out->fetchCalls.size();
    st.out->fetchCalls.push_back(c);
    kernel().noteHostCall(Call::Fetch, rowBuffer, rowIndex, n < job.fetchResults.size() ? job.fetchResults[n] : 1);
    if (st.released)
        protocolError("fetch after release");
    // Returns before the copy, since a pointer that prepare did not hand out may not have room for
    // a row.
    if (st.prepared.empty() || preparedBitmap != st.prepared.data() || rowBuffer != st.rowBuffer.data() ||
        paletteBlock != st.palette.data()) {
        protocolError("fetch with blocks prepare did not hand out");
        return n < job.fetchResults.size() ? job.fetchResults[n] : 1;
    }
    if (rowIndex < (uint32_t)std::max(job.height, 0)) {
        // st.rows is in picture order, so a bottom-up bitmap is read from the end: with height 5,
        // index 0 fetches picture row 4.
        uint32_t pictureRow = job.orientation == ORIENTATION_BOTTOM_UP ? (uint32_t)job.height - 1 - rowIndex : rowIndex;
        std::memcpy(rowBuffer, st.rows.data() + (size_t)pictureRow * (size_t)st.bytesPerLine, (size_t)st.bytesPerLine);
    } else {
        protocolError("fetch of row " + std::to_string(rowIndex) + " beyond the bitmap");
    }
    return n < job.fetchResults.size() ? job.fetchResults[n] : 1;
}

// Frees nothing: the blocks live on in state. The pointers are also stored dereferenced, so a test
// can compare them with the blocks prepare handed out.
int32_t XWDCALL release(void *bitmap, void **preparedBitmap, uint32_t *saveFlags, void **rowBuffer, void **paletteBlock)
{
    SaveState &st = state;
    ReleaseCall c{bitmap,
                  preparedBitmap,
                  saveFlags,
                  rowBuffer,
                  paletteBlock,
                  preparedBitmap ? *preparedBitmap : nullptr,
                  rowBuffer ? *rowBuffer : nullptr,
                  paletteBlock ? *paletteBlock : nullptr};
    st.out->releaseCalls.push_back(c);
    st.released = true;
    kernel().noteHostCall(Call::Release, nullptr, 0, 1);
    return 1;
}

}  // namespace

// An explicit palette is taken as it is, even if it lacks some of the pixels' colours. Otherwise
// the distinct colours are listed in order of first appearance: pixels 5, 9, 5, 7 give 5, 9, 7
// with indices 0, 1, 2. The list can pass 256 colours, but prepare writes no more than 256 to the
// block.
std::vector<uint32_t> preparedPalette(const SaveJob &job)
{
    if (!job.palette.empty())
        return job.palette;
    std::vector<uint32_t> colours;
    for (uint32_t p : job.pixels)
        if (std::find(colours.begin(), colours.end(), p) == colours.end())
            colours.push_back(p);
    return colours;
}

// A positive job.bytesPerLine wins, however short or long. Otherwise rows are padded to 4 bytes:
// width 33 at 1 bit gives 33 + 31 = 64, 64 >> 5 = 2, so 8 bytes.
int32_t preparedBytesPerLine(const SaveJob &job, int32_t targetBits)
{
    if (job.bytesPerLine > 0)
        return job.bytesPerLine;
    int64_t bits = (int64_t)std::max(job.width, 0) * std::max(targetBits, 0);
    return (int32_t)(((bits + 31) >> 5) * 4);
}

// Uses the same packing and row length as prepare, so the result matches what fetchRows serves for
// the same job and depth.
std::vector<uint8_t> preparedRows(const SaveJob &job, int32_t targetBits)
{
    return packRows(job, targetBits, preparedBytesPerLine(job, targetBits));
}

SaveOutcome runSave(const SaveJob &job)
{
    SaveOutcome out;
    // Frees the blocks of the previous save; addresses kept in an earlier SaveOutcome dangle from
    // here on.
    state = SaveState();
    state.job = &job;
    state.out = &out;

    state.bitmap.assign(kHostBitmapBytes, kHostFill);
    recSetU32(state.bitmap.data(), HOSTBMP_WIDTH, (uint32_t)job.width);
    recSetU32(state.bitmap.data(), HOSTBMP_HEIGHT, (uint32_t)job.height);
    recSetU32(state.bitmap.data(), HOSTBMP_BITS_PER_PIXEL, (uint32_t)job.bitmapBits);
    recSetU32(state.bitmap.data(), HOSTBMP_BYTES_PER_LINE, (uint32_t)(((int64_t)job.width * 32 + 31) >> 5) * 4);
    recSetU32(state.bitmap.data(), HOSTBMP_ORIENTATION, (uint32_t)job.orientation);

    state.request.assign(kSaveRequestBytes, kHostFill);
    uint8_t *r = state.request.data();
    recSetU32(r, SAVEREQ_FILE_NAME, job.nullFileName ? 0u : (uint32_t)(uintptr_t)job.fileName.c_str());
    recSetU32(r, SAVEREQ_BITMAP, (uint32_t)(uintptr_t)state.bitmap.data());
    recSetU32(r, SAVEREQ_BITS_PER_PIXEL, (uint32_t)job.requestBits);
    recSetU32(r, SAVEREQ_FORMAT, job.format);
    recSetU32(r, SAVEREQ_SAVE_FLAGS, job.saveFlags);
    recSetU32(r, SAVEREQ_CALLBACK_DATA1, job.callbackData1);
    recSetU32(r, SAVEREQ_CALLBACK_DATA2, job.callbackData2);
    // Unaligned fields: recSetU32 stores byte by byte.
    recSetU32(r, SAVEREQ_PREPARE_CALLBACK, (uint32_t)(uintptr_t)&prepare);
    recSetU32(r, SAVEREQ_RELEASE_CALLBACK, (uint32_t)(uintptr_t)&release);
    recSetU32(r, SAVEREQ_FETCH_ROWS_CALLBACK, (uint32_t)(uintptr_t)&fetchRows);

    out.bitmap = state.bitmap.data();
    // Points into state.request, so it can be compared with the saveFlags address that prepare and
    // release received.
    out.saveFlagsField = reinterpret_cast<uint32_t *>(r + SAVEREQ_SAVE_FLAGS);
    // Snapshots from before the call, to be set against the copies taken after it to see which
    // bytes the save changed.
    out.requestBefore = state.request;
    out.bitmapBefore = state.bitmap;

    out.callsBegin = kernel().calls().size();
    out.status = fltSave(r);
    out.callsEnd = kernel().calls().size();

    out.requestAfter = state.request;
    out.bitmapAfter = state.bitmap;
    out.saveFlagsAfter = recGetU32(r, SAVEREQ_SAVE_FLAGS);
    if (!job.nullFileName && kernel().hasFile(job.fileName)) {
        out.fileExists = true;
        out.file = kernel().file(job.fileName);
    }
    // The outcome is a local and the job belongs to the caller, so neither pointer may outlive
    // this call.
    state.job = nullptr;
    state.out = nullptr;
    return out;
}

}  // namespace tk
