// The device's list view and image lists in-process: the messages the
// program's views send, sorting by a comparison callback, focus and
// selection by keys and taps, header taps after a display reorder, and what
// the screen shows.
#include "core.h"
#include "support/script_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

using zebtest::ScriptBackend;
using zebtest::keyEvent;
using zebtest::mouseEvent;

// The values are copied out because the notification structure need not outlive the message that
// carries it.
struct Note {
    int code;
    int item;
    int subItem;
    HWND from;
    UINT_PTR id;
};
std::vector<Note> notes;
// Set by a test whose parent destroys the list inside the notification.
bool destroyOnNotify = false;

// Treats each WM_NOTIFY as a list view notification and records it. The record is made before the
// list may be destroyed, since nm must not be relied on after that.
LRESULT ParentProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_NOTIFY) {
        auto nm = reinterpret_cast<NMLISTVIEW*>(l);
        notes.push_back({nm->hdr.code, nm->iItem, nm->iSubItem, nm->hdr.hwndFrom, nm->hdr.idFrom});
        if (destroyOnNotify)
            DestroyWindow(nm->hdr.hwndFrom);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, w, l);
}

// Holds the mark for a Unicode terminal, its plain ASCII replacement and the colour; the screen
// tests see the second one once caps().unicode is off.
const ICONTEMPLATE kUp{"▲", "^", RGB(0, 160, 0)};
const ICONTEMPLATE kDown{"▼", "v", RGB(200, 0, 0)};

class ListViewTest : public ::testing::Test {
protected:
    // The device owns the backend; this pointer is kept so that tests can append steps to its
    // script.
    ScriptBackend* backend = nullptr;
    HWND main = nullptr;
    HWND list = nullptr;
    // The list sits at screen row 1 (under the navigation bar): its header
    // there, its rows from row 2.
    static constexpr int kListRows = 10;

    // Builds a fresh parent and list for each test. The capabilities are reset too, because some
    // tests switch Unicode or colour off and do not switch them back.
    void SetUp() override
    {
        auto b = std::make_unique<ScriptBackend>();
        backend = b.get();
        dev::setBackend(std::move(b));
        dev::caps() = dev::Capabilities{};
        dev::registerBuiltinClasses();
        notes.clear();
        destroyOnNotify = false;
        // The window class outlives a single test, and registering the same name again would fail,
        // so it is done once per process.
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = ParentProc;
            wc.lpszClassName = u"ListViewTestParent";
            ASSERT_NE(RegisterClassW(&wc), 0);
            registered = true;
        }
        main = CreateWindowExW(0, u"ListViewTestParent", u"Lists", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(main, nullptr);
        // The HMENU argument of a child window is its control number: the 2 comes back as idFrom
        // in notifications. The height of ten cells includes the header, which leaves nine rows
        // for items.
        list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, 0, 0,
                               80 * dev::kCellWidth, kListRows * dev::kCellHeight, main, reinterpret_cast<HMENU>(2),
                               nullptr, nullptr);
        ASSERT_NE(list, nullptr);
    }

    void TearDown() override
    {
        // A test may already have destroyed the window. Destroying the parent takes the list with
        // it.
        if (IsWindow(main))
            DestroyWindow(main);
        MSG m;
        // Empties the message queue so that nothing left over, such as a quit message, reaches the
        // next test's loop.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // Appends a column and checks that the list gives it the next number. Widths are in pixels,
    // six to a cell: 60 makes 10 cells, and 70 rounds to 12.
    void addColumn(const char16_t* text, int cx, int fmt = LVCFMT_LEFT)
    {
        int n = int(columns);
        LVCOLUMNW c{LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM, fmt, cx, const_cast<LPWSTR>(text), 0, n};
        ASSERT_EQ(SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(n), LPARAM(&c)), n);
        columns++;
    }

    // Appends a row: its first cell, image and parameter, then the others.
    void addRow(std::vector<std::u16string> cells, LPARAM param, int image = 0)
    {
        int row = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        LVITEMW it{LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, row, 0, 0, 0, cells[0].data(), 0, image, param};
        ASSERT_EQ(SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&it)), row);
        // Inserting a row sets just its first cell; the others are written afterwards with their
        // column number as the sub-item.
        for (size_t c = 1; c < cells.size(); c++) {
            LVITEMW s{LVIF_TEXT, row, int(c), 0, 0, cells[c].data(), 0, 0, 0};
            ASSERT_TRUE(SendMessageW(list, LVM_SETITEMW, 0, LPARAM(&s)));
        }
    }

    // The buffer starts full of '#' and has one unit more than the list is told about. For a row
    // that does not exist the result therefore need not be empty.
    std::u16string cell(int row, int sub, int room = 64)
    {
        std::vector<WCHAR> buf(size_t(room) + 1, u'#');
        LVITEMW it{};
        it.iSubItem = sub;
        it.pszText = buf.data();
        it.cchTextMax = room;
        SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), LPARAM(&it));
        return std::u16string(buf.data());
    }

    LPARAM param(int row)
    {
        LVITEMW it{};
        it.mask = LVIF_PARAM;
        it.iItem = row;
        EXPECT_TRUE(SendMessageW(list, LVM_GETITEMW, 0, LPARAM(&it)));
        return it.lParam;
    }

    // A start of -1 makes the search begin before row 0; the answer is -1 when no row has the
    // focus.
    int focused() { return int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED)); }

    // Runs the message loop over the scripted events.
    void run()
    {
        MSG m;
        // GetMessageW returns zero for WM_QUIT, which is what ends the loop.
        while (GetMessageW(&m, nullptr, 0, 0)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Queues the keys together and then runs the loop once, so they are handled within a single
    // run.
    void keys(std::initializer_list<int32_t> ks)
    {
        for (int32_t k : ks)
            backend->steps.push_back([k] { return keyEvent(k); });
        run();
    }
    void tap(int x, int y) { drag(x, y, x, y); }
    // A press at the first point and a release at the second, in screen cells rather than pixels.
    // A tap is the same with both points equal.
    void drag(int x0, int y0, int x1, int y1)
    {
        backend->steps.push_back([=] { return mouseEvent(x0, y0, true); });
        backend->steps.push_back([=] { return mouseEvent(x1, y1, false); });
        run();
    }

    // Forces a full redraw before reading the row. Some tests call it just for that and then look
    // at single cells.
    std::string screenRow(int y)
    {
        dev::invalidate();
        dev::present();
        return dev::screen().rowText(y);
    }

    size_t columns = 0;
};

std::string u8(const std::u16string& s) { return dev::toUtf8(s); }

// ---------------------------------------------------------------- texts

TEST_F(ListViewTest, ItemTextIsCutToTheCallersBuffer)
{
    addColumn(u"Symbol", 70);
    addColumn(u"Name", 120);
    addRow({u"ABCDEFGHIJ", u"Company"}, 0);
    struct Case {
        int room;
        const char* want;
        LRESULT length;
    } cases[] = {
        {11, "ABCDEFGHIJ", 10},
        {10, "ABCDEFGHI", 9},
        {2, "A", 1},
        {1, "", 0},
    };
    for (const Case& c : cases) {
        std::vector<WCHAR> buf(16, u'#');
        LVITEMW it{};
        it.pszText = buf.data();
        it.cchTextMax = c.room;
        LRESULT n = SendMessageW(list, LVM_GETITEMTEXTW, 0, LPARAM(&it));
        EXPECT_EQ(n, c.length) << "room " << c.room;
        EXPECT_EQ(u8(buf.data()), c.want) << "room " << c.room;
        // The unit right behind the stated room must still hold its filler.
        EXPECT_EQ(buf[size_t(c.room)], u'#') << "room " << c.room << ": wrote past the buffer";
    }
    // LVM_GETITEMW's text obeys the same limit.
    WCHAR small[4] = {u'#', u'#', u'#', u'#'};
    // Room for three units gives two letters of "Company" and the null; the fourth unit of the
    // array is the guard.
    LVITEMW it{LVIF_TEXT, 0, 1, 0, 0, small, 3, 0, 0};
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMW, 0, LPARAM(&it)));
    EXPECT_EQ(u8(small), "Co");
    EXPECT_EQ(small[3], u'#');
}

TEST_F(ListViewTest, SetItemWritesCellsOfExistingRowsOnly)
{
    addColumn(u"Symbol", 70);
    addColumn(u"Last", 55, LVCFMT_RIGHT);
    addRow({u"MSFT", u"27.5"}, 0);
    WCHAR text[] = u"31.25";
    // Row 1 is one past the single existing row, the nearest position at which a set could wrongly
    // append.
    LVITEMW beyond{LVIF_TEXT, 1, 1, 0, 0, text, 0, 0, 0};
    EXPECT_FALSE(SendMessageW(list, LVM_SETITEMW, 0, LPARAM(&beyond)));
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1) << "a set must not add a row";

    // A rewrite in place replaces the image and parameter with the text.
    WCHAR sym[] = u"IBM";
    LVITEMW first{LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, 0, 0, 0, 0, sym, 0, 2, 7};
    ASSERT_TRUE(SendMessageW(list, LVM_SETITEMW, 0, LPARAM(&first)));
    // The -1 values make sure that the image and parameter compared below were really filled in by
    // the call.
    LVITEMW got{LVIF_IMAGE | LVIF_PARAM, 0, 0, 0, 0, nullptr, 0, -1, -1};
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMW, 0, LPARAM(&got)));
    EXPECT_EQ(got.iImage, 2);
    EXPECT_EQ(got.lParam, 7);
    EXPECT_EQ(u8(cell(0, 0)), "IBM");
    // The rewrite was addressed to sub-item 0, so the neighbouring cell keeps its text.
    EXPECT_EQ(u8(cell(0, 1)), "27.5");
    EXPECT_EQ(u8(cell(0, 5)), "") << "a cell never written reads empty";
}

TEST_F(ListViewTest, InsertPlacesRowsAtTheirPositionAndDeleteRemoves)
{
    addColumn(u"Symbol", 70);
    auto insertAt = [&](int pos, const char16_t* text, LPARAM p) {
        LVITEMW it{LVIF_TEXT | LVIF_PARAM, pos, 0, 0, 0, const_cast<LPWSTR>(text), 0, 0, p};
        return SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&it));
    };
    // The rows grow as B, then A B, then A B D with the position 99 cut down to 2, and the last
    // insert at 2 pushes D along to give A B C D.
    EXPECT_EQ(insertAt(0, u"B", 2), 0);
    EXPECT_EQ(insertAt(0, u"A", 1), 0);
    EXPECT_EQ(insertAt(99, u"D", 4), 2) << "a position past the end appends";
    EXPECT_EQ(insertAt(2, u"C", 3), 2);
    std::string order;
    for (int i = 0; i < 4; i++)
        order += u8(cell(i, 0)) + std::to_string(param(i));
    EXPECT_EQ(order, "A1B2C3D4");

    EXPECT_TRUE(SendMessageW(list, LVM_DELETEITEM, 1, 0));
    // After B is gone three rows remain, numbered 0 to 2, so 3 is now one past the end and is
    // refused.
    EXPECT_FALSE(SendMessageW(list, LVM_DELETEITEM, 3, 0));
    EXPECT_EQ(u8(cell(1, 0)), "C");
    EXPECT_TRUE(SendMessageW(list, LVM_DELETEALLITEMS, 0, 0));
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
}

// ---------------------------------------------------------------- sorting

// Orders by the tens of the parameter; the sort value 1 reverses.
int ByTens(LPARAM a, LPARAM b, LPARAM value)
{
    // Integer division drops the units, so 30 and 31 compare equal; such ties show whether the
    // sort keeps the earlier order.
    int r = int(a / 10) - int(b / 10);
    return value == 1 ? -r : r;
}
std::vector<std::pair<LPARAM, LPARAM>> calls;
// Notes the first parameter and the sort value of each comparison, then orders ascending by
// passing 0 on, whatever value it was given.
int Recording(LPARAM a, LPARAM b, LPARAM value)
{
    calls.push_back({a, value});
    return ByTens(a, b, 0);
}
// Not an order at all: "less" whichever way round, as a comparison of two
// numbers one of which is NaN can be.
int AlwaysLess(LPARAM, LPARAM, LPARAM) { return -1; }

TEST_F(ListViewTest, SortOrdersByTheComparisonAndKeepsTiesInPlace)
{
    addColumn(u"Symbol", 70);
    const LPARAM params[] = {31, 10, 22, 11, 30, 20, 12};
    for (LPARAM p : params)
        addRow({u"S" + dev::fromUtf8(std::to_string(p))}, p);
    // The item with parameter 22 has the focus; it must keep it wherever it goes.
    LVITEMW st{};
    st.state = st.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    // Row 2 holds parameter 22 at this point, before the first sort.
    SendMessageW(list, LVM_SETITEMSTATE, 2, LPARAM(&st));

    // The second case sorts the result of the first, not the original rows. Within the tens the
    // order 10, 11, 12 and 22, 20 and 31, 30 survives both passes, even when the tens are
    // reversed.
    struct Case {
        LPARAM value;
        std::vector<LPARAM> want;
    } cases[] = {
        {0, {10, 11, 12, 22, 20, 31, 30}},
        {1, {31, 30, 22, 20, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        // The comparison travels as a function pointer in the LPARAM, and the sort value in the
        // WPARAM.
        ASSERT_TRUE(SendMessageW(list, LVM_SORTITEMS, WPARAM(c.value), LPARAM(&ByTens)));
        std::vector<LPARAM> got;
        for (int i = 0; i < 7; i++)
            got.push_back(param(i));
        EXPECT_EQ(got, c.want) << "sort value " << c.value;
        int f = focused();
        ASSERT_GE(f, 0);
        EXPECT_EQ(param(f), 22) << "sort value " << c.value;
        EXPECT_EQ(u8(cell(f, 0)), "S22") << "the texts go with their item";
    }

    // The comparison receives the items' parameters and the sort value.
    calls.clear();
    SendMessageW(list, LVM_SORTITEMS, 5, LPARAM(&Recording));
    ASSERT_FALSE(calls.empty());
    for (auto [p, v] : calls) {
        EXPECT_NE(std::find(std::begin(params), std::end(params), p), std::end(params)) << p;
        EXPECT_EQ(v, 5);
    }
}

// std::sort requires a consistent order and has undefined behaviour without one, so the list must
// cope with a callback that contradicts itself. The resulting order is left open; what counts is
// that each item survives once.
TEST_F(ListViewTest, SortWithAComparisonThatIsNoOrderKeepsEveryItem)
{
    addColumn(u"Symbol", 70);
    for (int i = 0; i < 50; i++)
        addRow({u"X"}, i);
    ASSERT_TRUE(SendMessageW(list, LVM_SORTITEMS, 0, LPARAM(&AlwaysLess)));
    std::vector<LPARAM> got;
    for (int i = 0; i < 50; i++)
        got.push_back(param(i));
    // This sort runs on plain numbers: if nothing was lost or doubled, the parameters come out as
    // 0 to 49.
    std::sort(got.begin(), got.end());
    for (int i = 0; i < 50; i++)
        ASSERT_EQ(got[size_t(i)], i) << "an item was lost or doubled";
}

// ---------------------------------------------------------------- focus

TEST_F(ListViewTest, KeysMoveOneFocusedAndSelectedRowAndKeepItVisible)
{
    addColumn(u"Symbol", 70);
    for (int i = 0; i < 30; i++)
        addRow({dev::fromUtf8("R" + std::to_string(i))}, i);
    // The header takes one of the ten cell rows, so a page is nine items.
    const int page = kListRows - 1;
    ASSERT_EQ(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0), page);

    // With a page of 9, End puts the focus on row 29 and the top at 21, so that rows 21 to 29
    // show. Page Up from there gives focus and top 20. Two pages down from row 0 reach 18, which
    // becomes the bottom row, with the top at 10.
    struct Case {
        std::vector<int32_t> keys;
        int focus;
        int top;
    } cases[] = {
        {{dev::KeyDown}, 0, 0},  // the first key finds the first row
        {{dev::KeyDown, dev::KeyDown, dev::KeyDown}, 2, 0},
        {{dev::KeyEnd}, 29, 30 - page},
        {{dev::KeyEnd, dev::KeyPageUp}, 29 - page, 29 - page},
        {{dev::KeyEnd, dev::KeyDown}, 29, 30 - page},
        {{dev::KeyHome, dev::KeyPageDown, dev::KeyPageDown}, 2 * page, 2 * page - page + 1},
        {{dev::KeyEnd, dev::KeyHome, dev::KeyUp}, 0, 0},
    };
    for (const Case& c : cases) {
        // An empty state under a mask of both bits clears them, and row -1 addresses all rows.
        // With the scroll back to the top, each case starts from the same position.
        LVITEMW clear{};
        clear.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
        SendMessageW(list, LVM_SETITEMSTATE, WPARAM(-1), LPARAM(&clear));
        SendMessageW(list, LVM_ENSUREVISIBLE, 0, 0);
        for (int32_t k : c.keys)
            backend->steps.push_back([k] { return keyEvent(k); });
        run();
        std::string what = "case with " + std::to_string(c.keys.size()) + " keys ending at " + std::to_string(c.focus);
        EXPECT_EQ(focused(), c.focus) << what;
        EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, WPARAM(c.focus), LVIS_SELECTED), LVIS_SELECTED) << what;
        EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(c.focus), LVNI_SELECTED), -1) << what << ": one selected";
        EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), c.top) << what;
    }
}

TEST_F(ListViewTest, EnterOrTheWheelWithNoRowFocusedStartsAtTheFirstRow)
{
    addColumn(u"Symbol", 70);
    for (int i = 0; i < 30; i++)
        addRow({dev::fromUtf8("R" + std::to_string(i))}, i);
    // Scrolls row 20 into view without giving any row the focus, so that the return to row 0 can
    // be observed.
    SendMessageW(list, LVM_ENSUREVISIBLE, 20, 0);
    keys({dev::KeyEnter});
    EXPECT_EQ(focused(), 0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, NM_CLICK) << "Enter taps the row it focused";
    EXPECT_EQ(notes[0].item, 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 0) << "row 0 is shown";

    // A notch of the wheel is a key: down, down, up.
    for (int notch : {1, 1, 1, -1}) {
        backend->steps.push_back([notch] {
            dev::Event e = mouseEvent(10, 4, true);
            // The event is built as a press, and the wheel value alone marks it as a notch; the
            // unchanged number of notes shows that it is not taken for a tap.
            e.wheel = notch;
            return e;
        });
    }
    run();
    EXPECT_EQ(focused(), 2);
    EXPECT_EQ(notes.size(), 1u) << "the wheel taps nothing";
}

TEST_F(ListViewTest, SetItemStateLeavesOneFocusedRow)
{
    addColumn(u"Symbol", 70);
    for (int i = 0; i < 8; i++)
        addRow({u"R"}, i);
    LVITEMW st{};
    st.state = st.stateMask = LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, 3, LPARAM(&st));
    // Giving row 5 the focus must take it from row 3, although the call does not mention row 3.
    SendMessageW(list, LVM_SETITEMSTATE, 5, LPARAM(&st));
    // The program finds the tapped row as the first one with the focus.
    int first = -1;
    for (int i = 0; i < 8 && first < 0; i++)
        if (SendMessageW(list, LVM_GETITEMSTATE, WPARAM(i), LVIS_FOCUSED) & LVIS_FOCUSED)
            first = i;
    EXPECT_EQ(first, 5);
    // The search starts after row 5, so together with the loop above it rules out a second focused
    // row on either side.
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, 5, LVNI_FOCUSED), -1);
}

TEST_F(ListViewTest, CountPerPageFollowsTheHeightAndIsNeverZero)
{
    // One row goes to the header: 10 gives 9 and 2 gives 1. Heights of 1 and 0 would leave nothing
    // or less, and are raised to 1.
    for (int rows : {10, 2, 1, 0}) {
        MoveWindow(list, 0, 0, 480, rows * dev::kCellHeight, FALSE);
        EXPECT_EQ(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0), std::max(1, rows - 1)) << rows << " rows";
    }
}

// ---------------------------------------------------------------- taps

TEST_F(ListViewTest, TapOnARowFocusesItAndNotifiesTheParent)
{
    addColumn(u"Symbol", 70);
    addColumn(u"Last", 55, LVCFMT_RIGHT);
    for (int i = 0; i < 5; i++)
        addRow({u"R", u"1"}, 100 + i);
    tap(14, 2 + 3);  // row 3, in column 1 (cells 12 to 20)
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, NM_CLICK);
    EXPECT_EQ(notes[0].item, 3);
    EXPECT_EQ(notes[0].subItem, 1);
    EXPECT_EQ(notes[0].from, list);
    EXPECT_EQ(notes[0].id, 2u);
    EXPECT_EQ(focused(), 3);

    // Enter taps the focused row; a tap below the rows taps nothing.
    notes.clear();
    // Up moves the focus from row 3 to row 2 without a notification, so the single note comes from
    // Enter.
    keys({dev::KeyUp, dev::KeyEnter});
    // Row 7 lies inside the list but below its five items; it must neither notify nor move the
    // focus.
    tap(3, 2 + 7);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, NM_CLICK);
    EXPECT_EQ(notes[0].item, 2);
    EXPECT_EQ(focused(), 2);
}

TEST_F(ListViewTest, AParentMayDestroyTheListInsideANotification)
{
    addColumn(u"Symbol", 70);
    addRow({u"R"}, 0);
    destroyOnNotify = true;
    // The parent destroys the list while the list is still handling this tap. The keys that follow
    // must then find no list to act on, and so add no second note.
    tap(2, 2);
    keys({dev::KeyF2, dev::KeyEnter});
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_FALSE(IsWindow(list));
}

TEST_F(ListViewTest, HeaderTapsReportTheInsertionNumberAfterAReorder)
{
    addColumn(u"Aa", 60);  // 10 cells
    addColumn(u"Bb", 60);
    addColumn(u"Cc", 60);
    // The array gives, for each place on screen from the left, the number of the column shown
    // there: column 2 first, then 0, then 1.
    int order[] = {2, 0, 1};
    ASSERT_TRUE(SendMessageW(list, LVM_SETCOLUMNORDERARRAY, 3, LPARAM(order)));
    EXPECT_EQ(screenRow(1).substr(0, 24), "Cc        Aa        Bb  ");

    // By mouse: the first column on screen is column 2.
    tap(1, 1);
    // By keyboard: F2, one to the right, Enter: column 0.
    keys({dev::KeyF2, dev::KeyRight, dev::KeyEnter, dev::KeyEscape});
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].code, LVN_COLUMNCLICK);
    EXPECT_EQ(notes[0].subItem, 2);
    EXPECT_EQ(notes[1].code, LVN_COLUMNCLICK);
    EXPECT_EQ(notes[1].subItem, 0);

    // After Esc the keys move rows again, and Enter taps no header.
    addRow({u"R"}, 0);
    notes.clear();
    keys({dev::KeyDown, dev::KeyEnter});
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, NM_CLICK);
}

TEST_F(ListViewTest, HeaderDragReordersOnlyTheDisplay)
{
    addColumn(u"Aa", 60);
    addColumn(u"Bb", 60);
    addColumn(u"Cc", 60);
    addRow({u"a0", u"b0", u"c0"}, 0);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    // With ten cells to a column, cell 21 lies in the third header and cell 1 in the first. The
    // dragged column takes the place it is dropped on and pushes the others to the right.
    drag(21, 1, 1, 1);  // "Cc" dropped on "Aa"
    EXPECT_TRUE(notes.empty()) << "a drag is no tap";
    int order[3] = {};
    ASSERT_TRUE(SendMessageW(list, LVM_GETCOLUMNORDERARRAY, 3, LPARAM(order)));
    EXPECT_EQ(std::vector<int>(order, order + 3), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(screenRow(2).substr(0, 24), "c0        a0        b0  ");
    EXPECT_EQ(u8(cell(0, 2)), "c0") << "column numbers stay those of insertion";
    // After the drag a tap on the first place must report column 2, the number given at insertion.
    tap(1, 1);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].subItem, 2);

    // Without the extended style a drag changes nothing.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_HEADERDRAGDROP, 0);
    drag(1, 1, 21, 1);
    SendMessageW(list, LVM_GETCOLUMNORDERARRAY, 3, LPARAM(order));
    EXPECT_EQ(std::vector<int>(order, order + 3), (std::vector<int>{2, 0, 1}));

    // Column 0 appears twice and column 2 is missing, so the list must refuse the order.
    int bad[] = {0, 0, 1};
    EXPECT_FALSE(SendMessageW(list, LVM_SETCOLUMNORDERARRAY, 3, LPARAM(bad))) << "not a permutation";
}

// ---------------------------------------------------------------- screen

TEST_F(ListViewTest, ZeroOrOnePixelColumnsAreHiddenButKeepTheirTexts)
{
    addColumn(u"Symbol", 70);
    addColumn(u"i", 0);
    addColumn(u"j", 1);
    addColumn(u"Last", 55, LVCFMT_RIGHT);
    addRow({u"MSFT", u"17", u"18", u"27.50"}, 17);
    // The two hidden columns take no cells at all: "Last" follows directly after the 12 cells of
    // "Symbol", right-aligned in its 9 cells with the last one left as a gap.
    EXPECT_EQ(screenRow(1).substr(0, 21), "Symbol          Last ");
    EXPECT_EQ(screenRow(2).substr(0, 21), "MSFT           27.50 ");
    EXPECT_EQ(u8(cell(0, 1)), "17");
    EXPECT_EQ(u8(cell(0, 2)), "18");
    // The header cursor never stops on a hidden column.
    keys({dev::KeyF2, dev::KeyRight, dev::KeyEnter, dev::KeyEscape});
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].subItem, 3);
}

TEST_F(ListViewTest, RowsShowTheirImageTextAlignmentAndSelection)
{
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLORDDB | ILC_MASK, 1, 0);
    // An icon here wraps a pointer to its template. The image list is checked elsewhere to keep
    // that template pointer, and this test compares the drawn colour with the template's.
    HICON__ up{&kUp}, down{&kDown};
    ASSERT_EQ(ImageList_ReplaceIcon(images, -1, &up), 0);
    ASSERT_EQ(ImageList_ReplaceIcon(images, -1, &down), 1);
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, LPARAM(images));
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    addColumn(u"Symbol", 70);
    addColumn(u"Last $", 55, LVCFMT_RIGHT);
    addRow({u"MSFT", u"27.5"}, 0, 0);
    addRow({u"IBM", u"-1.25"}, 1, 1);
    EXPECT_EQ(screenRow(1).substr(0, 21), "Symbol        Last $ ");
    // rowText gives UTF-8, in which the triangle takes three bytes, so 23 bytes cover the same 21
    // cells as in the header line above.
    EXPECT_EQ(screenRow(2).substr(0, 23), "▲ MSFT          27.5 ");
    EXPECT_EQ(screenRow(3).substr(0, 23), "▼ IBM          -1.25 ");
    EXPECT_EQ(dev::screen().at(0, 2).style.fg, kUp.color);

    keys({dev::KeyDown, dev::KeyDown});
    // The result is ignored; the call redraws the screen so that the attributes of its cells can
    // be examined.
    screenRow(3);
    EXPECT_TRUE(dev::screen().at(5, 3).style.attr & dev::AttrReverse) << "the selected row, whole";
    // Cell 40 lies to the right of both columns, so this shows that the highlight spans the row
    // and not just its texts.
    EXPECT_TRUE(dev::screen().at(40, 3).style.attr & dev::AttrReverse);
    EXPECT_FALSE(dev::screen().at(5, 2).style.attr & dev::AttrReverse);

    dev::caps().unicode = false;
    EXPECT_EQ(screenRow(3).substr(0, 5), "v IBM");
}

TEST_F(ListViewTest, ColoursGoIntoTheCellsAndDefaultsStayTheTerminals)
{
    addColumn(u"Symbol", 70);
    addRow({u"MSFT"}, 0);
    screenRow(2);
    EXPECT_EQ(dev::screen().at(1, 2).style.bg, dev::kDefaultColor);
    EXPECT_EQ(dev::screen().at(1, 2).style.fg, dev::kDefaultColor);
    // The colour behind the texts and that of the empty area are separate settings, so both are
    // set before the two places are checked.
    SendMessageW(list, LVM_SETTEXTBKCOLOR, 0, 0xCCFFFF);
    SendMessageW(list, LVM_SETBKCOLOR, 0, 0xCCFFFF);
    SendMessageW(list, LVM_SETTEXTCOLOR, 0, 0);
    screenRow(2);
    EXPECT_EQ(dev::screen().at(1, 2).style.bg, 0xCCFFFFu);
    // Zero is black as a chosen colour, which must stay distinct from the terminal's default.
    EXPECT_EQ(dev::screen().at(1, 2).style.fg, 0u);
    EXPECT_EQ(dev::screen().at(60, 6).style.bg, 0xCCFFFFu) << "the background below the rows";
    EXPECT_EQ(SendMessageW(list, LVM_GETBKCOLOR, 0, 0), 0xCCFFFF);
    dev::caps().color = false;
    screenRow(2);
    EXPECT_EQ(dev::screen().at(1, 2).style.bg, dev::kDefaultColor) << "no colour on a terminal without it";
    EXPECT_EQ(dev::screen().at(60, 6).style.bg, dev::kDefaultColor);
}

TEST_F(ListViewTest, ExtendedStyleMaskZeroSetsEveryBit)
{
    // Each case starts from the style the one before it left: 0x30, then 0x20 after one bit is
    // cleared. A mask of gridlines then lets just that bit in and ignores the drag bit, giving
    // 0x21. The last mask of 0 replaces the lot with 0x01.
    struct Case {
        WPARAM mask;
        LPARAM style;
        LRESULT after;
    } cases[] = {
        {0, LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP, 0x30},
        {LVS_EX_HEADERDRAGDROP, 0, 0x20},
        {LVS_EX_GRIDLINES, LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP, 0x21},
        {0, LVS_EX_GRIDLINES, 0x01},
    };
    LRESULT before = 0;
    for (const Case& c : cases) {
        // The set message returns the style that was in force before it, which is why the last
        // reading is carried over in before.
        EXPECT_EQ(SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, c.mask, c.style), before) << "mask " << c.mask;
        before = SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
        EXPECT_EQ(before, c.after) << "mask " << c.mask << " style " << c.style;
    }
}

TEST_F(ListViewTest, ColumnsScrollSidewaysUnderAFirstColumnThatStays)
{
    for (int i = 0; i < 8; i++)
        addColumn(dev::fromUtf8("Col" + std::to_string(i)).c_str(), 75);  // 13 cells each: 6 fit in 80
    addRow({u"c0", u"c1", u"c2", u"c3", u"c4", u"c5", u"c6", u"c7"}, 0);
    std::string header = screenRow(1);
    EXPECT_EQ(header.substr(0, 4), "Col0");
    // Six columns of 13 cells fill cells 0 to 77. Col6 starts at 78 and has room for its cut mark
    // alone, as cell 79 belongs to the scroll mark.
    EXPECT_EQ(dev::fromUtf8(header).substr(78, 2), u"…▶") << "Col6 cut, more to the right: " << header;
    // Right by key, then by a tap on the mark.
    keys({dev::KeyRight});
    // Two steps hide Col1 and Col2. What is left, the first column and Col3 to Col7, takes 6 times
    // 13 = 78 cells and fits in 80, so the right mark goes away.
    tap(79, 1);
    header = screenRow(1);
    EXPECT_EQ(dev::fromUtf8(header).substr(0, 18), u"Col0        ◀Col3 ") << "the first column stays";
    EXPECT_EQ(screenRow(2).substr(0, 16), "c0           c3 ") << "the row scrolled with the header";
    EXPECT_EQ(header.find("▶"), std::string::npos) << "all the rest fits: " << header;
    keys({dev::KeyRight});
    EXPECT_EQ(screenRow(1), header) << "no scrolling past the last column";
    // A tap on the left mark scrolls back a column; Left the rest of the way.
    tap(12, 1);
    EXPECT_EQ(dev::fromUtf8(screenRow(1)).substr(0, 18), u"Col0        ◀Col2 ");
    // The first Left brings back Col1; the second has nothing left to scroll and must change
    // nothing.
    keys({dev::KeyLeft, dev::KeyLeft});
    EXPECT_EQ(screenRow(1).substr(0, 18), "Col0         Col1 ");
    EXPECT_TRUE(notes.empty()) << "scrolling taps no column";

    dev::caps().unicode = false;
    EXPECT_EQ(screenRow(1).substr(78, 2), "~>");
    tap(79, 1);
    EXPECT_EQ(screenRow(1).substr(0, 18), "Col0        <Col2 ");
}

TEST_F(ListViewTest, TheRightMarkLeavesACutHeaderItsEllipsis)
{
    addColumn(u"Symbol", 70);                          // 12 cells
    addColumn(std::u16string(70, u'x').c_str(), 400);  // 67: up to the room's last cell
    addColumn(u"Last", 50);                            // starts in the last cell
    addRow({u"MSFT", u"Microsoft", u"27.50"}, 0);
    // The second column covers cells 12 to 78, the last of them a gap, so its cut text ends in
    // cell 77. The mark sits in cell 79, where the third column starts.
    EXPECT_EQ(dev::fromUtf8(screenRow(1)).substr(76, 4), u"x… ▶") << "the mark in the gap cuts nothing";
    // A header that runs past the edge ends in the cut mark before the
    // right mark; with nothing more to scroll to, it has the last cell.
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(420, 0));  // 71 cells
    EXPECT_EQ(dev::fromUtf8(screenRow(1)).substr(76, 4), u"xx…▶");
    // A width of zero hides the third column, so there is nothing further to scroll to and the
    // mark disappears.
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 2, MAKELPARAM(0, 0));
    EXPECT_EQ(dev::fromUtf8(screenRow(1)).substr(76, 4), u"xxx…");
    // The same cell that held the mark now belongs to column 1, so the tap must be reported as a
    // column click instead of scrolling.
    tap(79, 1);
    ASSERT_EQ(notes.size(), 1u) << "without the mark the cell is the header's";
    EXPECT_EQ(notes[0].code, LVN_COLUMNCLICK);
    EXPECT_EQ(notes[0].subItem, 1);
}

TEST_F(ListViewTest, ACutCellEndsInAnEllipsisNeverInAShorterText)
{
    addColumn(u"Symbol", 70);                       // 11 cells of text
    addColumn(u"Last Trd Date", 55, LVCFMT_RIGHT);  // 8
    addColumn(u"Name", 45);                         // 7
    addRow({u"MSFT", u"34542.29", u"Microsoft"}, 0);
    addRow({u"BRK-B", u"134542.29", u"IBM"}, 1);
    addRow({u"X\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"
            u"\U0001F600\U0001F600\U0001F600",
            u"", u"1234567"},
           2);
    // Columns of 12, 9 and 8 cells make up the 29 compared. Each keeps a gap, which leaves 11, 8
    // and 7 for text: "34542.29" has eight characters and fits, while "134542.29" has nine and
    // becomes seven plus the mark.
    struct Case {
        int row;
        const char32_t* shown;  // the first 29 cells
    } cases[] = {
        {1, U"Symbol      Last Tr… Name    "},
        {2, U"MSFT        34542.29 Micros… "},  // just fits; cut
        {3, U"BRK-B       134542.… IBM     "},  // a number too long is marked, not shortened
        {4,
         U"X\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600…          "
         U"1234567 "},  // a pair is one cell; seven just fit
    };
    for (const Case& c : cases) {
        screenRow(c.row);
        // Collected cell by cell as code points, because in UTF-16 or UTF-8 the characters would
        // take differing numbers of units and no longer line up with cells.
        std::u32string shown;
        for (int x = 0; x < 29; x++)
            shown += dev::screen().at(x, c.row).ch;
        EXPECT_EQ(shown, std::u32string(c.shown)) << "row " << c.row << ": " << screenRow(c.row);
    }
    dev::caps().unicode = false;
    EXPECT_EQ(screenRow(3).substr(0, 21), "BRK-B       134542.~ ");
}

// ---------------------------------------------------------------- image lists

TEST(ImageList, AppendsReplacesCountsAndRefusesAStaleHandle)
{
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLORDDB | ILC_MASK, 1, 0);
    ASSERT_NE(list, nullptr);
    HICON__ up{&kUp}, down{&kDown};
    EXPECT_EQ(ImageList_ReplaceIcon(list, -1, &up), 0);
    EXPECT_EQ(ImageList_AddIcon(list, &down), 1);
    // Replacing returns the index that was replaced, while appending with -1 returns the new one.
    EXPECT_EQ(ImageList_ReplaceIcon(list, 0, &down), 0);
    // Index 5 is past the two images present and a null icon has nothing to store; both give -1
    // and leave the count at 2.
    EXPECT_EQ(ImageList_ReplaceIcon(list, 5, &down), -1);
    EXPECT_EQ(ImageList_ReplaceIcon(list, -1, nullptr), -1);
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    // The list holds the template's address itself, not that of the local icon, and index 0 now
    // shows the replacement.
    EXPECT_EQ(list->images[0], &kDown);
    EXPECT_TRUE(ImageList_Destroy(list));
    // The destroyed handle must be recognised as such: a second destroy fails and the count reads
    // as 0.
    EXPECT_FALSE(ImageList_Destroy(list));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
}

}  // namespace
