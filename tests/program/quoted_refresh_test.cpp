// A refresh's network side against a real zeb-quoted: requests from
// BuildQuoteRequest, sent over one kept-alive connection, answers parsed
// into the QuoteTable.
#include "support/quoted_process.h"

#include "exchanges/exchanges.h"
#include "retrieval/parser.h"
#include "retrieval/request.h"
#include "watchlist/quotes.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs a whole refresh of 120 rows against a live service. Rows go into the global QuoteTable,
// BuildQuoteRequest turns a stretch of them into a request text, libcurl sends it, and ParseAnswer
// writes the answer back into the same table. The start index returned for one batch feeds the
// next, and one curl handle serves them all so that the connection can be reused. The table is
// checked only after the last batch.
size_t collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Narrows each unit to one char, so it suits only ASCII text.
std::string Ascii(const WCHAR* text)
{
    std::string out;
    for (; *text; text++)
        out += char(*text);
    return out;
}

// Clearing the record first leaves zeros behind the symbol, which end it, as at most nine
// characters are copied. The missing-field marks go in last, since the clearing would wipe them;
// the final checks take "*" to mean that no answer filled a field.
void SetRow(int row, const std::string& symbol, const char16_t* code)
{
    QuoteRecord& r = QuoteTable[row];
    r = QuoteRecord{};
    for (size_t i = 0; i < symbol.size() && i < 9; i++)
        r.Symbol[i] = WCHAR(symbol[i]);
    r.Exchange[0] = code[0];
    SetMissingQuoteFields(&r);
}

TEST(QuotedRefresh, HundredTwentySymbolsOverOneConnection)
{
    zebtest::QuotedProcess service;
    ASSERT_TRUE(service.start({"--port", "0", "--seed", "3"})) << zebtest::QuotedProcess::binary();

    for (QuoteRecord& r : QuoteTable)
        r = QuoteRecord{};
    // Reset here so that a true value at the end can only come from this run's answers.
    QuoteRowMatched = FALSE;
    // Well-known symbols, one of every exchange, and made-up ones.
    const struct {
        // These take rows 0 to 8 in this order, and the checks at the end address MSFT, ^DJI, RY
        // and msft by the fixed rows 0, 2, 3 and 7.
        const char* symbol;
        const char16_t* code;
    } named[] = {{"MSFT", u"U"}, {"IBM", u"U"},   {"^DJI", u"U"}, {"RY", u"T"}, {"BP", u"G"},
                 {"SAP", u"l"},  {"BRK-A", u"U"}, {"msft", u"U"}, {"GE", u"U"}};
    int rows = 0;
    for (const auto& n : named)
        SetRow(rows++, n.symbol, n.code);
    for (int e = 0; e < EXCHANGE_COUNT; e++)
        SetRow(rows++, "EX" + std::to_string(e), ExchangeTable[e].Code);
    // The comma operator finishes the SetRow call before rows is incremented, so the number in the
    // symbol matches its row.
    while (rows < 120)
        SetRow(rows, "GEN" + std::to_string(rows), u"U"), rows++;

    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, (service.url() + "/").c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");

    long connects = 0;
    std::vector<size_t> batchSymbols;
    int start = 0;
    // A start index of 200 means no rows are left; here it runs 0, 50, 100, 200. The batch limit
    // ends the loop even if the index stopped advancing.
    for (int batch = 0; batch < 10 && start < 200; batch++) {
        WCHAR request[1024] = {};
        int next = BuildQuoteRequest(request, start);
        std::string target = Ascii(request);
        // Puts the built text on the request line exactly as it is, in place of the URL's path, so
        // symbols such as ^DJI are sent unescaped.
        curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, target.c_str());
        // Without this, the lines of earlier batches would be counted and parsed again.
        body.clear();
        ASSERT_EQ(curl_easy_perform(curl), CURLE_OK) << target;
        long status = 0, fresh = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // Gives the number of new connections the last transfer opened, which is 0 when it reused
        // one; the sum over all batches must therefore be 1.
        curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &fresh);
        EXPECT_EQ(status, 200) << target << "\n" << body;
        connects += fresh;
        EXPECT_LT(body.size(), 12288u) << "one answer fits the handheld's first reads";
        size_t lines = 0;
        // Each answer line ends in CRLF, so counting the pairs gives the number of symbols
        // answered.
        for (size_t at = body.find("\r\n"); at != std::string::npos; at = body.find("\r\n", at + 2))
            lines++;
        batchSymbols.push_back(lines);
        ParseAnswer(body.data(), DWORD(body.size()));
        start = next;
    }
    curl_easy_cleanup(curl);

    EXPECT_EQ(connects, 1) << "every batch on one kept-alive connection";
    // 120 rows in batches of at most 50 make two full ones and a rest of 20.
    EXPECT_EQ(batchSymbols, (std::vector<size_t>{50, 50, 20}));
    EXPECT_TRUE(QuoteRowMatched);
    EXPECT_EQ(QuoteCount(), 120) << "every answer line matched its row";
    for (int i = 0; i < 120; i++) {
        const QuoteRecord& r = QuoteTable[i];
        std::string at = "row " + std::to_string(i) + " " + Ascii(r.Symbol) + "/" + Ascii(r.Exchange);
        std::string price = Ascii(r.LastPrice);
        EXPECT_TRUE(price != "*" && price != "N/A" && std::strtod(price.c_str(), nullptr) > 0) << at << ": " << price;
        EXPECT_NE(Ascii(r.CoName), "*") << at;
        EXPECT_EQ(Ascii(r.Reserved), "*") << at;
        // The quote marks around text fields in the answer must not reach the table.
        EXPECT_EQ(Ascii(r.LastTrdDate).find('"'), std::string::npos) << at;
        std::string shares = Ascii(r.SharesOut);
        EXPECT_TRUE(shares == "N/A" || shares.find_first_not_of("0123456789") == std::string::npos)
            << at << ": " << shares;
    }
    EXPECT_EQ(Ascii(QuoteTable[0].CoName), "Microsoft Corp");
    EXPECT_EQ(Ascii(QuoteTable[0].SharesOut), "7430000000");
    EXPECT_EQ(Ascii(QuoteTable[2].EPS), "N/A");
    EXPECT_EQ(Ascii(QuoteTable[3].CoName), "Royal Bank Canada");
    EXPECT_EQ(Ascii(QuoteTable[7].LastPrice), Ascii(QuoteTable[0].LastPrice)) << "msft is MSFT in another case";

    EXPECT_EQ(service.stop(), 0);
}

}  // namespace
