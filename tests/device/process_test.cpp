// Starting the browser and the help viewer: the command each launch runs,
// and real launches of a recording stand-in browser.
#include "core.h"
#include "services.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A backend without input that writes down launches and the handing over of the terminal in one
// list, so a test can check their order as well as their presence.
class Recorder : public dev::Backend {
public:
    dev::Event wait(int) override { return {}; }
    void note(std::string_view kind, std::string_view text) override
    {
        notes.push_back(std::string(kind) + ": " + std::string(text));
    }
    int suspend() override
    {
        notes.push_back("suspend");
        return terminal;
    }
    void resume() override { notes.push_back("resume"); }
    std::vector<std::string> notes;
    // The test that sets this opens the descriptor and closes it again; the recorder just passes
    // it on.
    int terminal = -1;  // what suspend hands the program in the foreground
};

class DeviceProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/zeb-process-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = fs::canonical(tmpl).string();
        // Copied before the first change below, so that TearDown puts back the settings from
        // before the test.
        savedConfig = dev::config();
        dev::config().deviceDir = root + "/device";
        dev::config().programDir = root + "/bin";
        fs::create_directories(root + "/device");
        fs::create_directories(root + "/bin");
        fs::create_directories(root + "/docs");
        // The help directory lies beside bin, not in it, so finding this file means looking next
        // to the program directory.
        std::ofstream(root + "/docs/zeb.htm") << "<html></html>";
        for (const char* name : {"BROWSER", "DISPLAY", "WAYLAND_DISPLAY"}) {
            const char* v = std::getenv(name);
            // An unset variable is kept as nullopt, apart from one set to an empty string, so that
            // TearDown restores exactly what was there.
            savedEnv.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        dev::resetDiagnostics();
    }
    void TearDown() override
    {
        for (const auto& [name, value] : savedEnv)
            put(name.c_str(), value ? value->c_str() : nullptr);
        dev::config() = savedConfig;
        dev::setBackend(nullptr);
        fs::remove_all(root);
    }

    // A null value removes the variable, while "" leaves it set but empty. The terminal test needs
    // both.
    static void put(const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); }
    // A desktop to show browsers on, or none.
    static void display(bool shown)
    {
        put("DISPLAY", shown ? ":99" : nullptr);
        put("WAYLAND_DISPLAY", nullptr);
    }
    std::string script(const std::string& name, const std::string& body)
    {
        std::string path = root + "/" + name;
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before it is made executable and run.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    static std::string read(const std::string& path) { return zebtest::readFile(path); }

    std::string root;
    dev::Config savedConfig;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv;
};

using Commands = std::vector<std::vector<std::string>>;

// What the device tries, in turn, when $BROWSER is not set.
Commands Defaults(const std::string& url) { return {{"xdg-open", url}, {"www-browser", url}}; }

TEST_F(DeviceProcess, LaunchCommands)
{
    struct Case {
        const char* server;  // config().quoteServer
        const char16_t* module;
        const char16_t* line;
        std::string url;  // "" when nothing starts; "$HELP" stands for the help file's URL
    } cases[] = {
        {"127.0.0.1:8123", u"iexplore.exe", u"http://portal.example/raw?dp=page&pg=finance/quote_chart&s=MSFT",
         "http://127.0.0.1:8123/raw?dp=page&pg=finance/quote_chart&s=MSFT"},
        {"127.0.0.1:8123", u"IEXPLORE.EXE", u"http://portal.example:80/raw?dp=news&tn=_SU.TO",
         "http://127.0.0.1:8123/raw?dp=news&tn=_SU.TO"},
        {"localhost:9", u"iexplore.exe", u"www.maker.example/pdapage.htm", "http://localhost:9/pdapage.htm"},
        {"localhost:9", u"\\Windows\\iexplore.exe", u"http://portal.example", "http://localhost:9"},
        {"direct", u"iexplore.exe", u"http://portal.example/raw?dp=quote&act=3",
         "http://portal.example/raw?dp=quote&act=3"},
        {"direct", u"iexplore.exe", u"www.maker.example/pdapage.htm", "http://www.maker.example/pdapage.htm"},
        {"", u"iexplore.exe", u"http://a.example/x", "http://a.example/x"},
        {"127.0.0.1:8123", u"peghelp.exe", u"file:zeb.htm#Main_Contents", "$HELP#Main_Contents"},
        {"direct", u"PegHelp.exe", u"file:../../zeb.htm", "$HELP"},
        {"direct", u"peghelp.exe", u"file:nothere.htm#x", ""},
        {"direct", u"notepad.exe", u"x", ""},
        {"direct", u"", u"http://a.example/", ""},
    };
    // The expected lists are the defaults, which a BROWSER inherited from the shell would replace.
    unsetenv("BROWSER");
    for (const Case& c : cases) {
        SCOPED_TRACE(dev::toUtf8(c.module) + " " + dev::toUtf8(c.line));
        dev::config().quoteServer = c.server;
        std::string url = c.url;
        // rfind from position 0 tests for a prefix. Just the five characters of $HELP are
        // replaced, so "$HELP#Main_Contents" keeps its fragment.
        if (url.rfind("$HELP", 0) == 0)
            url.replace(0, 5, "file://" + root + "/docs/zeb.htm");
        EXPECT_EQ(dev::launchCommands(c.module, c.line), url.empty() ? Commands{} : Defaults(url));
    }
}

// $BROWSER: a ":"-separated list tried in turn, each entry with its own
// arguments, "%s" standing for the address and "%%" for "%".
TEST_F(DeviceProcess, BrowserListsAndTheirArguments)
{
    const std::string u = "http://a.example/x";
    struct Case {
        const char* browser;
        Commands commands;
    } cases[] = {
        {"", Defaults(u)},
        {":: ", Defaults(u)},
        {"firefox --new-tab", {{"firefox", "--new-tab", u}}},
        {"open %s now", {{"open", u, "now"}}},
        {"first:second", {{"first", u}, {"second", u}}},
        {" w3m  -o x=1 : lynx %s -accept_all_cookies:", {{"w3m", "-o", "x=1", u}, {"lynx", u, "-accept_all_cookies"}}},
        {"prog --url=%s%%", {{"prog", "--url=" + u + "%"}}},
        {"twice %s %s", {{"twice", u, u}}},
        {"pct 100%", {{"pct", "100%", u}}},
    };
    dev::config().quoteServer = "direct";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("BROWSER=") + c.browser);
        // The variable is changed between calls in one process, so launchCommands has to read it
        // afresh on each call.
        setenv("BROWSER", c.browser, 1);
        EXPECT_EQ(dev::launchCommands(u"iexplore.exe", u"http://a.example/x"), c.commands);
    }
}

TEST_F(DeviceProcess, TextBrowsersAndBrowsersWithoutADisplayRunInTheTerminal)
{
    // The text browsers run in the terminal even when a display is set, and are known by file
    // name: /usr/bin/lynx counts, lynxish does not. Another program does so when neither display
    // variable has a value, and an empty one counts as unset.
    struct Case {
        const char* program;
        const char* display;  // nullptr: unset
        const char* wayland;
        bool terminal;
    } cases[] = {
        {"w3m", ":0", nullptr, true},
        {"/usr/bin/lynx", ":0", "wayland-0", true},
        {"links", ":0", nullptr, true},
        {"elinks", nullptr, "wayland-0", true},
        {"www-browser", ":0", nullptr, true},
        {"firefox", ":0", nullptr, false},
        {"firefox", nullptr, "wayland-0", false},
        {"xdg-open", nullptr, nullptr, true},
        {"xdg-open", "", "", true},
        {"lynxish", ":0", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " DISPLAY=" + (c.display ? c.display : "-") +
                     " WAYLAND_DISPLAY=" + (c.wayland ? c.wayland : "-"));
        put("DISPLAY", c.display);
        put("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(dev::runsInTerminal({c.program, "http://a.example/"}), c.terminal);
    }
}

TEST_F(DeviceProcess, HelpIsFoundFromWhereTheProgramsAre)
{
    fs::create_directories(root + "/bin/docs");
    std::ofstream(root + "/bin/docs/only.htm") << "x";
    // A single entry gives a single command, so each comparison below shows which directory the
    // help was found in.
    setenv("BROWSER", "open", 1);
    EXPECT_EQ(dev::launchCommands(u"peghelp.exe", u"file:only.htm"),
              (Commands{{"open", "file://" + root + "/bin/docs/only.htm"}}));
    // Installed: <prefix>/bin and <prefix>/share/doc/zeb come first.
    fs::create_directories(root + "/share/doc/zeb");
    // zeb.htm now exists here and in root/docs, where SetUp put it, so the result shows which of
    // the two is preferred.
    std::ofstream(root + "/share/doc/zeb/zeb.htm") << "x";
    EXPECT_EQ(dev::launchCommands(u"peghelp.exe", u"file:zeb.htm#Main_Contents"),
              (Commands{{"open", "file://" + root + "/share/doc/zeb/zeb.htm#Main_Contents"}}));
    // Nowhere near the programs: no help, whatever tree the device was built from.
    dev::config().programDir = "/nonexistent/bin";
    EXPECT_EQ(dev::launchCommands(u"peghelp.exe", u"file:zeb.htm#Main_Contents"), Commands{});
    // A name that needs escaping in a URL gets it.
    std::ofstream(root + "/docs/a b%.htm") << "x";
    // The share directory made above still exists but has no such file, so the search has to go on
    // to root/docs. The space becomes %20 and the percent sign %25, while the # before Top stays a
    // separator.
    dev::config().programDir = root + "/bin";
    EXPECT_EQ(dev::launchCommands(u"peghelp.exe", u"file:a b%.htm#Top"),
              (Commands{{"open", "file://" + root + "/docs/a%20b%25.htm#Top"}}));
}

// The stand-in browser writes down its arguments and where its standard
// streams go, then stays a while so the test can look at it running.
TEST_F(DeviceProcess, CreateProcessStartsTheBrowserDetached)
{
    // Without a display this script would be run in the terminal and waited for, and the launch
    // would not be a detached one.
    display(true);
    std::string script = root + "/browser.sh";
    std::string record = root + "/record";
    // The record is written under another name and then renamed, so the loop that waits for it
    // cannot read half a file. $$ stays the script's own process id inside $(...), so the links
    // show the script's streams and not the pipe of the substitution. The sleep keeps the script
    // alive while the lock is tried.
    std::ofstream(script)
        << "#!/bin/sh\n"
           "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
           "{ for a in \"$@\"; do echo \"arg $a\"; done; echo \"in $in\"; echo \"out $out\"\n"
           "  echo \"err $err\"; echo done; } > "
        << record << ".part\nmv " << record << ".part " << record << "\nsleep 2\n";
    fs::permissions(script, fs::perms::owner_all);
    setenv("BROWSER", script.c_str(), 1);
    dev::config().quoteServer = "127.0.0.1:4567";
    auto recorder = std::make_unique<Recorder>();
    Recorder* notes = recorder.get();
    dev::setBackend(std::move(recorder));

    // The instance lock must not live on in the browser after zeb ends.
    std::string why;
    // Taken before the launch, because a descriptor is inherited only if it is open when the child
    // is created.
    ASSERT_EQ(dev::acquireInstanceLock(why), dev::InstanceLock::Taken) << why;
    std::u16string line = u"http://portal.example/raw?dp=symsearch&action=home";
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        CreateProcessW(u"iexplore.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr));
    // The script sleeps for 2 seconds, so a launch that waited for it to end could not come in
    // under 1.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << "the launch waited";
    // Released here first, so that if the lock is still held below, the browser is what holds it.
    dev::releaseInstanceLock();
    // The lock is tried from a separate process, as a second zeb would do. The child leaves
    // through _exit, so it does not go on to run the rest of the test or flush output buffers
    // copied from the parent.
    pid_t other = fork();
    if (other == 0)
        _exit(dev::acquireInstanceLock(why) == dev::InstanceLock::Taken ? 0 : 1);
    int status;
    waitpid(other, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the browser holds the instance lock";

    // Waits up to 5 seconds, 500 turns of 10 ms, and stops as soon as the record appears.
    for (int i = 0; i < 500 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string got = zebtest::readFile(record);
    EXPECT_EQ(got,
              "arg http://127.0.0.1:4567/raw?dp=symsearch&action=home\n"
              "in /dev/null\nout /dev/null\nerr /dev/null\ndone\n");
    // The note holds the address as the program passed it, while the browser was given the one
    // rewritten to the quote server.
    EXPECT_EQ(notes->notes,
              std::vector<std::string>{"launch: iexplore.exe http://portal.example/raw?dp=symsearch&action=home"});

    // What cannot be started says so and reports failure.
    setenv("BROWSER", (root + "/no-such-browser").c_str(), 1);
    // Empties the log, so that what is read below comes from the two failed launches.
    dev::takeDiagnostics();
    // A detached launch does not wait for the browser to end, yet it must still learn that the
    // program could not be started and return FALSE.
    EXPECT_FALSE(
        CreateProcessW(u"iexplore.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(
        CreateProcessW(u"calc.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr));
    std::string said = dev::takeDiagnostics();
    EXPECT_NE(said.find("no-such-browser"), std::string::npos) << said;
    EXPECT_NE(said.find("calc.exe"), std::string::npos) << said;
}

// A browser in the terminal has it until it ends: the backend gives the
// terminal up, the browser writes on what it was handed, is waited for,
// and the backend takes the terminal back. Its interrupt (Ctrl+C in the
// browser reaches zeb's process group too) does not end zeb.
TEST_F(DeviceProcess, ATerminalBrowserRunsInTheForegroundOnTheTerminal)
{
    // With no display any browser runs in the terminal, so the script needs no special name.
    display(false);
    // $PPID is the process that started the script, here the test itself, so the signal arrives
    // while the launch is waiting. "done" comes 0.3 seconds later and is missing from the file if
    // the launch returned early.
    std::string browser = script("text-browser", "echo \"showing $1\"\nkill -INT $PPID\nsleep 0.3\necho done\n");
    setenv("BROWSER", ("/nonexistent/w3m %s:" + browser).c_str(), 1);
    dev::config().quoteServer = "direct";
    auto recorder = std::make_unique<Recorder>();
    Recorder* backend = recorder.get();
    std::string terminal = root + "/terminal";
    // A plain file takes the place of the terminal, so the browser's output can be read back.
    // O_CLOEXEC closes this descriptor in the browser, which must therefore write through streams
    // made from it.
    backend->terminal = ::open(terminal.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(backend->terminal, 0);
    dev::setBackend(std::move(recorder));

    struct sigaction before {
    }, after{};
    // With a null new action sigaction just reads the current handler, to compare with the one
    // found after the launch.
    sigaction(SIGINT, nullptr, &before);
    std::u16string line = u"http://portal.example/raw?dp=quote&act=3";
    EXPECT_TRUE(
        CreateProcessW(u"iexplore.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr));
    ::close(backend->terminal);
    EXPECT_EQ(read(terminal), "showing http://portal.example/raw?dp=quote&act=3\ndone\n") << "not waited for";
    // The browser that is not there is passed over before the screen is touched.
    EXPECT_EQ(backend->notes,
              (std::vector<std::string>{"launch: iexplore.exe " + dev::toUtf8(line), "suspend", "resume"}));
    // The launch as a whole succeeded through the second entry, but the entry passed over is still
    // reported.
    EXPECT_NE(dev::takeDiagnostics().find("cannot start /nonexistent/w3m"), std::string::npos);
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "the interrupt is not given back after the browser";
}

// No browser of the list can start: nothing is given up, each failure is
// in the device log, and the launch reports failure.
TEST_F(DeviceProcess, ALaunchThatFailsLeavesTheScreenAlone)
{
    display(false);
    std::string notRunnable = root + "/not-runnable";
    std::ofstream(notRunnable) << "plain text";
    // Three ways to fail: a full path that does not exist, a file without execute permission, and
    // a bare name to be looked up in PATH. An entry that fails must not stop the next from being
    // tried, since all three are expected in the log.
    setenv("BROWSER", ("/nonexistent/lynx:" + notRunnable + ":no-such-browser-anywhere").c_str(), 1);
    auto recorder = std::make_unique<Recorder>();
    Recorder* backend = recorder.get();
    dev::setBackend(std::move(recorder));
    std::u16string line = u"http://portal.example/raw?dp=symsearch&action=home";
    EXPECT_FALSE(
        CreateProcessW(u"iexplore.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr));
    // The launch note stands alone: with no suspend there must be no resume either.
    EXPECT_EQ(backend->notes, (std::vector<std::string>{"launch: iexplore.exe " + dev::toUtf8(line)}));
    std::string said = dev::takeDiagnostics();
    // The colon is part of the search, so the log has to give the name exactly as it stands in the
    // list, followed by the reason.
    for (const std::string& name :
         {std::string("/nonexistent/lynx"), notRunnable, std::string("no-such-browser-anywhere")})
        EXPECT_NE(said.find("cannot start " + name + ":"), std::string::npos) << said;
}

}  // namespace
