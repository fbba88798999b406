// "Use Proxy Server" with the bundled quote service, through a small real
// forward proxy: the proxy is asked for the address the program's host
// name points at, and a proxy saved without a port is reached on port 80.
#include "support/driver.h"
#include "support/fixtures.h"
#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <string>
#include <vector>

using namespace zebtest;

namespace {

// Sends a request to a loopback address and returns the whole answer,
// read until the server closes; empty when it cannot be reached.
std::string Fetch(const std::string& host, int port, const std::string& request)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return {};
    }
    std::string answer;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buf[4096];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0)
            answer.append(buf, size_t(n));
    }
    close(fd);
    return answer;
}

// A forward HTTP proxy for loopback origins: it takes a request in
// absolute form ("GET http://127.0.0.1:4711/path HTTP/1.1"), passes it on
// in origin form, relays the answer and closes. Anything it cannot reach
// gets an error page, as a proxy's would be.
class ForwardProxy {
public:
    ForwardProxy(const std::string& address, int port) : server_([this](Peer& p) { serve(p); }, address, port) {}
    bool listening() const { return server_.listening(); }
    int port() const { return server_.port(); }
    std::vector<std::string> requestLines()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    void serve(Peer& p)
    {
        if (!p.readHead())
            return;
        std::string head = p.head();
        size_t eol = head.find("\r\n");
        std::string line = head.substr(0, eol);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        }
        const std::string bad =
            "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/html\r\nContent-Length: 28\r\n"
            "Connection: close\r\n\r\n<html>no such host</html>\r\n";
        // "GET http://host:port/path HTTP/1.1"
        size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
        std::string url = sp1 == std::string::npos ? "" : line.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t slash = url.find('/', 7);
        size_t colon = url.find(':', 7);
        if (url.rfind("http://", 0) != 0 || slash == std::string::npos || colon == std::string::npos || colon > slash) {
            p.send(bad);
            return;
        }
        std::string host = url.substr(7, colon - 7);
        int port = std::atoi(url.substr(colon + 1, slash - colon - 1).c_str());
        std::string forwarded = line.substr(0, sp1 + 1) + url.substr(slash) + line.substr(sp2) + "\r\n";
        for (size_t at = eol + 2; at < head.size();) {
            size_t end = head.find("\r\n", at);
            if (end == std::string::npos)
                end = head.size();
            std::string field = head.substr(at, end - at);
            if (field.rfind("Proxy-Connection:", 0) != 0 && field.rfind("Connection:", 0) != 0)
                forwarded += field + "\r\n";
            at = end + 2;
        }
        forwarded += "Connection: close\r\n\r\n";
        std::string answer = host.rfind("127.", 0) == 0 ? Fetch(host, port, forwarded) : "";
        p.send(answer.empty() ? bad : answer);
    }

    ScriptedServer server_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

struct ProxyCase {
    const char* name;
    bool withPort;  // else on port 80, saved without a port
};

void PrintTo(const ProxyCase& c, std::ostream* out) { *out << c.name; }

class ProxyTest : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyTest, RefreshGoesThroughTheProxyToTheBundledService)
{
    const ProxyCase& c = GetParam();
    std::mt19937 random(std::random_device{}());
    std::unique_ptr<ForwardProxy> proxy;
    std::string address = "127.0.0.1";
    for (int attempt = 0; attempt < 40 && !(proxy && proxy->listening()); attempt++) {
        if (c.withPort) {
            proxy = std::make_unique<ForwardProxy>(address, 2000 + int(random() % 8000));
        } else {
            // Port 80 on an address of its own, which no other test uses.
            address = "127." + std::to_string(1 + random() % 250) + "." + std::to_string(random() % 250) + "." +
                      std::to_string(1 + random() % 250);
            proxy = std::make_unique<ForwardProxy>(address, 80);
        }
    }
    if (!proxy->listening())
        GTEST_SKIP() << "no loopback address to listen on for the proxy (port 80 needs the right to bind it)";

    StartedDevice device;
    writeFile(device.path(kQuoteFile), utf16le(u"\uFEFF" + Quote(u"MSFT", u"U", u"20.00")));
    Options o = device.options();
    o.quoteServer = "";  // the bundled service
    Zeb z(o);
    z.command(40052);
    z.key("Space Tab");
    z.type(address);
    z.key("Tab");
    if (c.withPort)
        z.type(std::to_string(proxy->port()));
    z.key("Enter");

    z.command(40005);
    EXPECT_TRUE(z.boxes().empty()) << z.boxes()[0].text;
    EXPECT_EQ(z.list().cell(0, "Company Name"), "Microsoft Corp");
    std::vector<std::string> lines = proxy->requestLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("GET http://127.0.0.1:", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("/d/quotes.csv?s=\"MSFT\"&d=t&f=sperl1c1p2vj1kjd1t1ghnj2 HTTP/1.1"), std::string::npos)
        << lines[0];
    Quit(z);
}

INSTANTIATE_TEST_SUITE_P(UseProxyServer, ProxyTest,
                         ::testing::Values(ProxyCase{"port given", true}, ProxyCase{"no port", false}),
                         [](const ::testing::TestParamInfo<ProxyCase>& info) {
                             return std::string(info.param.withPort ? "PortGiven" : "NoPortMeansPort80");
                         });

}  // namespace
