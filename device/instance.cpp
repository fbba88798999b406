// One zeb per device: the instance lock in the device directory, and the
// window calls by which a second start finds the running zeb and asks it to
// come forward.
#include "core.h"
#include "services.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dev {

namespace {

struct InstanceLock {
    int fd = -1;  // held while this process is the device's zeb
    struct sigaction previous {};
};

InstanceLock& lockState() {
    static InstanceLock s;
    return s;
}

std::string lockPath() { return config().deviceDir + "/Windows/zeb.lock"; }

void onSigusr1(int) { onForegroundRequest(); }

int flockRetrying(int fd, int operation) {
    int r;
    while ((r = ::flock(fd, operation)) < 0 && errno == EINTR) {
    }
    return r;
}

// Whether a process other than this one holds the lock.
bool otherInstanceRunning() {
    if (lockState().fd >= 0) return false;
    int fd = ::open(lockPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = flockRetrying(fd, LOCK_SH | LOCK_NB) < 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// The pid the running zeb wrote into the lock, or 0.
pid_t lockHolder() {
    int fd = ::open(lockPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[32] = {};
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    long pid = std::strtol(buf, nullptr, 10);
    return pid > 1 && pid != ::getpid() ? pid_t(pid) : 0;
}

}  // namespace

bool acquireInstanceLock() {
    InstanceLock& s = lockState();
    if (s.fd >= 0) return true;
    ::mkdir((config().deviceDir + "/Windows").c_str(), 0777);
    // Close-on-exec, so a browser we start does not keep the lock after we end.
    int fd = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::fprintf(stderr, "zeb: cannot open the instance lock %s: %s\n", lockPath().c_str(), std::strerror(errno));
        return true;
    }
    if (flockRetrying(fd, LOCK_EX | LOCK_NB) < 0) {
        int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) return false;
        std::fprintf(stderr, "zeb: cannot take the instance lock %s: %s\n", lockPath().c_str(), std::strerror(e));
        return true;
    }
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) < 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size()))
        std::fprintf(stderr, "zeb: cannot write the instance lock %s: %s\n", lockPath().c_str(), std::strerror(errno));
    s.fd = fd;

    struct sigaction sa {};
    sa.sa_handler = onSigusr1;
    sigemptyset(&sa.sa_mask);
    // Reads restart, so a backend reading its input is not cut off; a
    // wait in poll() returns early all the same and sees the request.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &sa, &s.previous);
    return true;
}

void releaseInstanceLock() {
    InstanceLock& s = lockState();
    if (s.fd < 0) return;
    ::sigaction(SIGUSR1, &s.previous, nullptr);
    ::close(s.fd);
    s.fd = -1;
}

}  // namespace dev

HWND FindWindowW(LPCWSTR className, LPCWSTR title) {
    if (HWND h = dev::findLocalWindow(className, title)) return h;
    return dev::otherInstanceRunning() ? dev::otherInstanceWindow() : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
    // The program passes the handle with its lowest bit set.
    HWND h = reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(hwnd) & ~uintptr_t(1));
    if (h == dev::otherInstanceWindow()) {
        std::fprintf(stderr, "Zeb is already running on this device.\n");
        pid_t pid = dev::lockHolder();
        return pid && ::kill(pid, SIGUSR1) == 0 ? TRUE : FALSE;
    }
    if (!dev::isLive(h)) return FALSE;
    dev::bringToTop(h);
    SetActiveWindow(h);
    return TRUE;
}
