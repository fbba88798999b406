// The model's tables, files, figures, answer parser and entry checks.
#include "model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace walkmodel {

// Row order matters: the first match wins in the lookups, and row 0 is the exchange whose symbols
// travel without a suffix, which RequestTargets and ParseAnswer both count on. Codes are case
// sensitive, for example 'A' is Australia and 'a' is Brazil.
const Exchange kExchangeTable[kExchanges] = {
    {"USA Major", "USA", 'U'},          {"Canada TSE", "TO", 'T'},         {"Canada Venture", "V", 'V'},
    {"USA Chic BOT", "CBT", '1'},       {"USA CMEX", "CME", '2'},          {"USA NY NYB", "NYB", '3'},
    {"USA NY CMX", "CMX", '4'},         {"USA NYMEX", "NYM", '5'},         {"USA OTC", "OB", '6'},
    {"USA Pink", "PK", '7'},            {"Argentina", "BA", '8'},          {"Austria Vienna", "VA", '9'},
    {"Australia", "AX", 'A'},           {"Brazil", "SA", 'a'},             {"China Shanghai", "SS", 'b'},
    {"China Shenzen", "SZ", 'c'},       {"Denmark", "CO", 'd'},            {"France", "PA", 'F'},
    {"Germany Berlin", "BE", 'e'},      {"Germany Bremen", "BM", 'f'},     {"Germany Dusseldorf", "DU", 'D'},
    {"Germany Frankfurt", "F", 'g'},    {"Germany Hamburg", "HM", 'h'},    {"Germany Hanover", "HA", 'i'},
    {"Germany Munich", "MU", 'j'},      {"Germany Stuttgart", "SG", 'k'},  {"Germany XETRA", "DE", 'l'},
    {"Hong Kong", "HK", 'm'},           {"India Bombay", "BO", 'n'},       {"India National", "NS", 'o'},
    {"Indonesia", "JK", 'p'},           {"Israel Tel Aviv", "TA", 'q'},    {"Italy", "MI", 'I'},
    {"South Korea (KS)", "KS", 'r'},    {"South Korea KOSDAQ", "KQ", 's'}, {"Mexico", "MX", 't'},
    {"Netherlands", "AS", 'u'},         {"New Zealand", "NZ", 'v'},        {"Norway Oslo", "OL", 'w'},
    {"Singapore", "SI", 'x'},           {"Spain Barcelona", "BC", 'y'},    {"Spain Bilbao", "BI", 'z'},
    {"Spain Fixed Inc", "MF", 'H'},     {"Spain C.A.T.S", "MC", 'K'},      {"Spain Stock Exch", "MA", 'S'},
    {"Sweden Stockholm", "ST", 'W'},    {"Switzerland", "SW", 'Z'},        {"Taiwan OTC", "TWO", 'X'},
    {"Taiwan Stock Exch", "TW", 'Y'},   {"United Kingdom", "L", 'G'},
};

// Gives the row index, or -1 for a code that is not in the table. Callers must test for it before
// indexing.
int ExchangeByCode(char16_t code)
{
    for (int i = 0; i < kExchanges; i++)
        if (char16_t(kExchangeTable[i].code) == code)
            return i;
    return -1;
}

// The comparison is exact, including case, and -1 means no such suffix.
int ExchangeBySuffix(const Text& suffix)
{
    for (int i = 0; i < kExchanges; i++)
        if (Widen(kExchangeTable[i].suffix) == suffix)
            return i;
    return -1;
}

// Turns a stored exchange code into the suffix shown in the views. An unknown code, or one that is
// not exactly one unit long, gives an empty text unless it contains 'C'.
Text SuffixOfCode(const Text& code)
{
    Text out;
    if (code.size() == 1) {
        int i = ExchangeByCode(code[0]);
        if (i >= 0)
            out = Widen(kExchangeTable[i].suffix);
    }
    // No table row has the code 'C', so it is handled here and shown as TO, the same as 'T'.
    // ReadQuoteFile rewrites "C" to "T", but ReadPortfolioFile leaves it, so lots can still arrive
    // with it.
    if (code.find(u'C') != Text::npos)
        out = u"TO";
    return out;
}

// Indexed by field in file order, like the names below. A width counts one unit more than is kept:
// Cut leaves width - 1, so a symbol of width 10 holds at most 9 units.
const int kQuoteWidth[kQuoteFields] = {10, 2, 10, 10, 11, 10, 10, 10, 10, 15, 15, 10, 10, 10, 10, 10, 10, 15, 20};
const char* const kQuoteFieldName[kQuoteFields] = {
    "Symbol", "Exchange", "PrevClose", "EPS",       "LastTrdDate", "PER",      "LastPrice",
    "Change", "PctChange", "Volume",   "MarketCap", "LastTrdTime", "Reserved", "HighPrice",
    "LowPrice", "YearHigh", "YearLow", "SharesOut", "CoName"};
const int kLotWidth[kLotFields] = {10, 10, 2, 10, 10, 10, 10, 10, 9};
const char* const kLotFieldName[kLotFields] = {"Account",       "Symbol",     "Exchange", "LastPrice", "Change",
                                               "NbrShares",     "PricePerShare", "Commission", "TxDate"};

// ------------------------------------------------------------ numbers and texts

static bool Space(char16_t c) { return c == u' ' || (c >= 9 && c <= 13); }

// Reads the number at the start of a text and ignores what follows: "12.5%" gives 12.5 and "N/A"
// gives 0. Only the accepted units are copied to s, so strtod never sees forms such as "inf" or
// hexadecimal.
double Number(const Text& t)
{
    size_t i = 0, n = t.size();
    while (i < n && Space(t[i]))
        i++;
    std::string s;
    if (i < n && (t[i] == u'+' || t[i] == u'-'))
        s += char(t[i++]);
    size_t digits = 0;
    while (i < n && t[i] >= u'0' && t[i] <= u'9')
        s += char(t[i++]), digits++;
    if (i < n && t[i] == u'.') {
        s += '.';
        i++;
        while (i < n && t[i] >= u'0' && t[i] <= u'9')
            s += char(t[i++]), digits++;
    }
    // A sign or a full stop alone is no number.
    if (digits == 0)
        return 0;
    // The exponent is collected apart and added only if it has digits, so "3e" and "3e+" both read
    // as 3.
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        size_t j = i + 1;
        std::string e = "e";
        if (j < n && (t[j] == u'+' || t[j] == u'-'))
            e += char(t[j++]);
        size_t ed = 0;
        while (j < n && t[j] >= u'0' && t[j] <= u'9')
            e += char(t[j++]), ed++;
        if (ed)
            s += e;
    }
    double v = std::strtod(s.c_str(), nullptr);
    // An exponent can overflow the range of double, as in "1e999", and that counts as 0 so that no
    // infinity reaches the figures.
    return std::isfinite(v) ? v : 0;
}

static std::string Format(const char* format, double v)
{
    // Large enough for the longest result: the biggest double has 309 digits before the point,
    // plus sign, decimals and a percent or dollar sign.
    char buf[512];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}
// A small negative value keeps its sign after rounding, so -0.4 gives "-0".
std::string Printf0(double v) { return Format("%.0f", v); }
// The dollar sign comes before a minus, so -12 gives "$-12".
std::string Money(double v) { return Format("$%.0f", v); }
std::string Percent(double v) { return Format("%.2f%%", v); }

// Converts UTF-16 to UTF-8. A surrogate without its partner is not rejected but encoded by itself
// as three bytes.
std::string Utf8(const Text& t)
{
    std::string out;
    for (size_t i = 0; i < t.size(); i++) {
        char32_t c = t[i];
        // Joins a surrogate pair and steps i over its second half. D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (t[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The reverse of Utf8, for well-formed input. Nothing is validated: a first byte that fits none of
// the one, two or three byte forms is taken as the start of four.
Text FromUtf8(const std::string& s)
{
    Text out;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        char32_t c;
        int more;
        if (b < 0x80)
            c = b, more = 0;
        else if ((b & 0xE0) == 0xC0)
            c = b & 0x1F, more = 1;
        else if ((b & 0xF0) == 0xE0)
            c = b & 0x0F, more = 2;
        else
            c = b & 0x07, more = 3;
        i++;
        // The bound on i makes a sequence cut off by the end of the string stop there with the
        // bits read so far.
        for (; more > 0 && i < s.size(); more--, i++)
            c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
        // Beyond 16 bits a pair is needed. 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D
        // give D83D and lower ten bits 0x200 give DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

Text Widen(const std::string& ascii)
{
    Text t;
    // The cast keeps a byte above 0x7F positive: 0xE9 becomes 0x00E9. Wide, used for answers,
    // extends the sign instead.
    for (char c : ascii)
        t += char16_t(static_cast<unsigned char>(c));
    return t;
}

// ------------------------------------------------------------ files

static void Put(std::string& out, const Text& t)
{
    // Low byte first, whatever the host's own order, so a comma is written as 2C 00 and the mark
    // at the start as FF FE.
    for (char16_t c : t) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
}

// Builds the quote file: one byte order mark, then records that follow each other without line
// breaks, fields separated by ',' and each record closed by '#'. The mark belongs to the first
// record, so an empty list gives zero bytes. Fields are written unescaped.
std::string QuoteFileBytes(const std::vector<Quote>& quotes)
{
    std::string out;
    for (size_t r = 0; r < quotes.size(); r++) {
        if (r == 0)
            Put(out, u"\uFEFF");
        for (int f = 0; f < kQuoteFields; f++) {
            // An empty field is stored as "*", so each field has at least one unit. ReadQuoteFile
            // depends on that, and gives the "*" back rather than an empty text.
            Put(out, quotes[r][f].empty() ? Text(u"*") : quotes[r][f]);
            Put(out, f + 1 < kQuoteFields ? u"," : u"#");
        }
    }
    return out;
}

// The same layout as the quote file, with the nine fields of a lot.
std::string PortfolioFileBytes(const std::vector<Lot>& lots)
{
    std::string out;
    for (size_t r = 0; r < lots.size(); r++) {
        if (r == 0)
            Put(out, u"\uFEFF");
        for (int f = 0; f < kLotFields; f++) {
            Put(out, lots[r].f[f].empty() ? Text(u"*") : lots[r].f[f]);
            Put(out, f + 1 < kLotFields ? u"," : u"#");
        }
    }
    return out;
}

// Undoes Put, pairing low and high bytes. An odd byte at the end is left out.
static Text Units(const std::string& bytes)
{
    Text t;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        t += char16_t(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return t;
}

// The readers are given only files the walk's model or zeb-data wrote, so
// every record is whole.
std::vector<Quote> ReadQuoteFile(const std::string& bytes)
{
    std::vector<Quote> out;
    Text t = Units(bytes);
    size_t i = !t.empty() && t[0] == 0xFEFF ? 1 : 0;
    while (i < t.size() && out.size() < kMaxRows) {
        Quote q;
        for (int f = 0; f < kQuoteFields; f++) {
            char16_t end = f + 1 < kQuoteFields ? u',' : u'#';
            // The search starts one unit into the field, so the first unit is taken even if it is
            // a separator. This matches Field, which can store a value that begins with a comma,
            // and works because the writer never leaves a field empty.
            size_t j = t.find(end, i + 1 <= t.size() ? i + 1 : i);
            if (j == Text::npos)
                j = t.size();
            q[f] = t.substr(i, j - i);
            i = j + 1;
        }
        // A full stop separates symbol and suffix in requests and answers, so within a symbol it
        // becomes a hyphen: "AB.C" is held as "AB-C".
        for (char16_t& c : q[QSymbol])
            if (c == u'.')
                c = u'-';
        // The table knows Toronto only as 'T'. Left as "C", the code would not be found by
        // RequestTargets and the symbol would be asked for without ".TO".
        if (q[QExchange] == u"C")
            q[QExchange] = u"T";
        out.push_back(q);
    }
    return out;
}

// Works like ReadQuoteFile with two differences: the search for a separator starts at the field's
// first unit, so an empty field is accepted, and the exchange code "C" is left alone.
std::vector<Lot> ReadPortfolioFile(const std::string& bytes)
{
    std::vector<Lot> out;
    Text t = Units(bytes);
    size_t i = !t.empty() && t[0] == 0xFEFF ? 1 : 0;
    while (i < t.size() && out.size() < kMaxRows) {
        Lot lot;
        for (int f = 0; f < kLotFields; f++) {
            char16_t end = f + 1 < kLotFields ? u',' : u'#';
            size_t j = t.find(end, i);
            if (j == Text::npos)
                j = t.size();
            lot.f[f] = t.substr(i, j - i);
            i = j + 1;
        }
        for (char16_t& c : lot.f[LSymbol])
            if (c == u'.')
                c = u'-';
        out.push_back(lot);
    }
    return out;
}

// ------------------------------------------------------------ views

const char* const kQuoteFlagName[17] = {"Exchange", "LastPrice", "Change",    "PctChange", "Volume",   "PrevClose",
                                        "EPS",      "LastTrdDate", "LastTrdTime", "PER",     "MarketCap", "HighPrice",
                                        "LowPrice", "YearHigh",  "YearLow",   "SharesOut", "CoName"};
// These headings, the flag names above and the field indexes below are parallel: entry i of each
// describes the same column, so an insertion has to be made in all three. Entry 0 is the exchange,
// which needs its own treatment, so the loops in QuoteCell and CompareQuotes start at 1.
static const char* const kQuoteHeader[17] = {"Exch", "Last $",    "Change",     "% Chg", "Volume",     "Prev Close",
                                             "EPS",  "Last Trd Date", "Trade Time", "PER", "Market Cap", "High",
                                             "Low",  "Yr High",   "Yr Low",     "Shares Out", "Company Name"};
// Needed because the columns are shown in another order than the file stores them.
static const int kQuoteColumnField[17] = {QExchange, QLastPrice, QChange,   QPctChange, QVolume,  QPrevClose,
                                          QEPS,      QLastTrdDate, QLastTrdTime, QPER,    QMarketCap, QHighPrice,
                                          QLowPrice, QYearHigh,  QYearLow,  QSharesOut, QCoName};

const char* const kPortfolioFlagName[11] = {"Account",    "PortLastPrice", "PortChange", "NbrShares",
                                            "PricePerShare", "Commission",  "TxDate",     "CurrentValue",
                                            "TotalCost",  "GainLoss",      "PctReturn"};
// Parallel to the flag names above. The first seven columns come straight from a lot's fields, and
// the last four are worked out by Figures.
static const char* const kPortfolioHeader[11] = {"Account", "Last $", "Change",     "Nbr Shares", "Price",   "Commission",
                                                 "Date",    "Curr Value", "Total Cost", "Gain/Loss", "% Return"};

// The symbol column and the closing "i" are there whatever the flags say, so with all flags off
// there are still two columns.
std::vector<std::string> QuoteHeaders(const std::array<bool, 17>& flags)
{
    std::vector<std::string> h{"Symbol"};
    for (int i = 0; i < 17; i++)
        if (flags[i])
            h.push_back(kQuoteHeader[i]);
    h.push_back("i");
    return h;
}

std::vector<std::string> PortfolioHeaders(const std::array<bool, 11>& flags)
{
    std::vector<std::string> h;
    // Account stands before the fixed Symbol and Ex columns, so its flag is handled here and the
    // loop below starts at 1.
    if (flags[0])
        h.push_back("Account");
    h.push_back("Symbol");
    h.push_back("Ex");
    for (int i = 1; i < 11; i++)
        if (flags[i])
            h.push_back(kPortfolioHeader[i]);
    h.push_back("i");
    return h;
}

// The commission lowers the value and also raises the cost. With price 12, 100 shares bought at 10
// and commission 5, value is 1195, cost 1005, gain 190 and pct about 18.9. Fields that are not
// numbers count as 0 through Number.
LotFigures Figures(const Lot& lot)
{
    LotFigures f;
    double price = Number(lot.f[LLastPrice]), shares = Number(lot.f[LNbrShares]);
    double per = Number(lot.f[LPricePerShare]), commission = Number(lot.f[LCommission]);
    f.value = price * shares - commission;
    f.cost = commission + per * shares;
    f.gain = f.value - f.cost;
    // Guards the division below and makes the cells show "n/a" instead of a percentage.
    f.costZero = f.cost == 0;
    f.pct = f.costZero ? 0 : f.gain / f.cost * 100;
    // 0 for a gain, 1 for a loss, 2 for neither, the same numbering as QuoteImage.
    f.image = f.gain > 0 ? 0 : f.gain < 0 ? 1 : 2;
    return f;
}

// Makes one row for each distinct account, in order of first appearance. Accounts are compared as
// exact texts, so a difference in case or spaces makes a separate row.
std::vector<SummaryRow> Summarise(const std::vector<Lot>& lots)
{
    std::vector<SummaryRow> rows;
    for (size_t k = 0; k < lots.size(); k++) {
        bool seen = false;
        // An earlier lot with the same account means its row already includes this lot, because
        // the inner loop below goes over the whole list.
        for (size_t j = 0; j < k && !seen; j++)
            seen = lots[j].f[LAccount] == lots[k].f[LAccount];
        if (seen)
            continue;
        SummaryRow r;
        r.account = lots[k].f[LAccount];
        for (const Lot& lot : lots)
            if (lot.f[LAccount] == r.account) {
                LotFigures f = Figures(lot);
                r.value += f.value;
                r.cost += f.cost;
                r.gain += f.value - f.cost;
            }
        r.costZero = r.cost == 0;
        // The percentage comes from the totals, not from averaging the lots. Costs of 100 and 300
        // with gains of 10 and 0 give 10 / 400, or 2.5, where the average would be 5.
        r.pct = r.costZero ? 0 : (r.value - r.cost) / r.cost * 100;
        r.image = r.gain > 0 ? 0 : r.gain < 0 ? 1 : 2;
        rows.push_back(r);
    }
    return rows;
}

// Lets through a formatted figure of up to 19 characters. A longer one gives nullopt, which
// callers also get for an unknown heading, so nullopt does not tell the two apart.
static std::optional<std::string> Fits(const std::string& s)
{
    if (s.size() > 19)
        return std::nullopt;
    return s;
}

// Finds a cell's text by its column heading. The exchange is shown as a suffix instead of its
// stored code, the other fields are shown as stored, and a heading without text, such as "i",
// gives nullopt.
std::optional<std::string> QuoteCell(const Quote& q, const std::string& header)
{
    if (header == "Symbol")
        return Utf8(q[QSymbol]);
    if (header == "Exch")
        return Utf8(SuffixOfCode(q[QExchange]));
    for (int i = 1; i < 17; i++)
        if (header == kQuoteHeader[i])
            return Utf8(q[kQuoteColumnField[i]]);
    return std::nullopt;
}

// Stored fields are returned as they are, without reformatting. Figures runs only when the heading
// matched none of them.
std::optional<std::string> LotCell(const Lot& lot, const std::string& header)
{
    static const struct {
        const char* header;
        int field;
    } fields[] = {{"Account", LAccount},   {"Symbol", LSymbol},         {"Last $", LLastPrice},
                  {"Change", LChange},     {"Nbr Shares", LNbrShares},  {"Price", LPricePerShare},
                  {"Commission", LCommission}, {"Date", LTxDate}};
    for (const auto& f : fields)
        if (header == f.header)
            return Utf8(lot.f[f.field]);
    if (header == "Ex")
        return Utf8(SuffixOfCode(lot.f[LExchange]));
    LotFigures f = Figures(lot);
    if (header == "Curr Value")
        return Fits(Printf0(f.value));
    if (header == "Total Cost")
        return Fits(Printf0(f.cost));
    if (header == "Gain/Loss")
        return Fits(Printf0(f.gain));
    // The cost test comes first because pct is 0 when the cost is zero, which would otherwise show
    // as "0.00%".
    if (header == "% Return")
        return f.costZero ? std::optional<std::string>("n/a") : Fits(Percent(f.pct));
    return std::nullopt;
}

// Differs from LotCell in its amounts, which carry a dollar sign, and in the heading "% Change"
// instead of "% Return". The dollar sign counts towards the limit in Fits.
std::optional<std::string> SummaryCell(const SummaryRow& r, const std::string& header)
{
    if (header == "Account")
        return Utf8(r.account);
    if (header == "Curr Value")
        return Fits(Money(r.value));
    if (header == "Gain/Loss")
        return Fits(Money(r.gain));
    if (header == "Total Cost")
        return Fits(Money(r.cost));
    if (header == "% Change")
        return r.costZero ? std::optional<std::string>("n/a") : Fits(Percent(r.pct));
    return std::nullopt;
}

// Decides by the sign written in the change text, not by its value: "+0.00" gives 0 and "0.00"
// gives 2. A plus anywhere wins over a minus.
int QuoteImage(const Quote& q)
{
    if (q[QChange].find(u'+') != Text::npos)
        return 0;
    if (q[QChange].find(u'-') != Text::npos)
        return 1;
    return 2;
}

static int Doubles(double a, double b) { return a == b ? 0 : a > b ? 1 : -1; }
// Orders by code unit, so capitals come before small letters and "100" before "20".
static int Texts(const Text& a, const Text& b) { return a == b ? 0 : a < b ? -1 : 1; }

// Returns a negative, zero or positive order like strcmp. The exchange is ordered by its stored
// code, not by the suffix on display. An unknown heading gives 0, which leaves all rows equal.
int CompareQuotes(const Quote& a, const Quote& b, const std::string& header)
{
    if (header == "Symbol")
        return Texts(a[QSymbol], b[QSymbol]);
    if (header == "Exch")
        return Texts(a[QExchange], b[QExchange]);
    // Shares Out and Company Name also appear in kQuoteHeader, so these text comparisons must come
    // before the loop that would compare them as numbers.
    if (header == "Shares Out")
        return Texts(a[QSharesOut], b[QSharesOut]);
    if (header == "Company Name")
        return Texts(a[QCoName], b[QCoName]);
    // The date and time columns are compared as numbers too, so only their leading digits count:
    // "10/1" is 10 and "5/20" is 5.
    for (int i = 1; i < 17; i++)
        if (header == kQuoteHeader[i])
            return Doubles(Number(a[kQuoteColumnField[i]]), Number(b[kQuoteColumnField[i]]));
    return 0;
}

// Stored numbers are compared by value, but the date is compared as text. The computed columns are
// ordered by the unrounded figures, not by the text in the cells.
int CompareLots(const Lot& a, const Lot& b, const std::string& header)
{
    if (header == "Account")
        return Texts(a.f[LAccount], b.f[LAccount]);
    if (header == "Symbol")
        return Texts(a.f[LSymbol], b.f[LSymbol]);
    if (header == "Ex")
        return Texts(a.f[LExchange], b.f[LExchange]);
    if (header == "Date")
        return Texts(a.f[LTxDate], b.f[LTxDate]);
    static const struct {
        const char* header;
        int field;
    } numbers[] = {{"Last $", LLastPrice},
                   {"Change", LChange},
                   {"Nbr Shares", LNbrShares},
                   {"Price", LPricePerShare},
                   {"Commission", LCommission}};
    for (const auto& n : numbers)
        if (header == n.header)
            return Doubles(Number(a.f[n.field]), Number(b.f[n.field]));
    LotFigures fa = Figures(a), fb = Figures(b);
    if (header == "Curr Value")
        return Doubles(fa.value, fb.value);
    if (header == "Total Cost")
        return Doubles(fa.cost, fb.cost);
    if (header == "Gain/Loss")
        return Doubles(fa.gain, fb.gain);
    // A lot with zero cost has pct 0, so a row showing "n/a" sorts among the zeros.
    if (header == "% Return")
        return Doubles(fa.pct, fb.pct);
    return 0;
}

// Uses the totals already held in the rows, so a row must have been completed by Summarise before
// it is compared.
int CompareSummary(const SummaryRow& a, const SummaryRow& b, const std::string& header)
{
    if (header == "Account")
        return Texts(a.account, b.account);
    if (header == "Curr Value")
        return Doubles(a.value, b.value);
    if (header == "Gain/Loss")
        return Doubles(a.gain, b.gain);
    if (header == "Total Cost")
        return Doubles(a.cost, b.cost);
    if (header == "% Change")
        return Doubles(a.pct, b.pct);
    return 0;
}

// ------------------------------------------------------------ requests and answers

bool BadSymbol(const Text& symbol)
{
    if (symbol.empty())
        return true;
    // Accepts 0x21 to 0x7E except the double quote, which encloses the symbol list in a request.
    // ParseAnswer applies the same rule to the raw bytes it receives.
    for (char16_t c : symbol)
        if (c < 0x21 || c >= 0x7F || c == u'"')
            return true;
    return false;
}

// Builds one request target for each group of up to 50 symbols, in list order. 120 quotes give
// three targets with 50, 50 and 20 symbols, and an empty list gives none.
std::vector<std::string> RequestTargets(const std::vector<Quote>& quotes, bool skipBadSymbols)
{
    // Filtering comes before grouping, so skipped symbols leave no gaps and the groups stay full.
    // The pointers refer into the caller's list.
    std::vector<const Quote*> sent;
    for (const Quote& q : quotes)
        if (!skipBadSymbols || !BadSymbol(q[QSymbol]))
            sent.push_back(&q);
    std::vector<std::string> out;
    for (size_t start = 0; start < sent.size(); start += 50) {
        std::string t = "/d/quotes.csv?s=\"";
        for (size_t i = start; i < sent.size() && i < start + 50; i++) {
            if (i > start)
                t += ",";
            t += Utf8((*sent[i])[QSymbol]);
            const Text& code = (*sent[i])[QExchange];
            int e = code.size() == 1 ? ExchangeByCode(code[0]) : -1;
            // Leaves out both -1 for an unknown code and row 0, which has no suffix on the wire.
            // Codes U and T on symbols AB and CD give "AB,CD.TO".
            if (e > 0)
                t += std::string(".") + kExchangeTable[e].suffix;
        }
        t += "\"&d=t&f=sperl1c1p2vj1kjd1t1ghnj2";
        out.push_back(t);
    }
    return out;
}

// Reads a field of a quote line: the unit at p whatever it is, then units
// up to a comma, at most n in all; a longer value is passed up to its comma
// when the rules say so.
static Text Field(const Text& line, size_t& p, size_t n, bool passLong)
{
    Text taken;
    size_t k = 0;
    if (p < line.size()) {
        // The unit at p is taken without looking, so an empty field yields its own comma and runs
        // on into the next value: reading ",B" gives ",B".
        taken += line[p];
        k = 1;
        while (k < n && p + k < line.size() && line[p + k] != u',')
            taken += line[p + k], k++;
        // Without this, a value longer than n leaves p inside it. For "ABCD," with n = 2 the next
        // field would start at D; with it, k grows to 4 and the next field starts after the comma.
        if (passLong && k == n)
            while (p + k < line.size() && line[p + k] != u',')
                k++;
    } else {
        k = n;  // past the end: zeros up to the limit
    }
    // Steps over the k units and the separator after them. This happens before the cut at a zero
    // unit below, so that cut shortens the value but not the distance moved.
    p += k + 1;
    size_t nul = taken.find(u'\0');
    if (nul != Text::npos)
        taken.resize(nul);
    return taken;
}

// Leaves width - 1 units, so the width must be at least 1.
static Text Cut(const Text& t, int width) { return t.substr(0, size_t(width - 1)); }

// One line of the answer, as built from the bytes: symbol "," code "," fields.
static bool ParseQuoteLine(const Text& line, std::vector<Quote>& quotes, const ParseRules& rules)
{
    if (line.empty())
        return false;
    size_t p = 0;
    // Reading and keeping have different limits: up to 10 units are read but 9 kept, and for the
    // code up to 2 are read and 1 kept.
    Text symbol = Cut(Field(line, p, 10, rules.passesLongValues), kQuoteWidth[QSymbol]);
    Text code = Cut(Field(line, p, 2, rules.passesLongValues), kQuoteWidth[QExchange]);
    Quote* target = nullptr;
    bool matched = false;
    for (Quote& q : quotes)
        if (q[QSymbol] == symbol && q[QExchange] == code) {
            target = &q;
            matched = true;
            break;
        }
    if (!target) {
        // With the list full, an unknown symbol is dropped, while rows already there can still be
        // updated.
        if (quotes.size() >= kMaxRows)
            return false;
        Quote q;
        q[QSymbol] = symbol;
        q[QExchange] = code;
        // The answer has no value for this field, and it is missing from the order table below, so
        // it gets the empty mark here.
        q[QReserved] = u"*";
        quotes.push_back(q);
        // The pointer is taken after push_back, which may move the rows.
        target = &quotes.back();
    }
    // The order of values in an answer line, which differs from the file's field order. It has to
    // agree with the columns RequestTargets asks for, since values are told apart only by
    // position.
    static const int order[15] = {QPrevClose, QEPS,      QPER,         QLastPrice,   QChange,
                                  QPctChange, QVolume,   QMarketCap,   QYearHigh,    QYearLow,
                                  QLastTrdDate, QLastTrdTime, QLowPrice, QHighPrice, QCoName};
    for (int f : order)
        (*target)[f] = Cut(Field(line, p, size_t(kQuoteWidth[f]), rules.passesLongValues), kQuoteWidth[f]);
    // The shares figure: the rest of the line without commas and spaces,
    // from just after the last unit the name took.
    Text shares;
    size_t from = p - 1;  // the unit after the name's last one
    // Begins at the separator after the name, so " 12,345" becomes "12345". If the name itself
    // contains a comma, its remainder ends up in front of the figure. Up to 15 units are gathered
    // and Cut then keeps 14.
    for (size_t i = from; i <= line.size() && shares.size() < 15; i++) {
        char16_t c = i < line.size() ? line[i] : u'\0';
        if (c == u'\0')
            break;
        if (c != u',' && c != u' ')
            shares += c;
    }
    (*target)[QSharesOut] = Cut(shares, kQuoteWidth[QSharesOut]);
    // False for a row that was just added: the result says whether the line belonged to a quote
    // already in the list, not whether it was stored.
    return matched;
}

// Extends the sign of the byte, so 0xE9 becomes 0xFFE9, unlike Widen, which gives 0x00E9.
static char16_t Wide(char b) { return char16_t(int16_t(static_cast<signed char>(b))); }

static bool LineEnd(char b) { return b == '\r' || b == '\n'; }

// Rewrites each line of an answer from "symbol.suffix",values to symbol,code,values and hands it
// to ParseQuoteLine. The result is true if at least one line matched a quote already in the list;
// lines that only add rows leave it false. The rules switch single behaviours on or off.
bool ParseAnswer(const std::string& body, std::vector<Quote>& quotes, const ParseRules& rules)
{
    bool matched = false;
    size_t n = body.size(), d = 0;
    while (d < n) {
        // A blank line is no line: only its end is passed.
        if (rules.blankLineIsNoLine && LineEnd(body[d])) {
            // CR LF counts as one line end of two bytes, and a lone CR or LF as one byte.
            d += body[d] == '\r' && d + 1 < n && body[d + 1] == '\n' ? 2 : 1;
            continue;
        }
        Text line;
        std::string symbolBytes;
        // The byte at d is taken to be the opening quote and is passed without a test.
        size_t i = d + 1;
        if (i >= n)
            break;
        // The symbol, after its opening quote, up to a full stop or a
        // quote; with the mends, a line that ends inside its symbol or its
        // suffix stores nothing.
        bool stops = rules.dropsBadSymbols;
        // The first byte of the symbol is taken even if it is a full stop or a quote. An empty
        // symbol "" therefore yields a quote as its symbol, which the check on symbolBytes further
        // down rejects when bad symbols are dropped.
        if (!(stops && LineEnd(body[i]))) {
            line += Wide(body[i]);
            symbolBytes += body[i];
            i++;
        }
        while (i < n && body[i] != '.' && body[i] != '"' && !(stops && LineEnd(body[i]))) {
            line += Wide(body[i]);
            symbolBytes += body[i];
            i++;
        }
        // The answer ended inside a symbol, so there are no values to store.
        if (i >= n)
            break;
        if (stops && LineEnd(body[i])) {
            d = i + 2;
            continue;
        }
        bool store = true;
        line += u',';
        size_t rest;
        if (body[i] == '"') {
            // No suffix means the table's first exchange, code U. The comma is added here, so rest
            // skips both the closing quote and the comma after it.
            line += u"U,";
            rest = i + 2;
        } else {
            size_t j = i + 1;
            std::string suffix;
            while (j < n && body[j] != '"' && !(stops && LineEnd(body[j])))
                suffix += body[j++];
            if (stops && j < n && LineEnd(body[j])) {
                d = j + 2;
                continue;
            }
            int e = -1;
            // The suffix is matched exactly, since no suffix in the table has more than three
            // units and a longer one cannot match by its beginning.
            for (int k = 0; k < kExchanges && e < 0; k++)
                if (Widen(suffix).substr(0, 4) == Widen(kExchangeTable[k].suffix))
                    e = k;
            if (e >= 0)
                line += char16_t(kExchangeTable[e].code);
            else if (stops)
                store = false;
            // Here rest stays on the closing quote. The copy below leaves the quote out and then
            // takes the comma after it, which supplies the separator that follows the code.
            rest = j;
        }
        size_t k = rest;
        if (k < n) {
            // Quotes are left out wherever they stand, so a quoted company name arrives bare. A
            // comma inside the quotes is kept and looks like any other separator to
            // ParseQuoteLine.
            if (body[k] != '"')
                line += Wide(body[k]);
            k++;
            while (k < n && body[k] != '\n' && body[k] != '\r') {
                if (body[k] != '"')
                    line += Wide(body[k]);
                k++;
            }
        }
        // Passes the line end as two bytes, the length of CR LF.
        d = k + 2;
        if (rules.dropsBadSymbols) {
            if (symbolBytes.empty())
                store = false;
            for (char c : symbolBytes) {
                unsigned char u = static_cast<unsigned char>(c);
                if (u < 0x21 || u >= 0x7F || c == '"')
                    store = false;
            }
        }
        // Keeps at most 1023 units of the rewritten line, so values beyond that are not read.
        if (line.size() > 1023)
            line.resize(1023);
        // store is tested first, so a rejected line neither changes a row nor adds one.
        if (store && ParseQuoteLine(line, quotes, rules))
            matched = true;
    }
    return matched;
}

// ------------------------------------------------------------ entry checks

static Refusal CheckAmount(Text& t)
{
    // Writes the default into the entry itself, so the caller sees "0" afterwards even if a later
    // check refuses the entry.
    if (t.empty())
        t = u"0";
    // Comes before the digit test, which would refuse a comma as well but with the other message.
    if (t.find(u',') != Text::npos)
        return {"Validation Error", "The dollar value cannot contain ','"};
    for (char16_t c : t)
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u' '))
            return {"Error", "The dollar value must be numeric"};
    // Only the start of the text counts: "1.2.3" passes the test above and is checked as 1.2, and
    // a lone space as 0. A minus is already refused, so in practice the upper limit decides:
    // 999999.99 passes and 1000000 does not.
    double v = Number(t);
    if (v < 0 || v > 999999.99)
        return {"Error", "Invalid dollar amount entered"};
    return {};
}

// Checks an entry and fills in its blanks: a space for the account and "0" for shares and amounts.
// An empty Refusal means accepted. The order of the checks decides which message appears when
// several things are wrong, and blanks filled before a refusal stay filled.
Refusal CheckEntry(Entry& e)
{
    if (e.account.empty())
        e.account = u" ";
    if (e.symbol.empty())
        return {"Validation Error", "A Stock symbol must be entered"};
    static const char16_t forbidden[] = u"!@#$%&*()_+=.{}[]\\|\"':;<>,?/`~ ";
    for (char16_t c : e.symbol)
        for (const char16_t* f = forbidden; *f; f++)
            if (c == *f)
                return {"Validation Error", "The Stock symbol may only contain alphanumerics and '^-'"};
    // Catches what the list above does not name, such as control characters and letters outside
    // ASCII. After both tests only letters, digits, '-' and '^' remain.
    for (char16_t c : e.symbol)
        if (c < 0x2D || c > 0x7B)
            return {"Validation Error", "Invalid character in symbol"};
    if (e.shares.empty())
        e.shares = u"0";
    Refusal r = CheckAmount(e.price);
    // The commission is looked at only if the price passed, so the price's message comes first and
    // the commission is then left untouched.
    if (r.empty())
        r = CheckAmount(e.commission);
    if (!r.empty())
        return r;
    // A comma separates fields in the portfolio file, so one in the account name would shift the
    // fields after it.
    if (e.account.find(u',') != Text::npos)
        return {"Error", "The Account name cannot contain ','"};
    return CheckAmount(e.last);
}

// Looser than the symbol check in CheckEntry, since this is a whole list: it allows the comma at
// 0x2C, the space, and punctuation up to 0x7B. It does not look at the single symbols.
Refusal CheckSpeedList(const Text& list)
{
    if (list.empty())
        return {"Validation Error", "A Stock symbol must be entered"};
    for (char16_t c : list)
        if (!((c >= 0x2C && c <= 0x7B) || c == u'$' || c == u' '))
            return {"Validation Error", "Invalid character in symbol list"};
    return {};
}

// Splits at spaces and commas and ignores empty pieces, so "AB,, CD " gives AB and CD. A list of
// separators alone passes CheckSpeedList but gives no symbols. Order and duplicates are kept.
std::vector<Text> SpeedSymbols(const Text& list)
{
    std::vector<Text> out;
    Text cur;
    for (char16_t c : list) {
        if (c == u' ' || c == u',') {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last symbol usually has no separator after it and is still waiting in cur.
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

}  // namespace walkmodel
