// The test driver's process handling and request protocol.
#include "support/driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace zebtest {

namespace fs = std::filesystem;

// Runs the zeb program as a child process and drives it by text lines over two pipes. The
// constructor builds a clean environment, forks, and waits for a first reply. After that request()
// writes one line and readReply() collects the answer, and the input and state methods are thin
// wrappers that format a request or parse its data lines. send() leaves its reply unread and
// counts it in owed_, and settle() collects those replies later. buffer_ carries bytes from one
// reply to the next, and running_ turns false once the child has been reaped.
std::string buildDir()
{
    const char* d = std::getenv("ZEB_BUILD_DIR");
    // The environment wins over the path compiled in; a variable set to an empty string still
    // counts as set.
    return d ? d : ZEB_TEST_BUILD_DIR;
}

std::string sourceDir()
{
    const char* d = std::getenv("ZEB_SOURCE_DIR");
    return d ? d : ZEB_TEST_SOURCE_DIR;
}

std::string readHive(const std::string& deviceDir) { return readFile(deviceDir + "/Windows/registry"); }

int ListSnapshot::columnIndex(const std::string& header) const
{
    // With two columns of the same header the first one is found.
    for (size_t i = 0; i < columns.size(); i++)
        if (columns[i].header == header)
            return int(i);
    return -1;
}

std::vector<std::string> ListSnapshot::headers() const
{
    std::vector<std::string> h;
    for (const auto& c : columns)
        h.push_back(c.header);
    return h;
}

std::string ListSnapshot::cell(int row, const std::string& header) const
{
    int c = columnIndex(header);
    if (c < 0 || row < 0 || size_t(row) >= rows.size() || size_t(c) >= rows[size_t(row)].cells.size())
        return "<none>";
    return rows[size_t(row)].cells[size_t(c)];
}

// ---------------------------------------------------------------- process

Zeb::Zeb(Options o)
{
    // Only a directory made here is owned and later deleted. One passed in outlives the object, so
    // a second Zeb can start on the same device.
    if (o.deviceDir.empty()) {
        ownDir_ = new TempDir;
        deviceDir_ = ownDir_->path();
    } else {
        deviceDir_ = o.deviceDir;
    }
    // The log lies beside the device directory, not in it, so the program's own file tree stays
    // free of it: for /tmp/d it is /tmp/d/../d.stderr.
    stderrPath_ = deviceDir_ + "/../" + fs::path(deviceDir_).filename().string() + ".stderr";
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    std::string exe = buildDir() + "/zeb";
    // execve gets just this list, so nothing else from the test's own environment reaches the
    // program.
    std::vector<std::string> env = {
        "ZEB_BACKEND=headless",
        "ZEB_DEVICE_DIR=" + deviceDir_,
        "ZEB_SCREEN=" + std::to_string(o.cols) + "x" + std::to_string(o.rows),
        "ZEB_CLOCK=" + o.clock,
        "ZEB_QUOTE_SERVER=" + o.quoteServer,
        "BROWSER=true",
    };
    // An extra variable of the same name takes the place of a kept one.
    auto given = [&](const std::string& name) {
        return std::any_of(o.env.begin(), o.env.end(),
                           [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
    };
    for (const char* keep : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LANG"})
        if (const char* v = std::getenv(keep); v && !given(keep))
            env.push_back(std::string(keep) + "=" + v);
    // An extra NAME=VALUE takes the place of a default one of that name.
    for (const auto& e : o.env) {
        // The name keeps its "=", so "ZEB_CLOCK=x" replaces "ZEB_CLOCK=..." but not a longer name
        // that starts the same way.
        std::string name = e.substr(0, e.find('=') + 1);
        std::erase_if(env, [&](const std::string& d) { return d.rfind(name, 0) == 0; });
        env.push_back(e);
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        int err = open(stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0)
            dup2(err, 2);
        // The child must not keep the parent's pipe ends. Holding the write end of its own input,
        // it would not see end of file when the parent closes in_.
        for (int fd = 3; fd < 256; fd++)
            close(fd);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {exe.data(), nullptr};
        execve(exe.c_str(), argv, envp.data());
        // Reached only if execve fails. _exit skips the exit handlers and buffered output copied
        // from the test process; the parent sees end of file and exit code 127.
        _exit(127);
    }
    // While the parent held the child's write end open, reading out_ would not reach end of file
    // after the child has ended.
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    // Writing to a program that has ended then fails with EPIPE, which request() handles, instead
    // of killing the test process.
    signal(SIGPIPE, SIG_IGN);
    // Must be set before readReply(), which otherwise reports "ended" without reading.
    running_ = true;
    // The program answers once it is first idle, or ends.
    std::vector<std::string> data;
    std::string status;
    // A program that ends during start-up is no failure here; the test can look at exitCode().
    if (readReply(data, status) && status != "ok")
        ADD_FAILURE() << "start-up: " << status;
}

Zeb::~Zeb()
{
    if (in_ >= 0)
        close(in_);
    in_ = -1;
    if (pid_ > 0 && running_) {
        // Closing the requests ends the program; a hung one is killed.
        for (int i = 0; i < 200 && running_; i++) {
            int st;
            pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                running_ = false;
                break;
            }
            usleep(10000);
        }
        if (running_) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            ADD_FAILURE() << "zeb did not end when its driver went away";
        }
    }
    if (out_ >= 0)
        close(out_);
    std::error_code ec;
    // Removed before the device directory, since the path runs through that directory and "..".
    // The error code keeps a missing file from throwing in the destructor.
    fs::remove(stderrPath_, ec);
    delete ownDir_;
}

std::string Zeb::path(const std::string& devicePath) const
{
    // "\Windows\registry" and "Windows\registry" both become "/Windows/registry" under the device
    // directory.
    std::string p = devicePath;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    if (!p.empty() && p[0] != '/')
        p = "/" + p;
    return deviceDir_ + p;
}

bool Zeb::readReply(std::vector<std::string>& data, std::string& status)
{
    // Reads one reply: data lines marked with a leading "|", then a status line without it. "|a",
    // "|b", "ok" gives data {"a", "b"} and status "ok". False means the program has ended or was
    // killed for not answering.
    data.clear();
    const int timeoutMs = 30000;
    for (;;) {
        size_t nl;
        // Whole lines already received are used up before more is read. A partial line, or the
        // start of the next reply, stays in buffer_.
        while ((nl = buffer_.find('\n')) != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            if (!line.empty() && line[0] == '|') {
                data.push_back(line.substr(1));
            } else {
                status = line;
                return true;
            }
        }
        if (!running_ || out_ < 0) {
            status = "ended";
            return false;
        }
        // The limit applies to each wait for output, not to the whole reply.
        pollfd p{out_, POLLIN, 0};
        int r = poll(&p, 1, timeoutMs);
        if (r == 0) {
            ADD_FAILURE() << "zeb did not answer within " << timeoutMs << " ms";
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &exitCode_, 0);
            // Overwrites the raw wait status, so a timeout reads as -1 like an end by signal.
            exitCode_ = -1;
            running_ = false;
            status = "timeout";
            return false;
        }
        char buf[65536];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file means the program is gone, so the wait collects its exit code; an end by
        // signal becomes -1.
        if (n <= 0) {
            int st = 0;
            waitpid(pid_, &st, 0);
            exitCode_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            running_ = false;
            status = "ended";
            return false;
        }
        buffer_.append(buf, size_t(n));
    }
}

std::vector<std::string> Zeb::request(const std::string& line)
{
    std::vector<std::string> data;
    if (!running_)
        return data;
    // The newline ends the request, so the line itself must not hold one.
    std::string l = line + "\n";
    if (write(in_, l.data(), l.size()) != ssize_t(l.size())) {
        std::string ignored;
        readReply(data, ignored);  // collects the exit
        return data;
    }
    std::string status;
    // Only an "err" status fails the test here. An ended program just yields the data read so far,
    // and readReply() has already reported a timeout.
    if (readReply(data, status) && status.rfind("err", 0) == 0)
        ADD_FAILURE() << "request \"" << line << "\": " << status;
    return data;
}

void Zeb::send(const std::string& line)
{
    std::string l = line + "\n";
    // Counts only lines written whole, so settle() does not wait for a reply to a request that was
    // not sent.
    if (running_ && write(in_, l.data(), l.size()) == ssize_t(l.size()))
        owed_++;
}

void Zeb::settle()
{
    for (; owed_ > 0; owed_--) {
        std::vector<std::string> data;
        std::string status;
        if (!readReply(data, status)) {
            // No more replies can come once the program has ended.
            owed_ = 0;
            return;
        }
        if (status.rfind("err", 0) == 0)
            ADD_FAILURE() << "sent request: " << status;
    }
}

int Zeb::exitCode()
{
    if (running_) {
        // End of file on its input tells the program to finish. Setting in_ to -1 keeps the
        // destructor from closing the descriptor twice.
        if (in_ >= 0) {
            close(in_);
            in_ = -1;
        }
        std::vector<std::string> d;
        std::string s;
        // Discards the remaining replies until readReply() meets the end and stores the exit code.
        while (running_ && readReply(d, s)) {
        }
    }
    return exitCode_;
}

void Zeb::kill()
{
    if (!running_)
        return;
    ::kill(pid_, SIGKILL);
    // Once this returns the process is gone and can no longer change the device's files.
    waitpid(pid_, nullptr, 0);
    running_ = false;
    exitCode_ = -1;
    owed_ = 0;
}

std::string Zeb::stderrText() const { return readFile(stderrPath_); }

static std::string join(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines)
        s += l + "\n";
    return s;
}

void Zeb::key(const std::string& names) { request("key " + names); }
void Zeb::type(const std::string& text) { request("type " + text); }
void Zeb::tap(int col, int row) { request("tap " + std::to_string(col) + " " + std::to_string(row)); }
void Zeb::drag(int c1, int r1, int c2, int r2)
{
    request("drag " + std::to_string(c1) + " " + std::to_string(r1) + " " + std::to_string(c2) + " " +
            std::to_string(r2));
}
void Zeb::command(int id) { request("command " + std::to_string(id)); }
void Zeb::post(unsigned message, long long w, long long l)
{
    request("post " + std::to_string(message) + " " + std::to_string(w) + " " + std::to_string(l));
}
// Moves the clock on from its present time, as "clock +1500", whereas setClock() gives a time
// outright.
void Zeb::advance(int64_t ms) { request("clock +" + std::to_string(ms)); }
void Zeb::setClock(const std::string& t) { request("clock set " + t); }
void Zeb::resize(int cols, int rows) { request("resize " + std::to_string(cols) + " " + std::to_string(rows)); }
void Zeb::activate(bool active) { request(active ? "activate" : "deactivate"); }
void Zeb::answer(const std::vector<std::string>& answers)
{
    // {"ok", "cancel"} is sent as "answer ok cancel".
    std::string l = "answer";
    for (const auto& a : answers)
        l += " " + a;
    request(l);
}

std::string Zeb::screen() { return join(request("screen")); }
std::string Zeb::title()
{
    auto d = request("title");
    return d.empty() ? "" : d[0];
}
std::string Zeb::button()
{
    auto d = request("button");
    return d.empty() ? "" : d[0];
}
std::string Zeb::windows() { return join(request("windows")); }
std::vector<std::string> Zeb::events() { return request("events"); }

std::vector<MessageBoxRecord> Zeb::boxes()
{
    std::vector<MessageBoxRecord> out;
    for (const auto& line : request("boxes")) {
        MessageBoxRecord r;
        std::vector<std::string> parts;
        size_t start = 0, bar;
        while ((bar = line.find('|', start)) != std::string::npos) {
            parts.push_back(line.substr(start, bar - start));
            start = bar + 1;
        }
        parts.push_back(line.substr(start));
        // The text may hold "|": caption first, type and answer last.
        if (parts.size() < 4)
            continue;
        r.caption = parts.front();
        r.answer = parts.back();
        r.type = parts[parts.size() - 2];
        // For "Cap|a|b|T|ok" the parts 1 and 2 are joined again to the text "a|b". Writing i + 2 <
        // size avoids subtracting from an unsigned size.
        for (size_t i = 1; i + 2 < parts.size(); i++)
            r.text += (i > 1 ? "|" : "") + parts[i];
        out.push_back(r);
    }
    return out;
}

static std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> f;
    std::string cur;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (c == '\t') {
            f.push_back(cur);
            cur.clear();
        } else if (c == '\\' && i + 1 < line.size()) {
            // A backslash takes the next character with it: "\t" and "\n" stand for tab and
            // newline, and any other character stands for itself, so a cell may hold a tab without
            // being split.
            char n = line[++i];
            cur += n == 't' ? '\t' : n == 'n' ? '\n' : n;
        } else {
            cur += c;
        }
    }
    // The last field has no tab after it; pushing it here also means even an empty line gives one
    // field, so list() can read f[0].
    f.push_back(cur);
    return f;
}

// The list view describes itself in tab-separated lines: a "col" line per
// column in insertion order (number, display position, width, format,
// sub-item, header) and a "row" line per item in list order (index, state,
// image, parameter, then the cell of each column).
ListSnapshot Zeb::list(int id)
{
    ListSnapshot s;
    std::vector<std::pair<int, int>> positions;
    for (const auto& line : request("list " + std::to_string(id))) {
        auto f = splitTabs(line);
        if (f[0] == "col" && f.size() >= 7) {
            ListColumn c;
            c.width = std::atoi(f[3].c_str());
            c.format = f[4];
            c.header = f[6];
            s.columns.push_back(c);
            // Pairs the display position with the column's index in s.columns.
            positions.push_back({std::atoi(f[2].c_str()), int(s.columns.size()) - 1});
        } else if (f[0] == "row" && f.size() >= 5) {
            ListRow r;
            r.focused = f[2].find('f') != std::string::npos;
            r.selected = f[2].find('s') != std::string::npos;
            r.image = std::atoi(f[3].c_str());
            r.param = std::atoll(f[4].c_str());
            // Cells start at the sixth field; a row line of just five has none.
            r.cells.assign(f.begin() + 5, f.end());
            s.rows.push_back(r);
        }
    }
    // Sorting by position gives the display order: positions 2, 0, 1 for columns 0, 1, 2 become
    // the order {1, 2, 0}.
    std::sort(positions.begin(), positions.end());
    for (auto& p : positions)
        s.order.push_back(p.second);
    // Short rows are filled with empty cells, so each column number is a valid index into a row's
    // cells.
    for (auto& r : s.rows)
        if (r.cells.size() < s.columns.size())
            r.cells.resize(s.columns.size());
    return s;
}

}  // namespace zebtest
