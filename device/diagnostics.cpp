// The device's own diagnostics. While a backend owns the terminal nothing
// but the backend may write to it, so a diagnostic goes to the device log
// beside the hive (<device>/Windows/zeb.log, local time first, the older
// half kept once as zeb.log.old, or the log cut in place to its newest
// 128 KB when it cannot be rotated) and is kept for the run, to be repeated on
// standard error once the terminal is given back. One the user must act on
// is also shown in a message box, once per cause and run, from the message
// loop when it has nothing else to do: never from inside the call that ran
// into the trouble, which may be in the middle of the program's work.
#include "core.h"
#include "services.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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
// What a log that cannot be rotated is cut to.
constexpr off_t kLogKept = 128 * 1024;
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
    bool logRefused = false;  // no file in the log's place: told
    bool cutSaid = false;     // the log could not rotate: said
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

void record(Diagnostics& d, const std::string& text);
void tellOnce(Diagnostics& d, std::string_view cause, std::string_view text, bool programMay = false);

int openLog(int folder, int flags)
{
    return ::openat(folder, "zeb.log", flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
}

// What stands in the log's place when it is no regular file: "a FIFO",
// ...; "" for a regular file or none.
std::string specialKind(const struct stat& st)
{
    switch (st.st_mode & S_IFMT) {
    case S_IFREG: return "";
    case S_IFDIR: return "a folder";
    case S_IFIFO: return "a FIFO";
    case S_IFSOCK: return "a socket";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    default: return "no regular file";
    }
}

// Cuts the log in place to its newest kLogKept bytes, from the start of a
// line: for a log that cannot be rotated, which must not grow without end.
bool cutLog(int folder)
{
    int fd = openLog(folder, O_RDWR);
    struct stat st;
    bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && st.st_size > kLogKept) {
        std::string tail(size_t(kLogKept), '\0');
        size_t got = 0;
        while (got < tail.size()) {
            ssize_t n = ::pread(fd, tail.data() + got, tail.size() - got, st.st_size - kLogKept + off_t(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        size_t start = tail.find('\n');
        start = start == std::string::npos || start >= got ? 0 : start + 1;
        size_t put = 0;
        while (ok && put < got - start) {
            ssize_t n = ::pwrite(fd, tail.data() + start + put, got - start - put, off_t(put));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            put += ok ? size_t(n) : 0;
        }
        ok = ok && ::ftruncate(fd, off_t(got - start)) == 0;
    }
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Appends one line to the device log, in the Windows folder as reached
// without links. A log that cannot be written is no reason to trouble
// anyone: the line still reaches standard error at exit. Something that
// is no file in the log's place is never opened for writing and is told
// once; a log that cannot be rotated is cut in place instead, said once.
void appendToLog(Diagnostics& d, const std::string& line)
{
    const std::string& device = config().deviceDir;
    if (device.empty() || d.logging)
        return;
    d.logging = true;
    const std::string path = device + "/Windows/zeb.log";
    std::string refused, cut;
    int folder = openDeviceFolder(device + "/Windows", true);
    struct stat st;
    int fd = -1;
    if (folder >= 0) {
        std::string kind;
        if (::fstatat(folder, "zeb.log", &st, AT_SYMLINK_NOFOLLOW) == 0 && !(kind = specialKind(st)).empty()) {
            // Not even opened: a device may do something on an open.
        } else if ((fd = openLog(folder, O_WRONLY | O_APPEND | O_CREAT)) >= 0 &&
                   (::fstat(fd, &st) != 0 || !(kind = specialKind(st)).empty())) {
            ::close(fd);
            fd = -1;
        }
        if (!kind.empty() && !d.logRefused) {
            d.logRefused = true;
            refused = "The device log " + path + " is " + kind +
                      ", not a regular file. It is left as it is and nothing is written to it.";
        }
    }
    if (fd >= 0 && st.st_size > 0 && st.st_size + off_t(line.size()) > kLogLimit) {
        ::close(fd);
        if (::renameat(folder, "zeb.log", folder, "zeb.log.old") != 0) {
            int e = errno;
            cutLog(folder);
            if (!d.cutSaid) {
                d.cutSaid = true;
                cut = "the device log " + path + " cannot be rotated to zeb.log.old (" + std::strerror(e) +
                      "): it is cut in place to its newest " + std::to_string(kLogKept / 1024) + " KB";
            }
        }
        fd = openLog(folder, O_WRONLY | O_APPEND | O_CREAT);
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd >= 0) {
        writeAll(fd, line);
        ::close(fd);
    }
    if (folder >= 0)
        ::close(folder);
    if (!refused.empty())
        tellOnce(d, "log-special", refused);
    d.logging = false;
    if (!cut.empty())
        record(d, cut);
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

void tellOnce(Diagnostics& d, std::string_view cause, std::string_view text, bool programMay)
{
    record(d, oneLine(text));
    if (d.told.insert(std::string(cause)).second)
        d.waiting.push_back({std::string(cause), std::string(text), programMay});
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

void tellUser(std::string_view cause, std::string_view text)
{
    tellOnce(diagnostics(), cause, text, programMayTell(cause));
}

void tellUserUnreported(std::string_view cause, std::string_view text) { tellOnce(diagnostics(), cause, text, false); }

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
    d.logRefused = false;
    d.cutSaid = false;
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
