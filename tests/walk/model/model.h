// The walk's model of Zeb: the watch list and the portfolio as the rules
// of the system describe them, the files they are saved to, the views that
// show them and the answers of the quote service that change them. It is
// written from those rules alone and uses nothing but the standard
// library, so that it cannot share a fault with the program it checks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace walkmodel {

using Text = std::u16string;

// ------------------------------------------------------------ exchanges

struct Exchange {
    const char* name;
    const char* suffix;
    char code;
};
constexpr int kExchanges = 50;
extern const Exchange kExchangeTable[kExchanges];
int ExchangeByCode(char16_t code);                  // -1 when none
int ExchangeBySuffix(const Text& suffix);           // -1 when none
Text SuffixOfCode(const Text& code);                // "" when none; "C" gives "TO"

// ------------------------------------------------------------ records

// A watch-list row, its fields in the order of the quote file.
enum QuoteField {
    QSymbol, QExchange, QPrevClose, QEPS, QLastTrdDate, QPER, QLastPrice, QChange, QPctChange, QVolume,
    QMarketCap, QLastTrdTime, QReserved, QHighPrice, QLowPrice, QYearHigh, QYearLow, QSharesOut, QCoName,
    kQuoteFields
};
extern const int kQuoteWidth[kQuoteFields];  // capacity with the terminator
extern const char* const kQuoteFieldName[kQuoteFields];
using Quote = std::array<Text, kQuoteFields>;

enum LotField { LAccount, LSymbol, LExchange, LLastPrice, LChange, LNbrShares, LPricePerShare, LCommission, LTxDate,
                kLotFields };
extern const int kLotWidth[kLotFields];
extern const char* const kLotFieldName[kLotFields];
struct Lot {
    std::array<Text, kLotFields> f;
    int id = 0;  // which lot this is, for the walk's own bookkeeping; in no file
};

constexpr int kMaxRows = 200;

// ------------------------------------------------------------ numbers and texts

// The longest decimal prefix after white space, as the C conversion reads
// it; 0 when there is none or it is no finite number.
double Number(const Text& t);
std::string Printf0(double v);        // "%.0f"
std::string Money(double v);          // "$%.0f"
std::string Percent(double v);        // "%.2f%%"
std::string Utf8(const Text& t);
Text FromUtf8(const std::string& s);
Text Widen(const std::string& ascii);

// ------------------------------------------------------------ files

// The bytes of the quote file and the portfolio file for these tables.
std::string QuoteFileBytes(const std::vector<Quote>& quotes);
std::string PortfolioFileBytes(const std::vector<Lot>& lots);
// The tables a start reads from such bytes.
std::vector<Quote> ReadQuoteFile(const std::string& bytes);
std::vector<Lot> ReadPortfolioFile(const std::string& bytes);

// ------------------------------------------------------------ views

enum class View { Quotes, Portfolio, Summary };

struct Column {
    std::string header;
    int field;  // a QuoteField or LotField; -1 for a computed column
};
// The columns a view shows for its flags, in column order, "i" last.
extern const char* const kQuoteFlagName[17];
extern const char* const kPortfolioFlagName[11];
std::vector<std::string> QuoteHeaders(const std::array<bool, 17>& flags);
std::vector<std::string> PortfolioHeaders(const std::array<bool, 11>& flags);

// What one lot shows and sorts by.
struct LotFigures {
    double value = 0, cost = 0, gain = 0, pct = 0;
    bool costZero = false;
    int image = 2;  // 0 up, 1 down, 2 flat
};
LotFigures Figures(const Lot& lot);

struct SummaryRow {
    Text account;
    double value = 0, cost = 0, gain = 0, pct = 0;
    bool costZero = false;
    int image = 2;
};
std::vector<SummaryRow> Summarise(const std::vector<Lot>& lots);

// The text of a cell: by header, for a quote row, a lot or a summary row.
// A formatted figure that needs more than 19 characters has no defined
// text: nullopt.
std::optional<std::string> QuoteCell(const Quote& q, const std::string& header);
std::optional<std::string> LotCell(const Lot& lot, const std::string& header);
std::optional<std::string> SummaryCell(const SummaryRow& row, const std::string& header);
int QuoteImage(const Quote& q);

// Three-way comparisons of the sort, before its direction.
int CompareQuotes(const Quote& a, const Quote& b, const std::string& header);
int CompareLots(const Lot& a, const Lot& b, const std::string& header);
int CompareSummary(const SummaryRow& a, const SummaryRow& b, const std::string& header);

// ------------------------------------------------------------ the answer of a refresh

// The request targets of a refresh of these rows, batch by batch.
std::vector<std::string> RequestTargets(const std::vector<Quote>& quotes, bool skipBadSymbols);
// A symbol that cannot travel in a request.
bool BadSymbol(const Text& symbol);

struct ParseRules {
    bool blankLineIsNoLine = true;   // a CR LF on its own is skipped
    bool dropsBadSymbols = true;     // a line whose symbol holds a byte below 0x21, above 0x7E or '"'
    bool passesLongValues = true;    // a value longer than its field is passed up to its comma
};
// Parses one batch's answer into the table; true when a line matched a row.
bool ParseAnswer(const std::string& body, std::vector<Quote>& quotes, const ParseRules& rules);

// ------------------------------------------------------------ the entry dialogs

struct Entry {
    Text symbol, account, shares, price, commission, last, date;
    int exchange = 0;  // index in the exchange table; -1 when none is selected
};

// The first refusal an entry meets on OK: caption and message, or empty.
struct Refusal {
    std::string caption, text;
    bool empty() const { return text.empty(); }
};
Refusal CheckEntry(Entry& e);  // also puts " " and "0" in for empty fields
Refusal CheckSpeedList(const Text& list);
std::vector<Text> SpeedSymbols(const Text& list);

}  // namespace walkmodel
