// The finance portal's pages (chart, news headlines, market summary,
// symbol lookup) and the maker's page, drawn from the market as HTML for a
// small screen. Whatever a request carries is echoed only through
// htmlText or as a percent-escaped link (a chart's drawing is escaped
// both ways), and every page is ASCII.
#include "portal.h"

#include "exchanges.h"
#include "history.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quoted {

namespace {

// ---- small things

uint64_t bitsOf(double v)
{
    // memcpy is the defined way to read a double's bytes as an integer; a pointer cast would break
    // the aliasing rules. newsPage mixes the result into a hash, where any change of the price,
    // however small, counts.
    uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

std::string upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

// A query value for a link: everything but the unreserved characters
// percent-escaped, so it needs no further escaping inside an attribute.
std::string urlText(std::string_view s)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The byte has to be unsigned: a plain char above 0x7F could be negative and index kHex out of
    // range. "^" (0x5E) becomes "%5E", and a UTF-8 character becomes one escape per byte.
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The result is ready for a double-quoted href: its ampersands are already escaped, so another
// pass through htmlText would spoil the link. newsLink and the two link constants below follow the
// same rule.
std::string chartLink(std::string_view symbol)
{
    return "/raw?dp=page&amp;pg=finance/quote_chart&amp;s=" + urlText(symbol);
}

std::string newsLink(std::string_view symbol) { return "/raw?dp=news&amp;tn=_" + urlText(symbol); }

const char kSummaryLink[] = "/raw?dp=quote&amp;act=3";
const char kLookupLink[] = "/raw?dp=symsearch&amp;action=home";

// The local calendar day of t moved by days, at the given time of day.
time_t localTime(time_t t, int days, int hour, int minute)
{
    struct tm local {};
    localtime_r(&t, &local);
    // mktime brings fields that are out of range back into the calendar, so day 0 of March becomes
    // the last day of February and hour 24 the next midnight. chartPage relies on the latter for
    // its last tick.
    local.tm_mday += days;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = 0;
    // Summer time may hold at t but not on the day moved to, or the other way round, so the flag
    // copied from t is dropped and mktime works it out anew. Otherwise the time could come out an
    // hour off.
    local.tm_isdst = -1;
    return mktime(&local);
}

std::string shortDate(time_t t)
{
    struct tm local {};
    localtime_r(&t, &local);
    char buf[16];
    snprintf(buf, sizeof buf, "%d/%d", local.tm_mon + 1, local.tm_mday);
    return buf;
}

// ---- pages

Response htmlPage(const Market& market, int status, std::string_view title, const std::string& content)
{
    Response r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.headers.emplace_back("Cache-Control", "no-cache");
    r.body =
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width\">\n"
        "<title>" +
        htmlText(title) +
        "</title>\n"
        "<style>\n"
        "body{font-family:Tahoma,Arial,sans-serif;font-size:13px;margin:6px;max-width:480px}\n"
        "h1{font-size:16px;margin:4px 0}\n"
        "h2{font-size:14px;margin:10px 0 2px}\n"
        "table{border-collapse:collapse}\n"
        "td,th{padding:1px 8px 1px 0;text-align:left;vertical-align:top}\n"
        "td.n{text-align:right}\n"
        ".up{color:#070}\n"
        ".down{color:#b00}\n"
        ".nav,.note{font-size:11px;color:#555}\n"
        "li{margin-bottom:3px}\n"
        "</style>\n"
        "</head>\n"
        "<body>\n"
        "<p class=\"nav\"><a href=\"" +
        std::string(kSummaryLink) + "\">Markets</a> | <a href=\"" + kLookupLink +
        "\">Symbol Lookup</a></p>\n"
        "<h1>" +
        htmlText(title) + "</h1>\n" + content +
        (market.fed() ? "<p class=\"note\">Quotes as your own sources gave them, served by zeb-quoted.</p>\n"
                      : "<p class=\"note\">Simulated market data from zeb-quoted, not real quotes or news.</p>\n") +
        "</body>\n"
        "</html>\n";
    return r;
}

Response errorPage(const Market& market, int status, std::string_view title, const std::string& message)
{
    return htmlPage(market, status, title, "<p>" + message + "</p>\n");
}

enum class Got { Value, Absent, Broken };

// One value of the query; a form's value has "+" for its spaces.
Got get(std::string_view query, std::string_view key, std::string& value, bool form = false)
{
    std::string spaced;
    // The plus signs are replaced in the raw query, before queryValue looks at it, so a real plus
    // sent as %2B is not turned into a space. query then views the local copy, which lives no
    // longer than this call.
    if (form) {
        spaced = query;
        std::replace(spaced.begin(), spaced.end(), '+', ' ');
        query = spaced;
    }
    std::string error;
    bool present = false;
    value.clear();
    if (queryValue(query, key, value, error, present))
        return Got::Value;
    return present ? Got::Broken : Got::Absent;
}

Response brokenEscape(const Market& market, std::string_view key)
{
    return errorPage(market, 400, "Bad request", "The value of \"" + htmlText(key) + "\" has a broken %-escape.");
}

// The one symbol of a page's query, or the page that says what is wrong
// with it.
bool takeSymbol(const Market& market, std::string_view query, std::string_view key, std::string_view prefix, std::string& symbol,
                Response& refusal)
{
    std::string value;
    Got got = get(query, key, value);
    if (got == Got::Broken) {
        refusal = brokenEscape(market, key);
        return false;
    }
    if (value.compare(0, prefix.size(), prefix) == 0)
        value.erase(0, prefix.size());
    if (value.empty()) {
        refusal = errorPage(market, 400, "No symbol",
                            "This page needs a symbol. Pick a row in Zeb first, or find one with <a href=\"" +
                                std::string(kLookupLink) + "\">Symbol Lookup</a>.");
        return false;
    }
    std::vector<std::string> symbols;
    std::string error;
    if (!parseSymbolList(value, symbols, error) || symbols.size() != 1) {
        if (error.empty())
            error = "one symbol only, please";
        refusal = errorPage(market, 400, "Bad symbol", "Not a symbol: \"" + htmlText(value) + "\": " + htmlText(error) + ".");
        return false;
    }
    symbol = symbols[0];
    return true;
}

Response unknownSymbol(const Market& market, std::string_view symbol)
{
    SymbolParts parts = splitSymbol(symbol);
    size_t dot = symbol.rfind('.');
    std::string why;
    if (!parts.ok && dot != std::string_view::npos && dot > 0)
        why = "\"." + htmlText(symbol.substr(dot + 1)) + "\" is the suffix of no exchange" +
              (symbol.size() - dot == 2 ? "; a class of shares is written \"" + htmlText(symbol.substr(0, dot)) +
                                              "-" + htmlText(symbol.substr(dot + 1)) + "\""
                                        : std::string()) +
              ". ";
    return errorPage(market, 404, "Unknown symbol",
                     "No quote for \"" + htmlText(symbol) + "\". " + why + "Find the symbol with <a href=\"" +
                         std::string(kLookupLink) + "\">Symbol Lookup</a>.");
}

std::optional<double> change(const Quote& q)
{
    if (q.last && q.prevClose)
        return *q.last - *q.prevClose;
    return std::nullopt;
}

std::optional<double> percentChange(const Quote& q)
{
    std::optional<double> c = change(q);
    // change has a value only when last and prevClose both do, so prevClose can be read here
    // without a test of its own. A previous close of zero or less gives no percentage, which rules
    // out a division by zero; 102 after 100 gives 2.
    if (c && *q.prevClose > 0)
        return *c / *q.prevClose * 100.0;
    return std::nullopt;
}

// "+1.23 (+0.30%)" in the colour of its direction.
std::string changeHtml(const Quote& q)
{
    std::optional<double> c = change(q);
    if (!c)
        return "N/A";
    std::optional<double> pct = percentChange(q);
    std::string text = signedFixed(*c, q.decimals);
    if (pct)
        text += " (" + signedFixed(*pct, 2) + "%)";
    // The rounded texts are compared, not the numbers, so the colour agrees with what is shown: a
    // change of 0.004 at two decimals prints as zero and gets no colour.
    const char* direction = fixed(*c, q.decimals) == fixed(0, q.decimals) ? ""
                            : *c > 0                                      ? " class=\"up\""
                                                                          : " class=\"down\"";
    return "<span" + std::string(direction) + ">" + text + "</span>";
}

std::string priceText(const std::optional<double>& v, int decimals) { return v ? fixed(*v, decimals) : "N/A"; }

// The name, last price and change of a quote, as a page shows them first,
// with the time of the trade when the market gave it, and for a fed
// market the source that gave the quote and when it came.
std::string quoteHeader(const Market& market, const Quote& q)
{
    std::string when = dateText(q.tradeTime);
    if (q.tradeTimeKnown)
        when += " " + timeText(q.tradeTime);
    if (market.fed())
        when += "<br>From " + htmlText(market.sourceName(q.source)) + ", received " + dateText(q.received) + " " +
                timeText(q.received);
    return "<p><b>" + priceText(q.last, q.decimals) + "</b> " + changeHtml(q) + "<br><span class=\"note\">" +
           when + "</span></p>\n";
}

// Plain text, not HTML: htmlPage and svgChart escape it themselves, and doing it here would escape
// it twice.
std::string pageTitle(const Quote& q, std::string_view symbol) { return q.name + " (" + std::string(symbol) + ")"; }

// ---- chart

// A chart comes in two forms: a drawing for graphical browsers, and a
// plot in plain text that a text browser shows in its place (the fallback
// content of the object that holds the drawing), so that no label of the
// drawing reaches a text page as a loose number.

struct Tick {
    time_t at;
    std::string label;
};

// A price the axis names, and how it names it.
struct Level {
    double price;
    std::string label;
};

// What both forms show: the prices over [from, to], the levels and the
// ticks.
struct ChartFrame {
    // A reference, so the series has to outlive the frame; chartHtml uses both within one call.
    // Its times and prices run in step, one price per time.
    const PriceSeries& series;
    time_t from, to;
    double lowest, highest;
    std::vector<Level> levels;  // lowest first
    std::vector<Tick> ticks;    // in time order, none twice at one moment
};

constexpr size_t kLongestFixedLabel = 9;

// The lowest, middle and highest price as the axis names them: with the
// quote's decimals (none for big prices), more when that would name the
// lowest and the highest alike, and in short scientific form when the plain
// form is too long for a margin. Levels that read alike are named once.
std::vector<Level> priceLevels(double lowest, double highest, int decimals)
{
    // Prices of 12.340 and 12.344 both read 12.34 at two decimals, so d grows to 3 and the levels
    // are 12.340, 12.342 and 12.344. From 1000 up d starts at 0, yet 1200.2 and 1200.4 still end
    // with one decimal. The stop at six keeps the loop finite for prices closer together than
    // that.
    int d = std::max(std::fabs(lowest), std::fabs(highest)) >= 1000 ? 0 : decimals;
    while (highest > lowest && d < 6 && fixed(lowest, d) == fixed(highest, d))
        d++;
    const double prices[] = {lowest, (lowest + highest) / 2, highest};
    // One label over nine characters switches all three, so the axis does not mix forms:
    // 1234567890 is written 1.235e+09.
    bool scientific = false;
    for (double p : prices)
        scientific = scientific || fixed(p, d).size() > kLongestFixedLabel;
    std::vector<Level> levels;
    for (double p : prices) {
        std::string label = fixed(p, d);
        if (scientific) {
            char buf[32];
            snprintf(buf, sizeof buf, "%.4g", p);
            label = buf;
        }
        // Prices go upward here, so equal labels are neighbours and a look at the last one is
        // enough. A flat series ends up with a single level.
        if (levels.empty() || levels.back().label != label)
            levels.push_back({p, label});
    }
    return levels;
}

ChartFrame chartFrame(const PriceSeries& s, time_t from, time_t to, int decimals, std::vector<Tick> ticks)
{
    // The series must not be empty, since min_element would then give end() to read from;
    // chartHtml turns that case away first. The ticks have to come in time order, because only
    // neighbours are compared; of several at one moment the first is kept.
    ChartFrame f{s, from, to, 0, 0, {}, {}};
    f.lowest = *std::min_element(s.prices.begin(), s.prices.end());
    f.highest = *std::max_element(s.prices.begin(), s.prices.end());
    f.levels = priceLevels(f.lowest, f.highest, decimals);
    for (Tick& t : ticks)
        if (f.ticks.empty() || f.ticks.back().at != t.at)
            f.ticks.push_back(std::move(t));
    return f;
}

// ---- chart: the drawing

constexpr double kWidth = 228, kHeight = 132;
constexpr double kFontSize = 10;
// In SVG y grows downward, so the plot area runs from 8 at the top to 114 at the bottom, and the
// tick labels stand on 127, inside the height of 132.
constexpr double kTop = 8, kBottom = kHeight - 18;
constexpr double kTickBaseline = kBottom + 13;
constexpr double kGap = 3, kEdge = 2;

// The widest a label can come out at kFontSize in any of the sans-serif
// faces a browser may pick, so that margins made from it hold the label
// whatever face is used.
double labelWidth(std::string_view text)
{
    // "12.34" comes to 4 * 0.64 + 0.37 = 2.93 em, that is 29.3 units at size 10. Characters
    // without a class of their own count as a full em, so an unforeseen label errs on the wide
    // side.
    double ems = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            ems += 0.64;
        else if (c == '.' || c == ',')
            ems += 0.37;
        else if (c == ':' || c == '/' || c == '-')
            ems += 0.46;
        else if (c == '+')
            ems += 0.84;
        else if (c == 'e')
            ems += 0.62;
        else
            ems += 1.0;
    }
    return ems * kFontSize;
}

std::string coordinate(double v)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// A line chart: the levels at the left, the ticks below, one polyline
// point per price and a dot on the last. The margins are as wide as the
// labels need.
std::string svgChart(const ChartFrame& f, std::string_view label)
{
    double levelWidth = 0;
    for (const Level& l : f.levels)
        levelWidth = std::max(levelWidth, labelWidth(l.label));
    // Tick labels are centred on their tick, so the first and the last
    // need half their width beside the axis.
    const double firstHalf = f.ticks.empty() ? 0 : labelWidth(f.ticks.front().label) / 2;
    const double lastHalf = f.ticks.empty() ? 0 : labelWidth(f.ticks.back().label) / 2;
    // With "12.34" as the widest level the axis stands at 2 + 29.3 + 3 = 34.3; half of "0:00"
    // would ask for only 13.9, so the level decides. On the right "24:00" needs 2 + 15.1, which
    // puts the end at 210.9. The minimum of 6 leaves room for the dot when there are no tick
    // labels.
    const double left = std::max(kEdge + levelWidth + kGap, kEdge + firstHalf);
    const double right = kWidth - std::max(kEdge + lastHalf, 6.0);

    // A flat series still gets a band to sit in.
    const double span = f.highest - f.lowest;
    // Five percent of the span is left free above and below. A flat series at 100 gets the band
    // from 99 to 101 and is drawn in its middle; the floor of 1e-6 keeps hi above lo when the
    // price is 0, or y would divide by zero.
    const double pad = span > 0 ? span * 0.05 : std::max(std::fabs(f.highest) * 0.01, 1e-6);
    const double lo = f.lowest - pad, hi = f.highest + pad;
    auto x = [&](time_t t) {
        return f.to > f.from ? left + (right - left) * double(t - f.from) / double(f.to - f.from) : (left + right) / 2;
    };
    auto y = [&](double p) { return kBottom - (kBottom - kTop) * (p - lo) / (hi - lo); };

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + coordinate(kWidth) + "\" height=\"" +
                      coordinate(kHeight) + "\" viewBox=\"0 0 " + coordinate(kWidth) + " " + coordinate(kHeight) +
                      "\" font-family=\"Tahoma,Arial,sans-serif\" font-size=\"" + coordinate(kFontSize) +
                      "\" role=\"img\" aria-label=\"" + htmlText(label) + "\">\n";
    for (const Level& l : f.levels) {
        const std::string at = coordinate(y(l.price));
        svg += "<line x1=\"" + coordinate(left) + "\" y1=\"" + at + "\" x2=\"" + coordinate(right) + "\" y2=\"" + at +
               "\" stroke=\"#ddd\"/>\n";
        // Digits stand about 0.7 em tall: the baseline a third of an em
        // down centres them on the level.
        svg += "<text x=\"" + coordinate(left - kGap) + "\" y=\"" + coordinate(y(l.price) + kFontSize * 0.35) +
               "\" text-anchor=\"end\">" + htmlText(l.label) + "</text>\n";
    }
    svg += "<line x1=\"" + coordinate(left) + "\" y1=\"" + coordinate(kTop) + "\" x2=\"" + coordinate(left) +
           "\" y2=\"" + coordinate(kBottom) + "\" stroke=\"#000\"/>\n";
    svg += "<line x1=\"" + coordinate(left) + "\" y1=\"" + coordinate(kBottom) + "\" x2=\"" + coordinate(right) +
           "\" y2=\"" + coordinate(kBottom) + "\" stroke=\"#000\"/>\n";
    for (const Tick& t : f.ticks) {
        const std::string at = coordinate(x(t.at));
        svg += "<line x1=\"" + at + "\" y1=\"" + coordinate(kBottom) + "\" x2=\"" + at + "\" y2=\"" +
               coordinate(kBottom + 3) + "\" stroke=\"#000\"/>\n";
        svg += "<text x=\"" + at + "\" y=\"" + coordinate(kTickBaseline) + "\" text-anchor=\"middle\">" +
               htmlText(t.label) + "</text>\n";
    }
    const PriceSeries& s = f.series;
    // The colour compares the first and last price of this series, not the previous close, so it
    // can differ from the colour of the change at the head of the page. An unchanged series counts
    // as up.
    const char* colour = s.prices.back() >= s.prices.front() ? "#070" : "#b00";
    svg += "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"1.5\" points=\"";
    for (size_t i = 0; i < s.prices.size(); i++)
        svg += (i ? " " : "") + coordinate(x(s.times[i])) + "," + coordinate(y(s.prices[i]));
    svg += "\"/>\n";
    svg += "<circle cx=\"" + coordinate(x(s.times.back())) + "\" cy=\"" + coordinate(y(s.prices.back())) +
           "\" r=\"2.5\" fill=\"" + colour + "\"/>\n";
    return svg + "</svg>";
}

// The drawing as the address of an object's data: percent-escaped, so it
// needs no further escaping inside an attribute.
std::string svgAddress(std::string_view svg)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "data:image/svg+xml,";
    for (unsigned char c : svg) {
        // "#", "%", the ampersand and the double quote are among the escaped characters: a bare
        // "#" would cut the address short as a fragment, and the quote would end the attribute.
        // The apostrophe is let through, so the attribute has to be double-quoted.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::strchr("-._~/:,=;()!*+'", c) != nullptr) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// ---- chart: the text plot

constexpr int kPlotColumns = 48, kPlotRows = 9;

// The plot as lines of text: the levels at the left of their rows, a mark
// in every cell the line of prices passes through, and the ticks under a
// rule. The highest price is on the top row and the lowest on the bottom
// one, so that the levels sit on rows of their own.
std::vector<std::string> textPlot(const ChartFrame& f)
{
    const double span = f.highest - f.lowest;
    // With nine rows the highest price falls on row 0 and the lowest on row 8; of prices from 12
    // to 20, 16 falls on (20 - 16) / 8 * 8 = 4. A flat series has no span to divide by and takes
    // the middle row.
    auto row = [&](double p) {
        if (span <= 0)
            return kPlotRows / 2;
        return std::clamp(int(std::lround((f.highest - p) / span * (kPlotRows - 1))), 0, kPlotRows - 1);
    };
    auto column = [&](time_t t) {
        return f.to > f.from ? double(t - f.from) / double(f.to - f.from) * (kPlotColumns - 1)
                             : (kPlotColumns - 1) / 2.0;
    };
    std::vector<std::string> cells(kPlotRows, std::string(kPlotColumns, ' '));
    // a and b are the prices at the two sides of one column, in either order. The rows between
    // them are filled, which turns a steep move into a vertical run of marks.
    auto mark = [&](int c, double a, double b) {
        c = std::clamp(c, 0, kPlotColumns - 1);
        int r1 = row(a), r2 = row(b);
        for (int r = std::min(r1, r2); r <= std::max(r1, r2); r++)
            cells[size_t(r)][size_t(c)] = '*';
    };
    // Each stretch between two prices marks, column by column, the rows
    // it crosses within that column, so steep moves stay joined up.
    const PriceSeries& s = f.series;
    for (size_t i = 0; i < s.prices.size(); i++) {
        const double xb = column(s.times[i]), pb = s.prices[i];
        if (i == 0) {
            mark(int(std::lround(xb)), pb, pb);
            continue;
        }
        const double xa = column(s.times[i - 1]), pa = s.prices[i - 1];
        // A stretch from 10.2 to 12.6 touches columns 10 to 13. Column 11 covers 10.5 to 11.5,
        // while the outer columns are cut off at 10.2 and 12.6, so no price is worked out beyond
        // the two known ones. The loop counts upward and so needs ascending times.
        for (int c = int(std::lround(xa)); c <= int(std::lround(xb)); c++) {
            auto at = [&](double x) { return xb > xa ? pa + (pb - pa) * (x - xa) / (xb - xa) : pb; };
            mark(c, at(std::max(xa, c - 0.5)), at(std::min(xb, c + 0.5)));
        }
    }

    size_t margin = 0;
    for (const Level& l : f.levels)
        margin = std::max(margin, l.label.size());
    std::vector<std::string> lines;
    for (int r = 0; r < kPlotRows; r++) {
        std::string label;
        for (const Level& l : f.levels)
            if (row(l.price) == r)
                label = l.label;
        std::string line = std::string(margin - label.size(), ' ') + label + " |" + cells[size_t(r)];
        // The bar is part of each line, so this stops there at the latest and back() never meets
        // an empty string.
        while (line.back() == ' ')
            line.pop_back();
        lines.push_back(line);
    }

    // The rule with a "+" at each tick, and each tick's label under it as
    // near centred as the room allows; a label that would touch the one
    // before it is left out.
    std::string rule(kPlotColumns, '-'), names;
    // Two more than the margin, for the blank and the bar before the first cell, so column c of
    // the plot is character indent + c of a line.
    const int indent = int(margin) + 2;
    for (const Tick& t : f.ticks) {
        const int c = std::clamp(int(std::lround(column(t.at))), 0, kPlotColumns - 1);
        if (c > 0)  // the corner stands for a tick at the axis
            rule[size_t(c)] = '+';
        const int size = int(t.label.size());
        // With a margin of 5, indent is 7: "0:00" at column 0 starts at 7 - 2 = 5, and "24:00" at
        // column 47 would start at 52 but is held at 50 so as to end with the plot. names grows
        // from the left only, so a label needs to start at least one blank past its end. A label
        // left out still has its "+" on the rule.
        int start = std::clamp(indent + c - size / 2, 0, indent + kPlotColumns - size);
        if (!names.empty() && start < int(names.size()) + 1)
            continue;
        names += std::string(size_t(start) - names.size(), ' ') + t.label;
    }
    lines.push_back(std::string(margin, ' ') + " +" + rule);
    lines.push_back(names);
    return lines;
}

// Both forms of a chart: the drawing, and the plot for browsers that do
// not show it.
std::string chartHtml(const PriceSeries& s, time_t from, time_t to, int decimals, std::vector<Tick> ticks,
                      std::string_view label)
{
    if (s.prices.empty())
        return "<p>No prices to draw.</p>\n";
    const ChartFrame f = chartFrame(s, from, to, decimals, std::move(ticks));
    // A browser that can show the object's data ignores what is inside the element; others show
    // the plot. svgChart escapes the label for the SVG first, then svgAddress escapes the whole
    // drawing for the attribute; the plot goes through htmlText instead.
    std::string html = "<object type=\"image/svg+xml\" width=\"" + std::to_string(int(kWidth)) + "\" height=\"" +
                       std::to_string(int(kHeight)) + "\" data=\"" + svgAddress(svgChart(f, label)) + "\">\n<pre>";
    for (const std::string& line : textPlot(f))
        html += htmlText(line) + "\n";
    return html + "</pre>\n</object>\n";
}

std::string detailRow(const char* label, const std::string& value)
{
    return "<tr><td><b>" + std::string(label) + "</b></td><td class=\"n\">" + value + "</td></tr>\n";
}

std::string range(const std::optional<double>& low, const std::optional<double>& high, int decimals)
{
    return low && high ? fixed(*low, decimals) + " - " + fixed(*high, decimals) : "N/A";
}

Response chartPage(const Market& market, std::string_view query, time_t now)
{
    std::string symbol;
    Response refusal;
    if (!takeSymbol(market, query, "s", "", symbol, refusal))
        return refusal;
    const Quote q = market.quote(symbol, now);
    if (!q.available)
        return unknownSymbol(market, symbol);

    const std::string title = pageTitle(q, symbol);
    std::string content = quoteHeader(market, q);

    // A fed market's charts and ranges come from what was recorded of it:
    // today's trades, and the last trade of each day that had any.
    const History* history = market.fed() ? market.history() : nullptr;
    const std::string key = symbolKey(symbol);
    const time_t midnight = localTime(now, 0, 0, 0);
    const time_t nextMidnight = localTime(now, 1, 0, 0);
    std::vector<Tick> hours;
    for (int h = 0; h <= 24; h += 6)
        hours.push_back({localTime(now, 0, h, 0), std::to_string(h) + ":00"});
    PriceSeries today, recent;
    if (!market.fed()) {
        today = intradayPrices(market, symbol, now);
        recent = recentPrices(market, symbol, now, kChartDays);
    } else if (history != nullptr) {
        for (const History::Point& p : history->today(key, now)) {
            today.times.push_back(p.at);
            today.prices.push_back(p.price);
        }
        for (const History::Day& d : history->days(key, now, kChartDays)) {
            recent.times.push_back(d.at);
            recent.prices.push_back(d.close);
        }
    }
    content += "<h2>Today</h2>\n";
    if (market.fed() && today.prices.empty())
        content += "<p>No trades today; the last was on " + dateText(q.tradeTime) + ".</p>\n";
    else
        content += chartHtml(today, midnight, nextMidnight, q.decimals, hours, title + ", today");

    // The days stand side by side, today's price as the last of them,
    // however early in the day it is.
    std::vector<Tick> days;
    if (!recent.times.empty()) {
        const size_t last = recent.times.size() - 1;
        for (size_t i : {size_t(0), last / 2, last})
            days.push_back({time_t(i), shortDate(recent.times[i])});
        for (size_t i = 0; i <= last; i++)
            recent.times[i] = time_t(i);
    }
    content += "<h2>Last " + std::to_string(kChartDays) + " days</h2>\n";
    if (market.fed() && recent.prices.empty())
        content += "<p>No closes recorded.</p>\n";
    else
        content += chartHtml(recent, 0, recent.times.empty() ? 0 : recent.times.back(), q.decimals, days,
                             title + ", last " + std::to_string(kChartDays) + " days");

    // The ranges the feed does not give, from the record.
    std::optional<double> dayLow = q.low, dayHigh = q.high, yearLow = q.yearLow, yearHigh = q.yearHigh;
    if (history != nullptr) {
        const int day = History::dateOf(q.tradeTime);
        if (!dayLow || !dayHigh) {
            if (auto r = history->range(key, day, day)) {
                dayLow = r->first;
                dayHigh = r->second;
            }
        }
        if (!yearLow || !yearHigh) {
            if (auto r = history->range(key, History::dateOf(q.tradeTime, -364), day)) {
                yearLow = r->first;
                yearHigh = r->second;
            }
        }
    }
    content += "<table>\n";
    content += detailRow("Prev close", priceText(q.prevClose, q.decimals));
    content += detailRow("Open", priceText(q.open, q.decimals));
    content += detailRow("Day's range", range(dayLow, dayHigh, q.decimals));
    content += detailRow("52-week range", range(yearLow, yearHigh, q.decimals));
    content += detailRow("Volume", q.volume ? withSeparators(*q.volume) : "N/A");
    content += "</table>\n";
    content += "<p><a href=\"" + newsLink(symbol) + "\">Headlines for " + htmlText(symbol) + "</a></p>\n";
    return htmlPage(market, 200, title, content);
}

// ---- news

// How a day went for the symbol: today from the previous close to the
// open, an earlier day from its previous close to its close.
struct DayMove {
    bool known = false;
    double pct = 0;
    double price = 0;
};

DayMove dayMove(const Quote& q, bool today)
{
    DayMove m;
    // Today is judged by its open, and the last price stands in while there is none. Both arms are
    // members of q, so price refers into q and copies nothing.
    const std::optional<double>& price = today && q.open ? q.open : q.last;
    if (!q.available || !price || !q.prevClose || *q.prevClose <= 0)
        return m;
    m.known = true;
    m.price = *price;
    m.pct = (*price - *q.prevClose) / *q.prevClose * 100.0;
    return m;
}

std::string moveHeadline(const std::string& name, const DayMove& m, bool today, int decimals)
{
    const bool up = m.pct > 0;
    // The direction is used only once the rounded size is not "0.0", so a move of 0.04 percent is
    // told as flat and not as a rise of 0.0%. The sign goes into the words; the size stays
    // positive.
    const std::string size = fixed(std::fabs(m.pct), 1);
    if (size == "0.0")
        return today ? name + " opens flat" : name + " closes little changed at " + fixed(m.price, decimals);
    if (today)
        return name + " opens " + (up ? "higher" : "lower") + ", " + size + "% " + (up ? "above" : "below") +
               " the previous close";
    return name + (up ? " rises " : " falls ") + size + "% to close at " + fixed(m.price, decimals);
}

std::string otherHeadline(const std::string& name, const Quote& q, bool index, uint64_t h, time_t day)
{
    // Nothing is drawn at random: the remainder of h picks the headline, and its bits from 8, 12
    // and 16 up choose direction, words and numbers. The same h and quote therefore give the same
    // text again. Reordering the cases or changing the counts 3 and 6 would change the headlines
    // of past days.
    const uint64_t pick = h % (index ? 3 : 6);
    const bool yes = (h >> 8) & 1;
    if (index) {
        switch (pick) {
        case 0: return name + ": " + std::to_string(5 + (h >> 12) % 40) + " members hit new 52-week highs";
        case 1: return "Traders watch the " + name + " ahead of the week's economic figures";
        default: return name + " swings " + (yes ? "widen" : "narrow") + " as the session wears on";
        }
    }
    const double price = q.last ? *q.last : 0;
    switch (pick) {
    // At a price of 100 a raised target lies from 105.00 to 114.90 and a trimmed one from 95.00
    // down to 85.10, so the number agrees with the verb.
    case 0:
        return "Analysts at Simulated Securities " + std::string(yes ? "raise" : "trim") + " their price target for " +
               name + " to " +
               fixed(price * (yes ? 1.05 : 0.95) + price * 0.1 * double((h >> 16) % 100) / 100 * (yes ? 1 : -1),
                     q.decimals);
    case 1: return name + " to report quarterly results on " + dateText(localTime(day, 5 + int((h >> 12) % 30), 12, 0));
    case 2: return name + " names a new chief financial officer";
    case 3: {
        static const char* const kDemand[] = {"held steady", "picked up", "eased"};
        return name + " says demand for its products " + kDemand[(h >> 12) % 3] + " this quarter";
    }
    case 4:
        // Only a positive eps gives a dividend, 0.40 for an eps of 5. Otherwise the pick falls to
        // the headline on costs, so it still yields a text.
        if (q.eps && *q.eps > 0)
            return name + " declares a quarterly dividend of " + fixed(*q.eps * 0.08, 2) + " per share";
        return name + " plans to cut costs across its divisions";
    default: return "Trading in " + name + " shares runs " + (yes ? "above" : "below") + " its 30-day average";
    }
}

Response newsPage(const Market& market, std::string_view query, time_t now)
{
    std::string symbol;
    Response refusal;
    if (!takeSymbol(market, query, "tn", "_", symbol, refusal))
        return refusal;
    const Quote q = market.quote(symbol, now);
    if (!q.available)
        return unknownSymbol(market, symbol);

    if (market.fed()) {
        std::string content = quoteHeader(market, q);
        content += "<p>No headlines: quotes fed from your own sources come without news.</p>\n";
        content += "<p><a href=\"" + chartLink(symbol) + "\">Chart of " + htmlText(symbol) + "</a></p>\n";
        return htmlPage(market, 200, "News: " + pageTitle(q, symbol), content);
    }
    const bool index = symbol[0] == '^';
    const uint64_t key = hashText(symbolKey(symbol));
    std::string content = quoteHeader(market, q);
    content += "<p class=\"note\">Made-up headlines for a simulated market: none of this is real news.</p>\n<ul>\n";
    // A day's headlines depend on the symbol, the day and the market's
    // values that day, so they stay put as the days go by.
    for (int back = 0; back < 7; back++) {
        const bool today = back == 0;
        const time_t day = today ? now : localTime(now, -back, 23, 59);
        const Quote dq = today ? q : market.quote(symbol, day);
        struct tm local {};
        localtime_r(&day, &local);
        const uint64_t h =
            mix(key ^ mix(uint64_t(local.tm_year) * 1000 + uint64_t(local.tm_yday)) ^ bitsOf(dq.prevClose.value_or(0)));
        const std::string date = "<b>" + shortDate(day) + "</b> ";
        DayMove m = dayMove(dq, today);
        if (m.known)
            content += "<li>" + date + htmlText(moveHeadline(q.name, m, today, q.decimals)) + "</li>\n";
        if ((h >> 40) % 5 < 3 || !m.known)
            content += "<li>" + date + htmlText(otherHeadline(q.name, dq, index, h, day)) + "</li>\n";
    }
    content += "</ul>\n";
    content += "<p><a href=\"" + chartLink(symbol) + "\">Chart of " + htmlText(symbol) + "</a></p>\n";
    return htmlPage(market, 200, "News: " + pageTitle(q, symbol), content);
}

// ---- market summary

struct Mover {
    std::string symbol, name;
    Quote quote;
    double pct;
};

std::string quoteRow(std::string_view symbol, const std::string& name, const Quote& q)
{
    return "<tr><td><a href=\"" + chartLink(symbol) + "\">" + htmlText(name) + "</a></td><td class=\"n\">" +
           priceText(q.last, q.decimals) + "</td><td class=\"n\">" + changeHtml(q) + "</td></tr>\n";
}

std::string moverTable(const std::vector<Mover>& movers)
{
    if (movers.empty())
        return "<p>None.</p>\n";
    std::string out = "<table>\n";
    for (const Mover& m : movers)
        out += quoteRow(m.symbol, m.name, m.quote);
    return out + "</table>\n";
}

Response summaryPage(const Market& market, time_t now)
{
    std::string indexes;
    std::vector<Mover> up, down;
    // The simulated market's well-known symbols by their well-known names;
    // a fed market's own symbols by the names its sources give them.
    auto take = [&](const std::string& symbol, const std::string& knownName, const Quote& q) {
        if (!q.available)
            return;
        const std::string& name = market.fed() ? q.name : knownName;
        if (symbol[0] == '^') {
            indexes += quoteRow(symbol, name, q);
            return;
        }
        std::optional<double> pct = percentChange(q);
        if (pct && *pct > 0)
            up.push_back({symbol, name, q, *pct});
        else if (pct && *pct < 0)
            down.push_back({symbol, name, q, *pct});
    };
    if (market.fed()) {
        for (const std::string& symbol : market.symbols())
            take(symbol, "", market.peek(symbol, now));
    } else {
        for (const KnownSymbol& k : knownSymbols())
            take(k.symbol, k.name, market.quote(k.symbol, now));
    }
    std::stable_sort(up.begin(), up.end(), [](const Mover& a, const Mover& b) { return a.pct > b.pct; });
    std::stable_sort(down.begin(), down.end(), [](const Mover& a, const Mover& b) { return a.pct < b.pct; });
    up.resize(std::min<size_t>(up.size(), 3));
    down.resize(std::min<size_t>(down.size(), 3));

    std::string content = "<p class=\"note\">" + dateText(now) + " " + timeText(now) + "</p>\n";
    content += "<h2>Indexes</h2>\n";
    content += indexes.empty() ? "<p>No index quotes.</p>\n" : "<table>\n" + indexes + "</table>\n";
    content += "<h2>Top gainers</h2>\n" + moverTable(up);
    content += "<h2>Top losers</h2>\n" + moverTable(down);
    return htmlPage(market, 200, "Market Summary", content);
}

// ---- symbol lookup

std::string exchangeOf(std::string_view symbol)
{
    // Has to come before the split, since a symbol without a suffix is looked up as USA below, and
    // an index would be named so too.
    if (!symbol.empty() && symbol[0] == '^')
        return "Index";
    SymbolParts parts = splitSymbol(symbol);
    const Exchange* e = findExchange(parts.suffix.empty() ? "USA" : parts.suffix);
    if (e == nullptr)
        return "";
    return parts.suffix.empty() ? e->name : std::string(e->name) + " (." + e->suffix + ")";
}

Response lookupPage(const Market& market, std::string_view query, time_t now)
{
    std::string text;
    if (get(query, "q", text, true) == Got::Broken)
        return brokenEscape(market, "q");
    while (!text.empty() && text.front() == ' ')
        text.erase(0, 1);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();

    std::string content =
        "<form method=\"get\" action=\"/raw\">\n"
        "<p>Symbol or name:\n"
        "<input type=\"hidden\" name=\"dp\" value=\"symsearch\">\n"
        "<input type=\"hidden\" name=\"action\" value=\"home\">\n"
        "<input type=\"text\" name=\"q\" size=\"16\" value=\"" +
        htmlText(text) +
        "\">\n"
        "<input type=\"submit\" value=\"Search\"></p>\n"
        "</form>\n";

    if (!text.empty()) {
        const std::string wanted = upper(text);
        // Exact symbols first, then symbols that start so, then names:
        // the simulated market's well-known ones, or what a fed market
        // holds.
        std::vector<std::pair<std::string, std::string>> candidates;
        if (market.fed()) {
            for (const std::string& symbol : market.symbols())
                candidates.emplace_back(symbol, market.peek(symbol, now).name);
        } else {
            for (const KnownSymbol& k : knownSymbols())
                candidates.emplace_back(k.symbol, k.name);
        }
        std::vector<std::pair<int, const std::pair<std::string, std::string>*>> found;
        for (const auto& k : candidates) {
            const std::string symbol = upper(k.first);
            int rank = symbol == wanted                                   ? 0
                       : symbol.compare(0, wanted.size(), wanted) == 0    ? 1
                       : upper(k.second).find(wanted) != std::string::npos ? 2
                                                                          : -1;
            if (rank >= 0)
                found.emplace_back(rank, &k);
        }
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        content += "<h2>Matches for \"" + htmlText(text) + "\"</h2>\n";
        if (found.empty()) {
            content += std::string(market.fed() ? "<p>No symbol of the market" : "<p>No well-known symbol") +
                       " matches \"" + htmlText(text) +
                       "\". Any symbol can go on the watch list: pick its exchange when you insert it.</p>\n";
        } else {
            content += "<table>\n<tr><td><b>Symbol</b></td><td><b>Name</b></td><td><b>Exchange</b></td></tr>\n";
            for (const auto& [rank, k] : found)
                content += "<tr><td><a href=\"" + chartLink(k->first) + "\">" + htmlText(k->first) + "</a></td><td>" +
                           htmlText(k->second) + "</td><td>" + htmlText(exchangeOf(k->first)) + "</td></tr>\n";
            content += "</table>\n";
        }
    }

    content += "<h2>Exchange suffixes</h2>\n<p>Zeb adds the suffix from the exchange you pick.</p>\n<table>\n";
    for (const Exchange& e : allExchanges()) {
        const std::string suffix = std::string_view(e.suffix) == "USA" ? "none" : "." + std::string(e.suffix);
        content += "<tr><td>" + htmlText(e.name) + "</td><td>" + htmlText(suffix) + "</td></tr>\n";
    }
    content += "</table>\n";
    return htmlPage(market, 200, "Symbol Lookup", content);
}

Response unknownPage(const Market& market)
{
    return errorPage(market, 404, "No such page",
                     "The portal has no such page. Try the <a href=\"" + std::string(kSummaryLink) +
                         "\">market summary</a> or <a href=\"" + kLookupLink + "\">symbol lookup</a>.");
}

}  // namespace

// Decodes UTF-8 by hand and writes what lies beyond ASCII as numeric references. The result suits
// element text and quoted attributes alike, as both kinds of quote are escaped. It must be applied
// just once: a second pass would escape the ampersands of the first.
std::string htmlText(std::string_view text)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            switch (b) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '\t':
            case '\n':
            case '\r': out += ' '; break;
            default:
                if (b < 0x20 || b == 0x7F)
                    out += "&#xFFFD;";
                else
                    out += char(b);
            }
            i++;
            continue;
        }
        // The leading bits of the first byte tell how many bytes follow; a stray continuation byte
        // or one from 0xF8 up gives 0 and is refused below. For C3 A9 extra is 1, c starts as 3
        // and becomes (3 << 6) | 0x29 = 0xE9.
        const int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
        char32_t c = extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // A character cut off by the end of the text fails here, before the loop could read past
        // it.
        bool ok = extra > 0 && i + size_t(extra) < text.size();
        for (int k = 1; ok && k <= extra; k++) {
            const unsigned char t = static_cast<unsigned char>(text[i + size_t(k)]);
            ok = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3F);
        }
        // The least value that needs each length. A smaller one is an overlong spelling, such as
        // C0 80 for zero, and no valid UTF-8; nor are surrogates and values past 0x10FFFF.
        static const char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (ok && (c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)))
            ok = false;
        if (!ok) {
            out += "&#xFFFD;";
            // Only the first byte is given up, and reading starts again at the next one: C3
            // followed by "A" yields one replacement character and then the A.
            i++;
            continue;
        }
        char buf[16];
        snprintf(buf, sizeof buf, "&#x%X;", unsigned(c));
        out += buf;
        i += size_t(extra) + 1;
    }
    return out;
}

PriceSeries intradayPrices(const Market& market, std::string_view symbol, time_t now)
{
    PriceSeries s;
    struct tm local {};
    localtime_r(&now, &local);
    const int minuteNow = local.tm_hour * 60 + local.tm_min;
    auto add = [&](time_t t) {
        Quote q = market.quote(symbol, t);
        // Both vectors grow together or not at all, since the charts index them side by side. A
        // moment without a price is skipped, and the line runs straight across the gap.
        if (q.available && q.last) {
            s.times.push_back(t);
            s.prices.push_back(*q.last);
        }
    };
    // The strict comparison leaves now to the call after the loop: at 10:15 the steps end with
    // 10:00 and add(now) supplies 10:15, so that minute is not entered twice. In the first minute
    // of the day now is the only moment asked for.
    for (int minute = 0; minute < minuteNow; minute += 15)
        add(localTime(now, 0, minute / 60, minute % 60));
    add(now);
    return s;
}

PriceSeries recentPrices(const Market& market, std::string_view symbol, time_t now, int days)
{
    PriceSeries s;
    // Oldest first, as the charts need ascending times. With days = 3 this asks for two days back
    // and one day back at 23:59, and now adds the third. Days without a price are left out, so the
    // series may be shorter than days.
    for (int back = days - 1; back >= 1; back--) {
        const time_t t = localTime(now, -back, 23, 59);
        Quote q = market.quote(symbol, t);
        if (q.available && q.last) {
            s.times.push_back(t);
            s.prices.push_back(*q.last);
        }
    }
    Quote q = market.quote(symbol, now);
    if (q.available && q.last) {
        s.times.push_back(now);
        s.prices.push_back(*q.last);
    }
    return s;
}

Response portalPage(const Market& market, std::string_view query, time_t now)
{
    std::string dp, sub;
    if (get(query, "dp", dp) == Got::Broken)
        return brokenEscape(market, "dp");
    if (dp == "page") {
        if (get(query, "pg", sub) == Got::Broken)
            return brokenEscape(market, "pg");
        return sub == "finance/quote_chart" ? chartPage(market, query, now) : unknownPage(market);
    }
    if (dp == "news")
        return newsPage(market, query, now);
    if (dp == "quote") {
        if (get(query, "act", sub) == Got::Broken)
            return brokenEscape(market, "act");
        return sub == "3" ? summaryPage(market, now) : unknownPage(market);
    }
    if (dp == "symsearch")
        return lookupPage(market, query, now);
    return unknownPage(market);
}

Response makerPage(const Market& market, std::string_view, time_t)
{
    return htmlPage(market, 200, "Zeb from Tandleworks",
                    "<p>Zeb keeps stock quotes and a share portfolio on your handheld.</p>\n"
                    "<ul>\n"
                    "<li>A watch list of up to 200 symbols on 50 exchanges, refreshed on request or on a timer, "
                    "directly or through a proxy server.</li>\n"
                    "<li>A portfolio of up to 200 lots in named accounts, valued at the last prices, with an "
                    "account summary.</li>\n"
                    "<li>Columns of your choice, sorted with a tap on a header.</li>\n"
                    "<li>Charts, headlines, a market summary and symbol lookup from the finance portal.</li>\n"
                    "</ul>\n"
                    "<p>Version 1.0. For help, choose ZEB Help in Zeb's Help menu.</p>\n"
                    "<p><a href=\"" +
                        std::string(kSummaryLink) + "\">Markets today</a></p>\n");
}

}  // namespace quoted
