// The MQTT feed: libmosquitto's client driven by a thread of our own, so
// that every callback runs there and the quotes need no lock; the market
// the service answers from is published as a whole new version.
#include "mqtt_market.h"

#include <mosquitto.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace quoted {

namespace {

using Clock = std::chrono::steady_clock;

// Changes arriving together (the retained messages after a connection, a
// feeder's whole market) are gathered this long before they are served.
constexpr int64_t kGatherMs = 150;
// Given to mosquitto_connect_async() as the keep-alive interval; the pings it calls for are sent
// by mosquitto_loop_misc(), which loopOnce() therefore has to reach regularly.
constexpr int kKeepAlive = 20;         // seconds
// Needed because mosquitto_connect_async() returns before the broker has answered; run() measures
// this limit itself.
constexpr int64_t kConnectMs = 10000;  // a connection not made by then is given up
// The waits between failed attempts run 1, 2, 4, 8, 16, 30, 30 s: 16 doubled is 32, cut to
// kMaxDelay.
constexpr unsigned kFirstDelay = 1;    // seconds before connecting again, doubling
constexpr unsigned kMaxDelay = 30;
constexpr size_t kMaxMessage = 4096;  // one line

// Milliseconds of the steady clock, which setting the system's time does not move. Good for
// differences, not for a quote's date.
int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Text from the network made fit for one line of a log: bytes outside printable ASCII become \xNN,
// so that a message cannot break the line or send control codes to a terminal.
std::string printable(std::string_view s, size_t max = 60)
{
    std::string out;
    for (unsigned char c : s) {
        // Tested before a character is added, so the dots appear just when something is left out.
        // An escape adds four characters at once, so the result can reach 59 + 4 + 3 = 66 with the
        // default max.
        if (out.size() >= max) {
            out += "...";
            break;
        }
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// With MOSQ_ERR_ERRNO the reason is in errno, so call this before anything else that may change
// errno.
std::string errorText(int rc)
{
    if (rc == MOSQ_ERR_ERRNO)
        return strerror(errno);
    std::string text = mosquitto_strerror(rc);
    // The library's sentences end in a full stop, which would stand in the middle of messages such
    // as "...; trying again in 2 s".
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

// One turn of the client: what mosquitto_loop() does, but waiting with
// poll(). mosquitto_loop() waits with select(), which refuses a socket
// numbered past FD_SETSIZE (1024): the number a new connection to the
// broker gets while a thousand devices are connected, so that the feed
// would never come back after the broker went away.
int loopOnce(mosquitto* client, int ms)
{
    const int fd = mosquitto_socket(client);
    if (fd < 0)
        return MOSQ_ERR_NO_CONN;
    // POLLOUT is asked for just while the library has something to send; a socket is nearly always
    // writable, and poll() would otherwise return at once and the loop would spin.
    pollfd p{fd, short(POLLIN | (mosquitto_want_write(client) ? POLLOUT : 0)), 0};
    // A signal during the wait counts as a quiet turn, not as a lost connection.
    if (poll(&p, 1, ms) < 0)
        return errno == EINTR ? MOSQ_ERR_SUCCESS : MOSQ_ERR_ERRNO;
    // A hang-up or an error goes to the read as well, which finds the reason and runs the
    // disconnect callback.
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        const int rc = mosquitto_loop_read(client, 64);
        // A callback run by the read may have closed the socket. The turn ends then, even with rc
        // a success; the next turn finds no socket and returns MOSQ_ERR_NO_CONN.
        if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(client) < 0)
            return rc;
    }
    if (p.revents & POLLOUT) {
        const int rc = mosquitto_loop_write(client, 64);
        if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(client) < 0)
            return rc;
    }
    // Reached in quiet turns too, since keep-alive is handled here: without it the broker would
    // drop an idle connection.
    return mosquitto_loop_misc(client);
}

}  // namespace

bool parseMqttUrl(std::string_view url, MqttAddress& address, std::string& error)
{
    const std::string_view scheme = "mqtt://";
    if (url.substr(0, scheme.size()) != scheme) {
        error = "\"" + printable(url) + "\" is not mqtt://HOST[:PORT]/PREFIX";
        return false;
    }
    std::string_view rest = url.substr(scheme.size());
    const size_t slash = rest.find('/');
    std::string_view hostPort = rest.substr(0, slash);
    std::string_view prefix = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    while (!prefix.empty() && prefix.back() == '/')
        prefix.remove_suffix(1);
    // "#" and "+" are wildcards in a subscription and may not stand in a topic that is published
    // to, which the marker's topic, built from this prefix, has to be. A zero byte would cut the
    // topic short in the C calls.
    if (prefix.empty() || prefix.find_first_of("#+") != std::string_view::npos ||
        prefix.find('\0') != std::string_view::npos) {
        error = "\"" + printable(url) + "\": a topic prefix without \"#\" or \"+\" is needed (mqtt://HOST/PREFIX)";
        return false;
    }
    std::string_view host = hostPort, port;
    // An IPv6 address needs the brackets because its own colons look like the one before a port: a
    // bare "::1" would be split at its last colon into host ":" and port "1".
    if (!hostPort.empty() && hostPort.front() == '[') {  // [::1]:1883
        const size_t close = hostPort.find(']');
        if (close == std::string_view::npos) {
            error = "\"" + printable(url) + "\": unclosed \"[\" in the host";
            return false;
        }
        host = hostPort.substr(1, close - 1);
        std::string_view after = hostPort.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                error = "\"" + printable(url) + "\": expected \":PORT\" after the host";
                return false;
            }
            port = after.substr(1);
        }
    } else if (const size_t colon = hostPort.rfind(':'); colon != std::string_view::npos) {
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
    }
    if (host.empty()) {
        error = "\"" + printable(url) + "\": no host";
        return false;
    }
    address.port = 1883;
    // The second half catches a colon with nothing after it, "host:" or "[::1]:", which is refused
    // instead of taken as the default port.
    if (!port.empty() || (hostPort.size() > host.size() && hostPort.back() == ':')) {
        unsigned value = 0;
        // Five digits at most keep value within 99999. A longer text still runs through the loop,
        // where unsigned arithmetic may wrap, but ok is already false.
        bool ok = !port.empty() && port.size() <= 5;
        for (char c : port) {
            ok = ok && c >= '0' && c <= '9';
            value = value * 10 + unsigned(c - '0');
        }
        if (!ok || value == 0 || value > 65535) {
            error = "\"" + printable(url) + "\": the port must be 1 to 65535";
            return false;
        }
        address.port = uint16_t(value);
    }
    address.host = std::string(host);
    address.prefix = std::string(prefix);
    return true;
}

// The port is written even when it is the default, and a host with a colon gets its brackets back,
// so that parseMqttUrl() reads the result as the same address.
std::string mqttUrl(const MqttAddress& address)
{
    const bool ipv6 = address.host.find(':') != std::string::npos;
    return "mqtt://" + (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port) + "/" +
           address.prefix;
}

// The library's C callbacks, where obj is the MqttFeed that prepare() gave to mosquitto_new().
// They leave their outcome in connected_, failed_ and state_, which run() looks at after each
// turn.
struct MqttFeed::Callbacks {
    static void connected(mosquitto* client, void* obj, int rc)
    {
        auto* feed = static_cast<MqttFeed*>(obj);
        // The number here is the broker's answer to the connection, not a library error code,
        // hence mosquitto_connack_string() and not errorText().
        if (rc != 0) {
            feed->failed_ = true;
            feed->setState(std::string("refused by the broker: ") + mosquitto_connack_string(rc), true);
            return;
        }
        feed->connected_ = true;
        // Every retained message comes after the subscription; our own
        // marker, sent once it is acknowledged, comes after all of them.
        feed->seen_.clear();
        // From here message() notes the key of each quote it accepts in seen_, until the marker
        // comes back.
        feed->syncing_ = true;
        const std::string topic = feed->address_.prefix + "/#";
        const int sub = mosquitto_subscribe(client, nullptr, topic.c_str(), 1);
        if (sub != MOSQ_ERR_SUCCESS) {
            feed->failed_ = true;
            feed->setState("cannot subscribe to " + topic + ": " + errorText(sub), true);
            return;
        }
        feed->setState("connected, subscribed to " + topic, true);
    }

    // The broker has acknowledged the subscription. The marker's topic lies under the subscribed
    // prefix, so publishing it brings it back to message().
    static void subscribed(mosquitto* client, void* obj, int, int, const int*)
    {
        auto* feed = static_cast<MqttFeed*>(obj);
        // Not retained, at most once: a broker that lets us publish
        // nothing simply never returns it, and removals wait for the next
        // messages.
        mosquitto_publish(client, nullptr, feed->syncTopic_.c_str(), 0, nullptr, 0, false);
    }

    static void message(mosquitto*, void* obj, const mosquitto_message* m)
    {
        if (m != nullptr)
            static_cast<MqttFeed*>(obj)->message(*m);
    }

    static void disconnected(mosquitto*, void* obj, int rc)
    {
        auto* feed = static_cast<MqttFeed*>(obj);
        // Cleared before run() looks at it, so that run() keeps the reason set here and does not
        // write its own over it.
        feed->connected_ = false;
        feed->failed_ = true;
        // rc is 0 for a disconnection we asked for, which is no failure to name. Nothing is
        // printed yet: run() prints the state together with the wait before the next attempt.
        if (rc != 0 && !feed->stop_.raised())
            feed->setState("connection lost: " + errorText(rc), false);
    }
};

// sink is kept by reference and is called from the feed's thread, so it must outlive the feed.
MqttFeed::MqttFeed(MqttAddress address, QuoteSink& sink, FeedConfig config)
    : address_(std::move(address)), sink_(sink), config_(std::move(config))
{
    const bool ipv6 = address_.host.find(':') != std::string::npos;
    url_ = "mqtt://" + (ipv6 ? "[" + address_.host + "]" : address_.host) + ":" + std::to_string(address_.port) + "/" +
           address_.prefix;
    state_ = "not connected yet";
}

MqttFeed::~MqttFeed()
{
    // The thread uses client_, so it has to be joined before the client is destroyed.
    stop();
    if (client_ != nullptr)
        mosquitto_destroy(client_);
}

bool MqttFeed::prepare(std::string& error)
{
    // A static's initializer runs once per process even with several feeds preparing at the same
    // time.
    static const int init = mosquitto_lib_init();
    (void)init;
    // A name of our own, so that two services never push each other off.
    char host[64] = "";
    // One byte less than the zero-filled buffer, so that a name cut short still ends in a zero.
    gethostname(host, sizeof host - 1);
    const std::string id = "zeb-quoted-" + std::string(host).substr(0, 20) + "-" + std::to_string(getpid()) + "-" +
                           std::to_string(nowMs() % 100000);
    // Ends in our client id, which lets message() tell our marker from that of another service on
    // the same prefix.
    syncTopic_ = address_.prefix + "/.zeb-sync/" + id;
    // true asks for a clean session: the broker keeps no subscription for us between connections,
    // so the connect callback subscribes anew and the retained messages are sent again.
    client_ = mosquitto_new(id.c_str(), true, this);
    if (client_ == nullptr) {
        error = url_ + ": cannot make an MQTT client: " + strerror(errno);
        return false;
    }
    mosquitto_connect_callback_set(client_, &Callbacks::connected);
    mosquitto_subscribe_callback_set(client_, &Callbacks::subscribed);
    mosquitto_message_callback_set(client_, &Callbacks::message);
    mosquitto_disconnect_callback_set(client_, &Callbacks::disconnected);
    return true;
}

void MqttFeed::start()
{
    // Does nothing before prepare() has made the client. A second call must not assign over a
    // running thread, which would end the process.
    if (client_ != nullptr && !thread_.joinable())
        thread_ = std::thread([this] { run(); });
}

void MqttFeed::stop()
{
    if (!thread_.joinable())
        return;
    // Raised before the join: it wakes the wait between attempts, and a connected loop sees it
    // after its current turn, about 50 ms at most when idle.
    stop_.raise();
    thread_.join();
}

std::string MqttFeed::status() const
{
    // Called from other threads: state_ is read under the mutex and the count from an atomic,
    // while quotes_ belongs to the feed's thread and is not touched.
    std::lock_guard<std::mutex> lock(stateMutex_);
    return url_ + ": " + state_ + ", " + std::to_string(symbols_.load()) + " symbols";
}

void MqttFeed::report(const std::string& text) { fprintf(stderr, "zeb-quoted: %s: %s\n", url_.c_str(), text.c_str()); }

void MqttFeed::setState(const std::string& state, bool say)
{
    {
        // Held for the assignment alone, so that a slow standard error does not hold up status().
        std::lock_guard<std::mutex> lock(stateMutex_);
        state_ = state;
    }
    if (say)
        report(state);
}

void MqttFeed::message(const mosquitto_message& m)
{
    const std::string_view topic = m.topic != nullptr ? std::string_view(m.topic) : std::string_view();
    if (topic == syncTopic_) {
        if (syncing_) {
            // Every retained message is in: what the broker no longer has
            // is gone.
            syncing_ = false;
            // binary_search() needs the order; a key noted twice does no harm. With quotes A, B, C
            // and seen_ C, A, the loop below drops B. With seen_ empty, everything goes.
            std::sort(seen_.begin(), seen_.end());
            size_t dropped = 0;
            for (auto it = quotes_.begin(); it != quotes_.end();) {
                if (std::binary_search(seen_.begin(), seen_.end(), it->first)) {
                    ++it;
                } else {
                    it = quotes_.erase(it);
                    dropped++;
                }
            }
            seen_.clear();
            seen_.shrink_to_fit();
            // Served now, changed or not: the source is whole again.
            changed_ = true;
            // Dated back by the whole gathering time, so that the publishIfChanged() right after
            // this turn does not wait.
            changedAt_ = nowMs() - kGatherMs;
            if (dropped > 0)
                report(std::to_string(dropped) + " symbols the broker no longer holds are gone");
        }
        return;
    }
    // With its slash, so that prefix "q" does not take in "q2/X". The subscription "q/#" also
    // matches the topic "q" itself, which is turned away here.
    const std::string prefix = address_.prefix + "/";
    if (topic.substr(0, prefix.size()) != prefix)
        return;  // not ours
    const std::string_view symbol = topic.substr(prefix.size());
    if (symbol.substr(0, 10) == ".zeb-sync/")
        return;  // another service's marker
    const std::string where = printable(topic);
    auto refuse = [&](const std::string& why) { report(where + ": " + why + "; ignored"); };
    if (symbol.empty() || symbol.find('/') != std::string_view::npos) {
        refuse("the topic names no symbol (PREFIX/SYMBOL)");
        return;
    }

    const std::string key = symbolKey(symbol);
    // The removal of a symbol we do not hold makes no new version. changedAt_ keeps the time of
    // the first unserved change, so that a steady stream cannot put off publishing for ever.
    if (m.payloadlen <= 0) {
        if (quotes_.erase(key) > 0 && !changed_) {
            changed_ = true;
            changedAt_ = nowMs();
        }
        return;
    }
    if (size_t(m.payloadlen) > kMaxMessage) {
        refuse("a message of " + std::to_string(m.payloadlen) + " bytes, longer than one line");
        return;
    }
    // The payload is taken by its length, not as a zero-ended string.
    std::string_view text(static_cast<const char*>(m.payload), size_t(m.payloadlen));
    // A line ending after the quote is tolerated, so a feeder may send its line as read from a
    // file; a break left after this means a second line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (text.find_first_of("\r\n") != std::string_view::npos) {
        refuse("more than one line");
        return;
    }
    // The time given here dates a quote that carries no date of its own.
    ParsedMarket parsed = parseMarketText(text, config_.clock ? config_.clock() : time(nullptr));
    if (parsed.problemCount > 0) {
        refuse(parsed.problems.front().message);
        return;
    }
    // A text can give no problem and still hold no quote, and begin() below needs one.
    if (parsed.quotes.size() != 1) {
        refuse("no quote in \"" + printable(text) + "\"");
        return;
    }
    auto& [lineKey, quote] = *parsed.quotes.begin();
    if (lineKey != key) {
        refuse("the line is of " + printable(lineKey) + ", not of " + printable(symbol));
        return;
    }
    auto it = quotes_.find(key);
    // A broker sends all its retained messages again after a reconnection; those equal to what we
    // hold cause no new version.
    if (it == quotes_.end() || !(it->second == quote)) {
        quotes_.insert_or_assign(key, std::move(quote));
        if (!changed_) {
            changed_ = true;
            changedAt_ = nowMs();
        }
    }
    // Noted even when the quote was unchanged, or the marker would drop a symbol the broker still
    // holds.
    if (syncing_)
        seen_.push_back(key);
    if (config_.verbose)
        report(where + ": " + printable(text));
}

// Serves the gathered changes as one version. With changes at 1000 and 1100 ms, the first turn
// from 1150 ms on publishes both.
void MqttFeed::publishIfChanged(bool force)
{
    if (!changed_ || (!force && nowMs() - changedAt_ < kGatherMs))
        return;
    changed_ = false;
    symbols_ = quotes_.size();
    // The sink gets a copy that is never written again, so its readers need no lock while quotes_
    // goes on changing here.
    sink_.loaded(std::make_shared<const QuoteMap>(quotes_));
}

// The feed's thread: the outer loop makes one connection attempt per turn, the inner one drives
// the connection until it fails or a stop is raised.
void MqttFeed::run()
{
    unsigned delay = kFirstDelay;
    bool first = true;
    while (!stop_.raised()) {
        // Waiting before each attempt but the first, the stop heard at once.
        if (!first) {
            // Copied under the lock and used after it, since setState() takes the same mutex.
            const std::string state = [this] {
                std::lock_guard<std::mutex> lock(stateMutex_);
                return state_;
            }();
            sink_.failed(state);
            setState(state + "; trying again in " + std::to_string(delay) + " s", true);
            pollfd p{stop_.fd(), POLLIN, 0};
            poll(&p, 1, int(delay * 1000));
            if (stop_.raised())
                break;
            // Doubled after the wait, so the delay just announced is the one that was waited.
            delay = std::min(delay * 2, kMaxDelay);
        }
        first = false;
        // The last connection's disconnect callback left failed_ set, which would end the new
        // attempt after its first turn.
        connected_ = failed_ = false;
        int rc = mosquitto_connect_async(client_, address_.host.c_str(), address_.port, kKeepAlive);
        if (rc != MOSQ_ERR_SUCCESS) {
            setState("cannot connect: " + errorText(rc), false);
            continue;
        }
        setState("connecting", false);
        const int64_t began = nowMs();
        bool everConnected = false;
        while (!stop_.raised()) {
            // Waits 50 ms at most, so that gathered changes and a stop are noticed in time even
            // when the broker is silent.
            rc = loopOnce(client_, int(kGatherMs / 3));
            publishIfChanged(false);
            if (connected_ && !everConnected) {
                everConnected = true;
                // Reset once the broker has accepted us, not when the attempt begins: a broker
                // that keeps refusing still meets growing waits.
                delay = kFirstDelay;
            }
            if (rc != MOSQ_ERR_SUCCESS || failed_) {
                // connected_ still set means the disconnect callback has not named the loss. If it
                // has, the reason it gave stays.
                if (rc != MOSQ_ERR_SUCCESS && connected_)
                    setState("connection lost: " + errorText(rc), false);
                else if (rc != MOSQ_ERR_SUCCESS && !everConnected)
                    setState("cannot connect: " + errorText(rc), false);
                break;
            }
            if (!everConnected && nowMs() - began > kConnectMs) {
                setState("cannot connect: no answer in " + std::to_string(kConnectMs / 1000) + " s", false);
                break;
            }
        }
        // Changes still being gathered are served now and not held back through the wait for the
        // next connection.
        publishIfChanged(true);
        mosquitto_disconnect(client_);
        connected_ = false;
    }
}

namespace {

// The feed as a Source, with the source itself as the feed's sink. The base is built before feed_
// and destroyed after it, so the thread is joined while the sink is still whole.
class MqttSource final : public Source {
public:
    MqttSource(const MqttAddress& address, FeedConfig config)
        : Source(SourceKind::Mqtt, "MQTT broker " + mqttUrl(address), config.clock), feed_(address, *this, config)
    {
    }
    // Makes the client without contacting the broker, so a broker that is away does not fail the
    // start; quotes come once start() has run.
    bool loadFirst(std::string& error) override { return feed_.prepare(error); }
    void start() override { feed_.start(); }
    void stop() override { feed_.stop(); }

private:
    MqttFeed feed_;
};

}  // namespace

std::unique_ptr<Source> makeMqttSource(const MqttAddress& address, FeedConfig config)
{
    return std::make_unique<MqttSource>(address, std::move(config));
}

}  // namespace quoted
