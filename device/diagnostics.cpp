// The device's own diagnostics. While a backend owns the terminal nothing
// but the backend may write to it, so a diagnostic goes to the device log
// beside the hive (<device>/Windows/zeb.log, local time first, the older
// half kept once as zeb.log.old) and is kept for the run, to be repeated on
// standard error once the terminal is given back. One the user must act on
// is also shown in a message box, once per cause and run, from the message
// loop when it has nothing else to do: never from inside the call that ran
// into the trouble, which may be in the middle of the program's work.
#include "core.h"
#include "services.h"

#include <cerrno>
#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dev {

namespace {

// The log is rotated when it would grow past this; with the old one the
// device keeps at most twice as much.
constexpr off_t kLogLimit = 256 * 1024;
// Lines kept for the end of the run; a run that says more is summed up.
constexpr size_t kRunLimit = 200;

// The device runs on one thread; only re-entry needs minding (a refused
// link met while writing the log is itself a diagnostic).
struct Diagnostics {
    std::vector<std::string> run;
    size_t dropped = 0;
    std::set<std::string> told;
    struct Notice {
        std::string cause, text;
        bool programMayTell = false;  // a box of the program may stand in for it
    };
    std::deque<Notice> waiting;  // for the user, not shown yet
    bool showing = false;
    int programBoxes = 0;  // the program's message boxes open now
    bool logging = false;
};

Diagnostics& diagnostics()
{
    static Diagnostics d;
    return d;
}

std::string oneLine(std::string_view text)
{
    std::string s(text);
    for (char& c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

bool writeAll(int fd, const std::string& s)
{
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

int openLog(int folder)
{
    return ::openat(folder, "zeb.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
}

// Appends one line to the device log, in the Windows folder as reached
// without links. A log that cannot be written is no reason to trouble
// anyone: the line still reaches standard error at exit.
void appendToLog(Diagnostics& d, const std::string& line)
{
    const std::string& device = config().deviceDir;
    if (device.empty() || d.logging)
        return;
    d.logging = true;
    int folder = openDeviceFolder(device + "/Windows", true);
    int fd = folder < 0 ? -1 : openLog(folder);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size + off_t(line.size()) > kLogLimit) {
        ::close(fd);
        ::renameat(folder, "zeb.log", folder, "zeb.log.old");
        fd = openLog(folder);
    }
    if (fd >= 0) {
        writeAll(fd, line);
        ::close(fd);
    }
    if (folder >= 0)
        ::close(folder);
    d.logging = false;
}

std::string stamped(const std::string& text)
{
    SYSTEMTIME t = toSystemTime(clockNow());
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", unsigned(t.wYear), unsigned(t.wMonth),
                  unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute), unsigned(t.wSecond));
    return stamp + text + "\n";
}

void record(Diagnostics& d, const std::string& text)
{
    if (d.run.size() < kRunLimit)
        d.run.push_back(text);
    else
        d.dropped++;
    appendToLog(d, stamped(text));
}

std::vector<std::string> takeRun(Diagnostics& d)
{
    std::vector<std::string> lines = std::move(d.run);
    d.run.clear();
    if (d.dropped)
        lines.push_back("and " + std::to_string(d.dropped) + " more, in the device log");
    d.dropped = 0;
    return lines;
}

}  // namespace

void logDiagnostic(std::string_view text)
{
    Diagnostics& d = diagnostics();
    record(d, oneLine(text));
}

// A failed hive save is reported by the program where it checks the call
// (the proxy dialog's "Proxy server registry update failed"); a box of the
// program opened before the device's notice could be shown answers for it.
static bool programMayTell(std::string_view cause) { return cause == "hive-save"; }

static void tell(std::string_view cause, std::string_view text, bool programMay)
{
    Diagnostics& d = diagnostics();
    record(d, oneLine(text));
    if (d.told.insert(std::string(cause)).second)
        d.waiting.push_back({std::string(cause), std::string(text), programMay});
}

void tellUser(std::string_view cause, std::string_view text) { tell(cause, text, programMayTell(cause)); }

void tellUserUnreported(std::string_view cause, std::string_view text) { tell(cause, text, false); }

void messageBoxOpened()
{
    Diagnostics& d = diagnostics();
    if (d.showing)
        return;
    d.programBoxes++;
    std::erase_if(d.waiting, [](const Diagnostics::Notice& n) { return n.programMayTell; });
}

void messageBoxClosed()
{
    Diagnostics& d = diagnostics();
    if (!d.showing && d.programBoxes > 0)
        d.programBoxes--;
}

bool showWaitingNotices()
{
    Diagnostics& d = diagnostics();
    // One box at a time: the box's own loop comes back here.
    if (d.showing || d.programBoxes > 0 || !mainWindow())
        return false;
    for (bool shown = false;; shown = true) {
        std::string text;
        if (d.waiting.empty())
            return shown;
        text = std::move(d.waiting.front().text);
        d.waiting.pop_front();
        d.showing = true;
        MessageBoxW(nullptr, fromUtf8(text).c_str(), u"Error", MB_OK);
        d.showing = false;
    }
}

void flushDiagnostics()
{
    Diagnostics& d = diagnostics();
    for (const std::string& line : takeRun(d))
        std::fprintf(stderr, "zeb: %s\n", line.c_str());
}

void resetDiagnostics()
{
    Diagnostics& d = diagnostics();
    d.run.clear();
    d.dropped = 0;
    d.told.clear();
    d.waiting.clear();
}

std::string takeDiagnostics()
{
    Diagnostics& d = diagnostics();
    std::string text;
    for (const std::string& line : takeRun(d))
        text += line + "\n";
    return text;
}

}  // namespace dev
