// One `key: value` line of `xwdtool info`, also one member of its JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xwdtool {

struct InfoField {
    std::string key;
    std::string value;
    bool numeric; // a JSON number rather than a string
};

typedef std::vector<InfoField> InfoFields;

inline void addNumber(InfoFields &fields, const std::string &key, uint64_t value)
{
    fields.push_back({key, std::to_string(value), true});
}

inline void addSigned(InfoFields &fields, const std::string &key, int64_t value)
{
    fields.push_back({key, std::to_string(value), true});
}

inline void addText(InfoFields &fields, const std::string &key, const std::string &value)
{
    fields.push_back({key, value, false});
}

} // namespace xwdtool
