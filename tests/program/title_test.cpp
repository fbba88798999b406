// The time text of a refresh or fill and the navigation-bar title built
// from it.
#include "core.h"
#include "app/app.h"
#include "watchlist/title.h"
#include "watchlist/quotes.h"

#include <gtest/gtest.h>

namespace {

// The window is needed only to carry the title, so default handling is enough.
LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(Title, TimeTextAndTitle)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"TitleTestMain";
    RegisterClassW(&wc);
    // FormatTimeAndTitle is passed no window. The title is read back from MainWindow, so this
    // global must be set before the calls.
    MainWindow = CreateWindowExW(0, u"TitleTestMain", u"Zeb", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(MainWindow, nullptr);

    struct Case {
        WORD year, month, day, hour, minute;
        int rows;
        const char* timeText;
        const char* title;
    };
    // Hours are not padded, but minutes have two digits. The row count is padded to two places: 7
    // gives "( 7)", 12 gives "(12)" and 200 simply takes three.
    const Case cases[] = {
        {2006, 12, 3, 9, 5, 7, "12/3/2006 - 9:05", "ZEB- 9:05( 7)"},
        {2006, 12, 3, 14, 30, 12, "12/3/2006 - 14:30", "ZEB- 14:30(12)"},
        {2007, 1, 1, 0, 0, 0, "1/1/2007 - 0:00", "ZEB- 0:00( 0)"},
        {2026, 10, 31, 23, 59, 200, "10/31/2026 - 23:59", "ZEB- 23:59(200)"},
        {2026, 5, 9, 7, 10, 9, "5/9/2026 - 7:10", "ZEB- 7:10( 9)"},
    };
    for (const Case& c : cases) {
        SYSTEMTIME t = {};
        t.wYear = c.year;
        t.wMonth = c.month;
        t.wDay = c.day;
        t.wHour = c.hour;
        t.wMinute = c.minute;
        QuoteRowCount = c.rows;
        // The longest expected text, 10/31/2026 - 23:59, needs 18 characters and the terminator.
        char16_t timeText[28];
        FormatTimeAndTitle(&t, timeText);
        EXPECT_EQ(dev::toUtf8(timeText), c.timeText) << c.title;
        EXPECT_EQ(dev::toUtf8(MainWindow->navText), c.title);
    }
    DestroyWindow(MainWindow);
    // Keeps the global from pointing at a destroyed window.
    MainWindow = nullptr;
}

}  // namespace
