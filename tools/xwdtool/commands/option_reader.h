// Walks a command's arguments: options (`--name VALUE`, `--name=VALUE`,
// flags) and the operands between them.
#pragma once

#include <string>
#include <vector>

#include "commands/usage_error.h"

namespace xwdtool {

class OptionReader {
public:
    OptionReader(const std::string &command, const std::vector<std::string> &args) : command_(command), args_(args) {}

    // Moves to the next argument; false at the end.
    bool next();
    // The current argument is an option (starts with '-', not just "-"),
    // or everything is an operand after "--".
    bool isOption() const;
    // The current argument names option `name` (or one of its spellings).
    bool is(const char *name, const char *other = nullptr) const;
    // The value of the current option: after '=' or the next argument.
    std::string value();
    const std::string &current() const { return current_; }

    [[noreturn]] void unknown() const { throw UsageError(command_, "unknown option '" + current_ + "'"); }

private:
    std::string command_;
    std::vector<std::string> args_;
    size_t index_ = 0;
    std::string current_;
    std::string inlineValue_;
    bool hasInlineValue_ = false;
    bool operandsOnly_ = false;
};

} // namespace xwdtool
