// The device's message boxes in-process: answers scripted by the backend,
// answers by keys and taps, what the box shows, and its modality.
#include "core.h"
#include "support/script_backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using zebtest::keyEvent;
using zebtest::mouseEvent;
using zebtest::wake;

// Answers message boxes from a list and records the device's notes.
class ScriptBackend : public zebtest::ScriptBackend {
public:
    // Taken from the front, one for each box that opens, so the order here is the order in which
    // boxes open and not the order in which they close.
    std::deque<int> answers;
    std::vector<std::pair<std::string, std::string>> notes;
    // Returns 0 once the list is empty. A box that gets 0 runs on queued keys and taps instead,
    // which is how the tests that leave `answers` alone drive it. Any other value is the button id
    // the box is to return.
    int messageBoxShown(HWND, LPCWSTR, LPCWSTR, UINT) override
    {
        if (answers.empty())
            return 0;
        int a = answers.front();
        answers.pop_front();
        return a;
    }
    void note(std::string_view kind, std::string_view text) override { notes.emplace_back(kind, text); }
};

// At file scope because the window procedure is a free function and cannot reach the fixture.
// start() clears it, and the modality test clears it again before each case.
std::vector<UINT_PTR> ticks;
// Set by a test whose timer tick shows a box, as a failed refresh does.
int boxOnTick = 0;

LRESULT OwnerProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_TIMER) {
        ticks.push_back(w);
        // -1 arms the box, and the button id replaces it when the box closes. Until then the value
        // is still -1, so a second tick dispatched while the box is open would open another one.
        // Tests that arm it advance the clock once, by 150 against a period of 100.
        if (boxOnTick == -1)
            boxOnTick = MessageBoxW(hwnd, u"The refresh failed", u"Error", MB_OKCANCEL);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, w, l);
}

class MessageBoxTest : public ::testing::Test {
protected:
    // Not owned: the device holds the backend after setBackend, and start() points this at the new
    // one each time it runs.
    ScriptBackend* backend = nullptr;
    HWND owner = nullptr;

    void SetUp() override { start(80, 24); }

    // SetUp runs this at 80x24, and a test may call it again for another screen size. Each call
    // gives a new owner window and a backend with no leftover answers, notes or input.
    void start(int cols, int rows)
    {
        // `owner` is null on the first call. On later ones the old window must go before its
        // handle is overwritten, or nothing would destroy it.
        if (IsWindow(owner))
            DestroyWindow(owner);
        auto b = std::make_unique<ScriptBackend>();
        b->cols = cols;
        b->rows = rows;
        backend = b.get();
        dev::setBackend(std::move(b));
        dev::caps() = dev::Capabilities{};
        dev::registerBuiltinClasses();
        ticks.clear();
        boxOnTick = 0;
        // A window class outlives the fixture object, and registering the same name twice fails,
        // so the registration happens once per process.
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = OwnerProc;
            wc.lpszClassName = u"MessageBoxTestOwner";
            // A failed ASSERT here leaves start() and not the test that called it, so a test that
            // calls start() itself goes on running.
            ASSERT_NE(RegisterClassW(&wc), 0);
            registered = true;
        }
        owner = CreateWindowExW(0, u"MessageBoxTestOwner", u"Owner", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
    }

    void TearDown() override
    {
        if (IsWindow(owner))
            DestroyWindow(owner);
        // Messages still queued for this test's windows would otherwise be read by the first loop
        // of the next test.
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // MessageBoxW does not return until the box is answered, so its input has to be queued before
    // the call.
    void script(const std::vector<int32_t>& ks)
    {
        for (int32_t k : ks)
            backend->key(k);
    }
    // Queues a callback among the other input steps. It runs from inside the box's loop when its
    // turn comes, so locals it captures by reference must outlive the MessageBoxW call.
    void look(std::function<void(const dev::Screen&)> f) { backend->look(std::move(f)); }
};

TEST_F(MessageBoxTest, TheBackendsAnswerEndsTheBoxWithoutInputAndEveryBoxIsNoted)
{
    backend->answers = {IDCANCEL};
    EXPECT_EQ(MessageBoxW(owner, u"Delete the selected row?", u"Information", MB_OKCANCEL), IDCANCEL);
    EXPECT_FALSE(backend->ranOut) << "the box waited for input";
    // The one scripted answer is used up by now, so this second box has to be ended by a key.
    script({dev::KeyEnter});
    EXPECT_EQ(MessageBoxW(nullptr, u"Could not find file size", u"Error", MB_OK), IDOK);
    ASSERT_EQ(backend->notes.size(), 2u);
    // The note puts the caption before the text, the reverse of the argument order of MessageBoxW.
    EXPECT_EQ(backend->notes[0],
              (std::pair<std::string, std::string>{"msgbox", "Information|Delete the selected row?"}));
    EXPECT_EQ(backend->notes[1], (std::pair<std::string, std::string>{"msgbox", "Error|Could not find file size"}));
}

// The backend's answer is the first input of the box's own loop: what is
// due under the box runs first, and a box that opens there, on top, reads
// its own answer before the one beneath reads its.
TEST_F(MessageBoxTest, TheBackendsAnswerIsReadInsideTheBoxsOwnLoop)
{
    SetTimer(owner, 9, 100, nullptr);
    // Advanced before the box opens, so the timer is already due when the box's loop starts.
    dev::clockAdvance(150);
    boxOnTick = -1;
    // The box over the owner opens first and takes IDOK. The tick then opens the second box, which
    // takes IDCANCEL and closes first, leaving that value in boxOnTick.
    backend->answers = {IDOK, IDCANCEL};
    EXPECT_EQ(MessageBoxW(owner, u"Delete the selected row?", u"Information", MB_OKCANCEL), IDOK);
    KillTimer(owner, 9);
    EXPECT_EQ(ticks, std::vector<UINT_PTR>{9}) << "the tick due under the box was not dispatched";
    EXPECT_EQ(boxOnTick, IDCANCEL) << "the box on top did not read its own answer";
    EXPECT_FALSE(backend->ranOut) << "a box waited for input";
    EXPECT_TRUE(backend->answers.empty());
}

TEST_F(MessageBoxTest, KeysAnswerIt)
{
    // OK has the focus at first. Tab or Right moves it to Cancel, so Right then space gives
    // IDCANCEL, while Right, Left, Enter is back on OK. Tab in a box with one button stays on that
    // button, and keys such as x or Down change nothing.
    struct Case {
        UINT type;
        std::vector<int32_t> keys;
        int want;
    } cases[] = {
        {MB_OK, {dev::KeyEnter}, IDOK},
        {MB_OK, {dev::KeyEscape}, IDOK},  // a box without Cancel cannot answer Cancel
        {MB_OK | MB_ICONERROR, {dev::KeyTab, dev::KeyEnter}, IDOK},
        {MB_OKCANCEL, {dev::KeyEnter}, IDOK},
        {MB_OKCANCEL, {dev::KeyEscape}, IDCANCEL},
        {MB_OKCANCEL, {dev::KeyTab, dev::KeyEnter}, IDCANCEL},
        {MB_OKCANCEL, {dev::KeyRight, u' '}, IDCANCEL},
        {MB_OKCANCEL, {dev::KeyRight, dev::KeyLeft, dev::KeyEnter}, IDOK},
        {MB_OKCANCEL | MB_ICONINFORMATION, {u'x', dev::KeyDown, dev::KeyEnter}, IDOK},
    };
    for (const Case& c : cases) {
        // The cases share one backend, so a key that a box left unread would go to the box of the
        // next case.
        script(c.keys);
        EXPECT_EQ(MessageBoxW(owner, u"Text", u"Caption", c.type), c.want)
            << "type " << c.type << ", " << c.keys.size() << " keys";
        EXPECT_FALSE(backend->ranOut) << "type " << c.type << ", " << c.keys.size() << " keys";
    }
}

TEST_F(MessageBoxTest, ShowsCaptionWrappedTextAndButtonsCentredOnAnyScreen)
{
    // The address at the end is 61 characters without a space, wider than the 40-column screen, so
    // wrapping at spaces is not enough there and the word itself must be broken.
    const std::u16string text =
        u"The quote server did not answer. Check the proxy settings and the connection, then try again: "
        u"http://quote.server.example/d/quotes.csv?s=MSFT+IBM+ORCL+AAPL";
    struct Size {
        int cols, rows;
    } sizes[] = {{80, 24}, {40, 16}, {14, 6}};
    for (const Size& sz : sizes) {
        start(sz.cols, sz.rows);
        std::vector<std::string> lines;
        dev::CellRect box{};
        look([&](const dev::Screen& s) {
            for (int y = 0; y < s.rows(); y++)
                lines.push_back(s.rowText(y));
            // The box is the last top-level window while it is open. Its place must be taken now,
            // because the window is gone once MessageBoxW returns.
            box = dev::windowCells(dev::topLevelWindows().back());
        });
        script({dev::KeyEnter});
        EXPECT_EQ(MessageBoxW(owner, text.c_str(), u"Information", MB_OKCANCEL), IDOK);
        std::string where = std::to_string(sz.cols) + "x" + std::to_string(sz.rows);
        ASSERT_EQ(int(lines.size()), sz.rows) << where;
        EXPECT_GE(box.x, 0) << where;
        EXPECT_GE(box.y, dev::kNavBarRows) << where;
        EXPECT_LE(box.x + box.w, sz.cols) << where;
        EXPECT_LE(box.y + box.h, sz.rows) << where;
        // Compares the left margin with the right one. They may differ by one when the free
        // columns are odd: a box 47 wide on 80 columns leaves 16 and 17.
        EXPECT_LE(std::abs(box.x - (sz.cols - box.x - box.w)), 1) << where << ": not centred";
        if (sz.rows < 10)
            continue;  // too small to show it all; it must only fit

        // Converted to UTF-16 so that an index into the string can be used as a screen column; in
        // UTF-8 a border character outside ASCII would shift it.
        std::u16string top = dev::fromUtf8(lines[size_t(box.y)]);
        EXPECT_NE(top.find(u" Information "), std::u16string::npos) << where;
        std::u16string shown;
        // The rows between the top border and the button row. With y 5 and h 8 these are rows 6 to
        // 10; the buttons are on row 11 and the bottom border on row 12. The substr drops one
        // border column on each side.
        for (int y = box.y + 1; y < box.y + box.h - 2; y++) {
            std::u16string row = dev::fromUtf8(lines[size_t(y)]).substr(size_t(box.x) + 1, size_t(box.w) - 2);
            shown += row;
        }
        // Wrapping and padding change the spaces but not the other characters, so comparing
        // without spaces still finds a character that was lost, repeated or moved.
        auto letters = [](std::u16string s) {
            std::erase(s, u' ');
            return s;
        };
        EXPECT_EQ(dev::toUtf8(letters(shown)), dev::toUtf8(letters(text))) << where << ": lost or cut text";
        std::string buttons = lines[size_t(box.y + box.h - 2)];
        EXPECT_NE(buttons.find("[ OK ]  [ Cancel ]"), std::string::npos) << where << ": " << buttons;
    }
}

TEST_F(MessageBoxTest, FollowsAResizeOfTheScreen)
{
    dev::CellRect before{}, after{};
    look([&](const dev::Screen&) { before = dev::windowCells(dev::topLevelWindows().back()); });
    // The steps run in the order queued: look, resize, look, Escape. A resize event carries the
    // new columns in x and the new rows in y.
    backend->steps.push_back([] {
        dev::Event e{dev::EventKind::Resize};
        e.x = 30;
        e.y = 12;
        return e;
    });
    look([&](const dev::Screen&) { after = dev::windowCells(dev::topLevelWindows().back()); });
    script({dev::KeyEscape});
    EXPECT_EQ(MessageBoxW(owner, u"Delete the selected row?", u"Information", MB_OKCANCEL), IDCANCEL);
    // Guards the test itself: had the box fitted in 30 columns from the start, the checks below
    // could pass without it having moved.
    EXPECT_GT(before.x + before.w, 30) << "the box must have been outside the smaller screen";
    EXPECT_LE(after.x + after.w, 30);
    EXPECT_LE(after.y + after.h, 12);
    EXPECT_LE(std::abs(after.x - (30 - after.x - after.w)), 1) << "centred again";
}

TEST_F(MessageBoxTest, ATapOnAButtonPressesIt)
{
    struct Case {
        const char* label;
        int want;
    } cases[] = {{"Cancel", IDCANCEL}, {"OK", IDOK}};
    for (const Case& c : cases) {
        // Shared by the two steps, which are stored and run later: the first finds the button, the
        // second taps it. It stays at -1, -1 if the label is not on the screen.
        auto at = std::make_shared<std::pair<int, int>>(-1, -1);
        backend->steps.push_back([at, c] {
            // Draws the box at once, so that the rows searched below show it.
            dev::invalidate();
            dev::present();
            for (int y = 0; y < dev::screen().rows(); y++) {
                std::u16string row = dev::fromUtf8(dev::screen().rowText(y));
                // Finds the column of the bracket; adding 2 steps over the bracket and the space
                // to the first letter of the label.
                size_t x = row.find(u"[ " + dev::fromUtf8(c.label));
                if (x != std::u16string::npos)
                    *at = {int(x) + 2, y};
            }
            // A tap outside the box is not an answer.
            return mouseEvent(0, 2, true);
        });
        // The position is read when the step runs. Passing the numbers here would fix them at -1,
        // -1, before the search.
        backend->steps.push_back([at] { return mouseEvent(at->first, at->second, true); });
        EXPECT_EQ(MessageBoxW(owner, u"Delete the selected row?", u"Information", MB_OKCANCEL), c.want) << c.label;
        EXPECT_FALSE(backend->ranOut) << c.label;
    }
}

TEST_F(MessageBoxTest, ABoxOverAnOpenPopupMenuTakesTheTaps)
{
    const MENUITEMTEMPLATEW items[] = {{u"Quotes", 40028, 0, nullptr, 0}, {u"Portfolio", 40029, 0, nullptr, 0}};
    const MENUTEMPLATEW tmpl{items, 2};
    HMENU menu = dev::buildMenu(&tmpl);
    SetTimer(owner, 3, 100, nullptr);
    boxOnTick = -1;
    // Runs in the menu's loop. The timer becomes due and the wake event lets that loop dispatch
    // it, which opens the box on top of the menu; the steps after this one are then read by the
    // box.
    backend->steps.push_back([] {
        dev::clockAdvance(150);
        return wake();
    });
    auto at = std::make_shared<std::pair<int, int>>(-1, -1);
    backend->steps.push_back([at] {
        dev::invalidate();
        dev::present();
        for (int y = 0; y < dev::screen().rows(); y++) {
            size_t x = dev::fromUtf8(dev::screen().rowText(y)).find(u"[ OK ]");
            if (x != std::u16string::npos)
                *at = {int(x) + 2, y};
        }
        return mouseEvent(at->first, at->second, true);
    });
    // The press alone answers a box, as the tap test shows, so this release comes after the box
    // has ended. It must not choose a menu item: the menu still returns 0, its result for no
    // choice, on the Escape that follows.
    backend->steps.push_back([at] { return mouseEvent(at->first, at->second, false); });
    script({dev::KeyEscape});
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 13, owner, nullptr), 0);
    KillTimer(owner, 3);
    DestroyMenu(menu);
    EXPECT_GE(at->first, 0) << "the box never showed";
    EXPECT_EQ(boxOnTick, IDOK);
    EXPECT_FALSE(backend->ranOut);
}

TEST_F(MessageBoxTest, ModalOverItsOwnerWhileTheOwnersTimersTick)
{
    // A box may be given a child window as its owner. The window to disable is then the top-level
    // one above it, which is why the second case expects the same result as the first.
    HWND child = CreateWindowExW(0, u"MessageBoxTestOwner", u"", WS_CHILD | WS_VISIBLE, 0, 0, 60, 26, owner,
                                 reinterpret_cast<HMENU>(5), nullptr, nullptr);
    HWND other = CreateWindowExW(0, u"MessageBoxTestOwner", u"Other", WS_VISIBLE, 0, 13, 60, 26, nullptr, nullptr,
                                 nullptr, nullptr);
    SetActiveWindow(owner);
    HWND focusBefore = GetFocus();
    SetTimer(owner, 7, 100, nullptr);
    struct Case {
        HWND boxOwner;
        bool otherDisabled;
    } cases[] = {{owner, false}, {child, false}, {nullptr, true}};
    for (const Case& c : cases) {
        ticks.clear();
        // Both start as true, so the check that the owner was disabled fails if the step that
        // samples them does not run.
        bool ownerEnabled = true, otherEnabled = true;
        backend->steps.push_back([] {
            dev::clockAdvance(150);
            return wake();
        });
        // Samples the windows while the box is still open, then closes it with Escape. After
        // MessageBoxW returns both are enabled again and the difference could not be seen.
        backend->steps.push_back([&] {
            ownerEnabled = IsWindowEnabled(owner);
            otherEnabled = IsWindowEnabled(other);
            return keyEvent(dev::KeyEscape);
        });
        EXPECT_EQ(MessageBoxW(c.boxOwner, u"Text", u"Caption", MB_OKCANCEL), IDCANCEL);
        EXPECT_FALSE(ownerEnabled) << "owner disabled while the box is open";
        EXPECT_EQ(otherEnabled, !c.otherDisabled) << "a box without owner is modal over every window";
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_TRUE(IsWindowEnabled(other));
        EXPECT_EQ(ticks, std::vector<UINT_PTR>{7}) << "the owner's timer ticked under the box";
        EXPECT_EQ(GetFocus(), focusBefore);
    }
    KillTimer(owner, 7);
    // TearDown destroys just `owner`, and its child goes with it; this separate top-level window
    // has to be destroyed here.
    DestroyWindow(other);
}

}  // namespace
