// The finance portal's pages and the maker's page, as HTML. The portal's
// four pages share the path "/raw" and are told apart by their query:
// chart (dp=page&pg=finance/quote_chart&s=SYMBOL), news headlines
// (dp=news&tn=_SYMBOL), market summary (dp=quote&act=3) and symbol lookup
// (dp=symsearch, with q= for a search).
#pragma once

#include "market.h"
#include "service.h"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace quoted {

Response portalPage(const Market& market, std::string_view query, time_t now);
Response makerPage(const Market& market, std::string_view query, time_t now);

// ---- pieces, for the tests

// Text for an HTML page, content or attribute value alike: the markup
// characters as entities, and everything beyond printable ASCII as a
// character reference (U+FFFD for bytes that are no UTF-8), so that every
// page is plain ASCII.
std::string htmlText(std::string_view text);

// Prices a chart draws, oldest first.
struct PriceSeries {
    std::vector<time_t> times;
    std::vector<double> prices;
};

// The day so far: every quarter hour from local midnight, then now.
PriceSeries intradayPrices(const Market& market, std::string_view symbol, time_t now);
// The closes of the days before today and today's last price, days
// prices in all.
PriceSeries recentPrices(const Market& market, std::string_view symbol, time_t now, int days);

constexpr int kChartDays = 30;

}  // namespace quoted
