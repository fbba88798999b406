// Files of the device replaced together: the quote file, the portfolio file
// and the hive, any of them, land all new or all old whatever stops the
// process. Each new file is first written whole beside its target under a
// hidden name; then a marker naming the set is put in place, which is the
// moment the set counts as written; then the files take their names and the
// marker goes. Whoever runs on the device next finishes a set whose marker
// is there and throws away the waiting files of one whose marker is not,
// before anything reads the files.
#include "core.h"
#include "services.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dev {

namespace {

// The only files a set may hold, relative to the device directory: a marker
// is a file like any other in the device, so it can name nothing else.
constexpr const char* kMembers[] = {"ZebData/ZebData.ZEB", "ZebData/ZebPort.ZEB", "Windows/registry"};
constexpr const char* kMarker = "zeb.replacing";  // in Windows
constexpr const char* kMarkerLock = "zeb.replacing.lock";
constexpr const char* kMarkerHeader = "zeb replacing 1";

std::string windowsFolder() { return config().deviceDir + "/Windows"; }

std::string folderOf(const std::string& member) { return member.substr(0, member.find('/')); }
std::string nameOf(const std::string& member) { return member.substr(member.find('/') + 1); }
std::string pendingNameOf(const std::string& member) { return "." + nameOf(member) + ".pending"; }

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

private:
    int fd_;
};

int openIn(int folder, const char* name, int flags, mode_t mode = 0)
{
    int fd;
    while ((fd = ::openat(folder, name, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode)) < 0 && errno == EINTR) {
    }
    return fd;
}

// The lock that keeps two processes from settling or writing a set at once.
// A process killed while holding it gives it up with its life.
class SetLock {
public:
    bool take(std::string& error)
    {
        Fd folder(openDeviceFolder(windowsFolder(), true));
        if (folder.get() < 0) {
            error = "cannot open " + windowsFolder() + ": " + std::strerror(errno);
            return false;
        }
        fd_ = openIn(folder.get(), kMarkerLock, O_RDWR | O_CREAT, 0644);
        struct stat st;
        if (fd_ < 0 || ::fstat(fd_, &st) < 0 || !S_ISREG(st.st_mode)) {
            error = "cannot use " + windowsFolder() + "/" + kMarkerLock + ": " +
                    (fd_ < 0 ? std::strerror(errno) : "it is not a plain file");
            return false;
        }
        // Another process writes or settles a set in a moment.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno != EWOULDBLOCK && errno != EINTR) {
                error = "cannot lock " + windowsFolder() + "/" + kMarkerLock + ": " + std::strerror(errno);
                return false;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                error = "another program keeps replacing the device's files (" + windowsFolder() + "/" + kMarkerLock +
                        " stays locked)";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~SetLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

private:
    int fd_ = -1;
};

bool syncFolder(const std::string& folder, std::string& error)
{
    Fd fd(openDeviceFolder(config().deviceDir + "/" + folder, false));
    if (fd.get() < 0 || ::fsync(fd.get()) < 0) {
        error = "cannot sync " + config().deviceDir + "/" + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// What the marker says: the members replaced and the members removed.
struct Marker {
    std::vector<std::string> replaced, removed;
};

bool knownMember(const std::string& member)
{
    for (const char* m : kMembers)
        if (member == m)
            return true;
    return false;
}

std::string markerText(const Marker& m)
{
    std::string text = std::string(kMarkerHeader) + "\n";
    for (const std::string& r : m.replaced)
        text += "replace " + r + "\n";
    for (const std::string& r : m.removed)
        text += "remove " + r + "\n";
    return text + "end\n";
}

bool parseMarker(const std::string& text, Marker& m)
{
    size_t at = 0;
    bool first = true, ended = false;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos || ended)
            return false;
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (first) {
            if (line != kMarkerHeader)
                return false;
            first = false;
        } else if (line == "end") {
            ended = true;
        } else if (line.rfind("replace ", 0) == 0 && knownMember(line.substr(8))) {
            m.replaced.push_back(line.substr(8));
        } else if (line.rfind("remove ", 0) == 0 && knownMember(line.substr(7))) {
            m.removed.push_back(line.substr(7));
        } else {
            return false;
        }
    }
    return ended;
}

enum class MarkerState { Missing, Read, Bad };

MarkerState readMarker(Marker& m, std::string& error)
{
    Fd folder(openDeviceFolder(windowsFolder(), false));
    if (folder.get() < 0)
        return errno == ENOENT ? MarkerState::Missing : (error = std::strerror(errno), MarkerState::Bad);
    Fd fd(openIn(folder.get(), kMarker, O_RDONLY));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return MarkerState::Missing;
        error = std::strerror(errno);
        return MarkerState::Bad;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) < 0 || !S_ISREG(st.st_mode) || st.st_size > 4096) {
        error = "it is not a marker this device wrote";
        return MarkerState::Bad;
    }
    std::string text(size_t(st.st_size), '\0');
    ssize_t n = ::pread(fd.get(), text.data(), text.size(), 0);
    if (n != ssize_t(text.size()) || !parseMarker(text, m)) {
        error = "it is not a marker this device wrote";
        return MarkerState::Bad;
    }
    return MarkerState::Read;
}

// Throws away what waits beside the members: the files of a set that was
// never marked, and what a killed write of them left.
void removePending()
{
    for (const char* member : kMembers) {
        std::string folder = config().deviceDir + "/" + folderOf(member);
        Fd fd(openDeviceFolder(folder, false));
        if (fd.get() < 0)
            continue;
        std::string pending = pendingNameOf(member);
        if (::unlinkat(fd.get(), pending.c_str(), 0) == 0)
            ::fsync(fd.get());
        removeStaleTemporaries(folder, pending);
    }
}

bool removeMarker(std::string& error)
{
    Fd folder(openDeviceFolder(windowsFolder(), false));
    if (folder.get() < 0 || (::unlinkat(folder.get(), kMarker, 0) < 0 && errno != ENOENT) ||
        ::fsync(folder.get()) < 0) {
        error = "cannot remove " + windowsFolder() + "/" + kMarker + ": " + std::strerror(errno);
        return false;
    }
    removeStaleTemporaries(windowsFolder(), kMarker);
    return true;
}

// Gives every member of a marked set its new file (a member whose waiting
// file is gone has it already) or removes it, then the marker.
bool finish(const Marker& m, std::string& error)
{
    std::vector<std::string> folders;
    for (const std::string& member : m.replaced) {
        Fd folder(openDeviceFolder(config().deviceDir + "/" + folderOf(member), false));
        std::string pending = pendingNameOf(member), name = nameOf(member);
        if (folder.get() < 0 ||
            (::renameat(folder.get(), pending.c_str(), folder.get(), name.c_str()) < 0 && errno != ENOENT)) {
            error = "cannot put " + config().deviceDir + "/" + member + " in place: " + std::strerror(errno);
            return false;
        }
        folders.push_back(folderOf(member));
    }
    for (const std::string& member : m.removed) {
        Fd folder(openDeviceFolder(config().deviceDir + "/" + folderOf(member), false));
        if (folder.get() < 0 && errno == ENOENT)
            continue;
        if (folder.get() < 0 || (::unlinkat(folder.get(), nameOf(member).c_str(), 0) < 0 && errno != ENOENT)) {
            error = "cannot remove " + config().deviceDir + "/" + member + ": " + std::strerror(errno);
            return false;
        }
        folders.push_back(folderOf(member));
    }
    for (const std::string& folder : folders)
        if (!syncFolder(folder, error))
            return false;
    return removeMarker(error);
}

bool settleLocked(std::string& error)
{
    Marker m;
    std::string why;
    switch (readMarker(m, why)) {
    case MarkerState::Missing: removePending(); return true;
    case MarkerState::Bad:
        error = "cannot finish replacing the device's files: " + windowsFolder() + "/" + kMarker + ": " + why;
        return false;
    case MarkerState::Read: break;
    }
    logDiagnostic("finishing a replacement of the device's files that was cut short");
    if (!finish(m, error)) {
        error = "cannot finish replacing the device's files, cut short before: " + error;
        return false;
    }
    removePending();
    return true;
}

// A member's path relative to the device directory, if the host path is one.
std::string memberOf(const std::string& path)
{
    for (const char* m : kMembers)
        if (path == config().deviceDir + "/" + m)
            return m;
    return {};
}

}  // namespace

bool settleReplacements(std::string& error)
{
    SetLock lock;
    return lock.take(error) && settleLocked(error);
}

bool replaceFilesTogether(const std::vector<Replacement>& files, std::string& error)
{
    Marker m;
    for (const Replacement& f : files) {
        std::string member = memberOf(f.path);
        if (member.empty()) {
            error = f.path + " is no file the device replaces with others";
            return false;
        }
        (f.bytes ? m.replaced : m.removed).push_back(member);
    }
    SetLock lock;
    if (!lock.take(error) || !settleLocked(error))
        return false;
    // What stands in a file's place and is no plain file (a link, a FIFO, a
    // folder) is not the user's data to replace: it is left as it is.
    for (const Replacement& f : files) {
        struct stat st;
        if (::lstat(f.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            error = f.path + " is not a plain file; it is left as it is";
            return false;
        }
    }
    for (const Replacement& f : files) {
        if (!f.bytes)
            continue;
        std::string member = memberOf(f.path);
        std::string folder = config().deviceDir + "/" + folderOf(member);
        Fd made(openDeviceFolder(folder, true));
        std::string why;
        if (made.get() < 0 ||
            !replaceFileAtomically(folder + "/" + pendingNameOf(member), f.bytes->data(), f.bytes->size(), why)) {
            error = made.get() < 0 ? "cannot open " + folder + ": " + std::strerror(errno) : why;
            removePending();
            return false;
        }
    }
    // From here on the set counts as written.
    std::string text = markerText(m), why;
    if (!replaceFileAtomically(windowsFolder() + "/" + kMarker, text.data(), text.size(), why)) {
        error = why;
        removePending();
        return false;
    }
    if (!finish(m, error)) {
        error += "; the next start on the device finishes it";
        return false;
    }
    return true;
}

}  // namespace dev
