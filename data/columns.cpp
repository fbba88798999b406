// The column tables of the watch list and the lots, and the checks of an
// imported value: what the stock entry dialog accepts, brought to the form
// it stores, and nothing the data files cannot hold.
#include "columns.h"

#include "exchanges/exchanges.h"
#include "text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zebdata {

namespace {

// Laid out by hand: the formatter reads a braced initialiser in a macro as a block.
// clang-format off
#define QUOTE(name, check, required) \
    Column{#name, offsetof(QuoteRecord, name), int(sizeof(QuoteRecord::name) / sizeof(WCHAR)), check, required}
#define LOT(name, check, required) \
    Column{#name, offsetof(PortfolioRecord, name), int(sizeof(PortfolioRecord::name) / sizeof(WCHAR)), check, required}
// clang-format on

// The quote file's order: LastTrdDate before PER.
constexpr Column QuoteColumns[] = {
    QUOTE(Symbol, Check::Symbol, true),     QUOTE(Exchange, Check::Exchange, true),
    QUOTE(PrevClose, Check::Text, false),   QUOTE(EPS, Check::Text, false),
    QUOTE(LastTrdDate, Check::Text, false), QUOTE(PER, Check::Text, false),
    QUOTE(LastPrice, Check::Text, false),   QUOTE(Change, Check::Text, false),
    QUOTE(PctChange, Check::Text, false),   QUOTE(Volume, Check::Text, false),
    QUOTE(MarketCap, Check::Text, false),   QUOTE(LastTrdTime, Check::Text, false),
    QUOTE(Reserved, Check::Text, false),    QUOTE(HighPrice, Check::Text, false),
    QUOTE(LowPrice, Check::Text, false),    QUOTE(YearHigh, Check::Text, false),
    QUOTE(YearLow, Check::Text, false),     QUOTE(SharesOut, Check::Text, false),
    QUOTE(CoName, Check::Name, false),
};
static_assert(std::size(QuoteColumns) == QUOTE_FIELDS, "every field of a watch-list row is a column");

constexpr Column LotColumns[] = {
    LOT(Account, Check::Account, false),      LOT(Symbol, Check::LotSymbol, true),
    LOT(Exchange, Check::Exchange, true),     LOT(LastPrice, Check::LastPrice, false),
    LOT(Change, Check::Text, false),          LOT(NbrShares, Check::Shares, true),
    LOT(PricePerShare, Check::Dollars, true), LOT(Commission, Check::Dollars, false),
    LOT(TxDate, Check::Date, false),
};
static_assert(std::size(LotColumns) == LOT_FIELDS, "every field of a lot is a column");

// The columns are the records' fields in their data files' order.
template <int N>
constexpr bool inFileOrder(std::span<const Column> columns, const DataFileFields<N>& fields)
{
    for (int i = 0; i < N; i++)
        if (columns[i].offset != fields.Fields[i].Offset || columns[i].width != fields.Fields[i].Width)
            return false;
    return true;
}
static_assert(inFileOrder(QuoteColumns, QuoteFileFields), "the quote columns are the quote file's fields");
static_assert(inFileOrder(LotColumns, PortfolioFileFields), "the lot columns are the portfolio file's fields");

const List Lists[] = {
    {ListKind::Quotes, "quotes", QuoteColumns, QuoteFileName, QuoteTable, sizeof(QuoteRecord), MAX_QUOTES},
    {ListKind::Lots, "lots", LotColumns, PortfolioFileName, PortfolioTable, sizeof(PortfolioRecord), MAX_LOTS},
};

std::string quoted(std::u16string_view value) { return "\"" + toUtf8(value) + "\""; }

// The symbol rules of the stock entry, whose message says what is wrong,
// or none.
const char* entryRefusal(std::u16string_view value)
{
    static const std::u16string_view Forbidden = u"!@#$%&*()_+={}[]\\|\"':;<>,?/`~ ";
    if (value.find_first_of(Forbidden) != std::u16string::npos)
        return "The Stock symbol may only contain alphanumerics and '^-'";
    for (char16_t c : value)
        if (c < 0x2D || c > 0x7B)
            return "Invalid character in symbol";
    return nullptr;
}

// A symbol a quote request can carry: printable ASCII but the double
// quote, which closes the request's list.
bool requestCarries(std::u16string_view value)
{
    for (char16_t c : value)
        if (c < 0x21 || c >= 0x7F || c == u'"')
            return false;
    return true;
}

// Typed symbols: letters upper-cased as the stock entry's edit does, then
// its rules. What Zeb keeps (asKept): as written, for Zeb keeps on its
// watch list what Speed Insert takes ("A=B"), what the quote service sends
// (lower case, "#") and what a file holds ("NEW CO"), and on a lot what the
// stock entry takes, in lower case when the quote view showed it so. Only
// the data files' readers change a symbol either way: "." becomes "-"
// (BRK.B is kept as BRK-B).
std::optional<std::string> checkSymbol(const Column& column, std::u16string& value, std::string* warning, bool asKept)
{
    std::u16string upper = value;
    for (char16_t& c : upper) {
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
        else if (c == u'.')
            c = u'-';
    }
    for (char16_t& c : value)
        if (c == u'.')
            c = u'-';
    if (!asKept)
        value = upper;
    if (value.empty())
        return "A Stock symbol must be entered";
    std::string said;
    if (const char* refusal = entryRefusal(value)) {
        if (!asKept || column.check == Check::LotSymbol)
            return quoted(value) + ": " + refusal;
        if (!requestCarries(value))
            said = quoted(value) +
                   " is kept as it is, but no quote request can carry it: Zeb leaves it out of "
                   "every refresh, so it gets no prices";
        else
            said = quoted(value) +
                   " is kept as it is, as Speed Insert or the quote service may have put it on the watch list (the "
                   "stock entry would not take it: " +
                   refusal + ")";
    } else if (value != upper) {
        said = quoted(value) +
               " is kept as written, in lower case, as the quote service may send it (the stock "
               "entry would make it " +
               quoted(upper) + ")";
    }
    if (warning && !said.empty())
        *warning = said;
    return std::nullopt;
}

std::optional<std::string> checkExchange(std::u16string& value)
{
    if (value == u"C")
        value = u"T";
    for (const ExchangeEntry& e : ExchangeTable)
        if (value == e.Code)
            return std::nullopt;
    if (value == u"*")
        return std::string("an exchange code must be given (\"zeb-data exchanges\" lists them)");
    return quoted(value) + " is no exchange code (\"zeb-data exchanges\" lists them)";
}

bool currencySign(char16_t c) { return c == u'$' || (c >= 0xA2 && c <= 0xA5) || (c >= 0x20A0 && c <= 0x20C0); }

std::optional<std::string> checkDollars(const std::u16string& value)
{
    if (value.find(u',') != std::u16string::npos)
        return quoted(value) + ": The dollar value cannot contain ','";
    std::string ascii;
    for (char16_t c : value) {
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u' ')) {
            std::string problem = quoted(value) + ": The dollar value must be numeric";
            // A spreadsheet's currency format: say what to write instead.
            if (std::any_of(value.begin(), value.end(), currencySign)) {
                std::u16string bare;
                for (char16_t d : value)
                    if (!currencySign(d) && d != u' ')
                        bare += d;
                problem +=
                    "; leave out the currency sign (" + quoted(bare) + "), or format the column as a plain number";
            }
            return problem;
        }
        ascii += char(c);
    }
    // The longest decimal prefix, as the stock entry dialog reads it.
    double amount = std::strtod(ascii.c_str(), nullptr);
    if (amount < 0 || amount > 999999.99)
        return quoted(value) + ": Invalid dollar amount entered";
    return std::nullopt;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool validDay(int y, int m, int d)
{
    static const int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1)
        return false;
    return d <= (m == 2 && leapYear(y) ? 29 : Days[m - 1]);
}

// Splits digits separated by sep into three numbers, with their digit
// counts; false for anything else.
bool splitDate(std::u16string_view s, char16_t sep, int parts[3], int digits[3])
{
    int k = 0;
    for (int i = 0; i < 3; i++)
        parts[i] = digits[i] = 0;
    for (char16_t c : s) {
        if (c == sep) {
            if (++k > 2)
                return false;
        } else if (c >= u'0' && c <= u'9') {
            if (++digits[k] > 4)
                return false;
            parts[k] = parts[k] * 10 + (c - u'0');
        } else {
            return false;
        }
    }
    return k == 2;
}

// The date control shows and keeps M/d/yy: a date written so (one or two
// digits of month and day, "01/02/26" too) is kept as written. M/d/yyyy and
// yyyy-mm-dd are brought to that form; the control reads a two-digit year
// as 1930 to 2029, so a date outside those years would come back as
// another. A text that is no date but fits the field is what a data file
// may hold ("*" made by hand, a date the control could not show): it is
// kept as it is, with a warning.
std::optional<std::string> checkDate(const Column& column, std::u16string& value, std::string* warning)
{
    const std::string Forms = "write it as M/d/yy (12/21/26), M/d/yyyy or yyyy-mm-dd";
    int parts[3], digits[3];
    int y = 0, m = 0, d = 0;
    bool read = false;
    if (splitDate(value, u'/', parts, digits) && digits[0] >= 1 && digits[0] <= 2 && digits[1] >= 1 && digits[1] <= 2 &&
        (digits[2] == 2 || digits[2] == 4)) {
        m = parts[0];
        d = parts[1];
        y = digits[2] == 4 ? parts[2] : parts[2] < 30 ? 2000 + parts[2] : 1900 + parts[2];
        read = true;
        if (digits[2] == 2 && validDay(y, m, d))
            return std::nullopt;
    } else if (splitDate(value, u'-', parts, digits) && digits[0] == 4 && digits[1] >= 1 && digits[1] <= 2 &&
               digits[2] >= 1 && digits[2] <= 2) {
        y = parts[0];
        m = parts[1];
        d = parts[2];
        read = true;
    }
    if (read && validDay(y, m, d)) {
        if (y < 1930 || y > 2029)
            return quoted(value) + ": Zeb keeps a date's year in two digits, read as 1930 to 2029";
        value =
            toUtf16(std::to_string(m) + "/" + std::to_string(d) + "/" + char('0' + y % 100 / 10) + char('0' + y % 10));
        return std::nullopt;
    }
    if (int(value.size()) <= column.width - 1) {
        if (warning)
            *warning = quoted(value) + " is not a date Zeb can read; it is kept as it is";
        return std::nullopt;
    }
    return quoted(value) + " is not a date Zeb can read: " + Forms;
}

}  // namespace

const List& listOf(ListKind kind) { return Lists[kind == ListKind::Quotes ? 0 : 1]; }

int rowsInUse(const List& list)
{
    const Column& symbol = list.columns[list.kind == ListKind::Quotes ? 0 : 1];
    int n = 0;
    while (n < list.maxRows && fieldText(list, n, symbol)[0] != 0)
        n++;
    return n;
}

std::optional<std::string> checkValue(const Column& column, std::u16string& value, std::string* warning, bool asKept)
{
    // A NUL would end the field in the table; any other character a field
    // can hold, as the quote service may send it.
    if (value.find(u'\0') != std::u16string::npos)
        return std::string("holds a control character, which Zeb cannot store");
    // The stock entry dialog stores a single space for no account.
    if (column.check == Check::Account && value.empty())
        value = u" ";
    if (column.check == Check::Symbol || column.check == Check::LotSymbol) {
        if (auto problem = checkSymbol(column, value, warning, asKept))
            return problem;
    } else if (value.empty() || value == u"*") {
        value = u"*";
        if (column.check == Check::Exchange)
            return checkExchange(value);
        return std::nullopt;
    }

    // The data files separate fields with "," and end a record with "#":
    // the last field of a record (a watch-list row's name, a lot's date) is
    // read up to its "#", every other field up to its ",".
    bool last = column.check == Check::Name || column.check == Check::Date;
    if (last && value.find(u'#') != std::u16string::npos)
        return quoted(value) + " holds a \"#\", which would end the record in the data file";
    if (value.find(u',') != std::u16string::npos) {
        switch (column.check) {
        case Check::Name: break;
        case Check::Account: return quoted(value) + ": The Account name cannot contain ','";
        case Check::Dollars:
        case Check::LastPrice: return quoted(value) + ": The dollar value cannot contain ','";
        default: return quoted(value) + " holds a \",\", which would split the field in the data file";
        }
    }

    std::optional<std::string> problem;
    switch (column.check) {
    case Check::Exchange: problem = checkExchange(value); break;
    case Check::Shares:
        for (char16_t c : value)
            if (c < u'0' || c > u'9') {
                problem = quoted(value) + " is not a number of shares: digits only";
                break;
            }
        break;
    case Check::Dollars: problem = checkDollars(value); break;
    case Check::LastPrice:
        // The portfolio view copies the watch list's price into a lot,
        // whatever the quote service sent ("N/A").
        problem = checkDollars(value);
        if (problem && asKept) {
            if (warning)
                *warning = *problem +
                           "; it is kept as it is, as the portfolio view copies a price from the "
                           "watch list";
            problem.reset();
        }
        break;
    case Check::Date: problem = checkDate(column, value, warning); break;
    default: break;
    }
    if (problem)
        return problem;

    if (int(value.size()) > column.width - 1)
        return quoted(value) + " is " + std::to_string(value.size()) + " characters long; the field holds " +
               std::to_string(column.width - 1);
    return std::nullopt;
}

}  // namespace zebdata
