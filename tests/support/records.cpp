// The data files' records.
#include "support/records.h"

#include "support/files.h"

namespace zebtest {

namespace {

// Builds data-file records as UTF-16 text, which Unwritten then turns into file bytes. The fields
// are padded with "*" up to count; the one at index count - 1 ends in "#" and those before it in
// ",". Nothing is cut off, so callers pass at most count fields.
std::u16string Fields(std::vector<std::u16string> fields, size_t count)
{
    while (fields.size() < count)
        fields.push_back(u"*");
    std::u16string r;
    for (size_t i = 0; i < fields.size(); i++)
        r += fields[i] + (i + 1 < count ? u"," : u"#");
    return r;
}

}  // namespace

std::u16string Record(std::vector<std::u16string> fields) { return Fields(std::move(fields), 19); }

std::u16string Quote(const std::u16string& symbol, const std::u16string& exchange, const std::u16string& last,
                     const std::u16string& change)
{
    return Record({symbol, exchange, u"*", u"*", u"*", u"*", last, change});
}

std::u16string Lot(std::vector<std::u16string> fields) { return Fields(std::move(fields), 9); }

// The leading U+FEFF comes out as the bytes FF FE, the UTF-16LE byte order mark.
std::string Unwritten(const std::u16string& records) { return utf16le(u"\uFEFF" + records + u"X"); }

}  // namespace zebtest
