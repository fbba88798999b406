// Answers of odd shape and symbols no request can carry, against the real
// program over loopback: a blank line, symbols with a space, a tab, a byte
// above ASCII or a quote store nothing and move no values; a row that a
// file already holds with such a symbol is left out of the request; and
// every refresh after them still works, after a restart too.
#include "support/driver.h"
#include "support/fixtures.h"
#include "support/quoted_process.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using namespace zebtest;

namespace {

struct Device : StartedDevice {
    explicit Device(const std::u16string& quotes) { writeFile(path(kQuoteFile), utf16le(u"\uFEFF" + quotes)); }
    Options options(const std::string& server) const
    {
        Options o = StartedDevice::options();
        o.quoteServer = server;
        return o;
    }
};

std::string AnswerLine(const std::string& symbol, const std::string& last)
{
    return "\"" + symbol + "\",1.00,N/A,N/A," + last +
           ",+0.10,\"+1.00%\",500,N/A,9.00,0.50,\"12/13/2006\",\"8:53am\",0.90,1.10,\"" + symbol + " Co\",1000\r\n";
}

// The records of a data file as symbol and last price, in file order.
std::vector<std::string> SymbolsAndPrices(const std::string& file)
{
    std::vector<std::string> out;
    std::string text = fromUtf16le(file);
    if (text.rfind("\uFEFF", 0) == 0)
        text.erase(0, 3);
    size_t start = 0;
    for (size_t end; (end = text.find('#', start)) != std::string::npos; start = end + 1) {
        std::vector<std::string> fields;
        std::istringstream record(text.substr(start, end - start));
        for (std::string field; std::getline(record, field, ',');)
            fields.push_back(field);
        out.push_back(fields[0] + " " + (fields.size() > 6 ? fields[6] : "?"));
    }
    return out;
}

std::vector<std::string> Boxes(Zeb& z)
{
    std::vector<std::string> out;
    for (const MessageBoxRecord& b : z.boxes())
        out.push_back(b.caption + ": " + b.text);
    return out;
}

// A request the service takes: a plain request line, and a list of
// symbols none of which is empty or holds a byte the service refuses.
bool WellFormed(const Peer& p)
{
    const std::string& head = p.head();
    std::string line = head.substr(0, head.find("\r\n"));
    std::istringstream words(line);
    std::string method, target, version, more;
    if (!(words >> method >> target >> version) || (words >> more) || version != "HTTP/1.1")
        return false;
    std::vector<std::string> symbols = p.symbols();
    if (symbols.empty())
        return false;
    for (const std::string& s : symbols) {
        if (s.empty())
            return false;
        for (unsigned char c : s)
            if (c <= 0x20 || c >= 0x7F || c == '"')
                return false;
    }
    return true;
}

// The first answer is odd in every way the test names; later ones answer
// each symbol asked for at the given price. A request the service would
// refuse is refused as it would (400).
TEST(OddAnswers, NoOddLineStopsTheRefreshesAfterIt)
{
    std::atomic<int> answered{0};
    std::atomic<int> refused{0};
    std::mutex lock;
    std::vector<std::string> asked;  // the symbols of each request
    const std::string odd = AnswerLine("MSFT", "30.25") + "\r\n" + AnswerLine("IBM", "95.50") +
                            AnswerLine("NEW CO", "1") + AnswerLine("TAB\tX", "2") + AnswerLine("\xC9X", "3") +
                            AnswerLine("Q\x7F", "4") + "\"\",1,2,3\r\n" + "\n" + AnswerLine("IBM", "95.50");
    ScriptedServer server([&](Peer& p) {
        while (p.readHead()) {
            std::string body;
            if (!WellFormed(p)) {
                refused++;
                p.send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                continue;
            }
            std::string symbols;
            for (const std::string& s : p.symbols()) {
                symbols += (symbols.empty() ? "" : ",") + s;
                body += AnswerLine(s, "31.00");
            }
            {
                std::lock_guard<std::mutex> g(lock);
                asked.push_back(symbols);
            }
            if (answered++ == 0)
                body = odd;
            p.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        }
    });
    ASSERT_TRUE(server.listening());
    Device device(Quote(u"MSFT", u"U", u"20.00") + Quote(u"IBM", u"U", u"90.00"));
    {
        Zeb z(device.options(server.server()));
        z.command(40005);
        EXPECT_TRUE(Boxes(z).empty()) << Boxes(z)[0];
        EXPECT_EQ(SymbolsAndPrices(readFile(device.path(kQuoteFile))),
                  (std::vector<std::string>{"MSFT 30.25", "IBM 95.50"}))
            << "no row for an odd line, and no values moved";
        z.command(40005);
        EXPECT_TRUE(Boxes(z).empty()) << Boxes(z)[0];
        EXPECT_EQ(SymbolsAndPrices(readFile(device.path(kQuoteFile))),
                  (std::vector<std::string>{"MSFT 31.00", "IBM 31.00"}));
        Quit(z);
    }
    Zeb again(device.options(server.server()));
    again.command(40005);
    EXPECT_TRUE(Boxes(again).empty()) << Boxes(again)[0];
    Quit(again);
    EXPECT_EQ(refused, 0);
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(asked, (std::vector<std::string>{"MSFT,IBM", "MSFT,IBM", "MSFT,IBM"}));
}

// Rows whose symbols a request cannot carry, as a file may hold them: the
// refresh asks for the others only (for none, it asks nothing), and the
// rows stay as they are, also through a restart.
TEST(OddAnswers, RowsNoRequestCanCarryAreLeftOutOfIt)
{
    QuotedProcess service;
    ASSERT_TRUE(service.start({"--port", "0", "--seed", "3", "--verbose"})) << QuotedProcess::binary();
    const std::string server = "127.0.0.1:" + std::to_string(service.port());
    const std::u16string odd = Quote(u"NEW CO", u"U", u"1") + Quote(u"A\nB", u"U", u"2") +
                               Quote(u"X\"Y", u"U", u"3") + Quote(u"\u00C9T", u"U", u"4");
    struct Case {
        const char* name;
        std::u16string quotes;
        const char* target;  // of the request, or "" for none
    };
    const Case cases[] = {
        {"among others", Quote(u"MSFT", u"U", u"20.00") + odd + Quote(u"RY", u"T", u"45.00"),
         "/d/quotes.csv?s=\"MSFT,RY.TO\"&d=t&f=sperl1c1p2vj1kjd1t1ghnj2"},
        {"alone", odd, ""},
    };
    for (const Case& c : cases) {
        Device device(c.quotes);
        for (int run = 0; run < 2; run++) {
            Zeb z(device.options(server));
            z.command(40005);
            EXPECT_TRUE(Boxes(z).empty()) << c.name << ", run " << run << ": " << Boxes(z)[0];
            std::vector<std::string> rows = SymbolsAndPrices(readFile(device.path(kQuoteFile)));
            ASSERT_EQ(rows.size(), c.quotes.size() > odd.size() ? 6u : 4u) << c.name;
            size_t first = c.quotes.size() > odd.size() ? 1 : 0;
            EXPECT_EQ(std::vector<std::string>(rows.begin() + long(first), rows.begin() + long(first) + 4),
                      (std::vector<std::string>{"NEW CO 1", "A\nB 2", "X\"Y 3", "\u00C9T 4"}))
                << c.name;
            if (first) {
                EXPECT_NE(rows[0], "MSFT 20.00") << "the others are priced";
            }
            Quit(z);
        }
        std::string log = service.readAll(true, 300);
        std::vector<std::string> targets;
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("zeb-quoted: GET ", 0) == 0)
                targets.push_back(line.substr(16, line.rfind(" -> ") - 16));
        std::vector<std::string> expected;
        if (*c.target)
            expected = {c.target, c.target};
        EXPECT_EQ(targets, expected) << c.name << "\n" << log;
    }
    EXPECT_EQ(service.stop(), 0);
}

}  // namespace
