// An output file written under a temporary name beside its target and
// renamed over the target only when complete: a failed conversion leaves
// neither a half-written file nor a damaged old one.
#pragma once

#include <string>

namespace xwdtool {

class AtomicOutput {
public:
    explicit AtomicOutput(const std::string &target);
    ~AtomicOutput(); // removes the temporary file unless committed
    AtomicOutput(const AtomicOutput &) = delete;
    AtomicOutput &operator=(const AtomicOutput &) = delete;

    // Where to write: a name in the target's directory that no other
    // output of this or another process uses.
    const std::string &temporaryPath() const { return temporary_; }
    const std::string &target() const { return target_; }

    // Renames the temporary file over the target. False (and the
    // temporary file removed) when the rename fails.
    bool commit();
    void discard();

private:
    std::string target_;
    std::string temporary_;
    bool done_ = false;
};

} // namespace xwdtool
