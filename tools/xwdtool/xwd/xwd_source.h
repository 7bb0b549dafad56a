// An XWD input as one job knows it: the file is opened once, through the
// kernel, and that handle gives fltInfo's record, the first bytes of the
// file (the fixed header and the window name) and its length; then it is
// closed. The window a PNG keeps and whether the file holds all that its
// header announces are answered from those bytes. The loads that decode
// the rows open the file themselves (the module loads by name: the job's
// one file, see job_input.h), and rows are sized by this description, so
// a load goes on past its first row only while the file is still as it
// was described (stillAsDescribed): by then the module has read the
// header it sizes its rows by.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/platform.h"
#include "xwd/filter_module.h"
#include "xwd/xwd_announced_layout.h"
#include "xwd/xwd_decoder.h"
#include "xwd/xwd_header_details.h"

namespace xwdtool {

class XwdSource {
public:
    // Describes `path`: fltInfo on a handle of its own and, when that
    // succeeds, the header's bytes and the file's length from the same
    // handle.
    void describe(const FilterModule &module, const std::string &path);

    // The name the file was described by, which the loads open.
    const std::string &path() const { return path_; }

    // What fltInfo returned, and the record it filled (when FLT_SUCCESS).
    FltStatus infoStatus() const { return infoStatus_; }
    const XwdFileInfo &info() const { return info_; }

    // The window the dump shows, as its header gives it (not known when
    // the header could not be read).
    XwdWindow window() const { return xwdWindowOf(header_.data(), header_.size()); }

    // The first bytes of the file: its fixed header and window name (none
    // when fltInfo failed or they could not be read).
    const std::vector<uint8_t> &header() const { return header_; }

    // What the header announces part by part against what the file holds;
    // false when there is no whole header to measure.
    bool announcedLayout(XwdAnnouncedLayout &layout) const;
    // The first part the file lacks of what its header announces (none
    // when it holds them all or there is no whole header to measure).
    XwdShortfall shortfall() const;

    // Whether the file holds all that its header announces (the window
    // name, the colour map and every row), asked before anything is
    // obtained for its picture. FLT_SUCCESS when it does, or when it has
    // no header to measure (fltLoad judges those). A shorter file gets the
    // module's own refusal of its layout when there is one (checkXwdLoads),
    // and FLT_ERR_READ otherwise: the load would end there after the rows
    // the file holds. For a file described with FLT_SUCCESS.
    FltStatus holdsAnnounced(const FilterModule &module) const;

    // Whether the file still has the length, modification time and header
    // bytes it was described with; false also notes that it changed
    // (changedSinceDescribed), for the job's message.
    bool stillAsDescribed() const;
    bool changedSinceDescribed() const { return changed_; }
    // A load found rows of another picture than the one described.
    void noteChanged() const { changed_ = true; }

private:
    std::string path_;
    FltStatus infoStatus_ = FLT_ERR_OPEN;
    XwdFileInfo info_;
    std::vector<uint8_t> header_; // the fixed header and the window name
    uint64_t fileBytes_ = 0;
    bool lengthKnown_ = false;
    FileState state_; // before anything was read
    bool stateKnown_ = false;
    mutable bool changed_ = false; // asked on the job's own thread
};

} // namespace xwdtool
