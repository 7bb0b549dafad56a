/*
 * Walks a folder, and its subfolders when asked, and gathers the files whose leading bytes mark
 * them as XWD. One recursive helper does the walk and appends to two lists the caller owns, so
 * finds and unreadable folders add up across levels; neither list is cleared first.
 */
#include "xwd/xwd_folders.h"

#include <algorithm>

#include "io/platform.h"
#include "xwd/xwd_failure_text.h"

namespace xwdtool {

namespace {

void findBelow(const std::string &dir, const std::string &subdirectory, bool recursive, const std::string &skip,
               char separator, std::vector<FoundXwd> &found, std::vector<std::string> &unreadable)
{
    std::vector<DirectoryEntry> entries;
    if (!listDirectory(dir, entries)) {
        unreadable.push_back(dir + ": cannot read the directory (" + lastSystemError() + ")");
        return;
    }
    // Sorting makes the result independent of the order in which the system lists entries; a
    // subfolder's files land where its name falls among its siblings.
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry &a, const DirectoryEntry &b) { return a.name < b.name; });
    for (const DirectoryEntry &e : entries) {
        if (e.name[0] == '.')
            continue;
        std::string path = joinedPath(dir, e.name, separator);
        if (e.directory) {
            // The relative prefix grows by one name and separator a level: "" at the top, then
            // "a/", then "a/b/".
            if (recursive && (skip.empty() || !sameFile(path, skip)))
                findBelow(path, subdirectory + e.name + separator, recursive, skip, separator, found, unreadable);
        } else if (startsAsXwd(path)) {
            found.push_back(FoundXwd{path, subdirectory});
        }
    }
}

} // namespace

std::string joinedPath(const std::string &dir, const std::string &name, char separator)
{
    // An empty dir gives the bare name, and "out/" with "x" gives "out/x", not a doubled
    // separator.
    if (dir.empty() || dir.back() == '/' || dir.back() == separator)
        return dir + name;
    return dir + separator + name;
}

void findXwdFiles(const std::string &dir, bool recursive, const std::string &skip, char separator,
                  std::vector<FoundXwd> &found, std::vector<std::string> &unreadable)
{
    findBelow(dir, std::string(), recursive, skip, separator, found, unreadable);
}

} // namespace xwdtool
