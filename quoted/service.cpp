// The quote service's answers: request targets taken apart, quotes
// written as the CSV lines the handheld parses, and the dispatch to the
// pages by path.
#include "service.h"

#include "portal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>

namespace quoted {

// ---- texts as the wire and the pages show them

struct tm localClock(time_t t)
{
    // What tzset() last made of TZ; localtime_r itself reads TZ no more
    // often than that.
    struct Zone {
        // The two names are compared as pointers, not as text. That is enough to notice a change
        // of zone when tzname points elsewhere, and the offset and daylight flag are compared
        // beside them.
        const char* names[2];
        long offset;
        int daylight;
        bool operator==(const Zone&) const = default;
    };
    const Zone zone{{tzname[0], tzname[1]}, timezone, daylight};
    // The cache is per thread, so it needs no lock. The zeroed lastZone has null names, so the
    // first call on a thread converts even for a time of -1.
    thread_local time_t lastTime = -1;
    thread_local Zone lastZone{};
    thread_local tm last{};
    if (t != lastTime || !(zone == lastZone)) {
        localtime_r(&t, &last);
        lastTime = t;
        // The globals are read again rather than copied from zone, since localtime_r may itself
        // have set them. Storing the earlier values could make the next call miss for nothing.
        lastZone = Zone{{tzname[0], tzname[1]}, timezone, daylight};
    }
    return last;
}

std::string dateText(time_t t)
{
    struct tm local = localClock(t);
    char buf[32];
    snprintf(buf, sizeof buf, "%d/%d/%04d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
    return buf;
}

std::string timeText(time_t t)
{
    struct tm local = localClock(t);
    // Hours 0 and 12 both show as 12: 00:05 gives "12:05am", 12:05 gives "12:05pm" and 13:05 gives
    // "1:05pm".
    int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char buf[32];
    snprintf(buf, sizeof buf, "%d:%02d%s", hour, local.tm_min, local.tm_hour < 12 ? "am" : "pm");
    return buf;
}

std::string fixed(double v, int decimals)
{
    // Half a unit of the last decimal is the bound below which the value prints as zero. With 2
    // decimals it is 0.005, so -0.004 becomes "0.00" while -0.006 stays "-0.01".
    if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals))
        v = 0.0;  // no "-0.00"
    char buf[64];
    snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string signedFixed(double v, int decimals)
{
    // The sign is taken from the formatted text, not from v, so a tiny loss that rounds to zero
    // shows as "+0.00", just as no change does.
    std::string s = fixed(v, decimals);
    return s[0] == '-' ? s : "+" + s;
}

std::string withSeparators(int64_t v)
{
    std::string digits = std::to_string(v);
    std::string out;
    for (size_t i = 0; i < digits.size(); i++) {
        // A comma goes in wherever the digits still to come are a multiple of three. In 1234567
        // that holds at i = 1 (6 left) and i = 4 (3 left), giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

namespace {

// The value of one hex digit in either case, or -1 for another character; percentDecode takes the
// -1 as a broken escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Makes request text fit to repeat in an error message: bytes outside printable ASCII become \xNN,
// so a line break in the input cannot break the message's line. The length is tested after each
// character, so the text stops soon after 60 characters, and an escape is not cut in half.
std::string printable(std::string_view s)
{
    std::string out;
    // Read as unsigned char, a byte of 0x80 or more stays positive; as a negative char it would be
    // widened and print more than two hex digits.
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
        if (out.size() > 60) {
            out += "...";
            break;
        }
    }
    return out;
}

Response errorResponse(int status, std::string message)
{
    Response r;
    r.status = status;
    r.body = "Error " + std::to_string(status) + ": " + message + "\r\n";
    return r;
}

// A missing value becomes "N/A", so the column stays in its place on the line.
std::string price(const std::optional<double>& v, int decimals) { return v ? fixed(*v, decimals) : "N/A"; }

std::string bigAmount(double v)
{
    // Largest unit first, as the first scale that v reaches is taken: 2.5e9 stops at 1e9 and gives
    // "2.50B". Below 1000 the amount has no unit and no decimals.
    const struct {
        double scale;
        const char* unit;
    } units[] = {{1e12, "T"}, {1e9, "B"}, {1e6, "M"}, {1e3, "K"}};
    for (const auto& u : units)
        if (v >= u.scale)
            return fixed(v / u.scale, 2) + u.unit;
    return fixed(v, 0);
}

std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

std::string field(Tag tag, std::string_view symbol, const Quote& q, bool last)
{
    // The symbol comes from the request, so it is answered before the quote is looked at; an
    // unavailable quote still says which symbol it is for.
    if (tag == Tag::Symbol)
        return inQuotes(std::string(symbol));
    // The columns that are quoted when they hold a value keep their quotes around "N/A" too.
    // Shares is not among them, since its quotes depend on its place in the line.
    const bool quotedTag = tag == Tag::PctChange || tag == Tag::Date || tag == Tag::Time || tag == Tag::Name;
    if (!q.available)
        return quotedTag ? inQuotes("N/A") : "N/A";

    const int dp = q.decimals;
    // Set only when both prices are known, so the cases below that find a change may read
    // prevClose without testing it again.
    std::optional<double> change;
    if (q.last && q.prevClose)
        change = *q.last - *q.prevClose;
    switch (tag) {
    case Tag::Symbol: break;
    case Tag::PrevClose: return price(q.prevClose, dp);
    case Tag::Open: return price(q.open, dp);
    case Tag::Last: return price(q.last, dp);
    case Tag::Low: return price(q.low, dp);
    case Tag::High: return price(q.high, dp);
    case Tag::YearLow: return price(q.yearLow, dp);
    case Tag::YearHigh: return price(q.yearHigh, dp);
    case Tag::Eps: return q.eps ? fixed(*q.eps, 2) : "N/A";
    // A ratio needs earnings above zero: with none or a loss the column says "N/A" instead of
    // dividing by zero or showing a negative ratio.
    case Tag::Per: return q.eps && *q.eps > 0 && q.last ? fixed(*q.last / *q.eps, 2) : "N/A";
    case Tag::Change: return change ? signedFixed(*change, dp) : "N/A";
    case Tag::PctChange:
        // A previous close of zero would divide by zero, hence the test. With a close of 50 and a
        // last price of 51 the change is 1 and the column reads "+2.00%".
        return inQuotes(change && *q.prevClose > 0 ? signedFixed(*change / *q.prevClose * 100.0, 2) + "%" : "N/A");
    case Tag::Volume: return q.volume ? std::to_string(*q.volume) : "N/A";
    // priceUnit scales the quoted price before the amount is shortened: 2000000 shares at 10 with
    // a unit of 1 make 2e7, written "20.00M".
    case Tag::MarketCap: return q.shares && q.last ? bigAmount(double(*q.shares) * *q.last * q.priceUnit) : "N/A";
    case Tag::Date: return inQuotes(dateText(q.tradeTime));
    // The date column is filled from tradeTime either way; only the time of day gives way to "N/A"
    // when it is not known.
    case Tag::Time: return inQuotes(q.tradeTimeKnown ? timeText(q.tradeTime) : "N/A");
    case Tag::Name: return inQuotes(q.name);
    case Tag::Shares:
        // Unquoted at the end of a line, as the handheld drops the
        // separators there; quoted anywhere else so the line stays CSV.
        if (!q.shares)
            return "N/A";
        return last ? withSeparators(*q.shares) : inQuotes(withSeparators(*q.shares));
    }
    return "N/A";
}

// ---- kept lines

// An answer's lines, formatted once for a market, its era and a format,
// and shared by every serving thread: a hit reads without a lock and the
// answer is built from copies. One table per format (a handheld asks with
// one), replaced when its market or era changes; a table starts small and
// is replaced by one four times its size when it fills, up to kMaxSlots.
struct KeptLine {
    // Kept beside the bytes so that is() turns most other symbols away with one comparison, before
    // it looks at the text.
    uint64_t hash;
    uint32_t symbolSize, lineSize;
    // What the answer's tag and its time in a cache take of the quote.
    uint64_t answered;
    time_t staleAt;
    // The symbol's bytes, then the line's, follow.
    const char* symbol() const { return reinterpret_cast<const char*>(this + 1); }
    std::string_view line() const { return {symbol() + symbolSize, lineSize}; }

    static KeptLine* make(uint64_t hash, std::string_view symbol, std::string_view line, uint64_t answered,
                          time_t staleAt)
    {
        // Header and both texts share one allocation, so a kept line is a single pointer that a
        // slot can publish in one atomic step. Nothing writes to it after make returns, which is
        // what lets readers go without a lock.
        void* room = ::operator new(sizeof(KeptLine) + symbol.size() + line.size());
        auto* kept =
            new (room) KeptLine{hash, uint32_t(symbol.size()), uint32_t(line.size()), answered, staleAt};
        char* bytes = reinterpret_cast<char*>(kept + 1);
        std::memcpy(bytes, symbol.data(), symbol.size());
        std::memcpy(bytes + symbol.size(), line.data(), line.size());
        return kept;
    }
    // Pairs with the plain operator new in make. No destructor is run, so the struct's members
    // must stay trivially destructible.
    static void free(KeptLine* kept) { ::operator delete(kept); }
    bool is(uint64_t h, std::string_view s) const
    {
        return hash == h && symbolSize == s.size() && std::memcmp(symbol(), s.data(), s.size()) == 0;
    }
};

// An open-addressed hash table with linear probing that is only added to. A line stays in its slot
// until the table is destroyed, so a found pointer is good for as long as the caller holds the
// table's shared_ptr.
class LineTable {
public:
    // Slot counts must be powers of two, as the probes wrap with a mask. Growing fourfold goes
    // 256, 1024, 4096, 16384, 65536 and so lands exactly on kMaxSlots.
    static constexpr size_t kFirstSlots = 256;
    static constexpr size_t kMaxSlots = size_t(1) << 16;

    LineTable(uint64_t market, uint64_t era, std::string format, std::vector<Tag> tags, size_t slots)
        : market(market), era(era), format(std::move(format)), tags(std::move(tags)),
          slots_(new std::atomic<KeptLine*>[slots]), mask_(slots - 1)
    {
        // Relaxed stores are enough here: the table reaches other threads only through KeptLines
        // and its mutex.
        for (size_t i = 0; i < slots; i++)
            slots_[i].store(nullptr, std::memory_order_relaxed);
    }
    ~LineTable()
    {
        for (size_t i = 0; i <= mask_; i++)
            if (KeptLine* kept = slots_[i].load(std::memory_order_relaxed))
                KeptLine::free(kept);
    }
    LineTable(const LineTable&) = delete;
    LineTable& operator=(const LineTable&) = delete;

    size_t slots() const { return mask_ + 1; }
    // Half the slots count as full, which keeps probes short and leaves empty slots for them to
    // end on. Threads that pass this test together may overshoot the half by a few lines; the
    // other half takes that up.
    bool full() const { return count_.load(std::memory_order_relaxed) >= slots() / 2; }

    const KeptLine* find(uint64_t hash, std::string_view symbol) const
    {
        // Lines are not removed one by one, so an empty slot proves that the symbol is not further
        // along. The loop has no other bound and depends on the table keeping empty slots.
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            // Acquire pairs with the exchange in keep, so the bytes behind the pointer are seen
            // complete.
            const KeptLine* kept = slots_[i].load(std::memory_order_acquire);
            if (kept == nullptr || kept->is(hash, symbol))
                return kept;
        }
    }

    // The line kept for the symbol (this one, or another thread's made at
    // the same time); nullptr when the table is full.
    const KeptLine* keep(uint64_t hash, std::string_view symbol, std::string_view line, uint64_t answered,
                         time_t staleAt)
    {
        if (full())
            return nullptr;
        KeptLine* mine = KeptLine::make(hash, symbol, line, answered, staleAt);
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            KeptLine* kept = slots_[i].load(std::memory_order_acquire);
            if (kept == nullptr) {
                // When another thread wins the slot, the failed exchange loads its line into kept,
                // and the test below looks at that one: the same symbol is shared, another sends
                // the probe on to the next slot.
                if (slots_[i].compare_exchange_strong(kept, mine, std::memory_order_acq_rel)) {
                    count_.fetch_add(1, std::memory_order_relaxed);
                    return mine;
                }
            }
            if (kept->is(hash, symbol)) {
                // This line was not published, so no other thread can hold it and it may be freed
                // at once.
                KeptLine::free(mine);
                return kept;
            }
        }
    }

    // Constant after construction, so KeptLines::table can compare them on its path without the
    // lock.
    const uint64_t market, era;
    const std::string format;
    const std::vector<Tag> tags;
    // Tells threads that remember this table to fetch the new one. It is only a hint, hence
    // relaxed: a thread that sees it late goes on with lines that still match the same market, era
    // and format.
    std::atomic<bool> replaced{false};

private:
    std::unique_ptr<std::atomic<KeptLine*>[]> slots_;
    const size_t mask_;
    std::atomic<size_t> count_{0};
};

class KeptLines {
public:
    static constexpr size_t kMaxFormats = 4;

    // The table for a market's era and a format; nullptr when the market
    // keeps no lines, or when a newer market's table holds the format (a
    // request that began before the market changed answers unkept).
    std::shared_ptr<LineTable> table(const Market& market, uint64_t era, std::string_view format,
                                     const std::vector<Tag>& tags)
    {
        // An era of 0 means that the market keeps no lines; quotesPage then makes each line anew.
        if (era == 0)
            return nullptr;
        // The last table this thread used, without taking the lock.
        thread_local std::shared_ptr<LineTable> last;
        // This path leaves the slot's used tick alone, so the ticks order the formats by their
        // last pass under the lock, not by their last request.
        if (last && last->market == market.id() && last->era == era && last->format == format &&
            !last->replaced.load(std::memory_order_relaxed))
            return last;

        std::lock_guard<std::mutex> lock(mutex_);
        ++tick_;
        for (Slot& slot : slots_) {
            if (!slot.table || slot.table->format != format)
                continue;
            const LineTable& t = *slot.table;
            // Market ids are taken to rise. Without this test, a request still running on the old
            // market would throw out the new market's table, and the two could go on replacing
            // each other.
            if (t.market > market.id())
                return nullptr;
            if (t.market == market.id() && t.era == era) {
                slot.used = tick_;
                return last = slot.table;
            }
            // The format is known but its market or era has passed, so the new table takes the
            // same slot. That keeps a format from filling two slots.
            return last = replace(slot, market.id(), era, format, tags, LineTable::kFirstSlots);
        }
        // No slot holds the format, so the least recently used one gives way. Slots not used yet
        // have tick 0 and real ticks start at 1, so the empty ones go first.
        Slot* oldest = &slots_[0];
        for (Slot& slot : slots_)
            if (slot.used < oldest->used)
                oldest = &slot;
        return last = replace(*oldest, market.id(), era, format, tags, LineTable::kFirstSlots);
    }

    // A table that filled gives way to a larger one.
    void grow(const std::shared_ptr<LineTable>& full)
    {
        // At the largest size the table stays as it is: its lines still serve, and symbols that
        // found no room are formatted at each request.
        if (full->slots() >= LineTable::kMaxSlots)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        for (Slot& slot : slots_)
            if (slot.table == full)
                replace(slot, full->market, full->era, full->format, full->tags, full->slots() * 4);
    }

private:
    struct Slot {
        std::shared_ptr<LineTable> table;
        uint64_t used = 0;
    };

    // The caller holds mutex_. Threads still using the old table keep it alive through their
    // shared_ptr, and its lines are freed when the last of them lets go.
    std::shared_ptr<LineTable> replace(Slot& slot, uint64_t market, uint64_t era, std::string_view format,
                                       const std::vector<Tag>& tags, size_t slots)
    {
        if (slot.table)
            slot.table->replaced.store(true, std::memory_order_relaxed);
        slot.table = std::make_shared<LineTable>(market, era, std::string(format), tags, slots);
        slot.used = tick_;
        return slot.table;
    }

    std::mutex mutex_;
    Slot slots_[kMaxFormats];
    uint64_t tick_ = 0;
};

// One instance for all serving threads; tables of different markets are told apart by the market's
// id.
KeptLines keptLines;

// ---- pages

struct Asked {
    // Both are views into the request, valid only until the page function returns.
    std::string_view query;
    std::string_view ifNoneMatch;  // the header's value, "" for none
};

using Page = Response (*)(const Market&, const Asked& asked, time_t now);

// Whether an If-None-Match value names the tag: a list of tags, weak
// ones too, or "*".
bool tagMatches(std::string_view header, std::string_view tag)
{
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find(',', start);
        if (end == std::string_view::npos)
            end = header.size();
        // Splitting at commas suits the tags made by quotesPage, which hold only hex digits and a
        // dash between the quotes.
        std::string_view one = header.substr(start, end - start);
        while (!one.empty() && (one.front() == ' ' || one.front() == '\t'))
            one.remove_prefix(1);
        while (!one.empty() && (one.back() == ' ' || one.back() == '\t'))
            one.remove_suffix(1);
        // The weak mark is dropped, so W/"x" matches "x".
        if (one.substr(0, 2) == "W/")
            one.remove_prefix(2);
        if (one == tag || one == "*")
            return true;
        start = end + 1;
    }
    return false;
}

Response quotesPage(const Market& market, const Asked& asked, time_t now)
{
    const std::string_view query = asked.query;
    std::string error;
    std::string value;
    bool present = false;
    // present tells the two failures apart: a broken escape reports its own error, a missing key
    // reports how to ask.
    if (!queryValue(query, "s", value, error, present))
        return errorResponse(400, present ? error : "missing symbol list (s=\"SYM1,SYM2,...\")");
    // Kept per thread to reuse its memory. The views point into value, which ends with this call,
    // so the vector must be refilled before it is read; parseSymbolViews clears it first.
    thread_local std::vector<std::string_view> symbols;
    if (!parseSymbolViews(value, symbols, error))
        return errorResponse(400, error);

    std::string format;
    if (!queryValue(query, "f", format, error, present)) {
        if (present)
            return errorResponse(400, error);
        // The columns for a request without f: symbol, last price, date, time, change, open, high,
        // low and volume.
        format = "sl1d1t1c1ohgv";
    }
    thread_local std::vector<Tag> tags;
    if (!parseTags(format, tags, error))
        return errorResponse(400, error);

    // Each line is a kept one when it can be, else made here. The tag:
    // the market's version, the request, and which source answered each
    // symbol (a quote that turns stale changes that, not the version). A
    // cache may keep the answer until the market may change or one of its
    // quotes turns stale.
    std::shared_ptr<LineTable> table = keptLines.table(market, market.lineEra(now), format, tags);
    // parseSymbolViews lets at most kMaxSymbols through, so the array cannot overflow. The views
    // point into kept lines, which the local table pointer holds alive, or into the strings in
    // made.
    std::string_view lines[kMaxSymbols];
    std::vector<std::string> made;
    size_t size = 0;
    bool grow = false;
    const uint64_t version = market.version(now);
    // The raw query goes in, so the same symbols in another order or with another format get
    // another tag.
    uint64_t tag = mix(version, hashText(query));
    time_t until = market.nextChange(now);
    for (size_t i = 0; i < symbols.size(); i++) {
        const std::string_view symbol = symbols[i];
        const KeptLine* kept = nullptr;
        uint64_t hash = 0;
        if (table) {
            hash = hashText(symbol);
            kept = table->find(hash, symbol);
            // A kept line is answered without calling market.quote, so the market is told here
            // that the symbol was asked for.
            if (kept != nullptr)
                market.noteAsked(symbol);
        }
        uint64_t answered = 0;
        time_t staleAt = Market::kNever;
        if (kept == nullptr) {
            const Quote q = market.quote(symbol, now);
            // Availability sits in bit 32 and the source, raised by one, in the low 32 bits, so a
            // source of -1 packs as 0. An available quote from source 2 gives 0x100000003.
            answered = uint64_t(q.available) << 32 | uint32_t(q.source + 1);
            staleAt = market.staleAt(q);
            std::string line = quoteLine(symbol, q, tags);
            if (table) {
                kept = table->keep(hash, symbol, line, answered, staleAt);
                // The table was full. It is grown once after the loop, not at each symbol that
                // found no room.
                grow = grow || kept == nullptr;
            }
            if (kept == nullptr) {
                // Room for all symbols up front keeps push_back from moving the strings. A move
                // would leave earlier views in lines dangling, since short strings hold their text
                // inside the object.
                if (made.empty())
                    made.reserve(symbols.size());
                made.push_back(std::move(line));
                lines[i] = made.back();
            }
        }
        // Also runs for a line just kept, which may be another thread's. Text, source and stale
        // time are then taken from the same line, so tag and body agree.
        if (kept != nullptr) {
            lines[i] = kept->line();
            answered = kept->answered;
            staleAt = kept->staleAt;
        }
        tag = mix(tag, answered);
        until = std::min(until, staleAt);
        size += lines[i].size();
    }
    if (grow)
        keptLines.grow(table);

    Response r;
    r.contentType = "text/csv";
    char etag[48];
    snprintf(etag, sizeof etag, "\"%016llx-%016llx\"", (unsigned long long)version, (unsigned long long)tag);
    // With now at 1000, the next market change at 1060 and one quote stale at 1030, until is 1030
    // and the answer says max-age=30. A time already past gives 0, not a negative age.
    r.headers.emplace_back("Cache-Control", "max-age=" + std::to_string(until > now ? until - now : 0));
    r.headers.emplace_back("ETag", etag);
    // Tested only now because the tag depends on every symbol's source. A match saves sending the
    // body, not looking up the lines.
    if (!asked.ifNoneMatch.empty() && tagMatches(asked.ifNoneMatch, etag)) {
        r.status = 304;
        return r;
    }
    r.body.reserve(size);
    for (size_t i = 0; i < symbols.size(); i++)
        r.body += lines[i];
    return r;
}

Response statusPage(const Market& market, const Asked&, time_t now)
{
    Response r;
    r.contentType = "application/json";
    // no-cache lets a cache store the page but makes it ask again before each use.
    r.headers.emplace_back("Cache-Control", "no-cache");
    r.body = market.status(now);
    return r;
}

// These two fit the portal's functions to the Page signature; they pass the query on but not
// If-None-Match.
Response portal(const Market& market, const Asked& asked, time_t now) { return portalPage(market, asked.query, now); }
Response maker(const Market& market, const Asked& asked, time_t now) { return makerPage(market, asked.query, now); }

// Pages by path. Every host name of the program points here, so the Host
// header plays no part: the portal's pages all live under "/raw".
const struct {
    // Compared whole with the decoded path, so "/raw/" or a longer path under "/raw" does not
    // match.
    const char* path;
    Page page;
} kPages[] = {
    {"/d/quotes.csv", quotesPage},
    {"/raw", portal},
    {"/pdapage.htm", maker},
    {"/status", statusPage},
};

}  // namespace

// Turns each %XX into its byte: in "%2C", 2 * 16 + 12 = 44 is a comma. A "+" stays a plus. On
// failure out holds the part decoded so far. in must not point into out, which is cleared before
// in is read.
bool percentDecode(std::string_view in, std::string& out)
{
    if (in.find('%') == std::string_view::npos) {
        out.assign(in);  // Zeb escapes nothing
        return true;
    }
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Digits past the end count as bad ones, so a "%" or "%4" that ends the text fails instead
        // of reading beyond it.
        int hi = i + 1 < in.size() ? hexValue(in[i + 1]) : -1;
        int lo = i + 2 < in.size() ? hexValue(in[i + 2]) : -1;
        if (hi < 0 || lo < 0)
            return false;
        out += char(hi * 16 + lo);
        i += 2;
    }
    return true;
}

bool splitTarget(std::string_view target, std::string& path, std::string& query, std::string& error)
{
    std::string_view t = target;
    if (t.size() >= 7 && (t.substr(0, 7) == "http://" || t.substr(0, 7) == "HTTP://")) {
        size_t slash = t.find('/', 7);
        t = slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
    }
    if (t.empty() || t[0] != '/') {
        error = "request target must start with \"/\"";
        return false;
    }
    // The fragment goes before the query is looked for, so a "?" behind a "#" starts no query.
    size_t hash = t.find('#');
    if (hash != std::string_view::npos)
        t = t.substr(0, hash);
    size_t mark = t.find('?');
    std::string_view rawPath = t.substr(0, mark);
    // The query is left escaped. Decoded here, a %26 in a value would turn into "&" and split the
    // pair; queryValue decodes after splitting.
    query = mark == std::string_view::npos ? std::string() : std::string(t.substr(mark + 1));
    if (!percentDecode(rawPath, path)) {
        error = "broken %-escape in the path";
        return false;
    }
    return true;
}

// Finds the first pair named key, so "s=A&s=B" gives A. Returning false with present set means
// that the value has a broken escape; with present unset the key is missing and value is
// untouched.
bool queryValue(std::string_view query, std::string_view key, std::string& value, std::string& error, bool& present)
{
    present = false;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos)
            end = query.size();
        std::string_view pair = query.substr(start, end - start);
        size_t eq = pair.find('=');
        std::string name;
        // A name that cannot be decoded is passed over, so a broken pair elsewhere does not spoil
        // the one asked for.
        if (percentDecode(pair.substr(0, eq), name) && name == key) {
            present = true;
            // A key without "=" counts as present with an empty value, which the parsers of
            // symbols and tags then refuse.
            if (!percentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), value)) {
                error = "broken %-escape in the value of \"" + std::string(key) + "\"";
                return false;
            }
            return true;
        }
        start = end + 1;
    }
    error = "missing \"" + std::string(key) + "\"";
    return false;
}

// The symbols returned are views into value, so they live no longer than its text. On failure the
// vector holds the symbols read before the bad one.
bool parseSymbolViews(std::string_view value, std::vector<std::string_view>& symbols, std::string& error)
{
    symbols.clear();
    std::string_view list = value;
    if (!list.empty() && list.front() == '"') {
        // The size test catches a lone quote, which is first and last character at once.
        if (list.size() < 2 || list.back() != '"') {
            error = "unterminated symbol list: the closing \" is missing";
            return false;
        }
        list = list.substr(1, list.size() - 2);
    }
    if (list.empty()) {
        error = "empty symbol list";
        return false;
    }
    size_t start = 0;
    // The "<=" gives a trailing comma one more pass, with an empty symbol: "A," fails at position
    // 2 rather than passing as one symbol.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view symbol = list.substr(start, end - start);
        // Lets each symbol have its own quotes. From "A","B" the step above took the outermost
        // pair, leaving A","B; the pieces A" and "B each lose their remaining quote here.
        if (!symbol.empty() && symbol.front() == '"')
            symbol.remove_prefix(1);
        if (!symbol.empty() && symbol.back() == '"')
            symbol.remove_suffix(1);
        const size_t position = symbols.size() + 1;
        if (symbol.empty()) {
            error = "empty symbol at position " + std::to_string(position);
            return false;
        }
        if (symbol.size() > kMaxSymbolLength) {
            error = "symbol at position " + std::to_string(position) + " is longer than " +
                    std::to_string(kMaxSymbolLength) + " characters";
            return false;
        }
        for (unsigned char c : symbol) {
            // A quote inside a symbol would end its CSV field early, because field() writes
            // symbols between quotes without escaping them.
            if (c <= 0x20 || c >= 0x7F || c == '"') {
                error = "bad character in symbol \"" + printable(symbol) + "\"";
                return false;
            }
        }
        // Tested before adding, so a list of exactly kMaxSymbols passes. The lines array in
        // quotesPage relies on this limit.
        if (symbols.size() == kMaxSymbols) {
            error = "too many symbols (at most " + std::to_string(kMaxSymbols) + ")";
            return false;
        }
        symbols.push_back(symbol);
        start = end + 1;
    }
    return true;
}

bool parseSymbolList(std::string_view value, std::vector<std::string>& symbols, std::string& error)
{
    std::vector<std::string_view> views;
    const bool ok = parseSymbolViews(value, views, error);
    // Copied into strings, so this list may outlive value. After a failure it holds the symbols
    // read before the bad one.
    symbols.assign(views.begin(), views.end());
    return ok;
}

bool parseTags(std::string_view format, std::vector<Tag>& tags, std::string& error)
{
    static const struct {
        const char* text;
        Tag tag;
    } kTags[] = {
        {"s", Tag::Symbol},  {"p", Tag::PrevClose},  {"e", Tag::Eps},    {"r", Tag::Per},        {"l1", Tag::Last},
        {"c1", Tag::Change}, {"p2", Tag::PctChange}, {"v", Tag::Volume}, {"j1", Tag::MarketCap}, {"k", Tag::YearHigh},
        {"j", Tag::YearLow}, {"d1", Tag::Date},      {"t1", Tag::Time},  {"g", Tag::Low},        {"h", Tag::High},
        {"n", Tag::Name},    {"j2", Tag::Shares},    {"o", Tag::Open},
    };
    tags.clear();
    size_t i = 0;
    while (i < format.size()) {
        // A tag is one character plus the digit behind it, if there is one: "sj2j" reads as s, j2,
        // j. A digit is not split off, so "s1" is an unknown tag, not s followed by something
        // else.
        size_t n = 1;
        if (i + 1 < format.size() && format[i + 1] >= '0' && format[i + 1] <= '9')
            n = 2;
        std::string_view text = format.substr(i, n);
        bool found = false;
        for (const auto& t : kTags) {
            if (text == t.text) {
                tags.push_back(t.tag);
                found = true;
                break;
            }
        }
        if (!found) {
            error = "unknown format tag \"" + printable(text) + "\"";
            return false;
        }
        i += n;
    }
    if (tags.empty()) {
        error = "empty format (f=)";
        return false;
    }
    return true;
}

std::string quoteLine(std::string_view symbol, const Quote& quote, const std::vector<Tag>& tags)
{
    std::string line;
    for (size_t i = 0; i < tags.size(); i++) {
        if (i > 0)
            line += ',';
        // field() must know the last column, where the share count goes without quotes.
        line += field(tags[i], symbol, quote, i + 1 == tags.size());
    }
    return line + "\r\n";
}

std::string Market::status(time_t now) const
{
    // The version is written as a string, so JSON readers that hold numbers as doubles do not
    // round a large one.
    return "{\"market\":\"simulated\",\"version\":\"" + std::to_string(version(now)) + "\",\"sources\":[]}\n";
}

Response respond(const Market& market, std::string_view method, std::string_view target, bool hasBody, time_t now,
                 std::string_view ifNoneMatch)
{
    // Tested first, so an overlong target is refused before any of it is copied or decoded.
    if (target.size() > kMaxTarget)
        return errorResponse(414, "request target longer than " + std::to_string(kMaxTarget) + " bytes");
    std::string path, query, message;
    if (!splitTarget(target, path, query, message))
        return errorResponse(400, message);
    for (const auto& p : kPages) {
        if (path != p.path)
            continue;
        // Checked after the path, so an unknown page answers 404 whatever the method. HEAD runs
        // the same page as GET and gets its body in the Response too; leaving it off the wire is
        // up to the caller.
        if (method != "GET" && method != "HEAD") {
            Response r = errorResponse(405, "method " + printable(method) + " not allowed, use GET");
            r.headers.emplace_back("Allow", "GET, HEAD");
            return r;
        }
        if (hasBody)
            return errorResponse(400, "a GET request carries no body");
        // Asked points into the local query, which outlives the call to the page.
        return p.page(market, Asked{query, ifNoneMatch}, now);
    }
    return errorResponse(404, "no such page: " + printable(path));
}

}  // namespace quoted
