// One zeb per device, with two real processes on one device directory: the
// second finds the first, asks it forward with a signal, and the lock is
// free again once the first has gone.
#include "core.h"
#include "services.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class DeviceInstance : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zeb-instance-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = fs::canonical(tmpl).string();
        saved = dev::config().deviceDir;
        dev::config().deviceDir = root;
    }
    void TearDown() override {
        dev::releaseInstanceLock();
        dev::config().deviceDir = saved;
        fs::remove_all(root);
    }
    std::string root, saved;
};

// Waits for one byte from a pipe, up to a few seconds.
char readByte(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return 0;
    char c = 0;
    return ::read(fd, &c, 1) == 1 ? c : 0;
}

TEST_F(DeviceInstance, ASecondStartFindsTheFirstAndAsksItForward) {
    int toParent[2];
    ASSERT_EQ(::pipe(toParent), 0);
    pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        // The running zeb: holds the lock and waits to be asked forward.
        sigset_t usr1, old;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        sigprocmask(SIG_BLOCK, &usr1, &old);
        if (!dev::acquireInstanceLock()) _exit(2);
        if (::write(toParent[1], "L", 1) != 1) _exit(3);
        sigsuspend(&old);  // returns only when a handler ran; the default action would kill us
        if (::write(toParent[1], "F", 1) != 1) _exit(3);
        _exit(0);
    }
    ASSERT_EQ(readByte(toParent[0]), 'L');

    EXPECT_FALSE(dev::acquireInstanceLock());
    std::ifstream lock(root + "/Windows/zeb.lock");
    long pidInLock = 0;
    lock >> pidInLock;
    EXPECT_EQ(pidInLock, long(first));

    HWND found = FindWindowW(u"ZEB", u"Zeb");
    ASSERT_EQ(found, dev::otherInstanceWindow());
    testing::internal::CaptureStderr();
    BOOL asked = SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(found) | 1));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(asked);
    EXPECT_EQ(said, "Zeb is already running on this device.\n");
    EXPECT_EQ(readByte(toParent[0]), 'F') << "the running zeb was not asked forward";

    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ::close(toParent[0]);
    ::close(toParent[1]);

    // With the first one gone nothing is found and the lock is ours.
    EXPECT_EQ(FindWindowW(u"ZEB", u"Zeb"), nullptr);
    EXPECT_TRUE(dev::acquireInstanceLock());
    EXPECT_EQ(FindWindowW(u"ZEB", u"Zeb"), nullptr) << "our own lock counts as another zeb";
    std::ifstream again(root + "/Windows/zeb.lock");
    again >> pidInLock;
    EXPECT_EQ(pidInLock, long(getpid()));
}

// The headless backend blocks reading its script: the request must not
// cut that read short, or the running zeb would take it for the end.
TEST_F(DeviceInstance, TheRequestDoesNotCutOffABlockingRead) {
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        if (!dev::acquireInstanceLock()) _exit(2);
        if (::write(toParent[1], "L", 1) != 1) _exit(3);
        char c = 0;
        ssize_t n = ::read(toChild[0], &c, 1);
        _exit(n == 1 && c == 'x' ? 0 : 4);
    }
    ASSERT_EQ(readByte(toParent[0]), 'L');
    usleep(200000);  // let the child block in its read
    testing::internal::CaptureStderr();
    EXPECT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(FindWindowW(u"ZEB", u"Zeb")) | 1)));
    testing::internal::GetCapturedStderr();
    usleep(100000);
    ASSERT_EQ(::write(toChild[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
}

TEST_F(DeviceInstance, TheLockDiesWithItsHolder) {
    pid_t holder = fork();
    if (holder == 0) {
        if (!dev::acquireInstanceLock()) _exit(2);
        pause();
        _exit(0);
    }
    // Until the holder has it, a start would find no one; wait for it.
    for (int i = 0; i < 500 && FindWindowW(nullptr, nullptr) == nullptr; ++i) usleep(10000);
    EXPECT_EQ(FindWindowW(nullptr, nullptr), dev::otherInstanceWindow());
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(FindWindowW(nullptr, nullptr), nullptr);
    EXPECT_TRUE(dev::acquireInstanceLock());
}

TEST_F(DeviceInstance, ForegroundOfAnUnknownWindowFails) {
    EXPECT_FALSE(SetForegroundWindow(nullptr));
    EXPECT_FALSE(SetForegroundWindow(reinterpret_cast<HWND>(uintptr_t(0x4321))));
}

}  // namespace
