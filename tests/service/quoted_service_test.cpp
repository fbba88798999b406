// zeb-quoted as a process: its command line, its ways out, and what it
// answers over real HTTP, hostile clients included.
#include "support/quoted_process.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// libcurl may call this several times for one response, so it appends. It must return the full
// byte count, because any other value makes curl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// A status of 0 means that no response was completed. connects counts the new connections the
// request opened, so 0 after a success means an earlier one was reused.
struct Answer {
    long status = 0;
    std::string body;
    long connects = 0;
};

// One request on a handle that keeps its connection between calls.
Answer Fetch(CURL* curl, const std::string& base, const std::string& target, const char* method = "GET",
             const char* body = nullptr)
{
    Answer a;
    // The URL gives only host and port. The target goes into the request line as written, so
    // quotes and ^ arrive unescaped and malformed targets are not tidied up.
    curl_easy_setopt(curl, CURLOPT_URL, (base + "/").c_str());
    curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, target.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    // This points into the local answer, so it holds only for this call; each Fetch sets it again
    // before performing.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    if (body) {
        // Setting a body turns the request into a POST, and only the custom method keeps the word
        // GET on the wire. curl does not copy the body, so it must outlive the transfer.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body);
    } else {
        // Options stay on the handle, so a body from an earlier call has to be dropped. Setting
        // POSTFIELDS selects POST even with null, so HTTPGET must come after it.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    }
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
        curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &a.connects);
    }
    return a;
}

// Bytes straight onto a socket, and whatever comes back before the server
// closes or it stays silent for waitMs.
std::string Raw(int port, const std::string& bytes, int waitMs = 1000)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        // The server may close while a long request is still being sent; without MSG_NOSIGNAL the
        // resulting SIGPIPE would end the test program.
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // Closes only the sending half: the server sees the end of input, even after an unfinished
        // request, and the reply can still be read.
        shutdown(fd, SHUT_WR);
        char buf[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // The limit applies to each wait, not to the whole reply, so it starts again after
            // every chunk received.
            if (poll(&p, 1, waitMs) <= 0)
                break;
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            reply.append(buf, size_t(n));
        }
    }
    close(fd);
    return reply;
}

const std::string kQuotes = "/d/quotes.csv?s=\"MSFT,^DJI,RY.TO\"&d=t&f=sperl1c1p2vj1kjd1t1ghnj2";

TEST(QuotedService, CommandLineAndExitStatus)
{
    {
        zebtest::QuotedProcess p;
        ASSERT_TRUE(p.start({"--help"}, false));
        EXPECT_EQ(p.wait(zebtest::kPatientMs), 0);
        EXPECT_NE(p.readAll(false).find("Usage: zeb-quoted"), std::string::npos);
    }
    // 99999 is above 65535, the highest port, and --seed lacks its value. A bad command line exits
    // with 2, while a good one that cannot be carried out exits with 1, as in the blocks below.
    const std::vector<std::string> bad[] = {{"--port", "99999"}, {"--bogus"}, {"--seed"}, {"--listen", ""}};
    for (const auto& args : bad) {
        zebtest::QuotedProcess p;
        ASSERT_TRUE(p.start(args, false));
        EXPECT_EQ(p.wait(zebtest::kPatientMs), 2) << args[0];
        std::string err = p.readAll(true);
        EXPECT_NE(err.find("zeb-quoted: "), std::string::npos) << err;
        EXPECT_NE(err.find("--help"), std::string::npos) << err;
    }
    {
        zebtest::QuotedProcess p;
        ASSERT_TRUE(p.start({"--market", "/nonexistent/market.csv"}, false));
        EXPECT_EQ(p.wait(zebtest::kPatientMs), 1);
        EXPECT_NE(p.readAll(true).find("/nonexistent/market.csv: cannot be read"), std::string::npos);
    }
    {
        zebtest::QuotedProcess p;
        // Names under .invalid are reserved never to resolve, so listening fails whatever the
        // local DNS holds. The lookup may be slow, hence a limit of its own.
        ASSERT_TRUE(p.start({"--listen", "not-an-address.invalid"}, false));
        EXPECT_EQ(p.wait(10000), 1);
        EXPECT_NE(p.readAll(true).find("cannot listen"), std::string::npos);
    }
}

TEST(QuotedService, WaysOut)
{
    // Both signals must lead to an orderly exit with status 0, not to death by the signal. Each
    // needs a fresh process.
    for (int signal : {SIGTERM, SIGINT}) {
        zebtest::QuotedProcess p;
        ASSERT_TRUE(p.start({"--port", "0"}));
        EXPECT_EQ(p.stop(signal), 0) << "signal " << signal;
    }
    // With --exit-on-stdin-eof it never outlives whoever holds its input.
    zebtest::QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--exit-on-stdin-eof"}));
    // wait gives -1 when the time runs out with the process still running, so this check always
    // takes its full 200 ms when it passes.
    EXPECT_EQ(p.wait(200), -1) << "still running while its input is open";
    p.closeStdin();
    EXPECT_EQ(p.wait(zebtest::kPatientMs), 0);

    // Without the option a closed input changes nothing.
    zebtest::QuotedProcess q;
    ASSERT_TRUE(q.start({"--port", "0"}));
    q.closeStdin();
    EXPECT_EQ(q.wait(300), -1);
    EXPECT_EQ(q.stop(), 0);
}

TEST(QuotedService, AnswersAndErrorsOverHttp)
{
    zebtest::QuotedProcess p;
    // A fixed seed and clock make the answer repeatable, which the comparison with two more
    // processes at the end relies on.
    ASSERT_TRUE(p.start({"--port", "0", "--seed", "5", "--time", "1732190400"}));
    CURL* curl = curl_easy_init();

    // This request also opens the connection that the error requests below must find open.
    Answer ok = Fetch(curl, p.url(), kQuotes);
    EXPECT_EQ(ok.status, 200);
    // rfind from position 0 can match only at the start, so this tests a prefix without searching
    // the whole body.
    EXPECT_EQ(ok.body.rfind("\"MSFT\",", 0), 0u) << ok.body;
    EXPECT_NE(ok.body.find("\r\n\"^DJI\","), std::string::npos) << ok.body;
    EXPECT_NE(ok.body.find("\r\n\"RY.TO\","), std::string::npos) << ok.body;

    // Errors for a request without a body leave the connection open.
    const struct {
        std::string target;
        const char* method;
        long status;
    } errors[] = {
        {"/nowhere", "GET", 404},
        {"/d/quotes.csv?d=t", "GET", 400},
        {"/d/quotes.csv?s=\"MSFT&d=t", "GET", 400},
        {"/d/quotes.csv?s=MSFT&f=zz", "GET", 400},
        {"/d/quotes.csv?s=" + std::string(5000, 'A'), "GET", 414},
        {kQuotes, "PUT", 405},
    };
    for (const auto& e : errors) {
        Answer a = Fetch(curl, p.url(), e.target, e.method);
        EXPECT_EQ(a.status, e.status) << e.method << " " << e.target.substr(0, 60) << "\n" << a.body;
        EXPECT_EQ(a.body.rfind("Error ", 0), 0u) << a.body;
        // Had the server closed after the previous answer, curl would have reconnected and counted
        // 1.
        EXPECT_EQ(a.connects, 0) << e.target.substr(0, 60);
    }
    // A GET that carries a body is refused. It comes after the loop, and whether the connection
    // survives it is not checked.
    Answer withBody = Fetch(curl, p.url(), kQuotes, "GET", "x=1");
    EXPECT_EQ(withBody.status, 400);
    EXPECT_NE(withBody.body.find("no body"), std::string::npos) << withBody.body;

    // The same seed and time give the same answer in another process;
    // another seed gives another.
    zebtest::QuotedProcess same, other;
    ASSERT_TRUE(same.start({"--port", "0", "--seed", "5", "--time", "1732190400"}));
    ASSERT_TRUE(other.start({"--port", "0", "--seed", "6", "--time", "1732190400"}));
    EXPECT_EQ(Fetch(curl, same.url(), kQuotes).body, ok.body);
    EXPECT_NE(Fetch(curl, other.url(), kQuotes).body, ok.body);
    // Closes the connections kept by the handle, so none of them is open when the service is told
    // to stop.
    curl_easy_cleanup(curl);

    EXPECT_EQ(p.stop(), 0);
}

// Nothing a client sends brings it down: after every one of these it still
// answers a good request.
TEST(QuotedService, SurvivesHostileClients)
{
    zebtest::QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0"}));
    // The first entry needs its explicit length: it begins with a zero byte, at which a plain C
    // string would end. The 16 counts its 15 bytes and the literal's closing zero.
    const std::string junk[] = {
        std::string("\x00\xff\xfe garbage\r\n\r\n", 16),
        "GET\r\n\r\n",
        "GET / HTTP/9.9\r\n\r\n",
        "GET " + kQuotes + " HTTP/1.1\r\nHost: x\r\n" + std::string(100000, 'X') + "\r\n\r\n",
        "GET " + kQuotes + " HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999\r\n\r\n",
        "GET " + kQuotes + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        "GET /d/quotes.csv?s=%%%%%%%%\"\"\"\",,,,&f=%00 HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /d/quotes.csv?s=\"" + std::string(3000, ',') + "\" HTTP/1.1\r\nHost: x\r\n\r\n",
        "POST /d/quotes.csv HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nab",
        "GET " + kQuotes + " HTTP/1.1\r\nHost: x\r\n",  // never finished
    };
    for (const std::string& bytes : junk) {
        // The reply to the junk is ignored, as refusing it or staying silent are both acceptable.
        // Only the good request that follows, on a new connection, is judged.
        Raw(p.port(), bytes, 200);
        // Connection: close lets Raw return as soon as the server hangs up, instead of waiting out
        // its full second of silence.
        std::string reply = Raw(p.port(), "GET " + kQuotes + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << "after " << bytes.substr(0, 40) << "\n" << reply;
    }
    // Pipelined requests on one connection are answered in order.
    std::string two = Raw(p.port(),
                          "GET /d/quotes.csv?s=IBM&f=s HTTP/1.1\r\nHost: x\r\n\r\n"
                          "GET /d/quotes.csv?s=KO&f=s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // npos is the largest size_t, so a missing KO would still pass the order check; both are
    // therefore tested for presence too.
    size_t ibm = two.find("\"IBM\"\r\n"), ko = two.find("\"KO\"\r\n");
    EXPECT_NE(ibm, std::string::npos) << two;
    EXPECT_NE(ko, std::string::npos) << two;
    EXPECT_LT(ibm, ko);
    EXPECT_EQ(p.stop(), 0);
}

TEST(QuotedService, FileMarket)
{
    char path[] = "/tmp/zeb-quoted-market-XXXXXX";
    // mkstemp writes the chosen name over the X's, so path must be a writable array. Only the name
    // is needed afterwards.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the service starts.
    std::ofstream(path) << "# a fixed market\nMSFT,Microsoft Corp,27.85,27.50\n";
    zebtest::QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--market", path}));
    CURL* curl = curl_easy_init();
    Answer a = Fetch(curl, p.url(), "/d/quotes.csv?s=\"MSFT,IBM\"&f=sl1c1n");
    curl_easy_cleanup(curl);
    // The change is worked out from the file's two prices: 27.85 - 27.50 = +0.35. IBM is not in
    // the file but keeps its row, with N/A in each field after the symbol.
    EXPECT_EQ(a.body, "\"MSFT\",27.85,+0.35,\"Microsoft Corp\"\r\n\"IBM\",N/A,N/A,\"N/A\"\r\n");
    EXPECT_EQ(p.stop(), 0);

    std::ofstream(path) << "MSFT,Microsoft Corp,lots\n";
    zebtest::QuotedProcess bad;
    ASSERT_TRUE(bad.start({"--market", path}, false));
    EXPECT_EQ(bad.wait(zebtest::kPatientMs), 1);
    EXPECT_NE(bad.readAll(true).find(":1: LAST is not a number"), std::string::npos);
    unlink(path);
}

}  // namespace
