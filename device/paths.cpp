// Device paths: a path of the device mapped to one under the device
// directory, and the folders of the device opened from that directory down
// one folder at a time, never through a symbolic link, so that nothing can
// lead a write out of the device.
#include "core.h"
#include "host_files.h"
#include "services.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dev {

// Splits a host path into its folder and its last name.
void splitPath(const std::string& path, std::string& dir, std::string& name)
{
    size_t slash = path.rfind('/');
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
}

int openIn(int folder, const std::string& name, int flags, mode_t mode)
{
    int fd;
    while ((fd = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode)) < 0 &&
           errno == EINTR) {
    }
    return fd;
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

namespace {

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

std::optional<std::string> callPath(LPCWSTR devicePath, bool walkedBeneath)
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

int callFolder(const std::string& dir)
{
    int fd = openDeviceFolder(dir, false);
    if (fd < 0)
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : errorFor(errno));
    return fd;
}

}  // namespace dev
