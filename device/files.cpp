// Files: share modes as locks that hold across processes (one that another
// process holds is waited for a moment), and handles that work on an image
// of the file in memory which replaces the file atomically when the handle
// is closed; folders made and files deleted. Every file is reached beneath
// a folder of the device opened without links (paths.cpp).
#include "core.h"
#include "handles.h"
#include "host_files.h"
#include "services.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace dev {

namespace {

int lockFile(int fd, int operation)
{
    int r;
    while ((r = ::flock(fd, operation)) < 0 && errno == EINTR) {
    }
    return r;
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

}  // namespace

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

namespace {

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

// The file beside a target whose lock stands for the target's share mode.
std::string lockNameOf(const std::string& name) { return "." + name + ".lock"; }

// Whether the lock file open at fd is locked by a file open in this
// process, which no wait would see given back.
bool lockHeldHere(int fd)
{
    struct stat mine;
    if (::fstat(fd, &mine) < 0)
        return false;
    for (const auto& [value, object] : handleTable().objects) {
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

// ---------------------------------------------------------------- opening, step by step

// The arguments that no file could satisfy.
bool openArgumentsValid(DWORD access, DWORD disposition)
{
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// A file object for path with its folder open; null, with the error set,
// for the device directory itself or a folder that cannot be opened.
std::unique_ptr<FileObject> fileInFolder(const std::string& path, const std::string& dir, const std::string& name,
                                         DWORD access)
{
    if (path == config().deviceDir) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto file = std::make_unique<FileObject>();
    file->path = path;
    file->name = name;
    file->canRead = access & GENERIC_READ;
    file->canWrite = access & GENERIC_WRITE;
    file->folderFd = callFolder(dir);
    if (file->folderFd < 0)
        return nullptr;
    return file;
}

// The share mode is a lock on a file beside the target, so a second
// open is refused in this process and in any other alike. False, with the
// error set, when it cannot be taken.
bool takeShareMode(FileObject& file, const std::string& dir, DWORD shareMode)
{
    int folder = file.folderFd;
    std::string lockName = lockNameOf(file.name);
    file.lockFd = openIn(folder, lockName, O_RDWR | O_CREAT, 0666);
    bool exclusive = shareMode == 0;
    if (file.lockFd >= 0) {
        if (int e = takeShareLock(file.lockFd, exclusive)) {
            SetLastError(e == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED);
            return false;
        }
        if (exclusive)
            removeStaleTemporariesIn(folder, file.name);
    } else if (file.canWrite || isLinkIn(folder, lockName)) {
        int e = errno;
        if (isLinkIn(folder, lockName)) {
            refuseLink(dir + "/" + lockName);
            e = ELOOP;
        }
        SetLastError(errorFor(e));
        return false;
    }
    return true;
}

// Whether what is at the target's name may be opened: nothing, or a
// regular file that is no link, writable for a write. Fills st and exists.
bool targetUsable(const FileObject& file, struct stat& st, bool& exists)
{
    int folder = file.folderFd;
    const std::string& name = file.name;
    exists = ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        refuseLink(file.path);
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        refuseSpecial(file.path, st.st_mode);
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (file.canWrite &&
        ((exists && ::faccessat(folder, name.c_str(), W_OK, 0) < 0) || ::faccessat(folder, ".", W_OK, 0) < 0)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

// What the disposition asks of a target that exists or not: made empty at
// once, replaced at close, or refused.
bool applyDisposition(FileObject& file, DWORD disposition, bool& exists)
{
    int folder = file.folderFd;
    switch (disposition) {
    case CREATE_NEW:
    case OPEN_ALWAYS:
        if (exists && disposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return false;
        }
        if (!exists) {
            // An empty file is whole at any moment, so it is made at once.
            int fd = openIn(folder, file.name, O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (fd >= 0) {
                ::fsync(fd);
                ::close(fd);
                ::fsync(folder);
            } else if (errno == EEXIST && disposition == OPEN_ALWAYS && !isLinkIn(folder, file.name)) {
                exists = true;  // a sharing opener made it just now
            } else {
                SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : errorFor(errno));
                return false;
            }
        }
        break;
    case CREATE_ALWAYS:
        // The old content stays on disk until the new one replaces it.
        file.dirty = true;
        break;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
        if (!exists) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        file.dirty = disposition == TRUNCATE_EXISTING;
        break;
    }
    return true;
}

// The image the handle starts with: the file's bytes when it is kept,
// else room for about as many.
bool loadImage(FileObject& file, bool exists, const struct stat& st)
{
    // A rewrite is about as long as the file it replaces.
    if (exists && file.dirty && S_ISREG(st.st_mode))
        file.image.reserve(size_t(std::min<off_t>(st.st_size, off_t(1) << 24)));
    if (exists && !file.dirty) {
        int e = 0;
        if (!readWholeFile(file.folderFd, file.name, file.image, e)) {
            SetLastError(errorFor(e));
            return false;
        }
    }
    return true;
}

}  // namespace

}  // namespace dev

using dev::FileObject;

HANDLE CreateFileW(LPCWSTR devicePath, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                   HANDLE)
{
    std::optional<std::string> mapped = dev::callPath(devicePath, true);
    if (!mapped || !dev::openArgumentsValid(access, disposition))
        return INVALID_HANDLE_VALUE;
    std::string dir, name;
    dev::splitPath(*mapped, dir, name);
    std::unique_ptr<FileObject> file = dev::fileInFolder(*mapped, dir, name, access);
    if (!file || !dev::takeShareMode(*file, dir, shareMode))
        return INVALID_HANDLE_VALUE;
    struct stat st;
    bool exists = false;
    if (!dev::targetUsable(*file, st, exists) || !dev::applyDisposition(*file, disposition, exists) ||
        !dev::loadImage(*file, exists, st))
        return INVALID_HANDLE_VALUE;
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
