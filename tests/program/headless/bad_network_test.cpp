// A bad network under the real program: a connection refused, a server
// that never answers, one that drips or cuts its answer or promises more
// than it sends, HTTP errors, and four batches that each take their time.
// Each refresh gives the user control back within the bounds, with the
// failed connection's message, nothing saved and nothing logged; of a cut
// answer the lines that arrived whole are kept. Esc cancels a download
// under way, and the screen meanwhile shows it and follows a resize.
#include "support/driver.h"
#include "support/fixtures.h"
#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zebtest;

namespace {

using Clock = std::chrono::steady_clock;

const char* kFailed = "Error|Could not connect to the quote server, please try again later";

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

std::string Symbol(int i) { return "S" + std::to_string(i); }
// The answer line of a symbol, every field filled, last price 5.00.
std::string Line(const std::string& symbol)
{
    return "\"" + symbol +
           "\",1.00,N/A,N/A,5.00,+0.10,\"+1.00%\",500,N/A,9.00,0.50,\"12/13/2006\",\"8:53am\",0.90,1.10,\"Name " +
           symbol + "\",1000\r\n";
}
std::string Ok(size_t contentLength)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nContent-Length: " + std::to_string(contentLength) + "\r\n\r\n";
}
std::string Error(const std::string& status, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// A watch list of S0, S1, ... at 1.00, on a device that has run once; the
// quote file is marked so that a write would show.
struct Device : StartedDevice {
    explicit Device(int symbols)
    {
        for (int i = 0; i < symbols; i++) {
            std::string s = Symbol(i);
            quotes += Quote(std::u16string(s.begin(), s.end()), u"U", u"1.00");
        }
        writeFile(path(kQuoteFile), Unwritten());
    }
    // A trailing unit no save would write marks the file as the test left it.
    std::string Unwritten() const { return zebtest::Unwritten(quotes); }
    Options options(const std::string& server) const
    {
        Options o = StartedDevice::options();
        o.quoteServer = server;
        return o;
    }
    std::u16string quotes;
};

ListSnapshot DataLog(Zeb& z)
{
    z.command(40025);
    ListSnapshot log = z.list(1042);
    z.key("Esc");
    return log;
}

std::vector<std::string> Boxes(Zeb& z)
{
    std::vector<std::string> out;
    for (const MessageBoxRecord& b : z.boxes())
        out.push_back(b.caption + "|" + b.text);
    return out;
}

// How many leading rows took their answer line, once the list is rebuilt
// from the table in memory; every row took all of its line or none of it,
// and the rows after the first that took none took none either.
int KeptRows(Zeb& z, int symbols)
{
    z.command(40029);
    z.command(40028);
    ListSnapshot list = z.list();
    EXPECT_EQ(int(list.rows.size()), symbols) << "no row is added";
    int kept = 0;
    for (int r = 0; r < int(list.rows.size()); r++) {
        std::string last = list.cell(r, "Last $"), name = list.cell(r, "Company Name");
        bool took = last == "5.00";
        EXPECT_EQ(name, took ? "Name " + Symbol(r) : "*") << "row " << r << " took part of a line";
        EXPECT_EQ(list.cell(r, "Symbol"), Symbol(r));
        if (took) {
            EXPECT_EQ(kept, r) << "row " << r << " took its line after a row that did not";
            kept = r + 1;
        }
    }
    return kept;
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

// The screen once its navigation bar shows a download under way (empty
// when it never does within 5 s).
std::string ScreenWithDownload(Zeb& z)
{
    for (auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until;) {
        std::string screen = z.screen();
        std::vector<std::string> lines = Lines(screen);
        if (!lines.empty() && lines[0].find("Downloading") != std::string::npos)
            return screen;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct BadServer {
    const char* name;
    int symbols;
    Script script;  // none: nothing listens
    int minKept, maxKept;
    double seconds;  // the user has control again within this
};

void PrintTo(const BadServer& c, std::ostream* out) { *out << c.name; }

class BadServerTest : public ::testing::TestWithParam<BadServer> {};

TEST_P(BadServerTest, UserGetsControlAndTheFailureWithWholeLinesKept)
{
    const BadServer& c = GetParam();
    std::unique_ptr<ScriptedServer> server;
    if (c.script)
        server = std::make_unique<ScriptedServer>(c.script);
    Device device(c.symbols);
    Zeb z(device.options(server ? server->server() : "127.0.0.1:" + std::to_string(DeadPort())));
    std::string title = z.title();
    z.setClock("2026-12-21T14:30:00");

    Clock::time_point start = Clock::now();
    z.command(40005);
    double seconds = SecondsSince(start);
    EXPECT_LE(seconds, c.seconds) << "the user waited that long";

    EXPECT_EQ(Boxes(z), std::vector<std::string>{kFailed});
    EXPECT_EQ(z.title(), title) << "the title keeps the last refresh";
    EXPECT_EQ(readFile(device.path(kQuoteFile)), device.Unwritten()) << "no file is written";
    EXPECT_TRUE(DataLog(z).rows.empty()) << "a failed refresh is not logged";
    int kept = KeptRows(z, c.symbols);
    EXPECT_GE(kept, c.minKept);
    EXPECT_LE(kept, c.maxKept);
    Quit(z);
}

const BadServer kBadServers[] = {
    {"refused", 2, nullptr, 0, 0, 5},
    {"silent", 2,
     [](Peer& p) {
         if (p.readHead())
             p.hold();
     },
     0, 0, 13},
    {"drip", 2,
     [](Peer& p) {
         if (!p.readHead())
             return;
         std::string body = Line("S0") + Line("S1");
         if (p.send(Ok(body.size()) + Line("S0")))
             p.drip(Line("S1"), 300);
     },
     1, 1, 23},
    {"closed part-way", 2,
     [](Peer& p) {
         std::string body = Line("S0") + Line("S1");
         if (p.readHead())
             p.send(Ok(body.size()) + body.substr(0, body.size() - 20));
     },
     1, 1, 5},
    {"reset part-way", 2,
     [](Peer& p) {
         std::string body = Line("S0") + Line("S1");
         if (p.readHead() && p.send(Ok(body.size()) + body.substr(0, body.size() - 20)) && p.pause(200))
             p.reset();
     },
     1, 1, 5},
    {"longer length than sent", 2,
     [](Peer& p) {
         std::string body = Line("S0") + Line("S1");
         if (p.readHead() && p.send(Ok(body.size() + 100) + body))
             p.hold();
     },
     2, 2, 23},
    {"HTTP 500 with answer lines", 2,
     [](Peer& p) {
         if (p.readHead())
             p.send(Error("500 Internal Server Error", Line("S0") + Line("S1")));
     },
     0, 0, 5},
    {"HTTP 404 page", 2,
     [](Peer& p) {
         if (p.readHead())
             p.send(Error("404 Not Found",
                          "<html><head><title>404 Not Found</title></head>\r\n"
                          "<body><h1>Not Found</h1></body></html>\r\n"));
     },
     0, 0, 5},
    // Every batch answers within the bounds of one request, slowly: the
    // whole refresh still ends at its own bound, during the third.
    {"four slow batches", 200,
     [](Peer& p) {
         while (p.readHead()) {
             std::vector<std::string> symbols = p.symbols();
             std::string body;
             for (const std::string& s : symbols)
                 body += Line(s);
             if (!p.send(Ok(body.size())))
                 return;
             for (const std::string& s : symbols)
                 if (!p.pause(150) || !p.send(Line(s)))
                     return;
         }
     },
     100, 149, 23},
};

INSTANTIATE_TEST_SUITE_P(Refresh, BadServerTest, ::testing::ValuesIn(kBadServers),
                         [](const ::testing::TestParamInfo<BadServer>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; c++)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

// Esc while the server says nothing and while the body drips, and a tap
// on the note: the screen showed the download, followed a resize, and the
// refresh ends at once as a failed connection, keeping what arrived whole.
TEST(BadNetwork, EscCancelsTheDownloadUnderWay)
{
    struct Case {
        const char* name;
        Script script;
        const char* cancel;  // the user's input, on a screen 100 wide
        int kept;
    };
    const Script silent = [](Peer& p) {
        if (p.readHead())
            p.hold();
    };
    const Case cases[] = {
        {"before the answer", silent, "key Esc", 0},
        {"in the body",
         [](Peer& p) {
             std::string body = Line("S0") + Line("S1");
             if (p.readHead() && p.send(Ok(body.size()) + Line("S0")))
                 p.drip(Line("S1"), 300);
         },
         "key Esc", 1},
        {"by a tap on the note", silent, "tap 95 0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        Device device(2);
        Zeb z(device.options(server.server()));
        std::string title = z.title();

        z.send("command 40005");
        std::string screen = ScreenWithDownload(z);
        ASSERT_FALSE(screen.empty()) << "the screen never showed the download\n" << z.screen();
        std::vector<std::string> lines = Lines(screen);
        EXPECT_EQ(lines[0].rfind(title, 0), 0u) << lines[0];
        EXPECT_NE(screen.find("S1"), std::string::npos) << "the list is still drawn\n" << screen;

        z.send("resize 100 30");
        lines = Lines(z.screen());
        ASSERT_EQ(lines.size(), 30u);
        EXPECT_EQ(lines[0].size(), 100u);
        EXPECT_NE(lines[0].find("Esc cancels"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find_last_not_of(' ') + 1, 100u) << "the note sits at the right\n" << lines[0];

        Clock::time_point pressed = Clock::now();
        z.send(c.cancel);
        z.settle();
        EXPECT_LE(SecondsSince(pressed), 3.0) << "the user waited that long after cancelling";
        EXPECT_EQ(Boxes(z), std::vector<std::string>{kFailed});
        lines = Lines(z.screen());
        EXPECT_EQ(lines[0].find("Downloading"), std::string::npos) << lines[0];
        EXPECT_NE(lines[28].find("View") + lines[29].find("View"), 2 * std::string::npos)
            << "the program's windows followed the resize\n"
            << z.screen();
        EXPECT_EQ(readFile(device.path(kQuoteFile)), device.Unwritten());
        EXPECT_TRUE(DataLog(z).rows.empty());
        EXPECT_EQ(KeptRows(z, 2), c.kept);
        Quit(z);
    }
}

}  // namespace
