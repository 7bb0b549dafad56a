#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace xwdtool {

#if defined(_WIN32)

std::string executableDirectory()
{
    char buffer[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(NULL, buffer, MAX_PATH);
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
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool replaceFile(const std::string &from, const std::string &to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void removeFile(const std::string &path) { DeleteFileA(path.c_str()); }

bool fileExists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isDirectory(const std::string &path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool fileLength(const std::string &path, uint64_t &bytes)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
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


bool listDirectory(const std::string &path, std::vector<DirectoryEntry> &entries)
{
    WIN32_FIND_DATAA found;
    std::string pattern = path;
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/')
        pattern += '\\';
    HANDLE h = FindFirstFileA((pattern + "*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        DirectoryEntry e;
        e.name = name;
        e.directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                      (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        entries.push_back(e);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return true;
}

bool makeDirectories(const std::string &path)
{
    if (path.empty() || isDirectory(path))
        return !path.empty();
    size_t cut = path.find_last_of("\\/");
    if (cut != std::string::npos && cut > 0 && path[cut - 1] != ':')
        makeDirectories(path.substr(0, cut));
    return CreateDirectoryA(path.c_str(), NULL) != 0 || isDirectory(path);
}

bool sameFile(const std::string &a, const std::string &b)
{
    char fa[MAX_PATH + 1], fb[MAX_PATH + 1];
    DWORD na = GetFullPathNameA(a.c_str(), sizeof fa, fa, NULL);
    DWORD nb = GetFullPathNameA(b.c_str(), sizeof fb, fb, NULL);
    if (na == 0 || nb == 0 || na > MAX_PATH || nb > MAX_PATH)
        return false;
    std::string x(fa, na), y(fb, nb);
    while (x.size() > 3 && (x.back() == '\\' || x.back() == '/'))
        x.pop_back();
    while (y.size() > 3 && (y.back() == '\\' || y.back() == '/'))
        y.pop_back();
    return lstrcmpiA(x.c_str(), y.c_str()) == 0;
}

bool fileIdentity(const std::string &path, FileIdentity &identity)
{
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
    size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

#else

std::string executableDirectory()
{
    char buffer[4096];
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

bool replaceFile(const std::string &from, const std::string &to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void removeFile(const std::string &path) { unlink(path.c_str()); }

bool fileExists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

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


bool listDirectory(const std::string &path, std::vector<DirectoryEntry> &entries)
{
    DIR *d = opendir(path.c_str());
    if (d == nullptr)
        return false;
    std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    while (const struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat64 st; // lstat: a link to a directory is not descended
        DirectoryEntry entry;
        entry.name = name;
        entry.directory = lstat64((prefix + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        entries.push_back(entry);
    }
    closedir(d);
    return true;
}

bool makeDirectories(const std::string &path)
{
    if (path.empty() || isDirectory(path))
        return !path.empty();
    size_t cut = path.find_last_not_of('/');
    cut = cut == std::string::npos ? std::string::npos : path.rfind('/', cut);
    if (cut != std::string::npos && cut > 0)
        makeDirectories(path.substr(0, cut));
    return mkdir(path.c_str(), 0777) == 0 || isDirectory(path);
}

bool sameFile(const std::string &a, const std::string &b)
{
    struct stat64 x, y;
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
    struct stat64 st;
    if (stat64(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Other;
    if (S_ISREG(st.st_mode))
        return PathKind::Regular;
    if (S_ISDIR(st.st_mode))
        return PathKind::Directory;
    return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) ? PathKind::Stream : PathKind::Other;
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
        if (lstat64(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            resolved = at;
            return true;
        }
        char buffer[4096];
        ssize_t n = readlink(at.c_str(), buffer, sizeof buffer);
        if (n <= 0 || (size_t)n >= sizeof buffer)
            return false;
        std::string next(buffer, (size_t)n);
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
    return ::open(path.c_str(), (forWriting ? O_WRONLY : O_RDONLY) | O_NOCTTY | O_CLOEXEC | O_LARGEFILE);
#endif
}

bool closeDescriptor(int fd)
{
#if defined(_WIN32)
    return ::_close(fd) == 0;
#else
    return ::close(fd) == 0;
#endif
}

std::string lastSystemError() { return std::strerror(errno); }

} // namespace xwdtool
