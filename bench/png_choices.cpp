// The PNG encoder's choices measured on one screen dump: the filters
// (none or up, the five by a sample of every 2nd to 16th byte, the five by
// every byte), the palette order (by frequency, by colour), the strip size
// of the parallel deflate, the IDAT chunk size and zlib's strategy and
// memory level. Each variant encodes the whole picture with the tool's own
// PngWriter (to a null device) and reports its size and time; the filter
// chooser's own cost is timed apart; zlib's levels against libdeflate's
// (engines) and level 9's strips and filters. Prints JSON.
//
// Usage: png_choices DUMP.xwd   (the PPM of it is made with ../xwdtool)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "io/output_file.h"
#include "formats/png_filter.h"
#include "formats/png_writer.h"

using namespace xwdtool;

namespace {

// Rows follow one another without padding, so row y starts at y * width * 4.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rows; // 32-bit rows: blue, green, red, 0
};

// Reads a binary PPM with 8-bit samples; another maxval, a comment in the header or a short file
// gives false. After a short file `p` is partly filled and must not be used.
bool readPpm(const std::string &path, Picture &p)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    unsigned w = 0, h = 0, maxval = 0;
    // fgetc takes the single whitespace byte that ends the header; left in place, it would shift
    // every sample by one byte.
    const bool ok = std::fscanf(f, "P6 %u %u %u", &w, &h, &maxval) == 3 && maxval == 255 && std::fgetc(f) != EOF;
    if (!ok) {
        std::fclose(f);
        return false;
    }
    p.width = w;
    p.height = h;
    std::vector<uint8_t> rgb((size_t)w * 3u);
    p.rows.resize((size_t)w * h * 4u);
    for (uint32_t y = 0; y < h; y++) {
        if (std::fread(rgb.data(), 1, rgb.size(), f) != rgb.size()) {
            std::fclose(f);
            return false;
        }
        uint8_t *o = p.rows.data() + (size_t)y * w * 4u;
        for (uint32_t x = 0; x < w; x++) {
            // The file has red first, the rows blue first: 10 20 30 becomes 30 20 10 0.
            o[x * 4 + 0] = rgb[x * 3 + 2];
            o[x * 4 + 1] = rgb[x * 3 + 1];
            o[x * 4 + 2] = rgb[x * 3 + 0];
            o[x * 4 + 3] = 0;
        }
    }
    std::fclose(f);
    return true;
}

// Seconds on a clock that is not set back; only differences between two calls mean anything.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Outcome {
    uint64_t bytes = 0;
    double seconds = 0;
};

// The best of `runs` encodes.
Outcome encode(const Picture &p, const RowFormat &format, int level, unsigned threads, const PngTuning &tuning,
               int runs = 3)
{
    Outcome best;
    // `runs` must be at least 1, or the outcome stays at zero bytes and zero seconds.
    for (int r = 0; r < runs; r++) {
        // Writing to the null device keeps the disk out of the time.
        const int fd = open("/dev/null", O_WRONLY);
        OutputFile out;
        out.attach(fd, false);
        PngWriter writer(level, threads, tuning);
        // The writer is made before the clock starts, while end() and finish() are inside it: work
        // the encoder leaves until the end must count.
        const double t0 = now();
        bool ok = writer.begin(format, out);
        const size_t rowBytes = (size_t)p.width * 4u;
        // The first failure stops the rows, and `ok` then keeps end() and finish() from being
        // called.
        for (uint32_t y = 0; ok && y < p.height; y++)
            ok = writer.row(p.rows.data() + y * rowBytes);
        ok = ok && writer.end() && out.finish();
        const double t = now() - t0;
        close(fd);
        if (!ok) {
            std::fprintf(stderr, "png_choices: the encoder failed\n");
            // Ends the whole program, so the JSON already printed stays incomplete; the exit
            // status tells.
            std::exit(1);
        }
        // The first run must be taken as it is: best.seconds starts at 0, and no time would be
        // below that.
        if (r == 0 || t < best.seconds)
            best.seconds = t;
        best.bytes = out.bytesWritten();
    }
    return best;
}

// `comma` is false for the last entry of an object, since JSON allows no comma there.
void printOutcome(const char *name, const Outcome &o, bool comma = true)
{
    std::printf("    \"%s\": {\"bytes\": %llu, \"seconds\": %.4f}%s\n", name, (unsigned long long)o.bytes, o.seconds,
                comma ? "," : "");
}

// Nanoseconds per byte of choosing a filter for every row of RGB samples.
double chooserCost(const Picture &p, size_t step)
{
    // The chooser is timed on three-byte pixels, so the rows are repacked first, outside the
    // clock.
    const size_t rowBytes = (size_t)p.width * 3u;
    std::vector<uint8_t> rgb((size_t)p.height * rowBytes);
    for (size_t i = 0, o = 0; i < p.rows.size(); i += 4, o += 3) {
        rgb[o] = p.rows[i + 2];
        rgb[o + 1] = p.rows[i + 1];
        rgb[o + 2] = p.rows[i];
    }
    // Summing the filters chosen and testing the sum below gives the calls a visible use;
    // otherwise the compiler might drop them.
    unsigned sink = 0;
    const double t0 = now();
    // The first row has no row above it and passes null.
    for (uint32_t y = 0; y < p.height; y++)
        sink += choosePngFilter(rgb.data() + y * rowBytes, y ? rgb.data() + (y - 1) * rowBytes : nullptr, rowBytes,
                                3, step);
    const double t = now() - t0;
    if (sink == 0xFFFFFFFFu)
        std::puts("");
    // Per byte of the picture, not per byte sampled: 0.01 s over 10,000,000 bytes is 1 ns,
    // whatever `step` is.
    return t * 1e9 / (double)rgb.size();
}

} // namespace

// Has xwdtool turn the dump into a PPM, reads that, finds out which kind of PNG rows the picture
// gets, and then runs the sections in order. Each varies a copy of the default tuning `t`, so that
// no section changes the settings of the next.
int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: png_choices DUMP.xwd [SECTION]\n");
        return 2;
    }
    const std::string only = argc == 3 ? argv[2] : "";
    // Without a section name everything runs. An unknown name is no error: the sections then come
    // out empty.
    auto wanted = [&only](const char *section) { return only.empty() || only == section; };
    const std::string dump = argv[1];
    std::string here = argv[0];
    // The directory of this program with its slash, where xwdtool is expected. Without a slash
    // find_last_of gives npos, npos + 1 is 0 and `here` becomes empty, so the shell looks xwdtool
    // up in PATH.
    here = here.substr(0, here.find_last_of('/') + 1);
    char ppm[] = "/tmp/png_choices_XXXXXX";
    // Creates the file and puts its real name into `ppm`. The descriptor is not needed, because
    // xwdtool and readPpm open the file by name.
    const int fd = mkstemp(ppm);
    if (fd < 0)
        return 1;
    close(fd);
    const std::string command = "'" + here + "xwdtool' convert --to ppm '" + dump + "' '" + ppm + "'";
    Picture p;
    if (std::system(command.c_str()) != 0 || !readPpm(ppm, p)) {
        std::fprintf(stderr, "png_choices: cannot make or read the PPM of %s\n", dump.c_str());
        unlink(ppm);
        return 1;
    }
    // The picture is in memory now; the failing path above removes the file as well.
    unlink(ppm);

    DeliveredRowLayout layout;
    layout.bits = 32;
    RowFormat format = rowFormatOf(p.width, p.height, layout);
    RowColours census(layout);
    bool few = true;
    // Stops at the first row with which the colours become too many for a palette.
    for (uint32_t y = 0; few && y < p.height; y++)
        few = census.add(p.rows.data() + (size_t)y * p.width * 4u, p.width);
    if (few) {
        format.coloursKnown = true;
        format.colours = census.colours();
        format.colourCounts = census.counts();
    }
    // A colour is grey when its three bytes are equal: 0x808080 is, 0x808081 is not.
    bool grey = true;
    for (uint32_t c : format.colours)
        grey = grey && (c >> 16) == ((c >> 8) & 0xFFu) && ((c >> 8) & 0xFFu) == (c & 0xFFu);
    // Grey pictures do not count as palette pictures even with few colours, so the palette section
    // stays empty for them.
    const bool indexed = few && !grey;
    // Used where strips are deflated in parallel; the sections that compare filters, palettes,
    // engines and trials use one thread, so their times show the work itself.
    const unsigned threads = (unsigned)sysconf(_SC_NPROCESSORS_ONLN);
    const int level = PNG_LEVEL_DEFAULT;

    std::printf("{\n  \"width\": %u, \"height\": %u, \"colours\": %s, \"level\": %d, \"threads\": %u,\n", p.width,
                p.height, few ? std::to_string(format.colours.size()).c_str() : "\"more than 256\"", level, threads);

    // Filters, on one thread: the rows' kind decides whether they apply.
    PngTuning t;
    // The braces of a section are printed even if it is not wanted, so the output stays valid JSON
    // with an empty object.
    std::printf("  \"filters\": {\n");
    if (wanted("filters")) {
        PngTuning f = t;
        f.probeLevel = 0; // each row's own filter, no trials
        // Lets the filters reach palette rows too; otherwise the variants would not differ for
        // such a picture.
        f.filterIndexed = indexed;
        f.filters = PngTuning::Filters::NoneOrUp;
        printOutcome("none or up", encode(p, format, level, 1, f));
        for (size_t step : {2u, 4u, 8u, 16u}) {
            f.filters = PngTuning::Filters::Chosen;
            f.sampleStep = step;
            printOutcome(("five, every " + std::to_string(step) + " bytes").c_str(), encode(p, format, level, 1, f));
        }
        f.filters = PngTuning::Filters::Every;
        printOutcome("five, every byte", encode(p, format, level, 1, f));
        // Must stay in the order of the filter numbers 0 to 4, as `k` is both the index here and
        // the filter.
        const char *names[] = {"none", "sub", "up", "average", "Paeth"};
        for (unsigned k = 0; k < 5; k++) {
            f.filters = PngTuning::Filters::Fixed;
            f.fixedFilter = (PngFilter)k;
            printOutcome((std::string("every row ") + names[k]).c_str(), encode(p, format, level, 1, f));
        }
        PngTuning none = t;
        none.filterIndexed = false;
        none.strategy = 0;
        if (indexed)
            printOutcome("none (the tool's for palette rows)", encode(p, format, level, 1, none));
        // The last entry of the section, hence no comma after its object.
        std::printf("    \"chooser ns per byte\": {\"every byte\": %.3f, \"every 4\": %.3f, \"every 8\": %.3f}\n",
                    chooserCost(p, 1), chooserCost(p, 4), chooserCost(p, 8));
    }
    std::printf("  },\n");

    std::printf("  \"palette\": {\n");
    if (indexed && wanted("palette")) {
        PngTuning f = t;
        f.byFrequency = false;
        printOutcome("by colour", encode(p, format, level, 1, f));
        // `t` unchanged, as the counterpart of the variant with byFrequency off.
        printOutcome("by frequency", encode(p, format, level, 1, t), false);
    }
    std::printf("  },\n");

    std::printf("  \"strips\": {\n");
    for (size_t kib : {256u, 512u, 1024u, 2048u, 4096u}) {
        if (!wanted("strips"))
            break;
        PngTuning f = t;
        f.stripBytes = kib * 1024u;
        printOutcome((std::to_string(kib) + " KiB").c_str(), encode(p, format, level, threads, f));
    }
    if (wanted("strips")) {
        PngTuning f = t;
        // A row of RGB takes three bytes a pixel and one for its filter: 1920 x 1080 gives 1080 *
        // 5761 = 6,221,880 bytes. Palette and grey rows are shorter, so the picture fits in one
        // strip for them too.
        f.stripBytes = (size_t)p.height * (p.width * 3u + 1u); // one strip: no parallel deflate
        printOutcome("one strip", encode(p, format, level, 1, f), false);
    }
    std::printf("  },\n");

    std::printf("  \"idat\": {\n");
    for (size_t kib : {8u, 32u, 256u, 1024u}) {
        if (!wanted("idat"))
            break;
        PngTuning f = t;
        f.idatBytes = kib * 1024u;
        // A single run, so the times are rougher than those of the sections with three.
        printOutcome((std::to_string(kib) + " KiB").c_str(), encode(p, format, level, threads, f, 1), kib != 1024u);
    }
    std::printf("  },\n");

    std::printf("  \"zlib\": {\n");
    for (int lv : {6, 7}) {
        if (!wanted("zlib"))
            break;
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED}) {
            for (int mem : {8, 9}) {
                PngTuning f = t;
                f.engine = 0; // zlib's own choices
                f.strategy = strategy;
                f.memLevel = mem;
                const std::string name = "level " + std::to_string(lv) +
                                         (strategy == Z_FILTERED ? ", filtered" : ", default") + ", memLevel " +
                                         std::to_string(mem);
                // No comma after the last of the eight combinations; a change to the lists above
                // must change this test too.
                printOutcome(name.c_str(), encode(p, format, lv, threads, f),
                             !(lv == 7 && strategy == Z_FILTERED && mem == 9));
            }
        }
    }
    std::printf("  },\n");

    // The strips' compressor on one thread: zlib's levels against
    // libdeflate's (bytes of the PNG, and its time on one thread).
    std::printf("  \"engines\": {\n");
    if (wanted("engines")) {
        for (int lv : {3, 4, 5, 6, 7, 9}) {
            PngTuning f = t;
            f.engine = 0;
            printOutcome(("zlib " + std::to_string(lv)).c_str(), encode(p, format, lv, 1, f, 1));
        }
        for (int lv = 1; lv <= 12; lv++) {
            PngTuning f = t;
            f.engine = 1;
            f.deflateLevel = lv;
            // The level argument stays at 7 while deflateLevel goes through libdeflate's 1 to 12.
            printOutcome(("libdeflate " + std::to_string(lv)).c_str(), encode(p, format, 7, 1, f, 1), lv != 12);
        }
    }
    std::printf("  },\n");

    // --png-level 9: its strips and filters.
    std::printf("  \"level 9\": {\n");
    // The section is asked for as level9, though its key in the output has a space.
    if (wanted("level9")) {
        const size_t whole = (size_t)p.height * (p.width * 3u + 1u);
        for (size_t kib : {128u, 256u, 512u, 1024u, 4096u}) {
            PngTuning f = t;
            f.stripBytes = kib * 1024u;
            printOutcome((std::to_string(kib) + " KiB").c_str(), encode(p, format, 9, threads, f, 1));
        }
        PngTuning f = t;
        f.stripBytes = whole;
        printOutcome("one strip", encode(p, format, 9, threads, f, 1));
        // `f` keeps its single strip from here on, so the last two entries differ from "one strip"
        // in their filters only.
        f.filterIndexed = indexed;
        f.filters = PngTuning::Filters::NoneOrUp;
        printOutcome("one strip, none or up", encode(p, format, 9, threads, f, 1));
        f.filters = PngTuning::Filters::Every;
        printOutcome("one strip, five every byte", encode(p, format, 9, threads, f, 1), false);
    }
    std::printf("  },\n");

    // Filter trials: each band of rows filtered four ways, the way whose
    // probe deflates smallest kept (level 7, one thread).
    std::printf("  \"trials\": {\n");
    // Left out for pictures with few colours, grey ones included.
    if (wanted("trials") && !few) {
        PngTuning none = t;
        none.probeLevel = 0;
        printOutcome("no trials", encode(p, format, level, 1, none, 1));
        for (int probe : {1, 3, 7}) {
            for (size_t kib : {64u, 256u, 1024u}) { // the tool: libdeflate 1, 256 KiB
                PngTuning f = t;
                f.probeLevel = probe;
                f.probeBytes = kib * 1024u;
                // Nine combinations of probe level and probe size; the last one gets no comma.
                printOutcome(("libdeflate " + std::to_string(probe) + ", first " + std::to_string(kib) + " KiB").c_str(),
                             encode(p, format, level, 1, f, 1), !(probe == 7 && kib == 1024u));
            }
        }
    }
    std::printf("  }\n}\n");
    return 0;
}
