// What the quote service answers, apart from the HTTP transport: the
// request target's parsing, the quote CSV and the page dispatch.
#pragma once

#include "market.h"

#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quoted {

constexpr size_t kMaxTarget = 4096;
constexpr size_t kMaxSymbols = 200;
constexpr size_t kMaxSymbolLength = 32;

struct Response {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The answer to one request. target is the request target exactly as it
// came on the wire (origin form, or absolute form from a proxying client);
// ifNoneMatch the value of its If-None-Match header ("" for none).
Response respond(const Market& market, std::string_view method, std::string_view target, bool hasBody, time_t now,
                 std::string_view ifNoneMatch = {});

// ---- pieces, for the tests

// %XX escapes decoded; false on a broken escape. "+" stays "+".
bool percentDecode(std::string_view in, std::string& out);

// Path and query of a target; false with a message when it has neither an
// origin form nor an absolute http form.
bool splitTarget(std::string_view target, std::string& path, std::string& query, std::string& error);

// The value of the first key of a query, decoded; false when absent or on
// a broken escape (error says which).
bool queryValue(std::string_view query, std::string_view key, std::string& value, std::string& error, bool& present);

// The symbols of an "s" value: one double-quoted comma-separated list
// (quotes around each symbol are taken too, and so is a bare list).
bool parseSymbolList(std::string_view value, std::vector<std::string>& symbols, std::string& error);
// The same as views into value.
bool parseSymbolViews(std::string_view value, std::vector<std::string_view>& symbols, std::string& error);

// Format tags: a letter and an optional digit each.
enum class Tag {
    Symbol,
    PrevClose,
    Eps,
    Per,
    Last,
    Change,
    PctChange,
    Volume,
    MarketCap,
    YearHigh,
    YearLow,
    Date,
    Time,
    Low,
    High,
    Name,
    Shares,
    Open
};
bool parseTags(std::string_view format, std::vector<Tag>& tags, std::string& error);

// One CSV line for a quote, CR LF included.
std::string quoteLine(std::string_view symbol, const Quote& quote, const std::vector<Tag>& tags);

// Texts as the CSV lines and the pages show them: "11/21/2024", "3:05pm"
// (local time), "-0.50" (never "-0.00"), "+0.50", "1,234,567".
std::string dateText(time_t t);
std::string timeText(time_t t);
std::string fixed(double v, int decimals);
std::string signedFixed(double v, int decimals);
std::string withSeparators(int64_t v);

}  // namespace quoted
