// zeb-quoted: the quote service Zeb talks to, as its own process.
#include "market.h"
#include "options.h"
#include "server.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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
        printf("zeb-quoted %s\n", ZEB_VERSION);
        return 0;
    }

    std::unique_ptr<Market> market;
    if (options.market == "sim") {
        market = makeSimMarket(options.seed);
    } else {
        market = loadFileMarket(options.market, error);
        if (!market) {
            fprintf(stderr, "zeb-quoted: %s\n", error.c_str());
            return 1;
        }
    }

    // Signals are taken through a descriptor; blocked before the daemon's
    // thread starts, so that thread never receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signals < 0) {
        perror("zeb-quoted: signalfd");
        return 1;
    }

    std::function<time_t()> clock = [] { return time(nullptr); };
    if (options.fixedTime) {
        time_t fixed = *options.fixedTime;
        clock = [fixed] { return fixed; };
    }
    Server server(*market, clock);
    ServerConfig config;
    config.listen = options.listen;
    config.port = options.port;
    config.verbose = options.verbose;
    if (!server.start(config, error)) {
        fprintf(stderr, "zeb-quoted: %s\n", error.c_str());
        return 1;
    }
    printf("%u\n", unsigned(server.port()));
    fflush(stdout);

    pollfd fds[2] = {{signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const nfds_t count = options.exitOnStdinEof ? 2 : 1;
    for (;;) {
        if (poll(fds, count, -1) < 0)
            continue;  // EINTR
        if (fds[0].revents & POLLIN)
            break;
        if (count == 2 && fds[1].revents) {
            char buf[256];
            ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                break;
        }
    }
    server.stop();
    close(signals);
    return 0;
}
