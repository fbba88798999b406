// The portal's and the maker's pages end to end: the program's launchers
// hand their addresses to the device's browser, whose network map points
// them at a real zeb-quoted; each address must open its page, whatever
// host name the request carries.
#include "support/quoted_process.h"

#include "app/app.h"
#include "core.h"
#include "retrieval/download.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

size_t collect(char* data, size_t size, size_t count, void* out)
{
    // libcurl may hand over a body in several pieces, so each one is appended. Returning anything
    // but the full byte count would make it abort the transfer.
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// A failed transfer leaves status at 0 and type empty, so callers see it as a failed status check
// rather than an exception.
struct Page {
    long status = 0;
    std::string type;
    std::string body;
};

// One request for url; host, when given, goes in the Host header instead
// of the url's own.
Page Fetch(const std::string& url, const std::string& host = "", bool head = false)
{
    Page p;
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    // With no host given the list stays null and libcurl derives the header from the URL.
    if (!host.empty())
        headers = curl_slist_append(headers, ("Host: " + host).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &p.body);
    // Keeps libcurl from using signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    // An empty proxy string also overrides proxy variables in the environment, so the request goes
    // straight to the local service.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOBODY, head ? 1L : 0L);
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &p.status);
        // The returned text belongs to the curl handle and is null when the answer had no
        // Content-Type, so it is copied here, before the cleanup below.
        char* type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        p.type = type ? type : "";
    }
    // libcurl does not copy the header list, so it can be freed only once the transfer is over.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return p;
}

// Turns each UTF-16 unit into one byte, which is right only for ASCII text such as the host names
// passed here.
std::string Utf8(const char16_t* s)
{
    std::string out;
    for (; *s; s++)
        out += char(*s);
    return out;
}

// A browser that writes down the address it was given.
class RecordingBrowser {
public:
    RecordingBrowser()
    {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zeb-portal-browser-XXXXXX";
        dir_ = mkdtemp(pattern);
        script_ = dir_ + "/browser";
        // The temporary stream closes at the end of this statement, so the script is complete
        // before it can be run. Its >> adds a line for each launch instead of replacing the last
        // one.
        std::ofstream(script_) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << dir_ << "/addresses'\n";
        chmod(script_.c_str(), 0755);
        const char* old = std::getenv("BROWSER");
        if (old)
            saved_ = old;
        // Tells an unset variable from an empty one, so that the destructor can restore either
        // state exactly.
        hadBrowser_ = old != nullptr;
        setenv("BROWSER", script_.c_str(), 1);
    }
    ~RecordingBrowser()
    {
        if (hadBrowser_)
            setenv("BROWSER", saved_.c_str(), 1);
        else
            unsetenv("BROWSER");
        std::filesystem::remove_all(dir_);
    }

    // The addresses opened so far, once count of them have come (5 s at
    // most), sorted.
    std::vector<std::string> addresses(size_t count) const
    {
        std::vector<std::string> lines;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            // Each pass reads the whole file again, so lines from the previous pass must go or
            // they would be counted twice.
            lines.clear();
            std::ifstream in(dir_ + "/addresses");
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

private:
    std::string dir_, script_, saved_;
    bool hadBrowser_ = false;
};

TEST(QuotedPortal, LaunchedAddressesOpenTheirPages)
{
    zebtest::QuotedProcess service;
    // Port 0 lets the system choose a free port; the actual number is read back from the service
    // below.
    ASSERT_TRUE(service.start({"--port", "0", "--seed", "4", "--time", "1732190400"}))
        << zebtest::QuotedProcess::binary();
    const std::string server = "127.0.0.1:" + std::to_string(service.port());
    const std::string savedServer = dev::config().quoteServer;
    const SelectedRowRecord savedRow = SelectedRow;
    dev::config().quoteServer = server;

    std::vector<std::string> addresses;
    {
        // The inner block ends the browser's life, and with it the BROWSER override, only after
        // its addresses have been copied out.
        RecordingBrowser browser;
        SelectedRow = SelectedRowRecord{};
        // Three units are the two letters and the terminating zero. Together the two fields give
        // the RY.TO seen in the expected addresses.
        std::copy_n(u"RY", 3, SelectedRow.Symbol);
        std::copy_n(u"TO", 3, SelectedRow.ExchangeSuffix);
        OpenChart();
        OpenNews();
        OpenMarketSummary();
        OpenSymbolLookup();
        OpenMakerPage();
        addresses = browser.addresses(5);
    }
    dev::config().quoteServer = savedServer;
    SelectedRow = savedRow;

    const std::string base = "http://" + server;
    // Listed in sorted order, not launch order, because addresses() sorts: "/pdapage.htm" comes
    // before "/raw", then news, page, quote and symsearch.
    const std::vector<std::string> expected = {
        base + "/pdapage.htm",
        base + "/raw?dp=news&tn=_RY.TO",
        base + "/raw?dp=page&pg=finance/quote_chart&s=RY.TO",
        base + "/raw?dp=quote&act=3",
        base + "/raw?dp=symsearch&action=home",
    };
    ASSERT_EQ(addresses, expected);

    const struct {
        std::string url;
        const char16_t* host;  // the program's name for the page's host
        const char* title;
    } pages[] = {
        {expected[0], MakerHost, "<title>Zeb from Tandleworks</title>"},
        {expected[1], PortalHost, "<title>News: Royal Bank Canada (RY.TO)</title>"},
        {expected[2], PortalHost, "<title>Royal Bank Canada (RY.TO)</title>"},
        {expected[3], PortalHost, "<title>Market Summary</title>"},
        {expected[4], PortalHost, "<title>Symbol Lookup</title>"},
    };
    for (const auto& p : pages) {
        Page page = Fetch(p.url);
        EXPECT_EQ(page.status, 200) << p.url;
        EXPECT_EQ(page.type, "text/html; charset=utf-8") << p.url;
        EXPECT_NE(page.body.find(p.title), std::string::npos) << p.url << "\n" << page.body.substr(0, 600);
        // The Host header plays no part.
        for (const std::string& host : {Utf8(p.host), Utf8(QuoteServerHost), std::string("elsewhere.example")})
            EXPECT_EQ(Fetch(p.url, host).body, page.body) << p.url << " with Host: " << host;
        // The HEAD request must succeed like the GET but carry no body.
        Page head = Fetch(p.url, Utf8(p.host), true);
        EXPECT_EQ(head.status, 200) << p.url;
        EXPECT_EQ(head.body, "") << p.url;
    }
    EXPECT_EQ(service.stop(), 0);
}

}  // namespace
