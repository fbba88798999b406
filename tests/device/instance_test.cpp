// One zeb per device, with real processes on one device directory: the
// second finds the first and asks it forward through the channel beside the
// lock, never by a signal to a process named in a file; the lock is free
// again once the first has gone; and a lock that cannot be used ends the
// start instead of letting a second zeb run.
#include "core.h"
#include "services.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class DeviceInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zeb-instance-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = fs::canonical(tmpl).string();
        saved = dev::config().deviceDir;
        dev::config().deviceDir = root;
    }
    void TearDown() override
    {
        dev::releaseInstanceLock();
        dev::config().deviceDir = saved;
        fs::remove_all(root);
    }
    dev::InstanceLock acquire()
    {
        why.clear();
        return dev::acquireInstanceLock(why);
    }
    bool take() { return acquire() == dev::InstanceLock::Taken; }
    std::string root, saved, why;
};

// Waits for one byte from a pipe, up to a few seconds.
char readByte(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0)
        return 0;
    char c = 0;
    return ::read(fd, &c, 1) == 1 ? c : 0;
}

BOOL askForward()
{
    HWND found = FindWindowW(u"ZEB", u"Zeb");
    testing::internal::CaptureStderr();
    BOOL asked = SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(found) | 1));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "Zeb is already running on this device.\n");
    return asked;
}

// A running zeb in a child: holds the lock, says "L", and says "F" once it
// has been asked forward.
pid_t startRunningZeb(int toParent)
{
    pid_t first = fork();
    if (first != 0)
        return first;
    sigset_t usr1, old;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, &old);
    std::string why;
    if (dev::acquireInstanceLock(why) != dev::InstanceLock::Taken)
        _exit(2);
    if (::write(toParent, "L", 1) != 1)
        _exit(3);
    sigsuspend(&old);  // returns only when a handler ran; the default action would kill us
    if (::write(toParent, "F", 1) != 1)
        _exit(3);
    _exit(0);
}

TEST_F(DeviceInstance, ASecondStartFindsTheFirstAndAsksItForward)
{
    int toParent[2];
    ASSERT_EQ(::pipe(toParent), 0);
    pid_t first = startRunningZeb(toParent[1]);
    ASSERT_GE(first, 0);
    ASSERT_EQ(readByte(toParent[0]), 'L');

    EXPECT_EQ(acquire(), dev::InstanceLock::HeldByAnother) << why;
    ASSERT_EQ(FindWindowW(u"ZEB", u"Zeb"), dev::otherInstanceWindow());
    EXPECT_TRUE(askForward());
    EXPECT_EQ(readByte(toParent[0]), 'F') << "the running zeb was not asked forward";

    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ::close(toParent[0]);
    ::close(toParent[1]);

    // A start that found the lock held stays the second one; a new start
    // finds nothing and takes the lock.
    EXPECT_EQ(FindWindowW(u"ZEB", u"Zeb"), dev::otherInstanceWindow());
    dev::releaseInstanceLock();
    EXPECT_EQ(FindWindowW(u"ZEB", u"Zeb"), nullptr);
    EXPECT_TRUE(take()) << why;
    EXPECT_EQ(FindWindowW(u"ZEB", u"Zeb"), nullptr) << "our own lock counts as another zeb";
}

// The lock names no process: whatever a file says, only the zeb that holds
// the lock hears the request, and a bystander is never signalled.
TEST_F(DeviceInstance, TheRequestReachesOnlyTheZebHoldingTheLock)
{
    int toParent[2];
    ASSERT_EQ(::pipe(toParent), 0);
    pid_t first = startRunningZeb(toParent[1]);
    ASSERT_GE(first, 0);
    ASSERT_EQ(readByte(toParent[0]), 'L');
    // SIGUSR1 would end it.
    pid_t bystander = fork();
    if (bystander == 0) {
        pause();
        _exit(0);
    }
    std::ofstream(root + "/Windows/zeb.lock") << bystander << "\n";

    EXPECT_TRUE(askForward());
    EXPECT_EQ(readByte(toParent[0]), 'F') << "the running zeb was not asked forward";
    usleep(100000);
    EXPECT_EQ(waitpid(bystander, nullptr, WNOHANG), 0) << "the process named in the lock was signalled";
    kill(bystander, SIGKILL);
    waitpid(bystander, nullptr, 0);
    waitpid(first, nullptr, 0);
    ::close(toParent[0]);
    ::close(toParent[1]);
}

// The headless backend blocks reading its script: the request must not
// cut that read short, or the running zeb would take it for the end.
TEST_F(DeviceInstance, TheRequestDoesNotCutOffABlockingRead)
{
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        std::string why;
        if (dev::acquireInstanceLock(why) != dev::InstanceLock::Taken)
            _exit(2);
        if (::write(toParent[1], "L", 1) != 1)
            _exit(3);
        char c = 0;
        ssize_t n = ::read(toChild[0], &c, 1);
        _exit(n == 1 && c == 'x' ? 0 : 4);
    }
    ASSERT_EQ(readByte(toParent[0]), 'L');
    usleep(200000);  // let the child block in its read
    EXPECT_TRUE(askForward());
    usleep(100000);
    ASSERT_EQ(::write(toChild[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        ::close(fd);
}

TEST_F(DeviceInstance, TheLockDiesWithItsHolder)
{
    pid_t holder = fork();
    if (holder == 0) {
        std::string why;
        if (dev::acquireInstanceLock(why) != dev::InstanceLock::Taken)
            _exit(2);
        pause();
        _exit(0);
    }
    // Until the holder has it, a start would find no one; wait for it.
    for (int i = 0; i < 500 && FindWindowW(nullptr, nullptr) == nullptr; ++i)
        usleep(10000);
    EXPECT_EQ(FindWindowW(nullptr, nullptr), dev::otherInstanceWindow());
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(FindWindowW(nullptr, nullptr), nullptr);
    EXPECT_TRUE(take()) << why;
}

// A lock that cannot be opened or trusted ends the start with its name and
// the reason, and nothing outside the device is touched.
TEST_F(DeviceInstance, AnUnusableLockFailsClosed)
{
    char tmpl[] = "/tmp/zeb-outside-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string outside = fs::canonical(tmpl).string();
    const std::string windows = root + "/Windows", lock = windows + "/zeb.lock";
    struct Case {
        const char* name;
        std::function<bool()> plant;  // false: cannot be set up here
        const char* reason;
    } cases[] = {
        {"a directory in its place", [&] { return fs::create_directories(lock); }, "Is a directory"},
        {"a file of another user",
         [&] {
             std::ofstream(lock) << "";
             ::chmod(lock.c_str(), 0666);
             return ::chown(lock.c_str(), 65534, 65534) == 0 && ::geteuid() != 65534;
         },
         "belongs to another user"},
        {"a link to a file outside",
         [&] {
             fs::create_symlink(outside + "/victim", lock);
             return true;
         },
         "symbolic link"},
        {"a link to a missing path outside",
         [&] {
             fs::create_symlink(outside + "/missing", lock);
             return true;
         },
         "symbolic link"},
        {"its folder linked outside",
         [&] {
             fs::remove_all(windows);
             fs::create_directory_symlink(outside, windows);
             return true;
         },
         "symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(windows);
        fs::create_directories(windows);
        for (auto& e : fs::directory_iterator(outside))
            fs::remove_all(e.path());
        std::ofstream(outside + "/victim") << "precious";
        if (!c.plant()) {
            std::printf("skipped \"%s\": files cannot be given to another user here\n", c.name);
            continue;
        }
        dev::takeDiagnostics();
        EXPECT_EQ(acquire(), dev::InstanceLock::Unusable);
        EXPECT_NE(why.find(lock), std::string::npos) << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(FindWindowW(nullptr, nullptr), nullptr);
        EXPECT_EQ(zebtest::readFile(outside + "/victim"), "precious");
        EXPECT_FALSE(fs::exists(outside + "/missing"));
        EXPECT_FALSE(fs::exists(outside + "/zeb.lock"));
        EXPECT_FALSE(fs::exists(outside + "/zeb.front"));
    }
    fs::remove_all(windows);
    fs::remove_all(outside);
}

// What lies where the channel belongs is removed, never followed: a later
// start's request then reaches this zeb and nothing else.
TEST_F(DeviceInstance, TheChannelIsNeverReachedThroughALink)
{
    char tmpl[] = "/tmp/zeb-outside-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string outside = fs::canonical(tmpl).string();
    fs::create_directories(root + "/Windows");
    ::mkfifo((outside + "/fifo").c_str(), 0600);
    fs::create_symlink(outside + "/fifo", root + "/Windows/zeb.front");
    dev::takeDiagnostics();
    ASSERT_TRUE(take()) << why;
    struct stat st;
    ASSERT_EQ(::lstat((root + "/Windows/zeb.front").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the link is still there";
    EXPECT_TRUE(fs::is_fifo(outside + "/fifo"));
    dev::releaseInstanceLock();
    fs::remove_all(outside);
}

TEST_F(DeviceInstance, ForegroundOfAnUnknownWindowFails)
{
    EXPECT_FALSE(SetForegroundWindow(nullptr));
    EXPECT_FALSE(SetForegroundWindow(reinterpret_cast<HWND>(uintptr_t(0x4321))));
}

}  // namespace
