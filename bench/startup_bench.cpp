// Start-up of zeb to its first settled screen, on a fresh device and on
// one used before (the headless backend answers a request only once the
// program is idle), and its peak memory, beside starting a trivial program
// that answers over the same pipes.
#include "bench_util.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Run {
    bool ok = false;
    long maxRssKb = 0;
};

// Starts argv with env added, writes request, reads until a line equal to
// reply arrives, closes the input and waits for the end.
Run Converse(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& request, const std::string& reply)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    Run run;
    if (write(in[1], request.data(), request.size()) == ssize_t(request.size())) {
        std::string got, line;
        char buf[4096];
        ssize_t n;
        while (!run.ok && (n = read(out[0], buf, sizeof buf)) > 0) {
            got.append(buf, size_t(n));
            size_t eol;
            while ((eol = got.find('\n')) != std::string::npos) {
                line = got.substr(0, eol);
                got.erase(0, eol + 1);
                if (line == reply)
                    run.ok = true;
            }
        }
    }
    close(in[1]);
    close(out[0]);
    int status = 0;
    struct rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.maxRssKb = usage.ru_maxrss;
    return run;
}

void BM_StartupToFirstScreen(benchmark::State& state)
{
    const std::string zeb = bench::BuildDir() + "/zeb";
    if (!std::filesystem::exists(zeb)) {
        state.SkipWithError("zeb is not built");
        return;
    }
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::TempDevice device;
        state.ResumeTiming();
        Run r = Converse({zeb},
                         {"ZEB_BACKEND=headless", "ZEB_DEVICE_DIR=" + device.dir(), "ZEB_QUOTE_SERVER=direct",
                          "ZEB_SCREEN=200x50"},
                         "ping\n", "ok");
        if (!r.ok) {
            state.SkipWithError("zeb did not answer");
            return;
        }
        peak = std::max(peak, r.maxRssKb);
    }
    state.counters["peak_rss_kb"] = double(peak);
}
BENCHMARK(BM_StartupToFirstScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

// A later start: the device already holds the files and settings that the
// first start wrote, so nothing is seeded.
void BM_LaterStartupToFirstScreen(benchmark::State& state)
{
    const std::string zeb = bench::BuildDir() + "/zeb";
    if (!std::filesystem::exists(zeb)) {
        state.SkipWithError("zeb is not built");
        return;
    }
    bench::TempDevice device;
    const std::vector<std::string> env = {"ZEB_BACKEND=headless", "ZEB_DEVICE_DIR=" + device.dir(),
                                          "ZEB_QUOTE_SERVER=direct", "ZEB_SCREEN=200x50"};
    if (!Converse({zeb}, env, "ping\n", "ok").ok) {
        state.SkipWithError("zeb did not answer");
        return;
    }
    long peak = 0;
    for (auto _ : state) {
        Run r = Converse({zeb}, env, "ping\n", "ok");
        if (!r.ok) {
            state.SkipWithError("zeb did not answer");
            return;
        }
        peak = std::max(peak, r.maxRssKb);
    }
    state.counters["peak_rss_kb"] = double(peak);
}
BENCHMARK(BM_LaterStartupToFirstScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: a program that starts and echoes a line over the same pipes.
void BM_StartupBaseline(benchmark::State& state)
{
    long peak = 0;
    for (auto _ : state) {
        Run r = Converse({"/bin/cat"}, {}, "ok\n", "ok");
        if (!r.ok) {
            state.SkipWithError("cat did not answer");
            return;
        }
        peak = std::max(peak, r.maxRssKb);
    }
    state.counters["peak_rss_kb"] = double(peak);
}
BENCHMARK(BM_StartupBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
