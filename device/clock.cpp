// The device clock: the local wall clock for dates and the title and the
// monotonic clock that timers and tick counts run on, both driven by the
// backend in tests; and the device's configuration.
#include "core.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace dev {

namespace {
int64_t realLocalNow()
{
    using namespace std::chrono;
    int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    time_t t = time_t(ms / 1000);
    struct tm lt;
    localtime_r(&t, &lt);
    return ms + int64_t(lt.tm_gmtoff) * 1000;
}

int64_t realTicks()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The wall clock (local time, which may be stepped) and the monotonic clock
// that timers run on, which never goes back. The virtual ones start at the
// real wall time and at tick 0.
struct Clock {
    bool wallSet = false;
    int64_t virtualNow = 0;
    int64_t virtualTicks = 0;
    int64_t realStart = realTicks();
};
Clock& clk()
{
    static Clock c;
    return c;
}

int64_t& virtualWall()
{
    Clock& c = clk();
    if (!c.wallSet) {
        c.virtualNow = realLocalNow();
        c.wallSet = true;
    }
    return c.virtualNow;
}
}  // namespace

int64_t clockNow() { return backend().virtualClock() ? virtualWall() : realLocalNow(); }

int64_t clockTicks() { return backend().virtualClock() ? clk().virtualTicks : realTicks(); }

void clockAdvance(int64_t ms)
{
    virtualWall() += ms;
    clk().virtualTicks += std::max<int64_t>(ms, 0);
}

void clockSet(int64_t localEpochMs) { virtualWall() = localEpochMs; }

int64_t clockStart() { return backend().virtualClock() ? 0 : clk().realStart; }

SYSTEMTIME toSystemTime(int64_t ms)
{
    time_t t = time_t(ms / 1000);
    struct tm g;
    gmtime_r(&t, &g);
    SYSTEMTIME s{};
    s.wYear = WORD(g.tm_year + 1900);
    s.wMonth = WORD(g.tm_mon + 1);
    s.wDayOfWeek = WORD(g.tm_wday);
    s.wDay = WORD(g.tm_mday);
    s.wHour = WORD(g.tm_hour);
    s.wMinute = WORD(g.tm_min);
    s.wSecond = WORD(g.tm_sec);
    s.wMilliseconds = WORD(ms % 1000);
    return s;
}

Config& config()
{
    static Config c;
    return c;
}

}  // namespace dev

using namespace dev;

DWORD GetTickCount() { return DWORD(clockTicks() - clockStart()); }

void GetLocalTime(LPSYSTEMTIME time)
{
    if (time)
        *time = toSystemTime(clockNow());
}

void GetSystemTime(LPSYSTEMTIME time)
{
    if (!time)
        return;
    int64_t local = clockNow();
    time_t t = time_t(local / 1000);
    struct tm lt;
    localtime_r(&t, &lt);
    *time = toSystemTime(local - int64_t(lt.tm_gmtoff) * 1000);
}
