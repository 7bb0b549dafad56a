/*
 * Checks the recorded kernel calls of one load, info or save against rules on who holds which
 * block and in what order things are released. analyse pairs allocations with frees and ties
 * reads, writes and rows to the block they touch; the checks build on its result. learnLoadRoles
 * works out from a complete load what each block is for and stores that by allocation call number.
 * checkLoadOrder applies those roles to other loads of the same file, where a failure may have
 * removed the evidence. Problems gather as text, which orderReport prints above a listing of the
 * calls.
 */
#include "call_order.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace tk {

namespace {

// The largest size_t, so an event that did not happen compares as later than any real index; where
// that would mislead, the code tests for it first.
const size_t kNever = static_cast<size_t>(-1);

uint32_t bigEndian32(const std::vector<uint8_t> &b, size_t at)
{
    // A field running past the end reads as 0: in a 6-byte file the version at offset 4 is 0, and
    // fileShape takes neither header branch.
    if (at + 4 > b.size())
        return 0;
    return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | (uint32_t)b[at + 3];
}

uint32_t bigEndian16(const std::vector<uint8_t> &b, size_t at)
{
    if (at + 2 > b.size())
        return 0;
    return (uint32_t)b[at] << 8 | (uint32_t)b[at + 1];
}

// One block, from the krnAlloc that granted it to its krnFree.
struct Block {
    const void *p;
    uint32_t size;
    size_t obtained;         // index of the krnAlloc in the record
    size_t freed = kNever;   // index of the krnFree
    uint32_t allocCall = 0;  // 1 for the first krnAlloc call of the range, granted or not
    Role role = Role::Other;
};

// The blocks of a range of the record, and for each call that names
// memory (reads, writes, rows) the block it lies in (-1: other memory).
struct Blocks {
    std::vector<Block> list;
    std::vector<long> target;  // by index - begin
    size_t begin = 0;
    Problems problems;

    // Takes an index of the whole record, which must lie in the analysed range: with begin 10,
    // call 12 is entry 2.
    long targetOf(size_t i) const { return target[i - begin]; }
};

// Granted blocks are named from 1 in the order obtained, so list[0] prints as #1; a refused
// krnAlloc uses up no name.
std::string blockName(size_t index)
{
    return "#" + std::to_string(index + 1);
}

// Replays the range once, keeping the blocks held at each moment by address. Blocks join the list
// as they are granted, so a lower list index means an earlier krnAlloc, which the role logic
// relies on.
Blocks analyse(const std::vector<CallRecord> &calls, size_t begin, size_t end)
{
    Blocks b;
    b.begin = begin;
    b.target.assign(end - begin, -1);
    std::map<const uint8_t *, size_t> live;  // by address, for the block an access lies in
    std::map<const void *, size_t> released;  // the last block released at an address
    uint32_t allocCalls = 0;
    for (size_t i = begin; i < end; i++) {
        const CallRecord &c = calls[i];
        const uint8_t *p = static_cast<const uint8_t *>(c.block);
        switch (c.call) {
        case Call::Alloc:
            // Refused calls count too, so the nth krnAlloc keeps its number whether or not it is
            // granted, and roles learned in one run can be matched by number in another.
            allocCalls++;
            if (p == nullptr)
                break;
            // The newer block takes over the address in `live`, so the older one keeps freed at
            // kNever and is not reported a second time by the closing loop.
            if (live.count(p))
                b.problems.push_back("krnAlloc granted a block still held (" + blockName(live[p]) + ")");
            b.list.push_back({c.block, c.size, i});
            b.list.back().allocCall = allocCalls;
            live[p] = b.list.size() - 1;
            break;
        case Call::Free: {
            auto it = live.find(p);
            // `live` is asked before `released` because an address can be granted again after a
            // free; just an address that nothing holds now can be a double free.
            if (it == live.end()) {
                auto r = released.find(c.block);
                b.problems.push_back(p == nullptr ? "krnFree(NULL)"
                                     : r != released.end()
                                         ? "block " + blockName(r->second) + " freed twice"
                                         : std::string("krnFree of a block not obtained (or not yet obtained)"));
                break;
            }
            b.list[it->second].freed = i;
            released[c.block] = it->second;
            live.erase(it);
            break;
        }
        case Call::Read:
        case Call::Write:
        case Call::Row:
        case Call::Fetch: {
            // upper_bound finds the first block starting beyond p, so the candidate is the one
            // before it. With blocks at 100 (16 bytes) and 200, an access at 110 steps back to 100
            // and matches, while one at 120 keeps target -1.
            auto it = live.upper_bound(p);
            if (p != nullptr && it != live.begin()) {
                --it;
                const Block &blk = b.list[it->second];
                // Tests where the access starts, not how far it runs. A block of size 0 counts as
                // one byte, so an access at its exact address is still tied to it.
                if (p < it->first + std::max<uint32_t>(blk.size, 1u))
                    b.target[i - begin] = (long)it->second;
            }
            break;
        }
        default:
            break;
        }
    }
    // What remains in `live` was not released within the range. The map is ordered by address, so
    // these problems are listed by address and not by block number.
    for (const auto &l : live)
        b.problems.push_back("block " + blockName(l.second) + " (" + std::to_string(b.list[l.second].size) +
                             " bytes) never freed");
    return b;
}

size_t firstCall(const std::vector<CallRecord> &calls, size_t from, size_t end, Call call)
{
    for (size_t i = from; i < end; i++)
        if (calls[i].call == call)
            return i;
    return kNever;
}

size_t lastCall(const std::vector<CallRecord> &calls, size_t begin, size_t end, Call call)
{
    // The comparison comes before the decrement, so the body sees end - 1 down to begin and no
    // index below it, even when begin is 0.
    for (size_t i = end; i-- > begin;)
        if (calls[i].call == call)
            return i;
    return kNever;
}

std::string roleList(const std::vector<size_t> &blocks, const Blocks &b)
{
    std::string s;
    for (size_t k : blocks)
        s += (s.empty() ? "" : ", ") + std::string(roleName(b.list[k].role)) + " " + blockName(k);
    return s;
}

// The blocks must be freed in the order given, after `after` (an index
// of the record, or kNever for no such bound).
void requireFreedInOrder(const std::vector<size_t> &expected, const Blocks &b, size_t after, const char *what,
                         Problems &problems)
{
    // Blocks without a free are left out, as analyse has already reported them; the order is
    // judged among the rest.
    std::vector<size_t> actual;
    for (size_t k : expected)
        if (b.list[k].freed != kNever)
            actual.push_back(k);
    // Sorting by time of release must give the same list back. If #2, #3 and #4 are expected in
    // that order but freed at calls 30, 50 and 40, the sort yields #2, #4, #3 and both orders go
    // into the message.
    std::vector<size_t> byFree = actual;
    std::stable_sort(byFree.begin(), byFree.end(),
                     [&](size_t x, size_t y) { return b.list[x].freed < b.list[y].freed; });
    if (byFree != actual)
        problems.push_back(std::string(what) + ": freed as " + roleList(byFree, b) + "; expected " +
                           roleList(actual, b));
    // With kNever there is no bound, as for a load that failed before it delivered a row.
    if (after != kNever)
        for (size_t k : actual)
            if (b.list[k].freed < after)
                problems.push_back(std::string(what) + ": " + roleName(b.list[k].role) + " " + blockName(k) +
                                   " freed before the last row was delivered");
}

std::string callText(const CallRecord &c, size_t index, const Blocks &b)
{
    // Writes an address as block and offset, so listings do not depend on where the allocator
    // placed things: 8 bytes into the third block is #3+8. The block comes from analyse, so p must
    // be the address that call `index` names.
    auto mem = [&](const void *p) -> std::string {
        long t = b.targetOf(index);
        if (t < 0)
            return p == nullptr ? "NULL" : "other memory";
        size_t off = (size_t)(static_cast<const uint8_t *>(p) - static_cast<const uint8_t *>(b.list[(size_t)t].p));
        return blockName((size_t)t) + (off ? "+" + std::to_string(off) : "");
    };
    // Searches by call index instead of by address, because one address may serve several blocks
    // in turn.
    auto named = [&](const void *p, bool freed) -> std::string {
        // The block granted at this call, or the one freed here.
        for (size_t k = 0; k < b.list.size(); k++)
            if ((freed ? b.list[k].freed : b.list[k].obtained) == index)
                return blockName(k) + " (" + roleName(b.list[k].role) + ")";
        return p == nullptr ? "NULL" : "a block not held";
    };
    std::ostringstream s;
    s << callName(c.call);
    switch (c.call) {
    case Call::Alloc: s << "(" << c.size << ") -> " << named(c.block, false); break;
    case Call::Free: s << "(" << named(c.block, true) << ")"; break;
    case Call::Open: s << " -> " << c.handle; break;
    case Call::Close: s << "(" << c.handle << ")"; break;
    case Call::Read:
    case Call::Write:
        s << "(" << c.handle << ", " << mem(c.block) << ", " << c.size << ") at " << c.position << " = " << c.result;
        break;
    // The size field is shown as signed here, so a seek by a negative amount does not print as a
    // number near 2^32.
    case Call::Seek: s << "(" << c.handle << ", " << (int32_t)c.size << ")"; break;
    case Call::GreyPalette:
    case Call::ColorPalette:
    case Call::PaletteFromTable: s << "(" << c.size << ")" << (c.block ? "" : " -> NULL"); break;
    case Call::SetBitmapPalette: s << "(" << (c.block ? "palette" : "NULL") << ", " << c.size << ")"; break;
    case Call::Row: s << " row " << c.size << " from " << mem(c.block) << " = " << c.result; break;
    case Call::Fetch: s << " row " << c.size << " = " << c.result; break;
    case Call::Prepare:
    case Call::Release: s << " = " << c.result; break;
    }
    return s.str();
}

std::string describe(const std::vector<CallRecord> &calls, size_t begin, size_t end, const Blocks &b)
{
    const size_t kHead = 40, kTail = 40;
    std::ostringstream s;
    for (size_t i = begin; i < end; i++) {
        // Long ranges keep their first 40 and last 40 calls. With 100 calls, i = 40 prints a gap
        // of 20 and jumps to 59, and the loop's own increment goes on at 60.
        if (end - begin > kHead + kTail && i == begin + kHead) {
            s << "  ... " << (end - begin - kHead - kTail) << " calls ...\n";
            i = end - kTail - 1;
            continue;
        }
        s << "  " << (i - begin) << ": " << callText(calls[i], i, b) << "\n";
    }
    return s.str();
}

// The open of fltLoad, its handle's close and the header block.
struct LoadFrame {
    size_t open = kNever;
    int32_t handle = -1;
    long header = -1;  // index in the block list
};

LoadFrame loadFrame(const std::vector<CallRecord> &calls, size_t begin, size_t end, const Blocks &b)
{
    LoadFrame f;
    f.open = firstCall(calls, begin, end, Call::Open);
    if (f.open == kNever)
        return f;
    f.handle = calls[f.open].handle;
    // The first krnAlloc call after the open is taken as the header's. If it was refused, or there
    // was none, no block carries that index and header stays -1, which callers must test before
    // using it.
    size_t alloc = firstCall(calls, f.open, end, Call::Alloc);
    for (size_t k = 0; k < b.list.size(); k++)
        if (b.list[k].obtained == alloc)
            f.header = (long)k;
    return f;
}

}  // namespace

FileShape fileShape(const std::vector<uint8_t> &file)
{
    FileShape s;
    uint32_t headerSize = bigEndian32(file, 0), version = bigEndian32(file, 4);
    // The size field is a minimum test and may be larger than the fixed header; headerBytes
    // records the fixed part, which is the block size the checks expect.
    if (headerSize >= 100u && version == 7u) {
        s.xwd = true;
        s.headerBytes = 100;
        s.planeDecoder = bigEndian32(file, 8) == 1u; /* XYPixmap */
        s.planes = bigEndian32(file, 12);
        // Widened to 64 bits before multiplying: a damaged count of 2^29 entries would wrap in 32
        // bits and match a much smaller block.
        s.colorMapBytes = 12u * (uint64_t)bigEndian32(file, 76);
    } else if (headerSize >= 40u && version == 6u) {
        s.xwd = true;
        s.x10 = true;
        s.headerBytes = 40;
        s.planes = bigEndian32(file, 12);
        s.planeDecoder = bigEndian32(file, 16) == 0u; /* XY format */
        // The X10 count is taken as signed 16-bit: 0xFFFF becomes -1 and gives no colour map,
        // where an unsigned reading would expect 524280 bytes.
        int32_t ncolors = (int16_t)bigEndian16(file, 38);
        s.colorMapBytes = ncolors > 0 ? 8u * (uint64_t)ncolors : 0u;
    }
    return s;
}

const char *roleName(Role r)
{
    switch (r) {
    case Role::Header: return "header";
    case Role::Conversion: return "conversion block";
    case Role::ColorMap: return "colour map";
    case Role::RowBuffer: return "row buffer";
    case Role::HostRow: return "host row";
    case Role::RowSide: return "row-side block";
    case Role::MergedRow: return "merged row";
    case Role::PlaneTable: return "plane-row table";
    case Role::PlaneRow: return "plane row";
    case Role::Other: return "block";
    }
    return "?";
}

std::string describeCalls(const std::vector<CallRecord> &calls, size_t begin, size_t end, const LoadRoles *roles)
{
    Blocks b = analyse(calls, begin, end);
    // Allocation calls count from 1, so call 3 takes roles[2]. Blocks from calls beyond the
    // learned run keep the role Other and print as plain blocks.
    if (roles != nullptr)
        for (Block &blk : b.list)
            if (blk.allocCall <= roles->roles.size())
                blk.role = roles->roles[blk.allocCall - 1];
    return describe(calls, begin, end, b);
}

std::string orderReport(const Problems &problems, const std::vector<CallRecord> &calls, size_t begin, size_t end,
                        const LoadRoles *roles)
{
    std::string s;
    for (const std::string &p : problems)
        s += p + "\n";
    return s + "calls:\n" + describeCalls(calls, begin, end, roles);
}

// Assigns roles by elimination: header, conversion blocks, colour map, then the row side. The
// steps pick from blocks still marked Other, so their order matters. An early return leaves
// `roles` as it was; problems noted without one still let it be filled.
Problems learnLoadRoles(const std::vector<CallRecord> &calls, size_t begin, size_t end, const FileShape &file,
                        LoadRoles *roles)
{
    Blocks b = analyse(calls, begin, end);
    Problems problems = b.problems;
    LoadFrame f = loadFrame(calls, begin, end, b);
    if (f.header < 0) {
        problems.push_back("no header block obtained after the open");
        return problems;
    }
    b.list[(size_t)f.header].role = Role::Header;
    // Freed by the very next recorded call, for instance obtained at 12 and freed at 13, so no
    // read or row can have used it. The header already has its role and is not caught here.
    for (Block &blk : b.list)
        if (blk.role == Role::Other && blk.freed == blk.obtained + 1)
            blk.role = Role::Conversion;
    // The first palette attachment divides the load: reads before it may fill the colour map, and
    // reads after it are taken as row data.
    size_t attach = firstCall(calls, begin, end, Call::SetBitmapPalette);
    if (attach == kNever) {
        problems.push_back("no palette attached before the rows");
        return problems;
    }
    auto undecided = [&](size_t k) { return b.list[k].role == Role::Other; };

    // The colour map: the block read into before the palette is attached.
    std::vector<size_t> mapBlocks;
    for (size_t i = begin; i < attach; i++) {
        long t = b.targetOf(i);
        // The header is also read before the palette, but is passed over because its role is set.
        // Several reads into one block count once.
        if (calls[i].call == Call::Read && t >= 0 && undecided((size_t)t) &&
            std::find(mapBlocks.begin(), mapBlocks.end(), (size_t)t) == mapBlocks.end())
            mapBlocks.push_back((size_t)t);
    }
    if (file.colorMapBytes == 0 && !mapBlocks.empty())
        problems.push_back("a block read into before the palette, though the file has no colour map");
    if (file.colorMapBytes != 0) {
        // One block must match the size exactly: 256 X11 entries need 3072 bytes. Without a match
        // no block gets the role, and the learning goes on.
        if (mapBlocks.size() != 1 || b.list[mapBlocks[0]].size != file.colorMapBytes)
            problems.push_back("no single block of " + std::to_string(file.colorMapBytes) +
                               " bytes holds the colour map");
        else
            b.list[mapBlocks[0]].role = Role::ColorMap;
    }

    // The row side: what the rows are read into and delivered from.
    std::vector<size_t> readInto, delivered;
    for (size_t i = attach; i < end; i++) {
        // A block can enter both lists, which is how rows delivered straight from their read
        // buffer are recognised further down.
        long t = b.targetOf(i);
        if (t < 0 || !undecided((size_t)t) || (calls[i].call != Call::Read && calls[i].call != Call::Row))
            continue;
        std::vector<size_t> &v = calls[i].call == Call::Read ? readInto : delivered;
        if (std::find(v.begin(), v.end(), (size_t)t) == v.end())
            v.push_back((size_t)t);
    }
    // The plane decoders fill the last entry of their table first, so reads meet the blocks in
    // reverse. Sorted by list index, front() and back() are the first and last plane rows
    // obtained.
    std::sort(readInto.begin(), readInto.end());
    if (delivered.size() != 1) {
        problems.push_back("rows delivered from " + std::to_string(delivered.size()) + " blocks, not one");
        return problems;
    }
    size_t out = delivered[0];
    if (file.planeDecoder) {
        if (readInto.size() != file.planes)
            problems.push_back(std::to_string(readInto.size()) + " blocks hold plane rows, for " +
                               std::to_string(file.planes) + " planes");
        // List indexes follow the order of obtaining, so `out > readInto.front()` means the merged
        // row came after the first plane row. The scan for the table below needs it to come
        // before.
        if (readInto.empty() || std::find(readInto.begin(), readInto.end(), out) != readInto.end() ||
            out > readInto.front()) {
            problems.push_back("the merged row is not a block of its own obtained before the plane rows");
            return problems;
        }
        b.list[out].role = Role::MergedRow;
        for (size_t k : readInto)
            b.list[k].role = Role::PlaneRow;
        std::vector<size_t> between;
        // Runs to the last plane row, not just the first, so a stray block between two plane rows
        // is caught as well. For 8 planes and 8-byte pointers, the one block allowed is a table of
        // 64 bytes ahead of the plane rows.
        for (size_t k = out + 1; k < readInto.back(); k++)
            if (b.list[k].role != Role::Conversion && b.list[k].role != Role::PlaneRow)
                between.push_back(k);
        if (between.size() != 1 || between[0] > readInto.front() ||
            b.list[between[0]].size != file.planes * sizeof(void *))
            problems.push_back("no plane-row table of " + std::to_string(file.planes * sizeof(void *)) +
                               " bytes between the merged row and the plane rows");
        else
            b.list[between[0]].role = Role::PlaneTable;
    } else {
        if (readInto.size() != 1) {
            problems.push_back("rows read into " + std::to_string(readInto.size()) + " blocks, not one");
            return problems;
        }
        b.list[readInto[0]].role = Role::RowBuffer;
        // When rows leave from the buffer they were read into, there is no host row and RowBuffer
        // stands for both uses.
        if (out != readInto[0])
            b.list[out].role = Role::HostRow;
    }
    // Obtained after the palette but neither read into nor delivered from. The role puts them
    // under the driver's release order; blocks still Other have no order to keep.
    for (size_t k = 0; k < b.list.size(); k++)
        if (undecided(k) && b.list[k].obtained > attach)
            b.list[k].role = Role::RowSide;

    roles->sizes.clear();
    roles->roles.clear();
    for (size_t i = begin; i < end; i++)
        if (calls[i].call == Call::Alloc) {
            roles->sizes.push_back(calls[i].size);
            // A placeholder for each call, granted or not, keeps `roles` as long as `sizes`; the
            // loop below replaces it where a block exists.
            roles->roles.push_back(Role::Other);
        }
    for (const Block &blk : b.list)
        roles->roles[blk.allocCall - 1] = blk.role;
    return problems;
}

// Accepts loads that stopped early: making fewer allocations than were learned is no problem in
// itself, but a file that was opened must still be closed and the blocks granted must still be
// freed.
Problems checkLoadOrder(const std::vector<CallRecord> &calls, size_t begin, size_t end, const FileShape &file,
                        const LoadRoles *roles)
{
    Blocks b = analyse(calls, begin, end);
    Problems problems = b.problems;
    LoadFrame f = loadFrame(calls, begin, end, b);
    // A load that got no file has nothing to work on, so any block granted is a problem, and there
    // is no handle for the later checks to follow.
    if (f.open == kNever || f.handle < 0) {
        if (!b.list.empty())
            problems.push_back("blocks obtained without a file open");
        return problems;
    }
    // The handle: closed exactly once, and not used after.
    size_t close = kNever;
    for (size_t i = f.open + 1; i < end; i++) {
        const CallRecord &c = calls[i];
        if (c.call == Call::Open && c.handle >= 0)
            problems.push_back("a second file opened");
        if (c.handle != f.handle || (c.call != Call::Close && c.call != Call::Read && c.call != Call::Seek))
            continue;
        // Tested before `close` is set, so the first close passes and a second is reported like
        // any other use after closing.
        if (close != kNever)
            problems.push_back(std::string(callName(c.call)) + " of the file after it was closed");
        if (c.call == Call::Close)
            close = i;
    }
    if (close == kNever)
        problems.push_back("the file is never closed");
    if (f.header >= 0) {
        Block &h = b.list[(size_t)f.header];
        h.role = Role::Header;
        // Only a recognised file tells which fixed size to expect, so for others the first block's
        // size is left unjudged.
        if (file.xwd && h.size != file.headerBytes)
            problems.push_back("the first block after the open has " + std::to_string(h.size) + " bytes, not the " +
                               std::to_string(file.headerBytes) + " of the header");
        if (close != kNever && h.freed != kNever && h.freed < close)
            problems.push_back("the header block is freed before the file is closed");
    }
    // Without learned roles the check ends with the leak, handle and header rules; allocation
    // sizes and release order need a reference run.
    if (roles == nullptr)
        return problems;

    for (Block &blk : b.list)
        if (blk.allocCall <= roles->roles.size())
            blk.role = roles->roles[blk.allocCall - 1];
    // Matching roles by call number holds only while both runs ask for the same blocks in the same
    // sequence, so sizes are compared call by call. n counts refused calls too, just as allocCall
    // does.
    uint32_t n = 0;
    for (size_t i = begin; i < end; i++) {
        if (calls[i].call != Call::Alloc)
            continue;
        if (++n > roles->sizes.size())
            problems.push_back("krnAlloc call " + std::to_string(n) + " (" + std::to_string(calls[i].size) +
                               " bytes) beyond the " + std::to_string(roles->sizes.size()) + " of the run without faults");
        else if (calls[i].size != roles->sizes[n - 1])
            problems.push_back("krnAlloc call " + std::to_string(n) + " asks " + std::to_string(calls[i].size) +
                               " bytes, " + std::to_string(roles->sizes[n - 1]) + " in the run without faults");
    }
    size_t lastRow = lastCall(calls, begin, end, Call::Row);

    // The driver: colour map, row buffer, host row, further row-side
    // blocks in the order obtained.
    std::vector<size_t> driver, planes;
    // Ranks 0 to 3 belong to the load driver and 10 to 12 to the plane decoder; within each group
    // a lower rank is freed first. The plane-row table is last although obtained before the rows,
    // because releasePlaneBuffers reads the row pointers from it. Header, conversion and Other
    // blocks get -1 and join neither list.
    auto rank = [&](size_t k) {
        switch (b.list[k].role) {
        case Role::ColorMap: return 0;
        case Role::RowBuffer: return 1;
        case Role::HostRow: return 2;
        case Role::RowSide: return 3;
        case Role::MergedRow: return 10;
        case Role::PlaneRow: return 11;
        case Role::PlaneTable: return 12;
        default: return -1;
        }
    };
    for (size_t k = 0; k < b.list.size(); k++) {
        int r = rank(k);
        if (r >= 10)
            planes.push_back(k);
        else if (r >= 0)
            driver.push_back(k);
    }
    // Equal ranks fall back on the order obtained, so plane rows #5, #6 and #7 must be freed in
    // that sequence.
    auto byRank = [&](size_t x, size_t y) { return rank(x) != rank(y) ? rank(x) < rank(y) : x < y; };
    std::sort(driver.begin(), driver.end(), byRank);
    std::sort(planes.begin(), planes.end(), byRank);
    // The groups are checked separately, so no order is demanded between a driver block and a
    // plane decoder block.
    requireFreedInOrder(driver, b, lastRow, "the load driver's blocks", problems);
    requireFreedInOrder(planes, b, lastRow, "the plane decoder's blocks", problems);
    return problems;
}

Problems checkInfoOrder(const std::vector<CallRecord> &calls, size_t begin, size_t end, const FileShape &file)
{
    Blocks b = analyse(calls, begin, end);
    Problems problems = b.problems;
    for (size_t i = begin; i < end; i++) {
        if (calls[i].call == Call::Open)
            problems.push_back("fltInfo opens a file");
        if (calls[i].call == Call::Close)
            problems.push_back("fltInfo closes handle " + std::to_string(calls[i].handle) + ", the host's");
    }
    for (size_t k = 0; k < b.list.size(); k++) {
        const Block &blk = b.list[k];
        // Refused krnAlloc calls count as the next one too. A block obtained at call 4 with the
        // next request at call 9 must be freed at one of calls 5 to 8.
        size_t next = firstCall(calls, blk.obtained + 1, end, Call::Alloc);
        if (next != kNever && (blk.freed == kNever || blk.freed > next))
            problems.push_back("block " + blockName(k) + " still held when the next block is obtained");
        // A recognised file fixes the block size at its own header's; for any other file both 100
        // and 40 bytes pass.
        if (blk.size != (file.xwd ? file.headerBytes : 100u) && (file.xwd || blk.size != 40u))
            problems.push_back("block " + blockName(k) + " of " + std::to_string(blk.size) +
                               " bytes is not a header conversion block");
    }
    return problems;
}

// Follows the save as a sequence of prepare, open, close and release, each index staying kNever
// until its call is seen. Order is judged as the calls pass, and what is missing is judged after
// the loop.
Problems checkSaveOrder(const std::vector<CallRecord> &calls, size_t begin, size_t end)
{
    Blocks b = analyse(calls, begin, end);
    Problems problems = b.problems;
    size_t release = kNever, prepare = kNever, open = kNever, close = kNever;
    int32_t handle = -1;
    for (size_t i = begin; i < end; i++) {
        const CallRecord &c = calls[i];
        switch (c.call) {
        case Call::Release:
            if (release != kNever)
                problems.push_back("releaseCallback runs again");
            release = i;
            break;
        case Call::Prepare:
            if (prepare != kNever)
                problems.push_back("prepareCallback runs again");
            prepare = i;
            break;
        case Call::Open:
            // A refused create leaves `open` unset, so no close is expected afterwards, though
            // releaseCallback is still required.
            if (c.handle < 0)
                break;
            if (open != kNever)
                problems.push_back("a second file created");
            if (prepare == kNever)
                problems.push_back("the file is created before prepareCallback");
            open = i;
            handle = c.handle;
            break;
        case Call::Close:
            if (open == kNever || c.handle != handle)
                problems.push_back("krnClose of a handle fltSave did not create");
            else if (close != kNever)
                problems.push_back("the file is closed twice");
            else
                close = i;
            break;
        case Call::Write:
        case Call::Seek:
            // One test covers three cases: before the file exists, on another handle, and after
            // the close.
            if (open == kNever || c.handle != handle || close != kNever)
                problems.push_back(std::string(callName(c.call)) + " outside the file's open and close");
            break;
        case Call::Fetch:
            if (open == kNever || close != kNever)
                problems.push_back("a row fetched while the file is not open");
            break;
        default:
            break;
        }
        // The strict comparison lets the release itself pass, since `release` has just been set to
        // i. A repeated release moves the index forward and is reported by its own case alone.
        if (release != kNever && i > release)
            problems.push_back(std::string(callName(c.call)) + " after releaseCallback");
    }
    if (release == kNever)
        problems.push_back("releaseCallback never runs");
    if (open != kNever && close == kNever)
        problems.push_back("the file is never closed");
    if (close != kNever && release != kNever && release < close)
        problems.push_back("releaseCallback runs before the file is closed");
    // Blocks must be gone by the close or, if no file was closed, by the release: with the close
    // at 18, a free at 20 is a problem. A load differs, as its header block has to outlive the
    // close.
    size_t by = close != kNever ? close : release;
    for (size_t k = 0; k < b.list.size(); k++)
        if (b.list[k].freed != kNever && by != kNever && b.list[k].freed > by)
            problems.push_back("block " + blockName(k) + " freed after the " +
                               (close != kNever ? "file is closed" : "release"));
    return problems;
}

}  // namespace tk
