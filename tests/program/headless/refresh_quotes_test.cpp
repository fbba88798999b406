// Quote refresh of the real program against a real zeb-quoted: Refresh Now
// and its rows, file and title, batches on one connection, refreshes with
// the portfolio view or the summary shown, rows that only get added, a dead
// server; the refresh timer dialog, the proxy dialog and a refresh through
// the proxy, and the data log dialog.
#include "support/driver.h"
#include "support/fixtures.h"
#include "support/device.h"
#include "support/quoted_process.h"
#include "support/scripted_server.h"

#include "core.h"
#include "services.h"
#include "exchanges/resource.h"
#include "settings/settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zebtest;

namespace {

// The fixed market every test asks: RY is listed only on the Toronto
// exchange, so a bare "RY" is answered N/A.
const char* kMarket =
    "MSFT,Microsoft Corp,30.25,30.00\n"
    "IBM,IBM Corp,95.50,96.00\n"
    "RY.TO,Royal Bank,50.10,49.90\n";

// A lot: Account, Symbol, Exchange, LastPrice, Change, NbrShares,
// PricePerShare, Commission, TxDate.
std::u16string Lot(const std::u16string& symbol, const std::u16string& exchange, const std::u16string& last)
{
    return zebtest::Lot({u"A", symbol, exchange, last, u"*", u"10", u"20", u"0", u"12/1/06"});
}

// The records of a data file, each as its fields.
std::vector<std::vector<std::string>> Records(const std::string& bytes)
{
    std::string text = fromUtf16le(bytes);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    std::vector<std::vector<std::string>> out;
    std::istringstream records(text);
    std::string record;
    while (std::getline(records, record, '#')) {
        std::vector<std::string> fields;
        std::istringstream in(record);
        std::string field;
        while (std::getline(in, field, ','))
            fields.push_back(field);
        out.push_back(fields);
    }
    return out;
}

// A loopback port that nothing listens on: bound and never listening, for
// as long as the tests run, so that no other process can take it meanwhile
// and a connection to it is refused.
int DeadPort()
{
    static const int port = [] {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        return int(ntohs(a.sin_port));
    }();
    return port;
}

// A zeb-quoted on the fixed market, with its clock stopped so that equal
// requests get equal answers, logging what it serves.
class Service {
public:
    // fourDigitPort: on a port the proxy dialog's four digits can hold.
    explicit Service(bool fourDigitPort = false, const std::string& market = kMarket)
    {
        writeFile(dir_.path() + "/market.csv", market);
        std::vector<std::string> args = {"--market", dir_.path() + "/market.csv", "--time", "1166000000", "--verbose",
                                         "--port"};
        if (!fourDigitPort) {
            args.push_back("0");
            process_ = std::make_unique<QuotedProcess>();
            started_ = process_->start(args);
            return;
        }
        std::mt19937 random(std::random_device{}());
        for (int attempt = 0; attempt < 40 && !started_; attempt++) {
            std::vector<std::string> a = args;
            a.push_back(std::to_string(2000 + int(random() % 8000)));
            process_ = std::make_unique<QuotedProcess>();
            started_ = process_->start(a);
        }
    }

    bool started() const { return started_; }
    int port() const { return process_->port(); }
    std::string server() const { return "127.0.0.1:" + std::to_string(port()); }

    // What it served since the last call.
    struct Served {
        int connections = 0;
        std::vector<std::string> targets;
        long bytes = 0;
    };
    Served served()
    {
        Served s;
        std::istringstream in(process_->readAll(true, 300));
        std::string line;
        while (std::getline(in, line)) {
            if (line == "zeb-quoted: connection opened")
                s.connections++;
            if (line.rfind("zeb-quoted: GET ", 0) != 0)
                continue;
            size_t arrow = line.rfind(" -> ");
            s.targets.push_back(line.substr(16, arrow - 16));
            size_t open = line.rfind('(');
            s.bytes += std::atol(line.c_str() + open + 1);
        }
        return s;
    }

private:
    TempDir dir_;
    std::unique_ptr<QuotedProcess> process_;
    bool started_ = false;
};

// A bare HTTP server on loopback for answers zeb-quoted never gives: each
// request gets the next of the given bodies, and after the last one the
// server closes the connection and stops listening.
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<std::string> bodies) : bodies_(std::move(bodies))
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 4) != 0)
            return;
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedServer()
    {
        shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        close(listener_);
    }
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    int requests() const { return requests_; }

private:
    void run()
    {
        size_t next = 0;
        while (next < bodies_.size()) {
            int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            std::string in;
            char buf[4096];
            while (next < bodies_.size()) {
                size_t end;
                while ((end = in.find("\r\n\r\n")) == std::string::npos) {
                    ssize_t n = recv(c, buf, sizeof buf, 0);
                    if (n <= 0)
                        break;
                    in.append(buf, size_t(n));
                }
                if (end == std::string::npos)
                    break;
                in.erase(0, end + 4);
                const std::string& body = bodies_[next++];
                requests_++;
                bool last = next == bodies_.size();
                std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                    (last ? "\r\nConnection: close" : "") + "\r\n\r\n" + body;
                for (size_t sent = 0; sent < reply.size();) {
                    ssize_t n = send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += size_t(n);
                }
            }
            close(c);
        }
        shutdown(listener_, SHUT_RDWR);
    }

    std::vector<std::string> bodies_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// An answer line with every field, in the order the request asks for.
std::string AnswerLine(const std::string& symbol, const std::string& last, const std::string& name)
{
    return "\"" + symbol + "\",1.00,N/A,N/A," + last +
           ",+0.10,\"+1.00%\",500,N/A,9.00,0.50,\"12/13/2006\",\"8:53am\",0.90,1.10,\"" + name + "\",1000\r\n";
}

// A device that has run once, with the given quote and portfolio files.
struct Device : StartedDevice {
    Device(const std::u16string& quotes, const std::u16string& lots = u"")
    {
        writeFile(path(kQuoteFile), utf16le(u"\uFEFF" + quotes));
        if (!lots.empty())
            writeFile(path(kPortfolioFile), utf16le(u"\uFEFF" + lots));
    }
    Options options(const std::string& server) const
    {
        Options o = StartedDevice::options();
        o.quoteServer = server;
        return o;
    }
};

std::vector<std::string> Column(const ListSnapshot& list, const std::string& header)
{
    std::vector<std::string> out;
    for (size_t r = 0; r < list.rows.size(); r++)
        out.push_back(list.cell(int(r), header));
    return out;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

bool DialogOpen(Zeb& z, const std::string& caption)
{
    return z.windows().find("text=\"" + caption + "\"") != std::string::npos;
}

// The text of a dialog control, from its line in the window tree.
std::string ControlText(Zeb& z, int id)
{
    for (const std::string& line : Lines(z.windows())) {
        size_t at = line.find(" id=" + std::to_string(id) + " text=\"");
        if (at == std::string::npos)
            continue;
        size_t start = line.find('"', at) + 1;
        return line.substr(start, line.find('"', start) - start);
    }
    return "<no control " + std::to_string(id) + ">";
}

// A tap on a dialog control, found by its id in the window tree.
void TapControl(Zeb& z, int id)
{
    for (const std::string& line : Lines(z.windows())) {
        if (line.find(" id=" + std::to_string(id) + " ") == std::string::npos)
            continue;
        size_t at = line.find(" at=");
        int x = 0, y = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + at, " at=%d,%d", &x, &y), 2) << line;
        z.tap(x, y);
        return;
    }
    ADD_FAILURE() << "no control " << id << "\n" << z.windows();
}

// The data log as its dialog lists it; the dialog is closed again.
ListSnapshot DataLogRows(Zeb& z)
{
    z.command(40025);
    EXPECT_TRUE(DialogOpen(z, "Internet Data Log"));
    ListSnapshot log = z.list(1042);
    z.key("Esc");
    EXPECT_FALSE(DialogOpen(z, "Internet Data Log")) << "the cancel command closes the log";
    return log;
}

// Symbols in a request's "s" value.
int SymbolCount(const std::string& target)
{
    size_t start = target.find("s=\"");
    size_t end = target.find('"', start + 3);
    if (start == std::string::npos || end == std::string::npos)
        return -1;
    return int(std::count(target.begin() + long(start), target.begin() + long(end), ',')) + 1;
}

TEST(RefreshNow, UpdatesRowsFileTitleAndLog)
{
    Service service;
    ASSERT_TRUE(service.started()) << QuotedProcess::binary();
    Device device(Quote(u"MSFT", u"U", u"20.00") + Quote(u"RY", u"T", u"45.00") + Quote(u"IBM", u"U", u"90.00"));
    Zeb z(device.options(service.server()));
    ASSERT_EQ(Column(z.list(), "Last $"), (std::vector<std::string>{"20.00", "45.00", "90.00"}));
    EXPECT_EQ(z.title(), "ZEB- 9:05( 3)");

    z.setClock("2026-12-21T14:30:00");
    z.command(40005);
    EXPECT_TRUE(z.boxes().empty()) << z.boxes()[0].text;

    ListSnapshot list = z.list();
    EXPECT_EQ(Column(list, "Last $"), (std::vector<std::string>{"30.25", "50.10", "95.50"}));
    EXPECT_EQ(Column(list, "Change"), (std::vector<std::string>{"+0.25", "+0.20", "-0.50"}));
    EXPECT_EQ(Column(list, "Company Name"), (std::vector<std::string>{"Microsoft Corp", "Royal Bank", "IBM Corp"}));
    EXPECT_EQ(Column(list, "Exch"), (std::vector<std::string>{"USA", "TO", "USA"}));
    EXPECT_EQ(z.title(), "ZEB- 14:30( 3)");

    auto records = Records(readFile(device.path(kQuoteFile)));
    ASSERT_EQ(records.size(), 3u);
    const char* expected[][3] = {{"MSFT", "U", "30.25"}, {"RY", "T", "50.10"}, {"IBM", "U", "95.50"}};
    for (size_t i = 0; i < 3; i++) {
        ASSERT_EQ(records[i].size(), 19u) << i;
        EXPECT_EQ(records[i][0], expected[i][0]);
        EXPECT_EQ(records[i][1], expected[i][1]) << expected[i][0];
        EXPECT_EQ(records[i][6], expected[i][2]) << expected[i][0];
    }

    Service::Served served = service.served();
    ASSERT_EQ(served.targets.size(), 1u);
    EXPECT_EQ(served.targets[0], "/d/quotes.csv?s=\"MSFT,RY.TO,IBM\"&d=t&f=sperl1c1p2vj1kjd1t1ghnj2");
    ListSnapshot log = DataLogRows(z);
    ASSERT_EQ(log.rows.size(), 1u);
    EXPECT_EQ(log.rows[0].cells, (std::vector<std::string>{"12/21/2026 - 14:30", std::to_string(served.bytes), "OK"}));
    Quit(z);
}

TEST(RefreshNow, HundredTwentySymbolsInThreeRequestsOnOneConnection)
{
    // Every field filled, so that a batch's answer takes more than one
    // read of 4096 bytes.
    std::string market;
    std::u16string quotes;
    std::vector<std::string> prices;
    for (int i = 0; i < 120; i++) {
        std::string s = i == 0 ? "MSFT" : "S" + std::to_string(i);
        prices.push_back(std::to_string(100 + i) + ".25");
        market += s + ",Company Number " + std::to_string(i) + "," + prices.back() +
                  ",100.00,99.50,250.75,123456789,3.21,80.00,260.00,7430000000\n";
        quotes += Quote(std::u16string(s.begin(), s.end()), u"U");
    }
    Service service(false, market);
    ASSERT_TRUE(service.started()) << QuotedProcess::binary();
    Device device(quotes);
    Zeb z(device.options(service.server()));
    z.command(40005);
    EXPECT_TRUE(z.boxes().empty());

    Service::Served served = service.served();
    EXPECT_EQ(served.connections, 1) << "every batch goes on one kept-alive connection";
    ASSERT_EQ(served.targets.size(), 3u);
    // The service logs long targets cut short: the batches show by where
    // they start, and the last one whole.
    const char* starts[] = {"/d/quotes.csv?s=\"MSFT,S1,", "/d/quotes.csv?s=\"S50,S51,", "/d/quotes.csv?s=\"S100,S101,"};
    for (int b = 0; b < 3; b++)
        EXPECT_EQ(served.targets[size_t(b)].rfind(starts[b], 0), 0u) << served.targets[size_t(b)];
    EXPECT_EQ(SymbolCount(served.targets[2]), 20) << served.targets[2];

    ListSnapshot log = DataLogRows(z);
    ASSERT_EQ(log.rows.size(), 1u) << "one entry for the whole refresh";
    EXPECT_EQ(log.rows[0].cells[1], std::to_string(served.bytes)) << "the sum of the three answers";
    EXPECT_GT(served.bytes, 3 * 4096) << "the batches of 50 need several reads each";
    ListSnapshot list = z.list();
    ASSERT_EQ(list.rows.size(), 120u);
    for (int r = 0; r < 120; r++) {
        EXPECT_EQ(list.cell(r, "Last $"), prices[size_t(r)]) << list.cell(r, "Symbol");
        EXPECT_EQ(list.cell(r, "Company Name"), "Company Number " + std::to_string(r)) << list.cell(r, "Symbol");
    }
    EXPECT_EQ(z.title(), "ZEB- 9:05(120)");
    Quit(z);
}

// Stocks never priced yet: after a refresh in the portfolio view or the
// account summary, both files hold what the screen shows, so a restart
// shows the same prices and totals again, not "*" and a lost value.
TEST(RefreshNow, EveryViewLeavesBothFilesHoldingWhatItShows)
{
    Service service;
    ASSERT_TRUE(service.started()) << QuotedProcess::binary();
    const std::u16string quotes = Quote(u"MSFT", u"U") + Quote(u"IBM", u"U");
    const struct {
        const char* name;
        int view;
    } views[] = {{"portfolio view", 40029}, {"account summary", 40045}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        Device device(quotes, Lot(u"MSFT", u"U", u"*") + Lot(u"IBM", u"U", u"*"));
        std::vector<std::vector<std::string>> shown;
        {
            Zeb z(device.options(service.server()));
            z.command(v.view);
            ListSnapshot before = z.list();
            z.command(40005);
            EXPECT_TRUE(z.boxes().empty());
            EXPECT_EQ(DataLogRows(z).rows.size(), 1u);
            ListSnapshot after = z.list();
            for (const ListRow& row : after.rows)
                shown.push_back(row.cells);
            ASSERT_EQ(after.rows.size(), before.rows.size());
            EXPECT_NE(after.rows[0].cells, before.rows[0].cells) << "the view shows what was downloaded";
            Quit(z);
        }
        auto quoteRows = Records(readFile(device.path(kQuoteFile)));
        ASSERT_EQ(quoteRows.size(), 2u);
        EXPECT_EQ(quoteRows[0][6], "30.25") << "the quote file holds the new quotes";
        EXPECT_EQ(quoteRows[1][6], "95.50");
        auto lots = Records(readFile(device.path(kPortfolioFile)));
        ASSERT_EQ(lots.size(), 2u);
        EXPECT_EQ(lots[0][3], "30.25") << "the portfolio file holds the lots' new prices";
        EXPECT_EQ(lots[1][3], "95.50");

        Zeb again(device.options(service.server()));
        again.command(v.view);
        ListSnapshot restarted = again.list();
        ASSERT_EQ(restarted.rows.size(), shown.size());
        for (size_t r = 0; r < shown.size(); r++)
            EXPECT_EQ(restarted.rows[r].cells, shown[r]) << "row " << r << " after a restart";
        Quit(again);
    }
}

TEST(RefreshNow, RowsThatOnlyGetAddedAppearAtTheNextRebuild)
{
    Service service;
    ASSERT_TRUE(service.started()) << QuotedProcess::binary();
    // A code of no exchange: the request carries "RY" bare and the answer
    // comes back for the home exchange, a row of its own.
    Device device(Quote(u"RY", u"?", u"45.00"));
    Zeb z(device.options(service.server()));
    ASSERT_EQ(z.list().rows.size(), 1u);

    z.command(40005);
    auto records = Records(readFile(device.path(kQuoteFile)));
    ASSERT_EQ(records.size(), 2u) << "the answer's row is added and saved";
    EXPECT_EQ(records[1][0], "RY");
    EXPECT_EQ(records[1][1], "U");
    EXPECT_EQ(records[1][12], "*") << "an added row is marked in Reserved";
    EXPECT_EQ(z.list().rows.size(), 1u) << "no line matched a row: the list is only updated";
    EXPECT_EQ(z.title(), "ZEB- 9:05( 2)") << "the fill went through both rows";

    // Now the second "RY" line matches the added row, and the list is
    // rebuilt with both.
    z.command(40005);
    EXPECT_EQ(service.served().targets.back(), "/d/quotes.csv?s=\"RY,RY\"&d=t&f=sperl1c1p2vj1kjd1t1ghnj2");
    ListSnapshot list = z.list();
    ASSERT_EQ(list.rows.size(), 2u);
    EXPECT_EQ(Column(list, "Exch"), (std::vector<std::string>{"", "USA"}));
    EXPECT_EQ(Records(readFile(device.path(kQuoteFile))).size(), 2u);
    EXPECT_TRUE(z.boxes().empty());
    Quit(z);
}

// Keys longer than a row holds them: a symbol of 10 characters and an
// exchange code of two. Each line must find the row it names every time,
// so that the list and its file stay the same size however often the same
// answer comes.
TEST(RefreshNow, SameAnswerAgainAddsNoRow)
{
    std::string coded = AnswerLine("RY.TO", "50.10", "Royal Bank");
    coded.insert(7, "X");
    const std::string body = AnswerLine("ABCDEFGHIJ", "12.50", "Long Name") + coded;
    ScriptedServer server({body, body, body});
    Device device(Quote(u"ABCDEFGHI", u"U", u"1.00") + Quote(u"RY", u"T", u"2.00"));
    Zeb z(device.options(server.server()));
    for (int refresh = 1; refresh <= 3; refresh++) {
        z.command(40005);
        EXPECT_TRUE(z.boxes().empty()) << "refresh " << refresh;
        auto records = Records(readFile(device.path(kQuoteFile)));
        ASSERT_EQ(records.size(), 2u) << "refresh " << refresh;
        EXPECT_EQ(records[0][6], "12.50") << "refresh " << refresh;
        EXPECT_EQ(records[1][6], "50.10") << "refresh " << refresh;
        ListSnapshot list = z.list();
        EXPECT_EQ(Column(list, "Symbol"), (std::vector<std::string>{"ABCDEFGHI", "RY"})) << "refresh " << refresh;
        EXPECT_EQ(Column(list, "Last $"), (std::vector<std::string>{"12.50", "50.10"})) << "refresh " << refresh;
    }
    EXPECT_EQ(server.requests(), 3);
    Quit(z);
}

TEST(RefreshNow, DeadServerOrEmptyListLeavesEverythingAsItWas)
{
    struct Case {
        const char* name;
        std::u16string quotes;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"dead server",
         Quote(u"MSFT", u"U", u"20.00"),
         {"Error|Could not connect to the quote server, please try again later"}},
        {"empty list", u"", {}},
    };
    const std::string dead = "127.0.0.1:" + std::to_string(DeadPort());
    for (const Case& c : cases) {
        Device device(c.quotes);
        writeFile(device.path(kQuoteFile), Unwritten(c.quotes));
        Zeb z(device.options(dead));
        std::string title = z.title();
        z.setClock("2026-12-21T14:30:00");
        z.command(40005);
        std::vector<std::string> boxes;
        for (const MessageBoxRecord& b : z.boxes())
            boxes.push_back(b.caption + "|" + b.text);
        EXPECT_EQ(boxes, c.boxes) << c.name;
        EXPECT_EQ(z.title(), title) << c.name;
        EXPECT_EQ(readFile(device.path(kQuoteFile)), Unwritten(c.quotes)) << c.name;
        EXPECT_TRUE(DataLogRows(z).rows.empty()) << c.name << ": a failed refresh is not logged";
        Quit(z);
    }
}

TEST(RefreshNow, AnswerIsReadUpTo12288Bytes)
{
    // Line A's shares figure runs on in spaces, which the parser drops, so
    // that line B straddles byte 12288: what lies before the cut is stored,
    // the rest is never read.
    std::string lineA = AnswerLine("A", "2.50", "Alpha");
    std::string bHead = "\"B\",1.00,N/A,N/A,4.50,";
    lineA.insert(lineA.size() - 2, std::string(12288 - bHead.size() - lineA.size(), ' '));
    std::string body =
        lineA + bHead + "+0.10,\"+1.00%\",500,N/A,9.00,0.50,\"12/13/2006\",\"8:53am\",0.90,1.10,\"Beta\",1\r\n";
    body += AnswerLine("C", "7.00", "Gamma") + std::string(20000, ' ');
    ASSERT_EQ(body.find(bHead), 12288 - bHead.size());
    ScriptedServer server({body});
    Device device(Quote(u"A", u"U", u"1") + Quote(u"B", u"U", u"2") + Quote(u"C", u"U", u"3"));
    Zeb z(device.options(server.server()));
    z.command(40005);
    EXPECT_TRUE(z.boxes().empty());

    ListSnapshot list = z.list();
    EXPECT_EQ(Column(list, "Last $"), (std::vector<std::string>{"2.50", "4.50", "3"}));
    EXPECT_EQ(Column(list, "Company Name"), (std::vector<std::string>{"Alpha", "", "*"}));
    EXPECT_EQ(Column(list, "Change"), (std::vector<std::string>{"+0.10", "", "*"}));
    EXPECT_EQ(Column(list, "Shares Out"), (std::vector<std::string>{"1000", "", "*"}));
    ListSnapshot log = DataLogRows(z);
    ASSERT_EQ(log.rows.size(), 1u);
    EXPECT_EQ(log.rows[0].cells[1], "12288");
    Quit(z);
}

TEST(RefreshNow, EmptyAnswerStillCompletes)
{
    ScriptedServer server({""});
    const std::u16string quotes = Quote(u"MSFT", u"U", u"20.00");
    Device device(quotes);
    writeFile(device.path(kQuoteFile), Unwritten(quotes));
    Zeb z(device.options(server.server()));
    z.setClock("2026-12-21T14:30:00");
    z.command(40005);
    EXPECT_TRUE(z.boxes().empty());
    EXPECT_EQ(z.title(), "ZEB- 14:30( 1)");
    EXPECT_EQ(readFile(device.path(kQuoteFile)), utf16le(u"\uFEFF" + quotes)) << "written again, unchanged";
    ListSnapshot log = DataLogRows(z);
    ASSERT_EQ(log.rows.size(), 1u);
    EXPECT_EQ(log.rows[0].cells, (std::vector<std::string>{"12/21/2026 - 14:30", "0", "OK"}));
    Quit(z);
}

TEST(RefreshNow, FailedSecondRequestKeepsTheFirstBatchUnsaved)
{
    std::u16string quotes;
    std::string firstAnswer;
    for (int i = 0; i < 60; i++) {
        std::string s = "S" + std::to_string(i);
        quotes += Quote(std::u16string(s.begin(), s.end()), u"U", u"1.00");
        if (i < 50)
            firstAnswer += AnswerLine(s, "5.00", "Name " + s);
    }
    // The first batch is answered, then the server is gone.
    ScriptedServer server({firstAnswer});
    Device device(quotes);
    writeFile(device.path(kQuoteFile), Unwritten(quotes));
    Zeb z(device.options(server.server()));
    z.setClock("2026-12-21T14:30:00");
    z.command(40005);
    EXPECT_EQ(server.requests(), 1);
    ASSERT_EQ(z.boxes().size(), 1u);
    EXPECT_EQ(z.boxes()[0].caption, "Error");
    EXPECT_EQ(z.boxes()[0].text, "Could not connect to the quote server, please try again later");
    EXPECT_EQ(z.list().cell(0, "Last $"), "1.00") << "the view is not refreshed";
    EXPECT_EQ(z.title(), "ZEB- 9:05(60)");
    EXPECT_EQ(readFile(device.path(kQuoteFile)), Unwritten(quotes)) << "no file is written";
    EXPECT_TRUE(DataLogRows(z).rows.empty());

    // The first batch's rows were updated in memory: a rebuild shows them.
    z.command(40029);
    z.command(40028);
    ListSnapshot list = z.list();
    ASSERT_EQ(list.rows.size(), 60u);
    EXPECT_EQ(list.cell(0, "Last $"), "5.00");
    EXPECT_EQ(list.cell(49, "Last $"), "5.00");
    EXPECT_EQ(list.cell(50, "Last $"), "1.00");
    Quit(z);
}

// Opens the Internet Refresh dialog, types the minutes and taps the button.
void SetInterval(Zeb& z, const std::string& minutes, int button = IDC_APPLY)
{
    z.command(40024);
    ASSERT_TRUE(DialogOpen(z, "Internet Refresh "));
    EXPECT_EQ(ControlText(z, 1022), "") << "no earlier interval is preset";
    if (!minutes.empty())
        z.type(minutes);
    TapControl(z, button);
    EXPECT_FALSE(DialogOpen(z, "Internet Refresh "));
}

TEST(RefreshTimer, AppliedIntervalRefreshesOnEachTick)
{
    Service service;
    ASSERT_TRUE(service.started()) << QuotedProcess::binary();
    Device device(Quote(u"MSFT", u"U", u"20.00"));
    Zeb z(device.options(service.server()));
    EXPECT_EQ(z.title(), "ZEB- 9:05( 1)");
    z.advance(3600000);
    EXPECT_EQ(z.title(), "ZEB- 9:05( 1)") << "no timer runs after start-up";
    z.setClock("2026-12-21T09:05:00");

    SetInterval(z, "15");
    ASSERT_EQ(z.boxes().size(), 1u);
    EXPECT_EQ(z.boxes()[0].caption, "Information");
    EXPECT_EQ(z.boxes()[0].text, "Stock quotes will refresh every 15 minutes");
    z.advance(899999);
    EXPECT_EQ(z.title(), "ZEB- 9:05( 1)");
    EXPECT_TRUE(service.served().targets.empty());
    z.advance(1);
    EXPECT_EQ(z.title(), "ZEB- 9:20( 1)");
    EXPECT_EQ(z.list().cell(0, "Last $"), "30.25");

    // A tick under an open dialog refreshes too.
    z.command(40025);
    z.advance(900000);
    z.key("Esc");
    EXPECT_EQ(z.title(), "ZEB- 9:35( 1)");
    EXPECT_EQ(DataLogRows(z).rows.size(), 2u);

    // Cancel leaves the timer running; 5 replaces 15.
    SetInterval(z, "2", IDC_CANCEL);
    EXPECT_EQ(z.boxes().size(), 1u);
    SetInterval(z, "5");
    ASSERT_EQ(z.boxes().size(), 2u);
    EXPECT_EQ(z.boxes()[1].text, "Stock quotes will refresh every 5 minutes");
    z.advance(300000);
    EXPECT_EQ(z.title(), "ZEB- 9:40( 1)");

    // Empty and 0 both turn it off, also when it is already off.
    for (const char* off : {"", "0"}) {
        SetInterval(z, off);
        EXPECT_EQ(z.boxes().back().caption, "Information") << "'" << off << "'";
        EXPECT_EQ(z.boxes().back().text, "Automatic refresh of stock quotes has been turned off") << "'" << off << "'";
    }
    EXPECT_EQ(z.boxes().size(), 4u);
    z.advance(3600000);
    EXPECT_EQ(z.title(), "ZEB- 9:40( 1)");
    EXPECT_EQ(DataLogRows(z).rows.size(), 3u);
    Quit(z);
}

// The wall clock stepped back an hour (the end of summer time, a time
// server): the next tick still comes one interval later, stamped with the
// local time the clock now shows.
TEST(RefreshTimer, AWallClockSteppedBackDoesNotStallTheTimer)
{
    Service service;
    ASSERT_TRUE(service.started()) << QuotedProcess::binary();
    Device device(Quote(u"MSFT", u"U", u"20.00"));
    Zeb z(device.options(service.server()));
    SetInterval(z, "15");
    z.setClock("2026-12-21T08:10:00");
    z.advance(900000);
    EXPECT_EQ(z.title(), "ZEB- 8:25( 1)");
    EXPECT_EQ(DataLogRows(z).rows.size(), 1u);
    // And stepped forward a day: no tick before its time.
    z.setClock("2026-12-22T08:25:00");
    z.advance(899999);
    EXPECT_EQ(DataLogRows(z).rows.size(), 1u);
    z.advance(1);
    EXPECT_EQ(z.title(), "ZEB- 8:40( 1)");
    Quit(z);
}

TEST(RefreshTimer, UpDownStaysWithinZeroTo999)
{
    struct Case {
        const char* typed;
        const char* keys;
        const char* message;
    };
    const Case cases[] = {
        {"", "Up Up Up", "Stock quotes will refresh every 3 minutes"},
        {"", "Down", "Automatic refresh of stock quotes has been turned off"},
        {"998", "Up Up", "Stock quotes will refresh every 999 minutes"},
    };
    Device device(Quote(u"MSFT", u"U", u"20.00"));
    Zeb z(device.options("direct"));
    for (const Case& c : cases) {
        z.command(40024);
        if (*c.typed)
            z.type(c.typed);
        z.key(c.keys);
        TapControl(z, IDC_APPLY);
        ASSERT_FALSE(z.boxes().empty()) << c.typed << " " << c.keys;
        EXPECT_EQ(z.boxes().back().text, c.message) << c.typed << " " << c.keys;
    }
    Quit(z);
}

TEST(RefreshTimer, TickDuringAFailingRefreshStartsNoOther)
{
    Device device(Quote(u"MSFT", u"U", u"20.00"));
    Zeb z(device.options("127.0.0.1:" + std::to_string(DeadPort())));
    SetInterval(z, "1");
    ASSERT_EQ(z.boxes().size(), 1u);

    // The error box of the first tick stays open while more ticks arrive.
    z.answer({"hold"});
    z.advance(60000);
    ASSERT_EQ(z.boxes().size(), 2u);
    EXPECT_EQ(z.boxes()[1].text, "Could not connect to the quote server, please try again later");
    for (int tick = 0; tick < 5; tick++)
        z.advance(60000);
    EXPECT_EQ(z.boxes().size(), 2u) << "no refresh starts inside the failing one";

    // Once the box is closed the next tick tries again.
    z.key("Enter");
    z.advance(60000);
    EXPECT_EQ(z.boxes().size(), 3u);
    EXPECT_TRUE(DataLogRows(z).rows.empty());
    Quit(z);
}

// Every message box runs its own loop, also one the test answers: a tick
// that falls due while the program is busy is dispatched under the box that
// comes next, and its refresh runs while the box is still open.
TEST(RefreshTimer, ATickDueWhenABoxOpensRefreshesUnderTheBox)
{
    std::atomic<int> requests{0};
    std::atomic<bool> release{false};
    // The shared scripted server, which can hold a request unanswered.
    zebtest::ScriptedServer server([&](zebtest::Peer& p) {
        while (p.readHead()) {
            if (++requests > 1) {
                p.hold();  // the tick's refresh waits until it is cancelled
                return;
            }
            while (!release)
                if (!p.pause(10))
                    return;
            std::string body = AnswerLine("MSFT", "5.00", "Microsoft");
            p.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        }
    });
    ASSERT_TRUE(server.listening());
    auto waitFor = [&](int n) {
        for (int i = 0; i < 1000 && requests < n; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return requests >= n;
    };
    Device device(Quote(u"MSFT", u"U", u"20.00"));
    Zeb z(device.options(server.server()));
    SetInterval(z, "1");

    // While Refresh Now waits on the server, the minute passes and a
    // command that answers in a box is posted.
    z.send("command 40005");
    ASSERT_TRUE(waitFor(1));
    z.send("clock +60000");
    z.send("command " + std::to_string(IDM_EDIT));
    z.request("ping");  // answered once the two before it are taken
    release = true;

    ASSERT_TRUE(waitFor(2)) << "the tick did not refresh";
    std::string windows;
    for (const std::string& line : z.request("windows"))
        windows += line + "\n";
    EXPECT_NE(windows.find("= msgbox Information"), std::string::npos) << "the box is not open under the tick\n"
                                                                       << windows;
    z.send("key Esc");
    z.settle();
    std::vector<MessageBoxRecord> boxes = z.boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[1].text, "Please select a row and use the pop menu option.");
    EXPECT_EQ(boxes[2].text, "Could not connect to the quote server, please try again later");
    EXPECT_EQ(z.windows().find("msgbox"), std::string::npos) << "both boxes were answered";
    EXPECT_EQ(z.list().cell(0, "Last $"), "5.00") << "the refresh before the box";
    Quit(z);
}

// A proxy value as stored: its type, its size and its text.
struct Stored {
    DWORD type = 0;
    DWORD size = 0;
    std::string text;
};

Stored StoredValue(const std::string& deviceDir, const char16_t* name)
{
    UseDevice(deviceDir);
    Stored s;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, 0, &key) != ERROR_SUCCESS)
        return s;
    BYTE data[256] = {};
    s.size = sizeof data;
    if (RegQueryValueExW(key, name, nullptr, &s.type, data, &s.size) == ERROR_SUCCESS)
        s.text = dev::toUtf8(reinterpret_cast<const char16_t*>(data));
    RegCloseKey(key);
    return s;
}

TEST(ProxyDialog, AppliedValuesAreStoredAndUsedByTheNextRefresh)
{
    // The proxy is the service itself, which takes the whole address in the
    // request line and answers whatever it names; the direct way leads
    // nowhere.
    Service proxy(true);
    ASSERT_TRUE(proxy.started()) << "no free four-digit port";
    const std::string port = std::to_string(proxy.port());
    Device device(Quote(u"MSFT", u"U", u"20.00"));
    const std::string dead = "127.0.0.1:" + std::to_string(DeadPort());
    {
        Zeb z(device.options(dead));
        z.command(40052);
        ASSERT_TRUE(DialogOpen(z, "Set Proxy Server"));
        EXPECT_EQ(ControlText(z, 1074), "");
        // The check box comes first, then the server and the port.
        z.key("Space Tab");
        z.type("127.0.0.1");
        z.key("Tab");
        z.type(port);
        z.key("Enter");
        EXPECT_FALSE(DialogOpen(z, "Set Proxy Server"));

        z.command(40005);
        EXPECT_TRUE(z.boxes().empty()) << z.boxes()[0].text;
        EXPECT_EQ(z.list().cell(0, "Last $"), "30.25");
        Service::Served served = proxy.served();
        ASSERT_EQ(served.targets.size(), 1u);
        EXPECT_EQ(served.targets[0], "http://" + dead + "/d/quotes.csv?s=\"MSFT\"&d=t&f=sperl1c1p2vj1kjd1t1ghnj2")
            << "the proxy is asked for the address the program's host name points at";
        Quit(z);
    }
    const struct {
        const char16_t* name;
        std::string text;
    } stored[] = {{u"Proxy", "127.0.0.1"}, {u"Port", port}, {u"UseProxy", "1"}};
    for (const auto& s : stored) {
        Stored v = StoredValue(device.dir.path(), s.name);
        EXPECT_EQ(v.type, DWORD(REG_SZ)) << s.text;
        EXPECT_EQ(v.text, s.text);
        EXPECT_EQ(v.size, (s.text.size() + 1) * 2) << s.text << ": the text with its terminator";
    }

    {
        // The next start loads them; clearing the box goes direct again.
        Zeb z(device.options(dead));
        z.command(40052);
        EXPECT_EQ(ControlText(z, 1074), "127.0.0.1");
        EXPECT_EQ(ControlText(z, 1024), port);
        z.key("Space Enter");
        z.command(40005);
        ASSERT_EQ(z.boxes().size(), 1u);
        EXPECT_EQ(z.boxes()[0].text, "Could not connect to the quote server, please try again later");
        EXPECT_TRUE(proxy.served().targets.empty());
        Quit(z);
    }
    EXPECT_EQ(StoredValue(device.dir.path(), u"UseProxy").text, "0");
    EXPECT_EQ(StoredValue(device.dir.path(), u"Proxy").text, "127.0.0.1");
    {
        // Stored "0" keeps the proxy off at the next start, values and all.
        Zeb z(device.options(dead));
        z.command(40005);
        ASSERT_EQ(z.boxes().size(), 1u);
        EXPECT_TRUE(proxy.served().targets.empty());
        Quit(z);
    }
}

TEST(ProxyDialog, CancelChangesNothing)
{
    Device device(Quote(u"MSFT", u"U", u"20.00"));
    Zeb z(device.options("direct"));
    z.command(40052);
    z.key("Space Tab");
    z.type("proxy.example");
    TapControl(z, IDC_CANCEL);
    EXPECT_FALSE(DialogOpen(z, "Set Proxy Server"));
    z.command(40052);
    EXPECT_EQ(ControlText(z, 1074), "");
    TapControl(z, IDC_CANCEL);
    Quit(z);
    EXPECT_EQ(StoredValue(device.dir.path(), u"Proxy").type, 0u) << "nothing was written";
}

TEST(DataLogDialog, ListsEachRefreshInSlotOrder)
{
    Service service;
    ASSERT_TRUE(service.started()) << QuotedProcess::binary();
    Device device(Quote(u"MSFT", u"U", u"20.00") + Quote(u"IBM", u"U", u"90.00"));
    Zeb z(device.options(service.server()));

    ListSnapshot empty = DataLogRows(z);
    ASSERT_EQ(empty.columns.size(), 3u);
    const ListColumn columns[] = {{"Date/Time", 120, "left"}, {"Bytes", 60, "right"}, {"Status", 80, "left"}};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(empty.columns[i].header, columns[i].header);
        EXPECT_EQ(empty.columns[i].width, columns[i].width) << columns[i].header;
        EXPECT_EQ(empty.columns[i].format, columns[i].format) << columns[i].header;
    }
    EXPECT_TRUE(empty.rows.empty());

    const char* times[] = {"2026-12-21T09:07:00", "2026-12-22T17:45:00"};
    std::vector<long> bytes;
    for (const char* t : times) {
        z.setClock(t);
        z.command(40005);
        bytes.push_back(service.served().bytes);
    }
    ListSnapshot log = DataLogRows(z);
    ASSERT_EQ(log.rows.size(), 2u);
    EXPECT_EQ(log.rows[0].cells, (std::vector<std::string>{"12/21/2026 - 9:07", std::to_string(bytes[0]), "OK"}));
    EXPECT_EQ(log.rows[1].cells, (std::vector<std::string>{"12/22/2026 - 17:45", std::to_string(bytes[1]), "OK"}));
    EXPECT_EQ(z.title(), "ZEB- 17:45( 2)");
    Quit(z);
}

}  // namespace
