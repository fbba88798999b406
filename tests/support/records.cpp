// The data files' records.
#include "support/records.h"

#include "support/files.h"

#include "portfolio/portfolio_record.h"
#include "watchlist/quote_record.h"

namespace zebtest {

namespace {

// Fills the record up to count fields with "*", then joins them: "A" and "B" with a count of 4
// give "A,B,*,*#".
std::u16string Fields(std::vector<std::u16string> fields, size_t count)
{
    while (fields.size() < count)
        fields.push_back(u"*");
    std::u16string r;
    // The separator depends on count, not on how many fields there are, so a field beyond count
    // would be followed by a second "#".
    for (size_t i = 0; i < fields.size(); i++)
        r += fields[i] + (i + 1 < count ? u"," : u"#");
    return r;
}

}  // namespace

std::u16string Record(std::vector<std::u16string> fields) { return Fields(std::move(fields), QUOTE_FIELDS); }

std::u16string Quote(const std::u16string& symbol, const std::u16string& exchange, const std::u16string& last,
                     const std::u16string& change)
{
    std::vector<std::u16string> fields(QUOTE_FIELDS, u"*");
    // FilePlace counts from 1, hence the - 1 for the vector's index.
    for (auto [field, value] : {std::pair{QuoteFieldSymbol, &symbol}, std::pair{QuoteFieldExchange, &exchange},
                                std::pair{QuoteFieldLastPrice, &last}, std::pair{QuoteFieldChange, &change}})
        fields[size_t(QuoteRecordFields[field].FilePlace - 1)] = *value;
    return Record(std::move(fields));
}

std::u16string Lot(std::vector<std::u16string> fields) { return Fields(std::move(fields), LOT_FIELDS); }

// The byte order mark goes first; no "#" follows the "X", so it stays an unfinished record.
std::string Unwritten(const std::u16string& records) { return utf16le(u"\uFEFF" + records + u"X"); }

}  // namespace zebtest
