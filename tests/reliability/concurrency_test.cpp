// The module keeps no state between or across calls: several threads load
// and save different files at once through the shared module and the
// kernel stand-in (real files on disk), and every result -- status, rows,
// palette, written bytes -- is the one the same job gives when run alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "module/entry/filter_api.h"
#include "module/records/host_record.h"
#include "module/records/requests.h"
#include "host/zelkorn/zelkorn_host.h"
#include "module/kernel/zelkorn.h"
#include "module/records/save_request.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Everything a job produces that can be compared. A save leaves infoStatus at 0 and palette empty,
// so those two fields tell only loads apart.
struct Result {
    int32_t infoStatus = 0;
    int32_t status = 0;
    Bytes rows;     // load: every delivered row; save: the file written
    Bytes palette;  // load: the entries of the palette attached
    bool operator==(const Result &o) const
    {
        return infoStatus == o.infoStatus && status == o.status && rows == o.rows && palette == o.palette;
    }
};

// ---- loads -----------------------------------------------------------------

struct LoadState {
    // Set by loadFile before fltLoad starts, since collectRow is not told the length of a row and
    // copies this many bytes.
    uint32_t rowBytes = 0;
    // Goes up by one on each call, whatever index arrived.
    uint32_t expectedRow = 0;
    Bytes *rows = nullptr;
    bool outOfOrder = false;
};

// The state arrives as a 32-bit number, so the address of the LoadState must fit in 32 bits; the
// same goes for every address stored in the request records below.
int32_t XWDCALL collectRow(uint32_t, void *, const uint8_t *rowData, uint32_t, uint32_t rowIndex, uint32_t,
                           uint32_t userData)
{
    LoadState *st = reinterpret_cast<LoadState *>((uintptr_t)userData);
    // The flag is never cleared, so one misplaced row marks the whole load.
    if (rowIndex != st->expectedRow++)
        st->outOfOrder = true;
    st->rows->insert(st->rows->end(), rowData, rowData + st->rowBytes);
    return 1;
}

// Runs in two passes: fltInfo on an open handle gives the width and depth that size a row, then
// fltLoad gets the file by name, after that handle is closed.
Result loadFile(const std::string &path)
{
    Result r;
    uint8_t info[0x80] = {};
    uint8_t infoRequest[INFOREQ_RECORD_BYTES] = {};
    int32_t handle = krnOpen(path.c_str(), KRN_OPEN_READ_FLAGS, KRN_PERM_READ);
    // The Result returned here has no rows, which the serial run's test for empty rows catches.
    if (handle < 0)
        return r;
    recSetU32(infoRequest, INFOREQ_FILE_HANDLE, (uint32_t)handle);
    recSetU32(infoRequest, INFOREQ_INFO, (uint32_t)(uintptr_t)info);
    r.infoStatus = fltInfo(infoRequest);
    krnClose(handle);

    LoadState st;
    // Rows are padded to whole 32-bit words: 61 pixels of 8 bits are 488 bits, (488 + 31) >> 5 is
    // 16 words, so 64 bytes. The product is taken in 64 bits so that a large width cannot wrap.
    st.rowBytes = (uint32_t)((((uint64_t)recGetU32(info, FILEINFO_WIDTH) * recGetU32(info, FILEINFO_BITS_PER_PIXEL)) +
                              31) >> 5) * 4;
    st.rows = &r.rows;
    // Zeroed, so the palette pointer read after the load is null unless the load stored one.
    uint8_t bitmap[HOSTBMP_RECORD_BYTES] = {};
    uint8_t request[LOADREQ_RECORD_BYTES] = {};
    recSetU32(request, LOADREQ_FILE_NAME, (uint32_t)(uintptr_t)path.c_str());
    recSetU32(request, LOADREQ_BITMAP, (uint32_t)(uintptr_t)bitmap);
    recSetU32(request, LOADREQ_ROW_CALLBACK, (uint32_t)(uintptr_t)&collectRow);
    recSetU32(request, LOADREQ_USER_DATA, (uint32_t)(uintptr_t)&st);
    r.status = fltLoad(request);
    // Replaces the module's own status, since the order of the rows is not otherwise part of the
    // Result.
    if (st.outOfOrder)
        r.status = -1000;
    // An attached palette is released here, so its entries, 4 bytes each, are copied out first.
    KrnPalette palette = recGetPtr(bitmap, HOSTBMP_PALETTE);
    if (palette != nullptr) {
        const uint8_t *e = zkPaletteEntries(palette);
        r.palette.assign(e, e + 4 * zkPaletteSize(palette));
        zkPaletteRelease(palette);
    }
    return r;
}

// ---- saves -----------------------------------------------------------------

struct SaveSpec {
    uint32_t format;
    // Serves as the depth asked for and as the bitmap's own depth, and is mixed into the pixel and
    // palette bytes.
    int32_t bits;
    int32_t width, height;
    int32_t orientation;
};

// The host's side of one save; callbackData1 points to it.
struct SaveHost {
    const SaveSpec *job = nullptr;
    // Set by prepareCopy and read by fetchRow as the number of bytes to fill, so prepare has to
    // run first.
    int32_t bytesPerLine = 0;
    uint8_t prepared[HOSTBMP_RECORD_BYTES] = {};
    Bytes rowBuffer, palette;
};

// Made from the position alone, so every run of a job gets the same picture: row 2, byte 3 at 8
// bits is 74 + 33 + 8 = 115. Neighbouring rows differ, so a swapped row changes the file.
uint8_t pixelByte(int32_t row, int32_t i, int32_t bits) { return (uint8_t)((row * 37 + i * 11 + bits) & 0xFF); }

// Hands out memory owned by the SaveHost, which stays valid until saveFile returns.
int32_t XWDCALL prepareCopy(void *bitmap, void **preparedBitmap, int32_t targetBits, uint32_t *, void **rowBuffer,
                            uint32_t, uint32_t data1, uint32_t, void **paletteBlock)
{
    SaveHost *h = reinterpret_cast<SaveHost *>((uintptr_t)data1);
    h->bytesPerLine = (int32_t)((((int64_t)h->job->width * targetBits) + 31) >> 5) * 4;
    // The copy keeps the width, height and orientation; only the depth and the line size are then
    // replaced.
    std::memcpy(h->prepared, bitmap, sizeof h->prepared);
    recSetU32(h->prepared, HOSTBMP_BITS_PER_PIXEL, (uint32_t)targetBits);
    recSetU32(h->prepared, HOSTBMP_BYTES_PER_LINE, (uint32_t)h->bytesPerLine);
    h->rowBuffer.assign((size_t)h->bytesPerLine, 0);
    // Room for 256 entries at every depth, after whatever precedes the first entry. The loop below
    // fills that leading part with the pattern too.
    h->palette.assign(PALETTE_BLOCK_FIRST_ENTRY + 4 * 256, 0);
    for (size_t i = 0; i < h->palette.size(); i++)
        h->palette[i] = (uint8_t)(i * 13 + (size_t)h->job->bits);
    *preparedBitmap = h->prepared;
    *rowBuffer = h->rowBuffer.data();
    *paletteBlock = h->palette.data();
    return 1;
}

int32_t XWDCALL fetchRow(void *, void *, void *rowBuffer, uint32_t rowIndex, uint32_t, uint32_t, uint32_t data1,
                         uint32_t, void *)
{
    SaveHost *h = reinterpret_cast<SaveHost *>((uintptr_t)data1);
    uint8_t *row = static_cast<uint8_t *>(rowBuffer);
    // The padding at the end of the row is filled as well, so no byte depends on what the buffer
    // held before.
    for (int32_t i = 0; i < h->bytesPerLine; i++)
        row[i] = pixelByte((int32_t)rowIndex, i, h->job->bits);
    return 1;
}

// Nothing to free: the vectors go with the SaveHost.
int32_t XWDCALL releaseCopy(void *, void **, uint32_t *, void **, void **) { return 1; }

// A file that cannot be opened gives no bytes, which the serial run rejects as empty rows.
Bytes readBack(const std::string &path)
{
    Bytes out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return out;
    uint8_t buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

Result saveFile(const SaveSpec &job, const std::string &path)
{
    SaveHost host;
    host.job = &job;
    // Describes only the shape of the picture; the pixels come from fetchRow.
    uint8_t bitmap[HOSTBMP_RECORD_BYTES] = {};
    recSetU32(bitmap, HOSTBMP_WIDTH, (uint32_t)job.width);
    recSetU32(bitmap, HOSTBMP_HEIGHT, (uint32_t)job.height);
    recSetU32(bitmap, HOSTBMP_BITS_PER_PIXEL, (uint32_t)job.bits);
    recSetU32(bitmap, HOSTBMP_BYTES_PER_LINE, (uint32_t)(job.width * 4));
    recSetU32(bitmap, HOSTBMP_ORIENTATION, (uint32_t)job.orientation);
    Bytes request(SAVEREQ_RECORD_BYTES, 0);
    uint8_t *r = request.data();
    recSetU32(r, SAVEREQ_FILE_NAME, (uint32_t)(uintptr_t)path.c_str());
    recSetU32(r, SAVEREQ_BITMAP, (uint32_t)(uintptr_t)bitmap);
    recSetU32(r, SAVEREQ_BITS_PER_PIXEL, (uint32_t)job.bits);
    recSetU32(r, SAVEREQ_FORMAT, job.format);
    // This is how prepareCopy and fetchRow find their SaveHost. It is a local of this call, so no
    // two threads share one.
    recSetU32(r, SAVEREQ_CALLBACK_DATA1, (uint32_t)(uintptr_t)&host);
    recSetU32(r, SAVEREQ_PREPARE_CALLBACK, (uint32_t)(uintptr_t)&prepareCopy);
    recSetU32(r, SAVEREQ_RELEASE_CALLBACK, (uint32_t)(uintptr_t)&releaseCopy);
    recSetU32(r, SAVEREQ_FETCH_ROWS_CALLBACK, (uint32_t)(uintptr_t)&fetchRow);
    Result res;
    res.status = fltSave(r);
    res.rows = readBack(path);
    // A thread uses the same name for its next save; a file left behind could be read back as the
    // result of a save that wrote nothing.
    std::remove(path.c_str());
    return res;
}

// ---- the jobs --------------------------------------------------------------

const char *const kLoadFiles[] = {
    "xvfb_d8_screen_z.xwd", "xvfb_d16_screen_z.xwd",  "xvfb_d24_screen_z.xwd", "xvfb_d8_screen_xy.xwd",
    "xvfb_d16_screen_xy.xwd", "xvfb_d24_composite_xy.xwd", "cr_xybitmap_msb_lsbbits.xwd", "cr_x10_z8.xwd",
    "cr_z4_msb.xwd", "np_photo.xwd",
};

const SaveSpec kSaves[] = {
    {FORMAT_XWD_X11, 1, 61, 23, 0},  {FORMAT_XWD_X11, 8, 40, 30, ORIENTATION_BOTTOM_UP},
    {FORMAT_XWD_X11, 24, 33, 21, 0}, {FORMAT_XWD_X10, 4, 50, 19, 0},
    {FORMAT_XWD_X10, 8, 17, 40, 0},  {FORMAT_XWD_X10, 24, 29, 25, ORIENTATION_BOTTOM_UP},
};

const size_t kLoads = sizeof kLoadFiles / sizeof kLoadFiles[0];
// Jobs 0 to 9 are the loads and 10 to 15 the saves.
const size_t kJobs = kLoads + sizeof kSaves / sizeof kSaves[0];

// Several threads may run the same save at once, so the tag gives each its own output file, and
// the process id keeps two runs of the program apart.
Result runJob(size_t job, const std::string &tag)
{
    if (job < kLoads)
        return loadFile(std::string(FIXTURE_DIR) + "/corpus/" + kLoadFiles[job]);
    return saveFile(kSaves[job - kLoads],
                    std::string(TEST_TMP_DIR) + "/concurrent_" + std::to_string(::getpid()) + "_" + tag + ".xwd");
}

TEST(Concurrency, ThreadsGiveTheSerialResults)
{
    std::vector<Result> serial;
    for (size_t j = 0; j < kJobs; j++) {
        serial.push_back(runJob(j, "serial"));
        // Without these two checks a job that failed the same way alone and in a thread would
        // count as a match.
        ASSERT_EQ(serial.back().status, FLT_SUCCESS) << "job " << j;
        ASSERT_FALSE(serial.back().rows.empty()) << "job " << j;
    }

    const unsigned kThreads = 8, kRounds = 50;
    // Sized before the threads start, and each thread appends only to its own element, so no lock
    // is needed. The failures are reported from the main thread after the joins.
    std::vector<std::vector<size_t>> mismatches(kThreads);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it; serial is only read while the
    // threads run.
    for (unsigned t = 0; t < kThreads; t++)
        threads.emplace_back([t, &serial, &mismatches] {
            for (unsigned round = 0; round < kRounds; round++)
                for (size_t k = 0; k < kJobs; k++) {
                    // Each thread walks the jobs from its own starting point.
                    size_t j = (k + t * 5 + round) % kJobs;
                    // With 16 jobs, thread 3 in round 2 starts at (0 + 15 + 2) % 16 = 1 and still
                    // runs each job once in the round.
                    Result r = runJob(j, std::to_string(t));
                    if (!(r == serial[j]))
                        mismatches[t].push_back(j);
                }
        });
    for (std::thread &th : threads)
        th.join();
    for (unsigned t = 0; t < kThreads; t++)
        for (size_t j : mismatches[t])
            ADD_FAILURE() << "thread " << t << ": job " << j << " differs from its serial run";
    std::printf("concurrency: %u threads x %u rounds x %zu jobs (%zu loads, %zu saves)\n", kThreads, kRounds, kJobs,
                kLoads, kJobs - kLoads);
}

}  // namespace
