// The output of one job: its target, decided and opened by OutputTarget,
// and the bytes on their way to it.
#pragma once

#include <string>

#include "io/output_file.h"
#include "io/output_target.h"

namespace xwdtool {

class Destination {
public:
    explicit Destination(const std::string &target) : target_(target) {}
    const std::string &name() const { return target_.name(); }
    OutputTarget &target() { return target_; }
    bool open();
    OutputFile &file() { return file_; }
    // Writes what is left and puts the output in place.
    bool finish();
    // "NAME: cannot write the output file (why)", or what else kept the
    // output from its place.
    std::string cannotWrite() const;

private:
    OutputTarget target_;
    OutputFile file_;
    std::string failure_;
};

} // namespace xwdtool
