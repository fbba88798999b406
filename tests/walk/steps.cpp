// Steps as text, and the seeded choice of a walk's steps.
#include "steps.h"

#include <cstdio>
#include <random>
#include <sstream>

namespace walk {

// Turns steps into lines of text and back, and makes up a walk of steps from a seed. FormatStep
// and ParseStep are a pair, joined by the percent escapes that keep a value in one word. Generate
// draws a kind and its arguments for each step from a single Chooser, so adding, removing or
// moving one draw changes what follows for the same seed. Arguments are kept as text; num reads
// one as a number and gives the fallback when it is missing or empty.
long long Step::num(const std::string& k, long long otherwise) const
{
    auto it = args.find(k);
    return it == args.end() || it->second.empty() ? otherwise : std::atoll(it->second.c_str());
}

// Taking the bytes as unsigned keeps those above 0x7F positive, so each needs just two hex digits
// and fits buf with its terminator. "A B%" becomes "A%20B%25".
static std::string Escape(const std::string& v)
{
    std::string out;
    for (unsigned char c : v) {
        if (c <= 0x20 || c >= 0x7F || c == '%' || c == '=' || c == '#') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

// A percent sign with fewer than two characters after it is kept as it is. Otherwise a hex digit
// must follow, since stoi throws when it finds none.
static std::string Unescape(const std::string& v)
{
    std::string out;
    for (size_t i = 0; i < v.size(); i++) {
        if (v[i] == '%' && i + 2 < v.size()) {
            out += char(std::stoi(v.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

// Only values are escaped, so a kind or key must hold no white space, and a key no "=".
std::string FormatStep(const Step& s)
{
    std::string line = s.kind;
    for (const auto& [k, v] : s.args)
        line += " " + k + "=" + Escape(v);
    return line;
}

// False means a blank line or a comment, and s has lost its old content by then. A word without
// "=" becomes a key with an empty value.
bool ParseStep(const std::string& line, Step& s)
{
    s = Step{};
    std::istringstream in(line);
    if (!(in >> s.kind) || s.kind[0] == '#')
        return false;
    std::string word;
    while (in >> word) {
        size_t eq = word.find('=');
        if (eq == std::string::npos)
            s.args[word] = "";
        else
            s.args[word.substr(0, eq)] = Unescape(word.substr(eq + 1));
    }
    return true;
}

namespace {

struct Chooser {
    std::mt19937_64 r;
    explicit Chooser(uint64_t seed) : r(seed) {}
    // Gives 0 to n - 1; for n of 1 or less it gives 0 without using up a draw.
    int below(int n) { return n <= 1 ? 0 : int(r() % uint64_t(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <size_t N>
    std::string pick(const char* const (&from)[N])
    {
        return from[below(int(N))];
    }
};

const char* const kSymbols[] = {"AAA", "AAB", "MSFT", "IBM", "BRK-B", "^DJI", "X", "GOOG", "Q1", "ZZZZZZZZZ", "msft"};
const char* const kBadSymbols[] = {"BRK.B", "A B", "", "A$", "TOOLONGSYMBOL", "A_B"};
const char* const kShares[] = {"", "0", "1", "10", "100", "2500", "123456789"};
// Ordinary entries draw from this table too, so texts such as "1.2.3" and " 5" turn up without the
// bad flag of Fields.
const char* const kAmounts[] = {"", "0", "1.5", "10", "25", "99.99", "999999.99", "12.345", "1.2.3", " 5", "0.01",
                                "100", "7"};
const char* const kBadAmounts[] = {"1000000", "1,000", "abc", "-5", "*"};
const char* const kAccounts[] = {"", "IRA", "Retire", "retire", "I#A", "=SUM(1)", "Play", "Savings12", "@home",
                                 "Savings123"};
const char* const kSpeedWords[] = {"goog", "yhoo", "ebay", "msft", "AAA", "IBM", "x", "^dji", "brk-b", "NEW1",
                                   "aab", "A.B", "Q1", "A=B", "A_B", "A$", "A/B", "{X"};

// Six draws in ten give 0, two give 1, and the other two spread over 0 to 49, the index range of
// kExchanges.
int Exchange(Chooser& c)
{
    int k = c.below(10);
    return k < 6 ? 0 : k < 8 ? 1 : c.below(50);
}

// Days stop at 28, so the date exists in every month.
std::string Date(Chooser& c)
{
    char buf[32];
    int yy = c.below(100);
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", 1 + c.below(12), 1 + c.below(28), yy);
    return buf;
}

// With all set every field but the date is given; otherwise each has a 35 in 100 chance. A value
// is drawn before maybe decides, so a dropped one still uses up draws. The bad flag only permits
// bad values: each of four fields then draws for itself, and about one flagged full entry in five
// (0.5 x 0.7 x 0.8 x 0.7) gets none.
void Fields(Chooser& c, Step& s, bool all)
{
    auto maybe = [&](const char* key, const std::string& value) {
        if (all || c.chance(35))
            s.args[key] = value;
    };
    bool bad = c.chance(8);
    maybe("sym", bad && c.chance(50) ? c.pick(kBadSymbols) : c.pick(kSymbols));
    maybe("ex", std::to_string(Exchange(c)));
    maybe("shares", c.pick(kShares));
    maybe("price", bad && c.chance(30) ? c.pick(kBadAmounts) : c.pick(kAmounts));
    maybe("comm", c.pick(kAmounts));
    if (c.chance(all ? 30 : 25))
        s.args["date"] = Date(c);
    maybe("acct", bad && c.chance(20) ? std::string("a,b") : c.pick(kAccounts));
    maybe("last", bad && c.chance(30) ? c.pick(kBadAmounts) : c.pick(kAmounts));
}

}  // namespace

std::vector<Step> Generate(uint64_t seed, int n, const Switches& sw)
{
    // The product wraps at 64 bits, and as the factor is odd, different seeds still start the
    // generator differently.
    Chooser c(seed * 0x9E3779B97F4A7C15ull + 1);
    std::vector<Step> steps;
    while (int(steps.size()) < n) {
        Step s;
        int k = c.below(100);
        // The limits are cumulative: 18 in 100 steps are inserts, the next 14 edits, and so on up
        // to 100.
        if (k < 18) {
            s.kind = "insert";
            s.args["via"] = c.chance(70) ? "tools" : "menu";
            Fields(c, s, true);
        } else if (k < 32) {
            s.kind = "edit";
            // The size of the table is not known here, so the row may lie past its end.
            s.args["row"] = std::to_string(c.below(40));
            Fields(c, s, false);
        } else if (k < 40) {
            s.kind = "delete";
            s.args["row"] = std::to_string(c.below(40));
            s.args["ok"] = c.chance(85) ? "1" : "0";
        } else if (k < 46) {
            s.kind = "speed";
            s.args["ex"] = std::to_string(Exchange(c));
            std::string list;
            int words = 1 + c.below(5);
            for (int i = 0; i < words; i++) {
                list += c.pick(kSpeedWords);
                list += c.chance(50) ? "," : c.chance(50) ? " " : ", ";
            }
            if (c.chance(5))
                list += "!";
            if (c.chance(3))
                list += " A\"B";
            if (c.chance(3))
                list = " , ";
            if (c.chance(20)) {
                // Many symbols at once, so that the watch list takes more
                // than one batch of a refresh.
                list.clear();
                // The numbers wrap at 100: a first of 90 gives B90 to B99, then B0 to B14.
                int first = c.below(100);
                for (int i = 0; i < 25; i++)
                    list += "B" + std::to_string((first + i) % 100) + (i % 2 ? "," : " ");
            }
            s.args["list"] = list;
        } else if (k < 58) {
            s.kind = "view";
            const char* to[] = {"quotes", "portfolio", "summary"};
            s.args["to"] = to[c.below(3)];
        } else if (k < 64) {
            s.kind = "sort";
            s.args["col"] = std::to_string(c.below(20));
        } else if (k < 78) {
            s.kind = "refresh";
            int m = c.below(10);
            s.args["mode"] = m < 5 ? "good" : m < 8 ? "odd" : m < 9 ? "error" : "cut";
            s.args["seed"] = std::to_string(c.below(1000000));
        } else if (k < 84) {
            s.kind = "options";
            s.args["which"] = c.chance(50) ? "quotes" : "portfolio";
            // Up to three bits among the 17 of the quote flags are set. A bit drawn twice counts
            // once, and no flips leave 0.
            unsigned mask = 0;
            int flips = c.below(4);
            for (int i = 0; i < flips; i++)
                mask |= 1u << c.below(17);
            s.args["toggle"] = std::to_string(mask);
            s.args["apply"] = c.chance(85) ? "1" : "0";
        } else if (k < 87) {
            s.kind = "restart";
        } else if (k < 89) {
            s.kind = "clock";
            s.args["days"] = std::to_string(1 + c.below(400));
        } else if (k < 93) {
            s.kind = "kill";
            s.args["delay"] = std::to_string(c.below(40000));
            int d = c.below(10);
            if (d < 6) {
                Fields(c, s, true);
            } else if (d < 8) {
                s.args["during"] = "delete";
                s.args["row"] = std::to_string(c.below(40));
            } else {
                s.args["during"] = "refresh";
            }
        } else if (k < 96) {
            s.kind = c.chance(50) ? "backup" : "restore";
            if (s.kind == "restore" && c.chance(20))
                s.args["running"] = "1";
        } else if (k < 97) {
            s.kind = "plant";
            // Each of these breaks the rule given for BadSymbol: a space, a tab, a quote, a UTF-8
            // letter and a line break. Escape keeps them in one word of the step's line.
            const char* const planted[] = {"NEW CO", "A\tB", "X\"Y", "\xC3\x89T", "A\nB"};
            s.args["sym"] = planted[c.below(5)];
        } else {
            s.kind = "data";
            const char* what[] = {"quotes", "lots", "both"};
            s.args["what"] = what[c.below(3)];
            s.args["replace"] = c.chance(75) ? "1" : "0";
            if (c.chance(15))
                s.args["dry"] = "1";
        }
        steps.push_back(s);
    }
    return steps;
}

}  // namespace walk
