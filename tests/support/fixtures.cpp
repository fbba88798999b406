// The integration tests' started device, settings and way out.
#include "support/fixtures.h"

#include "settings/settings.h"
#include "support/device.h"

#include <gtest/gtest.h>

namespace zebtest {

void Quit(Zeb& z)
{
    z.key("C-q");
    EXPECT_EQ(z.exitCode(), 0);
}

StartedDevice::StartedDevice()
{
    // dir is a member, so it is built before this body runs and options() can already name its
    // path.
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
    // ReadSettingFlag takes no device, so the one to read must be chosen first.
    UseDevice(deviceDir);
    return ReadSettingFlag(name);
}

void SetFlag(const std::string& deviceDir, const char16_t* name, int flag)
{
    UseDevice(deviceDir);
    WriteSettingFlag(name, flag);
}

}  // namespace zebtest
