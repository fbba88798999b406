// The command line of zeb-quoted.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace quoted {

struct Options {
    std::string listen = "127.0.0.1";
    uint16_t port = 0;
    uint64_t seed = 1;
    std::string market = "sim";  // "sim" or a file
    std::string marketCommand;   // a command line; empty for none
    std::string marketMqtt;      // mqtt://HOST:PORT/PREFIX; empty for none
    unsigned every = 60;         // seconds between runs of the market command
    unsigned timeLimit = 20;     // seconds a run may take
    unsigned staleAfter = 0;     // seconds; 0: quotes never go stale
    std::optional<time_t> fixedTime;
    unsigned maxConnections = 2048;  // answered; more get 503 until some close
    unsigned threads = 0;            // 0: one per core the service may run on
    bool exitOnStdinEof = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
};

// false with a message on a bad command line.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);
std::string usage();
std::string versionText();

}  // namespace quoted
