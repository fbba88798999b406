// The portal's pages and the maker's page as zeb-quoted makes them: what
// each shows for good input, the clear page for bad input, hostile input
// escaped, the charts' points, the headlines' days, and links that lead
// somewhere.
#include "market.h"
#include "portal.h"
#include "service.h"

#include "../fuzz/html_check.h"
#include "ramp_market.h"
#include "exchanges/exchanges.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace quoted;

// A fixed clock and a fixed market seed make the pages here repeatable, so tests can name exact
// dates and compare prices. Requests go straight into respond as target strings, with no socket,
// and the helpers below pull drawings, text plots, links and headlines back out of the returned
// HTML with regular expressions. Tests then compare these with the market itself or with the CSV
// answer for the same moment.
const time_t kNoon = 1732190400;  // 2024-11-21 12:00 UTC
const std::string kChart = "/raw?dp=page&pg=finance/quote_chart&s=";
const std::string kNews = "/raw?dp=news&tn=_";
const std::string kSummary = "/raw?dp=quote&act=3";
const std::string kLookup = "/raw?dp=symsearch&action=home";

// Percent-encodes every byte, letters too, so a test string reaches one parameter whole: its own
// &, = or spaces cannot split the target. "<b" becomes "%3C%62".
std::string Escaped(std::string_view s)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned because a signed char of 0x80 or more would shift to a
    // negative index into kHex.
    for (unsigned char c : s) {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

class PortalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pages print dates and the charts' day starts at midnight, so the zone has to be fixed
        // before any page is made. The setting belongs to the process and stays after the test.
        setenv("TZ", "UTC", 1);
        tzset();
        // Each test gets a market of its own from seed 7. HeadlinesKeepToTheirDay uses seed 8 as
        // the different one, so the two numbers must not become equal.
        market = makeSimMarket(7);
    }
    Response Get(const std::string& target, time_t now = kNoon) { return respond(*market, "GET", target, false, now); }
    std::unique_ptr<Market> market;
};

// The values of a quote line's fields, for comparing a page with the CSV.
std::vector<std::string> CsvFields(const std::string& body)
{
    // Starting with one empty field keeps out.back() valid from the first character. An empty body
    // therefore gives one field, which the callers' size checks turn into a failure.
    std::vector<std::string> out(1);
    // Only the first line is read; without a line end, find gives npos and substr takes the whole
    // body. Quotes are dropped and each comma starts a field, so this suits fields that hold no
    // comma themselves.
    for (char c : body.substr(0, body.find("\r\n"))) {
        if (c == ',')
            out.emplace_back();
        else if (c != '"')
            out.back() += c;
    }
    return out;
}

// A position in a drawing's own units. As in SVG, y grows downwards, so a higher price has a
// smaller y.
struct Point {
    double x, y;
};

// The drawings of a page, decoded from their data addresses.
std::vector<std::string> Drawings(const std::string& page)
{
    std::vector<std::string> drawings;
    const std::regex data("<object type=\"image/svg\\+xml\"[^>]* data=\"data:image/svg\\+xml,([^\"]*)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), data); it != std::sregex_iterator(); ++it) {
        std::string svg;
        // A drawing that fails to decode marks the test as failed but is still added, so the later
        // drawings keep their index.
        EXPECT_TRUE(htmlcheck::svgOfAddress((*it)[1].str(), svg));
        drawings.push_back(svg);
    }
    return drawings;
}

// The text plots of a page, line by line.
std::vector<std::vector<std::string>> Plots(const std::string& page)
{
    std::vector<std::vector<std::string>> plots;
    const std::regex pre("<pre>([^<]*)</pre>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), pre); it != std::sregex_iterator(); ++it) {
        std::vector<std::string> lines;
        std::string text = (*it)[1];
        // A line counts only when a newline ends it, and text after the last newline is dropped:
        // "a\nb\n" gives two lines. Leading blanks stay, since the plot checks measure columns by
        // them.
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        plots.push_back(lines);
    }
    return plots;
}

// The points of every polyline of a page's drawings, chart by chart.
std::vector<std::vector<Point>> Polylines(const std::string& page)
{
    std::vector<std::vector<Point>> charts;
    std::string drawings;
    // The drawings are joined in page order, so with one polyline in each, index 0 of the result
    // belongs to the first chart and index 1 to the second.
    for (const std::string& d : Drawings(page))
        drawings += d;
    const std::regex polyline("<polyline[^>]* points=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(drawings.begin(), drawings.end(), polyline); it != std::sregex_iterator();
         ++it) {
        std::vector<Point> points;
        std::string list = (*it)[1];
        size_t start = 0;
        // Walks a list such as "1,2 3,4": the first pair ends at index 3, the next starts at 4,
        // and the last one, with no space after it, ends at the list's size.
        while (start < list.size()) {
            size_t end = list.find(' ', start);
            if (end == std::string::npos)
                end = list.size();
            std::string pair = list.substr(start, end - start);
            size_t comma = pair.find(',');
            // strtod stops at the comma, so the first call reads x from the whole pair and the
            // second reads y from just behind the comma.
            points.push_back({std::strtod(pair.c_str(), nullptr), std::strtod(pair.c_str() + comma + 1, nullptr)});
            start = end + 1;
        }
        charts.push_back(points);
    }
    return charts;
}

std::vector<std::string> Links(const std::string& page)
{
    std::vector<std::string> links;
    const std::regex href("href=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), href); it != std::sregex_iterator(); ++it) {
        std::string link = (*it)[1];
        // An address inside an attribute has its & written as &amp;, and this turns it back so the
        // link can be passed to Get as a target. Other entities are left as they are.
        for (size_t at; (at = link.find("&amp;")) != std::string::npos;)
            link.replace(at, 5, "&");
        links.push_back(link);
    }
    return links;
}

TEST_F(PortalTest, EveryPageAnswersWithItsContent)
{
    // The expected prices come from the CSV answer of the same market at the same moment, so this
    // also checks that page and CSV agree. The size checks must come before the table, which
    // indexes into the fields.
    const std::vector<std::string> msft = CsvFields(Get("/d/quotes.csv?s=MSFT&f=l1c1n").body);
    ASSERT_EQ(msft.size(), 3u);
    const std::vector<std::string> ry = CsvFields(Get("/d/quotes.csv?s=RY.TO&f=l1c1n").body);
    ASSERT_EQ(ry.size(), 3u);
    // Each target goes with texts that must all occur in its page. "msft" keeps the typed case in
    // the heading yet must show the price of MSFT, and the news for RY.TO must reach back to
    // 11/15, six days before the page's date.
    const struct {
        std::string target;
        std::vector<std::string> shows;
    } cases[] = {
        {kChart + "MSFT",
         {"<title>Microsoft Corp (MSFT)</title>", "<b>" + msft[0] + "</b>", msft[1], "<object", "<pre>"}},
        {kChart + "msft", {"Microsoft Corp (msft)", "<b>" + msft[0] + "</b>"}},
        {kChart + "RY.TO", {"Royal Bank Canada (RY.TO)", "<b>" + ry[0] + "</b>", ry[1], "<object"}},
        {kChart + "^DJI", {"Dow Jones Indus Avg (^DJI)", "<object"}},
        {kChart + "NEWCO.AX", {"Newco Ltd (NEWCO.AX)", "<object"}},
        {kNews + "MSFT",
         {"News: Microsoft Corp (MSFT)", "<li><b>11/21</b> Microsoft Corp ", "none of this is real news"}},
        {kNews + "^GSPC", {"News: S&amp;P 500 Index (^GSPC)", "<li><b>11/21</b> S&amp;P 500 Index "}},
        {kNews + "RY.TO", {"News: Royal Bank Canada (RY.TO)", "<b>" + ry[0] + "</b>", "<li><b>11/15</b>"}},
        {kSummary,
         {"<title>Market Summary</title>", "Dow Jones Indus Avg", "S&amp;P 500 Index", "Top gainers", "Top losers"}},
        {kLookup,
         {"<form method=\"get\" action=\"/raw\">", "name=\"dp\" value=\"symsearch\"", "name=\"q\"",
          "<td>Canada TSE</td><td>.TO</td>"}},
        {kLookup + "&q=micro", {"Matches for \"micro\"", ">MSFT</a></td><td>Microsoft Corp</td><td>USA Major</td>"}},
        {"/pdapage.htm", {"<title>Zeb from Tandleworks</title>", "Version 1.0"}},
        {"/pdapage.htm?from=zeb", {"<title>Zeb from Tandleworks</title>"}},
        {"http://www.tandleworks.zeb.test/pdapage.htm", {"<title>Zeb from Tandleworks</title>"}},
        {"http://portal.zeb.test" + kSummary, {"<title>Market Summary</title>"}},
    };
    for (const auto& c : cases) {
        Response r = Get(c.target);
        EXPECT_EQ(r.status, 200) << c.target;
        EXPECT_EQ(r.contentType, "text/html; charset=utf-8") << c.target;
        // check returns its complaint as text, so an empty string means it found nothing wrong
        // with the page.
        EXPECT_EQ(htmlcheck::check(r.body), "") << c.target;
        for (const std::string& s : c.shows)
            EXPECT_NE(r.body.find(s), std::string::npos) << c.target << " should show " << s << "\n" << r.body;
        // respond is expected to build the same body for HEAD as for GET, so a change that drops
        // the body at this level breaks this test.
        EXPECT_EQ(respond(*market, "HEAD", c.target, false, kNoon).body, r.body) << c.target;
    }
}

TEST_F(PortalTest, BadOrUnknownInputGetsAClearPage)
{
    // mkstemp writes the chosen name over the X's, so the path has to be a writable array and not
    // a string constant.
    char path[] = "/tmp/zeb-portal-market-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // whole line is on disk before the market is loaded.
    std::ofstream(path) << "MSFT,Microsoft Corp,27.85,27.50\n";
    std::string error;
    std::unique_ptr<Market> fileMarket = loadFileMarket(path, error);
    // The file goes before the load is checked, so a failed load leaves nothing in /tmp. The
    // requests below are then answered with the file already gone.
    unlink(path);
    ASSERT_TRUE(fileMarket) << error;

    // Malformed input is answered with 400, while well-formed input that names nothing known gets
    // 404. fromFile picks the market: IBM is a proper symbol, but the file holds only MSFT, so it
    // has no quote there.
    const struct {
        std::string target;
        bool fromFile;
        int status;
        const char* says;
    } cases[] = {
        {kChart, false, 400, "needs a symbol"},
        {"/raw?dp=page&pg=finance/quote_chart", false, 400, "needs a symbol"},
        {kNews, false, 400, "needs a symbol"},
        {kChart + "MS%20FT", false, 400, "Not a symbol: \"MS FT\""},
        {kChart + "MSFT,IBM", false, 400, "one symbol only"},
        {kChart + std::string(40, 'A'), false, 400, "longer than 32"},
        {kChart + "%4", false, 400, "broken %-escape"},
        {kChart + "RY.XX", false, 404, "\".XX\" is the suffix of no exchange"},
        {kNews + "RY.XX", false, 404, "suffix of no exchange"},
        {kChart + "IBM", true, 404, "No quote for \"IBM\""},
        {kNews + "IBM", true, 404, "No quote for \"IBM\""},
        {"/raw", false, 404, "no such page"},
        {"/raw?dp=weather", false, 404, "no such page"},
        {"/raw?dp=page&pg=finance/other&s=MSFT", false, 404, "no such page"},
        {"/raw?dp=quote&act=2", false, 404, "no such page"},
        {"/raw?dp=quote", false, 404, "no such page"},
        {"/raw?dp=%zz", false, 400, "broken %-escape"},
        {kLookup + "&q=%C", false, 400, "broken %-escape"},
    };
    for (const auto& c : cases) {
        Response r = respond(c.fromFile ? *fileMarket : *market, "GET", c.target, false, kNoon);
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_EQ(r.contentType, "text/html; charset=utf-8") << c.target;
        EXPECT_EQ(htmlcheck::check(r.body), "") << c.target;
        EXPECT_NE(r.body.find(c.says), std::string::npos) << c.target << "\n" << r.body;
    }

    // The file market's own symbol still gets its page; its chart is flat.
    Response r = respond(*fileMarket, "GET", kChart + "MSFT", false, kNoon);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<b>27.85</b>"), std::string::npos) << r.body;
    for (const auto& chart : Polylines(r.body)) {
        // Guards chart[0] below, which would be read out of range for a polyline with no points.
        ASSERT_FALSE(chart.empty());
        for (const Point& p : chart)
            EXPECT_EQ(p.y, chart[0].y) << "a flat chart, drawn inside its frame";
        // With all prices equal the range is zero, and scaling by it could give NaN or infinity.
        // These comparisons fail for either, so they also check that the flat case gets a real
        // position.
        EXPECT_GT(chart[0].y, 0);
        EXPECT_LT(chart[0].y, 132);
    }
    // The summary must answer even from a market that has none of the indices and only one stock.
    EXPECT_EQ(respond(*fileMarket, "GET", kSummary, false, kNoon).status, 200);
}

TEST(PortalText, HtmlTextEscapesAndStaysAscii)
{
    // The output is plain ASCII: other characters become numeric references, as C3 A9 gives (3 <<
    // 6) + 0x29 = 0xE9. In broken UTF-8 each bad byte turns into one U+FFFD and reading resumes at
    // the next, so "(" after a lone C3 survives. Tab, CR and LF each become a space.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"AT&T <b>", "AT&amp;T &lt;b&gt;"},
        {"\"x\" 'y'", "&quot;x&quot; &#39;y&#39;"},
        {"caf\xC3\xA9", "caf&#xE9;"},
        {"\xE2\x82\xAC"
         "5",
         "&#x20AC;5"},
        {"\xF0\x9F\x93\x88", "&#x1F4C8;"},
        {"\xC3", "&#xFFFD;"},
        {"\xC3(", "&#xFFFD;("},
        {"\xC0\xAF", "&#xFFFD;&#xFFFD;"},                          // overlong "/"
        {"\xED\xA0\x80", "&#xFFFD;&#xFFFD;&#xFFFD;"},              // a surrogate
        {"\xF4\x90\x80\x80", "&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;"},  // beyond U+10FFFF
        {std::string("a\0b\x7F", 4), "a&#xFFFD;b&#xFFFD;"},
        {"a\tb\r\nc", "a b  c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(htmlText(c.in), c.out) << c.in;
}

// Whatever a request carries comes back escaped: no page gains markup
// from its input, and the input never shows raw.
TEST_F(PortalTest, HostileInputIsEscaped)
{
    // The strings try to leave text, attributes and the title, and add entities that are already
    // escaped, broken UTF-8 and control bytes. The one with a NUL needs its length given, or it
    // would end at the first byte.
    const std::string hostile[] = {
        "<script>alert(1)</script>",  "\"><svg onload=alert(1)>", "' onmouseover='x", "&amp;&lt;&#60;",
        "A\xC3(\xE2\x82\xAC\xFF\xFE", std::string("\0<\x01>", 4), "</title><b>",
    };
    for (const std::string& h : hostile) {
        const std::string e = Escaped(h);
        // Each string is put in each place where a request carries text: the symbol, its suffix,
        // the search, and the values that choose the page. The status is not checked, as both
        // error pages and good ones have to escape.
        const std::string targets[] = {
            kChart + e,
            kNews + e,
            kLookup + "&q=" + e,
            "/raw?dp=" + e,
            "/raw?dp=page&pg=" + e + "&s=MSFT",
            "/raw?dp=quote&act=" + e,
            kChart + e + ".TO",
            kChart + "X." + e,
        };
        for (const std::string& t : targets) {
            Response r = Get(t);
            EXPECT_EQ(htmlcheck::check(r.body), "") << t;
            // Looking for the raw string makes sense where it holds a character that must be
            // escaped. The other strings are covered by the markup check above.
            if (h.find_first_of("<>\"'") != std::string::npos) {
                EXPECT_EQ(r.body.find(h), std::string::npos) << t;
            }
        }
    }
    // The search box gives the text back as it was typed.
    Response r = Get(kLookup + "&q=" + Escaped("\"><b>&"));
    EXPECT_NE(r.body.find("value=\"&quot;&gt;&lt;b&gt;&amp;\""), std::string::npos) << r.body;
}

// One polyline point per price drawn, left to right in time, higher prices
// higher up, all inside the frame; the last point is the current price.
TEST_F(PortalTest, ChartsDrawEveryPrice)
{
    const time_t midnight = kNoon - 12 * 3600;
    // The intraday counts follow from the clock: 0:00 to 12:00 is 49 quarter hours, with now being
    // the last of them. At 12:07 now is a point of its own, making 50; at midnight there is one;
    // at 23:59 there are 96 quarters and now, 97.
    const struct {
        const char* symbol;
        time_t now;
        size_t intraday;  // every quarter hour so far, and now
    } cases[] = {
        {"MSFT", kNoon, 49},
        {"^DJI", kNoon + 7 * 60, 50},
        {"BP.L", midnight, 1},
        {"TINY.V", midnight + 23 * 3600 + 59 * 60, 97},
    };
    for (const auto& c : cases) {
        std::string at = std::string(c.symbol) + " at " + std::to_string(c.now);
        Response r = Get(kChart + c.symbol, c.now);
        ASSERT_EQ(r.status, 200) << at;
        std::vector<std::vector<Point>> charts = Polylines(r.body);
        ASSERT_EQ(charts.size(), 2u) << at;
        // The same series the page should have drawn, asked for with the same clock and in the
        // page's order: today first, then the recent days.
        const PriceSeries series[] = {intradayPrices(*market, c.symbol, c.now),
                                      recentPrices(*market, c.symbol, c.now, kChartDays)};
        EXPECT_EQ(series[0].prices.size(), c.intraday) << at;
        EXPECT_EQ(series[1].prices.size(), size_t(kChartDays)) << at;
        const double last = *market->quote(c.symbol, c.now).last;
        for (int k = 0; k < 2; k++) {
            const std::vector<Point>& points = charts[size_t(k)];
            const std::vector<double>& prices = series[k].prices;
            // This must stop the test on a mismatch, because the loops below use one index for
            // both points and prices.
            ASSERT_EQ(points.size(), prices.size()) << at << " chart " << k;
            EXPECT_EQ(prices.back(), last) << at << " chart " << k;
            const double lo = *std::min_element(prices.begin(), prices.end());
            const double hi = *std::max_element(prices.begin(), prices.end());
            for (size_t i = 0; i < points.size(); i++) {
                EXPECT_GT(points[i].x, 0) << at;
                EXPECT_LT(points[i].x, 228) << at;
                EXPECT_GE(points[i].y, 8) << at;
                EXPECT_LE(points[i].y, 114) << at;
                if (i > 0) {
                    EXPECT_GT(points[i].x, points[i - 1].x) << at << " chart " << k << " point " << i;
                }
                for (size_t j = 0; j < i; j++) {
                    // A later price that is higher must be drawn higher, but only once the gap
                    // passes 2% of the range, since closer prices may round to the same y. For
                    // prices from 10 to 20, a rise of more than 0.20 has to show.
                    if (prices[i] - prices[j] > (hi - lo) * 0.02) {
                        EXPECT_LT(points[i].y, points[j].y) << at << " chart " << k << " points " << j << ", " << i;
                    }
                }
            }
            // The price axis names the lowest and the highest price, in
            // the drawing and at the bottom and top rows of the plot.
            const int decimals = hi >= 1000 ? 0 : 2;
            const std::string drawing = Drawings(r.body).at(size_t(k));
            EXPECT_NE(drawing.find(">" + fixed(lo, decimals) + "</text>"), std::string::npos) << at << " low label";
            EXPECT_NE(drawing.find(">" + fixed(hi, decimals) + "</text>"), std::string::npos) << at << " high label";
            const std::vector<std::string> plot = Plots(r.body).at(size_t(k));
            ASSERT_EQ(plot.size(), 11u) << at;
            if (hi > lo) {
                EXPECT_NE(plot[0].find(fixed(hi, decimals) + " |"), std::string::npos) << at;
            }
            // Rows 0 to 8 hold the prices, so the lowest is named in row 8. When all prices are
            // equal, as with the single point at midnight, the one level stands in the middle row,
            // 4.
            EXPECT_NE(plot[hi > lo ? 8 : 4].find(fixed(lo, decimals) + " |"), std::string::npos) << at;
        }
    }
}

// The text plot of a straight line over any range: the levels named as
// they differ, the line joined up column by column and rising or falling
// with the prices, ending at the moment of the page; the drawing names the
// same levels and keeps every label apart.
TEST(PortalCharts, EveryRangeGetsAPlot)
{
    // This test has no fixture to set the zone, so it does so itself; the "0:00" label and the
    // noon column depend on it.
    setenv("TZ", "UTC", 1);
    tzset();
    // Each ramp gives the price at noon and its change per day. Rising by 1 a day to 100 means
    // 99.50 at midnight, so the levels are 100.00, 99.75 and 99.50. The ramp listed two hours ago
    // gains 12 a day, or 1 in two hours, and starts at 99.00. "big levels" has two labels because
    // whole numbers cannot name the half way point, 20000.5.
    const struct {
        const char* what;
        RampMarket market;
        std::vector<std::string> levels;  // today's plot, top row first
    } cases[] = {
        {"rising", {100, kNoon, 1}, {"100.00", "99.75", "99.50"}},
        {"falling", {10, kNoon, -2}, {"11.00", "10.50", "10.00"}},
        {"below zero", {-50, kNoon, 20}, {"-50.00", "-55.00", "-60.00"}},
        {"tiny range", {1.0002, kNoon, 0.0004}, {"1.0002", "1.0001", "1.0000"}},
        {"big levels", {20001, kNoon, 2}, {"20001", "20000"}},
        {"huge", {1.5e12, kNoon, 1e12}, {"1.5e+12", "1.25e+12", "1e+12"}},
        {"flat", {42, kNoon, 0}, {"42.00"}},
        {"listed two hours ago", {100, kNoon, 12, 2, kNoon - 2 * 3600}, {"100.00", "99.50", "99.00"}},
    };
    for (const auto& c : cases) {
        const Response r = respond(c.market, "GET", kChart + "RAMP", false, kNoon);
        ASSERT_EQ(r.status, 200) << c.what;
        EXPECT_EQ(htmlcheck::check(r.body), "") << c.what;
        const std::vector<std::vector<std::string>> plots = Plots(r.body);
        const std::vector<std::string> drawings = Drawings(r.body);
        ASSERT_EQ(plots.size(), 2u) << c.what;
        ASSERT_EQ(drawings.size(), 2u) << c.what;
        for (size_t k = 0; k < 2; k++) {
            const std::vector<std::string>& plot = plots[k];
            std::string shown;
            for (const std::string& line : plot)
                shown += line + "\n";
            const std::string at = std::string(c.what) + ", chart " + std::to_string(k) + "\n" + shown;
            ASSERT_EQ(plot.size(), 11u) << at;
            // The column where the price axis stands. All nine price rows must have it in the same
            // place, as the cells are counted from there.
            const size_t axis = plot[0].find(" |");
            ASSERT_NE(axis, std::string::npos) << at;

            std::vector<std::string> levels;
            // The highest and lowest marked row of each of the 48 columns, with -1 for a column
            // that has no mark.
            std::vector<int> topRow(48, -1), bottomRow(48, -1);  // of each column's marks
            for (int row = 0; row < 9; row++) {
                const std::string& line = plot[size_t(row)];
                ASSERT_EQ(line.find(" |"), axis) << at;
                const std::string label = line.substr(line.find_first_not_of(' '), axis - line.find_first_not_of(' '));
                // In a row without a label the first non-blank is the bar itself, one past axis.
                // The length computed above then wraps round and the text is meaningless, so it is
                // kept only when it starts before the axis.
                if (line.find_first_not_of(' ') < axis)
                    levels.push_back(label);
                const std::string cells = line.substr(axis + 2);
                // A row may be shorter than the plot is wide; the cells it lacks count as blank.
                ASSERT_LE(cells.size(), 48u) << at;
                for (size_t col = 0; col < cells.size(); col++) {
                    if (cells[col] == '*') {
                        // Rows are read from the top down, so the first mark seen in a column is
                        // its top and each later one moves its bottom.
                        if (topRow[col] < 0)
                            topRow[col] = row;
                        bottomRow[col] = row;
                    } else {
                        ASSERT_EQ(cells[col], ' ') << at;
                    }
                }
            }
            EXPECT_EQ(plot[9].substr(0, axis + 2), std::string(axis, ' ') + " +") << at;
            // The expected levels and the hour labels are for today's chart; the second chart
            // covers days, so just its shape is checked.
            if (k == 0) {
                EXPECT_EQ(levels, c.levels) << at;
                EXPECT_NE(plot[10].find("0:00"), std::string::npos) << at;
                EXPECT_NE(plot[10].find("24:00"), std::string::npos) << at;
            }
            // The drawing names the plot's levels (and its ticks).
            for (const std::string& level : levels)
                EXPECT_NE(drawings[k].find(">" + level + "</text>"), std::string::npos) << at << level;

            // Marked columns run without a gap, from the first price to
            // the last; today's end at noon, half way along the axis.
            std::vector<int> marked;
            for (int col = 0; col < 48; col++)
                if (topRow[size_t(col)] >= 0)
                    marked.push_back(col);
            ASSERT_FALSE(marked.empty()) << at;
            // Without gaps, the span equals the count: columns 0 to 24 give 24 - 0 + 1 = 25 marks.
            EXPECT_EQ(marked.back() - marked.front() + 1, int(marked.size())) << at;
            if (k == 0) {
                // 48 columns stand for 24 hours, two to the hour, so noon falls in column 24.
                EXPECT_EQ(marked.back(), 24) << at;
            }
            // Each column takes up where the last left off, higher or
            // lower as the line goes, from one extreme row to the other.
            const size_t first = size_t(marked.front()), last = size_t(marked.back());
            // A single level means a flat line, which lies in the middle row throughout. The slope
            // checks further down do not apply to it.
            if (levels.size() == 1) {
                for (int col : marked) {
                    EXPECT_EQ(topRow[size_t(col)], 4) << at;
                    EXPECT_EQ(bottomRow[size_t(col)], 4) << at;
                }
                continue;
            }
            const bool rising = c.market.perDay() > 0;
            for (size_t i = 1; i < marked.size(); i++) {
                const size_t a = size_t(marked[i - 1]), b = size_t(marked[i]);
                // Neighbouring columns must overlap or touch. If column a covers rows 3 to 5,
                // column b has to reach down to row 2 or lower and start no lower than row 6.
                EXPECT_GE(bottomRow[b], topRow[a] - 1) << at << " column " << b;
                EXPECT_LE(topRow[b], bottomRow[a] + 1) << at << " column " << b;
                if (rising) {
                    // Row 0 is the top, so a rising line has row numbers that fall or stay the
                    // same from column to column.
                    EXPECT_LE(topRow[b], topRow[a]) << at << " column " << b;
                } else {
                    EXPECT_GE(bottomRow[b], bottomRow[a]) << at << " column " << b;
                }
            }
            // The line must use the full height: a rising one starts in row 8 and ends in row 0, a
            // falling one the other way round.
            EXPECT_EQ(rising ? bottomRow[first] : topRow[first], rising ? 8 : 0) << at;
            EXPECT_EQ(rising ? topRow[last] : bottomRow[last], rising ? 0 : 8) << at;
        }
    }
}

// Groups headlines by their date and keeps the page's order within a day, so comparing two of
// these maps compares dates, wording and order at once.
std::map<std::string, std::vector<std::string>> HeadlinesByDate(const std::string& page)
{
    std::map<std::string, std::vector<std::string>> days;
    const std::regex item("<li><b>([0-9/]+)</b> ([^<]*)</li>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), item); it != std::sregex_iterator(); ++it)
        days[(*it)[1]].push_back((*it)[2]);
    return days;
}

// Headlines hang on the seed and the day: the same all day long, another
// set for another seed, and a day's headlines stay as the days go by.
TEST_F(PortalTest, HeadlinesKeepToTheirDay)
{
    for (const char* symbol : {"MSFT", "^GSPC", "BHP.AX", "ZZTOP.V"}) {
        const auto today = HeadlinesByDate(Get(kNews + symbol).body);
        // The week counts the page's own day: 11/15 to 11/21.
        EXPECT_EQ(today.size(), 7u) << symbol << ": a week of days";
        EXPECT_EQ(HeadlinesByDate(Get(kNews + symbol, kNoon + 3 * 3600).body), today) << symbol;
        EXPECT_NE(HeadlinesByDate(respond(*makeSimMarket(8), "GET", kNews + symbol, false, kNoon).body), today)
            << symbol;
        // A day later the window has moved by one: 11/22 comes in and 11/15 drops out. The days
        // compared below lie in both windows and were already over on the 21st.
        const auto tomorrow = HeadlinesByDate(Get(kNews + symbol, kNoon + 24 * 3600).body);
        ASSERT_TRUE(tomorrow.count("11/22")) << symbol;
        EXPECT_FALSE(tomorrow.count("11/15")) << symbol;
        for (const char* day : {"11/16", "11/17", "11/18", "11/19", "11/20"})
            EXPECT_EQ(tomorrow.at(day), today.at(day)) << symbol << " " << day;
    }
}

TEST_F(PortalTest, SummaryOrdersItsMovers)
{
    const std::string page = Get(kSummary).body;
    for (const KnownSymbol& k : knownSymbols()) {
        if (k.symbol[0] == '^') {
            // The name is escaped before the search because the page holds "S&amp;P 500 Index",
            // not the plain name.
            EXPECT_NE(page.find(htmlText(k.name)), std::string::npos) << k.symbol;
        }
    }
    // Reads the signed percentages, such as "(+1.25%)", between the first places where the two
    // texts occur. A missing start text makes substr throw, which fails the test instead of giving
    // an empty list.
    auto percents = [&](const char* from, const char* to) {
        std::string part = page.substr(page.find(from), page.find(to) - page.find(from));
        std::vector<double> out;
        const std::regex pct("\\(([-+][0-9.]+)%\\)");
        for (auto it = std::sregex_iterator(part.begin(), part.end(), pct); it != std::sregex_iterator(); ++it)
            out.push_back(std::stod((*it)[1]));
        return out;
    };
    std::vector<double> gainers = percents("Top gainers", "Top losers");
    std::vector<double> losers = percents("Top losers", "</body>");
    // Exactly three movers on each side; the loop below relies on it for its indexes.
    ASSERT_EQ(gainers.size(), 3u) << page;
    ASSERT_EQ(losers.size(), 3u) << page;
    for (size_t i = 0; i < 3; i++) {
        EXPECT_GT(gainers[i], 0);
        EXPECT_LT(losers[i], 0);
        if (i > 0) {
            EXPECT_GE(gainers[i - 1], gainers[i]);
            // Losers run from the deepest loss up, so their values grow: -3 comes before -1.
            // Gainers run the opposite way.
            EXPECT_LE(losers[i - 1], losers[i]);
        }
    }
}

TEST_F(PortalTest, LookupFindsWellKnownSymbols)
{
    // The queries are put into the target unescaped, so they are in URL form already: "+" stands
    // for a space and "%5E" for "^". Blanks around the text and its case must not matter.
    const struct {
        const char* q;
        std::vector<std::string> rows;  // the symbols listed, in order
    } cases[] = {
        {"msft", {"MSFT"}},
        {"  IBM ", {"IBM"}},
        {"microsoft+corp", {"MSFT"}},
        {"hsbc", {"HSBA.L", "0005.HK"}},
        {"^n", {"^N225"}},
        {"%5EN", {"^N225"}},
        {"sa", {"SAP.DE", "NESN.SW"}},
        // The symbol that starts so first, then names in table order.
        {"in",
         {"INTC", "IBM", "AAPL", "CSCO", "WMT", "^DJI", "^GSPC", "^FTSE", "^GDAXI", "^HSI", "TD.TO", "SHOP.TO",
          "HSBA.L", "0005.HK"}},
        {"nothing like it", {}},
    };
    for (const auto& c : cases) {
        const std::string page = Get(kLookup + "&q=" + c.q).body;
        std::vector<std::string> rows;
        // Matches only rows whose first cell is a link, which leaves out the table of exchanges
        // and its plain cells.
        const std::regex row("<tr><td><a href=\"[^\"]*\">([^<]*)</a></td>");
        for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it)
            rows.push_back((*it)[1]);
        EXPECT_EQ(rows, c.rows) << c.q;
        if (c.rows.empty()) {
            EXPECT_NE(page.find("No well-known symbol matches"), std::string::npos) << c.q;
        }
    }
    const std::string hsbc = Get(kLookup + "&q=hsbc").body;
    EXPECT_NE(hsbc.find("<td>United Kingdom (.L)</td>"), std::string::npos);
    EXPECT_NE(hsbc.find("<td>Hong Kong (.HK)</td>"), std::string::npos);
}

// The suffix list names each exchange as the handheld's lists do, with the
// suffix its symbols travel with.
TEST_F(PortalTest, LookupListsTheProgramsExchanges)
{
    const std::string page = Get(kLookup).body;
    for (const ExchangeEntry& e : ExchangeTable) {
        std::string name, suffix;
        // Narrowing one character at a time is right for ASCII only, so a name with other letters
        // in ExchangeTable would need a real conversion here.
        for (const WCHAR* p = e.Name; *p; p++)
            name += char(*p);
        for (const WCHAR* p = e.Suffix; *p; p++)
            suffix += char(*p);
        // The entry with the suffix "USA" stands for symbols that carry none, so the page says
        // "none". Any other gets a dot in front: "TO" is listed as ".TO".
        std::string row =
            "<tr><td>" + htmlText(name) + "</td><td>" + (suffix == "USA" ? "none" : "." + suffix) + "</td></tr>";
        EXPECT_NE(page.find(row), std::string::npos) << row;
    }
}

// Every link on the pages leads to a page that answers.
TEST_F(PortalTest, LinksLeadToPages)
{
    // RY.XX is here for its error page: that answers 404 itself, but its links still have to lead
    // somewhere.
    const std::string starts[] = {kSummary,        kLookup + "&q=a", kChart + "^DJI",
                                  kNews + "RY.TO", "/pdapage.htm",   kChart + "RY.XX"};
    for (const std::string& start : starts) {
        std::vector<std::string> links = Links(Get(start).body);
        // Without this check a page with no links would pass, as the loop below would have nothing
        // to follow.
        EXPECT_GE(links.size(), 2u) << start;
        for (const std::string& link : links) {
            // Links are followed one step only, and each is handed to respond exactly as the page
            // wrote it, apart from the unescaped &.
            Response r = Get(link);
            EXPECT_EQ(r.status, 200) << start << " -> " << link << "\n" << r.body.substr(0, 2000);
        }
    }
}

}  // namespace
