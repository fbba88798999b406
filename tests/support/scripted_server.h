// A loopback HTTP server whose every connection runs a script of the
// test's: it reads request heads and answers them however the test needs
// (slowly, cut, never). Shared by the unit and the integration tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zebtest {

// One accepted connection of the scripted server, as its script sees it.
// Every wait ends when the client goes away or the test is over.
class Peer {
public:
    Peer(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}

    // Reads the next request head; false when the client went away.
    bool readHead()
    {
        size_t end;
        while ((end = in_.find("\r\n\r\n")) == std::string::npos) {
            if (!readable())
                return false;
            char buf[4096];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            in_.append(buf, size_t(n));
        }
        head_ = in_.substr(0, end);
        in_.erase(0, end + 4);
        return true;
    }

    // The last request head read, without its blank line.
    const std::string& head() const { return head_; }

    // The symbols the last request asked for, as it spelt them.
    std::vector<std::string> symbols() const
    {
        std::vector<std::string> out;
        size_t start = head_.find("s=\"");
        size_t end = start == std::string::npos ? start : head_.find('"', start + 3);
        if (end == std::string::npos)
            return out;
        std::istringstream list(head_.substr(start + 3, end - start - 3));
        std::string s;
        while (std::getline(list, s, ','))
            out.push_back(s);
        return out;
    }

    bool send(const std::string& bytes)
    {
        for (size_t sent = 0; sent < bytes.size();) {
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        return true;
    }

    // Sends the bytes one at a time with a pause before each.
    bool drip(const std::string& bytes, int pauseMs)
    {
        for (char c : bytes) {
            if (!pause(pauseMs) || !send(std::string(1, c)))
                return false;
        }
        return true;
    }

    // Waits for the given time; false when the client went away first.
    bool pause(int ms)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (stop_ || (poll(&p, 1, 10) > 0 && peekGone()))
                return false;
        }
        return true;
    }

    // Keeps the connection open, saying nothing, until the client goes.
    void hold()
    {
        while (pause(1000)) {
        }
    }

    // Ends the connection with a reset rather than a close.
    void reset()
    {
        linger l{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }

private:
    bool readable()
    {
        for (;;) {
            if (stop_)
                return false;
            pollfd p{fd_, POLLIN, 0};
            int r = poll(&p, 1, 50);
            if (r > 0)
                return true;
            if (r < 0)
                return false;
        }
    }
    // Readable with nothing to read: the client closed its end. Bytes it
    // sent (the next request) are left for readHead.
    bool peekGone()
    {
        char c;
        ssize_t n = recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    int fd_;
    const std::atomic<bool>& stop_;
    std::string in_;
    std::string head_;
};

using Script = std::function<void(Peer&)>;

// A loopback HTTP server whose every connection runs the test's script.
class ScriptedServer {
public:
    // On a loopback address and port of the test's choice, or any free
    // port; listening() tells whether it could.
    explicit ScriptedServer(Script script, const std::string& address = "127.0.0.1", int port = 0)
        : script_(std::move(script)), address_(address)
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
            bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 8) != 0)
            return;
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { run(); });
    }
    ~ScriptedServer()
    {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        if (acceptor_.joinable())
            acceptor_.join();
        close(listener_);
        for (std::thread& t : peers_)
            t.join();
    }
    bool listening() const { return port_ != 0; }
    int port() const { return port_; }
    std::string server() const { return address_ + ":" + std::to_string(port_); }

private:
    void run()
    {
        for (;;) {
            int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0 || stop_) {
                if (fd >= 0)
                    close(fd);
                return;
            }
            peers_.emplace_back([this, fd] {
                Peer peer(fd, stop_);
                script_(peer);
                close(fd);
            });
        }
    }

    Script script_;
    std::string address_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> peers_;  // only the acceptor adds, only the destructor joins
};

}  // namespace zebtest
