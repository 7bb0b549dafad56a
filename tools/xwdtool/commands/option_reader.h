// Walks a command's arguments: options (`--name VALUE`, `--name=VALUE`,
// flags) and the operands between them, until the end or the first mistake.
#pragma once

#include <string>
#include <vector>

#include "commands/usage_error.h"

namespace xwdtool {

class OptionReader {
public:
    OptionReader(const std::string &command, const std::vector<std::string> &args) : command_(command), args_(args) {}

    // Moves to the next argument; false at the end, or once a mistake was
    // found.
    bool next();
    // The current argument is an option (starts with '-', not just "-"),
    // or everything is an operand after "--".
    bool isOption() const;
    // The current argument names option `name` (or one of its spellings).
    bool is(const char *name, const char *other = nullptr) const;
    // The value of the current option: after '=' or the next argument; ""
    // (a mistake) when there is none.
    std::string value();
    const std::string &current() const { return current_; }

    // Stops the reading at a mistake in the command line; the first one
    // found is the one told.
    void refuse(const std::string &what);
    void unknown() { refuse("unknown option '" + current_ + "'"); }
    bool failed() const { return failed_; }
    // Tells the mistake (usageError): the command's exit status.
    int usage() const { return usageError(command_, mistake_); }

private:
    std::string command_;
    std::vector<std::string> args_;
    size_t index_ = 0;
    std::string current_;
    std::string inlineValue_;
    bool hasInlineValue_ = false;
    bool operandsOnly_ = false;
    bool failed_ = false;
    std::string mistake_;
};

} // namespace xwdtool
