// Zeb refreshed against a zeb-quoted fed by the example market command of
// contrib/: the prices of a local CSV export reach the watch list, its
// file and the trade dates, and a newer export reaches them after the
// command's next run.
#include "driver.h"
#include "fixtures.h"
#include "quoted_process.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace zebtest;

namespace {

size_t collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Waits until the service answers the symbol's last price as expected.
bool ServesPrice(const QuotedProcess& service, const std::string& symbol, const std::string& price)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        CURL* curl = curl_easy_init();
        std::string body;
        curl_easy_setopt(curl, CURLOPT_URL, (service.url() + "/d/quotes.csv?s=" + symbol + "&f=l1").c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        if (body == price + "\r\n")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::vector<std::string> Column(const ListSnapshot& list, const std::string& header)
{
    std::vector<std::string> out;
    for (size_t r = 0; r < list.rows.size(); r++)
        out.push_back(list.cell(int(r), header));
    return out;
}

// A field of every record of the quote file.
std::vector<std::string> FileField(const StartedDevice& device, size_t field)
{
    std::string text = device.text(kQuoteFile);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    std::vector<std::string> out;
    std::istringstream records(text);
    std::string record;
    while (std::getline(records, record, '#')) {
        std::istringstream in(record);
        std::string f;
        for (size_t i = 0; i <= field && std::getline(in, f, ','); i++) {
        }
        out.push_back(f);
    }
    return out;
}

TEST(FedMarket, RefreshShowsThePricesOfALocalExport)
{
    TempDir dir;
    const std::string prices = dir.path() + "/my prices.csv";
    writeFile(prices,
              "Date,Symbol,Price\n"
              "2006-12-11,MSFT,29.50\n"
              "2006-12-12,MSFT,29.80\n"
              "12/12/2006,RY.TO,48.10\n"
              "12/11/2006,RY.TO,47.90\n"
              "2006-12-12,IBM,93.00\n");
    QuotedProcess service;
    ASSERT_TRUE(service.start({"--port", "0", "--market-command",
                               "'" + sourceDir() + "/contrib/csv-market' '" + prices + "'", "--every", "1"}));
    // A symbol asked before the command's first run is fetched by its next
    // one, so the service is asked for each until it has all three.
    const std::pair<std::string, std::string> wanted[] = {{"MSFT", "29.80"}, {"RY.TO", "48.10"}, {"IBM", "93.00"}};
    for (const auto& [symbol, price] : wanted)
        ASSERT_TRUE(ServesPrice(service, symbol, price)) << symbol << "\n" << service.readAll(true);

    StartedDevice device;
    writeFile(device.path(kQuoteFile), utf16le(u"\uFEFF" + Quote(u"MSFT", u"U", u"20.00") +
                                               Quote(u"RY", u"T", u"45.00") + Quote(u"IBM", u"U", u"90.00")));
    Options options = device.options();
    options.quoteServer = "127.0.0.1:" + std::to_string(service.port());
    Zeb z(options);
    z.command(40005);  // Refresh Now
    EXPECT_TRUE(z.boxes().empty());
    ListSnapshot list = z.list();
    EXPECT_EQ(Column(list, "Last $"), (std::vector<std::string>{"29.80", "48.10", "93.00"}));
    EXPECT_EQ(Column(list, "Change"), (std::vector<std::string>{"+0.30", "+0.20", "N/A"}));
    EXPECT_EQ(FileField(device, 4), (std::vector<std::string>{"12/12/2006", "12/12/2006", "12/12/2006"}))
        << "the trade dates of the export";

    // A newer export reaches the watch list after the next run.
    writeFile(prices, readFile(prices) + "2006-12-13,MSFT,30.40\n");
    ASSERT_TRUE(ServesPrice(service, "MSFT", "30.40"));
    z.command(40005);
    EXPECT_TRUE(z.boxes().empty());
    list = z.list();
    EXPECT_EQ(Column(list, "Last $"), (std::vector<std::string>{"30.40", "48.10", "93.00"}));
    EXPECT_EQ(Column(list, "Change"), (std::vector<std::string>{"+0.60", "+0.20", "N/A"}));
    EXPECT_EQ(FileField(device, 4)[0], "12/13/2006");
    Quit(z);
    EXPECT_EQ(service.stop(), 0);
}

}  // namespace
