// Many devices: zeb-quoted fed through a real MQTT broker (Debian's
// mosquitto) by contrib/mqtt-feed, and real nginx in front of several
// instances (contrib/many-devices/run), with the real zeb refreshing
// through it while instances and the broker are killed.
#include "support/driver.h"
#include "support/fixtures.h"
#include "support/quoted_process.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <iostream>
#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zebtest;

namespace {

using Clock = std::chrono::steady_clock;

bool OnPath(const std::string& tool)
{
    // The name goes into the shell line unquoted, so it must be a plain word. system() hands back
    // the shell's wait status, which is 0 only when the lookup succeeded.
    const std::string command = "command -v " + tool + " >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

// A loopback port nobody listens on now.
int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays zero, which asks the kernel to pick a port; getsockname then writes the
    // chosen one back into the same struct. A result of 0 means that no port could be had.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        close(fd);
        return 0;
    }
    close(fd);
    return ntohs(a.sin_port);
}

// Probes by making a full connection and dropping it at once, so true means that something is
// already listening there and not merely that a process was started.
bool Accepts(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Starts a program found through PATH, with an empty standard input. Its standard output goes to
// `out` when that is given and is inherited otherwise. Returns the pid, which the caller has to
// wait for, or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env = {}, int out = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copy made by dup2 loses the close-on-exec flag, so a pipe opened with O_CLOEXEC still
    // reaches the child, as descriptor 1 only.
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    // argv needs writable pointers, hence the copy. The pointers are taken once the vector is
    // complete, because growing it could move the strings; the environment below is built in the
    // same two steps.
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = env;
    for (char** e = environ; *e != nullptr; e++)
        environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns an error number rather than -1, and leaves pid without a dependable
    // value when it fails, so pid is set back here.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a tool to its end. The result is 0 only for a normal exit with status 0; a tool that could
// not be started or waited for gives -1.
int RunTool(const std::vector<std::string>& args)
{
    pid_t pid = Spawn(args);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    // Death by a signal is reported the way a shell does it: SIGKILL, number 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// mosquitto on a loopback port of its own, keeping its retained messages
// in its folder across a stop and a start.
class Broker {
public:
    // The port is chosen once and written into the configuration, so a stop followed by a start
    // comes back at the same address and a service given url() can find the broker again. The
    // folder must exist already; no process runs until start().
    explicit Broker(const std::string& dir) : dir_(dir), port_(FreePort())
    {
        writeFile(dir_ + "/mosquitto.conf", "listener " + std::to_string(port_) +
                                                " 127.0.0.1\nallow_anonymous true\npersistence true\n"
                                                "persistence_location " +
                                                dir_ + "/\nlog_dest none\n");
    }
    ~Broker() { stop(); }
    // Polls for up to 5 seconds until the port accepts, so that a publish right after a true
    // result finds a listener. On a failure pid_ is kept, and stop() or the destructor still ends
    // the process.
    bool start()
    {
        pid_ = Spawn({"mosquitto", "-c", dir_ + "/mosquitto.conf"});
        auto until = Clock::now() + std::chrono::seconds(5);
        while (pid_ > 0 && !Accepts(port_) && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return pid_ > 0 && Accepts(port_);
    }
    // SIGTERM lets mosquitto shut down in order and write its retained messages to disk, which
    // SIGKILL would not. The wait makes sure that the port and the folder are released before a
    // new start uses them. Calling it again does nothing, as pid_ is then -1.
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    // The path part is the topic prefix: with "zeb", the messages are those published as zeb/MSFT,
    // zeb/IBM and so on.
    std::string url(const std::string& prefix = "zeb") const
    {
        return "mqtt://127.0.0.1:" + std::to_string(port_) + "/" + prefix;
    }
    int port() const { return port_; }
    // One retained message; "" removes the topic's.
    bool publish(const std::string& topic, const std::string& message) const
    {
        // With QoS 1 the tool waits for the broker's acknowledgement, so true means that the
        // broker has the message. -r makes it retained, which is how a service that subscribes
        // later still receives it.
        std::vector<std::string> args{"mosquitto_pub", "-p", std::to_string(port_), "-q", "1", "-r", "-t", topic};
        // -n sends a message of zero length, which MQTT defines as clearing the topic's retained
        // message.
        if (message.empty())
            args.push_back("-n");
        else
            args.insert(args.end(), {"-m", message});
        return RunTool(args) == 0;
    }

private:
    std::string dir_;
    int port_;
    pid_t pid_ = -1;
};

// Serves curl for both the body and the headers; `out` is the string to append to. Returning
// anything other than the full byte count would make curl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

struct Answer {
    long status = 0;          // 0: no answer
    std::string body, cache;  // the Cache-Control header
};

// Uses a handle of its own for every call, so no connection is carried over from one request to
// the next and several threads can ask at once without sharing a handle.
Answer Get(int port, const std::string& target)
{
    Answer a;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, ("http://127.0.0.1:" + std::to_string(port) + "/").c_str());
    // The target holds double quotes, so it is passed apart from the URL and goes into the request
    // line exactly as written.
    curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, target.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
    std::string headers;
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headers);
    // Keeps curl from using signals for its time-outs, which would not go together with the client
    // threads of the load test.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    // An empty proxy overrides the proxy variables of the environment, which could otherwise send
    // these loopback requests elsewhere.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
    curl_easy_cleanup(curl);
    const size_t at = headers.find("Cache-Control: ");
    // "Cache-Control: " is 15 characters long, and the value runs up to the carriage return:
    // "Cache-Control: max-age=2" gives "max-age=2". Without the header the field stays empty.
    if (at != std::string::npos)
        a.cache = headers.substr(at + 15, headers.find('\r', at) - at - 15);
    return a;
}

// "10.00,N/A" for the symbols' last prices as answered.
std::string Prices(int port, const std::string& symbols)
{
    // The answer has one line for each symbol, so "10.00\r\nN/A\r\n" turns into "10.00,N/A". A
    // request that got no answer usually gives "", which matches no expected list and so keeps
    // WaitForPrices trying.
    std::istringstream in(Get(port, "/d/quotes.csv?s=\"" + symbols + "\"&f=l1").body);
    std::string line, out;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out += (out.empty() ? "" : ",") + line;
    }
    return out;
}

// Compares all the prices of one answer together, so it passes only when every symbol has its
// expected value at the same moment. The deadline is looked at after a mismatch, so there is at
// least one try even with ms at 0.
bool WaitForPrices(int port, const std::string& symbols, const std::string& expected, int ms = 10000)
{
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Prices(port, symbols) != expected) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Gathers what the service writes and never drops any of it, so waitFor also finds a message that
// came in during an earlier wait. For the same reason it cannot tell a repeated message from its
// first appearance. The process must outlive this object.
class Stderr {
public:
    explicit Stderr(QuotedProcess& p) : p_(p) {}
    bool waitFor(const std::string& text, int ms = 10000)
    {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (seen_.find(text) == std::string::npos) {
            if (Clock::now() > until)
                return false;
            // The search runs over everything gathered and not just the new piece, so a message
            // split between two reads is still found.
            seen_ += p_.readAll(true, 50);
        }
        return true;
    }
    const std::string& text() const { return seen_; }

private:
    QuotedProcess& p_;
    std::string seen_;
};

std::string Feed() { return sourceDir() + "/contrib/mqtt-feed"; }

// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test body
// itself. The tool must be a string literal, since it is joined to the message at compile time.
#define SKIP_WITHOUT(tool) \
    if (!OnPath(tool))     \
    GTEST_SKIP() << tool " is not installed (scripts/setup.sh installs it)"

// Retained messages are the market: a feeder's whole market file or CSV
// export, a new price, a removal; bad messages named and ignored; the
// broker gone and back.
TEST(MqttFeed, RetainedMessagesAreTheMarket)
{
    SKIP_WITHOUT("mosquitto");
    SKIP_WITHOUT("mosquitto_pub");
    TempDir dir;
    Broker broker(dir.path());
    ASSERT_TRUE(broker.start());
    writeFile(dir.path() + "/market.txt", "# before the service starts\nMSFT,Microsoft Corp,10.00\nIBM,IBM,20.00\n");
    // Published while no service is running, so the prices expected below can reach it only as
    // retained messages.
    ASSERT_EQ(RunTool({Feed(), broker.url(), dir.path() + "/market.txt"}), 0);

    QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--market-mqtt", broker.url()}));
    Stderr err(p);
    EXPECT_TRUE(WaitForPrices(p.port(), "MSFT,IBM,KO", "10.00,20.00,N/A")) << err.text();

    // Bad messages change nothing and are named.
    ASSERT_TRUE(broker.publish("zeb/IBM", "IBM,IBM,twenty"));
    // The topic and the line disagree on the symbol. Had the line been taken, MSFT would show
    // 99.00 in the check below.
    ASSERT_TRUE(broker.publish("zeb/KO", "MSFT,Microsoft Corp,99.00"));
    ASSERT_TRUE(broker.publish("zeb/A/B", "A,A,1"));
    EXPECT_TRUE(err.waitFor("zeb/IBM: LAST is not a number")) << err.text();
    EXPECT_TRUE(err.waitFor("zeb/KO: the line is of MSFT, not of KO; ignored")) << err.text();
    EXPECT_TRUE(err.waitFor("zeb/A/B: the topic names no symbol")) << err.text();
    // Read only after all three complaints have been seen, so the bad messages have been handled
    // by now and unchanged prices mean something.
    EXPECT_EQ(Prices(p.port(), "MSFT,IBM,KO"), "10.00,20.00,N/A");

    // A new price, a CSV export, a removal.
    ASSERT_TRUE(broker.publish("zeb/MSFT", "MSFT,Microsoft Corp,11.00"));
    // Two dates for the same symbol: the later row, 62.00, is the one that has to become the
    // price.
    writeFile(dir.path() + "/export.csv", "Date,Symbol,Price\n2024-11-20,KO,61.00\n2024-11-21,KO,62.00\n");
    ASSERT_EQ(RunTool({Feed(), "--csv", broker.url(), dir.path() + "/export.csv"}), 0);
    // IBM's topic still holds the unreadable "twenty" line from above; the removal clears that as
    // well, and IBM goes to N/A.
    ASSERT_EQ(RunTool({Feed(), "--remove", broker.url(), "IBM"}), 0);
    EXPECT_TRUE(WaitForPrices(p.port(), "MSFT,IBM,KO", "11.00,N/A,62.00")) << err.text();

    // The broker gone: the last market stays, and the service says it
    // tries again.
    broker.stop();
    EXPECT_TRUE(err.waitFor("connection lost")) << err.text();
    EXPECT_TRUE(err.waitFor("trying again in")) << err.text();
    EXPECT_EQ(Prices(p.port(), "MSFT,IBM,KO"), "11.00,N/A,62.00");

    // Back (with what it kept), it is read again by itself; what was
    // removed meanwhile is gone.
    ASSERT_TRUE(broker.start());
    // Both changes are retained state, so it does not matter whether the service has reconnected
    // yet. If it has not, KO simply has no message on its return, and the service has to drop the
    // price it kept.
    ASSERT_TRUE(broker.publish("zeb/MSFT", "MSFT,Microsoft Corp,12.00"));
    ASSERT_TRUE(broker.publish("zeb/KO", ""));
    // The longer limit leaves room for the pause the service makes between its tries.
    EXPECT_TRUE(WaitForPrices(p.port(), "MSFT,IBM,KO", "12.00,N/A,N/A", 40000)) << err.text();
    EXPECT_EQ(p.stop(), 0);
}

// Connections a device holds open to a service, idle.
std::vector<int> Hold(int port, int count)
{
    // Connections that fail are closed and left out, so the caller compares the size of the result
    // with what it asked for. The caller closes the descriptors.
    std::vector<int> fds;
    for (int i = 0; i < count; i++) {
        // Close-on-exec keeps these sockets out of the broker and the tools started later, which
        // would otherwise hold the connections open too.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            fds.push_back(fd);
        else
            close(fd);
    }
    return fds;
}

// With a thousand devices connected, the service's next connection to the
// broker gets a descriptor numbered past 1024; the feed still comes back.
TEST(MqttFeed, BackAfterTheBrokerWhileAThousandDevicesAreConnected)
{
    SKIP_WITHOUT("mosquitto");
    SKIP_WITHOUT("mosquitto_pub");
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 2048 && files.rlim_max >= 2048) {
        // Raises the soft limit no further than the hard one allows: a hard limit of 3000 gives
        // 3000, a larger one gives 4096. This comes before the service is started, because a child
        // inherits the limit and needs as many descriptors as this process does.
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // Read again, since the hard limit may be too low or setrlimit may have failed; the limit
    // really in force decides whether the test can run.
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 2048)
        GTEST_SKIP() << "descriptors allowed: " << files.rlim_cur << ", 2048 are needed";
    TempDir dir;
    Broker broker(dir.path());
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(broker.publish("zeb/MSFT", "MSFT,Microsoft Corp,10.00"));
    QuotedProcess p;
    ASSERT_TRUE(p.start({"--port", "0", "--market-mqtt", broker.url()}));
    Stderr err(p);
    ASSERT_TRUE(WaitForPrices(p.port(), "MSFT", "10.00")) << err.text();

    // Each connection takes a descriptor in the service as well, so 1100 of them fill the numbers
    // beyond 1024.
    std::vector<int> devices = Hold(p.port(), 1100);
    ASSERT_EQ(devices.size(), 1100u);
    broker.stop();
    // The service has to notice the loss before the further devices connect, or the old broker
    // connection would still occupy its low number.
    EXPECT_TRUE(err.waitFor("trying again in")) << err.text();
    // More devices take the descriptor the broker's connection had.
    for (int fd : Hold(p.port(), 10))
        devices.push_back(fd);
    // The broker returns only after the gap is filled: a new socket gets the lowest free number,
    // and a gap left open would give the service a low one again.
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(broker.publish("zeb/MSFT", "MSFT,Microsoft Corp,12.00"));
    // Well within the devices' idle time-out (30 s), which would free
    // low descriptors.
    EXPECT_TRUE(WaitForPrices(p.port(), "MSFT", "12.00", 20000)) << err.text();
    for (int fd : devices)
        close(fd);
    EXPECT_EQ(p.stop(), 0);
}

TEST(MqttFeed, BadAddressesAreRefused)
{
    // In turn: no topic prefix, a wildcard in the prefix, another scheme, no host, port 0, a port
    // above 65535, and an IPv6 bracket that is never closed. Each must end the service with status
    // 2 and a message that names the option.
    for (const char* url : {"mqtt://127.0.0.1:1883", "mqtt://127.0.0.1:1883/a/#", "http://h/p", "mqtt://:1883/p",
                            "mqtt://h:0/p", "mqtt://h:70000/p", "mqtt://[::1/p"}) {
        QuotedProcess p;
        ASSERT_TRUE(p.start({"--market-mqtt", url}, false));
        EXPECT_EQ(p.wait(kPatientMs), 2) << url;
        EXPECT_NE(p.readAll(true).find("--market-mqtt"), std::string::npos) << url;
    }
}

// The front and its instances, started by contrib/many-devices/run.
class Front {
public:
    ~Front() { stop(); }
    // Runs the script and reads its output until the line "ready", the end of the output or 20
    // seconds. Success needs the front on the port asked for and the full number of instances;
    // after a failure the script is still there for stop() to end.
    bool start(int port, int instances, const std::vector<std::string>& marketOptions)
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return false;
        std::vector<std::string> args{sourceDir() + "/contrib/many-devices/run",
                                      "--port",
                                      std::to_string(port),
                                      "--instances",
                                      std::to_string(instances),
                                      "--"};
        args.insert(args.end(), marketOptions.begin(), marketOptions.end());
        pid_ = Spawn(args, {"ZEB_QUOTED=" + buildDir() + "/zeb-quoted"}, out[1]);
        // With this copy of the write end closed, the read below reports the end of the output
        // once no child holds the pipe any longer, instead of waiting out the time limit.
        close(out[1]);
        out_ = out[0];
        std::string text;
        auto until = Clock::now() + std::chrono::seconds(20);
        while (text.find("ready\n") == std::string::npos && Clock::now() < until) {
            pollfd p{out_, POLLIN, 0};
            char buf[512];
            // Polling in steps of 100 ms brings the loop back to its deadline even when the script
            // prints nothing.
            if (poll(&p, 1, 100) <= 0)
                continue;
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0)
                break;
            text.append(buf, size_t(n));
        }
        std::istringstream lines(text);
        std::string word;
        // Goes word by word and passes over what it does not know. "front 8080" sets front_ to
        // 8080, and "instance 4711 9001" adds pid 4711 and port 9001, so the same index in both
        // vectors means the same instance.
        while (lines >> word) {
            if (word == "front")
                lines >> front_;
            if (word == "instance") {
                pid_t pid = 0;
                int instancePort = 0;
                lines >> pid >> instancePort;
                instances_.push_back(pid);
                ports_.push_back(instancePort);
            }
        }
        return front_ == port && int(instances_.size()) == instances;
    }
    const std::vector<pid_t>& instances() const { return instances_; }
    const std::vector<int>& ports() const { return ports_; }
    // Returns the script's exit status, or -1 when it was killed by a signal or is not running.
    // The initial -1 does not count as a normal exit, so a second call, as from the destructor,
    // does no harm.
    int stop()
    {
        int status = -1;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        // Closed only after the script has ended, so that anything it prints while shutting down
        // does not meet a closed pipe.
        if (out_ >= 0)
            close(out_);
        out_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int front_ = 0;
    std::vector<pid_t> instances_;
    std::vector<int> ports_;
};

std::vector<std::string> Column(const ListSnapshot& list, const std::string& header)
{
    std::vector<std::string> out;
    for (size_t r = 0; r < list.rows.size(); r++)
        out.push_back(list.cell(int(r), header));
    return out;
}

// zeb refreshes through nginx in front of three instances fed by the
// broker: an instance killed under load fails no request, a price
// published to the broker reaches zeb's next refresh, and with every
// instance killed the front still gives the last answers.
TEST(ManyDevices, ZebThroughTheFrontOfInstancesFedByTheBroker)
{
    SKIP_WITHOUT("mosquitto");
    SKIP_WITHOUT("mosquitto_pub");
    SKIP_WITHOUT("nginx");
    TempDir dir;
    Broker broker(dir.path());
    ASSERT_TRUE(broker.start());
    writeFile(dir.path() + "/market.txt", "MSFT,Microsoft Corp,30.00,29.50\nIBM,IBM,90.00,91.00\n");
    ASSERT_EQ(RunTool({Feed(), broker.url(), dir.path() + "/market.txt"}), 0);
    Front front;
    const int port = FreePort();
    ASSERT_TRUE(front.start(port, 3, {"--market-mqtt", broker.url()}));
    // Each instance is asked directly, because each reads the broker for itself and may lag
    // behind. Once all have the market, it makes no difference which one the front picks.
    for (int instance : front.ports())
        ASSERT_TRUE(WaitForPrices(instance, "MSFT,IBM", "30.00,90.00"));

    StartedDevice device;
    // The stored prices differ from the broker's, so 30.00 and 90.00 in the list can come only
    // from the refresh.
    writeFile(device.path(kQuoteFile),
              utf16le(u"\uFEFF" + Quote(u"MSFT", u"U", u"20.00") + Quote(u"IBM", u"U", u"80.00")));
    Options options = device.options();
    options.quoteServer = "127.0.0.1:" + std::to_string(port);
    Zeb z(options);
    z.command(40005);  // Refresh Now
    EXPECT_TRUE(z.boxes().empty());
    EXPECT_EQ(Column(z.list(), "Last $"), (std::vector<std::string>{"30.00", "90.00"}));

    // Load from several clients while an instance is killed.
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::map<std::string, int> failures;
    std::mutex failuresMutex;
    std::vector<std::thread> clients;
    for (int c = 0; c < 6; c++) {
        clients.emplace_back([&, c] {
            for (int i = 0; i < 3000 && !done; i++) {
                // The third symbol makes every target different, so the front cannot answer from
                // what it keeps and has to ask an instance. Client 2 at step 17 asks for 20017;
                // since i stays below 10000, no two clients share a number.
                Answer a = Get(port, "/d/quotes.csv?s=\"MSFT,IBM," + std::to_string(c * 10000 + i) + "\"&f=sl1");
                if (a.status == 200 && a.body.find("\"MSFT\",30.00\r\n\"IBM\",90.00\r\n") == 0) {
                    answered++;
                } else {
                    std::lock_guard<std::mutex> lock(failuresMutex);
                    // Failures are counted by status and the start of the body, so many alike make
                    // one entry. Status 0 stands for no answer at all.
                    failures[std::to_string(a.status) + " " + a.body.substr(0, 40)]++;
                }
            }
        });
    }
    // The kill waits until the load is flowing, and 600 more good answers are required after it,
    // so that requests both before and after the loss are covered.
    while (answered < 300)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int before = answered;
    kill(front.instances()[0], SIGKILL);
    while (answered < before + 600)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    done = true;
    for (std::thread& t : clients)
        t.join();
    // The threads are joined, so the map is read without the lock. The message is evaluated only
    // when the expectation fails, so begin() is not dereferenced on an empty map.
    EXPECT_TRUE(failures.empty()) << failures.size() << " kinds of failure, e.g. " << failures.begin()->first;

    // A price published to the broker reaches zeb's next refresh, once
    // the front's answer to zeb's request has run out.
    ASSERT_TRUE(broker.publish("zeb/MSFT", "MSFT,Microsoft Corp,31.25,29.50"));
    // This has to be the very target that zeb sends for these two symbols: the front keeps its
    // answers by request, and another target would say nothing about the answer zeb is going to
    // get.
    const std::string zebTarget = "/d/quotes.csv?s=\"MSFT,IBM\"&d=t&f=sperl1c1p2vj1kjd1t1ghnj2";
    // The loop gives no verdict of its own; if the price does not arrive within 10 seconds, the
    // check of zeb's list fails.
    for (auto until = Clock::now() + std::chrono::seconds(10);
         Get(port, zebTarget).body.find("31.25") == std::string::npos && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    z.command(40005);
    EXPECT_TRUE(z.boxes().empty());
    EXPECT_EQ(Column(z.list(), "Last $"), (std::vector<std::string>{"31.25", "90.00"}));

    // Every instance killed: the last answers still come, from the front,
    // when the service lets them be kept.
    const Answer kept = Get(front.ports()[1], zebTarget);
    for (pid_t pid : front.instances())
        kill(pid, SIGKILL);
    // Only a max-age above zero lets the front hold an answer; otherwise there is nothing to
    // check, and a note is printed instead.
    if (kept.cache.find("max-age=") != std::string::npos && kept.cache.find("max-age=0") == std::string::npos) {
        Answer last = Get(port, zebTarget);
        EXPECT_EQ(last.status, 200);
        // The value after the symbol is 29.50, the fourth field of the published line, which shows
        // that the body is a real quote answer and not an error page.
        EXPECT_NE(last.body.find("\"MSFT\",29.50,"), std::string::npos) << last.body;
        z.command(40005);
        EXPECT_TRUE(z.boxes().empty());
        EXPECT_EQ(Column(z.list(), "Last $"), (std::vector<std::string>{"31.25", "90.00"}));
    } else {
        std::cout << "[ NOTE     ] the service's answers carry no max-age (\"" << kept.cache
                  << "\"): the front keeps none, and with every instance gone it has none to give\n";
    }
    Quit(z);
    // Stopped here and not left to the destructor, so that the exit status can be checked: the
    // script must end cleanly even with all its instances killed.
    EXPECT_EQ(front.stop(), 0);
}

}  // namespace
