// The device core in-process: message order, timers on the device clock,
// accelerators, key routing, modal loops and windows destroyed inside their
// own procedure.
#include "core.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

// Hands out scripted events; once they run out it runs the fallback, which
// ends the loop under test so nothing can hang.
class ScriptBackend : public dev::Backend {
public:
    // Each call of wait() takes one step off the front, so the loop under test handles the
    // messages and timers a step causes before the next step runs.
    std::deque<std::function<void()>> steps;
    bool virtualClock() const override { return true; }
    dev::Event wait(int) override
    {
        if (!steps.empty()) {
            // The step is copied and removed before it runs, so a step may add to the script
            // without disturbing the one in progress.
            auto f = steps.front();
            steps.pop_front();
            f();
        } else {
            // 99 is an exit code that no test expects: if a test's own quit of 5 or 7 got lost,
            // loop() would return 99 and the comparison would fail.
            PostQuitMessage(99);
        }
        // The event says nothing about what the step did. The loop learns of it from the message
        // queue and the clock.
        return dev::Event{dev::EventKind::Wake};
    }
};

// Shared by the window procedures, which are free functions and cannot reach the fixture. SetUp
// clears it, so each test compares the whole list.
std::vector<std::string> seen;

LRESULT RecordProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    switch (msg) {
    case WM_TIMER: seen.push_back("timer " + std::to_string(w)); return 0;
    // The low word holds the command's id. LOWORD is unsigned, so an id above 32767, such as
    // 40003, keeps its value.
    case WM_COMMAND: seen.push_back("command " + std::to_string(LOWORD(w))); return 0;
    case WM_USER + 1: seen.push_back("user1"); return 0;
    case WM_USER + 2: seen.push_back("user2"); return 0;
    case WM_USER + 3:
        // Destroying itself inside its own procedure must be safe.
        DestroyWindow(hwnd);
        // HWND is a pointer to the window here, so after DestroyWindow the handle may only be
        // asked about with IsWindow, never followed.
        seen.push_back(IsWindow(hwnd) ? "alive" : "gone");
        return 0;
    case WM_CHAR: seen.push_back("char " + std::to_string(w)); return 0;
    case WM_KEYDOWN: seen.push_back("key " + std::to_string(w)); return 0;
    }
    return DefWindowProcW(hwnd, msg, w, l);
}

// Draws nothing. It is there so that windows of the CoreChild class have a control object, which
// RecordProc does not give to those of CoreTest.
class ListLike : public dev::Control {
public:
    void paint(HWND, dev::Canvas&) override {}
};

LRESULT ChildProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    // The window owns the control through its unique_ptr. The message still goes on to
    // DefWindowProcW, whose answer decides whether the creation succeeds.
    if (msg == WM_CREATE)
        hwnd->control = std::make_unique<ListLike>();
    if (msg == WM_KEYDOWN) {
        // The prefix tells this window's keys from those RecordProc writes as "key ...", so the
        // list shows which of the two windows got the key.
        seen.push_back("child key " + std::to_string(w));
        return 0;
    }

    return DefWindowProcW(hwnd, msg, w, l);
}

class DeviceCore : public ::testing::Test {
protected:
    // Borrowed: dev::setBackend takes ownership, so the pointer is good only until another backend
    // is set.
    ScriptBackend* backend = nullptr;
    HWND main = nullptr;

    void SetUp() override
    {
        auto b = std::make_unique<ScriptBackend>();
        backend = b.get();
        dev::setBackend(std::move(b));
        // A fixed start in milliseconds. The cast comes before the multiplication because the
        // product, 1.8 million million, does not fit in a 32-bit int.
        dev::clockSet(int64_t(1'800'000'000) * 1000);
        seen.clear();
        // Window classes outlive a single test, and registering a name a second time fails. The
        // flag is set only after both registrations succeeded.
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = RecordProc;
            wc.lpszClassName = u"CoreTest";
            ASSERT_NE(RegisterClassW(&wc), 0);
            wc.lpfnWndProc = ChildProc;
            wc.lpszClassName = u"CoreChild";
            ASSERT_NE(RegisterClassW(&wc), 0);
            registered = true;
        }
        // WS_EX_CAPTIONOKBTN puts the "[ok]" into the navigation bar that
        // NavigationBarShowsTheTitleAndCaptionButton looks for.
        main = CreateWindowExW(WS_EX_CAPTIONOKBTN, u"coretest", u"Core", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(main, nullptr) << "class names compare without regard to case";
    }

    void TearDown() override
    {
        // Checked first, since main stays null if SetUp stopped early.
        if (IsWindow(main))
            DestroyWindow(main);
        MSG m;
        // Empties the queue, so that messages one test left unread do not turn up in the next
        // one's loop.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // Runs the message loop until the script is used up.
    int loop()
    {
        MSG m;
        // GetMessageW returns zero for WM_QUIT alone, whose wParam carries the code given to
        // PostQuitMessage; loop() hands that code back.
        while (GetMessageW(&m, nullptr, 0, 0)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        return int(m.wParam);
    }
};

TEST_F(DeviceCore, PostedMessagesKeepTheirOrderAndQuitComesLast)
{
    PostMessageW(main, WM_USER + 1, 0, 0);
    // The quit is held back until the queue is empty. Were it queued in its place, the loop would
    // stop before user2.
    PostQuitMessage(7);
    PostMessageW(main, WM_USER + 2, 0, 0);
    EXPECT_EQ(loop(), 7);
    EXPECT_EQ(seen, (std::vector<std::string>{"user1", "user2"}));
}

TEST_F(DeviceCore, TimerTicksFollowTheDeviceClock)
{
    SetTimer(main, 1324, 900000, nullptr);
    // The clock reaches 899999 ms without a tick and 900000 ms with the first. The replaced timer
    // gives the second after 300000 ms, and the killed one gives none in the last 10,000,000 ms.
    backend->steps = {
        [] { dev::clockAdvance(899999); },  // not yet due
        [] { dev::clockAdvance(1); },       // due: one tick
        [this] {
            // The same window and id replace the running timer, so its next tick is 300000 ms away
            // and no longer 900000.
            SetTimer(main, 1324, 300000, nullptr);
            dev::clockAdvance(300000);
        },  // replaced
        [this] {
            KillTimer(main, 1324);
            dev::clockAdvance(10'000'000);
        },  // stopped
    };
    loop();
    EXPECT_EQ(seen, (std::vector<std::string>{"timer 1324", "timer 1324"}));
}

// The wall clock may be stepped (the end of summer time, a time server,
// the user): the date and time follow it, timers and tick counts do not.
TEST_F(DeviceCore, TimersRunOnTheMonotonicClockWhateverTheWallClockDoes)
{
    SetTimer(main, 1324, 60000, nullptr);
    DWORD ticksBefore = GetTickCount();
    SYSTEMTIME before, after;
    GetLocalTime(&before);
    // Wraps a step so that its name is recorded once it has run. The tick a step makes due is
    // dispatched after wait() returns, so it follows that step's name in the list.
    auto mark = [](const char* what, std::function<void()> f) {
        return [what, f] {
            f();
            seen.push_back(what);
        };
    };
    backend->steps = {
        mark("an hour back",
             [&] {
                 // dev::clockSet steps the wall clock, while dev::clockAdvance lets time pass. The
                 // tick count must therefore be the same right after this step.
                 dev::clockSet(dev::clockNow() - 3600000);
                 GetLocalTime(&after);
                 EXPECT_EQ(GetTickCount(), ticksBefore);
             }),
        mark("59.999 s", [] { dev::clockAdvance(59999); }),
        mark("1 ms", [] { dev::clockAdvance(1); }),
        mark("a day ahead", [] { dev::clockSet(dev::clockNow() + 86400000); }),
        mark("a minute", [] { dev::clockAdvance(60000); }),
    };
    loop();
    // 59999 and 1 ms add up to the 60000 of the first tick, and the last minute gives the second.
    // Neither the hour back nor the day ahead adds or delays one.
    EXPECT_EQ(seen, (std::vector<std::string>{"an hour back", "59.999 s", "1 ms", "timer 1324", "a day ahead",
                                              "a minute", "timer 1324"}));
    // Adding 23 and taking the remainder goes back one hour without turning negative: 0 becomes
    // 23, and 9 becomes 32 % 24 = 8.
    EXPECT_EQ((before.wHour + 23) % 24, after.wHour) << "the local time did not follow the step";
    EXPECT_EQ(before.wMinute, after.wMinute);
    KillTimer(main, 1324);
}

TEST_F(DeviceCore, ModalLoopKeepsDispatchingTheMainWindowsTimer)
{
    HWND modal = CreateWindowExW(0, u"CoreTest", u"Modal", WS_VISIBLE, 0, 13, 60, 26, main, nullptr, nullptr, nullptr);
    ASSERT_NE(modal, nullptr);
    SetTimer(main, 1324, 60000, nullptr);
    bool done = false;
    // The first step makes the timer due; the second sets the flag only when the loop waits again,
    // by which time the tick has been dispatched.
    backend->steps = {[] { dev::clockAdvance(60000); }, [&] { done = true; }};
    dev::runModalLoop(modal, main, [&] { return done; });
    EXPECT_EQ(seen, (std::vector<std::string>{"timer 1324"}));
    EXPECT_TRUE(IsWindowEnabled(main)) << "the owner is enabled again after the loop";
    KillTimer(main, 1324);
    DestroyWindow(modal);
}

TEST_F(DeviceCore, QuitInsideAModalLoopReachesTheOuterLoop)
{
    HWND modal = CreateWindowExW(0, u"CoreTest", u"Modal", WS_VISIBLE, 0, 13, 60, 26, main, nullptr, nullptr, nullptr);
    PostQuitMessage(5);
    // The condition never becomes true, so only the quit posted above can end this loop.
    dev::runModalLoop(modal, main, [] { return false; });
    // The modal loop must pass the quit on. If it kept it, the fallback would end the outer loop
    // with 99.
    EXPECT_EQ(loop(), 5);
    DestroyWindow(modal);
}

TEST_F(DeviceCore, WindowDestroyedInItsOwnProcedure)
{
    HWND w = CreateWindowExW(0, u"CoreTest", u"Gone", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SendMessageW(w, WM_USER + 3, 0, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"gone"}));
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(SendMessageW(w, WM_USER + 1, 0, 0), 0) << "a dead handle is refused, not used";
}

TEST_F(DeviceCore, AcceleratorsAndKeyRouting)
{
    static const ACCEL entries[] = {{FVIRTKEY | FCONTROL, 'Q', 1}, {FVIRTKEY | FCONTROL, 'A', 40003}};
    static const ACCELTABLE table = {entries, 2};
    // An accelerator handle is a pointer to the table here. The cast drops const only because the
    // handle type has none, and the static table outlives its use.
    HACCEL accel = reinterpret_cast<HACCEL>(const_cast<ACCELTABLE*>(&table));
    // For a WS_CHILD window the menu argument carries the child's id, here 2.
    HWND child = CreateWindowExW(0, u"CoreChild", u"", WS_CHILD | WS_VISIBLE, 0, 0, 60, 60, main,
                                 reinterpret_cast<HMENU>(2), nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    struct Case {
        int32_t key;
        uint8_t mods;
    };
    for (Case c : {Case{'q', dev::ModCtrl}, Case{'x', 0}, Case{'a', dev::ModCtrl}}) {
        // The case is captured by value, because the loop variable is gone by the time the step
        // runs.
        backend->steps.push_back([c] {
            dev::Event e{dev::EventKind::Key};
            e.key = c.key;
            e.mods = c.mods;
            dev::deliver(e);
        });
    }
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0)) {
        // A key that matched has already become a WM_COMMAND. Dispatching it as well would also
        // give the child a "child key" line for Ctrl+Q or Ctrl+A.
        if (!TranslateAcceleratorW(m.hwnd, accel, &m)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // The child takes the main window's keys; the accelerators' commands go
    // to the top-level window it belongs to.
    EXPECT_EQ(seen, (std::vector<std::string>{"command 1", "child key 88", "command 40003"}));
    DestroyWindow(child);
}

TEST_F(DeviceCore, NavigationBarShowsTheTitleAndCaptionButton)
{
    SHSetNavBarText(main, u"ZEB- 9:05( 1)");
    dev::invalidate();
    dev::present();
    std::string row0 = dev::screen().rowText(0);
    // Searching backwards from position 0 can match only at the start of the row, so this tests
    // for a prefix.
    EXPECT_EQ(row0.rfind("ZEB- 9:05( 1)", 0), 0u) << row0;
    EXPECT_NE(row0.find("[ok]"), std::string::npos) << row0;
}

}  // namespace

namespace {

// The rows come in rising order, so a test can compare the result with a plain list.
std::vector<int> DamagedRows()
{
    std::vector<int> rows;
    for (int y = 0; y < dev::screen().rows(); y++)
        if (dev::screen().damaged(y))
            rows.push_back(y);
    return rows;
}

// Every frame is composed anew; only rows whose cells differ from what was
// last shown may reach the terminal.
TEST_F(DeviceCore, AFrameDamagesOnlyTheRowsThatChanged)
{
    SHSetNavBarText(main, u"Zeb");
    dev::invalidate();
    dev::present();
    EXPECT_FALSE(DamagedRows().empty()) << "the first frame shows everything";
    // Stands for the terminal having drawn the frame. Without it the first frame's rows would
    // still count as damaged in the next check.
    dev::screen().clearDamage();

    dev::invalidate();
    dev::present();
    EXPECT_EQ(DamagedRows(), std::vector<int>{}) << "an unchanged frame redraws nothing";

    SHSetNavBarText(main, u"ZEB- 9:05( 1)");
    dev::invalidate();
    dev::present();
    EXPECT_EQ(DamagedRows(), std::vector<int>{0}) << "a new title changes the navigation bar only";
    dev::screen().clearDamage();

    // The size stays the same on purpose: the call itself must make all rows count as changed,
    // even when the cells do not differ.
    dev::screen().resize(dev::screen().cols(), dev::screen().rows());
    dev::invalidate();
    dev::present();
    EXPECT_EQ(int(DamagedRows().size()), dev::screen().rows()) << "after a resize every row is drawn";
}

// A fill covers the part of its rectangle inside the canvas's clip and the
// screen, whatever the rectangle's size or place, and nothing else.
TEST(DeviceScreen, FillStaysInsideTheClip)
{
    // The rectangle is relative to the canvas's origin, the clip to the screen. For {3, 1, 5, 5}
    // the fill starts at column 2 + 3 = 5, row 1 + 1 = 2; the clip ends after column 5 and row 2,
    // so one cell is left.
    struct Case {
        int x, y, w, h;
        const char* rows;  // the 8 by 4 screen after the fill, rows joined by "|"
    } cases[] = {
        {0, 0, 2, 1, "........|..##....|........|........"}, {-5, -5, 100, 100, "........|..####..|..####..|........"},
        {3, 1, 5, 5, "........|........|.....#..|........"}, {4, 0, 1, 1, "........|........|........|........"},
        {0, 0, 0, 3, "........|........|........|........"}, {0, 0, 2, -1, "........|........|........|........"},
    };
    for (const Case& c : cases) {
        dev::Screen screen;
        screen.resize(8, 4);
        // Dots over the whole screen show which cells the second fill left alone.
        dev::Canvas(screen, 0, 0, {0, 0, 8, 4}).fill(0, 0, 8, 4, dev::Style{}, U'.');
        // Origin (2, 1), clip a 4 by 2 block at the origin; the screen cuts nothing here.
        dev::Canvas(screen, 2, 1, {2, 1, 4, 2}).fill(c.x, c.y, c.w, c.h, dev::Style{}, U'#');
        std::string rows;
        for (int y = 0; y < 4; y++)
            rows += (y ? "|" : "") + screen.rowText(y);
        EXPECT_EQ(rows, c.rows) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
    dev::Screen small;
    small.resize(3, 2);
    // The origin (1, 1) leaves only the second and third cells of the last row on a 3 by 2 screen.
    dev::Canvas(small, 1, 1, {0, 0, 10, 10}).fill(0, 0, 10, 10, dev::Style{}, U'#');
    EXPECT_EQ(small.text(), "   \n ##\n") << "a clip larger than the screen is cut to it";
}

// UTF-16 to UTF-8 and back: ASCII runs, two- to four-byte characters and
// lone surrogates, which become U+FFFD.
TEST(DeviceScreen, Utf8Conversions)
{
    // The way back has its own column because a lone surrogate does not survive: 0xD800 becomes
    // the bytes EF BF BD, which read back as U+FFFD. Some literals are split because a hex escape
    // would otherwise swallow a following "5" or "b".
    struct Case {
        std::u16string in;
        std::string utf8;
        std::u16string back;
    } cases[] = {
        {u"", "", u""},
        {u"MSFT,^DJI", "MSFT,^DJI", u"MSFT,^DJI"},
        {u"caf\u00e9 au lait", "caf\xc3\xa9 au lait", u"caf\u00e9 au lait"},
        {u"\u20ac5",
         "\xe2\x82\xac"
         "5",
         u"\u20ac5"},
        {u"a\U0001F600b",
         "a\xf0\x9f\x98\x80"
         "b",
         u"a\U0001F600b"},
        {u"x\xd800y", "x\xef\xbf\xbdy", u"x\ufffdy"},
        {u"\xdc00", "\xef\xbf\xbd", u"\ufffd"},
        {u"end\xd83d", "end\xef\xbf\xbd", u"end\ufffd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dev::toUtf8(c.in), c.utf8) << c.utf8;
        EXPECT_EQ(dev::fromUtf8(c.utf8), c.back) << c.utf8;
    }
}

}  // namespace
