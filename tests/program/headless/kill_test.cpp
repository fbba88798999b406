// Zeb killed again and again in the middle of saving the quote file, the
// portfolio file and the hive: after every kill each file is whole, one
// that a save wrote entire, and the next start goes on from it. The
// preloaded fault library makes every sync of a save a little slower, so
// that the kills land inside saves.
#include "support/driver.h"
#include "support/fixtures.h"

#include "core.h"
#include "services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zebtest;
namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 200;

// Starts zeb on the device with a script of requests on its standard input,
// which stays open until the kill; what it answers goes nowhere.
pid_t StartZeb(const std::string& device, const std::string& control, const std::string& script, int& input)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> env = {
        "ZEB_BACKEND=headless",
        "ZEB_DEVICE_DIR=" + device,
        "ZEB_SCREEN=80x24",
        "ZEB_CLOCK=2026-12-21T09:05:00",
        "ZEB_QUOTE_SERVER=direct",
        "BROWSER=true",
        "LD_PRELOAD=" ZEB_TEST_FAULT_SHIM,
        "ZEB_FAULTS=" + control,
        std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0:detect_leaks=0",
    };
    for (const char* keep : {"PATH", "HOME", "UBSAN_OPTIONS", "LANG"})
        if (const char* v = std::getenv(keep))
            env.push_back(std::string(keep) + "=" + v);
    std::string exe = buildDir() + "/zeb";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[0], 0);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        for (int fd = 3; fd < 256; fd++)
            close(fd);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {exe.data(), nullptr};
        execve(exe.c_str(), argv, envp.data());
        _exit(127);
    }
    close(pipeFds[0]);
    input = pipeFds[1];
    if (write(input, script.data(), script.size()) != ssize_t(script.size()))
        ADD_FAILURE() << "the script did not fit the pipe";
    return pid;
}

// Whether a data file is one that a save wrote whole: empty, or the byte
// order mark and records of exactly `fields` fields, each closed by "#".
bool WholeDataFile(const std::string& bytes, int fields, std::string& why)
{
    if (bytes.empty())
        return true;
    if (bytes.size() % 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) {
        why = "no byte order mark or an odd size";
        return false;
    }
    std::string text = fromUtf16le(bytes.substr(2));
    if (text.empty() || text.back() != '#') {
        why = "it does not end with a record";
        return false;
    }
    size_t start = 0, hash;
    while ((hash = text.find('#', start)) != std::string::npos) {
        std::string record = text.substr(start, hash - start);
        if (std::count(record.begin(), record.end(), ',') != fields - 1) {
            why = "a record with a wrong number of fields: " + record;
            return false;
        }
        start = hash + 1;
    }
    return true;
}

bool WholeHive(const std::string& text, std::string& why)
{
    std::vector<dev::HiveKey> keys;
    std::vector<std::string> problems;
    if (!dev::parseHive(text, keys, problems)) {
        why = problems.empty() ? "unreadable" : problems[0];
        return false;
    }
    for (const dev::HiveKey& k : keys)
        if (k.path == u"HKEY_LOCAL_MACHINE\\Software\\Tandleworks\\ZEB\\Settings")
            for (const dev::HiveValue& v : k.values)
                if (v.name == u"Exchange")
                    return true;
    why = "the settings are not all there";
    return false;
}

// Which of the three files a kill left a temporary of: killed inside its save.
void CountTemporaries(const std::string& device, int counts[3])
{
    const char* targets[] = {"ZebData.ZEB", "ZebPort.ZEB", "registry"};
    bool seen[3] = {false, false, false};
    for (const char* folder : {"/ZebData", "/Windows"})
        for (auto& e : fs::directory_iterator(device + folder))
            for (int t = 0; t < 3; t++)
                seen[t] = seen[t] || dev::isTemporaryOf(e.path().filename().string(), targets[t]);
    for (int t = 0; t < 3; t++)
        counts[t] += seen[t];
}

std::u16string SeedLots()
{
    std::u16string lots = u"\uFEFF";
    for (int i = 0; i < 20; i++)
        lots +=
            Lot({u"A", u"S" + dev::fromUtf8(std::to_string(i)), u"U", u"1.00", u"*", u"10", u"5", u"0", u"12/1/06"});
    return lots;
}

TEST(KilledWhileSaving, EveryFileIsWholeAfterEveryKill)
{
    StartedDevice device;
    const std::string dir = device.dir.path();
    const std::u16string lots = SeedLots();
    writeFile(device.path(kPortfolioFile), utf16le(lots));
    TempDir faults;
    const std::string control = faults.path() + "/faults";
    writeFile(control, "1 slow 2 always *\n");

    // Each pass saves all three files: an insert (the quote file and the
    // portfolio file), a column switched (the hive), a delete (the quote
    // file again).
    std::string script;
    for (int i = 0; i < 40; i++)
        script += "command 40047\ntype k" + std::to_string(i) +
                  "\nkey Enter\ncommand 40006\nkey Space S-Tab S-Tab Enter\nanswer ok\ncommand 40018\n";

    std::mt19937 random(20261221);
    int insideSaves[3] = {0, 0, 0};
    for (int round = 0; round < kRounds; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        struct stat first;
        ASSERT_EQ(stat(device.path(kQuoteFile).c_str(), &first), 0);
        int input = -1;
        pid_t pid = StartZeb(dir, control, script, input);
        ASSERT_GT(pid, 0);
        // Once the first save is through, the saves follow one another.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (struct stat now; std::chrono::steady_clock::now() < until;) {
            if (stat(device.path(kQuoteFile).c_str(), &now) == 0 && now.st_ino != first.st_ino)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(input);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "zeb ended before the kill, status " << status;

        CountTemporaries(dir, insideSaves);
        std::string why;
        std::string quotes = readFile(device.path(kQuoteFile));
        ASSERT_TRUE(WholeDataFile(quotes, 19, why)) << "quote file: " << why;
        std::string portfolio = readFile(device.path(kPortfolioFile));
        ASSERT_TRUE(WholeDataFile(portfolio, 9, why)) << "portfolio file: " << why;
        ASSERT_TRUE(WholeHive(readHive(dir), why)) << "hive: " << why;
        // Inserts add lots without end: start again from the seed.
        if (portfolio.size() > 150 * 60)
            writeFile(device.path(kPortfolioFile), utf16le(lots));
    }
    std::printf("kills inside a save of the quote file %d, the portfolio file %d, the hive %d\n", insideSaves[0],
                insideSaves[1], insideSaves[2]);
    for (int t = 0; t < 3; t++)
        EXPECT_GT(insideSaves[t], 0) << "no kill landed inside a save of file " << t;

    // A start afterwards reads the files and sweeps away what the kills left.
    std::string quotes = fromUtf16le(readFile(device.path(kQuoteFile)));
    Zeb z(device.options());
    EXPECT_EQ(z.list().rows.size(), size_t(std::count(quotes.begin(), quotes.end(), '#')));
    EXPECT_TRUE(z.boxes().empty());
    Quit(z);
    for (const char* folder : {"/ZebData", "/Windows"})
        for (auto& e : fs::directory_iterator(dir + folder))
            EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
}

}  // namespace
