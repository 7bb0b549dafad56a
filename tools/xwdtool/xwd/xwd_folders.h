// The XWD files in a folder, for batch conversion and for info.
#pragma once

#include <string>
#include <vector>

namespace xwdtool {

struct FoundXwd {
    std::string path;
    std::string subdirectory; // below the folder searched: "" or "a/b/" (with its separator)
};

// The XWD files in `dir`, told by their first bytes (or those of what they
// hold when compressed) whatever their names, by name, and with
// `recursive` those of its subfolders (a link to a folder is not followed,
// and `skip`, an output folder inside it, is not searched). Names starting
// with a dot are passed over: hidden files, and the temporary outputs of
// a conversion under way. A folder that cannot be read is named in
// `unreadable` with the reason.
void findXwdFiles(const std::string &dir, bool recursive, const std::string &skip, char separator,
                  std::vector<FoundXwd> &found, std::vector<std::string> &unreadable);

// `dir` joined with `name` by the separator `dir` already uses.
std::string joinedPath(const std::string &dir, const std::string &name, char separator);

} // namespace xwdtool
