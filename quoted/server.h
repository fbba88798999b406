// The quote service's HTTP/1.1 server on libmicrohttpd.
#pragma once

#include "market.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

struct MHD_Daemon;

namespace quoted {

struct ServerConfig {
    std::string listen = "127.0.0.1";
    uint16_t port = 0;               // 0: a free port
    unsigned connectionLimit = 64;
    size_t connectionMemory = 32 * 1024;  // per connection: request line, headers, reply headers
    unsigned idleTimeout = 30;       // seconds
    bool verbose = false;            // a line per connection and request on stderr
};

class Server {
public:
    // clock gives the time quotes are made for.
    Server(const Market& market, std::function<time_t()> clock);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool start(const ServerConfig& config, std::string& error);
    void stop();
    uint16_t port() const { return port_; }

    // For the daemon's callbacks.
    struct Handlers;

private:
    const Market& market_;
    std::function<time_t()> clock_;
    ServerConfig config_;
    MHD_Daemon* daemon_ = nullptr;
    uint16_t port_ = 0;
    std::string lastLog_;
};

}  // namespace quoted
