// A real zeb-quoted for the tests: started from the build directory with
// pipes on its standard streams, its port read from the first line it
// prints, stopped with SIGTERM.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace zebtest {

// How long a test waits for what must come, in milliseconds: only a hang
// takes this long, however loaded the machine is.
inline constexpr int kPatientMs = 30000;

class QuotedProcess {
public:
    static std::string binary()
    {
        const char* dir = std::getenv("ZEB_BUILD_DIR");
        return std::string(dir ? dir : ".") + "/zeb-quoted";
    }

    QuotedProcess() = default;
    QuotedProcess(const QuotedProcess&) = delete;
    QuotedProcess& operator=(const QuotedProcess&) = delete;
    ~QuotedProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        closeFd(in_);
        closeFd(out_);
        closeFd(err_);
    }

    // Starts it; with a port line expected, waits for it (kPatientMs at
    // most).
    bool start(const std::vector<std::string>& args, bool expectPort = true)
    {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> all{binary()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        if (!expectPort)
            return true;
        std::string line;
        if (readLine(out_, line, kPatientMs) && (port_ = std::atoi(line.c_str())) > 0)
            return true;
        // Why, for the failing test's output: what the service said.
        std::fprintf(stderr, "zeb-quoted told no port (\"%s\"); on standard error it said:\n%s\n", line.c_str(),
                     readAll(true, 1000).c_str());
        return false;
    }

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void closeStdin() { closeFd(in_); }

    // Waits for the exit (ms at most); the exit status, or -1 on time-out,
    // 128 + n for a signal.
    int wait(int ms)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (pid_ > 0) {
            int status = 0;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > until)
                return -1;
            usleep(5000);
        }
        return -1;
    }

    int stop(int signal = SIGTERM)
    {
        if (pid_ > 0)
            kill(pid_, signal);
        return wait(kPatientMs);
    }

    std::string readAll(bool fromStderr, int ms = 2000)
    {
        int fd = fromStderr ? err_ : out_;
        std::string text;
        char buf[4096];
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (fd >= 0 && std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            text.append(buf, size_t(n));
        }
        return text;
    }

private:
    static void closeFd(int& fd)
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

    static bool readLine(int fd, std::string& line, int ms)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char c;
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            if (read(fd, &c, 1) != 1)
                return false;
            if (c == '\n')
                return true;
            line += c;
        }
        return false;
    }

    pid_t pid_ = -1;
    int port_ = 0;
    int in_ = -1, out_ = -1, err_ = -1;
};

}  // namespace zebtest
