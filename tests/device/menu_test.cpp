// The device's menus in-process: check marks and states by command and by
// position, popup menus chosen by keys and taps, and the menu bar with its
// popups opened upwards, by keyboard and by tap.
#include "core.h"
#include "support/script_backend.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using zebtest::ScriptBackend;
using zebtest::keyEvent;
using zebtest::mouseEvent;
using zebtest::wake;

// ---------------------------------------------------------------- resources

constexpr UINT kSep = MF_SEPARATOR;
// The MF_CHECKED on "Quotes" is the starting state that the check mark tests build on: clearing
// 40028 first has to report MF_CHECKED.
const MENUITEMTEMPLATEW kView[] = {
    {u"Account Summary", 40045, 0, nullptr, 0},
    {u"Portfolio", 40029, 0, nullptr, 0},
    {u"Quotes", 40028, MF_CHECKED, nullptr, 0},
};
const MENUITEMTEMPLATEW kRefresh[] = {
    {u"Settings", 40024, 0, nullptr, 0},
    {nullptr, 0, kSep, nullptr, 0},
    {u"Refresh Now", 40005, 0, nullptr, 0},
};
// The separator at position 2 and the grayed "Edit" at position 4 are there to be stepped over:
// from the top, three Downs go 0, 1, 3, 5 and land on "Use Proxy Server".
const MENUITEMTEMPLATEW kTools[] = {
    {u"&Portfolio Options", 40040, 0, nullptr, 0},
    {u"&Quote Options", 40006, 0, nullptr, 0},
    {nullptr, 0, kSep, nullptr, 0},
    {u"Insert", 40047, 0, nullptr, 0},
    {u"Edit", 40049, MF_GRAYED, nullptr, 0},
    {u"Use Proxy Server", 40052, 0, nullptr, 0},
};
const MENUITEMTEMPLATEW kLog[] = {{u"Log", 40025, 0, nullptr, 0}};
const MENUITEMTEMPLATEW kHelp[] = {
    {u"ZEB Help", 40042, 0, nullptr, 0},
    {u"Tandleworks on the web", 40044, 0, nullptr, 0},
    {nullptr, 0, kSep, nullptr, 0},
    {u"About", 40003, 0, nullptr, 0},
};
// Each popup entry gives its item array and that array's length. The pointer carries no size, so
// the number has to change whenever an item is added to or taken from the array.
const MENUITEMTEMPLATEW kBarItems[] = {
    {u"View", 0, MF_POPUP, kView, 3}, {u"Refresh", 0, MF_POPUP, kRefresh, 3}, {u"Tools", 0, MF_POPUP, kTools, 6},
    {u"Log", 0, MF_POPUP, kLog, 1},   {u"Help", 0, MF_POPUP, kHelp, 4},
};
const MENUTEMPLATEW kMenu102{kBarItems, 5};

const MENUITEMTEMPLATEW kContext[] = {
    {u"Speed Insert", 40063, 0, nullptr, 0}, {u"Insert", 40020, 0, nullptr, 0},
    {u"Delete", 40018, 0, nullptr, 0},       {u"Edit", 40043, 0, nullptr, 0},
    {nullptr, 0, kSep, nullptr, 0},          {u"News Headlines", 40051, 0, nullptr, 0},
    {u"Chart", 40041, 0, nullptr, 0},        {u"Market Summary", 40055, 0, nullptr, 0},
};
// One untitled entry wraps the context items, so the tests take GetSubMenu(..., 0) of menu 116 to
// get the popup itself.
const MENUITEMTEMPLATEW kContextTop[] = {{u"", 0, MF_POPUP, kContext, 8}};
const MENUTEMPLATEW kMenu116{kContextTop, 1};

constexpr BYTE kDrop = TBSTYLE_DROPDOWN | TBSTYLE_AUTOSIZE;
// Each button holds its command, the string id of its label, its style and the position of its
// popup in menu 102. Log has -1 and sends 40025 itself, so position 3 is skipped and Help uses 4.
const SHMENUBARBUTTON kButtons[] = {
    {40034, 40036, kDrop, 0}, {40023, 40039, kDrop, 1},
    {40001, 104, kDrop, 2},   {40025, 40027, TBSTYLE_BUTTON | TBSTYLE_AUTOSIZE, -1},
    {40010, 40012, kDrop, 4},
};
const SHMENUBARTEMPLATE kBar102{102, kButtons, 5};

// Entries are told apart by type and id together: 102 is both a menu and a menu bar. The string
// ids are the ones kButtons names for its labels.
const RESOURCEENTRY kEntries[] = {
    {RT_MENU, 102, &kMenu102},   {RT_MENU, 116, &kMenu116},      {RT_SHMENUBAR, 102, &kBar102},
    {RT_STRING, 40036, u"View"}, {RT_STRING, 40039, u"Refresh"}, {RT_STRING, 104, u"Tools"},
    {RT_STRING, 40027, u"Log"},  {RT_STRING, 40012, u"Help"},
};
const RESOURCEMODULE kModule{kEntries, int(sizeof kEntries / sizeof kEntries[0])};
// The module table itself stands in as the instance handle. It has static storage, so the pointer
// stays valid for the whole run; the const_cast is needed only because HINSTANCE is not a pointer
// to const.
HINSTANCE instance() { return reinterpret_cast<HINSTANCE>(const_cast<RESOURCEMODULE*>(&kModule)); }

// ---------------------------------------------------------------- fixture

std::vector<UINT> commands;

// Records the command ids in the order they arrive. A window procedure is a plain function with no
// access to the fixture, which is why the list lives at namespace scope and SetUp has to clear it.
LRESULT OwnerProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_COMMAND) {
        commands.push_back(LOWORD(w));
        return 0;
    }
    return DefWindowProcW(hwnd, msg, w, l);
}

// Gives each test a new scripted backend and a visible owner window that records its commands.
// Tests queue input steps first and then enter a message loop, either run() or the one inside
// TrackPopupMenuEx, which consumes them.
class MenuTest : public ::testing::Test {
protected:
    // Only borrowed: SetUp moves ownership to dev::setBackend, and the pointer is kept so that
    // tests can add steps and read ranOut.
    ScriptBackend* backend = nullptr;
    HWND owner = nullptr;
    HMENU loaded = nullptr;

    void SetUp() override
    {
        auto b = std::make_unique<ScriptBackend>();
        backend = b.get();
        // The backend and the built-in classes are put in place before any window is created.
        // Resetting the capabilities keeps a test that changes them, such as the one turning
        // unicode off, from affecting the next.
        dev::setBackend(std::move(b));
        dev::caps() = dev::Capabilities{};
        dev::registerBuiltinClasses();
        commands.clear();
        // The window class outlives a single test because nothing unregisters it, so it is
        // registered once per process; a second RegisterClassW under the same name would fail the
        // assertion.
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = OwnerProc;
            wc.lpszClassName = u"MenuTestOwner";
            ASSERT_NE(RegisterClassW(&wc), 0);
            registered = true;
        }
        owner = CreateWindowExW(0, u"MenuTestOwner", u"Menus", WS_VISIBLE, 0, 13, 480, 260, nullptr, nullptr, nullptr,
                                nullptr);
        ASSERT_NE(owner, nullptr);
    }

    void TearDown() override
    {
        if (loaded)
            DestroyMenu(loaded);
        if (IsWindow(owner))
            DestroyWindow(owner);
        // Empties the queue, including any WM_QUIT, so that nothing left over reaches the message
        // loop of the next test.
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // Remembers one handle for TearDown to destroy, so call it at most once per test. A test that
    // destroys the menu itself calls LoadMenuW directly instead.
    HMENU load(UINT id)
    {
        loaded = LoadMenuW(instance(), MAKEINTRESOURCEW(id));
        return loaded;
    }

    // Loops until GetMessageW returns 0 for WM_QUIT. No test posts that message, so they count on
    // the loop ending once the scripted steps are used up.
    void run()
    {
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Delivers just what is already queued and returns without waiting, which is how a command
    // posted by a popup reaches OwnerProc. A WM_QUIT is removed and ends the loop without being
    // dispatched.
    void pump()
    {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) && m.message != WM_QUIT) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    void script(std::initializer_list<int32_t> ks) { backend->keys(ks); }
    // Queues a callback that sees the screen at that point of the script. Callbacks that capture
    // locals by reference depend on the loop running before those locals go out of scope.
    void look(std::function<void(const dev::Screen&)> f) { backend->look(std::move(f)); }
    // A tap on the first cell showing text, searched when the step runs.
    void tapText(std::string text)
    {
        // Shared by the press step and the release step, which both run after tapText has
        // returned. The press step fills in the cell and the release step reads it, so both land
        // on the same place.
        auto where = std::make_shared<std::pair<int, int>>(-1, -1);
        backend->steps.push_back([text, where] {
            // Repaints first, so that the search sees what the earlier steps changed, such as a
            // popup that has just opened.
            dev::invalidate();
            dev::present();
            const dev::Screen& s = dev::screen();
            // Rows are searched from the top and the first match wins, so a text that is part of a
            // higher label hits that one: "Insert" would find "Speed Insert" in the context menu.
            for (int y = 0; y < s.rows() && where->first < 0; y++) {
                // The search runs on UTF-16 so that the index can serve as a column. In UTF-8 a
                // frame character such as "│" takes three bytes and would push the result two
                // cells too far right.
                std::u16string row = dev::fromUtf8(s.rowText(y));
                size_t x = row.find(dev::fromUtf8(text));
                if (x != std::u16string::npos)
                    *where = {int(x), y};
            }
            // A missing text leaves -1, and the script goes on with a tap at (-1, -1). ASSERT_GE
            // cannot be used here because the lambda returns a value.
            EXPECT_GE(where->first, 0) << "\"" << text << "\" is not on the screen:\n" << s.text();
            return mouseEvent(where->first, where->second, true);
        });
        backend->steps.push_back([where] { return mouseEvent(where->first, where->second, false); });
    }
};

// ---------------------------------------------------------------- menus

TEST_F(MenuTest, CheckMarksByCommandReachIntoPopupsAndReportThePreviousState)
{
    HMENU menu = load(102);
    ASSERT_NE(menu, nullptr);
    HMENU view = GetSubMenu(menu, 0);
    ASSERT_NE(view, nullptr);
    // The cases run in order on the same menu and build on each other: the second reports
    // MF_CHECKED because the first set it, and the fourth reports MF_UNCHECKED because the third
    // cleared "Quotes" by its command.
    struct Case {
        HMENU menu;
        UINT item;
        UINT flags;
        DWORD previous;
    } cases[] = {
        {menu, 40029, MF_BYCOMMAND | MF_CHECKED, MF_UNCHECKED},  // found in the View popup
        {menu, 40029, MF_BYCOMMAND | MF_CHECKED, MF_CHECKED},
        {view, 40028, MF_BYCOMMAND | MF_UNCHECKED, MF_CHECKED},  // checked in the template
        {view, 2, MF_BYPOSITION | MF_CHECKED, MF_UNCHECKED},     // "Quotes" again
        {view, 0, MF_BYPOSITION | MF_UNCHECKED, MF_UNCHECKED},
        {menu, 40005, MF_BYCOMMAND | MF_CHECKED, MF_UNCHECKED},  // in the Refresh popup, past a separator
        {menu, 12345, MF_BYCOMMAND | MF_CHECKED, DWORD(-1)},
        {view, 3, MF_BYPOSITION | MF_CHECKED, DWORD(-1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckMenuItem(c.menu, c.item, c.flags), c.previous) << "item " << c.item << " flags " << c.flags;
    // The state the cases leave behind: "Portfolio" checked by command, "Quotes" cleared and then
    // checked again by position, and "Account Summary" never checked.
    EXPECT_EQ(GetMenuState(view, 40029, MF_BYCOMMAND) & MF_CHECKED, UINT(MF_CHECKED));
    EXPECT_EQ(GetMenuState(view, 2, MF_BYPOSITION) & MF_CHECKED, UINT(MF_CHECKED));
    EXPECT_EQ(GetMenuState(view, 0, MF_BYPOSITION) & MF_CHECKED, 0u);
    EXPECT_EQ(GetMenuState(menu, 12345, MF_BYCOMMAND), UINT(-1));

    // Flags without MF_GRAYED mean enabled, as MF_ENABLED is 0. The return value is the state
    // before the call, so "Edit" first reports MF_GRAYED from the template and then 0.
    EXPECT_EQ(EnableMenuItem(menu, 40049, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(GetMenuState(menu, 40049, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(EnableMenuItem(menu, 40049, MF_BYCOMMAND | MF_GRAYED), 0);

    EXPECT_EQ(GetMenuItemCount(menu), 5);
    EXPECT_EQ(GetMenuItemCount(view), 3);
    EXPECT_EQ(GetMenuItemCount(nullptr), -1);
    // The five entries have positions 0 to 4, so 5 is the first one out of range.
    EXPECT_EQ(GetSubMenu(menu, 5), nullptr);
    EXPECT_EQ(GetSubMenu(view, 0), nullptr) << "an item without a popup";
    EXPECT_EQ(LoadMenuW(instance(), MAKEINTRESOURCEW(999)), nullptr);
}

TEST_F(MenuTest, ADestroyedMenuIsRefusedAndAPopupGoesOnlyWithItsMenu)
{
    // Loaded without load(), because the test destroys the menu itself and TearDown must not get
    // the stale handle.
    HMENU menu = LoadMenuW(instance(), MAKEINTRESOURCEW(102));
    HMENU view = GetSubMenu(menu, 0);
    EXPECT_FALSE(DestroyMenu(view)) << "the popup still belongs to its menu";
    EXPECT_EQ(GetMenuItemCount(view), 3);
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(DestroyMenu(menu));
    // From here the handle is stale, and each call has to answer with its own failure value: -1,
    // DWORD(-1), null or FALSE.
    EXPECT_EQ(GetMenuItemCount(menu), -1);
    EXPECT_EQ(CheckMenuItem(menu, 40028, MF_CHECKED), DWORD(-1));
    EXPECT_EQ(GetSubMenu(menu, 0), nullptr);
    EXPECT_FALSE(TrackPopupMenuEx(menu, 0, 0, 13, owner, nullptr));
}

// ---------------------------------------------------------------- popups

TEST_F(MenuTest, PopupChosenByKeysPostsItsCommandToTheOwner)
{
    HMENU popup = GetSubMenu(load(116), 0);
    // The first item is selected when the popup opens, so Enter alone gives 40063. Four Downs go
    // 1, 2, 3, 5, passing the separator at position 4, and reach "News Headlines".
    struct Case {
        std::vector<int32_t> keys;
        std::vector<UINT> want;
    } cases[] = {
        {{dev::KeyEnter}, {40063}},
        {{dev::KeyDown, dev::KeyDown, dev::KeyEnter}, {40018}},
        {{dev::KeyDown, dev::KeyDown, dev::KeyDown, dev::KeyDown, dev::KeyEnter}, {40051}},  // over the separator
        {{dev::KeyUp, dev::KeyEnter}, {40055}},  // from the first item round to the last
        {{dev::KeyEnd, dev::KeyHome, dev::KeyDown, dev::KeyEnter}, {40020}},
        {{dev::KeyDown, dev::KeyEscape}, {}},
    };
    for (const Case& c : cases) {
        commands.clear();
        // The keys have to be queued before the call, since TrackPopupMenuEx returns only after
        // the popup has closed.
        for (int32_t k : c.keys)
            backend->steps.push_back([k] { return keyEvent(k); });
        // Without TPM_RETURNCMD the result only says that the popup was shown, so it is TRUE for
        // the Escape case too; the choice shows up in commands.
        EXPECT_TRUE(TrackPopupMenuEx(popup, TPM_LEFTALIGN, 100, 13 * 5, owner, nullptr));
        EXPECT_TRUE(commands.empty()) << "the command is posted, not sent";
        pump();
        EXPECT_EQ(commands, c.want) << c.keys.size() << " keys";
        EXPECT_FALSE(backend->ranOut);
        EXPECT_TRUE(IsWindowEnabled(owner)) << "the owner is enabled again";
    }
}

TEST_F(MenuTest, ReturnCmdGivesTheCommandInsteadOfPostingIt)
{
    HMENU tools = GetSubMenu(load(102), 2);
    // With TPM_RETURNCMD the BOOL result carries the command id, and 0 means nothing was chosen.
    // The mnemonic chooses at once, with no Enter after it, and matches in lower case.
    struct Case {
        std::vector<int32_t> keys;
        BOOL want;
    } cases[] = {
        {{dev::KeyDown, dev::KeyEnter}, 40006},
        {{u'q'}, 40006},                                                     // the mnemonic of "&Quote Options"
        {{dev::KeyDown, dev::KeyDown, dev::KeyDown, dev::KeyEnter}, 40052},  // "Edit" is grayed
        {{dev::KeyEscape}, 0},
    };
    for (const Case& c : cases) {
        commands.clear();
        for (int32_t k : c.keys)
            backend->steps.push_back([k] { return keyEvent(k); });
        EXPECT_EQ(TrackPopupMenuEx(tools, TPM_RETURNCMD, 0, 13, owner, nullptr), c.want) << c.keys.size() << " keys";
        pump();
        EXPECT_TRUE(commands.empty());
        EXPECT_FALSE(backend->ranOut);
    }
}

TEST_F(MenuTest, PopupIsDrawnWithCheckMarksAndKeptOnTheScreen)
{
    HMENU view = GetSubMenu(load(102), 0);
    struct Case {
        bool unicode;
        const char* check;
    } cases[] = {{true, "✓"}, {false, "*"}};
    for (const Case& c : cases) {
        dev::caps().unicode = c.unicode;
        std::string text;
        // Queued before Escape, so the screen is captured while the popup is still open.
        look([&](const dev::Screen& s) { text = s.text(); });
        script({dev::KeyEscape});
        // Asked for at the screen's bottom right corner.
        TrackPopupMenuEx(view, 0, 79 * dev::kCellWidth, 23 * dev::kCellHeight, owner, nullptr);
        std::vector<std::string> lines;
        // Counts on every row ending in a newline, the last one too: each pass starts one past the
        // newline it found.
        for (size_t at = 0; at < text.size();) {
            size_t nl = text.find('\n', at);
            lines.push_back(text.substr(at, nl - at));
            at = nl + 1;
        }
        ASSERT_EQ(lines.size(), 24u);
        int quotes = -1;
        for (int y = 0; y < 24; y++)
            if (lines[size_t(y)].find("Quotes") != std::string::npos)
                quotes = y;
        ASSERT_GE(quotes, 0) << text;
        EXPECT_NE(lines[size_t(quotes)].find(std::string(c.check) + " Quotes"), std::string::npos) << text;
        EXPECT_EQ(lines[size_t(quotes) - 1].find(c.check), std::string::npos) << "only Quotes is checked";
        // Three items and two frame rows make a box of 5. Pushed up to fit 24 rows it covers 19 to
        // 23, which puts "Quotes", the third item, on row 22.
        EXPECT_EQ(quotes, 22) << "the box ends on the last row:\n" << text;
        // back() is a single byte: '\x98' is the last of the three UTF-8 bytes of the corner "┘"
        // (E2 94 98).
        EXPECT_EQ(lines[23].back(), c.unicode ? '\x98' : '+') << "its frame at the right edge:\n" << text;
        EXPECT_FALSE(backend->ranOut);
    }
}

TEST_F(MenuTest, PopupChosenByATapAndClosedByATapOutside)
{
    HMENU popup = GetSubMenu(load(116), 0);
    tapText("Delete");
    TrackPopupMenuEx(popup, 0, 100, 13 * 3, owner, nullptr);
    pump();
    EXPECT_EQ(commands, std::vector<UINT>{40018});

    // A tap on the separator or the frame does nothing; one outside closes.
    commands.clear();
    look([](const dev::Screen&) {});
    // The popup's top frame is on row 3 and its items start on row 4, so the separator at position
    // 4 is on row 3 + 1 + 4 = 8.
    backend->steps.push_back([] { return mouseEvent(17, 3 + 5, true); });  // the separator row
    backend->steps.push_back([] { return mouseEvent(17, 3 + 5, false); });
    backend->steps.push_back([] { return mouseEvent(16, 3, true); });  // the top frame
    // Eight items and the frame fill rows 3 to 12, so row 20 is outside the popup.
    backend->steps.push_back([] { return mouseEvent(60, 20, true); });
    backend->steps.push_back([] { return mouseEvent(60, 20, false); });
    EXPECT_EQ(TrackPopupMenuEx(popup, TPM_RETURNCMD, 100, 13 * 3, owner, nullptr), 0);
    pump();
    EXPECT_TRUE(commands.empty());
    EXPECT_FALSE(backend->ranOut);
    EXPECT_EQ(dev::captureWindow(), nullptr) << "the popup gave the mouse back";
}

// ---------------------------------------------------------------- menu bar

class MenuBarTest : public MenuTest {
protected:
    HWND bar = nullptr;
    // The base SetUp has to run first, because the bar is created on the owner window it makes.
    void SetUp() override
    {
        MenuTest::SetUp();
        SHMENUBARINFO info{};
        info.cbSize = 32;
        info.hwndParent = owner;
        info.nToolBarId = 102;
        info.hInstRes = instance();
        ASSERT_TRUE(SHCreateMenuBar(&info));
        bar = info.hwndMB;
        ASSERT_NE(bar, nullptr);
    }
    // Asks the bar for the popup behind the View button, which is named by its command 40034 and
    // not by its position.
    HMENU viewPopup() { return reinterpret_cast<HMENU>(SendMessageW(bar, SHCMBM_GETSUBMENU, 0, 40034)); }
};

TEST_F(MenuBarTest, SitsOnTheBottomRowsWithItsLabelsAndKeepsItsPopups)
{
    dev::CellRect r = dev::windowCells(bar);
    // The screen has 24 rows, so a bar of two rows starts at row 22. At 13 pixels a row that also
    // gives the height of 26 below.
    EXPECT_EQ(r.y, 22);
    EXPECT_EQ(r.h, dev::kMenuBarRows);
    EXPECT_EQ(r.w, 80);
    EXPECT_EQ(dev::menuBarOf(owner), bar);
    EXPECT_EQ(CommandBar_Height(bar), 26);
    EXPECT_EQ(CommandBar_Height(nullptr), 0);
    EXPECT_EQ(CommandBar_Height(owner), 0);

    dev::invalidate();
    dev::present();
    std::string labels = dev::screen().rowText(23);
    // Moves past each label found, so the labels have to appear in this order from left to right
    // and not merely be present.
    size_t at = 0;
    for (const char* l : {"View", "Refresh", "Tools", "Log", "Help"}) {
        size_t x = labels.find(l, at);
        ASSERT_NE(x, std::string::npos) << l << " in \"" << labels << "\"";
        at = x + 1;
    }

    HMENU view = viewPopup();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(viewPopup(), view) << "the same popup every time";
    EXPECT_EQ(GetMenuItemCount(view), 3);
    EXPECT_EQ(SendMessageW(bar, SHCMBM_GETSUBMENU, 0, 40025), 0) << "Log has no popup";
    EXPECT_EQ(SendMessageW(bar, SHCMBM_GETSUBMENU, 0, 99), 0);

    // A check moved on it shows the next time the popup opens.
    CheckMenuItem(view, 40029, MF_BYCOMMAND | MF_CHECKED);
    CheckMenuItem(view, 40028, MF_BYCOMMAND | MF_UNCHECKED);
    std::string shown;
    look([&](const dev::Screen& s) { shown = s.text(); });
    // The first Escape closes the popup and the second leaves the bar.
    script({dev::KeyEscape, dev::KeyEscape});
    // The last argument true opens the popup at once, which the look step needs as it runs before
    // any key. With false the button is only selected and a key has to open its popup.
    dev::activateMenuBar(bar, 0, true);
    run();
    EXPECT_NE(shown.find("✓ Portfolio"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("✓ Quotes"), std::string::npos) << shown;

    // A resize of the terminal keeps the bar on the bottom rows.
    backend->steps.push_back([] {
        // For a resize, x and y carry the new size in columns and rows: with 30 rows the bar moves
        // to row 28 and widens to 100.
        dev::Event e{dev::EventKind::Resize};
        e.x = 100;
        e.y = 30;
        return e;
    });
    run();
    r = dev::windowCells(bar);
    EXPECT_EQ(r.y, 28);
    EXPECT_EQ(r.w, 100);
    EXPECT_EQ(r.h, dev::kMenuBarRows);

    SHMENUBARINFO missing{};
    missing.hwndParent = owner;
    // The module has no menu bar resource 77, so creation has to fail and leave hwndMB null.
    missing.nToolBarId = 77;
    missing.hInstRes = instance();
    EXPECT_FALSE(SHCreateMenuBar(&missing));
    EXPECT_EQ(missing.hwndMB, nullptr);
}

TEST_F(MenuBarTest, KeyboardOpensPopupsUpwardsAndMovesBetweenThem)
{
    // Each case starts with View selected and its popup closed. Two Lefts wrap from View to Help
    // and then reach Log, while Right from the open Tools popup passes Log, which has no popup,
    // and opens Help's.
    struct Case {
        std::vector<int32_t> keys;
        std::vector<UINT> want;
    } cases[] = {
        {{dev::KeyEnter, dev::KeyEnter}, {40045}},
        {{dev::KeyRight, dev::KeyEnter, dev::KeyDown, dev::KeyEnter}, {40005}},
        {{dev::KeyRight, dev::KeyRight, dev::KeyUp, dev::KeyEnter}, {40040}},  // Up opens as well
        {{dev::KeyEnter, dev::KeyRight, dev::KeyEnter}, {40024}},              // View's popup, then Refresh's
        {{dev::KeyEnter, dev::KeyLeft, dev::KeyEnter}, {40042}},               // round to Help
        {{dev::KeyRight, dev::KeyRight, dev::KeyEnter, dev::KeyRight, dev::KeyEnter}, {40042}},  // past Log
        {{dev::KeyLeft, dev::KeyLeft, dev::KeyEnter}, {40025}},                                  // Log sends at once
        {{dev::KeyEnter, dev::KeyEscape, dev::KeyRight, dev::KeyEnter, dev::KeyEnter}, {40024}},
        {{dev::KeyRight, dev::KeyEscape, dev::KeyEnter}, {}},  // Esc gave the keys back
    };
    // Taken before the bar gets the keys; every case must hand the focus back to this window,
    // whether it ended in a command or in Escape.
    HWND before = dev::focusWindow();
    for (const Case& c : cases) {
        commands.clear();
        dev::activateMenuBar(bar, 0, false);
        for (int32_t k : c.keys)
            backend->steps.push_back([k] { return keyEvent(k); });
        run();
        EXPECT_EQ(commands, c.want) << c.keys.size() << " keys";
        EXPECT_EQ(dev::focusWindow(), before) << c.keys.size() << " keys";
    }
}

TEST_F(MenuBarTest, ATapOpensAButtonsPopupAboveTheBar)
{
    std::vector<std::string> rows;
    tapText("Help");
    // Runs between the two taps, while Help's popup is open. Its frame ends on row 21, directly
    // above the bar's rows 22 and 23.
    look([&](const dev::Screen& s) {
        for (int y = 0; y < s.rows(); y++)
            rows.push_back(s.rowText(y));
    });
    tapText("About");
    run();
    EXPECT_EQ(commands, std::vector<UINT>{40003});
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_NE(rows[20].find("About"), std::string::npos) << "the last item right above the bar's frame";
    EXPECT_NE(rows[21].find("└"), std::string::npos) << rows[21];
    EXPECT_NE(rows[23].find("Help"), std::string::npos) << "the bar stays visible";

    // A tap on a plain button sends its command; a tap on another button
    // while a popup is open moves to that one.
    commands.clear();
    tapText("Log");
    tapText("View");
    // View's popup has no "Refresh" in it, so this finds the label on the bar. Once the Refresh
    // popup is open, the same search would hit "Refresh Now" above it first.
    tapText("Refresh");
    tapText("Refresh Now");
    run();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(commands, (std::vector<UINT>{40025, 40005}));
}

TEST_F(MenuBarTest, NothingOpensWhileAModalWindowIsOverTheOwner)
{
    // Disabling the owner puts it in the state a modal window leaves it in, without having to
    // create one.
    EnableWindow(owner, FALSE);
    tapText("View");
    // Checks in the middle of the script, right after the tap: an open popup would hold the mouse
    // capture. The step has to return an event, so it returns a wake-up instead of a key or tap.
    backend->steps.push_back([] {
        EXPECT_EQ(dev::captureWindow(), nullptr) << "a popup opened";
        return wake();
    });
    run();
    dev::activateMenuBar(bar, 0, false);
    // On an enabled owner these two keys would open View's popup and send 40045, so an empty list
    // shows that the bar did not act on them.
    script({dev::KeyEnter, dev::KeyEnter});
    run();
    EXPECT_TRUE(commands.empty());
    EnableWindow(owner, TRUE);
}

}  // namespace
