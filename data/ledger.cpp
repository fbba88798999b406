// Journals for ledger, hledger and beancount: the lots as purchases
// balanced against a cash account, the quotes as price lines. Amounts are
// exact decimals, read as Zeb reads them (the longest decimal at the start
// of the field, after blanks), so every transaction balances to the cent
// the files hold.
#include "ledger.h"

#include "text.h"

#include "exchanges/exchanges.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace zebdata {

namespace {

// ---------------------------------------------------------------- decimals

struct Decimal {
    // 12.50 is held as 1250 with scale 2. No binary fraction is involved, which is what keeps the
    // sums exact.
    __int128 units = 0;  // the value times 10^scale
    int scale = 0;
};

// Zero or less gives 1. The largest power __int128 can hold is 10^38.
__int128 power10(int n)
{
    __int128 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// Only ever widens: 1.5 at scale 3 becomes 1500. A smaller scale than the value has returns it
// unchanged, so no digit is lost.
Decimal rescaled(Decimal d, int scale)
{
    if (scale > d.scale) {
        d.units *= power10(scale - d.scale);
        d.scale = scale;
    }
    return d;
}

// Both are brought to the finer scale before the units are added: 1.5 + 0.25 is 150 + 25 = 175 at
// scale 2.
Decimal operator+(Decimal a, Decimal b)
{
    int s = std::max(a.scale, b.scale);
    a = rescaled(a, s);
    b = rescaled(b, s);
    return {a.units + b.units, s};
}

// The scales add up and nothing is rounded: 100 times 12.50 is 125000 at scale 2. With fields of
// at most 15 units a product has at most 30 digits, which __int128 holds.
Decimal operator*(Decimal a, Decimal b) { return {a.units * b.units, a.scale + b.scale}; }

// The longest decimal at the start of a field, after blanks; nothing when
// the field does not start with one. Fields are at most 15 units, so the
// digits fit.
std::optional<Decimal> readDecimal(std::u16string_view s)
{
    // "12.5abc" reads as 12.5, "1,234" as 1 and ".5" as 0.5. A sign is not part of what is read,
    // so "-5" gives nothing, and no Decimal from here is negative.
    size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
        i++;
    Decimal d;
    bool digits = false, point = false;
    for (; i < s.size(); i++) {
        if (s[i] >= u'0' && s[i] <= u'9') {
            d.units = d.units * 10 + (s[i] - u'0');
            digits = true;
            if (point)
                d.scale++;
        } else if (s[i] == u'.' && !point) {
            // The point itself adds no scale, only the digits after it do, so "5." is 5 with scale
            // 0. A second point ends the number.
            point = true;
        } else {
            break;
        }
    }
    // Without this a lone "." or an empty field would pass for zero.
    if (!digits)
        return std::nullopt;
    return d;
}

// At least two places, as money is written.
std::string text(Decimal d, bool negative = false)
{
    // Pads up to two places but never cuts: 5 becomes "5.00", while 0.125 keeps its three places.
    // The sign comes from the flag alone, because the digit loop expects units of zero or more.
    d = rescaled(d, 2);
    std::string digits;
    __int128 u = d.units;
    // The loop runs at least once, so that zero still gives a digit.
    do {
        digits.insert(digits.begin(), char('0' + int(u % 10)));
        u /= 10;
    } while (u > 0);
    // Makes sure a digit stands before the point: 0.05 has units 5 and scale 2, so "5" grows to
    // "005" and then becomes "0.05".
    while (int(digits.size()) <= d.scale)
        digits.insert(digits.begin(), '0');
    if (d.scale > 0)
        digits.insert(digits.end() - d.scale, '.');
    // Zero never gets a minus.
    return (negative && d.units != 0 ? "-" : "") + digits;
}

// Cuts the places off and does not round. journalText has already brought the shares to scale 0,
// so there only the ".00" from text() goes.
std::string wholeNumber(Decimal d)
{
    Decimal w{d.units, d.scale};
    std::string t = text(w);
    // Shares are whole: drop the places text() adds.
    size_t dot = t.find('.');
    return dot == std::string::npos ? t : t.substr(0, dot);
}

// ---------------------------------------------------------------- dates

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month is tested before it indexes Days, an order that must stay.
bool validDay(int y, int m, int d)
{
    static const int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m >= 1 && m <= 12 && d >= 1 && d <= (m == 2 && leapYear(y) ? 29 : Days[m - 1]);
}

// The forms Zeb's dates come in: M/d/yy (the year read as 1930 to 2029,
// as the date control reads it), M/d/yyyy and yyyy-mm-dd; as yyyy-mm-dd.
std::optional<std::string> isoDate(std::u16string_view s)
{
    // parts holds the three numbers as they stand in the text, digits how many characters each
    // had, and k the part being read. The digit counts tell "05" from "2005" afterwards.
    int parts[3] = {0, 0, 0}, digits[3] = {0, 0, 0}, k = 0;
    // One "-" anywhere makes it the only separator, so a text that mixes both is refused at its
    // "/".
    char16_t sep = s.find(u'-') != std::u16string_view::npos ? u'-' : u'/';
    for (char16_t c : s) {
        if (c == sep) {
            // Stops at a third separator, before k could index past the arrays.
            if (++k > 2)
                return std::nullopt;
        } else if (c >= u'0' && c <= u'9' && digits[k] < 4) {
            parts[k] = parts[k] * 10 + (c - u'0');
            digits[k]++;
        } else {
            return std::nullopt;
        }
    }
    if (k != 2)
        return std::nullopt;
    int y, m, d;
    // With "-" only the order year, month, day is taken, and the year needs its four digits:
    // "24-03-07" is refused rather than guessed.
    if (sep == u'-' && digits[0] == 4 && digits[1] <= 2 && digits[2] <= 2 && digits[1] && digits[2]) {
        y = parts[0];
        m = parts[1];
        d = parts[2];
    } else if (sep == u'/' && digits[0] && digits[0] <= 2 && digits[1] && digits[1] <= 2 &&
               (digits[2] == 2 || digits[2] == 4)) {
        m = parts[0];
        d = parts[1];
        // The two-digit years turn at 30: "3/7/29" is 2029 and "3/7/30" is 1930. Four digits are
        // taken as written.
        y = digits[2] == 4 ? parts[2] : parts[2] < 30 ? 2000 + parts[2] : 1900 + parts[2];
    } else {
        return std::nullopt;
    }
    // Digits in the right places are not yet a date: 2/30/2024 is turned away here.
    if (!validDay(y, m, d))
        return std::nullopt;
    char out[32];
    // The padding to fixed widths matters beyond looks: journalText finds the earliest date by
    // comparing these strings.
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", y, m, d);
    return std::string(out);
}

// ---------------------------------------------------------------- names

bool asciiAlnum(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::u32string codePoints(std::u16string_view s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size(); i++) {
        char32_t c = s[i];
        // A surrogate pair becomes one character: D83D DE00 gives 10000 + F400 + 200 = 1F600, all
        // in hex. Half a pair becomes FFFD, which otherLetter does not accept, so it ends as "-"
        // in an account name.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        out += c;
    }
    return out;
}

std::string utf8(const std::u32string& s)
{
    std::string out;
    for (char32_t c : s)
        appendUtf8(out, c);
    return out;
}

// A letter or digit beyond ASCII: both tools take those in names. Spaces,
// controls and the punctuation blocks beyond ASCII are not letters.
bool otherLetter(char32_t c)
{
    return c >= 0xA0 && !(c >= 0x2000 && c <= 0x206F) && !(c >= 0x3000 && c <= 0x303F) && c != 0xFEFF && c != 0xFFFD &&
           c != 0x85;
}

// One account name of Zeb as the last part of an account of the tool.
// Ledger: letters, digits and single spaces kept, and - _ . & '; every
// other character "-". Beancount: letters, digits and "-" kept, every
// other character "-", the first made a capital (or "X" put before what
// cannot start a name).
std::string accountPart(Journal journal, std::u16string_view account)
{
    // Works on whole characters, so one outside the 16-bit range is replaced by a single "-". "my
    // IRA #1" becomes "my IRA -1" for Ledger and "My-IRA-1" for Beancount, where spaces are among
    // the characters replaced.
    std::u32string in = codePoints(account), out;
    for (char32_t c : in) {
        bool keep = asciiAlnum(c) || otherLetter(c) || c == '-';
        if (journal == Journal::Ledger)
            keep = keep || c == ' ' || c == '_' || c == '.' || c == '&' || c == '\'';
        char32_t put = keep ? c : U'-';
        // A run of what is replaced is one "-", and a run of spaces one.
        if ((put == ' ' || (!keep && put == '-')) && !out.empty() && out.back() == put)
            continue;
        out += put;
    }
    // Both ends are stripped after the replacing, so what came from a leading or trailing sign, as
    // in "#1", goes too.
    while (!out.empty() && (out.back() == ' ' || out.back() == '-'))
        out.pop_back();
    while (!out.empty() && (out.front() == ' ' || out.front() == '-'))
        out.erase(out.begin());
    // A name of signs alone leaves nothing, and holdingsAccount then uses its parent account.
    if (out.empty())
        return {};
    if (journal == Journal::Beancount) {
        if (out[0] >= 'a' && out[0] <= 'z')
            out[0] = out[0] - 'a' + 'A';
        else if (!(out[0] >= 'A' && out[0] <= 'Z') && !(out[0] >= '0' && out[0] <= '9') && !otherLetter(out[0]))
            out.insert(out.begin(), U'X');
    }
    return utf8(out);
}

// A code that is not in the table gives an empty suffix, which commodityOf reads as nothing to
// add.
std::u16string exchangeSuffix(std::u16string_view code)
{
    for (const ExchangeEntry& e : ExchangeTable)
        if (code == e.Code)
            return e.Suffix;
    return {};
}

// Small letters are not accepted, so commodityOf raises them before asking. Which characters may
// come first or last is left to the callers.
bool beancountCommodityChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'' || c == '.' || c == '_' || c == '-';
}

// ---------------------------------------------------------------- fields

const Column& columnNamed(const List& list, std::string_view name)
{
    // The name must be one the list has: an unknown one quietly yields the first column instead of
    // an error.
    for (const Column& c : list.columns)
        if (name == c.name)
            return c;
    return list.columns[0];
}

std::u16string fieldOf(const List& list, int row, std::string_view name)
{
    const Column& c = columnNamed(list, name);
    const char16_t* f = fieldText(list, row, c);
    size_t n = 0;
    // The width includes the closing zero, so a field is read for at most width - 1 units even if
    // no zero is found.
    while (n < size_t(c.width - 1) && f[n])
        n++;
    return std::u16string(f, n);
}

std::string exchangeName(std::u16string_view code)
{
    // A code missing from the table stands for itself, so messages still show what the lot holds.
    for (const ExchangeEntry& e : ExchangeTable)
        if (code == e.Code)
            return toUtf8(e.Name);
    return toUtf8(code);
}

// A lot as a reader finds it in Zeb: its place, symbol, exchange and account.
std::string lotName(int row, const std::u16string& symbol, const std::u16string& exchange,
                    const std::u16string& account)
{
    // Rows count from 0 in the table but from 1 for the reader.
    std::string name = "lot " + std::to_string(row + 1) + " (" + toUtf8(symbol) + " on " + exchangeName(exchange);
    if (account != u" " && !account.empty() && account != u"*")
        name += ", account \"" + toUtf8(account) + "\"";
    return name + ")";
}

// The fields are text ready to print. commission is empty when there is none, and cash already
// carries its minus. Lots are collected in this form first, so nothing is written until every one
// of them has been read.
struct Purchase {
    std::string date, account, commodity, shares, price, commission, cash;
    std::string symbol;
};

}  // namespace

// Returns why an option cannot be used, or nothing when both can. The currency is judged first, so
// a bad one hides any trouble with the cash account.
std::optional<std::string> checkJournalOptions(Journal journal, const JournalOptions& options)
{
    const std::string& c = options.currency;
    // The length test must stay in front: it keeps c[0] and c.back() from being read on an empty
    // string.
    bool currencyOk = c.size() >= 2 && c.size() <= 24 && c[0] >= 'A' && c[0] <= 'Z' &&
                      ((c.back() >= 'A' && c.back() <= 'Z') || (c.back() >= '0' && c.back() <= '9'));
    // The outer rules on length, first and last character hold for both tools. This narrows the
    // rest: "USD" passes for either, while "A.B" passes for Beancount only.
    for (char ch : c)
        currencyOk = currencyOk && (journal == Journal::Ledger ? (ch >= 'A' && ch <= 'Z') : beancountCommodityChar(ch));
    if (!currencyOk)
        return "--currency \"" + c + "\" is no currency " +
               (journal == Journal::Ledger ? "ledger reads unquoted: capital letters, as USD"
                                           : "beancount takes: capitals, digits and ' . _ -, as USD");

    // The cash account: parts separated by ":", none empty.
    const std::string& a = options.cash;
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        size_t colon = a.find(':', at);
        // There is at least one part, and text ending in ":" gives an empty last one: "Assets:" is
        // "Assets" and "".
        parts.push_back(a.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
        if (colon == std::string::npos)
            break;
        at = colon + 1;
    }
    std::string why;
    for (const std::string& p : parts) {
        if (p.empty())
            why = "a part of it is empty";
        if (journal == Journal::Ledger) {
            if (p.find("  ") != std::string::npos || p.find('\t') != std::string::npos || p.front() == ' ' ||
                p.back() == ' ')
                why = "ledger ends an account at two spaces or a tab";
            else if (p.find_first_of(";()[]\"") != std::string::npos)
                why = "ledger reads ; ( ) [ ] and \" in an account as something else";
        } else {
            // Bytes from 0x80 up belong to UTF-8 characters and pass as letters. The casts are
            // needed because plain char may be signed, and such bytes would then compare as
            // negative.
            bool ok = (p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= '0' && p[0] <= '9') || (unsigned char)p[0] >= 0x80;
            for (char ch : p)
                ok = ok && (asciiAlnum((unsigned char)ch) || ch == '-' || (unsigned char)ch >= 0x80);
            if (!ok)
                why =
                    "each part of a beancount account starts with a capital or a digit and holds letters, digits "
                    "and - only";
        }
        // Stops here so that the reason told is that of the first bad part, not overwritten by a
        // later one.
        if (!why.empty())
            break;
    }
    if (why.empty() && journal == Journal::Beancount && parts.size() < 2)
        why = "a beancount account has a type and at least one more part, as Assets:Cash";
    if (why.empty() && journal == Journal::Beancount) {
        static const char* const Types[] = {"Assets", "Liabilities", "Equity", "Income", "Expenses"};
        // The spelling must match exactly, capital included.
        if (std::none_of(std::begin(Types), std::end(Types), [&](const char* t) { return parts[0] == t; }))
            why = "a beancount account starts with Assets, Liabilities, Equity, Income or Expenses";
    }
    if (!why.empty())
        return "--cash \"" + a + "\" cannot be used: " + why;
    return std::nullopt;
}

std::string holdingsAccount(Journal journal, std::u16string_view account)
{
    // "*" and names that leave nothing behind all go to "Assets:Zeb" itself; "IRA" goes to
    // "Assets:Zeb:IRA".
    std::string part = account == u"*" ? std::string() : accountPart(journal, account);
    return part.empty() ? std::string("Assets:Zeb") : "Assets:Zeb:" + part;
}

std::string commodityOf(Journal journal, std::u16string_view symbol, std::u16string_view exchangeCode)
{
    std::u16string suffix = exchangeSuffix(exchangeCode);
    std::string name = toUtf8(symbol);
    // Symbols with the suffix USA stay bare. Others carry theirs, which keeps the same symbol on
    // two exchanges apart: ABC with suffix XY is "ABC.XY".
    if (!suffix.empty() && suffix != u"USA")
        name += "." + toUtf8(suffix);
    if (journal == Journal::Ledger) {
        bool letters = !name.empty();
        // Anything but ASCII letters calls for quotes in Ledger: IBM is written bare, "BRK.B"
        // quoted.
        for (char c : name)
            letters = letters && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
        // Zeb's symbols hold no quote: the checks of Insert refuse it.
        return letters ? name : "\"" + name + "\"";
    }
    // Beancount: capitals, digits and ' . _ -, from 2 to 24 of them, a
    // capital first and a capital or digit last.
    if (name.size() < 2 && !suffix.empty())
        name += "." + toUtf8(suffix);
    std::string out;
    for (char c : name) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        // This runs byte by byte, so a character of several UTF-8 bytes becomes as many "_".
        out += beancountCommodityChar(c) ? c : '_';
    }
    // A name starting with a digit gets an X in front, "0123.XY" becoming "X0123.XY". It is done
    // before the cut, so that the added letter counts towards the 24.
    if (out.empty() || !(out[0] >= 'A' && out[0] <= 'Z'))
        out.insert(out.begin(), 'X');
    if (out.size() > 24)
        out.resize(24);
    if (!((out.back() >= 'A' && out.back() <= 'Z') || (out.back() >= '0' && out.back() <= '9')))
        out += 'X';
    // Only a name already 24 long gets here, with 25 after the X was added. Place 23 is the
    // character that could not stand last, so dropping that one keeps the X at the end and the
    // length at 24.
    if (out.size() > 24)
        out.erase(23, 1);
    return out;
}

// Quotes and lots fail differently. A quote without a price or date is left out with a warning and
// the result stays true, but one lot without a readable date refuses the whole journal and leaves
// out empty.
bool journalText(const List& list, Journal journal, const JournalOptions& options, std::string& out,
                 std::vector<std::string>& problems, std::vector<std::string>& warnings)
{
    int rows = rowsInUse(list);
    const std::string& cur = options.currency;
    bool bean = journal == Journal::Beancount;
    out.clear();

    if (list.kind == ListKind::Quotes) {
        for (int row = 0; row < rows; row++) {
            std::u16string symbol = fieldOf(list, row, "Symbol"), exchange = fieldOf(list, row, "Exchange");
            std::string name = toUtf8(symbol) + " on " + exchangeName(exchange);
            std::optional<Decimal> price = readDecimal(fieldOf(list, row, "LastPrice"));
            std::u16string when = fieldOf(list, row, "LastTrdDate");
            std::optional<std::string> date = isoDate(when);
            if (!price) {
                warnings.push_back(name + " has no last price (\"" + toUtf8(fieldOf(list, row, "LastPrice")) +
                                   "\"): left out");
                continue;
            }
            if (!date) {
                warnings.push_back(name + " has no trade date that can be read (\"" + toUtf8(when) + "\"): left out");
                continue;
            }
            std::string commodity = commodityOf(journal, symbol, exchange);
            // The same facts in each tool's order: "2024-03-07 price IBM 191.20 USD" for Beancount
            // and "P 2024-03-07 IBM 191.20 USD" for Ledger.
            out += bean ? *date + " price " + commodity + " " + text(*price) + " " + cur + "\n"
                        : "P " + *date + " " + commodity + " " + text(*price) + " " + cur + "\n";
        }
        return true;
    }

    std::vector<Purchase> purchases;
    for (int row = 0; row < rows; row++) {
        std::u16string symbol = fieldOf(list, row, "Symbol"), exchange = fieldOf(list, row, "Exchange");
        std::u16string account = fieldOf(list, row, "Account"), when = fieldOf(list, row, "TxDate");
        std::optional<std::string> date = isoDate(when);
        if (!date) {
            problems.push_back(lotName(row, symbol, exchange, account) + ": its date \"" + toUtf8(when) +
                               "\" cannot be read, and a purchase needs one; set it in Zeb (Edit) and export again");
            // Goes on to the next lot, so one run names every lot whose date needs setting.
            continue;
        }
        // A number that cannot be read counts as zero, here and for the price and commission
        // below; unlike a bad date it does not stop the export.
        Decimal shares = readDecimal(fieldOf(list, row, "NbrShares")).value_or(Decimal{});
        // Shares are whole in Zeb: the digits before any point.
        shares.units /= power10(shares.scale);
        // Goes with the division above: 12.75 is 1275 at scale 2, becomes 12, and must then count
        // as 12 and not as 0.12. The same whole number is printed and multiplied, or the
        // transaction would not balance.
        shares.scale = 0;
        Decimal price = readDecimal(fieldOf(list, row, "PricePerShare")).value_or(Decimal{});
        Decimal commission = readDecimal(fieldOf(list, row, "Commission")).value_or(Decimal{});
        Purchase p;
        p.symbol = toUtf8(symbol);
        p.date = *date;
        p.account = holdingsAccount(journal, account);
        p.commodity = commodityOf(journal, symbol, exchange);
        p.shares = wholeNumber(shares);
        p.price = text(price);
        p.commission = commission.units ? text(commission) : std::string();
        // What was paid, as a negative posting: 100 shares at 12.50 with 9.95 commission are
        // 1250.00 + 9.95, so "-1259.95". It offsets the holding and commission postings exactly.
        p.cash = text(shares * price + commission, true);
        purchases.push_back(p);
    }
    // Checked before the first line is written, so a refused journal is never half there.
    if (!problems.empty())
        return false;

    if (bean) {
        // Every account is opened before its first use: on the first date.
        std::string first = purchases.empty() ? std::string() : purchases[0].date;
        std::map<std::string, bool> opened;
        // Lots need not be in date order. Dates written as yyyy-mm-dd sort as text just as they do
        // in time.
        for (const Purchase& p : purchases)
            first = std::min(first, p.date);
        std::vector<std::string> accounts;
        for (const Purchase& p : purchases) {
            // An account is listed at its first use and once only. The empty string stands for a
            // lot without commission, so the commission account is opened only if some lot posts
            // to it.
            for (const std::string& a :
                 {p.account, options.cash, p.commission.empty() ? std::string() : CommissionAccount})
                if (!a.empty() && !opened[a]) {
                    opened[a] = true;
                    accounts.push_back(a);
                }
        }
        for (const std::string& a : accounts)
            out += first + " open " + a + "\n";
        if (!accounts.empty())
            out += "\n";
    }
    for (const Purchase& p : purchases) {
        // Beancount gets the price in braces as the lot's cost, Ledger gets it after "@". Both are
        // per share, which is why the cash amount was multiplied out beforehand.
        std::string holding =
            p.shares + " " + p.commodity + (bean ? " {" + p.price + " " + cur + "}" : " @ " + p.price + " " + cur);
        out += p.date + (bean ? " * \"Buy " + p.symbol + "\"\n" : " * Buy " + p.symbol + "\n");
        out += "    " + p.account + "  " + holding + "\n";
        // Left out when there is no commission; cash then equals shares times price alone, and two
        // postings balance.
        if (!p.commission.empty())
            out += std::string("    ") + CommissionAccount + "  " + p.commission + " " + cur + "\n";
        out += "    " + options.cash + "  " + p.cash + " " + cur + "\n\n";
    }
    return true;
}

}  // namespace zebdata
