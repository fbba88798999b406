// The bundled quote service. zeb-quoted runs as a child with a pipe on its
// standard input that only this process holds: it ends at our stop, and by
// itself when we die without one, so it never outlives the program. Its
// standard error goes nowhere, as the terminal is the program's.
#include "quote_service.h"

#include "core.h"
#include "services.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dev {

namespace {

constexpr int kStartTimeoutMs = 5000;
constexpr int kStopTimeoutMs = 2000;

bool serviceWanted = false;  // asked for, not spawned yet
pid_t servicePid = -1;
int serviceInput = -1;     // write end of its standard input
int servicePortLine = -1;  // read end of its standard output, until its port is read

// The first line of fd, within the time left.
bool readLine(int fd, std::string& line, int timeoutMs)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1)
            return false;
        if (c == '\n')
            return true;
        if (line.size() > 16)
            return false;
        line += c;
    }
}

bool waitFor(pid_t pid, int timeoutMs)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        usleep(10000);
    }
}

void closeFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}  // namespace

bool startQuoteService(std::string* why)
{
    if (servicePid > 0 || serviceWanted)
        return true;
    const std::string program = config().programDir + "/zeb-quoted";
    if (access(program.c_str(), X_OK) != 0) {
        if (why)
            *why = program + ": " + std::strerror(errno);
        return false;
    }
    serviceWanted = true;
    return true;
}

bool quoteServiceWanted() { return serviceWanted; }

void spawnWantedQuoteService()
{
    if (!serviceWanted)
        return;
    serviceWanted = false;
    const std::string program = config().programDir + "/zeb-quoted";
    auto fail = [&program](const std::string& reason) {
        logDiagnostic("cannot start the bundled quote service " + program + ": " + reason);
    };

    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0)
        return fail(std::strerror(errno));
    if (pipe2(output, O_CLOEXEC) != 0) {
        int e = errno;
        close(input[0]);
        close(input[1]);
        return fail(std::strerror(e));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // Its own process group keeps the terminal's signals away from it; a
    // clean signal state whatever the device has blocked or ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    // One device asks little of it: two threads, not one per core.
    std::vector<std::string> args = {program,     "--port",    "0", "--listen",
                                     "127.0.0.1", "--threads", "2", "--exit-on-stdin-eof"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(input[0]);
    close(output[1]);
    if (rc != 0) {
        close(input[1]);
        close(output[0]);
        return fail(std::strerror(rc));
    }

    // The port line is read when the first request needs it, so the first
    // frame does not wait for the service to come up.
    servicePid = pid;
    serviceInput = input[1];
    servicePortLine = output[0];
}

const std::string& quoteServer()
{
    spawnWantedQuoteService();
    if (servicePortLine < 0)
        return config().quoteServer;
    std::string line;
    bool ok = readLine(servicePortLine, line, kStartTimeoutMs);
    closeFd(servicePortLine);
    char* end = nullptr;
    long port = ok ? std::strtol(line.c_str(), &end, 10) : 0;
    if (!ok || end == line.c_str() || *end != 0 || port <= 0 || port > 65535) {
        logDiagnostic("the bundled quote service " + config().programDir +
                      "/zeb-quoted did not report its port; quotes cannot be fetched");
        stopQuoteService();
        // An address that refuses at once, so requests fail as when no
        // service runs, instead of resolving the program's host names.
        config().quoteServer = "127.0.0.1:9";
        return config().quoteServer;
    }
    config().quoteServer = "127.0.0.1:" + std::to_string(port);
    return config().quoteServer;
}

void stopQuoteService()
{
    serviceWanted = false;
    closeFd(servicePortLine);
    if (servicePid <= 0)
        return;
    closeFd(serviceInput);
    kill(servicePid, SIGTERM);
    if (!waitFor(servicePid, kStopTimeoutMs)) {
        kill(servicePid, SIGKILL);
        waitFor(servicePid, kStopTimeoutMs);
    }
    servicePid = -1;
}

}  // namespace dev
