// The handle table, and files: device paths under the device directory,
// share modes as locks that hold across processes (one that another process
// holds is waited for a moment), and handles that work on
// an image of the file in memory which replaces the file atomically when the
// handle is closed. Every file the device creates or writes is reached from
// a descriptor of the device directory one folder at a time, never through a
// symbolic link, so nothing can lead a write out of the device.
#include "core.h"
#include "services.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dev {

namespace {

// The device runs on the program's one thread, so the table has no lock.
struct HandleTable {
    std::unordered_map<uintptr_t, std::unique_ptr<KernelObject>> objects;
    // Values are never reused, so a stale handle finds nothing.
    uintptr_t next = 0x10000;
};

// The handle found last: a save writes thousands of times to one.
uintptr_t lastHandle = 0;
KernelObject* lastObject = nullptr;

HandleTable& handles()
{
    static HandleTable t;
    return t;
}

[[gnu::noinline]] KernelObject* findHandleInTable(uintptr_t value)
{
    HandleTable& t = handles();
    auto it = t.objects.find(value);
    if (it == t.objects.end())
        return nullptr;
    lastHandle = value;
    lastObject = it->second.get();
    return lastObject;
}

// The object behind a handle, or null.
[[gnu::always_inline]] inline KernelObject* findHandle(HANDLE handle)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value == lastHandle && lastObject)
        return lastObject;
    return findHandleInTable(value);
}

std::unique_ptr<KernelObject> takeHandle(HANDLE handle)
{
    HandleTable& t = handles();
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    auto it = t.objects.find(value);
    if (it == t.objects.end())
        return nullptr;
    std::unique_ptr<KernelObject> object = std::move(it->second);
    t.objects.erase(it);
    if (lastHandle == value) {
        lastHandle = 0;
        lastObject = nullptr;
    }
    return object;
}

std::string errnoText(int e) { return std::strerror(e); }

// Splits a host path into its folder and its last name.
void splitPath(const std::string& path, std::string& dir, std::string& name)
{
    size_t slash = path.rfind('/');
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
}

// A descriptor that is closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

bool writeAll(int fd, const BYTE* data, size_t size, int& error)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

int lockFile(int fd, int operation)
{
    int r;
    while ((r = ::flock(fd, operation)) < 0 && errno == EINTR) {
    }
    return r;
}

// Opens name in a folder of the device, never following a link, and never
// waiting on what is there: a FIFO or a device in a file's place is opened
// without blocking (and without becoming a terminal of ours), for the
// caller to see on the descriptor that it is no file.
int openIn(int folder, const std::string& name, int flags, mode_t mode = 0)
{
    int fd;
    while ((fd = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode)) < 0 &&
           errno == EINTR) {
    }
    return fd;
}

// What a thing that is no regular file is, for messages.
const char* kindOf(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFDIR: return "a folder";
    case S_IFIFO: return "a FIFO";
    case S_IFSOCK: return "a socket";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFLNK: return "a symbolic link";
    default: return "not a regular file";
    }
}

// A special file where a file of the program's is: left where it is,
// never read or written, and named to the user once.
void refuseSpecial(const std::string& path, mode_t mode)
{
    tellUser("special:" + path, "The file " + path + " is " + kindOf(mode) +
                                    ", not a regular file. It is left as it is: it is neither read nor written.");
}

bool isLinkIn(int folder, const std::string& name)
{
    struct stat st;
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

void refuseLink(const std::string& path)
{
    logDiagnostic("refused " + path + ": it is a symbolic link, which could lead out of the device");
}

// The bytes of an open file. Room grows ahead of the writes and is never
// cleared first: every byte below the size has been written or read.
class Image {
public:
    const BYTE* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    [[gnu::noinline]] void reserve(size_t n)
    {
        if (n <= capacity_)
            return;
        auto bytes = std::make_unique_for_overwrite<BYTE[]>(n);
        if (size_)
            std::memcpy(bytes.get(), bytes_.get(), size_);
        bytes_ = std::move(bytes);
        capacity_ = n;
    }
    void truncate(size_t n)
    {
        if (n < size_)
            size_ = n;
    }
    // Where n bytes go at position, which is at most the size, when the
    // room for them is there already; else null.
    BYTE* room(size_t position, size_t n)
    {
        size_t end = position + n;
        if (end > capacity_)
            return nullptr;
        if (end > size_)
            size_ = end;
        return bytes_.get() + position;
    }
    // Where n bytes go at position, which is at most the size.
    BYTE* place(size_t position, size_t n)
    {
        size_t end = position + n;
        if (end > capacity_)
            reserve(std::max(end, capacity_ * 2));
        if (end > size_)
            size_ = end;
        return bytes_.get() + position;
    }

private:
    std::unique_ptr<BYTE[]> bytes_;
    size_t capacity_ = 0;
    size_t size_ = 0;
};

bool readWholeFile(int folder, const std::string& name, Image& out, int& error)
{
    Fd fd(openIn(folder, name, O_RDONLY));
    if (fd.get() < 0) {
        error = errno;
        return false;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = EINVAL;
        return false;
    }
    if (st.st_size > 0)
        out.reserve(size_t(st.st_size) + 1);
    for (;;) {
        const size_t chunk = 65536;
        BYTE* at = out.place(out.size(), chunk);
        ssize_t n = ::read(fd.get(), at, chunk);
        // Only what was read counts.
        out.truncate(size_t(at - out.data()) + size_t(n > 0 ? n : 0));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        if (n == 0)
            break;
    }
    return true;
}

// Removes our temporaries of one file that an earlier save left behind
// when it was killed. Called only while holding the file's lock alone, on
// a folder descriptor not yet read from.
void removeStaleTemporariesIn(int folder, const std::string& name)
{
    alignas(dirent64) char buffer[8192];
    ssize_t n;
    while ((n = ::getdents64(folder, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < n;) {
            auto* e = reinterpret_cast<dirent64*>(buffer + at);
            if (isTemporaryOf(e->d_name, name))
                ::unlinkat(folder, e->d_name, 0);
            at += e->d_reclen;
        }
    }
}

// The steps of a replacement, for the messages that say which one failed.
struct Failure {
    std::string& text;
    int& error;
    bool set(const std::string& what, int e)
    {
        text = what + ": " + errnoText(e);
        error = e;
        return false;
    }
};

// Replaces name in folder with data: a temporary beside it, fsync, rename
// over the name, fsync of the folder. The old file is kept under another
// name until the folder is known to hold the new one, so that a failing
// folder sync can still put it back.
bool replaceIn(int folder, const std::string& name, const std::string& shownPath, const void* data, size_t size,
               std::string& errorText, int& error)
{
    static std::atomic<unsigned> counter{0};
    Failure fail{errorText, error};
    std::string stem = "." + name + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    std::string temp = stem, backup = stem + ".old";

    struct stat old;
    bool hadOld = ::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (hadOld && S_ISLNK(old.st_mode)) {
        refuseLink(shownPath);
        return fail.set("cannot replace " + shownPath + ", it is a symbolic link", ELOOP);
    }
    mode_t mode = hadOld ? (old.st_mode & 07777) : 0666;
    int fd = openIn(folder, temp, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd < 0)
        return fail.set("cannot create a temporary beside " + shownPath, errno);
    int e = 0;
    bool ok = writeAll(fd, static_cast<const BYTE*>(data), size, e);
    if (!ok) {
        fail.set("cannot write a temporary beside " + shownPath, e);
    } else if (::fsync(fd) < 0) {
        ok = fail.set("cannot sync a temporary beside " + shownPath, errno);
    }
    if (::close(fd) < 0 && ok)
        ok = fail.set("cannot close a temporary beside " + shownPath, errno);
    if (!ok) {
        ::unlinkat(folder, temp.c_str(), 0);
        return false;
    }

    // The new file and the old one trade names: the old one waits under
    // the temporary's name, whole, and trades back if the folder sync
    // fails. A crash meanwhile leaves it as a stale temporary.
    if (hadOld && S_ISREG(old.st_mode)) {
        if (::renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0) {
            if (::fsync(folder) < 0) {
                fail.set("cannot sync the folder of " + shownPath, errno);
                if (::renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0)
                    ::unlinkat(folder, temp.c_str(), 0);
                return false;
            }
            ::unlinkat(folder, temp.c_str(), 0);
            return true;
        }
        // A file system that cannot trade names keeps the old file as a
        // second link instead; an old file gone meanwhile is simply
        // replaced.
        if (errno == ENOENT) {
            hadOld = false;
        } else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            fail.set("cannot rename a temporary to " + shownPath, errno);
            ::unlinkat(folder, temp.c_str(), 0);
            return false;
        }
    }

    // Without hard links (some file systems) the old file cannot be kept.
    bool kept = hadOld && ::linkat(folder, name.c_str(), folder, backup.c_str(), 0) == 0;
    if (::renameat(folder, temp.c_str(), folder, name.c_str()) < 0) {
        fail.set("cannot rename a temporary to " + shownPath, errno);
        ::unlinkat(folder, temp.c_str(), 0);
        if (kept)
            ::unlinkat(folder, backup.c_str(), 0);
        return false;
    }
    if (::fsync(folder) < 0) {
        fail.set("cannot sync the folder of " + shownPath, errno);
        // Not known to be on the disk: the old file goes back.
        if (kept)
            ::renameat(folder, backup.c_str(), folder, name.c_str());
        else if (!hadOld)
            ::unlinkat(folder, name.c_str(), 0);
        return false;
    }
    if (kept)
        ::unlinkat(folder, backup.c_str(), 0);
    return true;
}

DWORD errorFor(int e)
{
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EIO: return ERROR_IO_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    default: return ERROR_ACCESS_DENIED;
    }
}

class FileObject : public KernelObject {
public:
    FileObject() : KernelObject(HandleKind::File) {}
    ~FileObject() override
    {
        if (lockFd >= 0)
            ::close(lockFd);
        if (folderFd >= 0)
            ::close(folderFd);
    }

    bool close() override
    {
        bool ok = true;
        if (dirty) {
            std::string error;
            int e = 0;
            ok = replaceIn(folderFd, name, path, image.data(), image.size(), error, e);
            if (!ok) {
                logDiagnostic("could not save " + path + ", the old file is kept: " + error);
                SetLastError(errorFor(e));
            }
        }
        if (lockFd >= 0)
            ::close(lockFd);
        lockFd = -1;
        return ok;
    }

    std::string path;  // for messages
    std::string name;  // in folderFd
    int folderFd = -1;
    int lockFd = -1;
    Image image;
    size_t position = 0;
    bool canRead = false;
    bool canWrite = false;
    bool dirty = false;  // created, truncated or written: the file is replaced at close
};

[[gnu::always_inline]] inline FileObject* fileOf(HANDLE handle)
{
    KernelObject* object = findHandle(handle);
    if (!object || object->kind() != HandleKind::File) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<FileObject*>(object);
}

// The first and the last sizeof(Word) bytes of n, which overlap when n is
// less than twice that.
template <class Word>
[[gnu::always_inline]] inline void copyEnds(BYTE* to, const BYTE* from, size_t n)
{
    Word first, last;
    std::memcpy(&first, from, sizeof first);
    std::memcpy(&last, from + n - sizeof last, sizeof last);
    std::memcpy(to, &first, sizeof first);
    std::memcpy(to + n - sizeof last, &last, sizeof last);
}

// Copies 1 to 16 bytes without a call: the writes of a save are mostly a
// field or a separator each.
[[gnu::always_inline]] inline void copyFew(BYTE* to, const BYTE* from, size_t n)
{
    if (n >= 8)
        copyEnds<uint64_t>(to, from, n);
    else if (n >= 4)
        copyEnds<uint32_t>(to, from, n);
    else if (n >= 2)
        copyEnds<uint16_t>(to, from, n);
    else
        *to = *from;
}

// The file of the handle found last when it is open for writing, else null.
[[gnu::always_inline]] inline FileObject* lastWritable(HANDLE handle)
{
    if (reinterpret_cast<uintptr_t>(handle) != lastHandle || !lastObject || lastObject->kind() != HandleKind::File)
        return nullptr;
    auto* f = static_cast<FileObject*>(lastObject);
    return f->canWrite ? f : nullptr;
}

// The real path of dir, or empty.
std::string realPath(const std::string& path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool within(const std::string& path, const std::string& root)
{
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            (root == "/" || path[root.size()] == '/'));
}

}  // namespace

HANDLE registerHandle(std::unique_ptr<KernelObject> object)
{
    HandleTable& t = handles();
    uintptr_t value = t.next;
    t.next += 4;
    t.objects[value] = std::move(object);
    return reinterpret_cast<HANDLE>(value);
}

KernelObject* lookupHandle(HANDLE handle, HandleKind kind)
{
    KernelObject* object = findHandle(handle);
    return object && object->kind() == kind ? object : nullptr;
}

namespace {

// The host path of a device path from its text alone, and how many names
// it has below the device directory; nothing when it climbs out.
std::optional<std::string> mappedPath(std::u16string_view devicePath, size_t& names)
{
    const std::string& root = config().deviceDir;
    if (root.empty())
        return std::nullopt;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= devicePath.size()) {
        size_t j = i;
        while (j < devicePath.size() && devicePath[j] != u'/' && devicePath[j] != u'\\')
            ++j;
        std::u16string_view part = devicePath.substr(i, j - i);
        if (part == u"..") {
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != u".") {
            std::string p = toUtf8(part);
            if (p.find('\0') != std::string::npos)
                return std::nullopt;
            parts.push_back(std::move(p));
        }
        i = j + 1;
    }
    std::string path = root;
    for (const std::string& p : parts)
        path += "/" + p;
    names = parts.size();
    return path;
}

}  // namespace

std::optional<std::string> hostPath(std::u16string_view devicePath)
{
    size_t names = 0;
    std::optional<std::string> path = mappedPath(devicePath, names);
    if (!path)
        return std::nullopt;

    // A symbolic link inside the device may point out of it: the deepest
    // part of the path that exists must resolve inside the device.
    std::string realRoot = realPath(config().deviceDir);
    if (realRoot.empty())
        return path;
    std::string probe = *path;
    size_t keep = names;
    for (;;) {
        struct stat st;
        if (::lstat(probe.c_str(), &st) == 0) {
            std::string real = realPath(probe);
            if (real.empty() || !within(real, realRoot))
                return std::nullopt;
            break;
        }
        if (keep == 0)
            break;
        probe.resize(probe.rfind('/'));
        --keep;
    }
    return path;
}

int openDeviceFolder(const std::string& folder, bool create)
{
    const std::string& root = config().deviceDir;
    if (root.empty() || !within(folder, root)) {
        logDiagnostic("refused " + folder + ": it is not inside the device directory " + root);
        errno = EXDEV;
        return -1;
    }
    // The device directory itself is where the user put it, links and all.
    int fd;
    while ((fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (fd < 0)
        return -1;
    std::string walked = root;
    size_t i = root == "/" ? 1 : root.size() + 1;
    while (i < folder.size()) {
        size_t j = folder.find('/', i);
        if (j == std::string::npos)
            j = folder.size();
        std::string part = folder.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".")
            continue;
        walked += "/" + part;
        if (part == "..") {
            ::close(fd);
            logDiagnostic("refused " + folder + ": it climbs out of the device directory");
            errno = EXDEV;
            return -1;
        }
        int next = openIn(fd, part, O_RDONLY | O_DIRECTORY);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(fd, part.c_str(), 0777) == 0)
                ::fsync(fd);
            next = openIn(fd, part, O_RDONLY | O_DIRECTORY);
        }
        if (next < 0) {
            int e = errno;
            if (isLinkIn(fd, part)) {
                refuseLink(walked);
                e = ELOOP;
            }
            ::close(fd);
            errno = e;
            return -1;
        }
        ::close(fd);
        fd = next;
    }
    return fd;
}

bool isTemporaryOf(std::string_view name, std::string_view target)
{
    return name.size() > target.size() + 6 && name[0] == '.' && name.substr(1, target.size()) == target &&
           name.substr(1 + target.size(), 5) == ".tmp.";
}

void removeStaleTemporaries(const std::string& folder, std::string_view name)
{
    Fd fd(openDeviceFolder(folder, false));
    if (fd.get() >= 0)
        removeStaleTemporariesIn(fd.get(), std::string(name));
}

bool replaceFileAtomically(const std::string& path, const void* data, size_t size, std::string& error, int* errorNumber)
{
    std::string dir, name;
    splitPath(path, dir, name);
    int e = 0;
    bool ok = false;
    Fd folder(openDeviceFolder(dir, false));
    if (folder.get() < 0) {
        e = errno;
        error = "cannot open the folder of " + path + ": " + errnoText(e);
    } else {
        ok = replaceIn(folder.get(), name, path, data, size, error, e);
    }
    if (errorNumber)
        *errorNumber = ok ? 0 : e;
    return ok;
}

namespace {

// The host path a call's device path names; none, with the error set, for
// no path or one outside the device. A call whose every step is taken
// beneath the device's directory descriptor, never through a link, needs
// only the path's text: resolving it first would add nothing but time.
std::optional<std::string> callPath(LPCWSTR devicePath, bool walkedBeneath = false)
{
    if (!devicePath) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    size_t names = 0;
    std::optional<std::string> path = walkedBeneath ? mappedPath(devicePath, names) : hostPath(devicePath);
    if (!path) {
        logDiagnostic("refused " + toUtf8(devicePath) + ": it leads out of the device");
        SetLastError(ERROR_ACCESS_DENIED);
    }
    return path;
}

// The folder of a call's path, opened beneath the device; -1 with the
// error set when it is missing or reached through a link.
int callFolder(const std::string& dir)
{
    int fd = openDeviceFolder(dir, false);
    if (fd < 0)
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : errorFor(errno));
    return fd;
}

// The file beside a target whose lock stands for the target's share mode.
std::string lockNameOf(const std::string& name) { return "." + name + ".lock"; }

// Whether the lock file open at fd is locked by a file open in this
// process, which no wait would see given back.
bool lockHeldHere(int fd)
{
    struct stat mine;
    if (::fstat(fd, &mine) < 0)
        return false;
    for (const auto& [value, object] : handles().objects) {
        if (object->kind() != HandleKind::File)
            continue;
        int other = static_cast<const FileObject*>(object.get())->lockFd;
        struct stat st;
        if (other >= 0 && other != fd && ::fstat(other, &st) == 0 && st.st_dev == mine.st_dev &&
            st.st_ino == mine.st_ino)
            return true;
    }
    return false;
}

// Takes the lock that stands for a share mode; 0, or the errno. Another
// program holds a data file only for one read or one save (an export reads
// it shared while zeb may be saving), so a lock held elsewhere is waited
// for a little before the open fails.
int takeShareLock(int fd, bool exclusive)
{
    using namespace std::chrono;
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (lockFile(fd, operation) == 0)
        return 0;
    if (errno != EWOULDBLOCK)
        return errno;
    if (lockHeldHere(fd))
        return EWOULDBLOCK;
    const auto deadline = steady_clock::now() + milliseconds(250);
    microseconds pause(500);
    for (;;) {
        auto left = duration_cast<microseconds>(deadline - steady_clock::now());
        if (left.count() <= 0)
            return EWOULDBLOCK;
        timespec nap{0, long(std::min(pause, left).count()) * 1000};
        while (::nanosleep(&nap, &nap) < 0 && errno == EINTR) {
        }
        if (lockFile(fd, operation) == 0)
            return 0;
        if (errno != EWOULDBLOCK)
            return errno;
        pause = std::min(pause * 2, microseconds(16000));
    }
}

// The file a read or a write works on; none, with the error set, when the
// handle is no file, the file was not opened for it, or a count comes
// without a buffer.
[[gnu::always_inline]] inline FileObject* ioFile(HANDLE handle, const void* buffer, DWORD count, bool write)
{
    FileObject* f = fileOf(handle);
    if (!f)
        return nullptr;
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

HANDLE CreateFileW(LPCWSTR devicePath, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                   HANDLE)
{
    std::optional<std::string> mapped = dev::callPath(devicePath, true);
    if (!mapped)
        return INVALID_HANDLE_VALUE;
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

    auto file = std::make_unique<FileObject>();
    file->path = path;
    file->name = name;
    file->canRead = access & GENERIC_READ;
    file->canWrite = wantWrite;
    file->folderFd = dev::callFolder(dir);
    if (file->folderFd < 0)
        return INVALID_HANDLE_VALUE;
    int folder = file->folderFd;

    // The share mode is a lock on a file beside the target, so a second
    // open is refused in this process and in any other alike.
    std::string lockName = dev::lockNameOf(name);
    file->lockFd = dev::openIn(folder, lockName, O_RDWR | O_CREAT, 0666);
    bool exclusive = shareMode == 0;
    if (file->lockFd >= 0) {
        if (int e = dev::takeShareLock(file->lockFd, exclusive)) {
            SetLastError(e == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        if (exclusive)
            dev::removeStaleTemporariesIn(folder, name);
    } else if (wantWrite || dev::isLinkIn(folder, lockName)) {
        int e = errno;
        if (dev::isLinkIn(folder, lockName)) {
            dev::refuseLink(dir + "/" + lockName);
            e = ELOOP;
        }
        SetLastError(dev::errorFor(e));
        return INVALID_HANDLE_VALUE;
    }

    struct stat st;
    bool exists = ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        dev::refuseLink(path);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        dev::refuseSpecial(path, st.st_mode);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (wantWrite &&
        ((exists && ::faccessat(folder, name.c_str(), W_OK, 0) < 0) || ::faccessat(folder, ".", W_OK, 0) < 0)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }

    switch (disposition) {
    case CREATE_NEW:
    case OPEN_ALWAYS:
        if (exists && disposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        if (!exists) {
            // An empty file is whole at any moment, so it is made at once.
            int fd = dev::openIn(folder, name, O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (fd >= 0) {
                ::fsync(fd);
                ::close(fd);
                ::fsync(folder);
            } else if (errno == EEXIST && disposition == OPEN_ALWAYS && !dev::isLinkIn(folder, name)) {
                exists = true;  // a sharing opener made it just now
            } else {
                SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : dev::errorFor(errno));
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
    // A rewrite is about as long as the file it replaces.
    if (exists && file->dirty && S_ISREG(st.st_mode))
        file->image.reserve(size_t(std::min<off_t>(st.st_size, off_t(1) << 24)));
    if (exists && !file->dirty) {
        int e = 0;
        if (!dev::readWholeFile(folder, name, file->image, e)) {
            SetLastError(dev::errorFor(e));
            return INVALID_HANDLE_VALUE;
        }
    }
    HANDLE h = dev::registerHandle(std::move(file));
    SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                        : ERROR_SUCCESS);
    return h;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, void*)
{
    if (read)
        *read = 0;
    FileObject* f = dev::ioFile(handle, buffer, toRead, false);
    if (!f)
        return FALSE;
    size_t available = f->position < f->image.size() ? f->image.size() - f->position : 0;
    size_t n = toRead < available ? toRead : available;
    if (n)
        std::memcpy(buffer, f->image.data() + f->position, n);
    f->position += n;
    if (read)
        *read = DWORD(n);
    return TRUE;
}

namespace dev {
namespace {

[[gnu::noinline]] BOOL writeFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written)
{
    if (written)
        *written = 0;
    FileObject* f = ioFile(handle, buffer, toWrite, true);
    if (!f)
        return FALSE;
    if (toWrite == 0)
        return TRUE;
    std::memcpy(f->image.place(f->position, toWrite), buffer, toWrite);
    f->position += toWrite;
    f->dirty = true;
    if (written)
        *written = toWrite;
    return TRUE;
}

}  // namespace
}  // namespace dev

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, void*)
{
    // A save's thousands of writes: a few bytes each to the file written
    // last, within the room it has. They take no call.
    FileObject* f = dev::lastWritable(handle);
    if (f && buffer && toWrite - 1 < 16) {
        if (BYTE* at = f->image.room(f->position, toWrite)) {
            dev::copyFew(at, static_cast<const BYTE*>(buffer), toWrite);
            f->position += toWrite;
            f->dirty = true;
            if (written)
                *written = toWrite;
            return TRUE;
        }
    }
    return dev::writeFile(handle, buffer, toWrite, written);
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh)
{
    FileObject* f = dev::fileOf(handle);
    if (!f)
        return INVALID_FILE_SIZE;
    uint64_t size = f->image.size();
    if (sizeHigh)
        *sizeHigh = DWORD(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return DWORD(size);
}

BOOL CloseHandle(HANDLE handle)
{
    std::unique_ptr<dev::KernelObject> object = dev::takeHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return object->close() ? TRUE : FALSE;
}

namespace dev {

bool takeWrittenFile(HANDLE handle, std::string& path, std::string& bytes)
{
    FileObject* f = fileOf(handle);
    if (!f || !f->canWrite)
        return false;
    path = f->path;
    bytes.assign(reinterpret_cast<const char*>(f->image.data()), f->image.size());
    f->dirty = false;
    takeHandle(handle)->close();
    return true;
}

}  // namespace dev

BOOL CreateDirectoryW(LPCWSTR devicePath, LPSECURITY_ATTRIBUTES)
{
    std::optional<std::string> path = dev::callPath(devicePath);
    if (!path)
        return FALSE;
    std::string dir, name;
    dev::splitPath(*path, dir, name);
    if (*path == dev::config().deviceDir) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    dev::Fd folder(dev::callFolder(dir));
    if (folder.get() < 0)
        return FALSE;
    if (::mkdirat(folder.get(), name.c_str(), 0777) < 0) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : dev::errorFor(errno));
        return FALSE;
    }
    ::fsync(folder.get());
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR devicePath)
{
    std::optional<std::string> path = dev::callPath(devicePath);
    if (!path)
        return FALSE;
    std::string dir, name;
    dev::splitPath(*path, dir, name);
    dev::Fd folder(dev::callFolder(dir));
    if (folder.get() < 0)
        return FALSE;
    struct stat st;
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) < 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : dev::errorFor(errno));
        return FALSE;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // An open file cannot be deleted; its lock says whether it is open.
    dev::Fd lock(dev::openIn(folder.get(), dev::lockNameOf(name), O_RDWR));
    if (lock.get() >= 0 && dev::lockFile(lock.get(), LOCK_EX | LOCK_NB) < 0) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    // A link is removed itself; what it points to is not touched.
    if (::unlinkat(folder.get(), name.c_str(), 0) < 0) {
        SetLastError(dev::errorFor(errno));
        return FALSE;
    }
    ::fsync(folder.get());
    return TRUE;
}
