// zeb-quoted fed by real files and real processes: a market file rewritten,
// replaced, broken and removed under a running service; a market command
// that succeeds, fails, hangs and prints junk; quotes that go stale; and
// more connections at once than the service serves. Also the shapes a
// file or a command may take: a FIFO or a folder in place of the market
// file, a file cut inside its last line, a slow writer in place, a
// command that prints without end or leaves processes of its own.
#include "support/driver.h"
#include "support/quoted_process.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zebtest;

namespace {

using Clock = std::chrono::steady_clock;

size_t collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The answer's body for one target; "" when there is none.
std::string Get(const std::string& url, const std::string& target)
{
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, (url + "/").c_str());
    curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, target.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK ? body : "";
}

// The last prices of the symbols, as answered: "10.00,N/A".
std::string Prices(const QuotedProcess& p, const std::string& symbols)
{
    std::string body = Get(p.url(), "/d/quotes.csv?s=\"" + symbols + "\"&f=l1");
    std::string out;
    std::istringstream in(body);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out += (out.empty() ? "" : ",") + line;
    }
    return out;
}

// Polls until the prices are as expected; how long that took, or -1 when
// they were not within ms.
long WaitForPrices(const QuotedProcess& p, const std::string& symbols, const std::string& expected, int ms)
{
    auto start = Clock::now();
    for (;;) {
        long took = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        if (Prices(p, symbols) == expected)
            return took;
        if (took > ms)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

// What the service says on standard error, gathered until it holds the
// text (ms at most).
class Stderr {
public:
    explicit Stderr(QuotedProcess& p) : p_(p) {}
    bool waitFor(const std::string& text, int ms = kPatientMs)
    {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (seen_.find(text, from_) == std::string::npos) {
            if (Clock::now() > until)
                return false;
            seen_ += p_.readAll(true, 50);
        }
        return true;
    }
    // Only what comes after this call counts for the next waits.
    void mark()
    {
        seen_ += p_.readAll(true, 50);
        from_ = seen_.size();
    }
    std::string text() const { return seen_.substr(from_); }

private:
    QuotedProcess& p_;
    std::string seen_;
    size_t from_ = 0;
};

void Replace(const std::string& path, const std::string& text)
{
    writeFile(path + ".new", text);
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
}

TEST(QuotedFeed, MarketFileRewrittenOrReplacedIsServed)
{
    TempDir dir;
    const std::string path = dir.path() + "/market.csv";
    writeFile(path, "MSFT,Microsoft,10.00\nIBM,IBM,20.00\n");
    QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--market", path}));
    EXPECT_EQ(Prices(p, "MSFT,IBM"), "10.00,20.00");

    writeFile(path, "MSFT,Microsoft,11.00\nIBM,IBM,21.00\n");
    EXPECT_GE(WaitForPrices(p, "MSFT,IBM", "11.00,21.00", kPatientMs), 0) << "rewritten in place";
    Replace(path, "MSFT,Microsoft,12.00\nIBM,IBM,22.00\nKO,Coca-Cola,30.00\n");
    EXPECT_GE(WaitForPrices(p, "MSFT,IBM,KO", "12.00,22.00,30.00", kPatientMs), 0) << "renamed into place";
    Replace(path, "MSFT,Microsoft,13.00\n");
    EXPECT_GE(WaitForPrices(p, "MSFT,IBM,KO", "13.00,N/A,N/A", kPatientMs), 0) << "a version is the whole market";

    // A broken version is refused whole, said, and the last good one stays.
    Stderr err(p);
    const struct {
        std::string text;
        bool renamed;
        const char* says;
    } broken[] = {
        {"MSFT,Microsoft,abc\n", false, ":1: LAST is not a number: \"abc\""},
        {"MSFT,Microsoft,99.00\nIBM,IBM,1,x\nKO,Coke\n", true,
         ":2: PREVCLOSE is not a number: \"x\" (and 1 more bad lines; --verbose lists them)"},
        {"", false, "holds no quotes"},
    };
    for (const auto& b : broken) {
        err.mark();
        if (b.renamed)
            Replace(path, b.text);
        else
            writeFile(path, b.text);
        EXPECT_TRUE(err.waitFor(b.says)) << b.text << "\n" << err.text();
        EXPECT_TRUE(err.waitFor("still answering from the version loaded at")) << err.text();
        EXPECT_EQ(Prices(p, "MSFT,IBM"), "13.00,N/A") << b.text;
    }

    err.mark();
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_TRUE(err.waitFor("cannot be read")) << err.text();
    EXPECT_EQ(Prices(p, "MSFT"), "13.00");
    writeFile(path, "MSFT,Microsoft,14.00\n");
    EXPECT_GE(WaitForPrices(p, "MSFT", "14.00", kPatientMs), 0) << "back after it was gone";

    // Through a symbolic link, the file it leads to is watched.
    mkdir((dir.path() + "/real").c_str(), 0700);
    writeFile(dir.path() + "/real/market.csv", "MSFT,Microsoft,15.00\n");
    const std::string link = dir.path() + "/link.csv";
    ASSERT_EQ(symlink((dir.path() + "/real/market.csv").c_str(), link.c_str()), 0);
    QuotedProcess linked;
    ASSERT_TRUE(linked.start({"--port", "0", "--market", link}));
    EXPECT_EQ(Prices(linked, "MSFT"), "15.00");
    writeFile(dir.path() + "/real/market.csv", "MSFT,Microsoft,16.00\n");
    EXPECT_GE(WaitForPrices(linked, "MSFT", "16.00", kPatientMs), 0) << "rewritten behind a link";

    EXPECT_EQ(linked.stop(), 0);
    EXPECT_EQ(p.stop(), 0);
}

TEST(QuotedFeed, VerboseNamesEveryBadLine)
{
    TempDir dir;
    const std::string path = dir.path() + "/market.csv";
    writeFile(path, "MSFT,Microsoft,10.00\n");
    QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--market", path, "--verbose"}));
    Stderr err(p);
    EXPECT_TRUE(err.waitFor(path + ": loaded 1 quotes")) << err.text();
    err.mark();
    writeFile(path, "# three bad lines\nMSFT,Microsoft,10.50\nIBM\nKO,Coke,-1\nGE,General Electric Company,1\n");
    EXPECT_TRUE(err.waitFor(path + ": not loaded")) << err.text();
    for (const char* line : {":3: expected SYMBOL,NAME,LAST", ":4: LAST is negative", ":5: NAME must be 1 to 19"})
        EXPECT_NE(err.text().find(path + line), std::string::npos) << line << "\n" << err.text();
    EXPECT_EQ(Prices(p, "MSFT"), "10.00");

    // At the start a broken file ends the service, every bad line named.
    QuotedProcess bad;
    ASSERT_TRUE(bad.start({"--port", "0", "--market", path, "--verbose"}, false));
    EXPECT_EQ(bad.wait(kPatientMs), 1);
    std::string said = bad.readAll(true);
    EXPECT_NE(said.find(path + ":4: LAST is negative"), std::string::npos) << said;
    EXPECT_NE(said.find(path + ": not loaded"), std::string::npos) << said;
    EXPECT_EQ(p.stop(), 0);
}

// Every answer comes from one version of the file: while it is rewritten
// over and over, in place and by rename, every symbol of an answer has the
// price of the same version.
TEST(QuotedFeed, AnswersAreFromOneWholeVersion)
{
    TempDir dir;
    const std::string path = dir.path() + "/market.csv";
    auto version = [](int v) {
        std::string text;
        for (int i = 0; i < 3000; i++)  // big enough to take several reads
            text += "S" + std::to_string(i) + ",Symbol " + std::to_string(i) + "," + std::to_string(v) + ".00\n";
        return text;
    };
    writeFile(path, version(1));
    QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--market", path}));

    std::atomic<bool> done{false};
    std::atomic<int> served{1};  // the newest version an answer came from
    std::thread writer([&] {
        for (int v = 2; v <= 12; v++) {
            if (v % 2)
                writeFile(path, version(v));
            else
                Replace(path, version(v));
            // The next version once this one is served, however late the
            // service gets to it; one never served ends the writing.
            auto until = Clock::now() + std::chrono::milliseconds(kPatientMs);
            while (served < v && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (served < v)
                break;
        }
        done = true;
    });
    std::set<std::string> versions;
    int answers = 0;
    while (!done || answers < 20) {
        std::string prices = Prices(p, "S0,S1500,S2999,S7,S2000");
        std::string first = prices.substr(0, prices.find(','));
        std::string same = first + "," + first + "," + first + "," + first + "," + first;
        EXPECT_EQ(prices, same) << "an answer mixes versions";
        versions.insert(first);
        if (prices == same)
            served = std::max(served.load(), std::atoi(first.c_str()));
        answers++;
    }
    writer.join();
    EXPECT_GE(WaitForPrices(p, "S0,S2999", "12.00,12.00", kPatientMs), 0) << "the last version is served";
    EXPECT_GE(versions.size(), 3u) << "versions were served while the file changed";
    EXPECT_EQ(p.stop(), 0);
}

// What stands where the market file was is not waited on: the watch goes
// on, the last good version answers, and the service still stops when it
// is told to.
TEST(QuotedFeed, SpecialFileInPlaceOfTheMarket)
{
    const struct {
        const char* what;
        int (*make)(const char* path);
    } shapes[] = {
        {"a FIFO", [](const char* path) { return mkfifo(path, 0600); }},
        {"a folder", [](const char* path) { return mkdir(path, 0700); }},
    };
    for (const auto& shape : shapes) {
        TempDir dir;
        const std::string path = dir.path() + "/market.csv";
        ASSERT_EQ(shape.make(path.c_str()), 0);
        QuotedProcess refused;
        ASSERT_TRUE(refused.start({"--port", "0", "--market", path}, false));
        EXPECT_EQ(refused.wait(kPatientMs), 1) << shape.what << " at start";
        EXPECT_NE(refused.readAll(true).find(path + ": is not a regular file"), std::string::npos) << shape.what;
        rmdir(path.c_str());
        unlink(path.c_str());

        writeFile(path, "MSFT,Microsoft,10.00\n");
        QuotedProcess p;
        ASSERT_TRUE(p.start({"--port", "0", "--market", path}));
        Stderr err(p);
        ASSERT_EQ(unlink(path.c_str()), 0);
        ASSERT_EQ(shape.make(path.c_str()), 0);
        EXPECT_TRUE(err.waitFor(path + ": is not a regular file; still answering from the version loaded at"))
            << shape.what << "\n" << err.text();
        EXPECT_EQ(Prices(p, "MSFT"), "10.00") << shape.what;
        writeFile(dir.path() + "/good.csv", "MSFT,Microsoft,11.00\n");
        rmdir(path.c_str());
        ASSERT_EQ(rename((dir.path() + "/good.csv").c_str(), path.c_str()), 0);
        EXPECT_GE(WaitForPrices(p, "MSFT", "11.00", kPatientMs), 0) << shape.what << ": a good version renamed into place";
        ASSERT_EQ(unlink(path.c_str()), 0);
        ASSERT_EQ(shape.make(path.c_str()), 0);
        err.mark();
        EXPECT_TRUE(err.waitFor("is not a regular file")) << shape.what << "\n" << err.text();
        EXPECT_EQ(p.stop(), 0) << shape.what << ": SIGTERM ends it";
    }
}

// A version cut inside its last line (a producer killed, a full disk)
// does not serve its cut number: that symbol keeps its quote, the whole
// lines are taken, and standard error says so once.
TEST(QuotedFeed, CutLastLineIsNotTaken)
{
    TempDir dir;
    const std::string path = dir.path() + "/market.csv";
    writeFile(path, "IBM,IBM,20.00\nMSFT,Microsoft,1234.56\nKO,Coca-Cola,30.00\n");
    QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--market", path}));
    Stderr err(p);
    Replace(path, "IBM,IBM,21.00\nMSFT,Microsoft,12");
    EXPECT_GE(WaitForPrices(p, "IBM,MSFT,KO", "21.00,1234.56,N/A", kPatientMs), 0) << Prices(p, "IBM,MSFT,KO");
    const std::string says = path + ":2: the last line has no line end and is not taken; MSFT keeps its last quote";
    EXPECT_TRUE(err.waitFor(says)) << err.text();

    // A cut symbol is nobody's quote; a comment or blanks without a line
    // end are no cut line.
    Replace(path, "IBM,IBM,22.00\nMS");
    EXPECT_GE(WaitForPrices(p, "IBM,MSFT,MS", "22.00,N/A,N/A", kPatientMs), 0) << Prices(p, "IBM,MSFT,MS");
    EXPECT_TRUE(err.waitFor(path + ":2: the last line has no line end and is not taken\n")) << err.text();
    Replace(path, "IBM,IBM,23.00\nMSFT,Microsoft,1235.00\n# the end");
    EXPECT_GE(WaitForPrices(p, "IBM,MSFT", "23.00,1235.00", kPatientMs), 0);
    writeFile(path, "IBM,IBM,24.00\nMSFT,Microsoft,1236.00\n");
    EXPECT_GE(WaitForPrices(p, "IBM,MSFT", "24.00,1236.00", kPatientMs), 0);
    std::string said = err.text();
    size_t times = 0;
    for (size_t at = said.find("no line end"); at != std::string::npos; at = said.find("no line end", at + 1))
        times++;
    EXPECT_EQ(times, 2u) << "once for each cut version\n" << said;
    EXPECT_EQ(p.stop(), 0);
}

// A writer rewriting the file in place in 8 KB pieces, pausing up to 150 ms
// between them, while a client asks: every answer is one whole version,
// never N/A, never a cut value.
TEST(QuotedFeed, SlowWriterInPlaceIsNeverHalfServed)
{
    TempDir dir;
    const std::string path = dir.path() + "/market.csv";
    const int kSymbols = 2000;
    // Lines of 32 bytes: every piece ends at a line end, so that a half
    // version reads as a good one.
    auto version = [&](int v) {
        std::string text;
        char line[64];
        for (int i = 0; i < kSymbols; i++) {
            snprintf(line, sizeof line, "S%04d,Symbol numbers %04d,%d1.25\n", i, i, v);
            text += line;
        }
        return text;
    };
    ASSERT_EQ(version(1).size(), size_t(kSymbols) * 32);
    writeFile(path, version(1));
    QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--market", path}));

    std::atomic<bool> done{false};
    std::atomic<long> longestPause{0};
    std::thread writer([&] {
        const int pauses[] = {150, 100, 120, 140, 110, 130, 150};
        size_t piece = 0;
        for (int v = 2; v <= 7; v++) {
            const std::string text = version(v);
            int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            auto last = Clock::now();
            for (size_t at = 0; fd >= 0 && at < text.size(); at += 8192, piece++) {
                const size_t n = std::min<size_t>(8192, text.size() - at);
                if (write(fd, text.data() + at, n) != ssize_t(n))
                    break;
                auto now = Clock::now();
                long paused = long(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
                longestPause = std::max(longestPause.load(), paused);
                std::this_thread::sleep_for(std::chrono::milliseconds(pauses[piece % 7]));
                last = Clock::now();
            }
            if (fd >= 0)
                close(fd);  // and at once the next version
        }
        done = true;
    });
    const std::string symbols = "S0000,S0400,S0999,S1500,S1999";
    int answers = 0, notAvailable = 0, mixed = 0;
    while (!done) {
        std::string prices = Prices(p, symbols);
        answers++;
        if (prices.find("N/A") != std::string::npos)
            notAvailable++;
        std::string first = prices.substr(0, prices.find(','));
        if (prices != first + "," + first + "," + first + "," + first + "," + first || first.size() != 5)
            mixed++;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    writer.join();
    EXPECT_GE(WaitForPrices(p, "S0000,S1999", "71.25,71.25", kPatientMs), 0) << "the last version is served";
    if (longestPause > 190) {
        // The writer itself stalled past what the service waits for; what
        // was served meanwhile proves nothing either way.
        std::cout << "the writer paused " << longestPause << " ms: not counted\n";
    } else {
        EXPECT_EQ(notAvailable, 0) << "of " << answers << " answers";
        EXPECT_EQ(mixed, 0) << "of " << answers << " answers";
    }
    EXPECT_GT(answers, 20);
    EXPECT_EQ(p.stop(), 0);
}

// A market command: a shell script of the test's, told by a file what to
// do on its next run, counting its runs and keeping its arguments.
class MarketScript {
public:
    MarketScript()
    {
        writeFile(path("feed"),
                  "#!/bin/sh\n"
                  "dir=$(dirname \"$0\")\n"
                  "echo run >> \"$dir/runs\"\n"
                  "echo \"$*\" >> \"$dir/args\"\n"
                  "price=$(cat \"$dir/price\")\n"
                  "case $(cat \"$dir/mode\") in\n"
                  "good) echo \"MSFT,Microsoft,$price\"\n"
                  "      for s in \"$@\"; do [ \"$s\" = MSFT ] || echo \"$s,Fed $s,$price\"; done ;;\n"
                  "fail) echo 'provider down' >&2; exit 3 ;;\n"
                  "hang) echo $$ > \"$dir/hung\"; exec sleep 30 ;;\n"
                  "junk) echo 'no market here' ;;\n"
                  "mixed) echo 'IBM,IBM,lots'; echo \"MSFT,Microsoft,$price\"; echo \"NEWCO,Newco,$price\" ;;\n"
                  "flood) exec yes \"MSFT,Microsoft,$price\" ;;\n"
                  // A child in a session of its own: holding the output
                  // open and hanging, or gone from it and left behind.
                  // Its number is written by the run before anything else
                  // it does, so it is there once the run is seen at work.
                  "escape) setsid sh -c 'exec sleep 300' &\n"
                  "        echo $! > \"$dir/escaped\"\n"
                  "        exec sleep 30 ;;\n"
                  "detach) setsid sh -c 'exec sleep 300' > /dev/null 2>&1 &\n"
                  "        echo $! > \"$dir/detached\"\n"
                  "        echo \"MSFT,Microsoft,$price\" ;;\n"
                  "esac\n");
        chmod(path("feed").c_str(), 0755);
        set("good", "10.00");
    }
    std::string path(const char* name) const { return dir_.path() + "/" + name; }
    // The mode first: a run that reads the new price reads the new mode.
    void set(const std::string& mode, const std::string& price)
    {
        writeFile(path("mode"), mode + "\n");
        writeFile(path("price"), price + "\n");
    }
    int runs() const
    {
        std::ifstream in(path("runs"));
        int n = 0;
        std::string line;
        while (std::getline(in, line))
            n++;
        return n;
    }
    std::string args() const { return readFile(path("args")); }

private:
    TempDir dir_;
};

TEST(QuotedFeed, MarketCommandFeedsAndKeepsTheLastGoodMarket)
{
    MarketScript script;
    QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--market-command", script.path("feed") + " --from 'a file'", "--every", "1",
                         "--time-limit", "1"}));
    Stderr err(p);
    EXPECT_GE(WaitForPrices(p, "MSFT", "10.00", kPatientMs), 0) << "run at start";

    // A symbol asked for the first time is fetched by the next run.
    EXPECT_EQ(Prices(p, "MSFT,NEWCO,ry.to"), "10.00,N/A,N/A");
    EXPECT_GE(WaitForPrices(p, "MSFT,NEWCO,RY.TO", "10.00,10.00,10.00", kPatientMs), 0);
    EXPECT_NE(script.args().find("--from a file MSFT NEWCO RY.TO\n"), std::string::npos) << script.args();

    // Never a run per request: 100 requests, each with a symbol not asked
    // for before, in about two seconds.
    const int before = script.runs();
    auto start = Clock::now();
    for (int i = 0; i < 100; i++) {
        Prices(p, "MSFT,ASK" + std::to_string(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const int runs = script.runs() - before;
    EXPECT_LE(runs, int(seconds) + 2) << runs << " runs in " << seconds << " s";
    EXPECT_GE(WaitForPrices(p, "ASK0,ASK99", "10.00,10.00", kPatientMs), 0) << "all of them fetched since";

    // A failure, a time-out and junk keep the last good market.
    const struct {
        const char* mode;
        const char* says;
    } bad[] = {
        {"fail", "market command: exited with status 3; keeping the last good market"},
        {"hang", "market command: timed out after 1 s; keeping the last good market"},
        {"junk", "market command output:1: expected SYMBOL,NAME,LAST"},
    };
    for (const auto& b : bad) {
        err.mark();
        script.set(b.mode, "20.00");
        EXPECT_TRUE(err.waitFor(b.says)) << b.mode << "\n" << err.text();
        EXPECT_EQ(Prices(p, "MSFT,NEWCO"), "10.00,10.00") << b.mode;
        if (std::string(b.mode) == "fail") {
            EXPECT_NE(err.text().find("provider down"), std::string::npos) << "its standard error is the service's";
        }
    }
    pid_t hung = std::atoi(readFile(script.path("hung")).c_str());
    ASSERT_GT(hung, 0);
    EXPECT_NE(kill(hung, 0), 0) << "the run that timed out was ended";

    // A bad line among good ones is left out, the good ones are used.
    err.mark();
    script.set("mixed", "30.00");
    EXPECT_TRUE(err.waitFor("market command output:1: LAST is not a number: \"lots\"")) << err.text();
    EXPECT_GE(WaitForPrices(p, "MSFT,NEWCO,IBM", "30.00,30.00,N/A", kPatientMs), 0);
    script.set("good", "40.00");
    EXPECT_GE(WaitForPrices(p, "MSFT,NEWCO", "40.00,40.00", kPatientMs), 0);
    EXPECT_EQ(p.stop(), 0);
}

// Whether the process is gone (or only a zombie left for its parent),
// within ms.
bool Gone(pid_t pid, int ms)
{
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        size_t paren = stat.rfind(')');
        if (stat.empty() || (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z'))
            return true;
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Nothing a run starts outlives its time limit, in its process group or
// in a session of its own, whether or not the run itself is over.
TEST(QuotedFeed, MarketCommandLeavesNothingRunning)
{
    MarketScript script;
    QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--market-command", script.path("feed"), "--every", "1", "--time-limit", "1"}));
    Stderr err(p);
    EXPECT_GE(WaitForPrices(p, "MSFT", "10.00", kPatientMs), 0);

    script.set("escape", "20.00");
    EXPECT_TRUE(err.waitFor("market command: timed out after 1 s")) << err.text();
    pid_t escaped = std::atoi(readFile(script.path("escaped")).c_str());
    ASSERT_GT(escaped, 0);
    EXPECT_TRUE(Gone(escaped, kPatientMs)) << "a child in a session of its own, holding the output";

    script.set("detach", "30.00");
    EXPECT_GE(WaitForPrices(p, "MSFT", "30.00", kPatientMs), 0) << "the run itself is good";
    pid_t detached = std::atoi(readFile(script.path("detached")).c_str());
    ASSERT_GT(detached, 0);
    EXPECT_TRUE(Gone(detached, kPatientMs)) << "a child in a session of its own, left behind";
    script.set("good", "40.00");
    EXPECT_GE(WaitForPrices(p, "MSFT", "40.00", kPatientMs), 0);

    // A service that is killed takes its runs with it.
    unlink(script.path("escaped").c_str());
    script.set("escape", "50.00");
    pid_t orphaned = 0;
    for (int i = 0; i < kPatientMs / 20 && orphaned <= 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        orphaned = std::atoi(readFile(script.path("escaped")).c_str());
    }
    ASSERT_GT(orphaned, 0);
    EXPECT_EQ(p.stop(SIGKILL), 128 + SIGKILL);
    EXPECT_TRUE(Gone(orphaned, kPatientMs)) << "a run of a killed service";
    for (pid_t pid : {escaped, detached, orphaned})
        if (!Gone(pid, 0))
            kill(pid, SIGKILL);
}

// The peak resident memory of a process, in KiB.
long PeakKiB(pid_t pid)
{
    std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// A command that prints without end is stopped at the cap, as a failed
// run, and what it printed past the cap is never held.
TEST(QuotedFeed, MarketCommandOutputPastItsCap)
{
    MarketScript script;
    QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--market-command", script.path("feed"), "--every", "1"}));
    Stderr err(p);
    EXPECT_GE(WaitForPrices(p, "MSFT", "10.00", kPatientMs), 0);
    const long before = PeakKiB(p.pid());
    ASSERT_GT(before, 0);
    script.set("flood", "20.00");
    EXPECT_TRUE(err.waitFor("market command: printed more than 64 MiB; keeping the last good market", 30000))
        << err.text();
    EXPECT_EQ(Prices(p, "MSFT"), "10.00");
    const long grown = PeakKiB(p.pid()) - before;
    EXPECT_LT(grown, 96 * 1024) << "KiB held for a cap of 64 MiB";
    script.set("good", "30.00");
    EXPECT_GE(WaitForPrices(p, "MSFT", "30.00", kPatientMs), 0);
    EXPECT_EQ(p.stop(), 0);
}

TEST(QuotedFeed, MarketCommandThatCannotRun)
{
    QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--market-command", "/nonexistent/feed", "--every", "1"}));
    Stderr err(p);
    EXPECT_TRUE(err.waitFor("market command: cannot run \"/nonexistent/feed\"")) << err.text();
    EXPECT_EQ(Prices(p, "MSFT"), "N/A");
    EXPECT_EQ(p.stop(), 0);

    QuotedProcess unclosed;
    ASSERT_TRUE(unclosed.start({"--market-command", "feed 'open"}, false));
    EXPECT_EQ(unclosed.wait(kPatientMs), 2);
    EXPECT_NE(unclosed.readAll(true).find("unclosed '"), std::string::npos);
}

TEST(QuotedFeed, StaleQuotesAnswerNA)
{
    TempDir dir;
    const std::string path = dir.path() + "/market.csv";
    // The service's clock stands at 2006-12-13 08:53:20 local time.
    setenv("TZ", "UTC", 1);
    writeFile(path,
              "OLD,Old Co,1.00,,,,,,,,,2006-12-13,07:53:19\n"
              "NEW,New Co,2.00,,,,,,,,,12/13/2006,8:00am\n"
              "DAY,Day Co,3.00,,,,,,,,,2006-12-12\n"
              "NOW,Now Co,4.00\n");
    QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--market", path, "--time", "1166000000", "--stale-after", "3600"}, true));
    EXPECT_EQ(Prices(p, "OLD,NEW,DAY,NOW"), "N/A,2.00,N/A,4.00");
    EXPECT_EQ(p.stop(), 0);

    QuotedProcess lenient;
    ASSERT_TRUE(lenient.start({"--port", "0", "--market", path, "--time", "1166000000"}));
    EXPECT_EQ(Prices(lenient, "OLD,NEW,DAY,NOW"), "1.00,2.00,3.00,4.00") << "no limit without --stale-after";
    EXPECT_EQ(lenient.stop(), 0);
}

// What each of many clients got: the status of its answer, 0 when the
// service closed the connection without one, -1 when it was left waiting.
std::vector<int> ManyClients(int port, int clients, int waitMs)
{
    std::vector<int> fds, status(static_cast<size_t>(clients), -1);
    std::vector<std::string> replies(static_cast<size_t>(clients));
    for (int i = 0; i < clients; i++) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            status[size_t(i)] = 0;
        fds.push_back(fd);
    }
    // Every connection is open before any asks, as many devices at once.
    const std::string request = "GET /d/quotes.csv?s=\"MSFT,IBM\"&f=sl1 HTTP/1.1\r\nHost: x\r\n\r\n";
    for (int fd : fds)
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    auto until = Clock::now() + std::chrono::milliseconds(waitMs);
    size_t open = size_t(clients);
    while (open > 0 && Clock::now() < until) {
        std::vector<pollfd> p;
        std::vector<size_t> which;
        for (size_t i = 0; i < fds.size(); i++) {
            if (status[i] == -1) {
                p.push_back({fds[i], POLLIN, 0});
                which.push_back(i);
            }
        }
        if (poll(p.data(), p.size(), 100) <= 0)
            continue;
        for (size_t k = 0; k < p.size(); k++) {
            if (!p[k].revents)
                continue;
            size_t i = which[k];
            char buf[4096];
            ssize_t n = recv(fds[i], buf, sizeof buf, 0);
            if (n > 0)
                replies[i].append(buf, size_t(n));
            if (replies[i].find("\r\n") != std::string::npos)
                status[i] = std::atoi(replies[i].c_str() + 9);
            else if (n <= 0)
                status[i] = 0;
            if (status[i] != -1)
                open--;
        }
    }
    for (int fd : fds)
        close(fd);
    return status;
}

std::map<int, int> Count(const std::vector<int>& status)
{
    std::map<int, int> count;
    for (int s : status)
        count[s]++;
    return count;
}

TEST(QuotedService, ThousandsOfConnectionsAllAnswered)
{
    // Each client and each served connection takes a descriptor, in here
    // and in the service.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 3200 && files.rlim_max >= 3200) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 3200)
        GTEST_SKIP() << "descriptors allowed: " << files.rlim_cur << ", 3200 are needed";

    {
        QuotedProcess p;
        ASSERT_TRUE(p.start({"--port", "0", "--threads", "4"}));
        EXPECT_EQ(Count(ManyClients(p.port(), 1100, 10000)), (std::map<int, int>{{200, 1100}}));
        EXPECT_EQ(p.stop(), 0);
    }
    {
        // Past the cap the answer is 503 at once; when the first ones have
        // gone, there is room again.
        QuotedProcess p;
        ASSERT_TRUE(p.start({"--port", "0", "--max-connections", "1024"}));
        EXPECT_EQ(Count(ManyClients(p.port(), 1100, 10000)), (std::map<int, int>{{200, 1024}, {503, 76}}));
        std::map<int, int> later;
        for (int attempt = 0; attempt < 50 && later != std::map<int, int>{{200, 10}}; attempt++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the service sees the closes
            later = Count(ManyClients(p.port(), 10, 10000));
        }
        EXPECT_EQ(later, (std::map<int, int>{{200, 10}}));
        EXPECT_EQ(p.stop(), 0);
    }
    {
        // Far past it too: each one is answered 503 as soon as it comes,
        // none is left in the listen queue, and the places served stay
        // served.
        QuotedProcess p;
        ASSERT_TRUE(p.start({"--port", "0", "--max-connections", "100"}));
        EXPECT_EQ(Count(ManyClients(p.port(), 3000, 60000)), (std::map<int, int>{{200, 100}, {503, 2900}}));
        EXPECT_EQ(p.stop(), 0);
    }
    {
        // Started with fewer descriptors allowed than its cap needs, the
        // service takes as many as the hard limit lets it, rather than
        // serve fewer.
        rlimit low = files;
        low.rlim_cur = 1024;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        QuotedProcess p;
        const bool started = p.start({"--port", "0", "--max-connections", "1500"});
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
        ASSERT_TRUE(started);
        const std::string said = p.readAll(true, 200);
        EXPECT_EQ(said.find("connections at most"), std::string::npos) << said;
        EXPECT_EQ(Count(ManyClients(p.port(), 1600, 60000)), (std::map<int, int>{{200, 1500}, {503, 100}}));
        EXPECT_EQ(p.stop(), 0);
    }
}

}  // namespace
