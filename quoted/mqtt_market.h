// --market-mqtt mqtt://HOST:PORT/PREFIX: the quotes an MQTT broker holds
// as retained messages, one symbol per topic PREFIX/SYMBOL, each holding
// that symbol's line in the market file format. Any number of feeders
// publish to the broker and any number of services read it.
#pragma once

#include "feed.h"
#include "market.h"
#include "sources.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

struct mosquitto;
struct mosquitto_message;

namespace quoted {

struct MqttAddress {
    std::string host;
    uint16_t port = 1883;
    std::string prefix;  // the topics' first levels, without the trailing "/"
};

// false with a message when url is not mqtt://HOST[:PORT]/PREFIX.
bool parseMqttUrl(std::string_view url, MqttAddress& address, std::string& error);
std::string mqttUrl(const MqttAddress& address);

// The broker's messages, each one a change to the market:
//   a line in the market file format  the symbol's quote (a quote without
//                                     a date and time is as old as its
//                                     message's arrival);
//   an empty message                  the symbol is gone;
//   anything else, or a line that names another symbol than its topic, is
//   named on standard error and changes nothing.
// Changes are served together, a fraction of a second after they came.
// With the broker gone the last market stays, and the feed connects again
// by itself, waiting longer after each failure (1 s, doubling, at most
// 30 s); on its return the broker's retained messages are the market
// again, those removed meanwhile dropped.
class MqttFeed {
public:
    MqttFeed(MqttAddress address, QuoteSink& sink, FeedConfig config);
    ~MqttFeed();
    MqttFeed(const MqttFeed&) = delete;
    MqttFeed& operator=(const MqttFeed&) = delete;

    // The client; false with a message when it cannot be made at all.
    bool prepare(std::string& error);
    // Connects and reads in its own thread.
    void start();
    void stop();
    const std::string& url() const { return url_; }

    // One line: the broker's address and how the feed stands with it.
    std::string status() const;

    // For the client's callbacks.
    struct Callbacks;

private:
    void run();
    void message(const mosquitto_message& m);
    void publishIfChanged(bool force);
    void report(const std::string& text);
    void setState(const std::string& state, bool say);

    MqttAddress address_;
    std::string url_;
    QuoteSink& sink_;
    FeedConfig config_;
    mosquitto* client_ = nullptr;
    std::string syncTopic_;  // our own marker: every retained message came before it
    QuoteMap quotes_;
    std::vector<std::string> seen_;  // keys since the last connection, until the marker
    bool syncing_ = false;
    bool changed_ = false;
    bool connected_ = false;
    bool failed_ = false;
    int64_t changedAt_ = 0;           // ms, monotonic
    std::atomic<size_t> symbols_{0};  // in the version served
    mutable std::mutex stateMutex_;
    std::string state_;
    StopSignal stop_;
    std::thread thread_;
};

// --market-mqtt as one of the service's sources.
std::unique_ptr<Source> makeMqttSource(const MqttAddress& address, FeedConfig config);

}  // namespace quoted
