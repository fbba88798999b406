// The integration tests' shared records, started device and settings.
#include "fixtures.h"

#include "core.h"
#include "services.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

namespace zebtest {

std::u16string Record(std::vector<std::u16string> fields)
{
    // Pads to 19 fields, so the last index is 18. Callers pass at most 19, since every field from
    // index 18 on is followed by the record end "#".
    while (fields.size() < 19)
        fields.push_back(u"*");
    std::u16string r;
    for (size_t i = 0; i < fields.size(); i++)
        r += fields[i] + (i < 18 ? u"," : u"#");
    return r;
}

std::u16string Quote(const std::u16string& symbol, const std::u16string& exchange, const std::u16string& last,
                     const std::u16string& change)
{
    // Eight fields are given and Record adds eleven: IBM, U, 90.00 becomes
    // "IBM,U,*,*,*,*,90.00,*," and so on up to "*#".
    return Record({symbol, exchange, u"*", u"*", u"*", u"*", last, change});
}

void Quit(Zeb& z)
{
    z.key("C-q");
    EXPECT_EQ(z.exitCode(), 0);
}

StartedDevice::StartedDevice()
{
    // The member dir is built before this body runs, so options() already has a directory to name.
    Zeb z(options());
    Quit(z);
}

Options StartedDevice::options() const
{
    Options o;
    o.deviceDir = dir.path();
    return o;
}

int Flag(const std::string& deviceDir, const char16_t* name)
{
    // The directory is set before the registry is reset and the flag read, and it stays set after
    // the return.
    dev::config().deviceDir = deviceDir;
    dev::resetRegistry();
    return ReadSettingFlag(name);
}

void SetFlag(const std::string& deviceDir, const char16_t* name, int flag)
{
    dev::config().deviceDir = deviceDir;
    dev::resetRegistry();
    WriteSettingFlag(name, flag);
}

}  // namespace zebtest
