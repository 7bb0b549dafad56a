// Prints, for each XWD file given, digests of the module's full call record
// through the test kernel: a clean load, and loads with each of the first
// allocations, reads and opens failing; then saves of a small picture at
// every variant and depth, clean and with each write failing. A block is
// named by its order of appearance, not its address, so two builds of the
// module that make the same calls print the same lines: a refactoring that
// keeps the module's behaviour keeps every digest.
//
//     call_record_digest FILE... > digests.txt
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "save_harness.h"
#include "test_kernel.h"
#include "traced_load.h"

namespace {

struct Digest {
    uint64_t h = 1469598103934665603ull;
    void add(uint64_t v)
    {
        for (int i = 0; i < 8; i++, v >>= 8) {
            h ^= v & 0xFFu;
            h *= 1099511628211ull;
        }
    }
};

// The record from `begin`, blocks numbered by first appearance.
uint64_t digestOfCalls(size_t begin)
{
    Digest d;
    std::map<const void *, uint64_t> names;
    const std::vector<tk::CallRecord> &calls = tk::kernel().calls();
    for (size_t i = begin; i < calls.size(); i++) {
        const tk::CallRecord &c = calls[i];
        uint64_t block = 0;
        if (c.block != nullptr) {
            auto found = names.find(c.block);
            block = found != names.end() ? found->second : (names[c.block] = names.size() + 1);
        }
        d.add(static_cast<uint64_t>(c.call));
        d.add(block);
        d.add(c.size);
        d.add(static_cast<uint32_t>(c.handle));
        d.add(static_cast<uint32_t>(c.result));
        d.add(c.position);
    }
    return d.h;
}

void digestLoads(const std::string &path)
{
    tk::kernel().reset();
    if (!tk::kernel().loadFileFromDisk("in.xwd", path)) {
        std::printf("%s cannot be read\n", path.c_str());
        return;
    }
    const tk::Op ops[] = {tk::Op::Alloc, tk::Op::Read, tk::Op::Open};
    const char *names[] = {"alloc", "read", "open"};
    for (int which = -1; which < 3; which++) {
        for (uint32_t n = 1; n <= (which < 0 ? 1u : 40u); n++) {
            tk::kernel().resetKeepingFiles();
            if (which >= 0)
                tk::kernel().failNth(ops[which], n);
            rel::TracedLoad load = rel::tracedLoad("in.xwd", 0, 0);
            Digest rows;
            for (const rel::TracedRow &r : load.rows) {
                rows.add(r.index);
                rows.add(r.flags);
            }
            std::printf("%s %s %u status %d rows %zu calls %016llx %016llx clean %d\n", path.c_str(),
                        which < 0 ? "clean" : names[which], which < 0 ? 0u : n, load.status, load.rows.size(),
                        (unsigned long long)digestOfCalls(load.callsBegin), (unsigned long long)rows.h,
                        tk::kernel().clean() ? 1 : 0);
        }
    }
}

void digestSaves()
{
    const int32_t bits[] = {1, 4, 8, 16, 24, 32};
    for (uint32_t format : {FORMAT_XWD_X11, FORMAT_XWD_X10}) {
        for (int32_t b : bits) {
            for (uint32_t n = 0; n <= 12; n++) {
                tk::kernel().reset();
                if (n > 0)
                    tk::kernel().failNth(tk::Op::Write, n);
                tk::SaveJob job;
                job.format = format;
                job.requestBits = b;
                job.width = 13;
                job.height = 5;
                for (int32_t i = 0; i < job.width * job.height; i++)
                    job.pixels.push_back(b == 1 ? (i % 3 ? 0xFFFFFFu : 0u) : (uint32_t)(i * 0x030507u) & 0xFFFFFFu);
                if (b <= 8) {
                    job.palette.clear();
                    for (uint32_t p : job.pixels) {
                        bool seen = false;
                        for (uint32_t q : job.palette)
                            seen = seen || q == p;
                        if (!seen && job.palette.size() < (1u << b))
                            job.palette.push_back(p);
                    }
                    for (uint32_t &p : job.pixels) {
                        bool seen = false;
                        for (uint32_t q : job.palette)
                            seen = seen || q == p;
                        if (!seen)
                            p = job.palette[0];
                    }
                }
                tk::SaveOutcome out = tk::runSave(job);
                std::printf("save %u %d write %u status %d calls %016llx clean %d\n", format, b, n, out.status,
                            (unsigned long long)digestOfCalls(0), tk::kernel().clean() ? 1 : 0);
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++)
        digestLoads(argv[i]);
    digestSaves();
    return 0;
}
