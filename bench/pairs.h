// Side-by-side timing: a piece of Zeb's work and its floor, the bare work
// on the same bytes, run interleaved (ABBA) so that a busy moment of the
// machine falls on both alike; each side reported as min and median.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Stats {
    double min = 0, median = 0;
};

inline Stats Summarize(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2};
}

struct Pair {
    std::vector<double> zeb, floor;
    bool failed = false;
    std::string why;
};

// Each side returns its own measurement (seconds, bytes, ...) or a
// negative value when it failed.
inline Pair Interleave(int reps, const std::function<double()>& zeb, const std::function<double()>& floor)
{
    Pair p;
    for (int i = 0; i < reps && !p.failed; i++) {
        bool zebFirst = i % 4 == 0 || i % 4 == 3;
        for (int side = 0; side < 2; side++) {
            bool isZeb = (side == 0) == zebFirst;
            double v = isZeb ? zeb() : floor();
            if (v < 0) {
                p.failed = true;
                p.why = isZeb ? "zeb's side failed" : "the floor failed";
                break;
            }
            (isZeb ? p.zeb : p.floor).push_back(v);
        }
    }
    return p;
}

// Wall time of f in seconds.
inline double Seconds(const std::function<bool()>& f)
{
    auto t0 = std::chrono::steady_clock::now();
    bool ok = f();
    auto t1 = std::chrono::steady_clock::now();
    return ok ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

enum class Goal { AtMost, AtLeast };

// One row of the table: zeb's and the floor's min and median, the ratio of
// the medians and whether it meets its goal. A time's ratio is zeb's over
// the floor's (at most the goal); a speed's is the floor's time over
// zeb's (at least the goal).
inline void PrintRow(const std::string& work, const Pair& p, double scale, const char* unit, Goal goal, double target)
{
    if (p.failed || p.zeb.empty() || p.floor.empty()) {
        std::printf("| %-44s | %s |\n", work.c_str(), p.why.empty() ? "not measured" : p.why.c_str());
        std::fflush(stdout);
        return;
    }
    Stats z = Summarize(p.zeb), f = Summarize(p.floor);
    double ratio =
        goal == Goal::AtMost ? (f.median > 0 ? z.median / f.median : 0) : (z.median > 0 ? f.median / z.median : 0);
    bool met = goal == Goal::AtMost ? ratio <= target : ratio >= target;
    std::printf("| %-44s | %9.3f %-3s | %9.3f %-3s | %9.3f %-3s | %9.3f %-3s | %6.2fx | %s %.2fx %s |\n", work.c_str(),
                z.min * scale, unit, z.median * scale, unit, f.min * scale, unit, f.median * scale, unit, ratio,
                goal == Goal::AtMost ? "<=" : ">=", target, met ? "met" : "MISSED");
    std::fflush(stdout);
}

inline void PrintHeader()
{
    std::printf("| %-44s | %-13s | %-13s | %-13s | %-13s | %-7s | %-14s |\n", "work", "zeb min", "zeb median",
                "floor min", "floor median", "ratio", "goal");
    std::printf("|%s|---------------|---------------|---------------|---------------|---------|----------------|\n",
                std::string(46, '-').c_str());
}

}  // namespace bench
