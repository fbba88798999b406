// zeb-quoted with several sources at once, on real files and a real
// market command: symbols handed from source to source and back as quotes
// age and sources fail and recover, what /status says of them, and the
// cache headers of every quote answer.
#include "quoted_http.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <string>

using namespace zebtest;
using zebtest::readFile;
using zebtest::TempDir;
using zebtest::writeFile;

namespace {

const time_t kNoon = 1732190400;  // 2024-11-21 12:00 UTC

class QuotedSources : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    std::string path(const std::string& name) const { return dir.path() + "/" + name; }
    // Written whole and renamed into place, as a careful producer does.
    void replace(const std::string& name, const std::string& text)
    {
        writeFile(path(name) + ".new", text);
        ASSERT_EQ(rename((path(name) + ".new").c_str(), path(name).c_str()), 0);
    }
    // A market command that prints what the file "prints" holds, or fails
    // while the file "fail" exists.
    std::string script()
    {
        const std::string p = path("feed.sh");
        writeFile(p, "#!/bin/sh\n[ -e '" + path("fail") + "' ] && { echo provider down >&2; exit 1; }\ncat '" +
                         path("prints") + "'\n");
        chmod(p.c_str(), 0700);
        return p;
    }
    TempDir dir{"sources"};
};

TEST_F(QuotedSources, SymbolsHandedOverAndBack)
{
    // The command comes first, then two files; quotes older than an hour
    // are stale. The clock stands at noon.
    writeFile(path("prints"), "GE,General Electric,50.00\n");
    replace("a.txt",
            "MSFT,Microsoft,10.00,,,,,,,,,2024-11-21,10:00\n"  // two hours old: stale
            "IBM,IBM,20.00,,,,,,,,,2024-11-21,11:30\n");
    replace("b.txt", "MSFT,Microsoft,11.00\nKO,Coca-Cola,30.00\nGE,General Electric,40.00\n");
    QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--time", std::to_string(kNoon), "--stale-after", "3600",
                         "--market-command", script(), "--every", "1", "--market", path("a.txt"), "--market",
                         path("b.txt")}));
    const std::string all = "MSFT,IBM,KO,GE,XX";
    EXPECT_TRUE(WaitForFields(p, all, "11.00|20.00|30.00|50.00|N/A", kPatientMs)) << Fields(p, all);

    // A fresh quote in the first file takes MSFT back from the second.
    replace("a.txt", "MSFT,Microsoft,10.00,,,,,,,,,2024-11-21,11:50\nIBM,IBM,20.00,,,,,,,,,2024-11-21,11:30\n");
    EXPECT_TRUE(WaitForFields(p, all, "10.00|20.00|30.00|50.00|N/A", kPatientMs)) << Fields(p, all);

    // The first file broken: its fresh MSFT yields to the second file's,
    // its IBM, which no one else has, still answers.
    ErrorWatch err(p);
    replace("a.txt", "MSFT,Microsoft,abc\n");
    EXPECT_TRUE(err.waitFor("LAST is not a number")) << err.text();
    EXPECT_TRUE(WaitForFields(p, all, "11.00|20.00|30.00|50.00|N/A", kPatientMs)) << Fields(p, all);

    // The command failing hands GE to the second file, and takes it back
    // when it works again.
    writeFile(path("fail"), "");
    EXPECT_TRUE(WaitForFields(p, "GE", "40.00", kPatientMs)) << Fields(p, "GE");
    unlink(path("fail").c_str());
    EXPECT_TRUE(WaitForFields(p, "GE", "50.00", kPatientMs)) << Fields(p, "GE");

    // Both files failing: the first in order that holds a fresh quote.
    ASSERT_EQ(unlink(path("b.txt").c_str()), 0);
    EXPECT_TRUE(err.waitFor("b.txt: cannot be read")) << err.text();
    EXPECT_TRUE(WaitForFields(p, all, "10.00|20.00|30.00|50.00|N/A", kPatientMs)) << Fields(p, all);

    // The first file mended takes everything it holds back.
    replace("a.txt", "MSFT,Microsoft,12.00\nKO,Coca-Cola,31.00\n");
    EXPECT_TRUE(WaitForFields(p, all, "12.00|N/A|31.00|50.00|N/A", kPatientMs)) << Fields(p, all);
    EXPECT_EQ(p.stop(), 0);
}

TEST_F(QuotedSources, StatusTellsEverySource)
{
    writeFile(path("prints"), "GE,General Electric,50.00\n");
    writeFile(path("fail"), "");
    replace("a.txt", "MSFT,Microsoft,10.00\nIBM,IBM,20.00\n");
    QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--time", std::to_string(kNoon), "--market", path("a.txt"),
                         "--market-command", script(), "--every", "1"}));
    ErrorWatch err(p);
    EXPECT_TRUE(err.waitFor("exited with status 1")) << err.text();
    replace("a.txt", "MSFT,Microsoft,oops\n");
    EXPECT_TRUE(err.waitFor("LAST is not a number")) << err.text();

    const Answer a = Ask(p, "/status");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.headers.at("content-type"), "application/json");
    const std::string& s = a.body;
    const std::string at = "\"2024-11-21T12:00:00Z\"";
    const std::string fragments[] = {
        "{\"market\":\"fed\",",
        "\"lastLoad\":" + at + ",\"lastLoadAge\":0,\"age\":0,",
        "{\"name\":\"market file " + path("a.txt") + "\",\"kind\":\"file\",\"state\":\"failing\",\"lastLoad\":" + at +
            ",\"lastLoadAge\":0,\"lastFailure\":" + at + ",\"lastFailureAge\":0,\"failure\":\"not loaded\"",
        "\"symbols\":[\"IBM\",\"MSFT\"]}",
        "{\"name\":\"market command " + path("feed.sh") +
            "\",\"kind\":\"command\",\"state\":\"failing\",\"lastLoad\":null,\"lastLoadAge\":null,\"lastFailure\":" +
            at + ",\"lastFailureAge\":0,\"failure\":\"exited with status 1\"",
        "\"symbols\":[]}",
    };
    for (const std::string& f : fragments)
        EXPECT_NE(s.find(f), std::string::npos) << f << "\n" << s;

    // The command mended: it holds its symbols and says so.
    writeFile(path("prints"), "GE,General Electric,50.00\nKO,Coca-Cola,30.00\n");
    unlink(path("fail").c_str());
    EXPECT_TRUE(WaitForFields(p, "GE", "50.00", kPatientMs));
    const std::string mended = Ask(p, "/status").body;
    EXPECT_TRUE(std::regex_search(mended, std::regex("\"kind\":\"command\",\"state\":\"ok\",[^]*"
                                                     "\"failure\":\"exited with status 1\",\"loads\":1,"
                                                     "\"failures\":[1-9][0-9]*,\"symbols\":\\[\"GE\",\"KO\"\\]")))
        << mended;

    // The simulated market has no sources to tell.
    QuotedProcess sim;
    ASSERT_TRUE(sim.start({"--port", "0"}));
    EXPECT_EQ(Ask(sim, "/status").body.rfind("{\"market\":\"simulated\",", 0), 0u);
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(p.stop(), 0);
}

TEST_F(QuotedSources, CacheHeadersAndNotModified)
{
    const std::string quotes = "/d/quotes.csv?s=MSFT,IBM&f=sl1";
    // max-age for each kind of market: the seconds to the next minute, 1
    // for a file, to the next run for a command, never past the moment a
    // quote turns stale.
    writeFile(path("market.txt"), "MSFT,Microsoft,10.00\nIBM,IBM,20.00\n");
    writeFile(path("prints"), "MSFT,Microsoft,10.00\nIBM,IBM,20.00,,,,,,,,,2024-11-21,11:00\n");
    const struct {
        std::vector<std::string> args;
        int low, high;  // max-age within
    } kinds[] = {
        {{"--time", std::to_string(kNoon + 45)}, 15, 15},
        {{"--market", path("market.txt")}, 1, 1},
        {{"--market-command", script(), "--every", "300"}, 290, 300},
        {{"--time", std::to_string(kNoon), "--market-command", script(), "--every", "300", "--stale-after", "3700"},
         101, 101},
    };
    for (const auto& k : kinds) {
        std::string shown;
        for (const std::string& a : k.args)
            shown += a + " ";
        std::vector<std::string> args = {"--port", "0"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        QuotedProcess p;
        ASSERT_TRUE(p.start(args)) << shown;
        if (k.args[0] != "--time" || k.args.size() > 2) {
            ASSERT_TRUE(WaitForFields(p, "MSFT", "10.00", kPatientMs)) << shown;
        }
        const Answer a = Ask(p, quotes);
        ASSERT_EQ(a.status, 200) << shown;
        const std::string cache = a.headers.count("cache-control") ? a.headers.at("cache-control") : "";
        std::smatch m;
        ASSERT_TRUE(std::regex_match(cache, m, std::regex("max-age=(\\d+)"))) << shown << cache;
        EXPECT_GE(std::stoi(m[1]), k.low) << shown << cache;
        EXPECT_LE(std::stoi(m[1]), k.high) << shown << cache;
        EXPECT_EQ(p.stop(), 0);
    }

    // The tag: the same for the same request of the same version, another
    // for another request; If-None-Match with it gets 304 and no body.
    QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--market", path("market.txt")}));
    const Answer first = Ask(p, quotes);
    ASSERT_TRUE(first.headers.count("etag")) << first.body;
    const std::string tag = first.headers.at("etag");
    EXPECT_TRUE(std::regex_match(tag, std::regex("\"[0-9a-f]+-[0-9a-f]+\""))) << tag;
    EXPECT_EQ(Ask(p, quotes).headers.at("etag"), tag);
    EXPECT_NE(Ask(p, "/d/quotes.csv?s=MSFT&f=sl1").headers.at("etag"), tag);
    const struct {
        std::string header;
        long status;
    } asks[] = {
        {"If-None-Match: " + tag, 304},
        {"If-None-Match: W/" + tag, 304},
        {"If-None-Match: \"other\", " + tag, 304},
        {"If-None-Match: *", 304},
        {"If-None-Match: \"other\"", 200},
        {"X-Nothing: 1", 200},
    };
    for (const auto& a : asks) {
        const Answer r = Ask(p, quotes, {a.header});
        EXPECT_EQ(r.status, a.status) << a.header;
        EXPECT_EQ(r.body.empty(), a.status == 304) << a.header;
        EXPECT_EQ(r.headers.count("etag") ? r.headers.at("etag") : "", tag) << a.header;
        EXPECT_EQ(r.headers.count("cache-control") ? r.headers.at("cache-control") : "", "max-age=1") << a.header;
    }

    // A new version of the market answers afresh, under a new tag.
    writeFile(path("market.txt"), "MSFT,Microsoft,11.00\nIBM,IBM,20.00\n");
    ASSERT_TRUE(WaitForFields(p, "MSFT", "11.00", kPatientMs));
    const Answer changed = Ask(p, quotes, {"If-None-Match: " + tag});
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(Joined(changed.body), "\"MSFT\",11.00|\"IBM\",20.00");
    EXPECT_NE(changed.headers.at("etag"), tag);

    // Pages and errors are not kept.
    EXPECT_EQ(Ask(p, "/d/quotes.csv?f=sl1").headers.at("cache-control"), "no-cache");
    EXPECT_EQ(Ask(p, "/raw?dp=quote&act=3").headers.at("cache-control"), "no-cache");
    EXPECT_EQ(p.stop(), 0);
}

}  // namespace

namespace {

// A chart page's text plots, as the level labels on the left of their rows.
std::vector<std::string> PlotLevels(const std::string& page)
{
    std::vector<std::string> levels;
    const std::regex row("(?:\n|<pre>) *([-+.0-9e]+) \\|");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it)
        levels.push_back((*it)[1]);
    return levels;
}

bool Mentions(const std::string& page, const std::string& word)
{
    return std::regex_search(page, std::regex(word, std::regex::icase));
}

TEST_F(QuotedSources, CsvExportWatchedAndRefusedWithWhere)
{
    const std::string prices = path("prices.csv");
    writeFile(prices,
              "Date,Symbol,Name,Open,High,Low,Close,Volume\n"
              "2024-12-20,MSFT,Microsoft Corp,383.00,386.18,379.00,380.10,100\n"
              "2024-12-23,MSFT,Microsoft Corp,386.18,389.00,378.00,379.74,200");  // as spreadsheets end
    QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--market-csv", prices}));
    EXPECT_EQ(Fields(p, "MSFT", "snl1pd1t1"), "\"MSFT\",\"Microsoft Corp\",379.74,380.10,\"12/23/2024\",\"N/A\"");

    // A version that is no CSV is refused whole, where and why said; the
    // last good one answers.
    ErrorWatch err(p);
    writeFile(prices, "Symbol,Name,Date,Price\nAAPL,Apple, Inc.,12/23/2024,250\n");
    EXPECT_TRUE(err.waitFor(prices + ":2: column 5: not CSV: 5 fields where the first line has 4; a field with a "
                                     "\",\" in it must be in double quotes")) << err.text();
    EXPECT_TRUE(err.waitFor("still answering from the version loaded at")) << err.text();
    EXPECT_EQ(Fields(p, "MSFT,AAPL"), "379.74|N/A");

    // Rows it cannot use are said, the others served.
    err.mark();
    writeFile(prices, "Symbol,Name,Date,Price\nAAPL,\"Apple, Inc.\",12/23/2024,\"1,250.50\"\nBRK.B,Berkshire,12/23/"
                      "2024,null\n");
    EXPECT_TRUE(WaitForFields(p, "AAPL,MSFT", "\"AAPL\",\"Apple Inc.\",1250.50|\"MSFT\",\"N/A\",N/A", kPatientMs, "snl1"))
        << Fields(p, "AAPL,MSFT", "snl1");
    EXPECT_TRUE(err.waitFor(prices + ":3: column 4 (Price): no price; row left out")) << err.text();

    // A file refused at start ends the service, saying where.
    writeFile(path("days.csv"), "Date,Symbol,Close\n13/12/2024,MSFT,1\n");
    QuotedProcess bad;
    ASSERT_TRUE(bad.start({"--port", "0", "--market-csv", path("days.csv")}, false));
    EXPECT_EQ(bad.wait(kPatientMs), 1);
    EXPECT_NE(bad.readAll(true).find(path("days.csv") + ":2: column 1 (Date): \"13/12/2024\" has the day first"),
              std::string::npos);
    EXPECT_EQ(p.stop(), 0);
}

TEST_F(QuotedSources, HistoryKeptAcrossARestart)
{
    const std::string market = path("market.txt"), history = path("history");
    const std::string today = history + "/history-2024-11-21.txt";
    const std::string chart = "/raw?dp=page&pg=finance/quote_chart&s=MSFT";
    replace("market.txt", "MSFT,Microsoft,10.00,9.50,,,,,,,,2024-11-21,10:00\n");
    std::vector<std::string> args = {"--port", "0", "--time", std::to_string(kNoon), "--market", market,
                                     "--history", history};
    {
        QuotedProcess p;
        ASSERT_TRUE(p.start(args));
        replace("market.txt", "MSFT,Microsoft,11.00,9.50,,,,,,,,2024-11-21,11:00\nIBM,IBM,20.00\n");
        ASSERT_TRUE(WaitForFields(p, "MSFT,IBM", "11.00|20.00", kPatientMs));
        EXPECT_EQ(p.stop(), 0);
    }
    std::vector<std::string> lines;
    {
        std::istringstream in(readFile(today));
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), 4u) << readFile(today);
    EXPECT_EQ(lines[0].rfind("# ", 0), 0u);
    EXPECT_EQ(lines[1], "1732190400,MSFT,1732183200,t,10,9.5,N/A,N/A,N/A,N/A,market file " + market);
    EXPECT_EQ(lines[2], "1732190400,IBM,1732190400,t,20,N/A,N/A,N/A,N/A,N/A,market file " + market);
    EXPECT_EQ(lines[3], "1732190400,MSFT,1732186800,t,11,9.5,N/A,N/A,N/A,N/A,market file " + market);

    // A crash cut the last line; old days lie beside today's: one past
    // --history-days and one that takes it past --history-max-mb.
    writeFile(today, readFile(today) + "1732190400,MSFT,17321");
    writeFile(history + "/history-2024-10-01.txt", "# old\n");
    writeFile(history + "/history-2024-11-20.txt", "#" + std::string(1100000, 'x') + "\n");
    writeFile(history + "/notes.txt", "mine\n");
    args.insert(args.end(), {"--history-days", "30", "--history-max-mb", "1"});
    QuotedProcess p;
    ASSERT_TRUE(p.start(args));
    ASSERT_TRUE(WaitForFields(p, "MSFT", "11.00", kPatientMs));
    EXPECT_FALSE(zebtest::fileExists(history + "/history-2024-10-01.txt")) << "older than --history-days";
    EXPECT_FALSE(zebtest::fileExists(history + "/history-2024-11-20.txt")) << "the oldest past --history-max-mb";
    EXPECT_TRUE(zebtest::fileExists(history + "/notes.txt")) << "not a file of the history";

    // What was recorded before the restart draws today's chart and gives
    // the day's range.
    const std::string page = Ask(p, chart).body;
    EXPECT_EQ(PlotLevels(page), (std::vector<std::string>{"11.00", "10.50", "10.00", "11.00"}))
        << "today from 10.00 to 11.00, and the day's close\n" << page;
    EXPECT_NE(page.find("Day's range</b></td><td class=\"n\">10.00 - 11.00"), std::string::npos) << page;

    // The cut line is gone, and the next version is recorded after it.
    replace("market.txt", "MSFT,Microsoft,12.00,9.50,,,,,,,,2024-11-21,11:30\nIBM,IBM,20.00\n");
    ASSERT_TRUE(WaitForFields(p, "MSFT", "12.00", kPatientMs));
    EXPECT_EQ(p.stop(), 0);
    const std::string after = readFile(today);
    EXPECT_EQ(after.find("17321\n"), std::string::npos) << after;
    EXPECT_NE(after.find("\n1732190400,MSFT,1732188600,t,12,9.5,N/A,N/A,N/A,N/A,market file "), std::string::npos)
        << after;
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 5) << after;
}

// The prices the drawing of a page's first chart passes through, top to
// bottom as the drawing has them (its y coordinates), one per point.
std::vector<double> DrawnHeights(const std::string& page)
{
    const size_t data = page.find("data=\"data:image/svg+xml,");
    if (data == std::string::npos)
        return {};
    const size_t from = data + 25, to = page.find('"', from);
    std::string svg;
    for (size_t i = from; i < to; i++) {
        if (page[i] == '%' && i + 2 < to) {
            svg += char(std::stoi(page.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            svg += page[i];
        }
    }
    const size_t points = svg.find("points=\"");
    std::vector<double> heights;
    if (points == std::string::npos)
        return heights;
    std::istringstream in(svg.substr(points + 8, svg.find('"', points + 8) - points - 8));
    for (std::string point; in >> point;)
        heights.push_back(std::stod(point.substr(point.find(',') + 1)));
    return heights;
}

// A page's text between two of its texts.
std::string Between(const std::string& page, const std::string& from, const std::string& to)
{
    const size_t a = page.find(from);
    const size_t b = a == std::string::npos ? a : page.find(to, a);
    return b == std::string::npos ? "" : page.substr(a, b - a);
}

TEST_F(QuotedSources, FedPagesTellTheTruth)
{
    // The export's last trade was on 12/23, with no time; today is 1/3.
    writeFile(path("prices.csv"),
              "Date,Symbol,Name,Open,High,Low,Close,Volume\n"
              "2024-12-20,MSFT,Microsoft Corp,383.00,386.18,379.00,380.10,100\n"
              "2024-12-23,MSFT,Microsoft Corp,386.18,389.00,378.00,379.74,200\n"
              "2024-12-23,^DJI,Dow Jones,1,1,1,42906.95,\n");
    QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--time", "1735920000", "--market-csv", path("prices.csv")}));
    const std::string chart = Ask(p, "/raw?dp=page&pg=finance/quote_chart&s=MSFT").body;
    const std::string news = Ask(p, "/raw?dp=news&tn=_MSFT").body;
    const std::string summary = Ask(p, "/raw?dp=quote&act=3").body;
    const std::string lookup = Ask(p, "/raw?dp=symsearch&action=home&q=micro").body;
    for (const std::string* page : {&chart, &news, &summary, &lookup}) {
        EXPECT_FALSE(Mentions(*page, "simulat")) << *page;
        EXPECT_FALSE(Mentions(*page, "11:59")) << *page;
    }
    EXPECT_NE(chart.find("<title>Microsoft Corp (MSFT)</title>"), std::string::npos) << chart;
    EXPECT_NE(chart.find("12/23/2024<br>From CSV export " + path("prices.csv") + ", received 1/3/2025 4:00pm"),
              std::string::npos)
        << chart;
    EXPECT_NE(chart.find("No trades today; the last was on 12/23/2024."), std::string::npos) << chart;
    EXPECT_EQ(PlotLevels(chart), (std::vector<std::string>{"380.10", "379.92", "379.74"}))
        << "the export's two closes\n" << chart;
    EXPECT_EQ(DrawnHeights(chart).size(), 2u) << chart;
    EXPECT_NE(chart.find("Day's range</b></td><td class=\"n\">378.00 - 389.00"), std::string::npos) << chart;
    EXPECT_NE(chart.find("52-week range</b></td><td class=\"n\">378.00 - 389.00"), std::string::npos) << chart;
    EXPECT_NE(news.find("No headlines"), std::string::npos) << news;
    EXPECT_EQ(news.find("<li>"), std::string::npos) << news;
    // The summary names the stock as the chart does.
    EXPECT_NE(summary.find(">Microsoft Corp</a>"), std::string::npos) << summary;
    EXPECT_NE(summary.find(">Dow Jones</a>"), std::string::npos) << summary;
    EXPECT_NE(lookup.find(">MSFT</a></td><td>Microsoft Corp</td>"), std::string::npos) << lookup;
    EXPECT_EQ(p.stop(), 0);
}

TEST_F(QuotedSources, ExportDaysDrawTheChartAndRanges)
{
    // Eight weeks of one ticker's days, weekends and a holiday without a
    // row, one day's row without a price; the last row is 12/23, today
    // is 1/3. An early day's high is the highest of all.
    struct Row {
        std::string date;
        double close, low, high;
        time_t at;
    };
    std::vector<Row> rows;
    std::string text = "Date,Symbol,Open,High,Low,Close,Volume\n";
    for (time_t day = 1730073600 /* Mon 10/28 */; day <= 1734912000 /* Mon 12/23 */; day += 86400) {
        struct tm t {};
        gmtime_r(&day, &t);
        char date[16];
        strftime(date, sizeof date, "%Y-%m-%d", &t);
        if (t.tm_wday == 0 || t.tm_wday == 6 || std::string(date) == "2024-11-28")
            continue;
        if (std::string(date) == "2024-12-02") {
            text += std::string(date) + ",MSFT,null,null,null,null,null\n";
            continue;
        }
        const int i = int(rows.size());
        const double close = 400 + (i * 7 % 13) * 1.25 - i * 0.5;  // up and down
        const double high = close + (i == 3 ? 60 : 1.5), low = close - 2;
        rows.push_back({date, close, low, high, day + 86399});
        char line[160];
        snprintf(line, sizeof line, "%s,MSFT,%.2f,%.2f,%.2f,%.2f,1000\n", date, close, high, low, close);
        text += line;
    }
    writeFile(path("prices.csv"), text);
    auto price = [](double v) {
        char buf[32];
        snprintf(buf, sizeof buf, "%.2f", v);
        return std::string(buf);
    };
    auto plain = [](double v) {  // as the record writes numbers
        char buf[32];
        snprintf(buf, sizeof buf, "%.10g", v);
        return std::string(buf);
    };
    const std::vector<Row> last30(rows.end() - 30, rows.end());
    double lowest = 1e9, highest = 0, low30 = 1e9, high30 = 0;
    for (const Row& r : rows)
        lowest = std::min(lowest, r.low), highest = std::max(highest, r.high);
    for (const Row& r : last30)
        low30 = std::min(low30, r.close), high30 = std::max(high30, r.close);
    const std::string chart = "/raw?dp=page&pg=finance/quote_chart&s=MSFT";
    const std::string history = path("history");

    // The chart: the last 30 closes of the export, one point for each, as
    // high as each close; the ticks its first, middle and last day. The
    // ranges: the last day's, and all the days' within the year.
    auto check = [&](const std::string& page, const std::string& how) {
        SCOPED_TRACE(how);
        EXPECT_NE(page.find("No trades today; the last was on 12/23/2024."), std::string::npos) << page;
        const std::vector<std::string> levels = PlotLevels(page);
        ASSERT_FALSE(levels.empty()) << page;
        EXPECT_EQ(levels.front(), price(high30)) << page;
        EXPECT_EQ(levels.back(), price(low30)) << page;
        const std::vector<double> heights = DrawnHeights(page);
        ASSERT_EQ(heights.size(), 30u) << page;
        for (size_t i = 0; i < 30; i++)
            for (size_t j = 0; j < 30; j++)
                if (last30[i].close > last30[j].close) {
                    EXPECT_LT(heights[i], heights[j]) << last30[i].date << " above " << last30[j].date;
                }
        EXPECT_NE(page.find(" +-----------------------+-----------------------+\n      " +
                            std::to_string(std::stoi(last30[0].date.substr(5, 2))) + "/" +
                            std::to_string(std::stoi(last30[0].date.substr(8)))),
                  std::string::npos)
            << page;
        EXPECT_NE(page.find("12/23\n</pre>"), std::string::npos) << page;
        EXPECT_NE(page.find("Day's range</b></td><td class=\"n\">" + price(rows.back().low) + " - " +
                            price(rows.back().high)),
                  std::string::npos)
            << page;
        EXPECT_NE(page.find("52-week range</b></td><td class=\"n\">" + price(lowest) + " - " + price(highest)),
                  std::string::npos)
            << page;
    };
    std::string fromExport;
    {
        QuotedProcess p;
        ASSERT_TRUE(p.start({"--port", "0", "--time", "1735920000", "--market-csv", path("prices.csv")}));
        fromExport = Ask(p, chart).body;
        check(fromExport, "without --history, from the export itself");
        EXPECT_EQ(p.stop(), 0);
    }
    const std::vector<std::string> withHistory = {"--port", "0", "--time", "1735920000", "--market-csv",
                                                  path("prices.csv"), "--history", history};
    auto files = [&] {
        std::map<std::string, std::string> all;
        std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(history.c_str()), closedir);
        while (dirent* e = d ? readdir(d.get()) : nullptr)
            if (e->d_name[0] != '.')
                all[e->d_name] = readFile(history + "/" + e->d_name);
        return all;
    };
    const std::string source = "CSV export " + path("prices.csv");
    const std::string head =
        "# zeb-quoted history: RECORDED,SYMBOL,TRADED,KIND,LAST,PREVCLOSE,OPEN,LOW,HIGH,VOLUME,SOURCE\n";
    {
        QuotedProcess p;
        ASSERT_TRUE(p.start(withHistory));
        const std::string page = Ask(p, chart).body;
        check(page, "with --history");
        EXPECT_EQ(Between(page, "<h2>Last 30 days", "</table>"), Between(fromExport, "<h2>Last 30 days", "</table>"));
        EXPECT_EQ(p.stop(), 0);
    }
    // Each earlier day in the file of its day, marked as the export's; the
    // last day as it was served, today.
    std::map<std::string, std::string> recorded = files();
    ASSERT_EQ(recorded.size(), rows.size()) << "one for each earlier day and today's; none for days without a trade";
    for (const Row& r : std::vector<Row>(rows.begin(), rows.end() - 1))
        EXPECT_EQ(recorded["history-" + r.date + ".txt"],
                  head + "1735920000,MSFT," + std::to_string(r.at) + ",e," + plain(r.close) + ",N/A,N/A," +
                      plain(r.low) + "," + plain(r.high) + ",N/A," + source + "\n")
            << r.date;
    EXPECT_NE(recorded["history-2025-01-03.txt"].find("\n1735920000,MSFT,1734998399,d,"), std::string::npos)
        << recorded["history-2025-01-03.txt"];

    // A later export of the last day alone: the days recorded draw the
    // chart as before, and no earlier day is recorded twice (today's file
    // takes the quote served without its previous close).
    writeFile(path("prices.csv"), "Date,Symbol,Open,High,Low,Close,Volume\n" + text.substr(text.rfind("2024-12-23")));
    {
        QuotedProcess p;
        ASSERT_TRUE(p.start(withHistory));
        check(Ask(p, chart).body, "from the record, the export holding one day");
        const std::map<std::string, std::string> now = files();
        EXPECT_EQ(now.size(), recorded.size());
        for (const auto& [name, content] : now)
            EXPECT_TRUE(name == "history-2025-01-03.txt" || content == recorded[name]) << name << "\n" << content;

        // An earlier day the export corrects is recorded again, in its
        // day's file, and is drawn as corrected.
        const Row& fixed = rows[rows.size() - 2];
        writeFile(path("prices.csv"), "Date,Symbol,Open,High,Low,Close,Volume\n" + fixed.date +
                                          ",MSFT,1,500,1,499.00,1\n" + text.substr(text.rfind("2024-12-23")));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (PlotLevels(Ask(p, chart).body).front() != "499.00" && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_EQ(PlotLevels(Ask(p, chart).body).front(), "499.00");
        EXPECT_EQ(readFile(history + "/history-" + fixed.date + ".txt"),
                  recorded["history-" + fixed.date + ".txt"] + "1735920000,MSFT," + std::to_string(fixed.at) +
                      ",e,499,N/A,N/A,1,500,N/A," + source + "\n");
        EXPECT_EQ(p.stop(), 0);
    }

    // Days past --history-days are neither kept nor written again from
    // the export: the chart starts at the oldest day kept (12/5).
    writeFile(path("prices.csv"), text);
    std::vector<std::string> args = withHistory;
    args.insert(args.end(), {"--history-days", "30"});
    QuotedProcess p;
    ASSERT_TRUE(p.start(args));
    const std::string page = Ask(p, chart).body;
    EXPECT_EQ(DrawnHeights(page).size(), 13u) << page;
    EXPECT_NE(page.find("      12/5 "), std::string::npos) << page;
    EXPECT_EQ(p.stop(), 0);
    for (const auto& [name, content] : files())
        EXPECT_GE(name, "history-2024-12-05.txt") << content;
}

}  // namespace
