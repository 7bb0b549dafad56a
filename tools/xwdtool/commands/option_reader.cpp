/*
 * Steps through the arguments with one index that next() and value() share. A value taken from the
 * following argument is therefore not met again by next(). value() belongs after a next() that
 * returned true, as it reads what that call split off.
 */
#include "commands/option_reader.h"

namespace xwdtool {

bool OptionReader::next()
{
    for (;;) {
        if (failed_ || index_ >= args_.size())
            return false;
        current_ = args_[index_++];
        hasInlineValue_ = false;
        if (!operandsOnly_ && current_ == "--") {
            operandsOnly_ = true;
            continue;
        }
        if (isOption() && current_.compare(0, 2, "--") == 0) {
            // Only the first '=' splits: --name=a=b has the value a=b.
            size_t eq = current_.find('=');
            if (eq != std::string::npos) {
                inlineValue_ = current_.substr(eq + 1);
                hasInlineValue_ = true;
                current_ = current_.substr(0, eq);
            }
        }
        return true;
    }
}

bool OptionReader::isOption() const { return !operandsOnly_ && current_.size() > 1 && current_[0] == '-'; }

bool OptionReader::is(const char *name, const char *other) const
{
    return isOption() && (current_ == name || (other != nullptr && current_ == other));
}

std::string OptionReader::value()
{
    if (hasInlineValue_)
        return inlineValue_;
    if (index_ >= args_.size()) {
        refuse("option '" + current_ + "' needs a value");
        return std::string();
    }
    // Taken whatever it looks like: in "--module --json", --json is the value.
    return args_[index_++];
}

void OptionReader::refuse(const std::string &what)
{
    if (failed_)
        return;
    failed_ = true;
    mistake_ = what;
}

} // namespace xwdtool
