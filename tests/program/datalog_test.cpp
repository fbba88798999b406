// The data log's ring of downloads: slot order, the wrap after 98 entries,
// and the time text and title each entry stamps.
#include "core.h"
#include "app/app.h"
#include "retrieval/datalog.h"
#include "watchlist/quotes.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

namespace {

// Runs the device without a screen: the clock is the one the test sets, and a wait for input
// answers Quit at once instead of blocking.
class ClockBackend : public dev::Backend {
public:
    bool virtualClock() const override { return true; }
    dev::Event wait(int) override { return dev::Event{dev::EventKind::Quit}; }
};

LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Milliseconds for a wall clock time. timegm reads the fields as UTC, so the result does not
// depend on the time zone of the machine running the tests. The struct counts years from 1900 and
// months from 0, hence the two subtractions.
int64_t LocalMs(int year, int month, int day, int hour, int minute)
{
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return int64_t(timegm(&t)) * 1000;
}

class DataLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dev::setBackend(std::make_unique<ClockBackend>());
        // The window class outlives the single test, so it is registered only for the first one; a
        // second registration of the same name would fail the assertion.
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = PlainProc;
            wc.lpszClassName = u"DataLogTestMain";
            ASSERT_NE(RegisterClassW(&wc), 0);
            registered = true;
        }
        // LogDownload writes its title to the main window, which is where the tests read it back.
        MainWindow = CreateWindowExW(0, u"DataLogTestMain", u"Zeb", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(MainWindow, nullptr);
        // An empty log has NewestSlot 0, so the first download goes to slot 1.
        DataLog = DataLogRecord{};
    }

    void TearDown() override
    {
        // The window goes while the backend is still installed; the backend is taken away last.
        DestroyWindow(MainWindow);
        MainWindow = nullptr;
        DataLog = DataLogRecord{};
        dev::setBackend(nullptr);
    }
};

TEST_F(DataLogTest, EntryStampsTimeAndTitle)
{
    struct Case {
        int hour, minute, rows;
        LONG bytes;
        const char* timeText;
        const char* title;
    };
    // The minute is padded to two digits and the hour is not, so 9:05 stays "9:05". In the title
    // the row count is padded with a blank to two places: 7 gives "( 7)" and 12 gives "(12)".
    const Case cases[] = {
        {9, 5, 7, 1234, "12/3/2006 - 9:05", "ZEB- 9:05( 7)"},
        {14, 30, 12, 0, "12/3/2006 - 14:30", "ZEB- 14:30(12)"},
    };
    int slot = 0;
    for (const Case& c : cases) {
        dev::clockSet(LocalMs(2006, 12, 3, c.hour, c.minute));
        QuoteRowCount = c.rows;
        LogDownload(c.bytes);
        slot++;
        EXPECT_EQ(DataLog.NewestSlot, slot) << c.timeText;
        // Slots are numbered from 1 and the array from 0, so slot n is Entries[n - 1].
        const DataLogEntry& e = DataLog.Entries[slot - 1];
        EXPECT_EQ(dev::toUtf8(e.TimeText), c.timeText);
        EXPECT_EQ(e.Bytes, c.bytes) << c.timeText;
        EXPECT_EQ(e.Status, 1u) << c.timeText;
        EXPECT_EQ(dev::toUtf8(MainWindow->navText), c.title);
    }
}

TEST_F(DataLogTest, NinetyNinthEntryOverwritesSlotOne)
{
    // One minute apart, so each entry's time text tells which refresh it
    // was; the bytes say it too.
    const int64_t start = LocalMs(2006, 12, 3, 8, 0);
    for (int n = 1; n <= 99; n++) {
        dev::clockSet(start + int64_t(n - 1) * 60000);
        LogDownload(n * 10);
        // Refreshes 1 to 98 fill the slots in order, and the 99th starts again at slot 1.
        int expected = n <= DATALOG_SLOTS ? n : 1;
        ASSERT_EQ(DataLog.NewestSlot, expected) << "after refresh " << n;
    }
    // Refresh 99 is 98 minutes after 8:00.
    EXPECT_EQ(dev::toUtf8(DataLog.Entries[0].TimeText), "12/3/2006 - 9:38");
    EXPECT_EQ(DataLog.Entries[0].Bytes, 990);
    // The wrap may touch slot 1 alone: slot 2 still holds 20 bytes and slot 98 still holds 980,
    // both from the first pass.
    for (int slot = 2; slot <= DATALOG_SLOTS; slot++)
        EXPECT_EQ(DataLog.Entries[slot - 1].Bytes, slot * 10) << "slot " << slot;
    EXPECT_EQ(dev::toUtf8(DataLog.Entries[1].TimeText), "12/3/2006 - 8:01");

    // The 100th goes on to slot 2.
    LogDownload(7);
    EXPECT_EQ(DataLog.NewestSlot, 2);
    // Slot 2 now has the new size, while slot 1 keeps the 990 of refresh 99: one download replaces
    // one entry.
    EXPECT_EQ(DataLog.Entries[1].Bytes, 7);
    EXPECT_EQ(DataLog.Entries[0].Bytes, 990);
}

}  // namespace
