// Zeb refreshed against a zeb-quoted fed by a local CSV export: its prices
// reach the watch list, its file and the trade dates, and a newer export
// reaches them as soon as it is written.
#include "support/driver.h"
#include "support/fixtures.h"
#include "support/quoted_process.h"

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

// libcurl may hand over one response in several pieces, so each piece is appended. Returning any
// other count than the one received makes libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Waits until the service answers the symbol's last price as expected.
bool ServesPrice(const QuotedProcess& service, const std::string& symbol, const std::string& price)
{
    // The deadline is checked only between requests, and a request may itself take 5 seconds, so a
    // failing wait can last about 10. The steady clock keeps a change of the system time from
    // altering the wait.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        CURL* curl = curl_easy_init();
        std::string body;
        // libcurl copies the string, so the temporary URL need not outlive this call.
        curl_easy_setopt(curl, CURLOPT_URL, (service.url() + "/d/quotes.csv?s=" + symbol + "&f=l1").c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
        // The result is not checked: when nothing answers, body stays empty, fails the comparison
        // below, and the loop tries again.
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        // The whole body must match, line end included, so a price with other decimals or a second
        // line does not pass.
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
    // The byte order mark would otherwise stick to field 0 of the first record.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    std::vector<std::string> out;
    std::istringstream records(text);
    std::string record;
    // Records end in '#', so the last one is followed by nothing and adds no empty entry.
    while (std::getline(records, record, '#')) {
        std::istringstream in(record);
        std::string f;
        // Fields count from 0. The loop reads field + 1 times, each overwriting f, which leaves
        // the wanted one.
        for (size_t i = 0; i <= field && std::getline(in, f, ','); i++) {
        }
        out.push_back(f);
    }
    return out;
}

TEST(FedMarket, RefreshShowsThePricesOfALocalExport)
{
    // Declared before the service and Zeb, so it is destroyed after both.
    TempDir dir;
    const std::string prices = dir.path() + "/my prices.csv";
    // As a finance site exports it: columns of its own order, quoted
    // cells, a name with a comma, a class share written with a dot.
    writeFile(prices,
              "\"Date\",\"Ticker\",\"Company Name\",\"Open\",\"Close\",\"Volume\"\n"
              "2006-12-11,MSFT,Microsoft Corporation,29.00,29.50,\"1,000\"\n"
              "2006-12-12,MSFT,Microsoft Corporation,29.60,29.80,\"2,000\"\n"
              "12/12/2006,ry.to,\"Royal Bank of Canada\",48.00,48.10,3000\n"
              "12/11/2006,ry.to,\"Royal Bank of Canada\",47.00,47.90,3000\n"
              "2006-12-12,IBM,\"International Business Machines, Corp.\",92.00,\"93.00\",4000\n"
              "2006-12-12,BRK.B,Berkshire Hathaway B,\"3,500.00\",\"3,550.25\",10\n");
    QuotedProcess service;
    // Port 0 lets the system choose a free port, so the real one is read from service.port() after
    // the start.
    ASSERT_TRUE(service.start({"--port", "0", "--market-csv", prices}));
    // Each price is the Close of the symbol's latest date, wherever that row stands: MSFT's is its
    // last row, ry.to's its first. The symbols are asked for as RY.TO and BRK-B though the export
    // has ry.to and BRK.B, and "3,550.25" loses its comma.
    const std::pair<std::string, std::string> wanted[] = {{"MSFT", "29.80"}, {"RY.TO", "48.10"}, {"IBM", "93.00"}, {"BRK-B", "3550.25"}};
    for (const auto& [symbol, price] : wanted)
        ASSERT_TRUE(ServesPrice(service, symbol, price)) << symbol << "\n" << service.readAll(true);

    StartedDevice device;
    // The stored prices all differ from the export's, so the values expected below can only come
    // from the refresh.
    writeFile(device.path(kQuoteFile),
              utf16le(u"\uFEFF" + Quote(u"MSFT", u"U", u"20.00") + Quote(u"RY", u"T", u"45.00") +
                      Quote(u"IBM", u"U", u"90.00") + Quote(u"BRK-B", u"U", u"3000.00")));
    Options options = device.options();
    options.quoteServer = "127.0.0.1:" + std::to_string(service.port());
    Zeb z(options);
    z.command(40005);  // Refresh Now
    EXPECT_TRUE(z.boxes().empty());
    ListSnapshot list = z.list();
    EXPECT_EQ(Column(list, "Last $"), (std::vector<std::string>{"29.80", "48.10", "93.00", "3550.25"}));
    // Change is the latest close less the close of the day before: 29.80 - 29.50 = +0.30 and 48.10
    // - 47.90 = +0.20. IBM and BRK-B have a single row, hence N/A.
    EXPECT_EQ(Column(list, "Change"), (std::vector<std::string>{"+0.30", "+0.20", "N/A", "N/A"}));
    // Both date forms of the export, 2006-12-12 and 12/12/2006, end up in the same form in the
    // file.
    EXPECT_EQ(FileField(device, 4), (std::vector<std::string>{"12/12/2006", "12/12/2006", "12/12/2006", "12/12/2006"}))
        << "the trade dates of the export";
    EXPECT_EQ(FileField(device, 11), (std::vector<std::string>{"N/A", "N/A", "N/A", "N/A"}))
        << "no trade time the export did not give";
    // The cut also keeps IBM's name free of its comma, which FileField would split at. Berkshire's
    // 19th character is a space, and it is missing from the stored name.
    EXPECT_EQ(FileField(device, 18), (std::vector<std::string>{"Microsoft Corporati", "Royal Bank of Canad",
                                                               "International Busin", "Berkshire Hathaway"}))
        << "the export's names, cut to 19";

    // A newer export reaches the watch list once it is written.
    writeFile(prices, readFile(prices) + "2006-12-13,MSFT,Microsoft Corporation,30.00,30.40,100\n");
    // The refresh below asks just once, so the service must already answer with the new row.
    ASSERT_TRUE(ServesPrice(service, "MSFT", "30.40"));
    z.command(40005);
    EXPECT_TRUE(z.boxes().empty());
    list = z.list();
    EXPECT_EQ(Column(list, "Last $"), (std::vector<std::string>{"30.40", "48.10", "93.00", "3550.25"}));
    // The former latest close is now the previous one: 30.40 - 29.80 = +0.60. The other symbols
    // got no new row and keep their values.
    EXPECT_EQ(Column(list, "Change"), (std::vector<std::string>{"+0.60", "+0.20", "N/A", "N/A"}));
    EXPECT_EQ(FileField(device, 4)[0], "12/13/2006");
    // Zeb quits before the service it asks for quotes is stopped.
    Quit(z);
    EXPECT_EQ(service.stop(), 0);
}

}  // namespace
