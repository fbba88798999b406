// The recorded history of a fed market: lines appended to a file per day,
// read back at start, kept within their days and size, and the days and
// trades the portal's pages draw.
#include "history.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quoted {

// Quotes given to record and export days given to recordEarlier go into the per-symbol map first
// and then become lines of a day's file. open replays those lines through the same take and
// takeEarlier, so memory after a restart is built the way it was built live. With a directory set,
// open must come before recording, because the files are reached through the dirFd_ it sets. The
// private methods take no lock: they count on the public method above them holding mutex_.
// keepWithinLimits drops files and remembered days together, guided by the byte counts in
// fileBytes_ and bytes_. today, days and range hand out copies made under the lock.
const char* historyFormat()
{
    // The eleven fields named here are the ones open splits a line into and record and
    // recordEarlier write, so a change to the layout has to be made in all four places.
    return "A file per day, DIR/history-YYYY-MM-DD.txt (the local day it was written),\n"
           "appended to, never rewritten. Its first line is a comment (\"#\"); then one\n"
           "line for each quote served that changed since it was last recorded:\n"
           "  RECORDED,SYMBOL,TRADED,KIND,LAST,PREVCLOSE,OPEN,LOW,HIGH,VOLUME,SOURCE\n"
           "RECORDED and TRADED in seconds since 1970 (UTC); KIND \"t\" when the\n"
           "feed gave the time of the trade, \"d\" when only its day, \"e\" for a day\n"
           "a CSV export holds before its quote (in the file of that day: LAST its\n"
           "close, LOW and HIGH its range); numbers plain, N/A for none; SOURCE the\n"
           "name of the source that gave the quote (the rest of the line). A line\n"
           "that is not whole (cut by a crash) is left out.\n";
}

namespace {

constexpr size_t kMaxPointsPerSymbol = 4096;
// Checked before each read in open, so the text can pass it by less than one buffer; whatever lies
// beyond is not parsed.
constexpr size_t kMaxFileBytes = size_t(1) << 30;  // read back at most

std::string number(const std::optional<double>& v)
{
    if (!v)
        return "N/A";
    char buf[40];
    // Ten significant digits at most and no padding: 10.5 is written "10.5", and 1234.5678912 is
    // written "1234.567891".
    snprintf(buf, sizeof buf, "%.10g", *v);
    return buf;
}

bool readNumber(std::string_view s, std::optional<double>& out)
{
    // N/A succeeds without touching out, so the caller has to pass an optional that is still
    // empty.
    if (s == "N/A")
        return true;
    std::string t(s);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(t.c_str(), &end);
    // The whole field must be a number: "12x" stops short of the end, and strtod's "inf" and "nan"
    // are turned away by isfinite.
    if (t.empty() || *end != 0 || errno == ERANGE || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

bool readInteger(std::string_view s, long long& out)
{
    std::string t(s);
    char* end = nullptr;
    errno = 0;
    // out is set even when the text is refused, so it may be used only after a true result.
    out = std::strtoll(t.c_str(), &end, 10);
    return !t.empty() && *end == 0 && errno != ERANGE;
}

// The day of a file's name "history-2024-12-23.txt"; 0 for another name.
int fileDate(const char* name)
{
    int y = 0, m = 0, d = 0;
    char tail[8] = {0};
    // 22 is the length of "history-", ten characters of date and ".txt". The %5s leaves room to
    // see the tail whole, and the example name gives 2024 * 10000 + 12 * 100 + 23 = 20241223.
    if (std::strlen(name) != 22 || sscanf(name, "history-%4d-%2d-%2d%5s", &y, &m, &d, tail) != 4 ||
        std::strcmp(tail, ".txt") != 0)
        return 0;
    return y * 10000 + m * 100 + d;
}

std::string fileName(int date)
{
    char buf[32];
    // The inverse of fileDate: 20241223 / 10000 is 2024, 20241223 / 100 % 100 is 12 and 20241223 %
    // 100 is 23.
    snprintf(buf, sizeof buf, "history-%04d-%02d-%02d.txt", date / 10000, date / 100 % 100, date % 100);
    return buf;
}

// Goes on after a partial write or an interrupted one. On false, some of the text may already be
// in the file.
bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

int History::dateOf(time_t t, int days)
{
    struct tm local {};
    localtime_r(&t, &local);
    // mktime brings a day outside the month back into range: 1 March 2025 moved by -1 is day 0 of
    // March, which becomes 20250228. Noon, with the daylight-saving flag left to mktime, keeps an
    // hour's clock change from tipping the result into a neighbouring day.
    if (days != 0) {
        local.tm_mday += days;
        local.tm_hour = 12;
        local.tm_isdst = -1;
        const time_t moved = mktime(&local);
        localtime_r(&moved, &local);
    }
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

History::History(std::string dir, Limits limits, bool verbose)
    : dir_(std::move(dir)), limits_(limits), verbose_(verbose)
{
}

History::~History()
{
    // A descriptor is still -1 when its open never happened or failed. No lock is taken, so no
    // other thread may be using the object by now.
    if (fileFd_ >= 0)
        close(fileFd_);
    if (dirFd_ >= 0)
        close(dirFd_);
}

void History::say(const std::string& text) const
{
    const std::string line = "zeb-quoted: history " + dir_ + ": " + text + "\n";
    fputs(line.c_str(), stderr);
}

// Puts one quote into memory, for record as it is served and for open as it is read back.
// lastRecorded is replaced even when there is no price, since it is what record compares the next
// quote with.
void History::take(const std::string& key, const Recorded& r)
{
    Symbol& s = symbols_[key];
    s.lastRecorded = r;
    if (!r.last)
        return;
    const double price = *r.last;
    // The quote counts for the local day of its trade, not the day it was served; operator[] makes
    // the day on first use.
    Kept& d = s.days[dateOf(r.traded)];
    if (!d.served) {
        d.served = true;
        d.servedAt = r.traded;
        // Only a trade at the same time or later moves the close. An older one arriving late can
        // still widen the range below.
        d.servedClose = d.servedLow = d.servedHigh = price;
    } else if (r.traded >= d.servedAt) {
        d.servedAt = r.traded;
        d.servedClose = price;
    }
    // The quote's own low and high count too, and the price stands in for a missing one: a price
    // of 100 with low 98 and no high gives at least the range 98 to 100.
    d.servedLow = std::min({d.servedLow, price, r.low.value_or(price)});
    d.servedHigh = std::max({d.servedHigh, price, r.high.value_or(price)});
    if (r.known) {
        // Only the newest days' trades are drawn: older ones go.
        if (!s.points.empty() && dateOf(s.points.front().at) < dateOf(r.traded, -1)) {
            // The day of this trade and the one before it stay. Points lie in order of arrival, so
            // the erase stops at the first one recent enough, even if an older one follows it.
            const int keep = dateOf(r.traded, -1);
            s.points.erase(s.points.begin(),
                           std::find_if(s.points.begin(), s.points.end(),
                                        [&](const Point& p) { return dateOf(p.at) >= keep; }));
        }
        // At 4096 points the first 2048 go at once, leaving 2049 after the push. Dropping half
        // makes the shifting of the vector rare instead of a cost on every further trade.
        if (s.points.size() >= kMaxPointsPerSymbol)
            s.points.erase(s.points.begin(), s.points.begin() + long(kMaxPointsPerSymbol / 2));
        s.points.push_back({r.traded, price});
    }
}

// Replaces what an export gave for that day before and leaves the served side alone; shown joins
// the two. lastRecorded is not touched, so an export's day never hides a change in the live quote.
void History::takeEarlier(const std::string& key, const ExportDay& d)
{
    symbols_[key].days[dateOf(d.at)].exported = d;
}

// With an export's close 10 and range 9 to 11, and a served range 8.5 to 10.5, the day shows close
// 10 and range 8.5 to 11. Without an export, the served close starts the range and the served low
// and high then widen it.
History::Day History::Kept::shown(int date) const
{
    Day d{date, 0, 0, 0, 0};
    if (exported) {
        d.at = exported->at;
        d.close = exported->close;
        d.low = exported->low;
        d.high = exported->high;
    } else {
        d.at = servedAt;
        d.close = d.low = d.high = servedClose;
    }
    if (served) {
        d.low = std::min(d.low, servedLow);
        d.high = std::max(d.high, servedHigh);
    }
    return d;
}

bool History::open(time_t now, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // In memory only: dirFd_ stays -1 and there is nothing to read back.
    if (dir_.empty())
        return true;
    if (mkdir(dir_.c_str(), 0755) != 0 && errno != EEXIST) {
        error = "--history " + dir_ + ": cannot be made: " + strerror(errno);
        return false;
    }
    dirFd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        error = "--history " + dir_ + ": cannot be opened: " + strerror(errno);
        return false;
    }
    // closedir closes the descriptor given to fdopendir, so it gets a duplicate and dirFd_ stays
    // open for the later openat and unlinkat calls.
    DIR* d = fdopendir(dup(dirFd_));
    if (d == nullptr) {
        error = "--history " + dir_ + ": cannot be read: " + strerror(errno);
        return false;
    }
    std::vector<int> dates;
    while (dirent* e = readdir(d))
        if (int date = fileDate(e->d_name))
            dates.push_back(date);
    closedir(d);
    // Oldest file first, so that lastRecorded ends up as the newest line of each symbol and points
    // come back in the order they were recorded.
    std::sort(dates.begin(), dates.end());

    size_t lines = 0, bad = 0;
    for (int date : dates) {
        // O_NONBLOCK keeps the open from hanging on a FIFO with a matching name, and the check
        // below then passes over whatever is not a regular file. A file passed over is not entered
        // in fileBytes_, so it is neither counted nor removed by the limits.
        int fd = openat(dirFd_, fileName(date).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0)
                close(fd);
            continue;
        }
        std::string text;
        char buf[65536];
        ssize_t n;
        while (text.size() < kMaxFileBytes && ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
            if (n > 0)
                text.append(buf, size_t(n));
        close(fd);
        // The size on disk is counted, not the length of the text read, because the limit is about
        // the space the files take.
        fileBytes_[date] = uint64_t(st.st_size);
        bytes_ += uint64_t(st.st_size);
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            if (end == std::string::npos)
                break;  // cut short: left out
            std::string_view line(text.data() + at, end - at);
            at = end + 1;
            if (line.empty() || line[0] == '#')
                continue;
            std::string_view f[11];
            size_t count = 0, start = 0;
            // Splits at the first ten commas only, so the eleventh field, the source, may hold
            // commas itself. A line with fewer commas ends with a count below 11 and is refused.
            while (count < 10) {
                const size_t comma = line.find(',', start);
                if (comma == std::string_view::npos)
                    break;
                f[count++] = line.substr(start, comma - start);
                start = comma + 1;
            }
            f[count++] = line.substr(start);
            Recorded r;
            long long recorded = 0, traded = 0, volume = 0;
            // readNumber accepts N/A, so r.last is tested as well: a record without a price is
            // refused, while the other prices and the volume may be missing.
            bool ok = count == 11 && readInteger(f[0], recorded) && !f[1].empty() && readInteger(f[2], traded) &&
                      (f[3] == "t" || f[3] == "d" || f[3] == "e") && readNumber(f[4], r.last) && r.last &&
                      readNumber(f[5], r.prev) && readNumber(f[6], r.open) && readNumber(f[7], r.low) &&
                      readNumber(f[8], r.high) && (f[9] == "N/A" || readInteger(f[9], volume));
            if (!ok) {
                bad++;
                continue;
            }
            r.traded = time_t(traded);
            lines++;
            if (f[3] == "e") {
                // The range is stretched to hold the close: close 10 with low N/A and high 12 is
                // taken as 10 to 12.
                takeEarlier(std::string(f[1]),
                            {r.traded, *r.last, std::min(*r.last, r.low.value_or(*r.last)),
                             std::max(*r.last, r.high.value_or(*r.last))});
                continue;
            }
            r.known = f[3] == "t";
            if (f[9] != "N/A")
                r.volume = volume;
            take(std::string(f[1]), r);
        }
    }
    if (bad > 0)
        say(std::to_string(bad) + " lines that are not records were left out");
    if (verbose_)
        say("read " + std::to_string(lines) + " records of " + std::to_string(dates.size()) + " days");
    // Comes after the reading, when every file's size is known and the days in memory can be
    // dropped along with their files.
    keepWithinLimits(now);
    return true;
}

// The symbol itself stays even with no days left: its lastRecorded still keeps an unchanged quote
// from being recorded again.
void History::forgetBefore(int date)
{
    for (auto it = symbols_.begin(); it != symbols_.end();) {
        Symbol& s = it->second;
        s.days.erase(s.days.begin(), s.days.lower_bound(date));
        s.points.erase(s.points.begin(), std::find_if(s.points.begin(), s.points.end(),
                                                      [&](const Point& p) { return dateOf(p.at) >= date; }));
        ++it;
    }
}

void History::keepWithinLimits(time_t now)
{
    const int today = dateOf(now);
    // Today is one of the days kept, hence the + 1: with a limit of 3 on 20250302 the shift is -2
    // and the oldest day kept is 20250228.
    const int oldest = dateOf(now, -int(limits_.days) + 1);
    int forget = oldest;
    for (auto it = fileBytes_.begin(); it != fileBytes_.end();) {
        const bool old = it->first < oldest;
        // The map runs from the oldest date and bytes_ shrinks with each removal, so files go for
        // size only until the rest fits. Today's file is never removed for size.
        const bool over = bytes_ > limits_.maxBytes && it->first < today;
        if (!old && !over) {
            ++it;
            continue;
        }
        // A file that is already gone counts as removed. After another error it stays in the
        // count, and the next call tries again.
        if (unlinkat(dirFd_, fileName(it->first).c_str(), 0) != 0 && errno != ENOENT) {
            say("cannot remove " + fileName(it->first) + ": " + strerror(errno));
            ++it;
            continue;
        }
        // The bound need not be a real date, only sort correctly: 20241231 + 1 is 20241232, which
        // lies after that day and before 20250101.
        forget = std::max(forget, it->first + 1);
        bytes_ -= std::min(bytes_, it->second);
        it = fileBytes_.erase(it);
    }
    forgetBefore(forget);
    // Never moves back, so recordEarlier does not bring a dropped day in again from an export that
    // still lists it.
    forgotten_ = std::max(forgotten_, forget);
    if (fileDate_ != today)
        full_ = false;
    if (!dir_.empty() && bytes_ > limits_.maxBytes && !full_) {
        full_ = true;
        say("today's records alone pass --history-max-mb; no more are written today");
    }
}

int History::openDay(int date)
{
    const std::string name = fileName(date);
    // Reading is needed as well as appending, because the end of the file is looked at before
    // anything is added.
    int fd = openat(dirFd_, name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        // failedWrite_ holds the message back until a write has succeeded again, so a lasting
        // failure is told once and not at every version.
        if (!failedWrite_)
            say("cannot write " + name + ": " + strerror(errno ? errno : EINVAL));
        failedWrite_ = true;
        return -1;
    }
    // A line a crash cut short would run into the next one: it goes.
    off_t size = st.st_size;
    const uint64_t known = fileBytes_.count(date) ? fileBytes_[date] : 0;
    if (size > 0) {
        off_t keep = size;
        char buf[4096];
        // Looks for the last newline in blocks from the end. With 10000 bytes the first block
        // starts at 5904; a last newline at offset 9989 gives keep = 9990 and the ten bytes after
        // it are cut off. If no block holds a newline, keep reaches 0 and the file starts anew
        // with its head.
        while (keep > 0) {
            const off_t from = std::max<off_t>(0, keep - off_t(sizeof buf));
            const ssize_t n = pread(fd, buf, size_t(keep - from), from);
            if (n <= 0)
                break;
            const char* nl = static_cast<const char*>(memrchr(buf, '\n', size_t(n)));
            if (nl != nullptr) {
                keep = from + (nl - buf) + 1;
                break;
            }
            keep = from;
        }
        if (keep != size && ftruncate(fd, keep) == 0)
            size = keep;
    }
    // Replaces the size counted before with the real one, so opening a day again does not count it
    // twice: 5000 in all, 1000 known and 990 found give 4990.
    bytes_ = bytes_ - std::min(bytes_, known) + uint64_t(size);
    fileBytes_[date] = uint64_t(size);
    if (size == 0) {
        const std::string head =
            "# zeb-quoted history: RECORDED,SYMBOL,TRADED,KIND,LAST,PREVCLOSE,OPEN,LOW,HIGH,VOLUME,SOURCE\n";
        if (writeAll(fd, head)) {
            fileBytes_[date] += head.size();
            bytes_ += head.size();
        }
    }
    return fd;
}

// Keeps today's file open between calls and changes it on the first append of a new local day. If
// openDay fails, fileFd_ stays -1 and the next call tries again.
bool History::appendLines(const std::string& text, time_t now)
{
    const int today = dateOf(now);
    if (fileFd_ < 0 || fileDate_ != today) {
        if (fileFd_ >= 0)
            close(fileFd_);
        fileFd_ = -1;
        fileDate_ = today;
        keepWithinLimits(now);
        fileFd_ = openDay(today);
        if (fileFd_ < 0)
            return false;
    }
    // Only the file stops growing: the callers have already put the records into memory.
    if (full_)
        return false;
    // One write and one sync serve the whole batch, and true means fdatasync has reported the
    // lines stored.
    if (!writeAll(fileFd_, text) || fdatasync(fileFd_) != 0) {
        if (!failedWrite_)
            say(std::string("cannot write ") + fileName(today) + ": " + strerror(errno));
        failedWrite_ = true;
        return false;
    }
    failedWrite_ = false;
    fileBytes_[today] += text.size();
    bytes_ += text.size();
    if (bytes_ > limits_.maxBytes)
        keepWithinLimits(now);
    return true;
}

// Today's lines go through the descriptor appendLines holds. Another day's file is opened for this
// one write and closed again. The size limit is not applied on that path, so recordEarlier does it
// when all days are written.
bool History::appendToDay(int date, const std::string& text, time_t now)
{
    if (date == dateOf(now))
        return appendLines(text, now);
    if (full_)
        return false;
    const int fd = openDay(date);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, text) && fdatasync(fd) == 0;
    if (!written && !failedWrite_)
        say(std::string("cannot write ") + fileName(date) + ": " + strerror(errno));
    close(fd);
    failedWrite_ = !written;
    if (!written)
        return false;
    fileBytes_[date] += text.size();
    bytes_ += text.size();
    return true;
}

void History::record(const std::vector<Served>& served, time_t now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    for (const Served& s : served) {
        const Quote& q = s.quote;
        // Without a price there is nothing to draw, and open would refuse the line.
        if (!q.available || !q.last)
            continue;
        Recorded r;
        r.traded = q.tradeTime;
        r.known = q.tradeTimeKnown;
        r.last = q.last;
        r.prev = q.prevClose;
        r.open = q.open;
        r.low = q.low;
        r.high = q.high;
        r.volume = q.volume;
        auto it = symbols_.find(s.key);
        // Every field of Recorded is compared, so a change in volume alone makes a new record; a
        // change of source alone does not.
        if (it != symbols_.end() && it->second.lastRecorded == r)
            continue;
        take(s.key, r);
        if (dir_.empty())
            continue;
        std::string source;
        for (unsigned char c : s.source)
            source += c >= 0x20 && c < 0x7F ? char(c) : '?';
        text += std::to_string((long long)now) + "," + s.key + "," + std::to_string((long long)r.traded) + "," +
                (r.known ? "t" : "d") + "," + number(r.last) + "," + number(r.prev) + "," + number(r.open) + "," +
                number(r.low) + "," + number(r.high) + "," +
                (r.volume ? std::to_string((long long)*r.volume) : std::string("N/A")) + "," + source + "\n";
    }
    // Limits are applied once per local day even when no line is written, so old days also go
    // while quotes stand still or when the history is in memory only.
    if (!text.empty())
        appendLines(text, now);
    else if (dateOf(now) != lastKept_)
        keepWithinLimits(now);
    lastKept_ = dateOf(now);
}

void History::recordEarlier(const ExportDays& days, const std::string& source, time_t now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int today = dateOf(now);
    // Days dropped for the size limit are not written again.
    const int oldest = std::max(dateOf(now, -int(limits_.days) + 1), forgotten_);
    std::string name;
    for (unsigned char c : source)
        name += c >= 0x20 && c < 0x7F ? char(c) : '?';
    // Gathered first so that each day's file is opened and synced once, however many symbols have
    // a line for it.
    std::map<int, std::string> byDay;  // the lines of each day's file
    for (const auto& [key, list] : days) {
        for (const ExportDay& d : list) {
            const int date = dateOf(d.at);
            if (date < oldest || date > today)
                continue;
            auto s = symbols_.find(key);
            if (s != symbols_.end()) {
                // A source that gives the same export at each load adds no lines after the first.
                // A day the export has since corrected differs, and gets a new line that replaces
                // the old values when read back.
                auto k = s->second.days.find(date);
                if (k != s->second.days.end()) {
                    const Kept& kept = k->second;
                    // Recorded as it is, from this export or served so.
                    if (kept.exported ? *kept.exported == d
                                      : kept.served && kept.servedAt == d.at && kept.servedClose == d.close &&
                                            kept.servedLow == d.low && kept.servedHigh == d.high)
                        continue;
                }
            }
            takeEarlier(key, d);
            if (!dir_.empty())
                byDay[date] += std::to_string((long long)now) + "," + key + "," + std::to_string((long long)d.at) +
                               ",e," + number(d.close) + ",N/A,N/A," + number(d.low) + "," + number(d.high) +
                               ",N/A," + name + "\n";
        }
    }
    for (const auto& [date, text] : byDay)
        appendToDay(date, text, now);
    if (!byDay.empty())
        keepWithinLimits(now);
}

std::vector<History::Point> History::today(std::string_view key, time_t now) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Point> out;
    auto it = symbols_.find(std::string(key));
    if (it == symbols_.end())
        return out;
    const int date = dateOf(now);
    // Trades stamped later than now are left out, even on the same day.
    for (const Point& p : it->second.points)
        if (dateOf(p.at) == date && p.at <= now)
            out.push_back(p);
    // Points are in order of arrival, which need not be that of the trades; the stable sort keeps
    // trades of the same second as they were recorded.
    std::stable_sort(out.begin(), out.end(), [](const Point& a, const Point& b) { return a.at < b.at; });
    return out;
}

std::vector<History::Day> History::days(std::string_view key, time_t until, int count) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Day> out;
    auto it = symbols_.find(std::string(key));
    if (it == symbols_.end())
        return out;
    const auto& days = it->second.days;
    // Walks back from the first day after until: with days 20, 23 and 24 December, until the 23rd
    // and count 2, it takes the 23rd and the 20th. Days without records are not filled in, and a
    // count of 0 or less gives none.
    for (auto d = days.upper_bound(dateOf(until)); d != days.begin() && int(out.size()) < count;) {
        --d;
        out.push_back(d->second.shown(d->first));
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::optional<std::pair<double, double>> History::range(std::string_view key, int from, int to) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = symbols_.find(std::string(key));
    if (it == symbols_.end())
        return std::nullopt;
    std::optional<std::pair<double, double>> out;
    const auto& days = it->second.days;
    // Both ends are included. The result stays empty when the symbol is known but has no day
    // between them.
    for (auto d = days.lower_bound(from); d != days.end() && d->first <= to; ++d) {
        const Day day = d->second.shown(d->first);
        if (!out)
            out = std::make_pair(day.low, day.high);
        out->first = std::min(out->first, day.low);
        out->second = std::max(out->second, day.high);
    }
    return out;
}

}  // namespace quoted
