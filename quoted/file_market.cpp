// Markets fed from outside: the market file format read into fixed quotes,
// and the immutable market that answers from them.
#include "market.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quoted {

// Turns comma-separated text into a map of quotes and puts a read-only market over it.
// parseMarketText cuts the text into lines and hands each to readLine, which splits it, checks the
// fields and fills one Quote; a refused line becomes a numbered problem and parsing goes on.
// loadFileMarket is the strict way in and gives up the whole file if any line is bad, while
// makeQuoteMarket takes quotes that are already parsed. The markets keep no changing state of
// their own: staleness is worked out at each call from the time passed in. The help text here
// states the limits that readLine and its helpers check, so the two have to change together.
const char* fileMarketFormat()
{
    return "One quote per line, fields separated by \",\", no quoting:\n"
           "  SYMBOL,NAME,LAST[,PREVCLOSE[,LOW[,HIGH[,VOLUME[,EPS[,YEARLOW[,YEARHIGH[,SHARES[,DATE[,TIME]]]]]]]]]]\n"
           "SYMBOL as Zeb sends it (\"RY.TO\", \"^DJI\"), matched without regard\n"
           "to case; NAME at most 19 characters; numbers in plain decimal notation.\n"
           "DATE and TIME are those of the last trade, in local time: DATE as\n"
           "2024-11-21 or 11/21/2024, TIME as 15:05, 15:05:30 or 3:05pm. Without\n"
           "them a quote is as old as the version of the market it came in; a DATE\n"
           "without TIME counts as the end of that day and answers its time as N/A.\n"
           "Optional fields may be left empty or written N/A. Blank lines and lines\n"
           "starting with \"#\" are skipped. Symbols not in the file are answered N/A.\n";
}

namespace {

// SYMBOL, NAME, the nine numbers from LAST to SHARES, then DATE and TIME; the fixed field indexes
// in readLine rely on this order.
constexpr size_t kMaxFields = 13;

// Every comma starts a new field, so empty fields keep their place: "A,B," gives three fields, the
// last one empty. There is no quoting, so a NAME cannot contain a comma.
std::vector<std::string> splitFields(std::string_view line)
{
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    for (std::string& f : fields) {
        size_t b = f.find_first_not_of(" \t");
        size_t e = f.find_last_not_of(" \t");
        // A field of nothing but blanks has to be caught here, because substr at npos would throw.
        f = b == std::string::npos ? std::string() : f.substr(b, e - b + 1);
    }
    return fields;
}

// Refuses control characters too, which is why parseMarketText takes the carriage return off a
// line before it gets here.
bool plainText(std::string_view s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E || c == '"')
            return false;
    return true;
}

// An optional number: empty or N/A is none; anything else must be a
// finite number, whole when integral is set.
bool readNumber(const std::string& text, bool integral, std::optional<double>& out)
{
    // Leaves out untouched, so an optional that starts empty stays empty and the caller can tell
    // "not given" from 0.
    if (text.empty() || text == "N/A")
        return true;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // Text left over after the number ("12x") is refused, and so are values out of range. The
    // isfinite test is needed besides ERANGE because strtod reads "inf" and "nan" without an
    // error.
    if (end == text.c_str() || *end != 0 || errno == ERANGE || !std::isfinite(v))
        return false;
    // Up to 9e15 a double still holds every whole number exactly (the limit is 2^53, about
    // 9.007e15), so the later cast to int64_t loses nothing and cannot overflow.
    if (integral && (v < 0 || v != std::floor(v) || v > 9e15))
        return false;
    out = v;
    return true;
}

// Digits only, at most width of them; -1 when there are none or others.
int readDigits(std::string_view s, size_t width)
{
    // The width also keeps the sum below from overflowing an int; callers ask for 2 or 4 digits.
    if (s.empty() || s.size() > width)
        return -1;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// "2024-11-21" or "11/21/2024".
bool readDate(const std::string& text, int& year, int& month, int& day)
{
    size_t a, b;
    if ((a = text.find('-')) != std::string::npos && (b = text.find('-', a + 1)) != std::string::npos) {
        year = readDigits(std::string_view(text).substr(0, a), 4);
        month = readDigits(std::string_view(text).substr(a + 1, b - a - 1), 2);
        day = readDigits(std::string_view(text).substr(b + 1), 2);
        // readDigits accepts fewer digits than its width, so the length of the year is checked
        // apart: a is the position of the first dash, hence the number of characters before it.
        if (a != 4)
            return false;
    } else if ((a = text.find('/')) != std::string::npos && (b = text.find('/', a + 1)) != std::string::npos) {
        month = readDigits(std::string_view(text).substr(0, a), 2);
        day = readDigits(std::string_view(text).substr(a + 1, b - a - 1), 2);
        year = readDigits(std::string_view(text).substr(b + 1), 4);
        // The same four-character rule for a year at the end, counted from behind the second
        // slash.
        if (text.size() - b - 1 != 4)
            return false;
    } else {
        return false;
    }
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // This also catches the -1 that readDigits gives for a bad part. It must come before the table
    // below is indexed with month - 1.
    if (year < 1970 || month < 1 || month > 12 || day < 1)
        return false;
    // The comparison adds 1 for February of a leap year: 2024-02-29 passes with 28 + 1, 2023-02-29
    // does not.
    return day <= kDays[month - 1] + (month == 2 && leapYear(year));
}

// "15:05", "15:05:30", "3:05pm" (also "3:05PM").
bool readTime(const std::string& text, int& hour, int& minute, int& second)
{
    std::string t = text;
    int half = -1;  // -1: a 24-hour time; 0: am; 12: pm
    if (t.size() > 2) {
        std::string end = t.substr(t.size() - 2);
        if (end == "am" || end == "AM")
            half = 0;
        else if (end == "pm" || end == "PM")
            half = 12;
        // Only the two letters are cut off, so "3:05 pm" keeps its blank, its minutes are then
        // three characters long, and it is refused.
        if (half >= 0)
            t.resize(t.size() - 2);
    }
    size_t a = t.find(':');
    if (a == std::string::npos)
        return false;
    size_t b = t.find(':', a + 1);
    std::string_view minutes =
        std::string_view(t).substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    std::string_view seconds = b == std::string::npos ? "00" : std::string_view(t).substr(b + 1);
    hour = readDigits(std::string_view(t).substr(0, a), 2);
    // Minutes and seconds need exactly two digits, while the hour may have one: "9:05" is read,
    // "9:5" is not.
    minute = minutes.size() == 2 ? readDigits(minutes, 2) : -1;
    second = seconds.size() == 2 ? readDigits(seconds, 2) : -1;
    if (hour < 0 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    if (half >= 0) {
        // A time with am or pm runs from 1 to 12 and takes no seconds; b is set only when there
        // was a second colon.
        if (hour < 1 || hour > 12 || b != std::string::npos)
            return false;
        // The remainder turns 12 into 0 before the half day is added: 12:10am gives hour 0,
        // 12:10pm gives 12 and 3:05pm gives 15.
        hour = hour % 12 + half;
    }
    return hour <= 23;
}

time_t localMoment(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value makes mktime work out for itself whether daylight saving time applies on
    // that day.
    t.tm_isdst = -1;
    return mktime(&t);
}

// One line into a quote; false with the message when it is no good.
bool readLine(std::string_view line, time_t loadedAt, std::string& key, std::string& shown, Quote& q,
              std::string& message)
{
    if (!plainText(line)) {
        message = "only printable ASCII without double quotes is allowed";
        return false;
    }
    std::vector<std::string> f = splitFields(line);
    if (f.size() < 3) {
        message = "expected SYMBOL,NAME,LAST and optional fields";
        return false;
    }
    if (f.size() > kMaxFields) {
        message = "more than " + std::to_string(kMaxFields) + " fields";
        return false;
    }
    const std::string& symbol = f[0];
    shown = symbol;
    // The symbol was trimmed by splitFields, so a blank found here lies inside it.
    if (symbol.empty() || symbol.size() > 32 || symbol.find(' ') != std::string::npos) {
        message = "bad symbol \"" + symbol + "\"; write it as Zeb asks for it (MSFT, BRK-B, ^DJI, RY.TO)";
        return false;
    }
    if (!splitSymbol(symbol).ok) {
        // Say what to write: a class share as Zeb asks for it, or the
        // suffix of an exchange it knows.
        const size_t dot = symbol.rfind('.');
        // A single character after the last dot is taken for a class of shares: for a refused
        // "BRK.B" the message proposes "BRK-B".
        const std::string after = symbol.substr(dot + 1);
        message = "symbol \"" + symbol + "\" has a suffix of no exchange; " +
                  (after.size() == 1 && dot > 0 ? "write \"" + symbol.substr(0, dot) + "-" + after +
                                                      "\" for a class of shares, or "
                                                : std::string("write ")) +
                  "the suffix of its exchange as Zeb's exchange list has it (RY.TO, BP.L)";
        return false;
    }
    if (f[1].empty() || f[1].size() > 19) {
        message = "NAME must be 1 to 19 characters";
        return false;
    }

    // Starts from a fresh Quote, so fields the line leaves out keep their defaults whatever the
    // caller passed in.
    q = Quote{};
    q.available = true;
    q.received = loadedAt;
    q.name = f[1];
    const char* names[] = {"LAST", "PREVCLOSE", "LOW", "HIGH", "VOLUME", "EPS", "YEARLOW", "YEARHIGH", "SHARES"};
    std::optional<double> volume, shares;
    // Runs parallel to names, and field i belongs to slot i - 2. VOLUME and SHARES go through
    // local doubles because readNumber fills doubles, while the quote gets whole numbers.
    std::optional<double>* slots[] = {&q.last, &q.prevClose, &q.low,      &q.high, &volume,
                                      &q.eps,  &q.yearLow,   &q.yearHigh, &shares};
    for (size_t i = 2; i < f.size() && i < 11; i++) {
        size_t slot = i - 2;
        // Slots 4 and 8 are VOLUME and SHARES, the two that must be whole numbers; a new column
        // before them shifts these indexes and the one for EPS below.
        bool integral = slot == 4 || slot == 8;
        if (!readNumber(f[i], integral, *slots[slot])) {
            message = std::string(names[slot]) + " is not a number: \"" + f[i] + "\"";
            return false;
        }
        // Slot 5, EPS, is the one number that may be negative, since a company can make a loss.
        if (slot != 5 && *slots[slot] && **slots[slot] < 0) {
            message = std::string(names[slot]) + " is negative";
            return false;
        }
    }
    if (!q.last) {
        message = "LAST is required";
        return false;
    }
    if (volume)
        q.volume = int64_t(*volume);
    if (shares)
        q.shares = int64_t(*shares);
    // Prices between 0 and 1 get four decimals, so 0.1234 is not cut to 0.12; a LAST of exactly 0
    // gets two, like prices from 1 up.
    q.decimals = *q.last < 1.0 && *q.last > 0 ? 4 : 2;
    if (splitSymbol(symbol).suffix == "L")
        q.priceUnit = 0.01;

    const std::string date = f.size() > 11 && f[11] != "N/A" ? f[11] : "";
    const std::string clock = f.size() > 12 && f[12] != "N/A" ? f[12] : "";
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!date.empty() && !readDate(date, year, month, day)) {
        message = "DATE is no date: \"" + date + "\" (write 2024-11-21 or 11/21/2024)";
        return false;
    }
    if (!clock.empty() && !readTime(clock, hour, minute, second)) {
        message = "TIME is no time: \"" + clock + "\" (write 15:05, 15:05:30 or 3:05pm)";
        return false;
    }
    if (!clock.empty() && date.empty()) {
        message = "TIME needs a DATE";
        return false;
    }
    if (date.empty()) {
        // Without a date the quote ages from the moment its version was loaded, so loading it
        // again makes it fresh.
        q.tradeTime = loadedAt;
    } else if (clock.empty()) {
        // The last second of the day is the moment the quote ages from. For a trade dated today it
        // lies ahead of now, so the age is negative and the quote cannot be stale yet.
        q.tradeTime = localMoment(year, month, day, 23, 59, 59);
        q.tradeTimeKnown = false;
    } else {
        q.tradeTime = localMoment(year, month, day, hour, minute, second);
    }
    // mktime reports failure as -1, which must not go on as a trade time.
    if (q.tradeTime == time_t(-1)) {
        message = "DATE and TIME give no moment of the local clock";
        return false;
    }
    // The map is keyed by symbolKey, and QuoteMarket::quote looks up with the same function; both
    // must use it or lookups miss.
    key = symbolKey(symbol);
    return true;
}

// Shares one const map of quotes, so handing the market around copies no quotes and the map lives
// as long as a market uses it.
class QuoteMarket final : public Market {
public:
    QuoteMarket(std::shared_ptr<const QuoteMap> quotes, time_t staleAfter, std::function<void(std::string_view)> asked)
        : quotes_(std::move(quotes)), staleAfter_(staleAfter), asked_(std::move(asked))
    {
    }

    Quote quote(std::string_view symbol, time_t now) const override
    {
        // Noted before the lookup, so symbols that are missing or stale are reported as well. The
        // callback may be empty, as it is for loadFileMarket.
        if (asked_)
            asked_(symbol);
        auto it = quotes_->find(symbolKey(symbol));
        if (it == quotes_->end())
            return {};
        // A quote exactly staleAfter_ seconds old is still answered; with a limit of 60 it goes at
        // 61. A limit of 0 turns the check off.
        if (staleAfter_ > 0 && now - it->second.tradeTime > staleAfter_)
            return {};
        return it->second;
    }

    // Fixed quotes; with a stale limit, fixed for a second.
    uint64_t lineEra(time_t now) const override { return staleAfter_ > 0 ? uint64_t(now) | 1ull << 62 : 1; }
    void noteAsked(std::string_view symbol) const override
    {
        if (asked_)
            asked_(symbol);
    }

private:
    std::shared_ptr<const QuoteMap> quotes_;
    time_t staleAfter_;
    std::function<void(std::string_view)> asked_;
};

// Puts an age limit on top of another market, whose own rules still apply. The limit must be above
// 0, since unlike QuoteMarket it has no "off" value; withStaleLimit sees to that.
class StaleLimit final : public Market {
public:
    StaleLimit(std::shared_ptr<const Market> market, time_t staleAfter)
        : market_(std::move(market)), staleAfter_(staleAfter)
    {
    }

    Quote quote(std::string_view symbol, time_t now) const override
    {
        Quote q = market_->quote(symbol, now);
        if (q.available && now - q.tradeTime > staleAfter_)
            return {};
        return q;
    }
    uint64_t version(time_t now) const override { return market_->version(now); }
    time_t nextChange(time_t now) const override { return market_->nextChange(now); }
    time_t staleAt(const Quote& q) const override
    {
        // The first second at which quote() would refuse it, hence the + 1: a trade at 1000 with a
        // limit of 60 is good through 1060 and stale at 1061. If the inner market gives an earlier
        // time, that one holds.
        return q.available ? std::min(market_->staleAt(q), q.tradeTime + staleAfter_ + 1) : market_->staleAt(q);
    }

    uint64_t lineEra(time_t now) const override
    {
        const uint64_t era = market_->lineEra(now);
        // An era of 0 is passed on as 0. Any other is mixed with the current second, because a
        // quote may go stale from one second to the next, and the low bit is set so that the
        // result can never become 0 by chance.
        return era == 0 ? 0 : mix(era, uint64_t(now)) | 1;
    }
    void noteAsked(std::string_view symbol) const override { market_->noteAsked(symbol); }

private:
    std::shared_ptr<const Market> market_;
    time_t staleAfter_;
};

}  // namespace

// Good lines are kept even when others are bad; whether a version with problems may be used is up
// to the caller.
ParsedMarket parseMarketText(std::string_view text, time_t loadedAt)
{
    ParsedMarket out;
    int number = 0;
    // Takes number by reference, so each problem carries the line being read. The list stops
    // growing at kMaxProblems, but problemCount goes on counting.
    auto problem = [&](std::string message) {
        if (out.problems.size() < kMaxProblems)
            out.problems.push_back({number, std::move(message)});
        out.problemCount++;
    };
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        // A last line without a line end is read too; setting at to the end of the text then ends
        // the loop.
        at = end == std::string_view::npos ? text.size() : end + 1;
        number++;
        // Files with CRLF line ends would otherwise fail the printable-text check on every line.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        size_t first = line.find_first_not_of(" \t");
        // Tested before readLine, so a comment line may hold characters that are refused in a
        // quote.
        if (first == std::string_view::npos || line[first] == '#')
            continue;
        std::string key, shown, message;
        Quote q;
        if (!readLine(line, loadedAt, key, shown, q, message)) {
            problem(std::move(message));
            continue;
        }
        // emplace does not overwrite, so the first of two lines for a symbol stays. The message
        // uses shown because key may have been moved from by then.
        if (!out.quotes.emplace(std::move(key), std::move(q)).second)
            problem("symbol \"" + shown + "\" is listed twice");
    }
    return out;
}

// Returns an open descriptor that the caller must close, or -1 with the reason in why.
int openMarketFile(const std::string& path, std::string& why)
{
    // Looked at before it is opened, so that no device is opened at all,
    // and again on the descriptor, for what was put there meanwhile.
    struct stat st {};
    // A failing stat is not reported here; open then normally fails as well and its errno supplies
    // the message.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        why = "is not a regular file";
        return -1;
    }
    // O_NONBLOCK keeps the open from hanging if a FIFO has taken the file's place since the check,
    // O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the
    // descriptor out of programs the process starts.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        why = std::string("cannot be read: ") + strerror(errno);
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        why = "is not a regular file";
        return -1;
    }
    return fd;
}

// Reads from the descriptor's current position and leaves it open. False means the content is
// larger than max, and text then holds just the part read so far.
bool readMarketFile(int fd, std::string& text, size_t max)
{
    text.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        // A signal can interrupt a read before any data arrives; that is no end of file, so the
        // read is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return true;
        // Checked before appending, so text never grows beyond max; content of exactly max bytes
        // is accepted.
        if (text.size() + size_t(n) > max)
            return false;
        text.append(buf, size_t(n));
    }
}

// Returns null with error set when there is nothing to serve. A message names the first bad line
// and counts the others, as in "m.csv:7: LAST is required (and 2 more bad lines)" for three
// problems.
std::unique_ptr<Market> loadFileMarket(const std::string& path, std::string& error, time_t loadedAt)
{
    std::string why, text;
    int fd = openMarketFile(path, why);
    if (fd < 0) {
        error = path + ": " + why;
        return nullptr;
    }
    bool whole = readMarketFile(fd, text);
    close(fd);
    if (!whole) {
        error = path + ": larger than " + std::to_string(kMaxMarketBytes >> 20) + " MiB";
        return nullptr;
    }
    ParsedMarket parsed = parseMarketText(text, loadedAt);
    if (parsed.problemCount > 0) {
        const MarketProblem& p = parsed.problems.front();
        error = path + ":" + std::to_string(p.line) + ": " + p.message;
        if (parsed.problemCount > 1)
            error += " (and " + std::to_string(parsed.problemCount - 1) + " more bad lines)";
        return nullptr;
    }
    auto quotes = std::make_shared<const QuoteMap>(std::move(parsed.quotes));
    // No stale limit and no callback: these quotes stay valid as long as the market does.
    return std::make_unique<QuoteMarket>(std::move(quotes), 0, nullptr);
}

std::shared_ptr<const Market> makeQuoteMarket(std::shared_ptr<const QuoteMap> quotes, time_t staleAfter,
                                              std::function<void(std::string_view)> asked)
{
    return std::make_shared<QuoteMarket>(std::move(quotes), staleAfter, std::move(asked));
}

std::shared_ptr<const Market> withStaleLimit(std::shared_ptr<const Market> market, time_t staleAfter)
{
    // Without a limit the same market is handed back unwrapped, which also keeps StaleLimit from
    // ever seeing a limit of 0 or less.
    if (staleAfter <= 0)
        return market;
    return std::make_shared<StaleLimit>(std::move(market), staleAfter);
}

}  // namespace quoted
