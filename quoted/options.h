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
    std::optional<time_t> fixedTime;
    bool exitOnStdinEof = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
};

// false with a message on a bad command line.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);
std::string usage();

}  // namespace quoted
