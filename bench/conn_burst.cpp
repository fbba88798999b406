// Many devices at once: opens N connections to a server as fast as it can,
// each asking one request as soon as it is connected, and tells how each
// ended and how long it took from its connect() on, which is what wrk
// cannot see (a connection left in the listen queue, a SYN dropped and
// sent again). Answered connections are held open until every one has
// ended, so that they occupy the server's places as long-lived devices do.
//
//   conn_burst PORT CLIENTS [TARGET] [GUARD_SECONDS]
//
// Prints one line: clients, answered 2xx, answered 503, other statuses,
// closed without an answer, connect errors, still waiting at the guard,
// the slowest in ms, how many took more than 2 s.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum Outcome { Waiting, Ok, Busy, Other, Closed, ConnectError };

struct Client {
    int fd = -1;
    Clock::time_point start;
    double ms = 0;
    Outcome outcome = Waiting;
    bool sent = false;
    std::string reply;
};

// The status of a complete reply, 0 while it is not complete yet.
int Status(const std::string& reply)
{
    const size_t end = reply.find("\r\n\r\n");
    if (end == std::string::npos || reply.size() < 12)
        return 0;
    size_t length = 0;
    const char* cl = strcasestr(reply.c_str(), "\r\ncontent-length:");
    if (cl != nullptr && size_t(cl - reply.c_str()) < end)
        length = std::strtoul(cl + 17, nullptr, 10);
    if (reply.size() < end + 4 + length)
        return 0;
    return std::atoi(reply.c_str() + 9);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: conn_burst PORT CLIENTS [TARGET] [GUARD_SECONDS]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    const std::string target = argc > 3 ? argv[3] : "/d/quotes.csv?s=%22MSFT%22&f=sl1";
    const double guard = argc > 4 ? std::atof(argv[4]) : 20;
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    if (rlim_t(count) + 16 > files.rlim_cur) {
        fprintf(stderr, "conn_burst: %d clients need more descriptors than the %lu allowed\n", count,
                (unsigned long)files.rlim_cur);
        return 2;
    }

    const int ep = epoll_create1(EPOLL_CLOEXEC);
    std::vector<Client> clients(static_cast<size_t>(count));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size_t open = 0;
    auto finish = [&](Client& c, Outcome o) {
        c.outcome = o;
        c.ms = std::chrono::duration<double, std::milli>(Clock::now() - c.start).count();
        open--;
        if (o != Ok) {
            close(c.fd);
            c.fd = -1;
        } else {
            epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
        }
    };
    std::vector<epoll_event> events(1024);
    // Handles what has come, waiting at most ms for it.
    auto handle = [&](int ms) {
        const int n = epoll_wait(ep, events.data(), int(events.size()), ms);
        for (int k = 0; k < n; k++) {
            Client& c = clients[events[size_t(k)].data.u64];
            if (c.outcome != Waiting)
                continue;
            const uint32_t ev = events[size_t(k)].events;
            if (!c.sent && (ev & EPOLLOUT)) {
                int error = 0;
                socklen_t len = sizeof error;
                getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &len);
                if (error != 0) {
                    finish(c, ConnectError);
                    continue;
                }
                c.sent = true;
                send(c.fd, request.data(), request.size(), MSG_NOSIGNAL);
                epoll_event e{};
                e.events = EPOLLIN | EPOLLRDHUP;
                e.data.u64 = events[size_t(k)].data.u64;
                epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &e);
            }
            if (ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                char buf[16384];
                ssize_t got;
                while ((got = recv(c.fd, buf, sizeof buf, 0)) > 0)
                    c.reply.append(buf, size_t(got));
                const int status = Status(c.reply);
                if (status >= 200 && status < 300)
                    finish(c, Ok);
                else if (status == 503)
                    finish(c, Busy);
                else if (status != 0)
                    finish(c, Other);
                else if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                    finish(c, c.sent ? Closed : ConnectError);
            }
        }
    };

    // Each connect() on loopback does the whole handshake, so the early
    // ones are looked after while the later ones are made.
    for (size_t i = 0; i < clients.size(); i++) {
        Client& c = clients[i];
        c.start = Clock::now();
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        open++;
        if (c.fd < 0) {
            finish(c, ConnectError);
            continue;
        }
        if (connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
            finish(c, ConnectError);
            continue;
        }
        epoll_event e{};
        e.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
        e.data.u64 = i;
        epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &e);
        if (i % 32 == 31)
            handle(0);
    }
    const auto until = Clock::now() + std::chrono::duration<double>(guard);
    while (open > 0 && Clock::now() < until)
        handle(100);

    int tally[6] = {};
    double slowest = 0;
    int late = 0;
    for (Client& c : clients) {
        if (c.outcome == Waiting)
            c.ms = guard * 1000;
        tally[c.outcome]++;
        if (c.ms > slowest)
            slowest = c.ms;
        if (c.ms > 2000)
            late++;
        if (c.fd >= 0)
            close(c.fd);
    }
    printf("clients %d ok %d busy %d other %d closed %d connect-errors %d waiting %d slowest-ms %.0f past-2s %d\n", count,
           tally[Ok], tally[Busy], tally[Other], tally[Closed], tally[ConnectError], tally[Waiting], slowest, late);
    return 0;
}
