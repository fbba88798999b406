// zeb-quoted: the quote service Zeb talks to, as its own process.
#include "feed.h"
#include "history.h"
#include "market.h"
#include "mqtt_market.h"
#include "options.h"
#include "server.h"
#include "sources.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// Runs the service from its arguments to its orderly stop. Options and commands are checked first,
// then signals are blocked, the market is filled from its sources or simulated, and only then does
// the server start and its port go to stdout. From there the main thread just waits in poll for a
// stop signal or, when asked, the end of stdin. The exit status is 2 for arguments that cannot be
// used, 1 when something fails to start, and 0 for help, version and a normal stop.
int main(int argc, char** argv)
{
    using namespace quoted;

    Options options;
    std::string error;
    if (!parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        fprintf(stderr, "zeb-quoted: %s\nTry \"zeb-quoted --help\".\n", error.c_str());
        return 2;
    }
    if (options.help) {
        fputs(usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        fputs(versionText().c_str(), stdout);
        return 0;
    }
    // Split here, before anything is started, so that a malformed command ends as a usage error
    // with status 2.
    std::vector<std::vector<std::string>> commands;
    for (const SourceOption& s : options.sources) {
        if (s.option != "--market-command")
            continue;
        commands.emplace_back();
        if (!splitCommand(s.value, commands.back(), error)) {
            fprintf(stderr, "zeb-quoted: %s\nTry \"zeb-quoted --help\".\n", error.c_str());
            return 2;
        }
    }

    // Many connections want many descriptors: as many as we are allowed.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    // Signals are taken through a descriptor; blocked before the daemon's
    // thread starts, so that thread never receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // With SIGPIPE ignored, writing to a connection the client has closed fails with EPIPE instead
    // of ending the process.
    signal(SIGPIPE, SIG_IGN);
    int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signals < 0) {
        perror("zeb-quoted: signalfd");
        return 1;
    }

    std::function<time_t()> clock = [] { return time(nullptr); };
    // One clock goes to the sources, the history and the server, so a fixed time holds for all of
    // them alike.
    if (options.fixedTime) {
        time_t fixed = *options.fixedTime;
        clock = [fixed] { return fixed; };
    }

    // The sources load before the port is told, so the first request
    // finds a market (a command's first run may still be under way: until
    // it has printed, its quotes are N/A).
    MarketFeed feed;
    FeedConfig feedConfig{time_t(options.staleAfter), options.verbose, clock, {}};
    // A fed market keeps what it served, in memory for its pages and in
    // --history DIR when asked.
    std::shared_ptr<History> history;
    // Without sources the pointer stays null and nothing is recorded.
    if (!options.sources.empty()) {
        // The option is in units of 2^20 bytes: 100 becomes 104857600. It is widened before the
        // shift so that large values do not overflow.
        History::Limits limits{options.historyDays, uint64_t(options.historyMaxMb) << 20};
        history = std::make_shared<History>(options.history, limits, options.verbose);
        if (!history->open(clock(), error)) {
            fprintf(stderr, "zeb-quoted: %s\n", error.c_str());
            return 1;
        }
    }
    SourceList sources(feed, time_t(options.staleAfter), clock, history);
    // Counts the command sources alone. Both loops go through options.sources in the same order,
    // so the n-th one met here belongs to the n-th entry of commands.
    size_t command = 0;
    for (const SourceOption& s : options.sources) {
        if (s.option == "--market")
            sources.add(makeFileSource(s.value, feedConfig));
        else if (s.option == "--market-csv")
            sources.add(makeCsvSource(s.value, s.symbol, feedConfig));
        else if (s.option == "--market-command")
            sources.add(makeCommandSource(commands[command++], feedConfig, int(options.every), int(options.timeLimit)));
        else if (s.option == "--market-mqtt") {
            MqttAddress address;
            parseMqttUrl(s.value, address, error);
            sources.add(makeMqttSource(address, feedConfig));
        }
    }
    if (sources.size() == 0) {
        feed.publish(withStaleLimit(makeSimMarket(options.seed), time_t(options.staleAfter)));
    } else {
        // The first load must succeed before start is called; a failure here ends the process
        // before any port is opened.
        if (!sources.loadFirst(error)) {
            fprintf(stderr, "zeb-quoted: %s\n", error.c_str());
            return 1;
        }
        sources.start();
    }

    Server server(feed, clock);
    ServerConfig config;
    config.listen = options.listen;
    config.port = options.port;
    config.verbose = options.verbose;
    config.threads = options.threads;
    config.connectionLimit = options.maxConnections;
    if (!server.start(config, error)) {
        fprintf(stderr, "zeb-quoted: %s\n", error.c_str());
        return 1;
    }
    if (server.connectionLimit() < options.maxConnections)
        fprintf(stderr, "zeb-quoted: %u connections at most: the descriptors allowed (ulimit -n) hold no more\n",
                server.connectionLimit());
    // Printed once the server has started, so whoever reads the line can connect at once. The
    // flush matters because stdout to a pipe is buffered and the process now stays in the loop.
    printf("%u\n", unsigned(server.port()));
    fflush(stdout);

    pollfd fds[2] = {{signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // With a count of 1, poll never looks at stdin, and closing it does not stop the service.
    const nfds_t count = options.exitOnStdinEof ? 2 : 1;
    for (;;) {
        if (poll(fds, count, -1) < 0)
            continue;  // EINTR
        if (fds[0].revents & POLLIN)
            break;
        // Tests all events, since a closed pipe may report POLLHUP without POLLIN. Input that does
        // arrive is read and dropped, as otherwise poll would return at once each time.
        if (count == 2 && fds[1].revents) {
            char buf[256];
            ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                break;
        }
    }
    // The server stops before the sources that supply its market.
    server.stop();
    sources.stop();
    close(signals);
    return 0;
}
