// The handle table, and files: device paths under the device directory,
// share modes as locks that hold across processes, and handles that work on
// an image of the file in memory which replaces the file atomically when the
// handle is closed.
#include "core.h"
#include "services.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dev {

namespace {

// Codes the program never tests for, with the platform's values.
constexpr DWORD kErrorPathNotFound = ERROR_PATH_NOT_FOUND;
constexpr DWORD kErrorWriteFault = ERROR_WRITE_FAULT;
constexpr DWORD kErrorFileExists = ERROR_FILE_EXISTS;

struct HandleTable {
    std::mutex mutex;
    std::map<uintptr_t, std::unique_ptr<KernelObject>> objects;
    // Values are never reused, so a stale handle finds nothing.
    uintptr_t next = 0x10000;
};

HandleTable& handles() {
    static HandleTable t;
    return t;
}

std::unique_ptr<KernelObject> takeHandle(HANDLE handle) {
    HandleTable& t = handles();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end()) return nullptr;
    std::unique_ptr<KernelObject> object = std::move(it->second);
    t.objects.erase(it);
    return object;
}

std::string errnoText(int e) { return std::strerror(e); }

// Splits a host path into its folder and its last name.
void splitPath(const std::string& path, std::string& dir, std::string& name) {
    size_t slash = path.rfind('/');
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
}

bool writeAll(int fd, const BYTE* data, size_t size, int& error) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

void syncFolder(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

int lockFile(int fd, int operation) {
    int r;
    while ((r = ::flock(fd, operation)) < 0 && errno == EINTR) {
    }
    return r;
}

// Removes our temporaries of one file that an earlier save left behind
// when it was killed. Called only while holding the file's lock alone.
void removeStaleTemporaries(const std::string& dir, const std::string& name) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d))
        if (isTemporaryOf(e->d_name, name)) ::unlinkat(::dirfd(d), e->d_name, 0);
    ::closedir(d);
}

bool readWholeFile(const std::string& path, std::vector<BYTE>& out, int& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    out.clear();
    BYTE chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.insert(out.end(), chunk, chunk + n);
    }
    ::close(fd);
    return true;
}

DWORD errorFor(int e) {
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return kErrorPathNotFound;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    default: return ERROR_ACCESS_DENIED;
    }
}

class FileObject : public KernelObject {
public:
    FileObject() : KernelObject(HandleKind::File) {}
    ~FileObject() override {
        if (lockFd >= 0) ::close(lockFd);
    }

    bool close() override {
        bool ok = true;
        if (dirty) {
            std::string error;
            ok = replaceFileAtomically(path, image.data(), image.size(), error);
            if (!ok) {
                logDiagnostic("could not save " + path + ", the old file is kept: " + error);
                SetLastError(kErrorWriteFault);
            }
        }
        if (lockFd >= 0) ::close(lockFd);
        lockFd = -1;
        return ok;
    }

    std::string path;
    int lockFd = -1;
    std::vector<BYTE> image;
    size_t position = 0;
    bool canRead = false;
    bool canWrite = false;
    bool dirty = false;  // created, truncated or written: the file is replaced at close
};

FileObject* fileOf(HANDLE handle) {
    auto* f = static_cast<FileObject*>(lookupHandle(handle, HandleKind::File));
    if (!f) SetLastError(ERROR_INVALID_HANDLE);
    return f;
}

// The real path of dir, or empty.
std::string realPath(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool within(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            (root == "/" || path[root.size()] == '/'));
}

}  // namespace

HANDLE registerHandle(std::unique_ptr<KernelObject> object) {
    HandleTable& t = handles();
    std::lock_guard<std::mutex> lock(t.mutex);
    uintptr_t value = t.next;
    t.next += 4;
    t.objects[value] = std::move(object);
    return reinterpret_cast<HANDLE>(value);
}

KernelObject* lookupHandle(HANDLE handle, HandleKind kind) {
    HandleTable& t = handles();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end() || it->second->kind() != kind) return nullptr;
    return it->second.get();
}

std::optional<std::string> hostPath(std::u16string_view devicePath) {
    const std::string& root = config().deviceDir;
    if (root.empty()) return std::nullopt;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= devicePath.size()) {
        size_t j = i;
        while (j < devicePath.size() && devicePath[j] != u'/' && devicePath[j] != u'\\') ++j;
        std::u16string_view part = devicePath.substr(i, j - i);
        if (part == u"..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != u".") {
            std::string p = toUtf8(part);
            if (p.find('\0') != std::string::npos) return std::nullopt;
            parts.push_back(std::move(p));
        }
        i = j + 1;
    }
    std::string path = root;
    for (const std::string& p : parts) path += "/" + p;

    // A symbolic link inside the device may point out of it: the deepest
    // part of the path that exists must resolve inside the device.
    std::string realRoot = realPath(root);
    if (realRoot.empty()) return path;
    std::string probe = path;
    size_t keep = parts.size();
    for (;;) {
        struct stat st;
        if (::lstat(probe.c_str(), &st) == 0) {
            std::string real = realPath(probe);
            if (real.empty() || !within(real, realRoot)) return std::nullopt;
            break;
        }
        if (keep == 0) break;
        probe.resize(probe.rfind('/'));
        --keep;
    }
    return path;
}

bool isTemporaryOf(std::string_view name, std::string_view target) {
    return name.size() > target.size() + 6 && name[0] == '.' && name.substr(1, target.size()) == target &&
           name.substr(1 + target.size(), 5) == ".tmp.";
}

bool replaceFileAtomically(const std::string& path, const void* data, size_t size, std::string& error) {
    static std::atomic<unsigned> counter{0};
    std::string dir, name;
    splitPath(path, dir, name);
    std::string temp = dir + "/." + name + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);

    struct stat old;
    mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0666;
    int fd;
    while ((fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode)) < 0 && errno == EINTR) {
    }
    if (fd < 0) {
        error = "cannot create " + temp + ": " + errnoText(errno);
        return false;
    }
    int e = 0;
    bool ok = writeAll(fd, static_cast<const BYTE*>(data), size, e);
    if (!ok) {
        error = "cannot write " + temp + ": " + errnoText(e);
    } else if (::fsync(fd) < 0) {
        ok = false;
        error = "cannot sync " + temp + ": " + errnoText(errno);
    }
    if (::close(fd) < 0 && ok) {
        ok = false;
        error = "cannot close " + temp + ": " + errnoText(errno);
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) < 0) {
        ok = false;
        error = "cannot rename " + temp + " to " + path + ": " + errnoText(errno);
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    syncFolder(dir);
    return true;
}

namespace {

// The host path a call's device path names; none, with the error set, for
// no path or one outside the device.
std::optional<std::string> callPath(LPCWSTR devicePath) {
    if (!devicePath) {
        SetLastError(kErrorPathNotFound);
        return std::nullopt;
    }
    std::optional<std::string> path = hostPath(devicePath);
    if (!path) SetLastError(ERROR_ACCESS_DENIED);
    return path;
}

// The file beside a target whose lock stands for the target's share mode.
std::string lockPathOf(const std::string& dir, const std::string& name) { return dir + "/." + name + ".lock"; }

// The file a read or a write works on; none, with the error set, when the
// handle is no file, the file was not opened for it, or a count comes
// without a buffer.
FileObject* ioFile(HANDLE handle, const void* buffer, DWORD count, bool write) {
    FileObject* f = fileOf(handle);
    if (!f) return nullptr;
    if (!(write ? f->canWrite : f->canRead)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (!buffer && count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return f;
}

}  // namespace

}  // namespace dev

using dev::FileObject;

HANDLE CreateFileW(LPCWSTR devicePath, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD, HANDLE) {
    std::optional<std::string> mapped = dev::callPath(devicePath);
    if (!mapped) return INVALID_HANDLE_VALUE;
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    bool wantWrite = access & GENERIC_WRITE;
    if (disposition == TRUNCATE_EXISTING && !wantWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string path = *mapped, dir, name;
    dev::splitPath(path, dir, name);
    if (path == dev::config().deviceDir) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    struct stat folder;
    if (::stat(dir.c_str(), &folder) < 0 || !S_ISDIR(folder.st_mode)) {
        SetLastError(dev::kErrorPathNotFound);
        return INVALID_HANDLE_VALUE;
    }

    auto file = std::make_unique<FileObject>();
    file->path = path;
    file->canRead = access & GENERIC_READ;
    file->canWrite = wantWrite;

    // The share mode is a lock on a file beside the target, so a second
    // open is refused in this process and in any other alike.
    std::string lockPath = dev::lockPathOf(dir, name);
    file->lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    bool exclusive = shareMode == 0;
    if (file->lockFd >= 0) {
        if (dev::lockFile(file->lockFd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) < 0) {
            SetLastError(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        if (exclusive) dev::removeStaleTemporaries(dir, name);
    } else if (wantWrite) {
        SetLastError(dev::errorFor(errno));
        return INVALID_HANDLE_VALUE;
    }

    struct stat st;
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (wantWrite && ((exists && ::access(path.c_str(), W_OK) < 0) || ::access(dir.c_str(), W_OK) < 0)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }

    switch (disposition) {
    case CREATE_NEW:
    case OPEN_ALWAYS:
        if (exists && disposition == CREATE_NEW) {
            SetLastError(dev::kErrorFileExists);
            return INVALID_HANDLE_VALUE;
        }
        if (!exists) {
            // An empty file is whole at any moment, so it is made at once.
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::fsync(fd);
                ::close(fd);
                dev::syncFolder(dir);
            } else if (errno == EEXIST && disposition == OPEN_ALWAYS) {
                exists = true;  // a sharing opener made it just now
            } else {
                SetLastError(errno == EEXIST ? dev::kErrorFileExists : dev::errorFor(errno));
                return INVALID_HANDLE_VALUE;
            }
        }
        break;
    case CREATE_ALWAYS:
        // The old content stays on disk until the new one replaces it.
        file->dirty = true;
        break;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
        if (!exists) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        file->dirty = disposition == TRUNCATE_EXISTING;
        break;
    }
    if (exists && !file->dirty) {
        int e = 0;
        if (!dev::readWholeFile(path, file->image, e)) {
            SetLastError(dev::errorFor(e));
            return INVALID_HANDLE_VALUE;
        }
    }
    HANDLE h = dev::registerHandle(std::move(file));
    SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                        : ERROR_SUCCESS);
    return h;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, void*) {
    if (read) *read = 0;
    FileObject* f = dev::ioFile(handle, buffer, toRead, false);
    if (!f) return FALSE;
    size_t available = f->position < f->image.size() ? f->image.size() - f->position : 0;
    size_t n = toRead < available ? toRead : available;
    if (n) std::memcpy(buffer, f->image.data() + f->position, n);
    f->position += n;
    if (read) *read = DWORD(n);
    return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, void*) {
    if (written) *written = 0;
    FileObject* f = dev::ioFile(handle, buffer, toWrite, true);
    if (!f) return FALSE;
    if (toWrite == 0) return TRUE;
    size_t end = f->position + toWrite;
    if (end > f->image.size()) f->image.resize(end);
    std::memcpy(f->image.data() + f->position, buffer, toWrite);
    f->position = end;
    f->dirty = true;
    if (written) *written = toWrite;
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
    FileObject* f = dev::fileOf(handle);
    if (!f) return INVALID_FILE_SIZE;
    uint64_t size = f->image.size();
    if (sizeHigh) *sizeHigh = DWORD(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return DWORD(size);
}

BOOL CloseHandle(HANDLE handle) {
    std::unique_ptr<dev::KernelObject> object = dev::takeHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return object->close() ? TRUE : FALSE;
}

BOOL CreateDirectoryW(LPCWSTR devicePath, LPSECURITY_ATTRIBUTES) {
    std::optional<std::string> path = dev::callPath(devicePath);
    if (!path) return FALSE;
    if (::mkdir(path->c_str(), 0777) < 0) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? dev::kErrorPathNotFound : dev::errorFor(errno));
        return FALSE;
    }
    std::string dir, name;
    dev::splitPath(*path, dir, name);
    dev::syncFolder(dir);
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR devicePath) {
    std::optional<std::string> path = dev::callPath(devicePath);
    if (!path) return FALSE;
    struct stat st;
    if (::lstat(path->c_str(), &st) < 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : dev::errorFor(errno));
        return FALSE;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // An open file cannot be deleted; its lock says whether it is open.
    std::string dir, name;
    dev::splitPath(*path, dir, name);
    int lockFd = ::open(dev::lockPathOf(dir, name).c_str(), O_RDWR | O_CLOEXEC);
    if (lockFd >= 0 && dev::lockFile(lockFd, LOCK_EX | LOCK_NB) < 0) {
        ::close(lockFd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    bool ok = ::unlink(path->c_str()) == 0;
    int e = errno;
    if (lockFd >= 0) ::close(lockFd);
    if (!ok) {
        SetLastError(dev::errorFor(e));
        return FALSE;
    }
    dev::syncFolder(dir);
    return TRUE;
}
