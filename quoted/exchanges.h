// The exchanges the quote service knows, by suffix.
#pragma once

#include "market.h"

#include <string_view>

namespace quoted {

struct Exchange {
    const char* suffix;
    const char* companyForm;  // ending of made-up company names there
};

const Exchange* findExchange(std::string_view suffix);

}  // namespace quoted
