// Programs on a pseudo-terminal, for the start-up and memory figures.
#include "pty.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

// finish() sets pid_ to -1 once it has reaped the child, so only a program still unreaped is
// killed here. The test for above 0 also matters because kill(-1, ...) would signal every process
// we may signal.
PtyProgram::~PtyProgram()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0)
        close(fd_);
}

bool PtyProgram::start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int cols, int rows)
{
    struct winsize ws {};
    ws.ws_col = (unsigned short)cols;
    ws.ws_row = (unsigned short)rows;
    // The child gets the terminal as its standard input, output and error, while fd_ is our end of
    // it.
    pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid_ < 0)
        return false;
    if (pid_ == 0) {
        // putenv keeps the pointer it is given, hence the copy, which lives until exec replaces
        // the child.
        for (const std::string& e : env)
            putenv(strdup(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv does not search PATH, so argv[0] must be a path. If it fails, start() has still
        // returned true in the parent, and the 127 shows only in the status from finish().
        execv(args[0], args.data());
        _exit(127);
    }
    return true;
}

// False means a time-out, the end of the output or an error alike; waitFor() polls again to tell
// them apart.
bool PtyProgram::readSome(int timeoutMs)
{
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return false;
    char buf[65536];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0)
        return false;
    out_.append(buf, size_t(n));
    return true;
}

bool PtyProgram::waitFor(const std::string& marker, int timeoutMs, size_t from)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out_.find(marker, from) == std::string::npos) {
        // Skips what was already searched but keeps a marker's length of it, since a marker may be
        // split between two reads: with 100 bytes read and a marker of 5, the next search starts
        // at 95.
        from = std::max(from, out_.size() > marker.size() ? out_.size() - marker.size() : 0);
        int left =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            return false;
        if (!readSome(left)) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)))
                return false;
        }
    }
    return true;
}

void PtyProgram::drain(int quietMs, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end && readSome(quietMs)) {
    }
}

std::chrono::steady_clock::time_point PtyProgram::lastByte(int quietMs, int timeoutMs)
{
    auto last = std::chrono::steady_clock::now();
    auto end = last + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end && readSome(quietMs))
        last = std::chrono::steady_clock::now();
    return last;
}

void PtyProgram::send(const std::string& bytes)
{
    if (write(fd_, bytes.data(), bytes.size()) < 0) {
    }
}

// Returns the raw wait status, so an exit code of 1 comes back as 256, and 0 when there is no
// child left to wait for.
int PtyProgram::finish(int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (pid_ > 0) {
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            break;
        }
        if (std::chrono::steady_clock::now() > end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            break;
        }
        readSome(10);  // keep the terminal drained so it can exit
    }
    return status;
}

// Sums every line starting with name; atol skips the padding and stops at the unit. An unreadable
// file gives 0.
static long FieldKb(const std::string& path, const char* name)
{
    std::ifstream in(path);
    long total = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name, 0) == 0)
            total += std::atol(line.c_str() + std::strlen(name));
    return total;
}

long PeakRssKb(pid_t pid) { return FieldKb("/proc/" + std::to_string(pid) + "/status", "VmHWM:"); }

long PrivateKb(pid_t pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/smaps_rollup";
    return FieldKb(path, "Private_Clean:") + FieldKb(path, "Private_Dirty:");
}

}  // namespace bench
