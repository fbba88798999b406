// One zeb per device: the instance lock in the device directory, and the
// window calls by which a second start finds the running zeb and asks it to
// come forward. The lock is an advisory lock that only a live process can
// hold, so it proves that the zeb which took it still runs; the request to
// come forward goes through a FIFO beside it that only that zeb reads, so
// no process is ever signalled on the word of a file.
#include "core.h"
#include "services.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dev {

namespace {

constexpr const char* kLockName = "zeb.lock";
constexpr const char* kFrontName = "zeb.front";

struct InstanceState {
    int lockFd = -1;   // held while this process is the device's zeb
    int frontFd = -1;  // the read end of the channel; its input raises SIGUSR1 here
    bool heldByAnother = false;
    struct sigaction previous {};
};

InstanceState& state()
{
    static InstanceState s;
    return s;
}

// Read by the signal handler.
volatile std::sig_atomic_t frontFdForHandler = -1;

std::string windowsFolder() { return config().deviceDir + "/Windows"; }
std::string lockPath() { return windowsFolder() + "/" + kLockName; }

int flockRetrying(int fd, int operation)
{
    int r;
    while ((r = ::flock(fd, operation)) < 0 && errno == EINTR) {
    }
    return r;
}

// Never waits on what is there (a FIFO in the lock's place, a device):
// the caller looks at the descriptor.
int openIn(int folder, const char* name, int flags, mode_t mode = 0)
{
    int fd;
    while ((fd = ::openat(folder, name, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode)) < 0 &&
           errno == EINTR) {
    }
    return fd;
}

// Whether name in folder is a FIFO, a device or a socket: such a thing is
// not even opened, as a device may act on an open. (A folder or a link
// fails the open by itself and is told as such.)
bool specialIn(int folder, const char* name)
{
    struct stat st;
    return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) &&
           !S_ISDIR(st.st_mode);
}

// Only input on the channel counts: the kernel sends it with a POLL_ code.
// A signal from a process (kill) carries SI_USER or another code <= 0.
// The handler only raises the message loop's flag; the loop empties the
// channel.
void onFrontSignal(int, siginfo_t* info, void*)
{
    int fd = frontFdForHandler;
    if (!info || info->si_code <= 0 || fd < 0 || info->si_fd != fd)
        return;
    onForegroundRequest();
}

// Opens the channel's read end, made afresh when what lies there is no FIFO
// of ours; -1 when there is none to be had.
int openFrontChannel(int folder)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::mkfifoat(folder, kFrontName, 0600) < 0 && errno != EEXIST)
            return -1;
        int fd = openIn(folder, kFrontName, O_RDONLY);
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && st.st_uid == ::geteuid())
            return fd;
        if (fd >= 0)
            ::close(fd);
        // A link or a stranger's file in its place is removed, never followed.
        if (::unlinkat(folder, kFrontName, 0) < 0)
            return -1;
    }
    return -1;
}

// Has the channel's input raise SIGUSR1 in this thread, which the message
// loop's wait then returns for.
bool listenForFrontRequests(int fd)
{
    f_owner_ex owner{F_OWNER_TID, ::gettid()};
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETSIG, SIGUSR1) == 0 && ::fcntl(fd, F_SETOWN_EX, &owner) == 0 &&
           ::fcntl(fd, F_SETFL, flags | O_ASYNC | O_NONBLOCK) == 0;
}

// Whether a process other than this one holds the lock.
bool otherInstanceRunning()
{
    InstanceState& s = state();
    if (s.lockFd >= 0)
        return false;
    if (s.heldByAnother)
        return true;
    int folder = openDeviceFolder(windowsFolder(), false);
    if (folder < 0)
        return false;
    int fd = specialIn(folder, kLockName) ? -1 : openIn(folder, kLockName, O_RDONLY);
    ::close(folder);
    if (fd < 0)
        return false;
    struct stat st;
    bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flockRetrying(fd, LOCK_SH | LOCK_NB) < 0 &&
                errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Asks the running zeb to the front: one byte into its channel. False when
// no zeb reads the channel.
bool requestFront()
{
    int folder = openDeviceFolder(windowsFolder(), false);
    if (folder < 0)
        return false;
    struct stat there;
    bool fifo = ::fstatat(folder, kFrontName, &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISFIFO(there.st_mode);
    int fd = fifo ? openIn(folder, kFrontName, O_WRONLY) : -1;
    ::close(folder);
    if (fd < 0)
        return false;
    struct stat st;
    bool sent = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && ::write(fd, "F", 1) == 1;
    ::close(fd);
    return sent;
}

}  // namespace

InstanceLock acquireInstanceLock(std::string& why)
{
    InstanceState& s = state();
    if (s.lockFd >= 0)
        return InstanceLock::Taken;
    s.heldByAnother = false;
    auto unusable = [&](const std::string& reason) {
        why = "cannot use the instance lock " + lockPath() + ": " + reason;
        return InstanceLock::Unusable;
    };
    int folder = openDeviceFolder(windowsFolder(), true);
    if (folder < 0) {
        int e = errno;
        return unusable(e == ELOOP ? "its folder is a symbolic link" : std::strerror(e));
    }
    if (specialIn(folder, kLockName)) {
        ::close(folder);
        return unusable("it is not a plain file");
    }
    // Close-on-exec, so a browser we start does not keep the lock after we end.
    int fd = openIn(folder, kLockName, O_RDWR | O_CREAT, 0644);
    if (fd < 0) {
        int e = errno;
        struct stat st;
        bool link = ::fstatat(folder, kLockName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        ::close(folder);
        if (link)
            logDiagnostic("refused " + lockPath() + ": it is a symbolic link, which could lead out of the device");
        return unusable(link ? "it is a symbolic link" : std::strerror(e));
    }
    struct stat st;
    std::string wrong;
    if (::fstat(fd, &st) < 0)
        wrong = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        wrong = "it is not a plain file";
    else if (st.st_uid != ::geteuid())
        wrong = "it belongs to another user";
    if (!wrong.empty()) {
        ::close(fd);
        ::close(folder);
        return unusable(wrong);
    }
    if (flockRetrying(fd, LOCK_EX | LOCK_NB) < 0) {
        int e = errno;
        ::close(fd);
        ::close(folder);
        if (e == EWOULDBLOCK) {
            s.heldByAnother = true;
            return InstanceLock::HeldByAnother;
        }
        return unusable(std::strerror(e));
    }
    // The lock itself is the proof; a process id left in it by an older
    // zeb would only mislead, and an empty lock is as good.
    if (::ftruncate(fd, 0) < 0)
        logDiagnostic("cannot empty " + lockPath() + ": " + std::strerror(errno));
    s.lockFd = fd;

    s.frontFd = openFrontChannel(folder);
    ::close(folder);
    if (s.frontFd >= 0 && listenForFrontRequests(s.frontFd)) {
        frontFdForHandler = s.frontFd;
        struct sigaction sa {};
        sa.sa_sigaction = onFrontSignal;
        sigemptyset(&sa.sa_mask);
        // Reads restart, so a backend reading its input is not cut off; a
        // wait in poll() returns early all the same and sees the request.
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
        ::sigaction(SIGUSR1, &sa, &s.previous);
    } else {
        logDiagnostic("no channel " + windowsFolder() + "/" + kFrontName +
                      ": a later start cannot bring this one to the front");
        if (s.frontFd >= 0)
            ::close(s.frontFd);
        s.frontFd = -1;
    }
    return InstanceLock::Taken;
}

void takeForegroundRequests()
{
    int fd = state().frontFd;
    if (fd < 0)
        return;
    char drain[64];
    ssize_t n;
    while ((n = ::read(fd, drain, sizeof drain)) > 0 || (n < 0 && errno == EINTR)) {
    }
}

void releaseInstanceLock()
{
    InstanceState& s = state();
    s.heldByAnother = false;
    if (s.lockFd < 0)
        return;
    if (s.frontFd >= 0) {
        ::sigaction(SIGUSR1, &s.previous, nullptr);
        frontFdForHandler = -1;
        ::close(s.frontFd);
        s.frontFd = -1;
    }
    ::close(s.lockFd);
    s.lockFd = -1;
}

}  // namespace dev

HWND FindWindowW(LPCWSTR className, LPCWSTR title)
{
    if (HWND h = dev::findLocalWindow(className, title))
        return h;
    return dev::otherInstanceRunning() ? dev::otherInstanceWindow() : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    // The program passes the handle with its lowest bit set.
    HWND h = reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(hwnd) & ~uintptr_t(1));
    if (h == dev::otherInstanceWindow()) {
        std::fprintf(stderr, "Zeb is already running on this device.\n");
        return dev::requestFront() ? TRUE : FALSE;
    }
    if (!dev::isLive(h))
        return FALSE;
    dev::bringToTop(h);
    SetActiveWindow(h);
    return TRUE;
}
