/*
 * Meters a decompressed stream chunk by chunk and decides how much of each chunk is kept. The
 * first 100 bytes are gathered across calls; once complete they set the limit, and the chunk that
 * completed them is already judged by it. The refusal text is built from the state those calls
 * leave behind.
 */
#include "xwd/decompressed_limit.h"

#include <cstring>

#include "formats/announced_picture.h"
#include "xwd/xwd_announced_layout.h"
#include "xwd/xwd_header_details.h"

namespace xwdtool {

DecompressionBudget::Verdict DecompressedLimit::take(const uint8_t *bytes, size_t count, size_t &kept)
{
    if (headBytes_ < sizeof head_) {
        const size_t n = count < sizeof head_ - headBytes_ ? count : sizeof head_ - headBytes_;
        std::memcpy(head_ + headBytes_, bytes, n);
        headBytes_ += n;
        if (headBytes_ == sizeof head_) {
            XwdAnnouncedLayout layout;
            if (announcedXwdLayout(head_, headBytes_, 0, layout) && layout.fieldsKnown) {
                // An announced 40,100 bytes gives a limit of 40,100 + 1,048,576 = 1,088,676; a
                // size too near 2 GiB leaves the maximum in force.
                announced_ = layout.announcedBytes();
                if (announced_ < MAX_DECOMPRESSED_BYTES - DECOMPRESSED_ALLOWANCE)
                    limit_ = announced_ + DECOMPRESSED_ALLOWANCE;
            } else {
                dump_ = false;
                limit_ = XWD_HEADER_READ_BYTES;
            }
        }
    }
    const uint64_t room = limit_ > seen_ ? limit_ - seen_ : 0;
    if ((uint64_t)count <= room) {
        seen_ += count;
        kept = count;
        return Verdict::Keep;
    }
    // A dump over its limit keeps nothing of this chunk; other input keeps the part that still
    // fits.
    kept = dump_ ? 0 : (size_t)room;
    seen_ += kept;
    return dump_ ? Verdict::Refuse : Verdict::Enough;
}

std::string DecompressedLimit::refusal() const
{
    if (limit_ == MAX_DECOMPRESSED_BYTES)
        return "decompressed, it holds more than 2 GiB, beyond any XWD file the module reads";
    return "decompressed, it holds more than " + groupedDigits(DECOMPRESSED_ALLOWANCE >> 20) + " MiB beyond the " +
           groupedDigits(announced_) +
           " bytes its header announces";
}

} // namespace xwdtool
