/*
 * Describes one XWD input through a single kernel handle and answers later questions from what was
 * kept. describe has to run first: it resets the object, notes the file's state, runs fltInfo,
 * then keeps the header bytes and the length. The layout questions use only those, while
 * holdsAnnounced and stillAsDescribed may go back to the file by its name.
 */
#include "xwd/xwd_source.h"

#include "xwd/kernel_palette.h"
#include "io/platform.h"

namespace xwdtool {

namespace {

// Kernel seek origins.
const int32_t SEEK_FROM_START = 0;
const int32_t SEEK_FROM_END = 2;

// Closes the kernel's handle when the description is done.
class KernelHandle {
public:
    explicit KernelHandle(int32_t handle) : handle_(handle) {}
    ~KernelHandle()
    {
        if (handle_ >= 0)
            closeKernelFile(handle_);
    }
    // A copy would close the same handle a second time.
    KernelHandle(const KernelHandle &) = delete;
    KernelHandle &operator=(const KernelHandle &) = delete;
    int32_t get() const { return handle_; }

private:
    int32_t handle_;
};

} // namespace

void XwdSource::describe(const FilterModule &module, const std::string &path)
{
    path_ = path;
    header_.clear();
    lengthKnown_ = false;
    changed_ = false;
    // Taken before the file is opened, so that a change made while it is being read shows up as a
    // difference later.
    stateKnown_ = fileState(path, state_);
    KernelHandle file(openKernelFile(path.c_str(), KRN_OPEN_READ_FLAGS, KRN_PERM_READ));
    if (file.get() < 0) {
        infoStatus_ = FLT_ERR_OPEN;
        return;
    }
    infoStatus_ = describeXwdHandle(module, file.get(), info_);
    if (infoStatus_ != FLT_SUCCESS)
        return;
    // fltInfo has just read the header: these bytes come from the
    // kernel's window of the file.
    if (seekKernelFile(file.get(), 0, SEEK_FROM_START) == 0) {
        header_.resize(XWD_HEADER_READ_BYTES);
        const int32_t got = readKernelFile(file.get(), header_.data(), (uint32_t)header_.size());
        // A failed or empty read leaves no header: the layout questions then answer false, and
        // stillAsDescribed has only the file state to go by.
        header_.resize(got > 0 ? (size_t)got : 0u);
        // A batch holds every input's: only what is read of them is kept.
        header_.resize(xwdHeaderBytesRead(header_.data(), header_.size()));
        header_.shrink_to_fit();
    }
    // The kernel's offsets end at 2 GiB; a longer file is measured by its
    // name.
    const int32_t end = seekKernelFile(file.get(), 0, SEEK_FROM_END);
    if (end >= 0) {
        fileBytes_ = (uint64_t)end;
        lengthKnown_ = true;
    } else {
        lengthKnown_ = fileLength(path, fileBytes_);
    }
}

bool XwdSource::announcedLayout(XwdAnnouncedLayout &layout) const
{
    // fileBytes_ is not reset by describe, so it may only be used when lengthKnown_ says it
    // belongs to this file.
    return lengthKnown_ && announcedXwdLayout(header_.data(), header_.size(), fileBytes_, layout);
}

XwdShortfall XwdSource::shortfall() const
{
    XwdAnnouncedLayout layout;
    return announcedLayout(layout) ? shortfallOf(layout) : XwdShortfall();
}

FltStatus XwdSource::holdsAnnounced(const FilterModule &module) const
{
    XwdAnnouncedLayout layout;
    if (!announcedLayout(layout) || !layout.truncated())
        return FLT_SUCCESS;
    FltStatus status = checkXwdLoads(module, path_, info_);
    // The module accepts the layout, so the missing bytes themselves are the failure to report.
    return status == FLT_SUCCESS ? FLT_ERR_READ : status;
}

bool XwdSource::stillAsDescribed() const
{
    FileState now;
    // When no state could be taken at first, this test passes and the header bytes alone decide.
    bool same = !stateKnown_ || (fileState(path_, now) && now == state_);
    if (same && !header_.empty()) {
        std::vector<uint8_t> again(header_.size());
        const int fd = openForReading(path_);
        size_t got = 0;
        if (fd >= 0) {
            int n;
            // One read may return less than was asked for, so it repeats until the buffer is full,
            // the file ends or a read fails.
            while (got < again.size() && (n = readDescriptor(fd, again.data() + got, again.size() - got)) > 0)
                got += (size_t)n;
            closeDescriptor(fd);
        }
        same = got == again.size() && again == header_;
    }
    if (!same)
        changed_ = true;
    return same;
}

} // namespace xwdtool
