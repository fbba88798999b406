// The exchanges the quote service knows, by suffix, with the names the
// handheld shows for them.
#pragma once

#include "market.h"

#include <span>
#include <string_view>

namespace quoted {

struct Exchange {
    const char* suffix;
    const char* companyForm;  // ending of made-up company names there
    const char* name;         // as the handheld's exchange lists show it
};

const Exchange* findExchange(std::string_view suffix);
// All of them, in the handheld's order.
std::span<const Exchange> allExchanges();

}  // namespace quoted
