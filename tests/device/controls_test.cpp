// The device's dialog controls in-process, through the messages the
// program sends them and the keys and taps a user gives them: edit,
// button, static, combo box (and its open list), date picker, up-down, and
// the input panel's state. What they draw is read from the screen.
#include "core.h"
#include "support/script_backend.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Once the script runs out it presses Esc a few times, then quits every
// loop, so no loop under test can hang.
struct Script : zebtest::ScriptBackend {
    Script() { escapes = 8; }
};

// Both lists are globals because a window procedure has no fixture to write to. SetUp empties
// them, and a test that counts from a certain point clears them again itself.
std::vector<std::string> notes;  // "id code" of the commands the parent got
std::vector<std::string> dateChanges;  // "id y-m-d" of the date changes told

// A command packs the control id in the low word and the notification code in the high one. So
// "1001 1" is control 1001 sending CBN_SELCHANGE, "10 768" is control 10 sending EN_CHANGE, and a
// button press ends in 0 for BN_CLICKED.
LRESULT ParentProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_COMMAND) {
        notes.push_back(std::to_string(LOWORD(w)) + " " + std::to_string(HIWORD(w)));
        return 0;
    }
    // Other notifications go on to DefWindowProcW, so dateChanges holds date changes and nothing
    // else.
    if (msg == WM_NOTIFY && reinterpret_cast<LPNMHDR>(l)->code == DTN_DATETIMECHANGE) {
        auto nm = reinterpret_cast<LPNMDATETIMECHANGE>(l);
        dateChanges.push_back(std::to_string(nm->nmhdr.idFrom) + " " + std::to_string(nm->st.wYear) + "-" +
                              std::to_string(nm->st.wMonth) + "-" + std::to_string(nm->st.wDay));
        return 0;
    }
    return DefWindowProcW(hwnd, msg, w, l);
}

// The text comes back cut at 255 units, the buffer less its terminator. A test of longer text has
// to ask for GetWindowTextLengthW instead.
std::string text(HWND hwnd)
{
    WCHAR buf[256];
    GetWindowTextW(hwnd, buf, 256);
    return dev::toUtf8(buf);
}

// Sends the characters straight to the control, one at a time and without a message loop, so the
// control has handled each one by the time the next goes out and the result can be checked at
// once.
void typeChars(HWND hwnd, std::u16string_view s)
{
    for (char16_t c : s)
        SendMessageW(hwnd, WM_CHAR, WPARAM(c), 0);
}

// The device carries the modifier keys in the high word of lParam, which is why Shift is shifted
// up by 16 bits; the open list test passes Alt the same way. Only the key-down is sent, and no
// WM_CHAR follows from it, so characters have to be sent separately.
void press(HWND hwnd, UINT vk, bool shift = false)
{
    SendMessageW(hwnd, WM_KEYDOWN, vk, shift ? LPARAM(dev::ModShift) << 16 : 0);
}

// The cells a control shows on the screen, as text.
std::string shown(HWND hwnd)
{
    // Redraws before reading, so that the cells show the control's present state and not an
    // earlier frame. Only the control's first row is read.
    dev::invalidate();
    dev::present();
    dev::CellRect r = dev::windowCells(hwnd);
    std::string row = dev::screen().rowText(r.y);
    // The row is cut as UTF-16 and not as UTF-8, because r.x and r.w count cells: an arrow mark is
    // one unit here but three bytes in UTF-8, and cutting by bytes would shift everything after
    // it.
    std::u16string cells = dev::fromUtf8(row).substr(size_t(r.x), size_t(r.w));
    return dev::toUtf8(cells);
}

// A notch of the wheel over a cell: -1 away from the user (up), 1 towards.
void wheel(zebtest::ScriptBackend* script, int x, int y, int notch)
{
    // The step runs later, when the script is played, so it captures the position and the notch by
    // value; references to the parameters would be dead by then.
    script->steps.push_back([=] {
        dev::Event e = zebtest::mouseEvent(x, y, true);
        e.wheel = notch;
        return e;
    });
}

// Plays the script through the message loop, as the user's events arrive.
void runScript(zebtest::ScriptBackend* script)
{
    // Quitting is queued as the last step, so everything the test queued before it is played
    // first. GetMessageW then returns 0 and the loop ends; steps queued after this call are not
    // part of the run.
    script->then([] { PostQuitMessage(0); });
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Gives each test a fresh script, a fixed clock, default screen capabilities and a visible parent
// window whose procedure records what the controls report. Tests place their controls on it with
// make, then either send messages directly or queue steps in script and run a message loop.
class DeviceControls : public ::testing::Test {
protected:
    Script* script = nullptr;
    HWND parent = nullptr;

    void SetUp() override
    {
        auto b = std::make_unique<Script>();
        // The raw pointer is taken before the backend is moved into the device, which owns it from
        // then on. The fixture uses it to queue steps and must not delete it.
        script = b.get();
        dev::setBackend(std::move(b));
        // The clock counts milliseconds, and the product does not fit 32 bits, hence the int64_t.
        // The date pickers take today from it, so the tests that expect "12/21/26" at first depend
        // on this value.
        dev::clockSet(int64_t(1'797'843'900) * 1000);  // 2026-12-21 09:05
        dev::caps() = dev::Capabilities{};
        notes.clear();
        dateChanges.clear();
        // A window class stays registered for the life of the process, and registering the same
        // name again fails. The static flag lets the first test register it and the later ones
        // reuse it.
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = ParentProc;
            wc.lpszClassName = u"ControlsTestParent";
            ASSERT_NE(RegisterClassW(&wc), 0);
            registered = true;
        }
        dev::registerBuiltinClasses();
        parent = CreateWindowExW(0, u"ControlsTestParent", u"Parent", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
    }

    void TearDown() override
    {
        // Undoes what a test changed in the capabilities, such as the switch to ASCII marks.
        dev::caps() = dev::Capabilities{};
        // TearDown also runs when an assertion in SetUp failed, so the parent may not exist.
        // Destroying it destroys its child controls too, which is why tests may leave theirs
        // behind.
        if (IsWindow(parent))
            DestroyWindow(parent);
        // Empties the message queue, which outlives the windows; a message left over would
        // otherwise be met by the next test's loop.
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // A control at a cell of the parent, w cells wide and one row high.
    HWND make(LPCWSTR cls, LPCWSTR title, DWORD style, int id, int col, int row, int w, int h = 1)
    {
        // The position and size are given in cells and turned into pixels here. For a child window
        // the menu argument carries the control id, which is the id that ParentProc notes.
        HWND c =
            CreateWindowExW(0, cls, title, WS_CHILD | WS_VISIBLE | style, col * dev::kCellWidth, row * dev::kCellHeight,
                            w * dev::kCellWidth, h * dev::kCellHeight, parent, HMENU(intptr_t(id)), nullptr, nullptr);
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
        // function that returns a handle.
        EXPECT_NE(c, nullptr);
        return c;
    }
};

// ---------------------------------------------------------------- edit

// Plays keys into a field: arrows, Home, End, Delete and Backspace by
// their signs, "⇤" Shift+Home, "⟦" a selection of units 1 to 3 by
// EM_SETSEL, "▣" select all, "☛" a tap on the third cell; any other
// character is typed.
void play(HWND e, std::u16string_view keys)
{
    // Each sign is sent as one message, in order, so a string reads as the user's actions from
    // left to right.
    for (char16_t k : keys) {
        switch (k) {
        case u'←': press(e, VK_LEFT); break;
        case u'→': press(e, VK_RIGHT); break;
        case u'↖': press(e, VK_HOME); break;
        case u'↘': press(e, VK_END); break;
        case u'⌦': press(e, VK_DELETE); break;
        // Backspace reaches an edit control as the character 8, unlike Delete, which comes as a
        // key.
        case u'⌫': SendMessageW(e, WM_CHAR, 8, 0); break;
        case u'⇤': press(e, VK_HOME, true); break;
        case u'⟦': SendMessageW(e, EM_SETSEL, 1, 3); break;
        case u'▣': SendMessageW(e, EM_SETSEL, 0, -1); break;
        // Cells count from 0, so column 2 is the third cell. The cursor lands before the character
        // there: a tap in "abcd" followed by "|" gives "ab|cd".
        case u'☛': SendMessageW(e, WM_LBUTTONDOWN, 1, MAKELPARAM(dev::colToPx(2), 1)); break;
        default: SendMessageW(e, WM_CHAR, WPARAM(k), 0);
        }
    }
}

// Each case starts from an empty field. In "abcd←⌫↖⌦" the cursor steps back before the d,
// Backspace takes the c, Home goes to the start and Delete takes the a, which leaves "bd". In
// "abc⟦←-" the selection covers "bc"; Left drops it and puts the cursor at 1, so the dash goes in
// after the a.
TEST_F(DeviceControls, EditKeysMoveTheCursorAndChangeTheText)
{
    struct Case {
        const char* name;
        const char16_t* keys;
        const char* text;
    };
    const Case cases[] = {
        {"typing inserts at the cursor", u"abc←←X", "aXbc"},
        {"Home and End", u"abc↖<↘>", "<abc>"},
        {"Backspace and Delete", u"abcd←⌫↖⌦", "bd"},
        {"Backspace at the start and Delete at the end do nothing", u"ab⌦↖⌫", "ab"},
        {"Right stops at the end", u"ab→→→c", "abc"},
        {"Shift+Home selects, typing replaces the selection", u"abc←⇤Z", "Zc"},
        {"a selection set by EM_SETSEL is replaced", u"hello⟦EL", "hELlo"},
        {"select all, then Delete", u"hello▣⌦", ""},
        {"Left ends a selection at its start", u"abc⟦←-", "a-bc"},
        {"control characters are not typed", u"a\tb\rc\x1b\x01", "abc"},
        {"a tap places the cursor", u"abcd☛|", "ab|cd"},
    };
    for (const Case& c : cases) {
        HWND e = make(u"EDIT", u"", WS_TABSTOP, 10, 0, 0, 20);
        SetFocus(e);
        play(e, c.keys);
        EXPECT_EQ(text(e), c.text) << c.name << ": " << dev::toUtf8(c.keys);
        DestroyWindow(e);
    }
}

// Checks the text and the reports together. Of the nine characters in "1a2.3-4 5" a number field
// takes the five digits, so the parent must hear exactly five EN_CHANGE notices; a refused
// character that still sent one would make the count too high.
TEST_F(DeviceControls, EditStylesAndLimitFilterWhatIsTyped)
{
    struct Case {
        DWORD style;
        int limit;  // 0: the default
        const char16_t* typed;
        const char* text;
    };
    const Case cases[] = {
        {ES_UPPERCASE, 0, u"brk-b^dji", "BRK-B^DJI"}, {ES_LOWERCASE, 0, u"MixEd", "mixed"},
        {ES_NUMBER, 0, u"1a2.3-4 5", "12345"},        {0, 3, u"12345", "123"},
        {ES_NUMBER | ES_RIGHT, 3, u"9999", "999"},    {ES_UPPERCASE, 9, u"abcdefghijkl", "ABCDEFGHI"},
    };
    for (const Case& c : cases) {
        HWND e = make(u"EDIT", u"", c.style, 10, 0, 0, 20);
        if (c.limit)
            SendMessageW(e, EM_LIMITTEXT, WPARAM(c.limit), 0);
        // Drops the notices of the case before, so that the count below covers only the characters
        // typed now.
        notes.clear();
        typeChars(e, c.typed);
        EXPECT_EQ(text(e), c.text) << dev::toUtf8(c.typed);
        // EN_CHANGE for each character taken and none for one refused.
        EXPECT_EQ(notes.size(), std::string(c.text).size()) << dev::toUtf8(c.typed);
        for (const std::string& n : notes)
            EXPECT_EQ(n, "10 " + std::to_string(EN_CHANGE));
        DestroyWindow(e);
    }

    // Replacing a selection stays within the limit.
    HWND e = make(u"EDIT", u"", 0, 11, 0, 0, 20);
    // The field is full at "abc". Typing X over the selected b frees a place and fills it again,
    // so X is taken; Y finds no selection and a full field and is refused.
    SendMessageW(e, EM_LIMITTEXT, 3, 0);
    typeChars(e, u"abc");
    SendMessageW(e, EM_SETSEL, 1, 2);
    typeChars(e, u"XY");
    EXPECT_EQ(text(e), "aXc");
}

// Covers what the program does to a field by message, then the limit that holds when it set none.
TEST_F(DeviceControls, EditTextMessagesAndTheDefaultLimit)
{
    HWND e = make(u"EDIT", u"", 0, 10, 0, 0, 20);
    EXPECT_TRUE(SetWindowTextW(e, u"proxy.example.com"));
    EXPECT_EQ(GetWindowTextLengthW(e), 17);
    EXPECT_EQ(text(e), "proxy.example.com");
    // 768 is the value of EN_CHANGE.
    EXPECT_EQ(notes, (std::vector<std::string>{"10 768"})) << "setting the text tells the parent too";
    // Both start at 9, a position the answer cannot have here, so a message that left them
    // unwritten would show.
    DWORD a = 9, b = 9;
    SendMessageW(e, EM_GETSEL, WPARAM(&a), LPARAM(&b));
    EXPECT_EQ(a, 17u) << "the cursor is after the new text";
    EXPECT_EQ(b, 17u);
    SendMessageW(e, EM_SETSEL, 0, -1);
    // With no pointers given, the positions come back in the result: the start in the low word and
    // the end in the high word.
    LRESULT sel = SendMessageW(e, EM_GETSEL, 0, 0);
    EXPECT_EQ(LOWORD(sel), 0);
    EXPECT_EQ(HIWORD(sel), 17);

    // Five characters more than fit. The field is emptied first, since the old text would count
    // towards the limit as well.
    std::u16string many(30005, u'7');
    SetWindowTextW(e, u"");
    typeChars(e, many);
    EXPECT_EQ(GetWindowTextLengthW(e), 30000) << "the default limit";
}

// The field is 5 cells wide. After 12 letters the cursor stands behind the last one and needs a
// cell of its own, so four letters and a blank show. Home scrolls back to the start, and two steps
// to the right stay inside the visible part.
TEST_F(DeviceControls, EditTextScrollsInsideItsFieldAndNeverOverflows)
{
    HWND left = make(u"EDIT", u"", 0, 10, 2, 0, 5);
    // The neighbour begins at column 7, where the field (column 2, 5 cells wide) ends. A letter
    // drawn too far would overwrite its first character, which is checked further down.
    make(u"STATIC", u"|after", 0, -1, 7, 0, 6);
    SetFocus(left);
    typeChars(left, u"ABCDEFGHIJKL");
    EXPECT_EQ(shown(left), "IJKL ") << "the end shows, with the cursor after it";
    press(left, VK_HOME);
    EXPECT_EQ(shown(left), "ABCDE");
    press(left, VK_RIGHT);
    press(left, VK_RIGHT);
    EXPECT_EQ(shown(left), "ABCDE") << "no scrolling while the cursor is in view";
    press(left, VK_END);
    EXPECT_EQ(shown(left), "IJKL ");
    dev::CellRect r = dev::windowCells(left);
    EXPECT_EQ(dev::screen().rowText(r.y).substr(size_t(r.x + r.w), 6), "|after")
        << "the cell after the field is not touched";

    // Without the focus the number stands flush right, "   15". With the cursor at its end it
    // moves one cell left to make room, "  15 ".
    HWND right = make(u"EDIT", u"", ES_RIGHT | ES_NUMBER, 11, 20, 0, 5);
    SetWindowTextW(right, u"15");
    EXPECT_EQ(shown(right), "   15");
    SetFocus(right);
    press(right, VK_END);
    EXPECT_EQ(shown(right), "  15 ") << "room for the cursor after the number";
}

// ---------------------------------------------------------------- button and static

TEST_F(DeviceControls, ButtonsDrawTheirKindAndLabel)
{
    // A single & marks the shortcut letter and is not drawn, while && draws one. Push buttons are
    // centred: "[ Cancel ]" takes 10 of 12 cells, one blank on either side. With 4 cells for "OK"
    // the inner blanks go, and a check box label that is too long is cut at the edge, "[ ] Use ".
    struct Case {
        DWORD style;
        const char16_t* label;
        int width;
        const char* shown;
    };
    const Case cases[] = {
        {BS_PUSHBUTTON, u"&Cancel", 12, " [ Cancel ] "},
        {BS_DEFPUSHBUTTON, u"&Apply", 11, " < Apply > "},
        {BS_PUSHBUTTON, u"OK", 4, "[OK]"},
        {BS_AUTOCHECKBOX, u"Last Trd Dt", 16, "[ ] Last Trd Dt "},
        {BS_AUTOCHECKBOX, u"Use &Proxy", 8, "[ ] Use "},
        {BS_PUSHBUTTON, u"A&&B", 7, "[ A&B ]"},
    };
    for (const Case& c : cases) {
        HWND b = make(u"BUTTON", c.label, c.style, 20, 1, 1, c.width);
        EXPECT_EQ(shown(b), c.shown) << dev::toUtf8(c.label);
        DestroyWindow(b);
    }
    HWND check = make(u"BUTTON", u"Exchange", BS_AUTOCHECKBOX, 21, 1, 1, 12);
    SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(shown(check), "[x] Exchange");
    // A window handle here points to the device's own window record, so the test can also ask the
    // control for its state in words.
    EXPECT_EQ(check->control->describe(check), "check 1");
}

// A press is reported with the button's id whether or not the button ticks itself. The plain check
// box therefore sends its notice but stays unticked, as its owner is expected to set the mark.
TEST_F(DeviceControls, ButtonsPressBySpaceAndByATapReleasedOnThem)
{
    HWND check = make(u"BUTTON", u"Use Proxy Server", BS_AUTOCHECKBOX, 1075, 1, 1, 20);
    HWND plain = make(u"BUTTON", u"Manual", BS_CHECKBOX, 1076, 1, 2, 20);
    HWND ok = make(u"BUTTON", u"OK", BS_DEFPUSHBUTTON, IDOK, 1, 4, 8);

    press(check, VK_SPACE);
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    press(check, VK_SPACE);
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    press(plain, VK_SPACE);
    EXPECT_EQ(SendMessageW(plain, BM_GETCHECK, 0, 0), BST_UNCHECKED) << "only an automatic check box ticks itself";
    press(ok, VK_SPACE);
    EXPECT_EQ(notes, (std::vector<std::string>{"1075 0", "1075 0", "1076 0", "1 0"}));

    // Through the device's input: a tap released on the button presses it;
    // one dragged off it does not.
    notes.clear();
    dev::CellRect r = dev::windowCells(ok);
    // Hands one mouse event to the device and then empties the queue. This test runs no message
    // loop, so without the inner loop the messages the event posted would not reach the button
    // before the next check.
    auto mouse = [](int x, int y, bool down) {
        dev::Event e{dev::EventKind::Mouse};
        e.x = x;
        e.y = y;
        e.press = down;
        dev::deliver(e);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    };
    mouse(r.x + 1, r.y, true);
    EXPECT_TRUE(notes.empty()) << "nothing on the press itself";
    mouse(r.x + 1, r.y, false);
    EXPECT_EQ(notes, (std::vector<std::string>{"1 0"}));
    EXPECT_EQ(GetFocus(), ok);
    // Pressed on the button but released 30 cells to the right and 5 rows down, so the count stays
    // at the one press noted before.
    mouse(r.x + 1, r.y, true);
    mouse(r.x + 30, r.y + 5, false);
    EXPECT_EQ(notes.size(), 1u);
    dev::CellRect c = dev::windowCells(check);
    // The box "[ ] " takes the first four cells, so cell 6 lies inside the label. The two Space
    // presses above left the box unticked, and one tap must tick it.
    mouse(c.x + 6, c.y, true);
    mouse(c.x + 6, c.y, false);
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED) << "a tap on the label ticks it";
}

// Lines break at blanks where possible: "enter a comma" has 13 characters, and "separated" would
// bring it to 23 of 20 cells, so it starts the next line. Text beyond the last row is not drawn
// ("four five six"), and a word wider than the control is split at the edge, 21 letters into 8, 8
// and 5.
TEST_F(DeviceControls, StaticTextWrapsOverItsLinesAndAligns)
{
    struct Case {
        DWORD style;
        const char16_t* label;
        int w, h;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {SS_LEFT,
         u"Select Exchange and enter a comma separated list",
         20,
         3,
         {"Select Exchange and ", "enter a comma       ", "separated list      "}},
        {SS_LEFT, u"one two three four five six", 9, 2, {"one two  ", "three    "}},
        {SS_CENTER, u"minutes", 11, 1, {"  minutes  "}},
        {SS_RIGHT, u"Port:", 8, 1, {"   Port:"}},
        {SS_LEFT, u"Version 1.0\nTandleworks", 12, 2, {"Version 1.0 ", "Tandleworks "}},
        {SS_LEFT, u"&Name:", 6, 1, {"Name: "}},
        {SS_LEFT, u"averyveryverylongword", 8, 3, {"averyver", "yverylon", "gword   "}},
    };
    for (const Case& c : cases) {
        HWND s = make(u"STATIC", c.label, c.style, -1, 2, 2, c.w, c.h);
        dev::invalidate();
        dev::present();
        dev::CellRect r = dev::windowCells(s);
        // Reads every row of the control here, since shown reads just the first one.
        for (int i = 0; i < c.h; i++) {
            std::u16string row = dev::fromUtf8(dev::screen().rowText(r.y + i)).substr(size_t(r.x), size_t(r.w));
            EXPECT_EQ(dev::toUtf8(row), c.rows[size_t(i)]) << dev::toUtf8(c.label) << " line " << i;
        }
        // A label must not take the keyboard focus from the controls around it.
        EXPECT_FALSE(s->control->takesFocus(s));
        DestroyWindow(s);
    }
}

// ---------------------------------------------------------------- combo box

std::string items(HWND combo)
{
    // Writes the list as "text:data" joined by "|", so one comparison covers the order, the texts
    // and the data of the items. CB_GETLBTEXT is told no buffer size, so an item must stay under
    // 64 units.
    std::string out;
    LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; i++) {
        WCHAR buf[64];
        LRESULT len = SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), LPARAM(buf));
        EXPECT_EQ(len, SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(i), 0));
        LRESULT data = SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0);
        out += (i ? "|" : "") + dev::toUtf8(buf) + ":" + std::to_string(data);
    }
    return out;
}

// The data is attached at the index the insertion returned. In a sorted list that is not the end,
// and a later insertion may move the item, so the index is used at once.
LRESULT add(HWND combo, LPCWSTR s, LPARAM data)
{
    LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(s));
    SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), data);
    return at;
}

// Sorting ignores case, and an equal text goes after those already there. "IRA" arrives when the
// list is Broker, ira, Savings and lands at 2; "Ira2" then goes to 3, ahead of roth. The steps
// below build on one another, so their indices depend on every insertion before them.
TEST_F(DeviceControls, SortedComboKeepsItsOrderAndTheDataWithEachItem)
{
    HWND combo = make(u"COMBOBOX", u"", CBS_DROPDOWN | CBS_SORT, 1060, 2, 2, 12);
    std::vector<LRESULT> at;
    int n = 0;
    for (const char16_t* s : {u"Savings", u"ira", u"Broker", u"IRA", u"roth", u"Ira2"})
        at.push_back(add(combo, s, n++));
    EXPECT_EQ(at, (std::vector<LRESULT>{0, 0, 0, 2, 3, 3})) << "each insertion tells where it went";
    EXPECT_EQ(items(combo), "Broker:2|ira:1|IRA:3|Ira2:5|roth:4|Savings:0");

    // Item 3 is Ira2. Alpha sorts to the front and pushes it to 4, and the selected index must
    // move with it.
    SendMessageW(combo, CB_SETCURSEL, 3, 0);
    add(combo, u"Alpha", 9);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 4) << "the selection follows its item";
    EXPECT_EQ(SendMessageW(combo, CB_INSERTSTRING, 1, LPARAM(u"zzz")), 1) << "an insertion at a place is not sorted";
    EXPECT_EQ(SendMessageW(combo, CB_INSERTSTRING, WPARAM(-1), LPARAM(u"end")), 8);
    EXPECT_EQ(SendMessageW(combo, CB_INSERTSTRING, 99, LPARAM(u"x")), CB_ERR);

    // The search begins after the start index and wraps at the end. The list is now Alpha, zzz,
    // Broker, ira, IRA, Ira2, roth, Savings, end: from 3 the next match for "IRA" is 4, and from 4
    // it comes round to 3. Case is ignored, but the whole text must match, so "Sav" finds nothing.
    struct Find {
        int start;
        const char16_t* text;
        LRESULT found;
    };
    for (const Find& f : {Find{-1, u"ira", 3}, Find{3, u"IRA", 4}, Find{4, u"ira", 3}, Find{-1, u"SAVINGS", 7},
                          Find{-1, u"Sav", CB_ERR}, Find{-1, u"", CB_ERR}})
        EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, WPARAM(f.start), LPARAM(f.text)), f.found)
            << dev::toUtf8(f.text) << " from " << f.start;

    // The list has nine items, so 42 is out of range for each of these messages.
    WCHAR buf[8];
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 42, LPARAM(buf)), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 42, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_SETITEMDATA, 42, 0), CB_ERR);
    // Removing Alpha leaves eight items. The insertion of zzz had moved the selection from 4 to 5,
    // and this brings it back to 4.
    EXPECT_EQ(SendMessageW(combo, CB_DELETESTRING, 0, 0), 8);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 4);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
}

// The steps run on one box, each from the selection the last one left.
TEST_F(DeviceControls, DropDownListShowsItsSelectionAndMovesByKeysAndLetters)
{
    HWND combo = make(u"COMBOBOX", u"", CBS_DROPDOWNLIST, 1001, 2, 2, 16);
    int n = 0;
    for (const char16_t* s : {u"USA Major", u"Canada TSE", u"UK London", u"USA Minor", u"Australia"})
        add(combo, s, n++);
    EXPECT_EQ(items(combo), "USA Major:0|Canada TSE:1|UK London:2|USA Minor:3|Australia:4") << "unsorted: in order";
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 0, 0), 0);
    EXPECT_TRUE(notes.empty()) << "a selection by the program is not reported";
    // The arrow takes the last of the 16 cells and the text is padded over the other 15.
    EXPECT_EQ(shown(combo), std::string("USA Major      ") + dev::glyph("down"));
    EXPECT_EQ(text(combo), "USA Major");

    // A letter moves to the next item that begins with it, in either case, and wraps: from Canada
    // TSE the three u's go to 2, 3 and round to 0. Of the twelve steps, three change nothing: z
    // matches no item, Down is already at the end and Up at the start. That leaves the nine
    // notices counted below.
    struct Step {
        UINT vk;  // or 0 for the letter
        char16_t ch;
        int sel;
    };
    const Step steps[] = {{VK_DOWN, 0, 1}, {VK_DOWN, 0, 2}, {VK_UP, 0, 1}, {0, u'u', 2},
                          {0, u'u', 3},    {0, u'U', 0},    {0, u'a', 4},  {0, u'z', 4},
                          {VK_DOWN, 0, 4}, {VK_HOME, 0, 0}, {VK_UP, 0, 0}, {VK_END, 0, 4}};
    for (const Step& s : steps) {
        if (s.vk)
            press(combo, s.vk);
        else
            SendMessageW(combo, WM_CHAR, s.ch, 0);
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), s.sel) << "after " << s.vk << " " << char(s.ch);
    }
    // CBN_SELCHANGE for each real change only.
    EXPECT_EQ(notes.size(), 9u);
    for (const std::string& note : notes)
        EXPECT_EQ(note, "1001 1");

    // Setting -1 clears the selection, and CB_ERR is its normal result rather than a failure.
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, WPARAM(-1), 0), CB_ERR);
    EXPECT_EQ(text(combo), "");
    EXPECT_EQ(SendMessageW(combo, CB_LIMITTEXT, 9, 0), CB_ERR) << "nothing to type into";
}

// Opening the list by key does not return until the list has closed again, as the checks right
// after the key show. So the steps that act on the open list must be queued before the key is
// sent.
TEST_F(DeviceControls, TheOpenListChoosesByKeysAndTapsAndEscCloses)
{
    HWND combo = make(u"COMBOBOX", u"", CBS_DROPDOWNLIST, 1001, 2, 2, 16);
    for (const char16_t* s : {u"USA Major", u"Canada TSE", u"UK London", u"USA Minor"})
        add(combo, s, 0);
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    SetFocus(combo);
    HWND list = nullptr;
    // Queued as a step, this runs while the list is open. The frame's top is on screen row 4, so
    // the four items stand on rows 5 to 8, and the frame's bottom makes the height 6.
    auto openList = [&] {
        list = dev::findLocalWindow(u"ZebComboList", nullptr);
        ASSERT_NE(list, nullptr);
        dev::CellRect r = dev::windowCells(list);
        EXPECT_EQ(r.y, 4) << "just below the combo box";
        EXPECT_EQ(r.h, 6) << "four items and a frame";
        dev::present();
        EXPECT_NE(dev::screen().rowText(5).find("USA Major"), std::string::npos);
        EXPECT_NE(dev::screen().rowText(8).find("USA Minor"), std::string::npos);
    };

    // Alt+Down opens it; keys: Down twice, Enter.
    script->then(openList);
    script->key(dev::KeyDown);
    script->key(dev::KeyDown);
    script->key(dev::KeyEnter);
    // Alt travels in the high word of lParam, as Shift does in press. From item 0, Down twice and
    // Enter choose item 2.
    SendMessageW(combo, WM_KEYDOWN, VK_DOWN, LPARAM(dev::ModAlt) << 16);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(notes, (std::vector<std::string>{"1001 1"}));
    EXPECT_EQ(dev::findLocalWindow(u"ZebComboList", nullptr), nullptr) << "the list is gone";
    EXPECT_EQ(GetFocus(), combo);

    // Esc closes it, changing nothing; so does a tap outside. Enter on the
    // closed box is left to the dialog.
    press(combo, VK_RETURN);
    EXPECT_EQ(dev::findLocalWindow(u"ZebComboList", nullptr), nullptr);
    script->then(openList);
    script->key(dev::KeyDown);
    script->key(dev::KeyEscape);
    // F1 + 3 is F4, the other key that opens a combo box. Down was queued before Esc, so the
    // highlight had moved when the list closed, and the selection must still be 2.
    press(combo, VK_F1 + 3);
    script->then(openList);
    // A cell well away from the box and its list.
    script->tap(60, 20);
    press(combo, VK_F1 + 3);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(notes.size(), 1u);

    // A tap on the combo box opens it, a tap on an item chooses it.
    dev::CellRect c = dev::windowCells(combo);
    // Here the opening itself comes from a tap, so it is a scripted step too, and everything runs
    // through the loop below until the queued quit.
    script->tap(c.x + 3, c.y);
    script->then(openList);
    // Row 5 holds the first item, so row 6 is the second, which gives index 1.
    script->tap(5, 6);  // Canada TSE
    script->then([] { PostQuitMessage(0); });
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(script->fallbacks, 0);
}

// An editable box holds a child edit field that takes the focus and the typing, while the text is
// read and set through the box.
TEST_F(DeviceControls, EditableComboTakesTypedTextWithinItsLimit)
{
    HWND combo = make(u"COMBOBOX", u"", CBS_DROPDOWN | CBS_SORT, 1060, 2, 2, 12);
    for (const char16_t* s : {u"Savings", u"Broker"})
        add(combo, s, 0);
    EXPECT_EQ(SendMessageW(combo, CB_LIMITTEXT, 9, 0), TRUE);
    SetFocus(combo);
    HWND field = GetFocus();
    ASSERT_NE(field, combo) << "the focus goes into the combo box's field";
    EXPECT_EQ(GetParent(field), combo);
    // Ten letters against a limit of nine: the final t is refused.
    typeChars(field, u"Retirement");
    EXPECT_EQ(text(combo), "Retiremen") << "typed text is limited";
    EXPECT_EQ(notes.back(), "1060 " + std::to_string(CBN_EDITCHANGE));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR) << "typing selects nothing";

    SetWindowTextW(combo, u"Joint");
    EXPECT_EQ(text(combo), "Joint");
    EXPECT_EQ(GetWindowTextLengthW(combo), 5);
    // Typing left no item selected, so Down goes to the first one. The list is sorted, which makes
    // that Broker although it was added second.
    press(field, VK_DOWN);  // from the field, Down reaches the list
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(text(combo), "Broker");
    EXPECT_EQ(shown(combo), std::string("Broker     ") + dev::glyph("down"));
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(text(combo), "");
}

// ---------------------------------------------------------------- date picker

TEST_F(DeviceControls, DatePickerShowsTheShortDateAndTakesItAsText)
{
    // The date needs 8 cells, and a blank and two arrows need 3 more. In 15 cells that leaves 4
    // blanks on the left; the narrow one below has 10 cells, one too few for the arrows, so the
    // date stands flush right alone.
    HWND date = make(DATETIMEPICK_CLASSW, u"", DTS_RIGHTALIGN, 1036, 2, 2, 15);
    EXPECT_EQ(text(date), "12/21/26") << "today at first";
    EXPECT_EQ(shown(date), "    12/21/26 ▲▼");
    HWND narrow = make(DATETIMEPICK_CLASSW, u"", DTS_RIGHTALIGN, 1037, 2, 4, 10);
    EXPECT_EQ(shown(narrow), "  12/21/26") << "no room for the arrows";

    SYSTEMTIME t{};
    t.wYear = 2007;
    t.wMonth = 1;
    t.wDay = 5;
    EXPECT_TRUE(SendMessageW(date, DTM_SETSYSTEMTIME, GDT_VALID, LPARAM(&t)));
    EXPECT_EQ(text(date), "1/5/07");
    SYSTEMTIME back{};
    // The weekday was not set in t. The 5 that comes back for 1/5/07, a Friday, is worked out by
    // the picker.
    EXPECT_EQ(SendMessageW(date, DTM_GETSYSTEMTIME, 0, LPARAM(&back)), GDT_VALID);
    EXPECT_EQ((std::vector<int>{back.wYear, back.wMonth, back.wDay, back.wDayOfWeek}),
              (std::vector<int>{2007, 1, 5, 5}));
    // Two refusals, the empty date and then 30 February, and after both the picker must still hold
    // 1/5/07.
    EXPECT_FALSE(SendMessageW(date, DTM_SETSYSTEMTIME, GDT_NONE, LPARAM(&t)));
    t.wMonth = 2;
    t.wDay = 30;
    EXPECT_FALSE(SendMessageW(date, DTM_SETSYSTEMTIME, GDT_VALID, LPARAM(&t)));
    EXPECT_EQ(text(date), "1/5/07");

    struct Case {
        const char16_t* text;
        const char* shown;  // the date after it
        BOOL taken;
    };
    // The cases share one picker, so a refused text shows the last date that was taken: 2/29/24 is
    // valid in a leap year and stays through the refusals after it. Blanks around the date and a
    // four-digit year are accepted, a one-digit year and the year-first form are not.
    const Case cases[] = {
        {u"3/4/98", "3/4/98", TRUE},       {u"12/31/29", "12/31/29", TRUE}, {u" 7/1/2006 ", "7/1/06", TRUE},
        {u"2/29/24", "2/29/24", TRUE},     {u"2/29/25", "2/29/24", FALSE},  {u"13/1/20", "2/29/24", FALSE},
        {u"*", "2/29/24", FALSE},          {u"", "2/29/24", FALSE},         {u"1/1/1", "2/29/24", FALSE},
        {u"2006-07-01", "2/29/24", FALSE}, {u"11/30/31", "11/30/31", TRUE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetWindowTextW(date, c.text), c.taken) << dev::toUtf8(c.text);
        EXPECT_EQ(text(date), c.shown) << dev::toUtf8(c.text);
    }
    SendMessageW(date, DTM_GETSYSTEMTIME, 0, LPARAM(&back));
    EXPECT_EQ(back.wYear, 1931) << "two-digit years fall in 1930 to 2029";
    // The upper end of the two-digit range: 29 is read as 2029, while 31 above became 1931.
    SetWindowTextW(date, u"12/30/29");
    SendMessageW(date, DTM_GETSYSTEMTIME, 0, LPARAM(&back));
    EXPECT_EQ(back.wYear, 2029);
}

// The month is the chosen field at first. The steps depend on their order, since each one starts
// from the date and the field the last one left, including a digit that still waits for its
// second.
TEST_F(DeviceControls, DatePickerFieldsChangeByArrowsAndDigits)
{
    HWND date = make(DATETIMEPICK_CLASSW, u"", 0, 1036, 2, 2, 15);
    SetFocus(date);
    struct Step {
        UINT vk;
        const char16_t* typed;
        const char* text;
    };
    // For the year, 7 alone reads as 07 and the 9 after it makes 79. Month 2 cannot go on to a
    // second digit, so the picker moves to the day at once; Left then goes back to the month.
    const Step steps[] = {
        {VK_UP, nullptr, "1/21/26"},  // months wrap
        {VK_DOWN, nullptr, "12/21/26"},
        {VK_RIGHT, nullptr, "12/21/26"},  // to the day
        {VK_UP, nullptr, "12/22/26"},
        {0, u"31", "12/31/26"},  // two digits complete the day and move on
        {0, u"7", "12/31/07"},
        {0, u"9", "12/31/79"},
        {VK_HOME, nullptr, "12/31/79"},
        {0, u"2", "2/28/79"},  // February: the day stays inside it
        {VK_LEFT, nullptr, "2/28/79"},
        {0, u"1", "1/28/79"},          // a 1 may go on to 10, 11 or 12
        {0, u"3", "3/28/79"},          // 13 is no month: 3, and on to the day
        {0, u"4", "3/4/79"},           // no day begins with 4: done at once
        {VK_DOWN, nullptr, "3/4/78"},  // the year field
        {0, u"/", "3/4/78"},
        {VK_LEFT, nullptr, "3/4/78"},
        {VK_DOWN, nullptr, "3/3/78"},
    };
    for (const Step& s : steps) {
        if (s.vk)
            press(date, s.vk);
        else
            typeChars(date, s.typed);
        EXPECT_EQ(text(date), s.text) << "after " << s.vk << " " << (s.typed ? dev::toUtf8(s.typed) : "");
    }
    dev::CellRect r = dev::windowCells(date);
    // The picker is left-aligned here, so the month of "3/3/78" is at cell 0. Cell 5, tapped next,
    // is the last digit of the year.
    SendMessageW(date, WM_LBUTTONDOWN, 1, MAKELPARAM(0, 1));
    press(date, VK_UP);
    EXPECT_EQ(text(date), "4/3/78") << "a tap on the month chooses it";
    SendMessageW(date, WM_LBUTTONDOWN, 1, MAKELPARAM(dev::colToPx(5), 1));
    press(date, VK_UP);
    EXPECT_EQ(text(date), "4/3/79") << "and one on the year";
    EXPECT_GE(r.w, 8);
}

// Expected dates carry over from step to step. A notch of -1 raises the field and 1 lowers it.
// Wheeling over a field also chooses it, so the notch over the blank still changes the month, and
// both arrow taps after it do too, the second wrapping from 12 to 1 with the year unchanged.
TEST_F(DeviceControls, DatePickerChangesByTheWheelAndTapsOnItsArrows)
{
    HWND other = make(u"EDIT", u"", 0, 1001, 2, 4, 5);
    HWND date = make(DATETIMEPICK_CLASSW, u"", DTS_RIGHTALIGN, 1036, 2, 2, 15);
    // The focus is put elsewhere on purpose, to show that the wheel works on the window under the
    // pointer without needing or taking the focus.
    SetFocus(other);
    dev::CellRect r = dev::windowCells(date);
    // "    12/21/26 ▲▼": the month at 4, the day at 7, the year at 10, a
    // blank, then the arrows.
    const int month = r.x + 4, day = r.x + 7, year = r.x + 10, blank = r.x + 12, up = r.x + 13, down = r.x + 14;
    struct Step {
        int x;
        int notch;  // of the wheel; 0 for a tap
        const char* text;
    };
    const Step steps[] = {
        {day, -1, "12/22/26"},  // the wheel over a field chooses and changes it
        {month, 1, "11/22/26"}, {month + 1, 1, "10/22/26"}, {blank, -1, "11/22/26"},  // elsewhere, the chosen field
        {up, 0, "12/22/26"},                                                        // the arrows step the chosen field
        {up, 0, "1/22/26"},     {down, 0, "12/22/26"},      {year, 0, "12/22/26"},  // a tap on a field chooses it
        {down, 0, "12/22/25"},  {up, -1, "12/22/26"},                               // the wheel over the arrows
        {day, 1, "12/21/26"},
    };
    bool tapped = false;
    for (const Step& st : steps) {
        if (st.notch) {
            wheel(script, st.x, r.y, st.notch);
        } else {
            // Queued once, just ahead of the first tap. After that tap the picker has the focus
            // and the check would no longer hold.
            if (!tapped)
                script->then([other] { EXPECT_EQ(GetFocus(), other) << "the wheel leaves the focus alone"; });
            script->tap(st.x, r.y);
            tapped = true;
        }
        // The reference to st stays valid because steps lives until runScript has returned.
        script->then([&st, date] {
            EXPECT_EQ(text(date), st.text) << "after a " << (st.notch ? "notch" : "tap") << " at " << st.x;
        });
    }
    runScript(script);
    EXPECT_EQ(GetFocus(), date) << "a tap focuses the date";
    EXPECT_EQ(script->fallbacks, 0);
    SYSTEMTIME t{};
    SendMessageW(date, DTM_GETSYSTEMTIME, 0, LPARAM(&t));
    EXPECT_EQ((std::vector<int>{t.wYear, t.wMonth, t.wDay}), (std::vector<int>{2026, 12, 21}));
}

// The parent hears of every change the user makes, also one that lands on
// the date already shown, and of none the program makes.
TEST_F(DeviceControls, DatePickerTellsItsParentOfEachChangeTheUserMakes)
{
    // The date set by message and by text is the one the clock already gave, and Right and Left
    // return to the month, so the picker is unchanged when the reporting part begins.
    HWND date = make(DATETIMEPICK_CLASSW, u"", 0, 1036, 2, 2, 15);
    SetFocus(date);
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 12;
    t.wDay = 21;
    SendMessageW(date, DTM_SETSYSTEMTIME, GDT_VALID, LPARAM(&t));
    SetWindowTextW(date, u"12/21/26");
    press(date, VK_RIGHT);
    press(date, VK_LEFT);
    EXPECT_TRUE(dateChanges.empty()) << "neither the program's settings nor a move between fields";
    press(date, VK_UP);
    press(date, VK_DOWN);
    // Each digit counts as a change of its own: 1 gives January and 2 makes it December again.
    // With Up and Down before, that is four reports.
    typeChars(date, u"12");  // the month it shows, typed again
    EXPECT_EQ(dateChanges, (std::vector<std::string>{"1036 2026-1-21", "1036 2026-12-21", "1036 2026-1-21",
                                                     "1036 2026-12-21"}));
    EXPECT_EQ(text(date), "12/21/26");
}

// ---------------------------------------------------------------- up-down

TEST_F(DeviceControls, UpDownStepsItsBuddyWithinTheRange)
{
    // The order of creation matters: the up-down is given no buddy, and UDS_AUTOBUDDY takes the
    // window made just before it. It is placed far off at column 40, so standing beside the field
    // proves that it moved there.
    HWND minutes = make(u"EDIT", u"", ES_NUMBER | ES_RIGHT, 1022, 2, 2, 5);
    HWND spin =
        make(UPDOWN_CLASSW, u"", UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_NOTHOUSANDS | UDS_ALIGNRIGHT, 1068, 40, 9, 2);
    EXPECT_EQ(HWND(SendMessageW(spin, UDM_GETBUDDY, 0, 0)), minutes);
    dev::CellRect e = dev::windowCells(minutes), s = dev::windowCells(spin);
    EXPECT_EQ(s.x, e.x + e.w) << "beside its buddy";
    EXPECT_EQ(s.y, e.y);
    EXPECT_EQ(text(minutes), "") << "attaching writes nothing";
    // The low word is the upper end and the high word the lower one, so this is 0 to 999.
    SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(999, 0));
    EXPECT_EQ(SendMessageW(spin, UDM_GETRANGE, 0, 0), MAKELONG(999, 0));
    EXPECT_EQ(shown(spin), std::string(dev::glyph("up")) + dev::glyph("down"));

    // A step starts from the text in the buddy, first brought into the range: 5000 counts as 999,
    // and Down gives 998. Text that is no number is ignored and the last position is used, so
    // "abc" followed by Up gives 999.
    struct Step {
        const char16_t* set;  // buddy text first, or null
        UINT vk;
        const char* text;
    };
    const Step steps[] = {
        {nullptr, VK_UP, "1"},     {nullptr, VK_UP, "2"},  {nullptr, VK_DOWN, "1"}, {nullptr, VK_DOWN, "0"},
        {nullptr, VK_DOWN, "0"},   {u"15", VK_UP, "16"},   {u"998", VK_UP, "999"},  {nullptr, VK_UP, "999"},
        {u"5000", VK_DOWN, "998"}, {u"abc", VK_UP, "999"},
    };
    SetFocus(minutes);
    for (const Step& st : steps) {
        if (st.set)
            SetWindowTextW(minutes, st.set);
        press(minutes, st.vk);  // the buddy hands Up and Down on
        EXPECT_EQ(text(minutes), st.text) << (st.set ? dev::toUtf8(st.set) : std::string()) << " " << st.vk;
    }

    // UDM_SETPOS clamps and writes; UDM_GETPOS reads the buddy.
    SendMessageW(spin, UDM_SETRANGE32, 0, 5000);
    // The range was just widened to 5000, so 1234 fits and 9000 below is cut to 5000.
    SendMessageW(spin, UDM_SETPOS, 0, MAKELPARAM(1234, 0));
    EXPECT_EQ(text(minutes), "1234") << "without thousands separators";
    SendMessageW(spin, UDM_SETPOS, 0, MAKELPARAM(9000, 0));
    EXPECT_EQ(text(minutes), "5000");
    SetWindowTextW(minutes, u"42");
    EXPECT_EQ(SendMessageW(spin, UDM_GETPOS, 0, 0), 42);
    SetWindowTextW(minutes, u"x");
    // The high word of the result is the error mark, and the low word holds the position, as the
    // 42 above shows.
    EXPECT_NE(HIWORD(SendMessageW(spin, UDM_GETPOS, 0, 0)), 0) << "a buddy that is no number is an error";

    // Taps on the arrows.
    SetWindowTextW(minutes, u"7");
    s = dev::windowCells(spin);
    // The first cell is the up arrow and the second the down arrow: 7 goes to 8, then two taps
    // down give 6.
    SendMessageW(spin, WM_LBUTTONDOWN, 1, MAKELPARAM(dev::colToPx(0), 1));
    EXPECT_EQ(text(minutes), "8");
    SendMessageW(spin, WM_LBUTTONDOWN, 1, MAKELPARAM(dev::colToPx(1), 1));
    SendMessageW(spin, WM_LBUTTONDOWN, 1, MAKELPARAM(dev::colToPx(1), 1));
    EXPECT_EQ(text(minutes), "6");
    EXPECT_FALSE(spin->control->takesFocus(spin));

    // A buddy given later.
    HWND other = make(u"EDIT", u"", 0, 1023, 2, 5, 5);
    // The new field is empty, so stepping goes on from the last position, 6, and writes 7. The old
    // field must then ignore Up and keep its 6.
    SendMessageW(spin, UDM_SETBUDDY, WPARAM(other), 0);
    press(other, VK_UP);
    EXPECT_EQ(text(other), "7") << "goes on from the position";
    press(minutes, VK_UP);
    EXPECT_EQ(text(minutes), "6") << "the old buddy is let go";
}

// UDS_WRAP joins the ends of the range 1 to 3: Up from 3 gives 1, and Down from 1 gives 3. In the
// second range the upper end is 0 and the lower one 10, so Up means counting down, 5 to 4.
TEST_F(DeviceControls, UpDownWrapsWhenAskedAndFollowsAnInvertedRange)
{
    HWND buddy = make(u"EDIT", u"", 0, 1, 2, 2, 5);
    HWND spin = make(UPDOWN_CLASSW, u"", UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_WRAP, 2, 7, 2, 2);
    SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(3, 1));
    SendMessageW(spin, UDM_SETPOS, 0, 3);
    press(buddy, VK_UP);
    EXPECT_EQ(text(buddy), "1");
    press(buddy, VK_DOWN);
    EXPECT_EQ(text(buddy), "3");
    SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(0, 10));  // up goes towards 0
    SendMessageW(spin, UDM_SETPOS, 0, 5);
    press(buddy, VK_UP);
    EXPECT_EQ(text(buddy), "4");
}

// No control gets the focus here, so what a notch changes depends on the cell under the pointer. A
// notch of -1 raises the number but moves a combo box towards its first item, as the Up key would
// in each.
TEST_F(DeviceControls, TheWheelStepsAnUpDownAndAClosedComboBox)
{
    HWND minutes = make(u"EDIT", u"", ES_NUMBER | ES_RIGHT, 1022, 2, 2, 5);
    HWND spin = make(UPDOWN_CLASSW, u"", UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 1068, 40, 9, 2);
    SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(3, 1));
    SendMessageW(spin, UDM_SETPOS, 0, 1);
    HWND list = make(u"COMBOBOX", u"", CBS_DROPDOWNLIST, 1001, 2, 4, 16);
    HWND account = make(u"COMBOBOX", u"", CBS_DROPDOWN | CBS_SORT, 1060, 2, 6, 12);
    for (const char16_t* s : {u"USA Major", u"Canada TSE", u"UK London"})
        add(list, s, 0);
    for (const char16_t* s : {u"Savings", u"Broker"})
        add(account, s, 0);
    SendMessageW(list, CB_SETCURSEL, 0, 0);
    // The positions are read after all controls exist, because the up-down has moved next to its
    // buddy by then and is no longer at column 40.
    dev::CellRect e = dev::windowCells(minutes), s = dev::windowCells(spin), l = dev::windowCells(list),
                  a = dev::windowCells(account);

    // The cell is given as an offset dx from the control's left edge, and window is the one whose
    // text is checked, which for the up-down is its buddy. The account box has no selection at
    // first, so its first notch picks Broker.
    struct Step {
        dev::CellRect at;
        int dx;
        int notch;
        HWND window;
        const char* text;
    };
    const Step steps[] = {
        {s, 0, -1, minutes, "2"},                                  // over the arrows
        {s, 1, -1, minutes, "3"},       {s, 1, -1, minutes, "3"},  // the range holds
        {e, 2, 1, minutes, "2"},                                   // over the buddy
        {l, 3, 1, list, "Canada TSE"},  {l, 15, 1, list, "UK London"}, {l, 3, 1, list, "UK London"},
        {l, 3, -1, list, "Canada TSE"}, {a, 2, 1, account, "Broker"},  // over the field of an editable one
        {a, 2, 1, account, "Savings"},
    };
    for (const Step& st : steps) {
        wheel(script, st.at.x + st.dx, st.at.y, st.notch);
        script->then([&st] { EXPECT_EQ(text(st.window), st.text) << "after a notch at " << st.at.x + st.dx; });
    }
    runScript(script);
    EXPECT_EQ(dev::findLocalWindow(u"ZebComboList", nullptr), nullptr) << "the wheel opens no list";
    std::vector<std::string> changes;
    // Keeps the notices that do not begin with "1022 ", as rfind from position 0 can only match at
    // the start. Five remain: three changes of the list, whose extra notch at the end counts for
    // nothing, and two of the account box.
    for (const std::string& n : notes)
        if (n.rfind("1022 ", 0) != 0)  // the buddy's own EN_CHANGE
            changes.push_back(n);
    EXPECT_EQ(changes, (std::vector<std::string>{"1001 1", "1001 1", "1001 1", "1060 1", "1060 1"}))
        << "each change of a box is told";
    EXPECT_EQ(script->fallbacks, 0);
}

// ---------------------------------------------------------------- look

TEST_F(DeviceControls, AsciiTerminalsGetAsciiMarks)
{
    // Without Unicode the arrows become ^ and v, and a letter outside ASCII becomes a single
    // question mark, so the widths stay the same: "Z?rich", a blank and the v fill the 8 cells.
    dev::caps().unicode = false;
    HWND buddy = make(u"EDIT", u"", 0, 1, 2, 2, 5);
    HWND spin = make(UPDOWN_CLASSW, u"", UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 2, 7, 2, 2);
    HWND combo = make(u"COMBOBOX", u"", CBS_DROPDOWNLIST, 3, 2, 4, 8);
    add(combo, u"Zürich", 0);
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    HWND date = make(DATETIMEPICK_CLASSW, u"", 0, 4, 2, 6, 11);
    EXPECT_EQ(shown(spin), "^v");
    EXPECT_EQ(shown(combo), "Z?rich v");
    EXPECT_EQ(shown(date), "12/21/26 ^v");
    (void)buddy;
}

// ---------------------------------------------------------------- input panel

TEST_F(DeviceControls, InputPanelStateTakesNoRoom)
{
    SIPINFO info{};
    // The caller states the size of the structure before asking, as usual for Windows calls that
    // fill one.
    info.cbSize = sizeof info;
    EXPECT_TRUE(SHSipPreference(parent, SIP_UP));
    ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &info, 0));
    EXPECT_EQ(info.fdwFlags, DWORD(SIPF_ON | SIPF_DOCKED));
    EXPECT_EQ(dev::sipFlags(), DWORD(SIPF_ON | SIPF_DOCKED));
    // The expected area on the default screen of 80 by 24 cells, less the navigation bar at the
    // top. It is the same with the panel up, since the device draws none that would cover
    // anything.
    RECT want{0, dev::kNavBarRows * dev::kCellHeight, 80 * dev::kCellWidth, 24 * dev::kCellHeight};
    EXPECT_EQ((std::vector<LONG>{info.rcVisibleDesktop.left, info.rcVisibleDesktop.top, info.rcVisibleDesktop.right,
                                 info.rcVisibleDesktop.bottom}),
              (std::vector<LONG>{want.left, want.top, want.right, want.bottom}))
        << "the whole screen below the navigation bar, the panel up or down";

    // SIP_UNCHANGED must leave the panel on, while SIP_DOWN takes away the on flag and keeps the
    // docked one.
    EXPECT_TRUE(SHSipPreference(parent, SIP_UNCHANGED));
    EXPECT_EQ(dev::sipFlags() & SIPF_ON, DWORD(SIPF_ON));
    EXPECT_TRUE(SHSipPreference(parent, SIP_DOWN));
    SHSipInfo(SPI_GETSIPINFO, 0, &info, 0);
    EXPECT_EQ(info.fdwFlags, DWORD(SIPF_DOCKED));
    EXPECT_FALSE(SHSipInfo(SPI_GETSIPINFO, 0, nullptr, 0));

    // A resize event carries the new size in cells in x and y. The visible area must follow it to
    // 100 by 30 without the panel being set again.
    dev::Event grow{dev::EventKind::Resize};
    grow.x = 100;
    grow.y = 30;
    dev::deliver(grow);
    SHSipInfo(SPI_GETSIPINFO, 0, &info, 0);
    EXPECT_EQ(info.rcVisibleDesktop.right, 100 * dev::kCellWidth);
    EXPECT_EQ(info.rcVisibleDesktop.bottom, 30 * dev::kCellHeight);
}

}  // namespace
