// A mistake in the command line: reported with a hint, exit status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace xwdtool {

class UsageError : public std::runtime_error {
public:
    UsageError(const std::string &command, const std::string &what)
        : std::runtime_error(what), command_(command) {}
    const std::string &command() const { return command_; }

private:
    std::string command_;
};

const int EXIT_USAGE = 2;

} // namespace xwdtool
