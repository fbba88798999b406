// The command line of zeb-quoted.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace quoted {

// One source of quotes as the command line gives it.
struct SourceOption {
    std::string option;  // "--market", "--market-csv", "--market-command"
    std::string value;   // the file or the command line
    std::string symbol;  // --symbol for a --market-csv; "" for none
};

struct Options {
    std::string listen = "127.0.0.1";
    uint16_t port = 0;
    uint64_t seed = 1;
    // In the order given; none: the simulated market.
    std::vector<SourceOption> sources;
    unsigned every = 60;         // seconds between runs of the market command
    unsigned timeLimit = 20;     // seconds a run may take
    unsigned staleAfter = 0;     // seconds; 0: quotes never go stale
    std::string history;         // --history DIR; "" for none
    unsigned historyDays = 400;
    unsigned historyMaxMb = 100;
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
