// Faults found by using the program as its user would, each kept here as
// the session that showed it.
#include "driver.h"

#include <gtest/gtest.h>

#include <string>

using namespace zebtest;

namespace {

bool DialogOpen(Zeb& z, const std::string& title)
{
    return z.windows().find("text=\"" + title + "\"") != std::string::npos;
}

// Esc leaves every other dialog; the full-screen About, whose only way
// out is the Done button in the caption, must not trap the keyboard.
TEST(UserSession, EscapeLeavesAbout)
{
    Zeb z;
    z.key("C-a");
    ASSERT_TRUE(DialogOpen(z, "About"));
    z.key("Esc");
    EXPECT_FALSE(DialogOpen(z, "About"));
    EXPECT_EQ(z.button(), "[ok]");
    z.key("C-q");
    EXPECT_EQ(z.exitCode(), 0);
}

}  // namespace
