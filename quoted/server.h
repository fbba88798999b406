// The quote service's HTTP/1.1 server on libmicrohttpd.
#pragma once

#include "feed.h"
#include "market.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct MHD_Daemon;

namespace quoted {

struct ServerConfig {
    std::string listen = "127.0.0.1";
    uint16_t port = 0;     // 0: a free port
    unsigned threads = 0;  // 0: one per core the process may run on
    // Connections served at once; a connection past them is answered 503
    // and closed as soon as it comes, so no client waits unanswered.
    unsigned connectionLimit = 2048;
    size_t connectionMemory = 8 * 1024;  // per connection: request line, headers, reply headers
    unsigned idleTimeout = 30;           // seconds
    bool verbose = false;                // a line per connection and request on stderr
};

// The cores this process may run on (its affinity), at least 1.
unsigned usableCores();

class Server {
public:
    // clock gives the time quotes are made for; each request is answered
    // from the market the feed holds when it arrives.
    Server(const MarketFeed& market, std::function<time_t()> clock);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool start(const ServerConfig& config, std::string& error);
    void stop();
    uint16_t port() const { return port_; }
    // The connection cap in force (lowered when the descriptors allowed do
    // not reach the one asked for) and the threads serving.
    unsigned connectionLimit() const { return config_.connectionLimit; }
    unsigned threads() const { return config_.threads; }

    // For the daemon's callbacks.
    struct Handlers;

private:
    const MarketFeed& market_;
    std::function<time_t()> clock_;
    ServerConfig config_;
    void acceptLoop();
    void refuse(int fd);

    MHD_Daemon* daemon_ = nullptr;
    uint16_t port_ = 0;
    int listen_ = -1;
    int wake_ = -1;   // an eventfd that ends the accept loop
    int spare_ = -1;  // a descriptor kept to refuse with when none is left
    std::thread acceptor_;
    // Connections handed to the daemon and not closed yet.
    std::atomic<unsigned> connections_{0};
    std::mutex logMutex_;
    std::string lastLog_;
};

}  // namespace quoted
