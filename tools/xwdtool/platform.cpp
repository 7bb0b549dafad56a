/*
 * Gives the tool one set of calls for files, directories, links, descriptors and the standard
 * streams, with one body for Windows and one for POSIX where the systems differ. Paths come in and
 * go out as narrow strings and are turned into library paths just for the std::filesystem calls.
 * Those calls use the error_code forms, so a failed look-up becomes a return value and not a
 * filesystem_error. Where a reason is kept it is left in errno, which lastSystemError turns into
 * text, so a caller has to ask before another call changes it.
 */
#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace xwdtool {

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
// The tool's names are in the system's code page on Windows (its arguments,
// and the names the A functions take), which the file system library would
// read as UTF-8: they go to it and come back as wide strings.
fs::path nativePath(const std::string &path)
{
    if (path.empty())
        return fs::path();
    // The first call only measures and the second converts. The length is passed explicitly, so no
    // terminating zero is counted or stored; a failed conversion gives an empty path.
    const int n = MultiByteToWideChar(CP_ACP, 0, path.data(), (int)path.size(), NULL, 0);
    std::wstring wide((size_t)(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, path.data(), (int)path.size(), &wide[0], n);
    return fs::path(wide);
}

std::string narrowPath(const fs::path &path)
{
    const std::wstring &wide = path.native();
    if (wide.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), (int)wide.size(), NULL, 0, NULL, NULL);
    std::string narrow((size_t)(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, wide.data(), (int)wide.size(), &narrow[0], n, NULL, NULL);
    return narrow;
}

// A directory and no link to one (a reparse point: a symbolic link or a
// junction), which the library would follow.
bool directoryNotLink(const fs::directory_entry &entry)
{
    // GetFileAttributesW describes a link itself and not its target, so the reparse flag is there
    // to be tested.
    const DWORD a = GetFileAttributesW(entry.path().c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}
#else
fs::path nativePath(const std::string &path) { return fs::path(path); }

std::string narrowPath(const fs::path &path) { return path.native(); }

bool directoryNotLink(const fs::directory_entry &entry)
{
    std::error_code ec;
    // symlink_status does not follow links: a link to a directory has the type symlink and gives
    // false, as does an entry that cannot be examined.
    return entry.symlink_status(ec).type() == fs::file_type::directory;
}
#endif

// The library's error as errno, for lastSystemError().
void takeError(const std::error_code &ec)
{
    // Only values of the generic category are errno numbers. A code of another category could mean
    // something else as errno, so it becomes EIO.
    errno = ec.category() == std::generic_category() ? ec.value() : EIO;
}

} // namespace

bool fileExists(const std::string &path)
{
    std::error_code ec;
    return fs::exists(nativePath(path), ec);
}

bool isDirectory(const std::string &path)
{
    std::error_code ec;
    return fs::is_directory(nativePath(path), ec);
}

bool listDirectory(const std::string &path, std::vector<DirectoryEntry> &entries)
{
    std::error_code ec;
    // Entries are appended in the order the system gives them, without clearing what the vector
    // held. An error in opening or advancing ends the loop through ec, and the entries read before
    // it stay in the vector.
    for (fs::directory_iterator at(nativePath(path), ec), end; !ec && at != end; at.increment(ec)) {
        DirectoryEntry entry;
        entry.name = narrowPath(at->path().filename());
        entry.directory = directoryNotLink(*at);
        entries.push_back(entry);
    }
    if (ec) {
        takeError(ec);
        return false;
    }
    return true;
}

bool makeDirectories(const std::string &path)
{
    if (path.empty())
        return false;
    const fs::path wanted = nativePath(path);
    std::error_code ec;
    if (fs::is_directory(wanted, ec))
        return true;
    // The directories above first, then this one: its own error is told.
    const fs::path parent = wanted.parent_path();
    // The path's root is its own parent, so without these tests the recursion would not end. For
    // "a/b/c" it goes to "a/b" and then "a", whose parent is empty. The result of the inner call
    // is not needed, since creating this directory fails if its parent is still absent.
    if (!parent.empty() && parent != wanted && parent != wanted.root_path() && !fs::is_directory(parent, ec))
        makeDirectories(narrowPath(parent));
    fs::create_directory(wanted, ec);
    // Kept because the next check overwrites ec. That check, not the result of the creation,
    // decides success, so a directory that something else made in the meantime counts as made.
    const std::error_code made = ec;
    if (fs::is_directory(wanted, ec))
        return true;
    takeError(made ? made : ec);
    return false;
}

#if defined(_WIN32)

std::string executableDirectory()
{
    char buffer[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(NULL, buffer, MAX_PATH);
    // A name that does not fit is cut and reported with the full buffer size, so n == MAX_PATH is
    // refused along with failure.
    if (n == 0 || n >= MAX_PATH)
        return ".";
    std::string path(buffer, n);
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

char pathSeparator() { return '\\'; }

bool isTerminal(int fd) { return _isatty(fd) != 0; }

void setBinaryStdio()
{
    // In text mode the C runtime would turn each line feed written into a carriage return and line
    // feed, and take byte 0x1A as the end of input, which would damage picture data.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

// Maps a Windows error code to the errno value of nearest meaning, so that both systems can share
// the same error handling. Codes without a counterpart here become EIO.
int systemErrorNumber(unsigned long code)
{
    switch (code) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return EIO;
    }
}

bool fileLength(const std::string &path, uint64_t &bytes)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    // The high half must be widened before the shift: halves of 1 and 0 make 4294967296 bytes.
    bytes = ((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
    return true;
}

bool fileState(const std::string &path, FileState &state)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    state.length = ((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
    const uint64_t t = ((uint64_t)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime;
    // A FILETIME counts units of 100 ns, 10000000 to the second: 25000000 gives 2 seconds and a
    // fraction of 5000000. The POSIX version has another epoch and a fraction in nanoseconds, so
    // states compare only within one system.
    state.modifiedSeconds = (int64_t)(t / 10000000u);
    state.modifiedFraction = (int64_t)(t % 10000000u);
    return true;
}

unsigned processorCount()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? (unsigned)info.dwNumberOfProcessors : 1u;
}

bool sameFile(const std::string &a, const std::string &b)
{
    char fa[MAX_PATH + 1], fb[MAX_PATH + 1];
    DWORD na = GetFullPathNameA(a.c_str(), sizeof fa, fa, NULL);
    DWORD nb = GetFullPathNameA(b.c_str(), sizeof fb, fb, NULL);
    // When the buffer is too small the call returns the size it needs, which is above MAX_PATH, so
    // the buffer is not read then.
    if (na == 0 || nb == 0 || na > MAX_PATH || nb > MAX_PATH)
        return false;
    std::string x(fa, na), y(fb, nb);
    // Trailing separators do not make a different name, but a root such as "C:\" is 3 characters
    // long and must keep its own. The comparison is of full names without regard to case; the
    // files are not opened.
    while (x.size() > 3 && (x.back() == '\\' || x.back() == '/'))
        x.pop_back();
    while (y.size() > 3 && (y.back() == '\\' || y.back() == '/'))
        y.pop_back();
    return lstrcmpiA(x.c_str(), y.c_str()) == 0;
}

bool fileIdentity(const std::string &path, FileIdentity &identity)
{
    // Access 0 is enough to query a file, full sharing avoids conflicts with others who have it
    // open, and FILE_FLAG_BACKUP_SEMANTICS is what allows a directory to be opened.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok)
        return false;
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    return true;
}

PathKind pathKind(const std::string &path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return PathKind::Directory;
    // Directories had to be answered above, because this open lacks the flag they need. The handle
    // is needed to tell a disk file from a console or pipe.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                           0, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? PathKind::Missing : PathKind::Other;
    }
    DWORD type = GetFileType(h);
    CloseHandle(h);
    if (type == FILE_TYPE_DISK)
        return PathKind::Regular;
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE ? PathKind::Stream : PathKind::Other;
}

// Links on Windows are left to the system, which follows them on open and
// replaces the link itself on rename.
bool resolveLinks(const std::string &path, std::string &resolved)
{
    resolved = path;
    return true;
}

std::string directoryPart(const std::string &path)
{
    // The colon counts as a separator, so "C:a.xwd" gives "C:". The separator stays in the result,
    // so a file name can be appended directly.
    size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

#else

std::string executableDirectory()
{
    char buffer[4096];
    // readlink writes no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    std::string path(buffer, (size_t)n);
    size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

char pathSeparator() { return '/'; }

bool isTerminal(int fd) { return isatty(fd) != 0; }

void setBinaryStdio() {}

bool fileLength(const std::string &path, uint64_t &bytes)
{
    struct stat64 st; // the 32-bit build's struct stat stops at 2 GiB
    if (stat64(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    bytes = (uint64_t)st.st_size;
    return true;
}

bool fileState(const std::string &path, FileState &state)
{
    struct stat64 st;
    if (stat64(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    state.length = (uint64_t)st.st_size;
    state.modifiedSeconds = (int64_t)st.st_mtim.tv_sec;
    state.modifiedFraction = (int64_t)st.st_mtim.tv_nsec;
    return true;
}

unsigned processorCount()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? (unsigned)n : 1u;
}

bool sameFile(const std::string &a, const std::string &b)
{
    struct stat64 x, y;
    // Device and inode together identify a file, and stat64 follows links, so two names of one
    // file match however they are spelled. If either cannot be examined the answer is false.
    return stat64(a.c_str(), &x) == 0 && stat64(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}


bool fileIdentity(const std::string &path, FileIdentity &identity)
{
    struct stat64 st;
    if (stat64(path.c_str(), &st) != 0)
        return false;
    identity.device = (uint64_t)st.st_dev;
    identity.inode = (uint64_t)st.st_ino;
    return true;
}

PathKind pathKind(const std::string &path)
{
    std::error_code ec;
    // Links are followed, so a link whose target is absent is Missing. Failures other than absence
    // fall to Other.
    switch (fs::status(nativePath(path), ec).type()) {
    case fs::file_type::not_found:
        return PathKind::Missing;
    case fs::file_type::regular:
        return PathKind::Regular;
    case fs::file_type::directory:
        return PathKind::Directory;
    case fs::file_type::fifo:
    case fs::file_type::character:
        return PathKind::Stream;
    default:
        return PathKind::Other;
    }
}

std::string directoryPart(const std::string &path)
{
    size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool resolveLinks(const std::string &path, std::string &resolved)
{
    std::string at = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat64 st;
        // A name that cannot be examined ends the search with success, so a link to a file not yet
        // created resolves to that file's name.
        if (lstat64(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            resolved = at;
            return true;
        }
        char buffer[4096];
        ssize_t n = readlink(at.c_str(), buffer, sizeof buffer);
        // A completely filled buffer may hold a cut target, so it counts as failure.
        if (n <= 0 || (size_t)n >= sizeof buffer)
            return false;
        std::string next(buffer, (size_t)n);
        // A relative target starts from the link's own directory: "/a/b/link" to "../c" becomes
        // "/a/b/../c".
        at = next[0] == '/' ? next : directoryPart(at) + next;
    }
    // The name examined in the 40th round must not be a link, so a chain of 39 links still
    // resolves, while a loop ends here.
    errno = ELOOP;
    return false;
}

#endif

int openExisting(const std::string &path, bool forWriting)
{
#if defined(_WIN32)
    return ::_open(path.c_str(), (forWriting ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
#else
    // Without O_CREAT or O_TRUNC an absent file is an error and existing contents stay. O_NOCTTY
    // keeps a terminal from becoming the controlling one, O_CLOEXEC keeps the descriptor from
    // programs started later, and O_LARGEFILE lets a 32-bit build open files of 2 GiB and more.
    // The caller closes the descriptor.
    return ::open(path.c_str(), (forWriting ? O_WRONLY : O_RDONLY) | O_NOCTTY | O_CLOEXEC | O_LARGEFILE);
#endif
}

bool closeDescriptor(int fd)
{
#if defined(_WIN32)
    return ::_close(fd) == 0;
#else
    // The result matters after writing, since some file systems report a failed write only on
    // close.
    return ::close(fd) == 0;
#endif
}

std::string lastSystemError() { return std::strerror(errno); }

} // namespace xwdtool
