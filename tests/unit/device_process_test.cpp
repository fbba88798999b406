// Starting the browser and the help viewer: the command each launch runs,
// and real launches of a recording stand-in browser.
#include "core.h"
#include "services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A backend that keeps the notes the device code sends, so a test can compare them afterwards. It
// has no events to give: wait returns a default Event at once and ignores its timeout.
class Recorder : public dev::Backend {
public:
    dev::Event wait(int) override { return {}; }
    void note(std::string_view kind, std::string_view text) override {
        notes.push_back(std::string(kind) + ": " + std::string(text));
    }
    std::vector<std::string> notes;
};

// Gives each test its own temporary tree with device, bin and docs directories, and points the
// global configuration at it. Configuration, backend and BROWSER belong to the whole process, so
// TearDown has to put them back or a later test would see what this one left.
class DeviceProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/zeb-process-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        // Expected URLs are built from root as plain text, so symbolic links in the temporary path
        // are resolved once here.
        root = fs::canonical(tmpl).string();
        // The copy has to be taken before the next lines change the live configuration.
        savedConfig = dev::config();
        dev::config().deviceDir = root + "/device";
        dev::config().programDir = root + "/bin";
        fs::create_directories(root + "/device");
        fs::create_directories(root + "/bin");
        fs::create_directories(root + "/docs");
        std::ofstream(root + "/docs/zeb.htm") << "<html></html>";
        // The value is copied because the pointer from getenv may not outlive a later setenv.
        // Unset is kept as nullopt, apart from set but empty, so that TearDown can restore either
        // state.
        const char* b = std::getenv("BROWSER");
        savedBrowser = b ? std::optional<std::string>(b) : std::nullopt;
    }
    void TearDown() override {
        if (savedBrowser)
            setenv("BROWSER", savedBrowser->c_str(), 1);
        else
            unsetenv("BROWSER");
        dev::config() = savedConfig;
        dev::setBackend(nullptr);
        // Comes last, after the configuration has stopped pointing into the tree.
        fs::remove_all(root);
    }

    std::string root;
    dev::Config savedConfig;
    std::optional<std::string> savedBrowser;
};

TEST_F(DeviceProcess, LaunchCommands) {
    struct Case {
        const char* browser;  // $BROWSER, nullptr for unset
        const char* server;   // config().quoteServer
        const char16_t* module;
        const char16_t* line;
        std::vector<std::string> argv;  // "$HELP" stands for the help file's URL
    } cases[] = {
        {nullptr, "127.0.0.1:8123", u"iexplore.exe", u"http://portal.example/raw?dp=page&pg=finance/quote_chart&s=MSFT",
         {"xdg-open", "http://127.0.0.1:8123/raw?dp=page&pg=finance/quote_chart&s=MSFT"}},
        {nullptr, "127.0.0.1:8123", u"IEXPLORE.EXE", u"http://portal.example:80/raw?dp=news&tn=_SU.TO",
         {"xdg-open", "http://127.0.0.1:8123/raw?dp=news&tn=_SU.TO"}},
        {nullptr, "localhost:9", u"iexplore.exe", u"www.maker.example/pdapage.htm",
         {"xdg-open", "http://localhost:9/pdapage.htm"}},
        {nullptr, "localhost:9", u"\\Windows\\iexplore.exe", u"http://portal.example", {"xdg-open", "http://localhost:9"}},
        {nullptr, "direct", u"iexplore.exe", u"http://portal.example/raw?dp=quote&act=3",
         {"xdg-open", "http://portal.example/raw?dp=quote&act=3"}},
        {nullptr, "direct", u"iexplore.exe", u"www.maker.example/pdapage.htm",
         {"xdg-open", "http://www.maker.example/pdapage.htm"}},
        {"", "", u"iexplore.exe", u"http://a.example/x", {"xdg-open", "http://a.example/x"}},
        {"firefox --new-tab", "direct", u"iexplore.exe", u"http://a.example/x",
         {"firefox", "--new-tab", "http://a.example/x"}},
        {"open %s now", "direct", u"iexplore.exe", u"http://a.example/x", {"open", "http://a.example/x", "now"}},
        {"first:second", "direct", u"iexplore.exe", u"http://a.example/x", {"first", "http://a.example/x"}},
        {nullptr, "127.0.0.1:8123", u"peghelp.exe", u"file:zeb.htm#Main_Contents", {"xdg-open", "$HELP#Main_Contents"}},
        {nullptr, "direct", u"PegHelp.exe", u"file:../../zeb.htm", {"xdg-open", "$HELP"}},
        {nullptr, "direct", u"peghelp.exe", u"file:nothere.htm#x", {}},
        {nullptr, "direct", u"notepad.exe", u"x", {}},
        {nullptr, "direct", u"", u"http://a.example/", {}},
    };
    for (const Case& c : cases) {
        // Names the failing row, since every row reaches the same EXPECT_EQ.
        SCOPED_TRACE(dev::toUtf8(c.module) + " " + dev::toUtf8(c.line) + " BROWSER=" + (c.browser ? c.browser : "-"));
        // The environment carries over from one row to the next, so a row without a browser has to
        // unset the variable actively.
        if (c.browser)
            setenv("BROWSER", c.browser, 1);
        else
            unsetenv("BROWSER");
        dev::config().quoteServer = c.server;
        std::vector<std::string> want = c.argv;
        for (std::string& w : want)
            if (w.rfind("$HELP", 0) == 0) w.replace(0, 5, "file://" + root + "/docs/zeb.htm");
        EXPECT_EQ(dev::launchCommand(c.module, c.line), want);
    }
}

TEST_F(DeviceProcess, HelpIsFoundFromWhereTheProgramsAre) {
    // only.htm exists just here, so finding it shows that a docs directory inside the program
    // directory is searched.
    fs::create_directories(root + "/bin/docs");
    std::ofstream(root + "/bin/docs/only.htm") << "x";
    unsetenv("BROWSER");
    EXPECT_EQ(dev::launchCommand(u"peghelp.exe", u"file:only.htm"),
              (std::vector<std::string>{"xdg-open", "file://" + root + "/bin/docs/only.htm"}));
    // Installed: <prefix>/bin and <prefix>/share/doc/zeb come first.
    fs::create_directories(root + "/share/doc/zeb");
    // zeb.htm now exists both here and in root/docs from SetUp, so the next check shows which
    // place wins.
    std::ofstream(root + "/share/doc/zeb/zeb.htm") << "x";
    EXPECT_EQ(dev::launchCommand(u"peghelp.exe", u"file:zeb.htm#Main_Contents"),
              (std::vector<std::string>{"xdg-open", "file://" + root + "/share/doc/zeb/zeb.htm#Main_Contents"}));
    // Nowhere near the programs: no help, whatever tree the device was built from.
    dev::config().programDir = "/nonexistent/bin";
    EXPECT_EQ(dev::launchCommand(u"peghelp.exe", u"file:zeb.htm#Main_Contents"), std::vector<std::string>{});
    // A name that needs escaping in a URL gets it.
    std::ofstream(root + "/docs/a b%.htm") << "x";
    // The step above moved programDir away, and it must point back into the tree before help can
    // be found again.
    dev::config().programDir = root + "/bin";
    // The space becomes %20 and the percent sign %25, while the # that starts the fragment stays
    // as it is.
    EXPECT_EQ(dev::launchCommand(u"peghelp.exe", u"file:a b%.htm#Top"),
              (std::vector<std::string>{"xdg-open", "file://" + root + "/docs/a%20b%25.htm#Top"}));
}

// The stand-in browser writes down its arguments and where its standard
// streams go, then stays a while so the test can look at it running.
TEST_F(DeviceProcess, CreateProcessStartsTheBrowserDetached) {
    std::string script = root + "/browser.sh";
    std::string record = root + "/record";
    // The script reads its stream targets before the braces redirect its output, or "out" would
    // name the record file. It writes to a .part file and renames it, so the record appears only
    // when complete. The final sleep keeps the process alive during the timing and lock checks.
    std::ofstream(script) << "#!/bin/sh\n"
                             "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
                             "{ for a in \"$@\"; do echo \"arg $a\"; done; echo \"in $in\"; echo \"out $out\"\n"
                             "  echo \"err $err\"; echo done; } > "
                          << record << ".part\nmv " << record << ".part " << record << "\nsleep 2\n";
    fs::permissions(script, fs::perms::owner_all);
    setenv("BROWSER", script.c_str(), 1);
    dev::config().quoteServer = "127.0.0.1:4567";
    auto recorder = std::make_unique<Recorder>();
    // Ownership moves to the backend on the next line. This plain pointer stays usable only while
    // that backend is installed, which lasts until TearDown.
    Recorder* notes = recorder.get();
    dev::setBackend(std::move(recorder));

    // The instance lock must not live on in the browser after zeb ends.
    std::string why;
    // The lock must be held before the launch, otherwise the browser would have nothing to inherit
    // and the check below would prove nothing.
    ASSERT_EQ(dev::acquireInstanceLock(why), dev::InstanceLock::Taken) << why;
    // A mutable string, because CreateProcessW takes its command line as a writable buffer.
    std::u16string line = u"http://portal.example/raw?dp=symsearch&action=home";
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(CreateProcessW(u"iexplore.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                               nullptr));
    // The one second limit is below the script's two second sleep, so a launch that waited for the
    // browser to end would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << "the launch waited";
    // With this process's own hold gone, only a copy inherited by the still running browser could
    // keep the lock.
    dev::releaseInstanceLock();
    pid_t other = fork();
    // The child reports through its exit status, 0 for a lock it could take. _exit leaves without
    // running the exit handlers and buffer flushes copied from the test process.
    if (other == 0) _exit(dev::acquireInstanceLock(why) == dev::InstanceLock::Taken ? 0 : 1);
    int status;
    waitpid(other, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the browser holds the instance lock";

    // Polls for up to 500 times 10 ms, about five seconds. If the record never appears, the read
    // below yields an empty string and the comparison fails.
    for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(record);
    std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, "arg http://127.0.0.1:4567/raw?dp=symsearch&action=home\n"
                   "in /dev/null\nout /dev/null\nerr /dev/null\ndone\n");
    // The note keeps the address as the caller gave it, while the browser above received the one
    // rewritten to the quote server.
    EXPECT_EQ(notes->notes,
              std::vector<std::string>{"launch: iexplore.exe http://portal.example/raw?dp=symsearch&action=home"});

    // What cannot be started says so and reports failure.
    setenv("BROWSER", (root + "/no-such-browser").c_str(), 1);
    // The result is dropped on purpose, so that the messages checked below come from the two
    // failing launches.
    dev::takeDiagnostics();
    EXPECT_FALSE(CreateProcessW(u"iexplore.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                                nullptr));
    EXPECT_FALSE(CreateProcessW(u"calc.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                                nullptr));
    std::string said = dev::takeDiagnostics();
    EXPECT_NE(said.find("no-such-browser"), std::string::npos) << said;
    EXPECT_NE(said.find("calc.exe"), std::string::npos) << said;
}

}  // namespace
