// The number comparison every list comparator uses.
#include "app/app.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(CompareDoubles, ThreeWayWithNotANumberBelowEverything)
{
    const double nan = std::nan("");
    struct Case {
        double a, b;
        int expected;
    };
    // A NaN on either side gives -1, even against another NaN, while the two zeros are equal. The
    // results are compared exactly, so they must be -1, 0 or 1.
    const Case cases[] = {
        {1, 1, 0},    {2, 1, 1},    {1, 2, -1},     {-0.0, 0.0, 0},   {-3, -2, -1},       {1e300, -1e300, 1},
        {nan, 1, -1}, {1, nan, -1}, {nan, nan, -1}, {INFINITY, 1, 1}, {-INFINITY, 1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareDoubles(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

}  // namespace
