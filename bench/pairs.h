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
    std::vector<double> zeb, floor;  // round i of each side at [i]
    bool failed = false;
    std::string why;
};

// Every row takes at least this many rounds, whatever is asked.
constexpr int kMinRounds = 7;

// Each side returns its own measurement (seconds, bytes, ...) or a
// negative value when it failed. A round is one of each, in turns ABBA,
// so that a busy moment of the machine falls on both alike.
inline Pair Interleave(int reps, const std::function<double()>& zeb, const std::function<double()>& floor)
{
    Pair p;
    reps = std::max(reps, kMinRounds);
    for (int i = 0; i < reps && !p.failed; i++) {
        bool zebFirst = i % 4 == 0 || i % 4 == 3;
        double v[2] = {0, 0};
        for (int side = 0; side < 2; side++) {
            bool isZeb = (side == 0) == zebFirst;
            double x = isZeb ? zeb() : floor();
            if (x < 0) {
                p.failed = true;
                p.why = isZeb ? "zeb's side failed" : "the floor failed";
                break;
            }
            v[isZeb ? 0 : 1] = x;
        }
        if (!p.failed) {
            p.zeb.push_back(v[0]);
            p.floor.push_back(v[1]);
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

// The ratio of each round, printed under the table.
inline std::vector<std::pair<std::string, std::vector<double>>>& Rounds()
{
    static std::vector<std::pair<std::string, std::vector<double>>> rounds;
    return rounds;
}

// One row of the table: zeb's and the floor's min and median, and the min
// and median of the rounds' ratios, the median judged against the goal. A
// time's ratio is zeb's over the floor's (at most the goal); a speed's is
// the floor's time over zeb's (at least the goal).
inline void PrintRow(const std::string& work, const Pair& p, double scale, const char* unit, Goal goal, double target)
{
    if (p.failed || p.zeb.empty() || p.floor.empty()) {
        std::printf("| %-46s | %s |\n", work.c_str(), p.why.empty() ? "not measured" : p.why.c_str());
        std::fflush(stdout);
        return;
    }
    std::vector<double> ratios;
    for (size_t i = 0; i < p.zeb.size() && i < p.floor.size(); i++) {
        double z = p.zeb[i], f = p.floor[i];
        ratios.push_back(goal == Goal::AtMost ? (f > 0 ? z / f : 0) : (z > 0 ? f / z : 0));
    }
    Stats z = Summarize(p.zeb), f = Summarize(p.floor), r = Summarize(ratios);
    bool met = goal == Goal::AtMost ? r.median <= target : r.median >= target;
    // A speed's best round is its highest ratio.
    double best = goal == Goal::AtMost ? r.min : *std::max_element(ratios.begin(), ratios.end());
    std::printf("| %-46s | %9.3f %-3s | %9.3f %-3s | %9.3f %-3s | %9.3f %-3s | %6.2fx | %6.2fx | %s %.2fx %-6s |\n",
                work.c_str(), z.min * scale, unit, z.median * scale, unit, f.min * scale, unit, f.median * scale, unit,
                best, r.median, goal == Goal::AtMost ? "<=" : ">=", target, met ? "met" : "MISSED");
    std::fflush(stdout);
    Rounds().emplace_back(work, ratios);
}

inline void PrintHeader()
{
    std::printf("| %-46s | %-13s | %-13s | %-13s | %-13s | %-7s | %-7s | %-16s |\n", "work", "zeb min", "zeb median",
                "floor min", "floor median", "best", "ratio", "goal (of ratio)");
    std::printf(
        "|%s|---------------|---------------|---------------|---------------|---------|---------|------------------|\n",
        std::string(48, '-').c_str());
}

// Each round's ratio, in the order the rounds ran.
inline void PrintRounds()
{
    if (Rounds().empty())
        return;
    std::printf("\nratio of each round (ratio above: their median; best: their best):\n");
    for (const auto& [work, ratios] : Rounds()) {
        std::printf("  %-46s", work.c_str());
        for (double r : ratios)
            std::printf(" %.2f", r);
        std::printf("\n");
    }
}

}  // namespace bench
