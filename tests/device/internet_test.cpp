// The device's internet calls over loopback: what goes on the wire, one
// connection for every request of a connection handle, the network map
// and the proxy, bounded answers and time-outs, and the bundled service.
#include "core.h"
#include "quote_service.h"
#include "services.h"
#include "winapi.h"

#include "support/quoted_process.h"
#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A small HTTP/1.1 server on a loopback port: counts connections, records
// each request head, answers every request with a body of the given size
// and keeps the connection. Silent, it accepts and never answers.
class LoopbackServer {
public:
    // The address leaves its port at zero, so the system picks a free one and getsockname reads it
    // back into port_. The thread starts last because run() uses the listener, and because port()
    // is read without a lock and so must be final by then.
    LoopbackServer(size_t bodySize, bool silent = false) : bodySize_(bodySize), silent_(silent)
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 16);
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // run() looks at stop_ at the top of its loop and its poll waits at most 20 ms, so an idle
    // thread ends soon after the flag is set. The join comes before the closing because until then
    // the thread still uses listener_ and adds to open_, which has no lock.
    ~LoopbackServer()
    {
        stop_ = true;
        thread_.join();
        close(listener_);
        for (int fd : open_)
            close(fd);
    }
    int port() const { return port_; }
    int connections() const { return connections_; }
    // Returns a copy made under the lock, since the server thread may append a head while the test
    // looks at the list.
    std::vector<std::string> heads()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return heads_;
    }

private:
    // One thread serves the listener and the clients through poll. Bytes collect per client until
    // a blank line ends a request head; the head is then recorded and answered before the next one
    // of that client is looked at.
    void run()
    {
        std::vector<std::pair<int, std::string>> clients;
        while (!stop_) {
            // The list is rebuilt on each round: entry 0 is the listener and entry i belongs to
            // clients[i - 1]. The loop over the clients relies on that offset.
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (auto& c : clients)
                fds.push_back({c.first, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    connections_++;
                    clients.emplace_back(fd, std::string());
                    // The descriptor stays listed here after its client has gone and is closed in
                    // the destructor, so its number is not given to a later connection while the
                    // server runs.
                    open_.push_back(fd);
                }
            }
            // The bound is fds, not clients: a client accepted a moment ago is already in clients
            // but has no poll entry until the next round.
            for (size_t i = 1; i < fds.size(); i++) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                auto& [fd, pending] = clients[i - 1];
                char buf[4096];
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                // End of stream and errors are treated alike. fd refers into clients, so -1 marks
                // the entry there; erasing it at this point would shift the later clients away
                // from their poll entries.
                if (n <= 0) {
                    shutdown(fd, SHUT_RDWR);
                    fd = -1;
                    continue;
                }
                pending.append(buf, size_t(n));
                size_t end;
                // A single recv can bring part of a head or several heads, so the loop answers as
                // many as are complete and leaves the rest in pending. A silent server skips it
                // and just lets the bytes pile up.
                while (!silent_ && (end = pending.find("\r\n\r\n")) != std::string::npos) {
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        // The stored head lacks the CRLF of its last header line, so a search for
                        // a header with "\r\n" on both sides succeeds only when another header
                        // follows it.
                        heads_.push_back(pending.substr(0, end));
                    }
                    pending.erase(0, end + 4);
                    std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bodySize_) +
                                        "\r\nContent-Type: text/csv\r\n\r\n" + std::string(bodySize_, 'x');
                    // The accepted socket is blocking, so a body larger than the socket buffers
                    // waits here until the client reads. MSG_NOSIGNAL makes a write to a closed
                    // connection an error instead of a SIGPIPE that would end the test program.
                    send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                }
            }
            std::erase_if(clients, [](const auto& c) { return c.first < 0; });
        }
    }

    size_t bodySize_;
    bool silent_;
    int listener_ = -1;
    int port_ = 0;
    // Counted on the server thread and read by the test without the mutex, hence atomic.
    std::atomic<int> connections_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> heads_;
    std::vector<int> open_;
    std::thread thread_;
};

// The name the program asks for. The tests map it to a loopback port through quoteServer, yet a
// direct request still carries it in its Host header.
const char16_t kHost[] = u"quotes.zeb.example";
// The double quotes and the carets stand unescaped on purpose: tests compare the request line on
// the wire with this very text, so escaping on the way out would fail them.
const char kTarget[] = "/d/quotes.csv?s=\"MSFT,^DJI,RY.TO\"&d=t&f=sperl1c1p2vj1kjd1t1ghnj2";

// Restores the device's network configuration after each test.
class InternetTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = dev::config(); }
    // GoogleTest runs this also after an ASSERT has left the test early, so a mapping set by a
    // failed test does not reach the next one.
    void TearDown() override { dev::config() = saved_; }

    struct Result {
        BOOL sent = FALSE;
        std::string body;
        // The byte count of each read that returned data, in order; it shows how the body was
        // divided among the reads.
        std::vector<DWORD> pieces;
    };

    // One GET on a connection handle, read the way the refresh reads.
    static Result Get(HINTERNET connection, const std::string& target)
    {
        // Widens byte by byte, which is correct for ASCII targets such as those used here.
        std::u16string wide(target.begin(), target.end());
        HINTERNET request = HttpOpenRequestW(connection, u"GET", wide.c_str(), nullptr, nullptr, nullptr,
                                             INTERNET_FLAG_NO_CACHE_WRITE, 0);
        Result r;
        if (!request)
            return r;
        r.sent = HttpSendRequestW(request, nullptr, 0, nullptr, 0);
        char buf[4096];
        DWORD n = 0;
        // The loop ends on a successful read of zero bytes, the end of the body, or on a failed
        // read. Result does not tell the two apart, so tests that need the difference read by
        // themselves. After a failed send nothing is read.
        while (r.sent && InternetReadFile(request, buf, sizeof buf, &n) && n > 0) {
            r.body.append(buf, n);
            r.pieces.push_back(n);
        }
        InternetCloseHandle(request);
        return r;
    }

    dev::Config saved_;
};

// Three requests go through one connection handle, and the server's own counts and recorded heads
// are then compared with what was asked.
TEST_F(InternetTest, RequestsGoOutAsBuiltOnOneConnection)
{
    LoopbackServer server(10000);
    dev::config().quoteServer = "127.0.0.1:" + std::to_string(server.port());
    HINTERNET internet = InternetOpenW(u"IE6", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(internet, nullptr);
    HINTERNET connection = InternetConnectW(internet, kHost, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    ASSERT_NE(connection, nullptr);

    for (int i = 0; i < 3; i++) {
        Result r = Get(connection, kTarget);
        ASSERT_TRUE(r.sent) << "request " << i;
        EXPECT_EQ(r.body, std::string(10000, 'x'));
        // 10000 bytes through a buffer of 4096 make two full reads and a rest: 4096 + 4096 + 1808.
        // A read that returned early with a partly filled buffer would change this list.
        EXPECT_EQ(r.pieces, (std::vector<DWORD>{4096, 4096, 1808})) << "request " << i;
    }
    InternetCloseHandle(connection);
    InternetCloseHandle(internet);

    EXPECT_EQ(server.connections(), 1);
    std::vector<std::string> heads = server.heads();
    ASSERT_EQ(heads.size(), 3u);
    for (const std::string& head : heads) {
        // The whole first line is compared, so a change to the method, the target or the version
        // shows up.
        EXPECT_EQ(head.substr(0, head.find("\r\n")), std::string("GET ") + kTarget + " HTTP/1.1");
        EXPECT_NE(head.find("\r\nHost: quotes.zeb.example\r\n"), std::string::npos) << head;
        EXPECT_NE(head.find("\r\nUser-Agent: IE6"), std::string::npos) << head;
    }
}

// The environment's proxy never applies; a proxy of the program's own
// settings gets the whole address in its request line: the mapped one,
// or without a map the program's host name.
TEST_F(InternetTest, ProxyOnlyWhenTheProgramSaysSo)
{
    LoopbackServer server(5);
    // A request that followed one of these variables would go to port 9 and be absent from the
    // heads the server recorded, which are counted at the end.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        setenv(name, "http://127.0.0.1:9", 1);
    dev::config().quoteServer = "127.0.0.1:" + std::to_string(server.port());
    HINTERNET internet = InternetOpenW(u"IE6", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectW(internet, kHost, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    EXPECT_TRUE(Get(connection, kTarget).sent);
    InternetCloseHandle(connection);
    InternetCloseHandle(internet);
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);

    // The scheme is in capitals, so the test also covers that the proxy's address is accepted
    // whatever the case of "http".
    std::u16string proxy = u"HTTP://127.0.0.1:";
    for (char c : std::to_string(server.port()))
        proxy += char16_t(c);
    // The same loopback server now plays the proxy. It answers without looking at the request
    // line, so both requests succeed and the differing addresses can be read from the heads
    // afterwards.
    for (const char* map : {"127.0.0.1:9", "direct"}) {
        dev::config().quoteServer = map;
        internet = InternetOpenW(u"IE6", INTERNET_OPEN_TYPE_PROXY, proxy.c_str(), nullptr, 0);
        connection = InternetConnectW(internet, kHost, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        EXPECT_TRUE(Get(connection, kTarget).sent) << map;
        InternetCloseHandle(connection);
        InternetCloseHandle(internet);
    }

    std::vector<std::string> heads = server.heads();
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_EQ(heads[0].substr(0, heads[0].find("\r\n")), std::string("GET ") + kTarget + " HTTP/1.1");
    EXPECT_EQ(heads[1].substr(0, heads[1].find("\r\n")), std::string("GET http://127.0.0.1:9") + kTarget + " HTTP/1.1");
    // With a map in force, the Host header sent to the proxy names the mapped address too, in step
    // with the request line.
    EXPECT_NE(heads[1].find("\r\nHost: 127.0.0.1:9\r\n"), std::string::npos) << heads[1];
    EXPECT_EQ(heads[2].substr(0, heads[2].find("\r\n")),
              std::string("GET http://quotes.zeb.example") + kTarget + " HTTP/1.1");
}

// An answer longer than the device holds unread at a time arrives whole
// to a reader that keeps reading.
TEST_F(InternetTest, LongAnswerArrivesWholeAndHandlesAreChecked)
{
    LoopbackServer server(2000000);
    dev::config().quoteServer = "127.0.0.1:" + std::to_string(server.port());
    HINTERNET internet = InternetOpenW(u"IE6", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    // Port 0 is passed here where other tests pass 80; the request still arrives, as the mapped
    // address carries its own port.
    HINTERNET connection = InternetConnectW(internet, kHost, 0, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    Result r = Get(connection, "/big");
    EXPECT_TRUE(r.sent);
    EXPECT_EQ(r.body, std::string(2000000, 'x'));

    // Handles of the wrong kind, unsent or closed requests are refused.
    char buf[16];
    // A value no successful path would leave behind: the zero checked below proves that the
    // refused read wrote the count.
    DWORD n = 99;
    HINTERNET request = HttpOpenRequestW(connection, u"GET", u"/x", nullptr, nullptr, nullptr, 0, 0);
    EXPECT_FALSE(InternetReadFile(request, buf, sizeof buf, &n)) << "not sent yet";
    EXPECT_EQ(n, 0u);
    // A connection handle where a request is expected; the next two calls likewise pass a handle
    // from the wrong level, an internet handle for a request and a connection handle for a
    // connection.
    EXPECT_FALSE(HttpSendRequestW(connection, nullptr, 0, nullptr, 0));
    EXPECT_EQ(HttpOpenRequestW(internet, u"GET", u"/x", nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(InternetConnectW(connection, kHost, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0), nullptr);
    EXPECT_TRUE(InternetCloseHandle(request));
    // The closed handle must stay recognisable as closed: a second close and a read both return
    // FALSE.
    EXPECT_FALSE(InternetCloseHandle(request));
    EXPECT_FALSE(InternetReadFile(request, buf, sizeof buf, &n));
    EXPECT_FALSE(InternetCloseHandle(nullptr));
    InternetCloseHandle(connection);
    InternetCloseHandle(internet);
}

// A server that takes the connection and never answers ends the send at
// the bound of an answer's head instead of hanging the program.
TEST_F(InternetTest, SilentServerDoesNotHang)
{
    LoopbackServer server(0, true);
    dev::config().quoteServer = "127.0.0.1:" + std::to_string(server.port());
    HINTERNET internet = InternetOpenW(u"IE6", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectW(internet, kHost, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    auto start = std::chrono::steady_clock::now();
    Result r = Get(connection, kTarget);
    // The cast drops fractions, so a wait of 30.9 seconds still counts as 30 and passes the bound
    // below.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(r.sent);
    EXPECT_LE(seconds, 30);
    // One connection shows that the time-out struck while waiting for the answer, after
    // connecting, and that the request was not repeated on a second connection.
    EXPECT_EQ(server.connections(), 1);
    InternetCloseHandle(connection);
    InternetCloseHandle(internet);
}

// The length is the one announced, not that of a body passed in, so a caller can promise more
// bytes than it sends and so stage a cut transfer.
std::string Head(const std::string& status, size_t contentLength)
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(contentLength) + "\r\n\r\n";
}

// Only a 2xx answer is sent; any other is a failed send whose body (an
// error page) can never be read.
TEST_F(InternetTest, AnswerThatIsNot2xxIsAFailedSend)
{
    struct Case {
        const char* head;
        bool sent;
        std::string body;
    };
    // Among the accepted answers, 204 has no body and 100 is an interim head that must be skipped
    // to reach the 200 behind it. The 301 is not followed but fails like the errors, and the
    // HTTP/1.0 answer carries no length.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n", true, "x,y\n"},
        {"HTTP/1.1 203 Non-Authoritative Information\r\nContent-Length: 4\r\n\r\n", true, "x,y\n"},
        {"HTTP/1.1 204 No Content\r\n\r\n", true, ""},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n", true, "x,y\n"},
        {"HTTP/1.1 301 Moved Permanently\r\nLocation: /elsewhere\r\nContent-Length: 4\r\n\r\n", false, ""},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\n", false, ""},
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\n", false, ""},
        {"HTTP/1.0 502 Bad Gateway\r\nContent-Type: text/html\r\n\r\n", false, ""},
    };
    for (const Case& c : cases) {
        const std::string head = c.head;
        // Recognises the one case without a body by its status digits; no other head in the table
        // contains "204".
        const bool hasBody = head.find("204") == std::string::npos;
        // The script captures head and hasBody by reference. The server is declared after them and
        // so destroyed before them at the end of each pass.
        zebtest::ScriptedServer server([&](zebtest::Peer& p) {
            if (p.readHead())
                p.send(head + (hasBody ? "x,y\n" : ""));
        });
        dev::config().quoteServer = server.server();
        HINTERNET internet = InternetOpenW(u"IE6", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        HINTERNET connection = InternetConnectW(internet, kHost, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        HINTERNET request = HttpOpenRequestW(connection, u"GET", u"/d/quotes.csv", nullptr, nullptr, nullptr, 0, 0);
        BOOL sent = HttpSendRequestW(request, nullptr, 0, nullptr, 0);
        EXPECT_EQ(sent, c.sent ? TRUE : FALSE) << head;
        char buf[64];
        DWORD n = 0;
        std::string body;
        // The read is tried after a failed send as well, which Get would skip: the body must then
        // stay empty although the server did send "x,y\n".
        while (InternetReadFile(request, buf, sizeof buf, &n) && n > 0)
            body.append(buf, n);
        EXPECT_EQ(body, c.body) << head;
        InternetCloseHandle(request);
        InternetCloseHandle(connection);
        InternetCloseHandle(internet);
        std::string diagnostics = dev::takeDiagnostics();
        if (!c.sent) {
            // "HTTP/1.1 " is nine characters long, so the three from position 9 are the status,
            // for instance 404.
            EXPECT_NE(diagnostics.find("failed: HTTP status " + head.substr(9, 3)), std::string::npos) << diagnostics;
        }
    }
}

// The read hands over each part of the body as it arrives; when the
// transfer is cut, what arrived and then a failed read.
TEST_F(InternetTest, BodyArrivesAsItComesAndACutFailsTheReadAfterIt)
{
    // Complete sends the missing half, Closed ends the script with three of the six bytes unsent,
    // and Reset breaks the connection off.
    enum class End { Complete, Closed, Reset };
    for (End end : {End::Complete, End::Closed, End::Reset}) {
        std::atomic<bool> more{false};
        zebtest::ScriptedServer server([&](zebtest::Peer& p) {
            if (!p.readHead() || !p.send(Head("200 OK", 6) + "abc"))
                return;
            // The second half is held back until the test has read the first. A read that waited
            // for the whole body could not return "abc" here.
            while (!more && p.pause(10)) {
            }
            if (end == End::Complete)
                p.send("def");
            else if (end == End::Reset)
                p.reset();
        });
        dev::config().quoteServer = server.server();
        HINTERNET internet = InternetOpenW(u"IE6", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        HINTERNET connection = InternetConnectW(internet, kHost, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        HINTERNET request = HttpOpenRequestW(connection, u"GET", u"/d/quotes.csv", nullptr, nullptr, nullptr, 0, 0);
        ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
        char buf[64];
        DWORD n = 0;
        ASSERT_TRUE(InternetReadFile(request, buf, sizeof buf, &n));
        EXPECT_EQ(std::string(buf, n), "abc") << "the first part, before the server sends the rest";
        more = true;
        std::string rest;
        BOOL ok;
        // ok is declared outside the loop because its last value is the point: a finished body
        // ends with TRUE and zero bytes, a cut one with FALSE.
        while ((ok = InternetReadFile(request, buf, sizeof buf, &n)) && n > 0)
            rest.append(buf, n);
        EXPECT_EQ(rest, end == End::Complete ? "def" : "");
        EXPECT_EQ(ok, end == End::Complete ? TRUE : FALSE);
        InternetCloseHandle(request);
        InternetCloseHandle(connection);
        InternetCloseHandle(internet);
        dev::takeDiagnostics();
    }
}

// A backend whose user presses Esc once the device has waited a while.
class EscBackend : public dev::Backend {
public:
    // Not the path under test: the transfer is expected to look at the input through poll, and the
    // count of polls is checked.
    dev::Event wait(int) override { return dev::Event{dev::EventKind::Quit}; }
    // The first nine calls return an empty event; the tenth and those after it return Esc.
    dev::Event poll(int) override
    {
        if (++polls_ < 10)
            return {};
        dev::Event e{dev::EventKind::Key};
        e.key = dev::KeyEscape;
        return e;
    }
    int polls() const { return polls_; }

private:
    int polls_ = 0;
};

// Esc cancels the transfer under way and every later one of the same
// internet handle, which then fail at once without a connection.
TEST_F(InternetTest, EscCancelsEveryTransferOfTheInternetHandle)
{
    LoopbackServer server(0, true);
    dev::config().quoteServer = "127.0.0.1:" + std::to_string(server.port());
    auto owned = std::make_unique<EscBackend>();
    // The backend is handed over to the device, so this plain pointer must not be used after
    // setBackend(nullptr) further down.
    EscBackend* backend = owned.get();
    dev::setBackend(std::move(owned));
    HINTERNET internet = InternetOpenW(u"IE6", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectW(internet, kHost, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Get(connection, kTarget).sent);
    // Far below the 30 seconds allowed for a silent server, so a time-out cannot pass for a
    // cancellation.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // Exactly ten: the tenth poll delivers Esc, and the transfer must not poll again after it.
    EXPECT_EQ(backend->polls(), 10) << "the wait looked at the input until Esc";
    // A fresh connection handle under the same internet handle shows that the cancellation belongs
    // to the internet handle, not to the connection or the request.
    HINTERNET second = InternetConnectW(internet, kHost, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    EXPECT_FALSE(Get(second, kTarget).sent);
    EXPECT_EQ(server.connections(), 1) << "nothing more goes out after Esc";
    InternetCloseHandle(second);
    InternetCloseHandle(connection);
    InternetCloseHandle(internet);
    dev::setBackend(nullptr);
    EXPECT_NE(dev::takeDiagnostics().find("failed: cancelled"), std::string::npos);
}

// One refresh after another: each opens and closes its own internet and
// connection handles, and all go over the one connection the device keeps.
TEST_F(InternetTest, TheConnectionIsKeptFromOneInternetHandleToTheNext)
{
    LoopbackServer server(100);
    dev::config().quoteServer = "127.0.0.1:" + std::to_string(server.port());
    for (int i = 0; i < 3; i++) {
        HINTERNET internet = InternetOpenW(u"IE6", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        HINTERNET connection = InternetConnectW(internet, kHost, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        Result r = Get(connection, kTarget);
        EXPECT_TRUE(r.sent) << "refresh " << i;
        EXPECT_EQ(r.body, std::string(100, 'x'));
        InternetCloseHandle(connection);
        InternetCloseHandle(internet);
    }
    // Closing the connection and internet handles on each pass must therefore leave the socket
    // itself open for reuse.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.heads().size(), 3u);
}

// A kept connection the server closes on the next request, before a byte
// of its answer: the request goes again once, on a new connection, and
// fails as any other when that one fails too.
TEST_F(InternetTest, AKeptConnectionThatFailsBeforeAnsweringIsTriedOnceOnANewOne)
{
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    for (bool newOneAnswers : {true, false}) {
        SCOPED_TRACE(newOneAnswers ? "the new one answers" : "the new one fails too");
        std::atomic<int> connections{0}, requests{0};
        zebtest::ScriptedServer server([&](zebtest::Peer& peer) {
            int n = ++connections;
            // The chain answers one request, then reads a second and returns without a byte of
            // answer. The increments never yield zero, so they do not break the && chain.
            if (n == 1) {
                // The first refresh is answered, the next one met by a close.
                if (peer.readHead() && ++requests && peer.send(answer) && peer.readHead())
                    ++requests;
                return;
            }
            // On a later connection a request is counted before the script decides whether to
            // answer, so a failed repeat still shows in the total.
            while (peer.readHead()) {
                ++requests;
                if (!newOneAnswers || !peer.send(answer))
                    return;
            }
        });
        ASSERT_TRUE(server.listening());
        dev::config().quoteServer = server.server();
        Result results[2];
        for (Result& r : results) {
            HINTERNET internet = InternetOpenW(u"IE6", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
            HINTERNET connection = InternetConnectW(internet, kHost, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
            r = Get(connection, kTarget);
            InternetCloseHandle(connection);
            InternetCloseHandle(internet);
        }
        EXPECT_TRUE(results[0].sent);
        EXPECT_EQ(results[0].body, "ok");
        EXPECT_EQ(bool(results[1].sent), newOneAnswers);
        EXPECT_EQ(results[1].body, newOneAnswers ? "ok" : "");
        EXPECT_EQ(connections.load(), 2);
        // One answered request, one met by the close and one repeat make three, on two
        // connections, whether or not the repeat is answered.
        EXPECT_EQ(requests.load(), 3) << "sent again more than once, or not at all";
    }
}

// Another service, or a proxy set, starts anew: the connection kept to
// the one before is closed, not left open beside the new one.
TEST_F(InternetTest, AChangeOfServiceOrProxyDropsTheKeptConnection)
{
    std::atomic<int> closed{0};
    // The loop runs until the client's side ends the connection, so closed counts finished
    // connections. Both servers share the counter, which makes the expected totals below
    // cumulative.
    auto keepAlive = [&](zebtest::Peer& peer) {
        while (peer.readHead() && peer.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")) {
        }
        ++closed;
    };
    zebtest::ScriptedServer first(keepAlive), second(keepAlive);
    ASSERT_TRUE(first.listening() && second.listening());
    // One complete refresh with its own handles; a null proxy means a direct connection.
    auto refresh = [&](const std::string& map, const char16_t* proxy) {
        dev::config().quoteServer = map;
        HINTERNET internet =
            InternetOpenW(u"IE6", proxy ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_DIRECT, proxy, nullptr, 0);
        HINTERNET connection = InternetConnectW(internet, kHost, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        Result r = Get(connection, kTarget);
        InternetCloseHandle(connection);
        InternetCloseHandle(internet);
        return r.sent;
    };
    // Waits up to 300 times 10 ms, about three seconds, because the close is noticed on a server's
    // thread some time after the client's call. With 0 it returns the present count at once.
    auto waitClosed = [&](int count) {
        for (int i = 0; i < 300 && closed < count; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return closed.load();
    };
    ASSERT_TRUE(refresh(first.server(), nullptr));
    ASSERT_TRUE(refresh(first.server(), nullptr));
    EXPECT_EQ(waitClosed(0), 0) << "the same service dropped its connection";
    ASSERT_TRUE(refresh(second.server(), nullptr));
    EXPECT_EQ(waitClosed(1), 1) << "the first service's connection is still open";
    // The first server now serves as proxy while the map still names the second, so the proxy is
    // the one thing that changed.
    std::u16string proxy = u"127.0.0.1:" + std::u16string(dev::fromUtf8(std::to_string(first.port())));
    ASSERT_TRUE(refresh(second.server(), proxy.c_str()));
    EXPECT_EQ(waitClosed(2), 2) << "the direct connection is still open beside the proxy's";
    dev::config().quoteServer = "127.0.0.1:9";
    // No request is made here: opening and closing an internet handle under the new setting must
    // be enough to drop the kept connection.
    HINTERNET internet = InternetOpenW(u"IE6", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    InternetCloseHandle(internet);
    EXPECT_EQ(waitClosed(3), 3) << "the proxy's connection is still open";
}

TEST_F(InternetTest, RealServiceServesEveryRequestOnOneConnection)
{
    zebtest::QuotedProcess service;
    ASSERT_TRUE(service.start({"--port", "0", "--verbose"})) << zebtest::QuotedProcess::binary();
    dev::config().quoteServer = "127.0.0.1:" + std::to_string(service.port());
    HINTERNET internet = InternetOpenW(u"IE6", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectW(internet, kHost, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    // Unlike the scripted servers, the real service parses these targets, so the raw quotes and
    // the separating commas must reach it intact.
    const std::string targets[] = {kTarget, "/d/quotes.csv?s=\"IBM\"&d=t&f=sl1", "/d/quotes.csv?s=\"BP.L,KO\"&f=sn"};
    const char* expect[] = {"\"^DJI\",", "\"IBM\",", "\"KO\",\"Coca-Cola Co\"\r\n"};
    for (int i = 0; i < 3; i++) {
        Result r = Get(connection, targets[i]);
        EXPECT_TRUE(r.sent);
        EXPECT_NE(r.body.find(expect[i]), std::string::npos) << r.body;
    }
    InternetCloseHandle(connection);
    InternetCloseHandle(internet);
    // The service is stopped before its log is read, so the log covers the whole run; a zero exit
    // status is part of the test.
    EXPECT_EQ(service.stop(), 0);
    std::string log = service.readAll(true);
    size_t opened = 0;
    // Searching on from at + 1 steps past the match just counted, which would otherwise be found
    // again without end.
    for (size_t at = log.find("connection opened"); at != std::string::npos; at = log.find("connection opened", at + 1))
        opened++;
    EXPECT_EQ(opened, 1u) << log;
    EXPECT_NE(log.find("/d/quotes.csv?s=\"IBM\""), std::string::npos) << "the quotes arrive unescaped\n" << log;
}

TEST_F(InternetTest, BundledServiceStartsAndStops)
{
    const char* dir = std::getenv("ZEB_BUILD_DIR");
    dev::config().programDir = dir ? dir : ".";
    dev::config().quoteServer.clear();
    ASSERT_TRUE(dev::startQuoteService());
    EXPECT_EQ(dev::config().quoteServer, "") << "the start does not wait for the port";
    // The setting is still empty after the start; this call is what yields the address with the
    // actual port.
    const std::string server = dev::quoteServer();
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(server.rfind("127.0.0.1:", 0), 0u) << server;

    HINTERNET internet = InternetOpenW(u"IE6", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectW(internet, kHost, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    Result r = Get(connection, kTarget);
    EXPECT_TRUE(r.sent);
    EXPECT_EQ(r.body.rfind("\"MSFT\",", 0), 0u) << r.body;
    InternetCloseHandle(connection);

    dev::stopQuoteService();
    // The internet handle was opened while the service ran; a new connection under it must still
    // fail once the service has stopped.
    connection = InternetConnectW(internet, kHost, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    EXPECT_FALSE(Get(connection, kTarget).sent) << "nothing listens after the stop";
    InternetCloseHandle(connection);
    InternetCloseHandle(internet);

    // With no program to start, the call must report failure and leave the server setting empty.
    dev::config().programDir = "/nonexistent";
    dev::config().quoteServer.clear();
    EXPECT_FALSE(dev::startQuoteService());
    EXPECT_EQ(dev::config().quoteServer, "");
}

// A service that starts but never reports a port: the first request fails
// as when nothing listens, and the device log says why.
TEST_F(InternetTest, BundledServiceWithoutAPortFailsTheFirstRequest)
{
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char folder[] = "/tmp/zeb-mute-service-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string program = std::string(folder) + "/zeb-quoted";
    FILE* f = std::fopen(program.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("#!/bin/sh\nexit 0\n", f);
    std::fclose(f);
    chmod(program.c_str(), 0755);
    dev::config().programDir = folder;
    dev::config().quoteServer.clear();
    dev::takeDiagnostics();
    ASSERT_TRUE(dev::startQuoteService());

    HINTERNET internet = InternetOpenW(u"IE6", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectW(internet, kHost, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    EXPECT_FALSE(Get(connection, kTarget).sent);
    InternetCloseHandle(connection);
    InternetCloseHandle(internet);
    EXPECT_NE(dev::takeDiagnostics().find("did not report its port"), std::string::npos);
    dev::stopQuoteService();
    // The script is removed first because rmdir refuses a folder that is not empty.
    unlink(program.c_str());
    rmdir(folder);
}

}  // namespace
