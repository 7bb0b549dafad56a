/*
 * Gives the rest of the tool one set of file, folder, signal and process functions, with a Windows
 * half and a POSIX half picked by the preprocessor. Failures come back as values, and errno
 * carries the reason; Windows codes are translated by systemErrorNumber(). For replacing a file,
 * openFolder(), createNewFileIn(), renameInFolder() and closeFolder() belong together: POSIX works
 * relative to the folder's descriptor, Windows by the full names nameInFolder() builds.
 * writeErrorNumber() must directly follow the failed writeSome(), before another call changes the
 * error.
 */
#if defined(_WIN32)
#define _CRT_RAND_S // rand_s: the system's own random numbers
#endif
#include "io/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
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
    // MultiByteToWideChar fails on a length of 0, so the empty path is answered first. Below, one
    // call measures and the second fills.
    if (path.empty())
        return fs::path();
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
    const DWORD a = GetFileAttributesW(entry.path().c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}
#else
fs::path nativePath(const std::string &path) { return fs::path(path); }

std::string narrowPath(const fs::path &path) { return path.native(); }

bool directoryNotLink(const fs::directory_entry &entry)
{
    // symlink_status() does not follow links, so a link to a directory is not listed as one, and a
    // walk down the entries cannot circle through links.
    std::error_code ec;
    return entry.symlink_status(ec).type() == fs::file_type::directory;
}
#endif

// The library's error as errno, for lastSystemError().
void takeError(const std::error_code &ec)
{
    // Only a generic-category value is an errno number. A value of another category, such as a
    // Windows code, would name the wrong error, so it becomes EIO.
    errno = ec.category() == std::generic_category() ? ec.value() : EIO;
}

} // namespace

bool fileExists(const std::string &path)
{
    // The error_code overload does not throw for file system errors; a path that cannot be
    // examined counts as absent.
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
    // Entries are appended to what the caller passed in. When increment(ec) fails the loop ends,
    // so the function can return false with part of the listing already added.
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
    // For a/b/c this goes down to a/b and then a, whose parent is empty; a, a/b and a/b/c are then
    // made in that order. The comparisons with `wanted` and the root end the descent for absolute
    // paths.
    if (!parent.empty() && parent != wanted && parent != wanted.root_path() && !fs::is_directory(parent, ec))
        makeDirectories(narrowPath(parent));
    fs::create_directory(wanted, ec);
    // Kept apart because is_directory() overwrites ec. The folder is looked up again since another
    // process may have made it meanwhile, which counts as success.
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
    // A result that fills the given length is a name cut short, so it is not used.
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
    // In text mode the C runtime would write each 0x0A as 0x0D 0x0A and could take a 0x1A in the
    // input for its end, which would spoil picture data.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

// Several Windows codes share one errno value, so that callers compare with EEXIST, EPIPE or
// ENOSPC on both systems. A code not listed becomes EIO.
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
    // The high half is widened before the shift, or its bits would be lost: high 1 and low 5 give
    // 4294967301.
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
    // Windows counts file times in steps of 100 ns, 10000000 to the second, so 25000000 becomes 2
    // seconds and a fraction of 5000000. The starting point and the unit of the fraction differ
    // from the POSIX half; states compare only with others from the same system.
    const uint64_t t = ((uint64_t)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime;
    state.modifiedSeconds = (int64_t)(t / 10000000u);
    state.modifiedFraction = (int64_t)(t % 10000000u);
    return true;
}

bool fileStateOf(int fd, FileState &state)
{
    const intptr_t h = ::_get_osfhandle(fd);
    BY_HANDLE_FILE_INFORMATION info;
    if (h == -1 || !GetFileInformationByHandle((HANDLE)h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    // The same fields in the same units as fileState(), so a state taken by name can be compared
    // with one taken from a descriptor.
    state.length = ((uint64_t)info.nFileSizeHigh << 32) | info.nFileSizeLow;
    const uint64_t t = ((uint64_t)info.ftLastWriteTime.dwHighDateTime << 32) | info.ftLastWriteTime.dwLowDateTime;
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

// Compares full names without regard to case, not the files themselves, so two hard links to one
// file count as different here, unlike on POSIX.
bool sameFile(const std::string &a, const std::string &b)
{
    char fa[MAX_PATH + 1], fb[MAX_PATH + 1];
    DWORD na = GetFullPathNameA(a.c_str(), sizeof fa, fa, NULL);
    DWORD nb = GetFullPathNameA(b.c_str(), sizeof fb, fb, NULL);
    // When the buffer is too small the call returns the size it needs, which is above MAX_PATH.
    if (na == 0 || nb == 0 || na > MAX_PATH || nb > MAX_PATH)
        return false;
    std::string x(fa, na), y(fb, nb);
    // Trailing separators go, but a drive's root keeps its own: "C:\" has 3 characters and stays
    // whole.
    while (x.size() > 3 && (x.back() == '\\' || x.back() == '/'))
        x.pop_back();
    while (y.size() > 3 && (y.back() == '\\' || y.back() == '/'))
        y.pop_back();
    return lstrcmpiA(x.c_str(), y.c_str()) == 0;
}

bool fileIdentity(const std::string &path, FileIdentity &identity)
{
    // An access of 0 asks only for the file's attributes, so it does not clash with how others
    // have opened the file. The backup flag lets a directory be opened too.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok)
        return false;
    // The volume's serial number and the file's index together identify a file whatever name led
    // to it.
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    return true;
}

PathKind pathKind(const std::string &path)
{
    // Directories are settled first, since the open below, without the backup flag, fails on them
    // and would report Other.
    DWORD a = GetFileAttributesA(path.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return PathKind::Directory;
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
    // The separator stays, so that folder and file name can simply be joined again: "a\b" gives
    // "a\", "C:b" gives "C:", and "b" gives an empty string.
    size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

#else

std::string executableDirectory()
{
    char buffer[4096];
    // readlink() does not end the text with a zero byte, so the string is built from the returned
    // length.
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

int systemErrorNumber(unsigned long code) { return (int)code; }

bool fileLength(const std::string &path, uint64_t &bytes)
{
    struct stat64 st; // the 32-bit build's struct stat stops at 2 GiB
    // Anything but a regular file is refused, because the size reported for a FIFO or a device is
    // not the amount of data it will give.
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

bool fileStateOf(int fd, FileState &state)
{
    struct stat64 st;
    if (fstat64(fd, &st) != 0 || !S_ISREG(st.st_mode))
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
    // stat64() follows links, so a link and its target are the same file here. If either name
    // cannot be examined, the answer is false.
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
    // Links are followed, so a link to a FIFO is a Stream. Sockets, block devices and paths that
    // cannot be examined come out as Other.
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
    // The limit ends a ring of links, which would otherwise be followed forever.
    for (int hops = 0; hops < 40; hops++) {
        struct stat64 st;
        // A name that does not exist also ends the search successfully, so a dangling link
        // resolves to the file it would point at.
        if (lstat64(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            resolved = at;
            return true;
        }
        char buffer[4096];
        ssize_t n = readlink(at.c_str(), buffer, sizeof buffer);
        // readlink() cuts a long target without saying so; a completely full buffer is therefore
        // not accepted.
        if (n <= 0 || (size_t)n >= sizeof buffer)
            return false;
        std::string next(buffer, (size_t)n);
        // A relative target counts from the folder of the link, not the current one: the link
        // out/a holding b/c leads to out/b/c.
        at = next[0] == '/' ? next : directoryPart(at) + next;
    }
    errno = ELOOP;
    return false;
}

#endif

int openExisting(const std::string &path, bool forWriting)
{
#if defined(_WIN32)
    return ::_open(path.c_str(), (forWriting ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
#else
    // Without O_CREAT a missing file is an error. O_NOCTTY keeps a terminal device from becoming
    // the controlling terminal, and O_LARGEFILE lets a 32-bit build go past 2 GiB.
    return ::open(path.c_str(), (forWriting ? O_WRONLY : O_RDONLY) | O_NOCTTY | O_CLOEXEC | O_LARGEFILE);
#endif
}

int openForReading(const std::string &path)
{
#if defined(_WIN32)
    // Shared for reading and writing, never for deletion: while it is open
    // no process can rename the file, replace it by a rename or remove it.
    return ::_sopen(path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO);
#else
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting. It is cleared straight
    // after, so that later reads wait for data instead of failing with EAGAIN.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_LARGEFILE | O_NONBLOCK);
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
#endif
}

std::string nameOfDescriptor(int fd, const std::string &path)
{
    // A name that goes through the descriptor still means the open file after its path is renamed
    // or replaced. Where there is none, as on Windows, the path serves.
    const std::string viaDescriptor = fd >= 0 ? descriptorName(fd) : std::string();
    return viaDescriptor.empty() ? path : viaDescriptor;
}

int readDescriptor(int fd, uint8_t *p, size_t n)
{
    for (;;) {
#if defined(_WIN32)
        const int r = ::_read(fd, p, (unsigned)n);
#else
        const int r = (int)::read(fd, p, n);
#endif
        // Only an interrupted read is repeated. The result may be shorter than n, and 0 means the
        // end; readSome() leaves interruptions to its caller.
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

bool rewindDescriptor(int fd)
{
#if defined(_WIN32)
    return ::_lseeki64(fd, 0, SEEK_SET) == 0;
#else
    return ::lseek64(fd, 0, SEEK_SET) == 0;
#endif
}

// A failed close is reported but not repeated: on Linux the number is already free by then and may
// belong to another file.
bool closeDescriptor(int fd)
{
#if defined(_WIN32)
    return ::_close(fd) == 0;
#else
    return ::close(fd) == 0;
#endif
}

std::string lastSystemError() { return std::strerror(errno); }

#if defined(_WIN32)

int readSome(int fd, unsigned char *p, size_t n) { return ::_read(fd, p, (unsigned)n); }

int64_t seekDescriptor(int fd, int64_t offset, int whence) { return (int64_t)::_lseeki64(fd, offset, whence); }

int64_t seekStream(std::FILE *f, int64_t offset, int whence)
{
    if (::_fseeki64(f, offset, whence) != 0)
        return -1;
    return (int64_t)::_ftelli64(f);
}

int writeSome(int fd, const uint8_t *p, size_t n)
{
    // WriteFile is called directly so that its own error code is there for writeErrorNumber() to
    // read.
    HANDLE h = (HANDLE)_get_osfhandle(fd);
    DWORD done = 0;
    if (h == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    // One call takes at most 1 GiB, which keeps the result within an int. The rest is the caller's
    // to send, as OutputFile::writeBlock() does in its loop.
    const DWORD chunk = n > 0x40000000u ? 0x40000000u : (DWORD)n;
    // Bytes that went out before a failure are reported as a short write, so the caller does not
    // send them twice; the error then has to show on the next call.
    if (!WriteFile(h, p, chunk, &done, NULL))
        return done > 0 ? (int)done : -1;
    return (int)done;
}

int writeErrorNumber()
{
    const DWORD code = GetLastError();
    return code != ERROR_SUCCESS ? systemErrorNumber(code) : errno;
}

bool flushToDisk(int fd) { return ::_commit(fd) == 0; }

// Windows has no such owner numbers and permission bits, so these three leave the new file as it
// was created.
bool fileOwner(const std::string &, uint32_t &, uint32_t &, uint32_t &) { return false; }
void setFileOwner(int, uint32_t, uint32_t, uint32_t) {}
void setFileMode(int, uint32_t) {}

// The handle serves only to hold the folder in place. The Windows functions below ignore it and
// take full names.
intptr_t openFolder(const std::string &folder)
{
    const std::string name = folder.empty() ? std::string(".") : folder;
    // Read access, so that the handle counts in the system's check of
    // sharing; no FILE_SHARE_DELETE, so that renaming the folder fails.
    HANDLE h = CreateFileA(name.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        errno = systemErrorNumber(GetLastError());
        return NO_FOLDER;
    }
    return (intptr_t)h;
}

void closeFolder(intptr_t folder)
{
    if (folder != NO_FOLDER)
        CloseHandle((HANDLE)folder);
}

// Plain joining: `folder` must be empty or end in a separator, as directoryPart() returns it.
std::string nameInFolder(const std::string &folder, const std::string &name) { return folder + name; }

int createNewFileIn(intptr_t, const std::string &name)
{
    return ::_open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

bool renameInFolder(intptr_t, const char *from, const std::string &to, bool replace)
{
    // Without the replace flag the move fails on an existing name. Copying is not allowed either,
    // so a move to another volume fails instead of turning into a slow copy.
    if (MoveFileExA(from, to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
        return true;
    const DWORD error = GetLastError();
    errno = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST : systemErrorNumber(error);
    return false;
}

void removeFromFolder(intptr_t, const char *name) { DeleteFileA(name); }

bool writableInPlace(const std::string &path)
{
    const DWORD a = GetFileAttributesA(path.c_str());
    // A file that cannot be examined counts as writable here, which leaves the error to the step
    // that really touches it.
    return a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_READONLY) == 0;
}

ReadOnlyLifted::ReadOnlyLifted(const std::string &path, bool lift) : path_(path)
{
    const DWORD a = lift ? GetFileAttributesA(path.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_READONLY) == 0)
        return;
    // Set only when a read-only attribute is being lifted, and then never 0, which is how the
    // destructor knows whether there is something to put back.
    attributes_ = a;
    SetFileAttributesA(path.c_str(), a & ~(DWORD)FILE_ATTRIBUTE_READONLY);
}

ReadOnlyLifted::~ReadOnlyLifted()
{
    // Applied by name, so after a successful rename it is the new file that gets the attributes.
    if (attributes_ != 0)
        SetFileAttributesA(path_.c_str(), (DWORD)attributes_);
}

std::string temporaryFolder()
{
    char buffer[MAX_PATH + 1];
    DWORD n = GetTempPathA(MAX_PATH, buffer);
    if (n == 0 || n > MAX_PATH)
        return ".\\";
    return std::string(buffer, n);
}

// An empty name makes nameOfDescriptor() fall back on the path.
std::string descriptorName(int) { return std::string(); }

bool systemRandomBytes(unsigned char *out, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        unsigned int v = 0;
        // rand_s gives a whole unsigned int, of which the low byte is kept. It is declared only if
        // _CRT_RAND_S is defined before the first include of the C library's headers.
        if (rand_s(&v) != 0)
            return false;
        out[i] = (unsigned char)v;
    }
    return true;
}

unsigned readCreationMask() { return 022; }

void catchEndingSignals(void (*handler)(int))
{
    for (int s : {SIGINT, SIGTERM})
        std::signal(s, handler);
}

void ignoreWriteSignals() {}

// A closed pipe on standard output can also show up as EINVAL on Windows; elsewhere EINVAL stays
// an ordinary error.
bool readerWentAway(int error, bool standardOutput) { return error == EPIPE || (standardOutput && error == EINVAL); }

// _exit() runs no destructors or exit handlers, so temporaries have to be removed before this
// call.
void endByBrokenPipe() { _exit(1); }

void pauseBriefly() { Sleep(1); }

void removeFileNow(const char *path) { DeleteFileA(path); }

EndingSignalsHeld::EndingSignalsHeld() {}
EndingSignalsHeld::~EndingSignalsHeld() {}

#else

int readSome(int fd, unsigned char *p, size_t n) { return (int)::read(fd, p, n); }

int64_t seekDescriptor(int fd, int64_t offset, int whence) { return (int64_t)::lseek64(fd, (off64_t)offset, whence); }

int64_t seekStream(std::FILE *f, int64_t offset, int whence)
{
    if (::fseeko64(f, (off64_t)offset, whence) != 0)
        return -1;
    return (int64_t)::ftello64(f);
}

// May write fewer bytes than asked, or fail with EINTR; the caller has to loop.
int writeSome(int fd, const uint8_t *p, size_t n) { return (int)::write(fd, p, n); }

int writeErrorNumber() { return errno; }

bool flushToDisk(int fd)
{
    while (::fsync(fd) != 0)
        if (errno != EINTR)
            return errno == EINVAL; // a file system that cannot sync has nothing to flush
    return true;
}

bool fileOwner(const std::string &path, uint32_t &mode, uint32_t &owner, uint32_t &group)
{
    struct stat64 st;
    if (stat64(path.c_str(), &st) != 0)
        return false;
    // The mask keeps the nine permission bits with setuid, setgid and sticky, and drops the file
    // type.
    mode = (uint32_t)(st.st_mode & 07777);
    owner = (uint32_t)st.st_uid;
    group = (uint32_t)st.st_gid;
    return true;
}

void setFileOwner(int fd, uint32_t mode, uint32_t owner, uint32_t group)
{
    // An ordinary user may not give a file away, so the group alone is tried next; -1 leaves the
    // owner unchanged. The mode comes last because a change of owner can clear the setuid and
    // setgid bits.
    if (::fchown(fd, (uid_t)owner, (gid_t)group) != 0)
        (void)!::fchown(fd, (uid_t)-1, (gid_t)group);
    ::fchmod(fd, (mode_t)mode);
}

void setFileMode(int fd, uint32_t mode) { ::fchmod(fd, (mode_t)mode); }

intptr_t openFolder(const std::string &folder)
{
    const std::string name = folder.empty() ? std::string(".") : folder;
    // O_PATH needs no read permission on the folder. The descriptor goes on meaning the same
    // folder even if that is renamed, so creating, renaming and removing all happen in one place.
    const int fd = ::open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? NO_FOLDER : (intptr_t)fd;
}

void closeFolder(intptr_t folder)
{
    if (folder != NO_FOLDER)
        ::close((int)folder);
}

// The bare name is enough, since the calls below resolve it from the folder's descriptor.
std::string nameInFolder(const std::string &, const std::string &name) { return name; }

int createNewFileIn(intptr_t folder, const std::string &name)
{
    // O_EXCL fails on any existing name, a link included. Mode 0600 keeps other users out while
    // the file is being written; the final mode is set later through the descriptor.
    return ::openat((int)folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_LARGEFILE,
                    0600);
}

namespace {

// The rename that refuses an existing name, on a file system that cannot
// refuse it in the rename itself (renameat2 without RENAME_NOREPLACE): a
// hard link refuses it just as well, and the temporary's name then goes.
// Where neither is possible (no hard links) the name is looked up first,
// the one case with a moment between the look and the rename.
bool renameWithoutReplacing(int folder, const char *from, const char *to)
{
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return true;
    // Only errors that can mean "not supported here" lead on to the hard link. Any other, EEXIST
    // above all, is the answer itself.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
        return false;
    if (::linkat(folder, from, folder, to, 0) == 0) {
        ::unlinkat(folder, from, 0);
        return true;
    }
    // Again only a file system or file that allows no further link leads on; EEXIST from linkat()
    // means that the name is taken, and goes back to the caller.
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK)
        return false;
    struct stat st;
    // The link itself is looked at, not its target, so a dangling link counts as an existing name
    // too.
    if (::fstatat(folder, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    // errno is still that of fstatat(). Only ENOENT shows that the name is free; after any other
    // error nothing is renamed.
    return errno == ENOENT && ::renameat(folder, from, folder, to) == 0;
}

} // namespace

bool renameInFolder(intptr_t folder, const char *from, const std::string &to, bool replace)
{
    const int fd = (int)folder;
    return replace ? ::renameat(fd, from, fd, to.c_str()) == 0 : renameWithoutReplacing(fd, from, to.c_str());
}

void removeFromFolder(intptr_t folder, const char *name) { ::unlinkat((int)folder, name, 0); }

bool writableInPlace(const std::string &path)
{
    // AT_EACCESS asks with the effective user, whose rights an open would use. Only a refusal of
    // permission counts as not writable; other errors are left to later steps.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 || (errno != EACCES && errno != EPERM);
}

// Nothing to lift on POSIX, where a rename does not depend on the permissions of the file it
// replaces.
ReadOnlyLifted::ReadOnlyLifted(const std::string &, bool) {}
ReadOnlyLifted::~ReadOnlyLifted() {}

std::string temporaryFolder()
{
    const char *dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, which also keeps back() below from meeting an empty string.
    // The result ends in a slash: /var/tmp becomes /var/tmp/.
    std::string d = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    return d.back() == '/' ? d : d + "/";
}

std::string descriptorName(int fd)
{
    std::string viaDescriptor = "/proc/self/fd/" + std::to_string(fd);
    // The lookup fails where /proc is not mounted or the descriptor is not open, and the empty
    // name then says so.
    return ::access(viaDescriptor.c_str(), F_OK) == 0 ? viaDescriptor : std::string();
}

bool systemRandomBytes(unsigned char *out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        // One call may give fewer bytes than asked, so the loop goes on after the ones already
        // received.
        ssize_t r = getrandom(out + got, n - got, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += (size_t)r;
    }
    return true;
}

unsigned readCreationMask()
{
    // The mask can be read with umask() only by setting it, so it is put back at once. The mask
    // belongs to the whole process: a file another thread creates in between would get 022.
    const unsigned mask = (unsigned)::umask(022);
    ::umask((mode_t)mask);
    return mask;
}

namespace {

// The signals that end the tool after its temporaries are removed.
const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

} // namespace

void catchEndingSignals(void (*handler)(int))
{
    struct sigaction ending;
    std::memset(&ending, 0, sizeof ending);
    ending.sa_handler = handler;
    ending.sa_flags = SA_RESTART;
    sigemptyset(&ending.sa_mask);
    // While the handler runs for one of these signals the others wait, so a second one cannot
    // interrupt the removal of temporaries.
    for (int s : ENDING_SIGNALS)
        sigaddset(&ending.sa_mask, s);
    for (int s : ENDING_SIGNALS) {
        struct sigaction was;
        // A signal the tool was started with as ignored stays ignored, as nohup expects for
        // SIGHUP.
        if (sigaction(s, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
            continue;
        sigaction(s, &ending, nullptr);
    }
}

void ignoreWriteSignals()
{
    // With these two ignored, a write to a closed pipe fails with EPIPE and one past the file size
    // limit with EFBIG. The tool then goes through its usual error handling instead of being
    // killed on the spot.
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

bool readerWentAway(int error, bool) { return error == EPIPE; }

void endByBrokenPipe()
{
    // The default action has to be back before the raise, since ignoreWriteSignals() may have
    // turned the signal off, and a blocked signal would only stay pending. The parent process then
    // sees a death by SIGPIPE; the _exit() is reached only if the signal did not end the tool.
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    std::raise(SIGPIPE);
    _exit(128 + SIGPIPE);
}

void pauseBriefly()
{
    // 1000000 ns is one millisecond, as in the Windows half.
    struct timespec t = {0, 1000000};
    nanosleep(&t, nullptr); // async-signal-safe
}

// Takes a plain C string and calls only unlink(), which is async-signal-safe, so a signal handler
// can use it.
void removeFileNow(const char *path) { unlink(path); }

// Holds the ending signals back for the calling thread until the destructor restores the earlier
// mask; one that arrives meanwhile is delivered then. Because the earlier mask is restored, such
// holds can be nested, but each must end on the thread that began it.
EndingSignalsHeld::EndingSignalsHeld()
{
    static_assert(sizeof(sigset_t) <= sizeof previous_, "room for the signal mask");
    sigset_t held;
    sigemptyset(&held);
    for (int s : ENDING_SIGNALS)
        sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, (sigset_t *)(void *)previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, (const sigset_t *)(void *)previous_, nullptr); }

#endif

} // namespace xwdtool
