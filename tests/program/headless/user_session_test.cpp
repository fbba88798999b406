// Sessions of the program used as its user would.
#include "support/driver.h"

#include <gtest/gtest.h>

#include <string>

using namespace zebtest;

namespace {

bool DialogOpen(Zeb& z, const std::string& title)
{
    return z.windows().find("text=\"" + title + "\"") != std::string::npos;
}

// About answers only its Done button: Esc leaves it open, and Enter, the
// keyboard's Done, closes it.
TEST(UserSession, AboutClosesByDoneOnly)
{
    Zeb z;
    z.key("C-a");
    ASSERT_TRUE(DialogOpen(z, "About"));
    z.key("Esc");
    EXPECT_TRUE(DialogOpen(z, "About"));
    z.key("Enter");
    EXPECT_FALSE(DialogOpen(z, "About"));
    EXPECT_EQ(z.button(), "[ok]");
    z.key("C-q");
    EXPECT_EQ(z.exitCode(), 0);
}

}  // namespace
