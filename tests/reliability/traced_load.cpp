/*
 * Runs one fltLoad on a request record filled here and watches it through a row callback.
 * tracedLoad keeps a Trace on its stack and passes its address as the user data; the callback
 * casts it back and appends a TracedRow to the result. File name, bitmap, callback and Trace all
 * travel as 32-bit values, so their addresses must fit in 32 bits.
 */
#include "traced_load.h"

#include <cstring>

#include "module/entry/filter_api.h"
#include "module/records/host_record.h"
#include "module/records/requests.h"

namespace rel {

namespace {

struct Trace {
    TracedLoad *out;
    int32_t stopAt;
    int32_t stopValue;
};

uint8_t traceBitmap[0x40];

int32_t XWDCALL tracingRowCallback(uint32_t, void *, const uint8_t *rowData, uint32_t flags, uint32_t rowIndex,
                                   uint32_t, uint32_t userData)
{
    Trace *t = reinterpret_cast<Trace *>(static_cast<uintptr_t>(userData));
    TracedRow row;
    row.index = rowIndex;
    row.flags = flags;
    for (int op = 0; op < static_cast<int>(tk::Op::Count); op++)
        row.opCounts[op] = tk::kernel().count(static_cast<tk::Op>(op));
    // The sum depends on byte order and wraps modulo 2^32: bytes 1, 2 give 33, bytes 2, 1 give 63.
    for (uint32_t i = 0; i < t->out->rowBytes; i++)
        row.checksum = row.checksum * 31u + rowData[i];
    t->out->rows.push_back(row);
    int32_t result = (int32_t)rowIndex == t->stopAt ? t->stopValue : 1;
    tk::kernel().noteHostCall(tk::Call::Row, rowData, rowIndex, result);
    return result;
}

}  // namespace

TracedLoad tracedLoad(const std::string &name, uint32_t rowBytes, uint32_t height, int32_t stopAt, int32_t stopValue)
{
    TracedLoad out;
    out.rowBytes = rowBytes;
    out.height = height;
    Trace trace{&out, stopAt, stopValue};
    uint8_t request[LOADREQ_RECORD_BYTES];
    std::memset(request, 0, sizeof request);
    recSetU32(request, LOADREQ_FILE_NAME, (uint32_t)(uintptr_t)name.c_str());
    recSetU32(request, LOADREQ_BITMAP, (uint32_t)(uintptr_t)traceBitmap);
    recSetU32(request, LOADREQ_ROW_CALLBACK, (uint32_t)(uintptr_t)&tracingRowCallback);
    recSetU32(request, LOADREQ_USER_DATA, (uint32_t)(uintptr_t)&trace);
    // Taken right around fltLoad, so the load's entries run from callsBegin up to, not including,
    // callsEnd.
    out.callsBegin = tk::kernel().calls().size();
    out.status = fltLoad(request);
    out.callsEnd = tk::kernel().calls().size();
    return out;
}

}  // namespace rel
