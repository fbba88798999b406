// Device start-up and shut-down around the program: configuration from the
// environment, the single-instance lock, the backend, the bundled quote
// service.
#include "core.h"
#include "quote_service.h"
#include "services.h"
#include "terminal/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace dev {

std::unique_ptr<Backend> makeHeadlessBackend();

static std::string defaultDeviceDir()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg)
        return std::string(xdg) + "/zeb/device";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/zeb/device";
}

static std::string programDir()
{
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return ".";
    return p.parent_path().string();
}

// Fills the configuration from the environment; returns false with a
// message when the device directory cannot be made.
static bool configure()
{
    Config& c = config();
    const char* dir = std::getenv("ZEB_DEVICE_DIR");
    c.deviceDir = dir && *dir ? dir : defaultDeviceDir();
    std::error_code ec;
    std::filesystem::create_directories(c.deviceDir, ec);
    auto abs = std::filesystem::absolute(c.deviceDir, ec);
    if (!ec)
        c.deviceDir = abs.lexically_normal().string();
    while (c.deviceDir.size() > 1 && c.deviceDir.back() == '/')
        c.deviceDir.pop_back();
    if (!std::filesystem::is_directory(c.deviceDir, ec)) {
        std::fprintf(stderr, "zeb: cannot use the device directory %s\n", c.deviceDir.c_str());
        return false;
    }
    c.programDir = programDir();
    const char* qs = std::getenv("ZEB_QUOTE_SERVER");
    c.quoteServer = qs && *qs ? qs : "";
    return true;
}

int runProgram(int, char**)
{
    if (!configure())
        return 1;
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
    const char* kind = std::getenv("ZEB_BACKEND");
    bool headless = kind && std::string_view(kind) == "headless";
    if (headless)
        setBackend(makeHeadlessBackend());
    else if (primary) {
        auto t = makeTerminalBackend();
        if (!t) {
            std::fprintf(stderr, "zeb: no terminal available\n");
            return 1;
        }
        setBackend(std::move(t));
    }
    if (primary && config().quoteServer.empty())
        startQuoteService();
    registerBuiltinClasses();
    int rc = WinMain(reinterpret_cast<HINSTANCE>(const_cast<RESOURCEMODULE*>(&AppResources)), nullptr,
                     const_cast<LPWSTR>(u""), SW_SHOW);
    if (primary)
        stopQuoteService();
    backend().note("exit", std::to_string(rc));
    setBackend(nullptr);
    flushDiagnostics();
    return rc;
}

}  // namespace dev
