// Atomic replacement of a file of the device: a temporary beside it,
// synced, that takes the file's name, with the old file kept until the
// folder is known to hold the new one; and the removal of the temporaries
// that a killed save left behind.
#include "core.h"
#include "host_files.h"
#include "services.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dev {

namespace {

std::string errnoText(int e) { return std::strerror(e); }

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

}  // namespace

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

}  // namespace dev
