// The device's files on a real temporary device directory: path mapping,
// dispositions, share modes across processes, atomic replacement (also
// under kill), and local memory and the last error.
#include "core.h"
#include "services.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary directory that plays the device, and looks at it from two
// sides. It acts through the Windows-style calls with device paths, then checks the real files
// under root with std::filesystem, slurp and temporaries. The device directory is process-wide
// configuration, so SetUp swaps it in and TearDown puts the former one back. Children made with
// fork inherit that setting and so work on the same files as the parent, which is how sharing and
// killed saves are tested across processes.
class DeviceFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/zeb-files-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        // Resolves links in the temporary path itself, so that the only links under test are those
        // a test plants, and a mapped path can be compared with root as plain text.
        root = fs::canonical(tmpl).string();
        saved = dev::config().deviceDir;
        dev::config().deviceDir = root;
        fs::create_directories(root + "/ZebData");
    }
    void TearDown() override
    {
        dev::config().deviceDir = saved;
        fs::remove_all(root);
    }

    // Reads the host file directly, past the device layer, so it shows what is on disk even while
    // an open handle holds different contents.
    std::string slurp(const std::string& devicePath) { return zebtest::readFile(root + devicePath); }
    void put(const std::string& devicePath, const std::string& bytes)
    {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // bytes are on disk before the device next opens the file.
        std::ofstream(root + devicePath, std::ios::binary) << bytes;
    }
    // Saves bytes through the device as the program does.
    BOOL save(LPCWSTR path, const std::string& bytes, DWORD disposition = CREATE_ALWAYS)
    {
        HANDLE h =
            CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        // The error code stays as CreateFileW left it, and callers read it with GetLastError after
        // a FALSE.
        if (h == INVALID_HANDLE_VALUE)
            return FALSE;
        DWORD n = 0;
        WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr);
        // The close decides the result, because the file on disk is replaced only then: a save
        // that cannot be completed shows up here as FALSE.
        return CloseHandle(h);
    }
    // Lists bare names, for whichever data file they belong to. Directory order is unspecified, so
    // compare the result with a list only where at most one name is expected.
    std::vector<std::string> temporaries()
    {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(root + "/ZebData"))
            if (e.path().filename().string().find(".tmp.") != std::string::npos)
                out.push_back(e.path().filename().string());
        return out;
    }

    // root has no trailing slash, so a device path is appended with its own leading one: root +
    // "/ZebData/f".
    std::string root, saved;
};

TEST_F(DeviceFiles, DevicePathsMapUnderTheDeviceAndNeverLeaveIt)
{
    fs::create_directories(root + "/inside");
    // One link leads out of the device and one stays inside it, so the cases can tell refusing an
    // escape from refusing links altogether.
    fs::create_directory_symlink("/tmp", root + "/escape");
    fs::create_directory_symlink(root + "/inside", root + "/alias");
    // The line is drawn at the device root, not at the use of "..": "ZebData/../x" climbs back to
    // the root and gives "/x", while "/ZebData/../../x" climbs one step further and is refused.
    struct Case {
        const char16_t* in;
        const char* out;  // relative to the device, nullptr when refused
    } cases[] = {
        {u"/ZebData/ZebData.ZEB", "/ZebData/ZebData.ZEB"},
        {u"ZebData", "/ZebData"},
        {u"\\ZebData\\x", "/ZebData/x"},
        {u"/ZebData\\mixed/sep", "/ZebData/mixed/sep"},
        {u"//ZebData///./x", "/ZebData/x"},
        {u"ZebData/../x", "/x"},
        {u"/", ""},
        {u"..", nullptr},
        {u"../x", nullptr},
        {u"/ZebData/../../x", nullptr},
        {u"\\..\\etc\\passwd", nullptr},
        {u"escape", nullptr},
        {u"escape/x", nullptr},
        {u"alias/x", "/alias/x"},  // a link that stays inside is fine
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(dev::toUtf8(c.in));
        std::optional<std::string> got = dev::hostPath(c.in);
        if (!c.out) {
            // The message after << is evaluated only when the expectation fails, which is when got
            // has a value, so the dereference is valid.
            EXPECT_FALSE(got.has_value()) << *got;
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, root + c.out);
        }
    }
    // Cleared first, so that the access error checked below must come from the refused open.
    SetLastError(0);
    EXPECT_EQ(CreateFileW(u"escape/zeb-probe", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // Following the link would have created the file here, since "escape" points at /tmp.
    EXPECT_FALSE(fs::exists("/tmp/zeb-probe"));
    EXPECT_EQ(CreateDirectoryW(u"../outside", nullptr), FALSE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(DeleteFileW(u"../x"), FALSE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST_F(DeviceFiles, Dispositions)
{
    // Pairs each disposition with a missing and an existing file. The error is checked for
    // successful opens too: CREATE_ALWAYS and OPEN_ALWAYS open an existing file and still report
    // ERROR_ALREADY_EXISTS.
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;
        const char* contentSeen;  // what a read finds, when it opens
    } cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, 80, nullptr},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("disposition " + std::to_string(c.disposition) + (c.exists ? " existing" : " missing"));
        fs::remove(root + "/ZebData/f");
        if (c.exists)
            put("/ZebData/f", "old");
        // A marker value no case expects: an open that succeeds must set the last error to
        // ERROR_SUCCESS itself, not leave the old code standing.
        SetLastError(12345);
        HANDLE h = CreateFileW(u"/ZebData/f", GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        if (h == INVALID_HANDLE_VALUE) {
            // A refused open has no side effect: OPEN_EXISTING creates nothing, and CREATE_NEW
            // leaves the file it met in place.
            EXPECT_EQ(fs::exists(root + "/ZebData/f"), c.exists);
            continue;
        }
        char buf[16] = {};
        // Starts away from zero, so a read of an empty file passes only if the call stores the
        // count 0.
        DWORD n = 99;
        EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
        EXPECT_EQ(std::string(buf, n), c.contentSeen);
        // The buffer is larger than the longest content, so one read from the start takes
        // everything and its count equals the size.
        EXPECT_EQ(GetFileSize(h, nullptr), n);
        // Until the handle is closed the disk keeps what it had.
        if (c.exists) {
            // Matters most for the truncating dispositions: the handle already reads as empty
            // while the disk still holds "old".
            EXPECT_EQ(slurp("/ZebData/f"), "old");
        }
        EXPECT_TRUE(CloseHandle(h));
        // Nothing was written through the handle, yet the close carries out the truncation:
        // CREATE_ALWAYS over "old" leaves an empty file, OPEN_ALWAYS leaves "old".
        EXPECT_EQ(slurp("/ZebData/f"), c.contentSeen);
    }
    // A missing folder is no file.
    EXPECT_EQ(CreateFileW(u"/NoSuch/f", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 3u);
    // A folder cannot be opened as a file, even for reading.
    EXPECT_EQ(CreateFileW(u"/ZebData", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
}

TEST_F(DeviceFiles, HandlesWorkOnAnImageWithAPosition)
{
    HANDLE h = CreateFileW(u"/ZebData/ZebData.ZEB", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Created empty at once, as the start-up load relies on.
    EXPECT_TRUE(fs::exists(root + "/ZebData/ZebData.ZEB"));
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    DWORD n;
    const char16_t bom = 0xFEFF;
    EXPECT_TRUE(WriteFile(h, &bom, 2, &n, nullptr));
    EXPECT_EQ(n, 2u);
    EXPECT_TRUE(WriteFile(h, u"MSFT", 8, &n, nullptr));
    // A write of no bytes succeeds and must bring n down from the 8 of the write before. It leaves
    // the size alone: 2 + 8 + 0 = 10 bytes below.
    EXPECT_TRUE(WriteFile(h, u"", 0, &n, nullptr));
    EXPECT_EQ(n, 0u);
    // Set to a nonzero value to show that GetFileSize fills in the upper half of the size and does
    // not leave it untouched.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(h, &high), 10u);
    EXPECT_EQ(high, 0u);
    // The ten bytes are still only in the handle's image; the disk has the empty file made by the
    // open.
    EXPECT_EQ(slurp("/ZebData/ZebData.ZEB"), "");
    ASSERT_TRUE(CloseHandle(h));
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    // The order mark and letters lie in little-endian order, so 0xFEFF is stored as FF FE.
    EXPECT_EQ(slurp("/ZebData/ZebData.ZEB"), std::string("\xFF\xFEM\0S\0F\0T\0", 10));

    // Reads go on from where the last one stopped and end at the image's end.
    h = CreateFileW(u"\\ZebData\\ZebData.ZEB", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[8];
    EXPECT_TRUE(ReadFile(h, buf, 4, &n, nullptr));
    EXPECT_EQ(n, 4u);
    // Four of the ten bytes are gone, the mark and the "M", so a request for eight returns the six
    // that remain. The next read, at the end, succeeds with a count of 0 and is no error.
    EXPECT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), std::string("S\0F\0T\0", 6));
    EXPECT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
    EXPECT_EQ(n, 0u);
    // A read-only handle writes nothing, and closing it leaves the file as it was.
    struct stat before, after;
    ::stat((root + "/ZebData/ZebData.ZEB").c_str(), &before);
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseHandle(h));
    ::stat((root + "/ZebData/ZebData.ZEB").c_str(), &after);
    // Replacing a file by renaming a new one over it would give it another inode, so the same
    // number shows that the close did not save at all.
    EXPECT_EQ(before.st_ino, after.st_ino);

    // The opposite case: write access alone does not allow reading.
    h = CreateFileW(u"/ZebData/ZebData.ZEB", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(DeviceFiles, BadHandlesAreRefused)
{
    HANDLE h = CreateFileW(u"/ZebData/f", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_TRUE(CloseHandle(h));
    // Four kinds of bad handle: the failure value, null, one that was good until the close above,
    // and a made-up number. The closed one shows that a handle is forgotten once closed and cannot
    // be closed twice.
    HANDLE bad[] = {INVALID_HANDLE_VALUE, nullptr, h, reinterpret_cast<HANDLE>(uintptr_t(0x1234))};
    for (HANDLE b : bad) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(b));
        char buf[4];
        // The count must be set to 0 even when the call fails, so a caller that looks only at the
        // count does not take stale bytes for data.
        DWORD n = 5;
        SetLastError(0);
        EXPECT_FALSE(ReadFile(b, buf, 4, &n, nullptr));
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        n = 5;
        EXPECT_FALSE(WriteFile(b, "abcd", 4, &n, nullptr));
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(GetFileSize(b, nullptr), INVALID_FILE_SIZE);
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(b));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
}

TEST_F(DeviceFiles, ShareModeZeroExcludesASecondOpen)
{
    put("/ZebData/ZebPort.ZEB", "old");
    HANDLE a =
        CreateFileW(u"/ZebData/ZebPort.ZEB", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    // Offering to share does not help the second open: the first holder's share mode of 0 is
    // enough to keep it out.
    const DWORD shares[] = {0, FILE_SHARE_READ};
    for (DWORD share : shares) {
        SetLastError(0);
        // Spelled without the leading slash on purpose: the exclusion goes by the file the path
        // maps to, not by the text of the path.
        EXPECT_EQ(CreateFileW(u"ZebData/ZebPort.ZEB", GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    }
    EXPECT_FALSE(DeleteFileW(u"/ZebData/ZebPort.ZEB"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));

    // Another process is kept out too.
    pid_t child = fork();
    // The child reports through its exit status, since a failed expectation there would not reach
    // the parent's results. It leaves with _exit so that it does not return into the test
    // framework and run TearDown, which would delete the directory the parent is using.
    if (child == 0) {
        HANDLE h = CreateFileW(u"/ZebData/ZebPort.ZEB", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        _exit(h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION ? 0 : 1);
    }
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process could open the file";

    EXPECT_TRUE(CloseHandle(a));
    HANDLE b = CreateFileW(u"/ZebData/ZebPort.ZEB", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(b, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(b));

    // Shared opens live side by side.
    HANDLE r1 = CreateFileW(u"/ZebData/ZebPort.ZEB", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE r2 = CreateFileW(u"/ZebData/ZebPort.ZEB", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(r1, INVALID_HANDLE_VALUE);
    EXPECT_NE(r2, INVALID_HANDLE_VALUE);
    // Exclusion works in the other direction as well: asking for sole use fails while shared
    // readers hold the file.
    EXPECT_EQ(CreateFileW(u"/ZebData/ZebPort.ZEB", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    CloseHandle(r1);
    CloseHandle(r2);

    // Deleting succeeds only now that both readers are closed. The second attempt finds no file
    // and says so, instead of passing quietly.
    EXPECT_TRUE(DeleteFileW(u"/ZebData/ZebPort.ZEB"));
    EXPECT_FALSE(fs::exists(root + "/ZebData/ZebPort.ZEB"));
    EXPECT_FALSE(DeleteFileW(u"/ZebData/ZebPort.ZEB"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

// Another program that holds a file for a moment only (an export reading
// it shared) is waited for; one that keeps it is not waited for long, and
// the open fails as a sharing violation with the file as it was.
TEST_F(DeviceFiles, AMomentaryHolderInAnotherProcessIsWaitedFor)
{
    // The two short holds must be outlasted by the open. The long one lasts 5000 ms, well past the
    // two seconds allowed below, so that save cannot succeed by the holder letting go.
    struct Case {
        const char* name;
        DWORD share;
        int holdMs;
        bool saves;
    } cases[] = {
        {"read shared for a moment", FILE_SHARE_READ, 100, true},
        {"held alone for a moment", 0, 100, true},
        {"held on", FILE_SHARE_READ, 5000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("/ZebData/ZebData.ZEB", "old");
        // Through this pipe the child tells when it has the file. Without it the parent might save
        // before the child's open, and no wait would be tested.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            HANDLE h = CreateFileW(u"/ZebData/ZebData.ZEB", GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
            char held = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
            if (::write(ready[1], &held, 1) != 1)
                _exit(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs));
            CloseHandle(h);
            _exit(0);
        }
        char held = 0;
        // Blocks until the child has reported, so the clock below starts with the file already
        // held.
        ASSERT_EQ(::read(ready[0], &held, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        ASSERT_EQ(held, 'y');
        auto start = std::chrono::steady_clock::now();
        BOOL saved = save(u"/ZebData/ZebData.ZEB", "new");
        // Fetched before any other call can change it.
        DWORD error = GetLastError();
        auto waited = std::chrono::steady_clock::now() - start;
        // Ends the long holder at once, so waitpid does not sit out its sleep. A child that has
        // already finished keeps its process number until waitpid collects it, so the signal
        // cannot hit an unrelated process.
        kill(child, SIGKILL);
        int status;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_EQ(saved, c.saves ? TRUE : FALSE);
        EXPECT_EQ(slurp("/ZebData/ZebData.ZEB"), c.saves ? "new" : "old");
        if (!c.saves) {
            EXPECT_EQ(error, DWORD(ERROR_SHARING_VIOLATION));
            EXPECT_LT(waited, std::chrono::seconds(2)) << "the open waited on and on";
        }
    }
}

TEST_F(DeviceFiles, StaleTemporariesAreRemovedAndNeverRead)
{
    put("/ZebData/ZebData.ZEB", "good");
    // Temporaries are named with a leading dot, the data file's name, ".tmp." and numbers. Opening
    // ZebData.ZEB must remove its own leftover and spare the one of ZebPort.ZEB, which could
    // belong to another file's save.
    put("/ZebData/.ZebData.ZEB.tmp.99999.0", "half-writ");
    put("/ZebData/.ZebPort.ZEB.tmp.99999.0", "other file's");
    HANDLE h = CreateFileW(u"/ZebData/ZebData.ZEB", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[16];
    DWORD n;
    ReadFile(h, buf, sizeof buf, &n, nullptr);
    EXPECT_EQ(std::string(buf, n), "good");
    CloseHandle(h);
    EXPECT_EQ(temporaries(), std::vector<std::string>{".ZebPort.ZEB.tmp.99999.0"});

    // The match is strict, since what matches may be deleted: the lock file, a name without the
    // leading dot, and a file whose name merely begins the same (ZEBX) are all turned down.
    EXPECT_TRUE(dev::isTemporaryOf(".ZebData.ZEB.tmp.1.2", "ZebData.ZEB"));
    EXPECT_FALSE(dev::isTemporaryOf(".ZebData.ZEB.lock", "ZebData.ZEB"));
    EXPECT_FALSE(dev::isTemporaryOf("ZebData.ZEB.tmp.1", "ZebData.ZEB"));
    EXPECT_FALSE(dev::isTemporaryOf(".ZebData.ZEBX.tmp.1", "ZebData.ZEB"));
}

TEST_F(DeviceFiles, AFailedSaveKeepsTheOldFileAndSaysSo)
{
    put("/ZebData/ZebData.ZEB", "old content");
    // A file size limit makes the write of the temporary fail part way.
    BOOL ok;
    DWORD error;
    // Declared outside the block so that the checks, and any output they make, come after the
    // limit has gone out of scope.
    std::string said;
    {
        zebtest::SmallFileLimit limit;
        ASSERT_TRUE(limit.ok());
        // Throws away earlier messages, so that said holds only what this save logs.
        dev::takeDiagnostics();
        ok = save(u"/ZebData/ZebData.ZEB", std::string(10000, 'n'));
        error = GetLastError();
        said = dev::takeDiagnostics();
    }

    EXPECT_FALSE(ok);
    EXPECT_NE(error, DWORD(ERROR_SUCCESS));
    EXPECT_NE(said.find("ZebData.ZEB"), std::string::npos) << said;
    EXPECT_EQ(slurp("/ZebData/ZebData.ZEB"), "old content");
    // The failed save must clean up its partial temporary itself; this is checked before the next
    // save, whose open would sweep it away.
    EXPECT_TRUE(temporaries().empty());
    // The lock went with the handle: the next save works.
    EXPECT_TRUE(save(u"/ZebData/ZebData.ZEB", "new"));
    EXPECT_EQ(slurp("/ZebData/ZebData.ZEB"), "new");
}

// The bytes of save number v: its length depends on v, so a cut file and a
// mix of two saves both show.
std::string version(unsigned v)
{
    std::string s = "v" + std::to_string(v) + ":";
    // Save 8, for example, is "v8:" filled up with 'i' to 20000 + 1 * 3001 = 23001 bytes. The size
    // is always far beyond the prefix, so resize only pads and the number can be read back.
    s.resize(20000 + (v % 7) * 3001, char('a' + v % 26));
    return s;
}

TEST_F(DeviceFiles, AKilledSaveLeavesTheOldFileOrTheNewOneWhole)
{
    // Gives the first round a complete file to find, even if its child is killed before finishing
    // a save.
    ASSERT_TRUE(save(u"/ZebData/ZebData.ZEB", version(0)));
    // A fixed seed repeats the same series of delays in each run, though where a kill lands still
    // depends on scheduling.
    std::mt19937 random(12345);
    unsigned last = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves as the program does, one write per small field.
            for (unsigned v = last + 1;; ++v) {
                // The loop has no end of its own; only the parent's SIGKILL stops it. Numbers go
                // on from the last save seen, so a later save has a higher number.
                std::string bytes = version(v);
                HANDLE h = CreateFileW(u"/ZebData/ZebData.ZEB", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
                if (h == INVALID_HANDLE_VALUE)
                    continue;
                DWORD n;
                for (size_t i = 0; i < bytes.size(); i += 20)
                    WriteFile(h, bytes.data() + i, DWORD(std::min<size_t>(20, bytes.size() - i)), &n, nullptr);
                CloseHandle(h);
            }
        }
        // Between 0 and just under 30 ms, so that over the rounds the kill can fall before the
        // first save, in the middle of one or between two.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        kill(child, SIGKILL);
        int status;
        ASSERT_EQ(waitpid(child, &status, 0), child);

        // The parent's own open sweeps away what the kill left.
        HANDLE h = CreateFileW(u"/ZebData/ZebData.ZEB", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        std::string got(GetFileSize(h, nullptr), '\0');
        DWORD n = 0;
        ReadFile(h, got.data(), DWORD(got.size()), &n, nullptr);
        CloseHandle(h);
        EXPECT_TRUE(temporaries().empty());
        // Skips the "v" and stops at the colon: "v12:mmm" gives 12.
        unsigned v = unsigned(std::strtoul(got.c_str() + 1, nullptr, 10));
        // The expected bytes are rebuilt from the number found, so a cut file or a blend of two
        // saves differs somewhere. The test stops here on a mismatch, as the number could not be
        // used for the next round.
        ASSERT_EQ(got, version(v)) << "file is not one whole save";
        // Equality is allowed because the child may be killed before it completes a single save.
        EXPECT_GE(v, last);
        last = v;
    }
    // Guards against an empty success: if no child ever finished a save, the rounds above would
    // have compared only the first file with itself.
    EXPECT_GT(last, 0u) << "no save finished in any round";
}

// What a directory outside the device holds, names and bytes, links as
// their targets: a write that leaked out of the device shows here.
std::map<std::string, std::string> snapshot(const std::string& dir)
{
    // Sorted by name, so two snapshots compare equal whatever order the directory is read in.
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
        std::string name = e.path().string().substr(dir.size());
        // Asked first because is_regular_file follows links: a link to a file would otherwise be
        // recorded by its target's bytes, and a changed link could go unnoticed.
        if (e.is_symlink())
            out[name] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            out[name] = zebtest::readFile(e.path().string());
        else
            out[name] = "<dir>";
    }
    return out;
}

// Every file the device creates or writes (data files, their locks and
// temporaries, the hive, the folders) is refused when a link would take
// the write out of the device, and the refusal is logged.
TEST_F(DeviceFiles, NoWriteFollowsALinkOutOfTheDevice)
{
    char tmpl[] = "/tmp/zeb-outside-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string outside = fs::canonical(tmpl).string();
    auto victim = [&] { return outside + "/victim"; };
    auto saveQuotes = [&] { return save(u"/ZebData/ZebData.ZEB", "new") == TRUE; };
    // Opens and closes without writing. OPEN_ALWAYS creates a missing file, so the open alone
    // would create the target of a dangling link if it followed it.
    auto openQuotes = [&] {
        HANDLE h = CreateFileW(u"/ZebData/ZebData.ZEB", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        return h != INVALID_HANDLE_VALUE && CloseHandle(h);
    };
    auto setValue = [&] {
        // Reset before and after, so that registry state from another case does not stand in for
        // the hive planted for this one.
        dev::resetRegistry();
        HKEY key = nullptr;
        LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Zeb Test", 0, nullptr, 0, 0, nullptr, &key, nullptr);
        if (r == ERROR_SUCCESS) {
            // The size is in bytes and includes the terminator: two 16-bit units make 4.
            r = RegSetValueExW(key, u"V", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"1"), 4);
            RegCloseKey(key);
        }
        dev::resetRegistry();
        return r == ERROR_SUCCESS;
    };
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::function<bool()> write;
        bool refused;  // some links are harmless: they are removed, not followed
    } cases[] = {
        {"data file linked to a file outside", [&] { fs::create_symlink(victim(), root + "/ZebData/ZebData.ZEB"); },
         saveQuotes, true},
        {"data file linked to a missing path outside",
         [&] { fs::create_symlink(outside + "/missing", root + "/ZebData/ZebData.ZEB"); }, openQuotes, true},
        {"lock linked to a file outside", [&] { fs::create_symlink(victim(), root + "/ZebData/.ZebData.ZEB.lock"); },
         saveQuotes, true},
        {"lock linked to a missing path outside",
         [&] { fs::create_symlink(outside + "/missing", root + "/ZebData/.ZebData.ZEB.lock"); }, openQuotes, true},
        {"data folder linked outside",
         [&] {
             // The real folder has to go first, since a link cannot be created over an existing
             // name.
             fs::remove_all(root + "/ZebData");
             fs::create_directory_symlink(outside, root + "/ZebData");
         },
         saveQuotes, true},
        {"data folder linked to a missing folder outside",
         [&] {
             fs::remove_all(root + "/ZebData");
             fs::create_directory_symlink(outside + "/missing", root + "/ZebData");
         },
         [&] { return CreateDirectoryW(u"ZebData", nullptr) == TRUE; }, true},
        {"temporaries planted as links outside",
         [&] {
             // Occupies the names a save from this process would use, numbers 0 to 999, so its
             // temporary meets a planted link. The save must still succeed, without writing
             // through to the victim.
             for (int n = 0; n < 1000; ++n)
                 fs::create_symlink(victim(), root + "/ZebData/.ZebData.ZEB.tmp." + std::to_string(::getpid()) + "." +
                                                  std::to_string(n));
         },
         saveQuotes, false},
        {"hive linked to a file outside",
         [&] {
             // The loop below recreates only ZebData, so this case makes the Windows folder
             // itself.
             fs::create_directories(root + "/Windows");
             fs::create_symlink(victim(), root + "/Windows/registry");
         },
         setValue, true},
        {"hive folder linked outside",
         [&] {
             fs::remove_all(root + "/Windows");
             fs::create_directory_symlink(outside, root + "/Windows");
             // Named like a temporary a killed save left: still not ours.
             std::ofstream(outside + "/.registry.tmp.1.1") << "someone else's";
         },
         setValue, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from a clean device, free of the previous links. remove_all deletes a
        // link itself and does not descend into its target, so the outside directory is not
        // emptied this way.
        fs::remove_all(root);
        fs::create_directories(root + "/ZebData");
        for (auto& e : fs::directory_iterator(outside))
            fs::remove_all(e.path());
        std::ofstream(victim(), std::ios::binary) << "precious";
        c.plant();
        // Taken after planting, because a plant may itself put a file outside, as the last case
        // does.
        auto before = snapshot(outside);
        dev::takeDiagnostics();
        bool wrote = c.write();
        std::string said = dev::takeDiagnostics();
        // Checked for the harmless links too: whether the write is refused or goes through,
        // nothing outside may change.
        EXPECT_EQ(snapshot(outside), before) << "a write left the device";
        EXPECT_EQ(wrote, !c.refused);
        if (c.refused) {
            EXPECT_NE(said.find("refused"), std::string::npos) << said;
        }
    }
    dev::resetRegistry();
    fs::remove_all(outside);
}

TEST_F(DeviceFiles, CreateDirectory)
{
    // SetUp has already made this folder, and the first call must find it missing.
    fs::remove_all(root + "/ZebData");
    EXPECT_TRUE(CreateDirectoryW(u"ZebData", nullptr));
    EXPECT_TRUE(fs::is_directory(root + "/ZebData"));
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryW(u"/ZebData", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    // Only the last part of a path is created; a missing parent is an error, with the same code as
    // creating a file in a missing folder.
    EXPECT_FALSE(CreateDirectoryW(u"/No/Such", nullptr));
    EXPECT_EQ(GetLastError(), 3u);
    EXPECT_TRUE(CreateDirectoryW(u"\\ZebData\\Sub", nullptr));
    EXPECT_TRUE(fs::is_directory(root + "/ZebData/Sub"));
}

TEST(DeviceMemory, LocalAllocZeroFillsAndLastErrorIsPerThread)
{
    // Dirty a block first so that a zero-filled one is not zero by luck.
    for (int round = 0; round < 4; ++round) {
        auto* dirty = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, 4096));
        ASSERT_NE(dirty, nullptr);
        // Freed memory is often handed out again, so the zero-filled request may well get this
        // very block, with 0xAB in every byte unless it is cleared.
        std::memset(dirty, 0xAB, 4096);
        LocalFree(dirty);
        auto* p = static_cast<unsigned char*>(LocalAlloc(LMEM_ZEROINIT, 4096));
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ(p[i], 0) << "byte " << i;
        // LocalFree answers null when it has freed the block.
        EXPECT_EQ(LocalFree(p), nullptr);
    }
    // A request for no bytes still yields a pointer, so callers can tell it from a failed
    // allocation, and it is freed like the others.
    void* none = LocalAlloc(LPTR, 0);
    EXPECT_NE(none, nullptr);
    LocalFree(none);

    SetLastError(ERROR_MORE_DATA);
    DWORD inThread = 0;
    // The thread sets a different code from the one set here. A single shared variable would carry
    // it back and fail the last check. Joining at once makes inThread complete before it is read.
    std::thread([&] {
        SetLastError(ERROR_ACCESS_DENIED);
        inThread = GetLastError();
    }).join();
    EXPECT_EQ(inThread, DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
}

}  // namespace
