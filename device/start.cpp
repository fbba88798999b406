// Device start-up and shut-down around the program: the command line,
// configuration from the environment, the single-instance lock, the
// backend, the bundled quote service.
#include "core.h"
#include "quote_service.h"
#include "services.h"
#include "terminal/terminal.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#ifndef ZEB_VERSION
#define ZEB_VERSION "unknown"
#endif

namespace dev {

std::unique_ptr<Backend> makeHeadlessBackend();

namespace {

// Exit codes of a start that cannot go on.
constexpr int kExitFailure = 1;  // the device or the terminal cannot be used
constexpr int kExitUsage = 2;    // the command line or the environment is wrong

std::string defaultDeviceDir()
{
    // The XDG rules say a relative XDG_DATA_HOME is to be ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/zeb/device";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/zeb/device";
}

std::string deviceDirFromEnvironment()
{
    const char* dir = std::getenv("ZEB_DEVICE_DIR");
    return dir && *dir ? dir : defaultDeviceDir();
}

std::string programDir()
{
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return ".";
    return p.parent_path().string();
}

std::string usage()
{
    return "Usage: zeb [-h | --help | --version]\n"
           "Zeb keeps a stock-quote watch list and a share portfolio, downloads quotes\n"
           "from a quote service and values the portfolio, full screen in this terminal.\n"
           "\n"
           "  -h, --help  show this help and end\n"
           "  --version   show the version and end\n"
           "\n"
           "Environment:\n"
           "  ZEB_DEVICE_DIR    the device directory, which holds all of Zeb's files\n"
           "                    (default $XDG_DATA_HOME/zeb/device, else\n"
           "                    ~/.local/share/zeb/device)\n"
           "  ZEB_QUOTE_SERVER  host:port of a running quote service, or \"direct\" for\n"
           "                    none; unset, the zeb-quoted installed beside zeb is started\n"
           "                    for the session\n"
           "  BROWSER           the browser for web pages and the help file, or a list of\n"
           "                    them separated by \":\" (default xdg-open, else www-browser)\n"
           "  NO_COLOR          set: no colours\n"
           "  TERM              the terminal's type; one unknown here or that cannot move\n"
           "                    the cursor is refused (try TERM=xterm-256color)\n"
           "\n"
           "The device directory here: " +
           deviceDirFromEnvironment() +
           "\n"
           "  ZebData/ZebData.ZEB   the watch list\n"
           "  ZebData/ZebPort.ZEB   the portfolio\n"
           "  Windows/registry      the settings\n"
           "  Windows/zeb.lock      held while zeb runs on this device\n"
           "\n"
           "Keys: F1 lists them all, F10 the menu bar, Ctrl+A About, Ctrl+Q quit; the help\n"
           "file (Help > ZEB Help) and zeb(1) list them too.\n"
           "\n"
           "Exit status: 0 when closed, or when another zeb already runs on the device\n"
           "(it comes to the front); 1 when the device directory or the terminal cannot\n"
           "be used; 2 on a bad command line or ZEB_QUOTE_SERVER.\n";
}

enum class Request { Run, Help, Version, Bad };

Request readCommandLine(int argc, char** argv, std::string& bad)
{
    Request r = Request::Run;
    for (int i = 1; i < argc; i++) {
        std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            r = Request::Help;
        } else if (a == "--version") {
            if (r != Request::Help)
                r = Request::Version;
        } else {
            bad = argv[i];
            return Request::Bad;
        }
    }
    return r;
}

bool isHostChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

// Whether ZEB_QUOTE_SERVER names something the network map can point at:
// "direct", or host:port with a port from 1 to 65535 and a host name, an
// IPv4 address or a bracketed IPv6 address.
bool validQuoteServer(std::string_view s)
{
    if (s == "direct")
        return true;
    size_t colon = s.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    std::string_view host = s.substr(0, colon), port = s.substr(colon + 1);
    if (port.empty() || port.size() > 5)
        return false;
    long n = 0;
    for (char c : port) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 65535)
        return false;
    if (host.front() == '[') {
        if (host.size() < 4 || host.back() != ']')
            return false;
        for (char c : host.substr(1, host.size() - 2))
            if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'))
                return false;
        return true;
    }
    for (char c : host)
        if (!isHostChar(c))
            return false;
    return true;
}

// Whether a file can be made in dir; why not in reason.
bool canWriteIn(const std::string& dir, std::string& reason)
{
    std::string probe = dir + "/.zeb-write-check." + std::to_string(getpid());
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

// Fills the configuration from the environment. Returns 0, or the exit
// code after a message on standard error when the start cannot go on.
int configure()
{
    Config& c = config();
    const char* qs = std::getenv("ZEB_QUOTE_SERVER");
    c.quoteServer = qs && *qs ? qs : "";
    if (!c.quoteServer.empty() && !validQuoteServer(c.quoteServer)) {
        std::fprintf(stderr,
                     "zeb: ZEB_QUOTE_SERVER is \"%s\"; it must be \"direct\" or host:port with a port from 1 "
                     "to 65535 (an IPv6 address in brackets)\n",
                     c.quoteServer.c_str());
        return kExitUsage;
    }

    c.deviceDir = deviceDirFromEnvironment();
    std::error_code ec;
    auto abs = std::filesystem::absolute(c.deviceDir, ec);
    if (!ec)
        c.deviceDir = abs.lexically_normal().string();
    while (c.deviceDir.size() > 1 && c.deviceDir.back() == '/')
        c.deviceDir.pop_back();
    // Every file of the device lies in its root (ZebData) or in Windows
    // (the hive, the lock): a device that cannot take a file in both is
    // refused here, not found out one failed save at a time.
    for (const char* folder : {"", "Windows"}) {
        std::string dir = *folder ? c.deviceDir + "/" + folder : c.deviceDir;
        std::filesystem::create_directories(dir, ec);
        std::string reason;
        if (ec)
            reason = ec.message();
        else if (!std::filesystem::is_directory(dir, ec))
            reason = "not a directory";
        if (reason.empty())
            canWriteIn(dir, reason);
        if (!reason.empty()) {
            std::fprintf(stderr, "zeb: cannot write the device directory %s: %s%s%s\n", c.deviceDir.c_str(), folder,
                         *folder ? ": " : "", reason.c_str());
            return kExitFailure;
        }
    }
    c.programDir = programDir();
    return 0;
}

}  // namespace

bool configureFromEnvironment() { return configure() == 0; }

int runProgram(int argc, char** argv)
{
    std::string bad;
    switch (readCommandLine(argc, argv, bad)) {
    case Request::Help: std::fputs(usage().c_str(), stdout); return 0;
    case Request::Version: std::printf("zeb %s\n", ZEB_VERSION); return 0;
    case Request::Bad:
        std::fprintf(stderr, "zeb: unknown option \"%s\"\n%s", bad.c_str(), usage().c_str());
        return kExitUsage;
    case Request::Run: break;
    }
    if (int rc = configure())
        return rc;
    // Whether another zeb runs on this device decides what is started: the
    // second one touches nothing, not even the terminal. A lock that cannot
    // be used ends the start: running without it could let two zebs
    // overwrite each other's files.
    std::string why;
    InstanceLock lock = acquireInstanceLock(why);
    if (lock == InstanceLock::Unusable) {
        std::fprintf(stderr, "zeb: %s\n", why.c_str());
        flushDiagnostics();
        return 1;
    }
    bool primary = lock == InstanceLock::Taken;
    // Files another program was replacing together when it stopped are
    // finished, or put back, before anything reads them.
    if (primary && !settleReplacements(why)) {
        std::fprintf(stderr, "zeb: %s\n", why.c_str());
        flushDiagnostics();
        return kExitFailure;
    }
    const char* kind = std::getenv("ZEB_BACKEND");
    bool headless = kind && std::string_view(kind) == "headless";
    bool terminal = primary && !headless;
    if (terminal) {
        std::string why;
        if (!terminalCanShowScreen(why)) {
            std::fprintf(stderr, "zeb: %s\n", why.c_str());
            return kExitFailure;
        }
    }
    // Before the screen takes the terminal, so that what is said here is
    // read on the terminal as it was.
    if (primary && config().quoteServer.empty()) {
        std::string why;
        if (!startQuoteService(&why)) {
            std::string text = "cannot start the quote service " + config().programDir + "/zeb-quoted: " + why +
                               "; quotes cannot be refreshed unless ZEB_QUOTE_SERVER names a running one";
            std::fprintf(stderr, "zeb: %s\n", text.c_str());
            // Also on the screen, where the line above is out of sight.
            tellUser("quote-service", text);
        }
    }
    if (headless) {
        setBackend(makeHeadlessBackend());
    } else if (terminal) {
        auto t = makeTerminalBackend();
        if (!t) {
            std::fprintf(stderr, "zeb: no terminal available\n");
            stopQuoteService();
            return kExitFailure;
        }
        setBackend(std::move(t));
    }
    registerBuiltinClasses();
    // The settings the start writes are saved as one when the message loop
    // is first idle (or here, should the program end before it).
    holdRegistrySaves();
    int rc = WinMain(reinterpret_cast<HINSTANCE>(const_cast<RESOURCEMODULE*>(&AppResources)), nullptr,
                     const_cast<LPWSTR>(u""), SW_SHOW);
    endHeldRegistrySaves();
    if (primary)
        stopQuoteService();
    backend().note("exit", std::to_string(rc));
    setBackend(nullptr);
    flushDiagnostics();
    return rc;
}

}  // namespace dev
