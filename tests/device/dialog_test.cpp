// The device's dialogs in-process: a template with every control kind, the
// dialog keyboard, results reaching the caller, the modal loop over the
// main window (its timer keeps ticking, a message box nests over it),
// full-screen dialogs with a Done button, and the dialog item calls.
#include "core.h"
#include "support/script_backend.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Once the script runs out it presses Esc a few times, then quits every
// loop, so no loop under test can hang.
struct Script : zebtest::ScriptBackend {
    // A test that must end by its own keys checks that script->fallbacks is still 0.
    Script() { escapes = 8; }
};

// ---------------------------------------------------------------- a dialog of every control kind

enum {
    // The ids count up from 201, so the check box is 204, the number that the expected command
    // strings spell out.
    ID_NAME = 201,
    ID_SYMBOL,
    ID_SHARES,
    ID_REMEMBER,
    ID_EXCHANGE,
    ID_ACCOUNT,
    ID_DATE,
    ID_SPIN,
    ID_MINUTES,
    ID_LIST,
    // Set apart from the run above. No template item of kEvery has this id; tests that need the
    // button add it themselves.
    ID_APPLY = 1018,
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// The order matters: Tab follows it, and the up-down takes the control made just before it as its
// buddy, so ID_MINUTES has to stay directly in front of ID_SPIN.
const DLGITEMTEMPLATEW kEveryItems[] = {
    {u"STATIC", u"&Name:", -1, kChild | SS_LEFT, 0, 4, 0, 40, 8},
    {u"EDIT", u"", ID_NAME, kChild | WS_TABSTOP | WS_BORDER, 0, 48, 0, 60, 8},
    {u"EDIT", u"", ID_SYMBOL, kChild | WS_TABSTOP | ES_UPPERCASE, 0, 48, 12, 40, 8},
    {u"EDIT", u"", ID_SHARES, kChild | WS_TABSTOP | ES_NUMBER, 0, 48, 24, 40, 8},
    {u"BUTTON", u"&Remember", ID_REMEMBER, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 4, 36, 80, 8},
    {u"COMBOBOX", u"", ID_EXCHANGE, kChild | WS_TABSTOP | CBS_DROPDOWNLIST, 0, 48, 48, 80, 8},
    {u"COMBOBOX", u"", ID_ACCOUNT, kChild | WS_TABSTOP | CBS_DROPDOWN | CBS_SORT, 0, 48, 60, 60, 8},
    {DATETIMEPICK_CLASSW, u"", ID_DATE, kChild | WS_TABSTOP | DTS_RIGHTALIGN, 0, 48, 72, 48, 8},
    {u"EDIT", u"", ID_MINUTES, kChild | WS_TABSTOP | ES_NUMBER | ES_RIGHT, 0, 48, 84, 20, 8},
    {UPDOWN_CLASSW, u"", ID_SPIN, kChild | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_NOTHOUSANDS | UDS_ALIGNRIGHT, 0, 68,
     84, 8, 8},
    {WC_LISTVIEWW, u"", ID_LIST, kChild | WS_TABSTOP | LVS_REPORT, 0, 4, 96, 152, 32},
    {u"BUTTON", u"OK", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 20, 136, 52, 8},
    {u"BUTTON", u"&Cancel", IDCANCEL, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 88, 136, 52, 8},
};
// The item count comes from the array, so an added item cannot be forgotten here. Both have static
// lifetime, as the template only points to its items.
const DLGTEMPLATEW kEvery = {WS_POPUP | WS_CAPTION,      0, 0, 0, 160, 148, u"Every Control", u"System", 8, kEveryItems,
                             int(std::size(kEveryItems))};

// What the test procedures saw.
struct Seen {
    LPARAM initParam = 0;
    WPARAM initFocus = 0;
    std::vector<std::string> commands;  // "id code"
    LPARAM lastFrom = 0;                // the lParam of the last command
    std::map<int, std::string> values;  // read when OK is pressed
    // Called at the end of WM_INITDIALOG, when the lists are filled and the first exchange is
    // selected.
    std::function<void(HWND)> onInit;
    std::function<BOOL(HWND, int)> onCommand;  // overrides the usual OK and Cancel
    // The answer to WM_INITDIALOG: TRUE asks the dialog to place the focus, FALSE says that the
    // procedure has placed it.
    BOOL initResult = TRUE;
} seen;

std::string textOf(HWND dlg, int id)
{
    // Room for 63 characters and the terminator, more than the texts in these tests need.
    WCHAR buf[64];
    GetDlgItemTextW(dlg, id, buf, 64);
    return dev::toUtf8(buf);
}

// Has to run before EndDialog, while the controls still exist; the tests look at the copies once
// the dialog is gone.
void readValues(HWND dlg)
{
    for (int id : {ID_NAME, ID_SYMBOL, ID_SHARES, ID_ACCOUNT, ID_DATE, ID_MINUTES, ID_EXCHANGE})
        seen.values[id] = textOf(dlg, id);
    seen.values[ID_REMEMBER] = std::to_string(IsDlgButtonChecked(dlg, ID_REMEMBER));
    // Only the low word of the answer is the position; the high word reports an error.
    seen.values[ID_SPIN] = std::to_string(LOWORD(SendDlgItemMessageW(dlg, ID_SPIN, UDM_GETPOS, 0, 0)));
    LRESULT sel = SendDlgItemMessageW(dlg, ID_EXCHANGE, CB_GETCURSEL, 0, 0);
    // The selected item's data goes under the negated id, -205, because 205 already holds the
    // item's text.
    seen.values[-ID_EXCHANGE] = std::to_string(SendDlgItemMessageW(dlg, ID_EXCHANGE, CB_GETITEMDATA, WPARAM(sel), 0));
}

BOOL EveryProc(HWND dlg, UINT msg, WPARAM w, LPARAM l)
{
    switch (msg) {
    case WM_INITDIALOG: {
        seen.initParam = l;
        seen.initFocus = w;
        const char16_t* exchanges[] = {u"USA Major", u"Canada TSE", u"UK London"};
        for (int i = 0; i < 3; i++) {
            // The returned index says where the string landed, so the data 10, 11 and 12 stay with
            // their own strings even in a list that reorders them.
            LRESULT at = SendDlgItemMessageW(dlg, ID_EXCHANGE, CB_ADDSTRING, 0, LPARAM(exchanges[i]));
            SendDlgItemMessageW(dlg, ID_EXCHANGE, CB_SETITEMDATA, WPARAM(at), 10 + i);
        }
        SendDlgItemMessageW(dlg, ID_EXCHANGE, CB_SETCURSEL, 0, 0);
        // Added out of order to a box with CBS_SORT, which places them itself.
        for (const char16_t* a : {u"Savings", u"ira", u"Broker"})
            SendDlgItemMessageW(dlg, ID_ACCOUNT, CB_ADDSTRING, 0, LPARAM(a));
        // The low word is the upper end and the high word the lower one, so this allows 0 to 999.
        SendDlgItemMessageW(dlg, ID_SPIN, UDM_SETRANGE, 0, MAKELPARAM(999, 0));
        if (seen.onInit)
            seen.onInit(dlg);
        return seen.initResult;
    }
    case WM_COMMAND: {
        int id = LOWORD(w);
        // The high word is the notification code. BN_CLICKED is 0, so a press of OK reads "1 0"
        // and one of Cancel "2 0".
        seen.commands.push_back(std::to_string(id) + " " + std::to_string(HIWORD(w)));
        seen.lastFrom = l;
        // With a hook set, the code below does not run: no values are read and 42 is not returned
        // unless the hook sees to it.
        if (seen.onCommand)
            return seen.onCommand(dlg, id);
        if (id == IDOK) {
            readValues(dlg);
            // 42 rather than IDOK, so that a test can tell the value given to EndDialog from the
            // id of the button.
            EndDialog(dlg, 42);
            return TRUE;
        }
        if (id == IDCANCEL) {
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        }
        // FALSE leaves the command to the dialog's own handling, as for the notifications of edits
        // and combo boxes.
        return FALSE;
    }
    }
    return FALSE;
}

// The ids of the timers that ticked on the main window, in order. start() empties it.
std::vector<UINT_PTR> ticks;

LRESULT MainProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_TIMER) {
        ticks.push_back(w);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, w, l);
}

HWND activeDialog()
{
    HWND a = GetActiveWindow();
    // Null while a window that is not a dialog is active, so steps that depend on an open dialog
    // check the result first.
    return a && a->isDialog ? a : nullptr;
}

// The id of the dialog control that holds the focus (the focus may be in
// the field of a combo box).
int focusedId()
{
    // Climbs from the focused window until it finds a direct child of the dialog. With the focus
    // in the edit field of the account box, the first parent up is the combo box, and its id 206
    // is returned.
    HWND dlg = activeDialog();
    for (HWND w = GetFocus(); w; w = w->parent)
        if (w->parent == dlg)
            return w->id;
    return 0;
}

class DeviceDialog : public ::testing::Test {
protected:
    // Borrowed from the device, which owns the backend. start() replaces it, so a pointer kept
    // from before that call is no longer good.
    Script* script = nullptr;
    HWND main = nullptr;

    void SetUp() override { start(80, 24); }

    // Kept apart from SetUp so that a test can call TearDown and begin again on a screen of
    // another size.
    void start(int cols, int rows)
    {
        auto b = std::make_unique<Script>();
        // The size is set before the backend is handed over, so the device finds the right one
        // from the start.
        b->cols = cols;
        b->rows = rows;
        script = b.get();
        dev::setBackend(std::move(b));
        dev::clockSet(int64_t(1'797'843'900) * 1000);  // 2026-12-21 09:05 as local time
        // Also drops the hooks of the test before, which may hold references to that test's local
        // variables.
        seen = Seen{};
        ticks.clear();
        // The class stays registered for the whole run, and a second registration under the same
        // name would fail.
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = MainProc;
            wc.lpszClassName = u"DialogTestMain";
            ASSERT_NE(RegisterClassW(&wc), 0);
            registered = true;
        }
        dev::registerBuiltinClasses();
        main = CreateWindowExW(0, u"DialogTestMain", u"Main", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(main, nullptr);
    }

    void TearDown() override
    {
        // The window may be missing if start() stopped early.
        if (IsWindow(main))
            DestroyWindow(main);
        MSG m;
        // Left-over messages are thrown away so that the next dialog does not receive them.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // Returns what the procedure gave to EndDialog, or -1 if the dialog could not be made. The
    // script has to be filled beforehand, because the call comes back only when the dialog has
    // ended.
    INT_PTR run(const DLGTEMPLATEW& t = kEvery, LPARAM init = 0)
    {
        return DialogBoxIndirectParamW(nullptr, &t, main, EveryProc, init);
    }
};

// ---------------------------------------------------------------- building

TEST_F(DeviceDialog, TemplateBuildsEveryControlInItsPlaceCentredBelowTheNavigationBar)
{
    HWND dlg = nullptr, name = nullptr;
    // Runs inside the modal loop of run() below, when the dialog is complete. The handles live
    // outside the step so that they can be checked after the dialog has ended.
    script->then([&] {
        dlg = activeDialog();
        ASSERT_NE(dlg, nullptr);
        name = GetDlgItem(dlg, ID_NAME);
        EXPECT_EQ(dev::toUtf8(dlg->cls->name), "#32770");
        EXPECT_EQ(dlg->owner, main);
        EXPECT_EQ(dev::toUtf8(dev::navBarTitle()), "Every Control");
        EXPECT_FALSE(IsWindowEnabled(main)) << "the owner is disabled while the dialog runs";

        // 160 by 148 units are 40 by 19 cells, and a frame round them.
        dev::CellRect r = dev::windowCells(dlg);
        // 160 units at 4 to a column are 40 cells, and 148 at 8 to a row are 18.5, taken as 19.
        // The frame adds 2 each way.
        EXPECT_EQ(r.w, 42);
        EXPECT_EQ(r.h, 21);
        EXPECT_EQ(r.x, (80 - 42) / 2);
        // Row 0 belongs to the navigation bar, so the dialog is centred in the 23 rows below it: 1
        // + (23 - 21) / 2 = 2.
        EXPECT_EQ(r.y, 1 + (23 - 21) / 2);

        struct Want {
            int id;
            const char* cls;
            int col, row, w;  // cells inside the frame
        };
        // Columns are units over 4, rows units over 8 with the rest dropped: the edit at 48, 12
        // lands in column 12, row 1, and the minutes field at 84 in row 10, since 10.5 is cut.
        const Want want[] = {
            {ID_NAME, "EDIT", 12, 0, 15},
            {ID_SYMBOL, "EDIT", 12, 1, 10},
            {ID_SHARES, "EDIT", 12, 3, 10},
            {ID_REMEMBER, "BUTTON", 1, 4, 20},
            {ID_EXCHANGE, "COMBOBOX", 12, 6, 20},
            {ID_ACCOUNT, "COMBOBOX", 12, 7, 15},
            {ID_DATE, "SysDateTimePick32", 12, 9, 12},
            {ID_MINUTES, "EDIT", 12, 10, 5},
            {ID_SPIN, "msctls_updown32", 17, 10, 2},
            {ID_LIST, "SysListView32", 1, 12, 38},
            {IDOK, "BUTTON", 5, 17, 13},
            {IDCANCEL, "BUTTON", 22, 17, 13},
        };
        for (const Want& w : want) {
            HWND c = GetDlgItem(dlg, w.id);
            ASSERT_NE(c, nullptr) << w.id;
            EXPECT_EQ(dev::toUtf8(c->cls->name), w.cls) << w.id;
            EXPECT_EQ(GetParent(c), dlg) << w.id;
            dev::CellRect cr = dev::windowCells(c);
            // The further 1 takes off the frame, so positions count from the first cell inside it.
            EXPECT_EQ(cr.x - r.x - 1, w.col) << w.id;
            EXPECT_EQ(cr.y - r.y - 1, w.row) << w.id;
            EXPECT_EQ(cr.w, w.w) << w.id;
        }
        EXPECT_EQ(HWND(SendDlgItemMessageW(dlg, ID_SPIN, UDM_GETBUDDY, 0, 0)), GetDlgItem(dlg, ID_MINUTES))
            << "the up-down takes the control made before it as its buddy";
        EXPECT_EQ(focusedId(), ID_NAME) << "the focus starts on the first control that takes it";

        // The frame carries the title; the controls draw their texts.
        dev::present();
        std::string top = dev::screen().rowText(r.y);
        EXPECT_NE(top.find(" Every Control "), std::string::npos) << top;
        std::string name = dev::screen().rowText(r.y + 1);
        EXPECT_NE(name.find("Name:"), std::string::npos) << name;
        // The ampersand only marks the letter for Alt and must not be drawn.
        EXPECT_EQ(name.find('&'), std::string::npos) << name;
        // One row of frame and the buttons' row 17 make 18.
        std::string buttons = dev::screen().rowText(r.y + 18);
        // Angle brackets mark the default button, square ones an ordinary one.
        EXPECT_NE(buttons.find("< OK >"), std::string::npos) << buttons;
        EXPECT_NE(buttons.find("[ Cancel ]"), std::string::npos) << buttons;

        // The bar has to follow a title that changes while the dialog is open.
        SetWindowTextW(dlg, u"Edit");
        EXPECT_EQ(dev::toUtf8(dev::navBarTitle()), "Edit");
    });
    EXPECT_EQ(run(kEvery, 0x5151), IDCANCEL) << "the fallback Esc cancels";
    EXPECT_EQ(seen.initParam, 0x5151);
    EXPECT_EQ(seen.initFocus, WPARAM(name)) << "WM_INITDIALOG names the control that gets the focus";
    EXPECT_FALSE(IsWindow(dlg)) << "the dialog is destroyed when it ends";
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(GetActiveWindow(), main);
    EXPECT_EQ(dev::toUtf8(dev::navBarTitle()), "Main");
}

TEST_F(DeviceDialog, KeyboardFillsEveryControlAndOkReturnsTheResult)
{
    script->type(u"hello");
    script->key(dev::KeyTab);
    // Typed in small letters; ES_UPPERCASE turns them into BRK-B.
    script->type(u"brk-b");
    script->key(dev::KeyTab);
    // ES_NUMBER refuses the letters, which leaves 123.
    script->type(u"1a2b3");
    script->key(dev::KeyTab);
    // Space ticks the check box, which began clear.
    script->key(U' ');
    script->key(dev::KeyTab);
    script->key(dev::KeyDown);  // Canada TSE
    script->key(dev::KeyTab);
    script->type(u"Roth");
    script->key(dev::KeyTab);
    // The date starts at 12/21/26 with the month selected. Up wraps 12 to 1 without touching the
    // year, Right moves to the day and Down makes it 20, hence 1/20/26.
    script->keys({dev::KeyUp, dev::KeyRight, dev::KeyDown});  // month up, day down
    script->key(dev::KeyTab);
    // The arrows in the buddy field move the up-down: three up and one down from 0 give 2.
    script->keys({dev::KeyUp, dev::KeyUp, dev::KeyUp, dev::KeyDown});
    script->key(dev::KeyTab, dev::ModShift);  // back to the date, then on again
    script->key(dev::KeyTab);
    // A 1 added to the 2 instead of replacing it would give 21 or 12. The up-down reads its
    // position from the field, so both report 1.
    script->type(u"1");  // the buddy's whole text is selected: typing replaces it
    script->key(dev::KeyEnter);
    EXPECT_EQ(run(), 42);
    EXPECT_EQ(seen.values[ID_NAME], "hello");
    EXPECT_EQ(seen.values[ID_SYMBOL], "BRK-B");
    EXPECT_EQ(seen.values[ID_SHARES], "123");
    EXPECT_EQ(seen.values[ID_REMEMBER], "1");
    EXPECT_EQ(seen.values[ID_EXCHANGE], "Canada TSE");
    // The data of the second exchange, 10 + 1, shows that the selection and its data moved
    // together.
    EXPECT_EQ(seen.values[-ID_EXCHANGE], "11");
    EXPECT_EQ(seen.values[ID_ACCOUNT], "Roth");
    EXPECT_EQ(seen.values[ID_DATE], "1/20/26");
    EXPECT_EQ(seen.values[ID_MINUTES], "1");
    EXPECT_EQ(seen.values[ID_SPIN], "1");
    std::vector<std::string> clicks;
    // Edits and combo boxes send commands too, so only those of the check box and OK are kept. The
    // space in the prefix keeps ids that merely begin with a 1 out.
    for (const std::string& c : seen.commands)
        if (c.rfind(std::to_string(ID_REMEMBER) + " ", 0) == 0 || c.rfind("1 ", 0) == 0)
            clicks.push_back(c);
    EXPECT_EQ(clicks, (std::vector<std::string>{"204 0", "1 0"})) << "BN_CLICKED from the check box and OK";
}

TEST_F(DeviceDialog, TabVisitsEveryControlButStaticsAndUpDownsAndWraps)
{
    std::vector<int> order;
    // There are eleven stops, so eleven Tabs from the name field lead once round and back to it.
    for (int i = 0; i < 11; i++) {
        script->key(dev::KeyTab);
        // Read in a step of its own, after the loop has handled the key before it.
        script->then([&] { order.push_back(focusedId()); });
    }
    for (int i = 0; i < 2; i++) {
        script->key(dev::KeyTab, dev::ModShift);
        script->then([&] { order.push_back(focusedId()); });
    }
    // Up and Down move on from a control that does not want them.
    script->key(dev::KeyDown);
    // Shift+Tab has left the focus on OK, so Down moves it to Cancel.
    script->then([&] { order.push_back(focusedId()); });
    run();
    // The up-down and the label are absent. The two backward steps go from the name field round to
    // Cancel and then OK.
    EXPECT_EQ(order, (std::vector<int>{ID_SYMBOL, ID_SHARES, ID_REMEMBER, ID_EXCHANGE, ID_ACCOUNT, ID_DATE, ID_MINUTES,
                                       ID_LIST, IDOK, IDCANCEL, ID_NAME, IDCANCEL, IDOK, IDCANCEL}));
}

// ---------------------------------------------------------------- dialog keys

TEST_F(DeviceDialog, EnterEscapeAndSpaceReachTheRightButton)
{
    // EveryProc ends with 42 for OK and with IDCANCEL for Cancel, so the result alone tells which
    // button was pressed.
    struct Case {
        const char* name;
        std::function<void(Script&)> keys;
        INT_PTR result;
    };
    const Case cases[] = {
        {"Enter in an edit presses the default button", [](Script& s) { s.key(dev::KeyEnter); }, 42},
        {"Enter on a push button presses it",
         [](Script& s) {
             // The focus is set from a step because the dialog does not exist until run() is under
             // way.
             s.then([] { SetFocus(GetDlgItem(activeDialog(), IDCANCEL)); });
             s.key(dev::KeyEnter);
         },
         IDCANCEL},
        {"Space on a push button presses it",
         [](Script& s) {
             s.then([] { SetFocus(GetDlgItem(activeDialog(), IDOK)); });
             s.key(U' ');
         },
         42},
        {"Enter on a check box presses the default button",
         [](Script& s) {
             s.then([] { SetFocus(GetDlgItem(activeDialog(), ID_REMEMBER)); });
             s.key(dev::KeyEnter);
         },
         42},
        {"Enter on a closed combo box presses the default button",
         [](Script& s) {
             s.then([] { SetFocus(GetDlgItem(activeDialog(), ID_EXCHANGE)); });
             s.key(dev::KeyEnter);
         },
         42},
        {"Enter on the date presses the default button",
         [](Script& s) {
             s.then([] { SetFocus(GetDlgItem(activeDialog(), ID_DATE)); });
             s.key(dev::KeyEnter);
         },
         42},
        {"Esc sends Cancel", [](Script& s) { s.key(dev::KeyEscape); }, IDCANCEL},
        {"Alt with a button's underlined letter presses it", [](Script& s) { s.key(U'c', dev::ModAlt); }, IDCANCEL},
        {"a tap on a button presses it",
         [](Script& s) {
             // The tap takes a function, so the position is worked out when the step runs and the
             // button has its place.
             s.tap([] {
                 dev::CellRect r = dev::windowCells(GetDlgItem(activeDialog(), IDCANCEL));
                 return std::pair{r.x + 3, r.y};
             });
         },
         IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen = Seen{};
        // Steps that a case left unused would otherwise be played into the next case's dialog.
        script->steps.clear();
        script->fallbacks = 0;
        c.keys(*script);
        EXPECT_EQ(run(), c.result);
        EXPECT_EQ(script->fallbacks, 0) << "the script, not the fallback Esc, ended it";
    }
}

TEST_F(DeviceDialog, EnterWithoutADefaultButtonSendsOkAndEscTheCancelButton)
{
    // Neither button style nor id offers a default here: nothing has BS_DEFPUSHBUTTON, and no item
    // is IDOK.
    static const DLGITEMTEMPLATEW items[] = {
        {u"EDIT", u"", 300, kChild | WS_TABSTOP, 0, 4, 0, 40, 8},
        {u"BUTTON", u"Cancel", IDCANCEL, kChild | WS_TABSTOP, 0, 4, 16, 40, 8},
    };
    static const DLGTEMPLATEW t = {WS_POPUP, 0, 0, 0, 80, 32, u"Plain", nullptr, 0, items, 2};
    // TRUE claims the command even when nothing was done with it, so Cancel is swallowed and the
    // dialog stays open for the Enter that follows.
    seen.onCommand = [](HWND dlg, int id) {
        if (id == IDOK)
            EndDialog(dlg, 7);
        return TRUE;
    };
    script->key(dev::KeyEscape);
    script->then([] {
        HWND dlg = activeDialog();
        ASSERT_NE(dlg, nullptr) << "a Cancel that the procedure ignores keeps it open";
        EXPECT_EQ(seen.lastFrom, LPARAM(GetDlgItem(dlg, IDCANCEL))) << "Cancel comes from the Cancel button";
    });
    script->key(dev::KeyEnter);
    EXPECT_EQ(run(t), 7);
    EXPECT_EQ(seen.commands, (std::vector<std::string>{"2 0", "1 0"}));
    // An lParam of 0 marks a command that no control sent; Enter makes one up with IDOK.
    EXPECT_EQ(seen.lastFrom, 0) << "there is no OK button to name";
}

TEST_F(DeviceDialog, CommandsTheProcedureLeavesKeepTheDialogOpen)
{
    // As the settings dialogs do: only Apply ends it; Esc, the caption's
    // close and Enter's IDOK are left to the defaults, which do nothing.
    seen.onCommand = [](HWND dlg, int id) {
        // The hook's FALSE is passed on by EveryProc, so the other commands reach the dialog's
        // defaults.
        if (id == ID_APPLY) {
            EndDialog(dlg, ID_APPLY);
            return TRUE;
        }
        return FALSE;
    };
    script->keys({dev::KeyEscape, dev::KeyEnter});
    // Posted rather than sent, so the close goes through the modal loop like one from the caption.
    script->then([] { PostMessageW(activeDialog(), WM_CLOSE, 0, 0); });
    script->then([] {
        ASSERT_NE(activeDialog(), nullptr);
        // A button the template did not have, to tap.
        CreateWindowExW(0, u"BUTTON", u"&Apply", kChild | BS_PUSHBUTTON, 6, 13, 60, 13, activeDialog(),
                        HMENU(intptr_t(ID_APPLY)), nullptr, nullptr);
    });
    script->tap([] {
        dev::CellRect r = dev::windowCells(GetDlgItem(activeDialog(), ID_APPLY));
        return std::pair{r.x + 2, r.y};
    });
    EXPECT_EQ(run(), ID_APPLY);
    // In order: Esc, Enter, the close, which arrives as Cancel just as Esc does, and the tap on
    // Apply.
    EXPECT_EQ(seen.commands, (std::vector<std::string>{"2 0", "1 0", "2 0", "1018 0"}));
}

TEST_F(DeviceDialog, ASettingsDialogsCancelButtonTakesEscAndMnemonicsReachTheirControls)
{
    // As the settings dialogs are: Apply and Cancel end them with commands
    // of their own, and Cancel is not IDCANCEL.
    static const DLGITEMTEMPLATEW items[] = {
        {u"STATIC", u"&Minutes:", -1, kChild | SS_LEFT, 0, 4, 0, 36, 8},
        {u"EDIT", u"", 300, kChild | WS_TABSTOP, 0, 44, 0, 40, 8},
        {u"BUTTON", u"&Apply", ID_APPLY, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 4, 16, 40, 8},
        {u"BUTTON", u"&Cancel", 1019, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 48, 16, 40, 8},
    };
    static const DLGTEMPLATEW t = {WS_POPUP, 0, 0, 0, 100, 32, u"Settings", nullptr, 0, items, 4};
    // Static, so the lambda below can use it without a capture. Each case clears it.
    static std::string typed;
    // In the last case Alt+M skips the label, which cannot take the focus, and lands in the edit.
    // "15" is typed there, Alt+Z finds no control, and Alt+Shift+A presses Apply. A letter typed
    // by mistake would show up in the text, as in "15z".
    struct Case {
        const char* name;
        std::function<void(Script&)> keys;
        INT_PTR result;
        const char* typed;
    } cases[] = {
        {"Esc is the Cancel button", [](Script& s) { s.key(dev::KeyEscape); }, 1019, ""},
        {"a close is the Cancel button",
         [](Script& s) { s.then([] { PostMessageW(activeDialog(), WM_CLOSE, 0, 0); }); }, 1019, ""},
        {"Alt+A presses Apply", [](Script& s) { s.key(U'a', dev::ModAlt); }, ID_APPLY, ""},
        {"Alt with a label's letter goes to the field after it, and is never typed",
         [](Script& s) {
             s.then([] { SetFocus(GetDlgItem(activeDialog(), 1019)); });
             s.key(U'm', dev::ModAlt);
             s.type(u"15");
             s.key(U'z', dev::ModAlt);  // no control has it
             s.key(U'A', dev::ModAlt | dev::ModShift);
         },
         ID_APPLY, "15"},
    };
    seen.onCommand = [](HWND dlg, int id) {
        if (id == ID_APPLY || id == 1019) {
            WCHAR buf[16];
            GetDlgItemTextW(dlg, 300, buf, 16);
            // Read before EndDialog, while the field still exists.
            typed = dev::toUtf8(buf);
            EndDialog(dlg, id);
        }
        return TRUE;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only these two members are reset, not the whole of seen: the hook was set once before
        // the loop and has to last through all cases.
        seen.commands.clear();
        seen.lastFrom = 0;
        script->steps.clear();
        script->fallbacks = 0;
        typed.clear();
        c.keys(*script);
        EXPECT_EQ(run(t), c.result);
        EXPECT_EQ(script->fallbacks, 0) << "the script, not the fallback Esc, ended it";
        EXPECT_EQ(typed, c.typed);
        std::vector<std::string> pressed;
        // Code 0 is a button's click. The edit's own notifications have other codes and are left
        // out.
        for (const std::string& command : seen.commands)
            if (command.ends_with(" 0"))
                pressed.push_back(command);
        EXPECT_EQ(pressed, std::vector<std::string>{std::to_string(c.result) + " 0"}) << "one button pressed";
        EXPECT_NE(seen.lastFrom, 0) << "from its button";
    }
}

TEST_F(DeviceDialog, AltDownOpensAComboListAndEnterOnTheClosedBoxIsOk)
{
    // The exchange box still has its first entry selected, the one WM_INITDIALOG set.
    script->then([] { SetFocus(GetDlgItem(activeDialog(), ID_EXCHANGE)); });
    script->key(dev::KeyDown, dev::ModAlt);
    script->then([] {
        HWND list = dev::findLocalWindow(u"ZebComboList", nullptr);
        ASSERT_NE(list, nullptr) << "the list is open";
        EXPECT_TRUE(IsWindowVisible(list));
    });
    // Two steps down from "USA Major" reach "UK London". This Enter only closes the list; the step
    // after it still finds the dialog open.
    script->keys({dev::KeyDown, dev::KeyDown, dev::KeyEnter});
    script->then([] {
        EXPECT_EQ(focusedId(), ID_EXCHANGE) << "the focus is back on the combo box";
        EXPECT_EQ(dev::findLocalWindow(u"ZebComboList", nullptr), nullptr);
    });
    // The account typed into the editable one is kept by Enter's OK.
    script->key(dev::KeyTab);
    script->type(u"Joint");
    // With the list closed, Enter goes to the default button, and the typed "Joint" is read
    // although it is not in the list.
    script->key(dev::KeyEnter);
    EXPECT_EQ(run(), 42);
    EXPECT_EQ(seen.values[ID_EXCHANGE], "UK London");
    EXPECT_EQ(seen.values[ID_ACCOUNT], "Joint");
    EXPECT_EQ(dev::findLocalWindow(u"ZebComboList", nullptr), nullptr);
}

TEST_F(DeviceDialog, FocusAfterInitDialog)
{
    struct Case {
        const char* name;
        bool setFocus;
        BOOL result;
        int focus;
    };
    // In the third case the first control wins although the procedure had moved the focus, because
    // TRUE hands the choice to the dialog.
    const Case cases[] = {
        {"TRUE gives the first control the focus", false, TRUE, ID_NAME},
        {"FALSE after SetFocus keeps it", true, FALSE, ID_REMEMBER},
        {"TRUE after SetFocus still moves it to the first control", true, TRUE, ID_NAME},
        {"FALSE without SetFocus leaves no dialog without a focus", false, FALSE, ID_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen = Seen{};
        script->steps.clear();
        script->fallbacks = 0;
        // Has to come after the reset above, which would put it back to TRUE.
        seen.initResult = c.result;
        if (c.setFocus)
            seen.onInit = [](HWND dlg) { SetFocus(GetDlgItem(dlg, ID_REMEMBER)); };
        int focus = 0;
        // The only step: it notes the focus, after which the fallback Esc ends the dialog.
        script->then([&] { focus = focusedId(); });
        run();
        EXPECT_EQ(focus, c.focus);
    }
}

// ---------------------------------------------------------------- modal loops

TEST_F(DeviceDialog, TheMainWindowsTimerTicksWhileADialogIsOpen)
{
    // The timer belongs to the main window, which is disabled during the dialog; that stops input
    // but not timers.
    SetTimer(main, 1324, 60000, nullptr);
    script->then([] { dev::clockAdvance(60000); });
    // Between two steps the loop dispatches what became due, so the tick of the step before has
    // arrived by now.
    script->then([&] {
        EXPECT_EQ(ticks, (std::vector<UINT_PTR>{1324}));
        EXPECT_NE(activeDialog(), nullptr);
        EXPECT_FALSE(IsWindowEnabled(main));
    });
    script->then([] { dev::clockAdvance(60000); });
    script->key(dev::KeyEscape);
    EXPECT_EQ(run(), IDCANCEL);
    EXPECT_EQ(ticks, (std::vector<UINT_PTR>{1324, 1324}));
    KillTimer(main, 1324);
}

TEST_F(DeviceDialog, MessageBoxOverADialogOverTheMainWindow)
{
    std::vector<int> answers;
    seen.onCommand = [&](HWND dlg, int id) {
        if (id != IDOK)
            return FALSE;
        // Opens a loop of its own inside the dialog's command handler; the handler goes on only
        // when the box has been answered.
        int a = MessageBoxW(dlg, u"Save the entry?", u"Information", MB_OKCANCEL);
        answers.push_back(a);
        if (a == IDOK)
            EndDialog(dlg, IDOK);
        return TRUE;
    };
    HWND dlg = nullptr;
    script->type(u"x");
    script->key(dev::KeyEnter);
    script->then([&] {
        // The newest window comes last: main, the dialog, then the box. The count is checked
        // before back() is used.
        const auto& tops = dev::topLevelWindows();
        ASSERT_GE(tops.size(), 3u);
        HWND box = tops.back();
        dlg = box->owner;
        ASSERT_NE(dlg, nullptr);
        EXPECT_TRUE(dlg->isDialog) << "the box is owned by the dialog";
        EXPECT_EQ(dlg->owner, main);
        EXPECT_FALSE(IsWindowEnabled(main));
        EXPECT_FALSE(IsWindowEnabled(dlg)) << "the box is modal over the dialog";
        dev::present();
        EXPECT_NE(dev::screen().text().find("Save the entry?"), std::string::npos);
    });
    script->key(dev::KeyEscape);  // the box's Cancel: the dialog stays
    script->then([&] {
        EXPECT_TRUE(IsWindow(dlg));
        EXPECT_TRUE(IsWindowEnabled(dlg));
        EXPECT_FALSE(IsWindowEnabled(main));
        EXPECT_EQ(focusedId(), ID_NAME) << "the focus is back where it was";
    });
    // The first Enter opens the box a second time, and the next one answers it.
    script->key(dev::KeyEnter);
    script->key(dev::KeyEnter);  // the box's OK
    EXPECT_EQ(run(), IDOK);
    EXPECT_EQ(answers, (std::vector<int>{IDCANCEL, IDOK}));
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_TRUE(IsWindowEnabled(main));
}

// Tells the two dialogs apart, as both run NestProc: 0 while only the outer one is open, 1 while
// the inner one is.
int nestDepth = 0;
INT_PTR innerResult = 0;

// Its OK opens a second dialog over the first; any command ends the inner
// one with 500 + the command.
BOOL NestProc(HWND dlg, UINT msg, WPARAM w, LPARAM)
{
    if (msg == WM_INITDIALOG)
        return TRUE;
    if (msg != WM_COMMAND)
        return FALSE;
    int id = LOWORD(w);
    if (nestDepth == 0 && id == IDOK) {
        // Raised before the inner dialog starts, because that call does not return until the
        // dialog has ended. Otherwise the inner OK would open yet another one.
        nestDepth++;
        innerResult = DialogBoxIndirectParamW(nullptr, &kEvery, dlg, NestProc, 0);
        nestDepth--;
        // A fixed result, so the outer value cannot be mistaken for the inner one, which lies at
        // 500 plus a small id.
        EndDialog(dlg, 600);
        return TRUE;
    }
    if (nestDepth > 0) {
        EndDialog(dlg, 500 + id);
        return TRUE;
    }
    return FALSE;
}

TEST_F(DeviceDialog, DialogsNestAndEachReturnsItsOwnResult)
{
    HWND outer = nullptr;
    script->key(dev::KeyEnter);
    script->then([&] {
        HWND top = activeDialog();
        ASSERT_NE(top, nullptr);
        outer = top->owner;
        ASSERT_NE(outer, nullptr);
        EXPECT_TRUE(outer->isDialog);
        EXPECT_FALSE(IsWindowEnabled(outer));
        EXPECT_FALSE(IsWindowEnabled(main));
    });
    script->key(dev::KeyEscape);
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &kEvery, main, NestProc, 0), 600);
    EXPECT_FALSE(IsWindow(outer));
    // Esc sends IDCANCEL, which is 2, to the inner dialog, so it returns 502 while the outer one
    // returns 600.
    EXPECT_EQ(innerResult, 500 + IDCANCEL);
    EXPECT_TRUE(IsWindowEnabled(main));
}

TEST_F(DeviceDialog, FullScreenDialogWithDoneButtonFollowsTheScreen)
{
    static const DLGITEMTEMPLATEW items[] = {
        {u"STATIC", u"Zeb\nVersion 1.0\nAbout text", -1, kChild | SS_LEFT, 0, 4, 8, 152, 24},
    };
    static const DLGTEMPLATEW about = {WS_POPUP | WS_CAPTION, 0, 0, 0, 160, 160, u"About", nullptr, 0, items, 1};
    seen.onInit = [](HWND dlg) {
        SHINITDLGINFO info{SHIDIM_FLAGS, dlg, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN};
        EXPECT_TRUE(SHInitDialog(&info));
    };
    seen.onCommand = [](HWND dlg, int id) {
        if (id == IDOK)
            EndDialog(dlg, IDOK);
        return id == IDOK;
    };
    // The input panel is raised first; otherwise the check that the dialog lowers it would prove
    // nothing.
    SHSipPreference(main, SIP_UP);
    script->then([] {
        HWND dlg = activeDialog();
        ASSERT_NE(dlg, nullptr);
        dev::CellRect r = dev::windowCells(dlg);
        // The full width, and all rows but the navigation bar's.
        EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{0, 1, 80, 23}));
        EXPECT_EQ(dev::navBarButton(), "[Done]");
        EXPECT_EQ(dev::toUtf8(dev::navBarTitle()), "About");
        EXPECT_EQ(dev::sipFlags() & SIPF_ON, 0u) << "the input panel is lowered";
        dev::present();
        EXPECT_NE(dev::screen().rowText(4).find("Version 1.0"), std::string::npos) << dev::screen().text();
    });
    script->key(dev::KeyEscape);  // left to the procedure, which ignores it
    // No new SHInitDialog call follows: the dialog has to keep to the screen by itself.
    script->resize(60, 20);
    script->then([] {
        dev::CellRect r = dev::windowCells(activeDialog());
        EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{0, 1, 60, 19}));
    });
    // Column 59 is the last of the 60 left after the resize, so the tap also checks that the
    // button moved with the screen's edge.
    script->tap([] { return std::pair{59, 0}; });  // [Done]
    EXPECT_EQ(run(about), IDOK);
    EXPECT_EQ(seen.commands, (std::vector<std::string>{"2 0", "1 0"}));
}

TEST_F(DeviceDialog, ADialogStaysCentredWhenTheScreenChanges)
{
    script->resize(100, 30);
    script->then([] {
        dev::CellRect r = dev::windowCells(activeDialog());
        // On 100 by 30 the dialog's corner comes to column 29 and row 1 + 8 / 2 = 5.
        EXPECT_EQ(r.x, (100 - 42) / 2);
        EXPECT_EQ(r.y, 1 + (29 - 21) / 2);
    });
    run();
}

TEST_F(DeviceDialog, ATinyTerminalShowsWhatFits)
{
    for (std::pair<int, int> size : {std::pair{12, 5}, std::pair{1, 1}, std::pair{30, 3}}) {
        const int cols = size.first, rows = size.second;
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
        // SetUp has already started the device at 80 by 24, so that one is taken down first. The
        // fixture's own TearDown deals with the last size.
        TearDown();
        start(cols, rows);
        script->type(u"abc");
        // Four Tabs lead to the exchange box, F4 opens its list, Down and Enter choose "Canada
        // TSE", and two more Tabs reach the date.
        script->keys({dev::KeyTab, dev::KeyTab, dev::KeyTab, dev::KeyTab, dev::KeyF4, dev::KeyDown, dev::KeyEnter,
                      dev::KeyTab, dev::KeyTab, dev::KeyUp});
        script->tap([] { return std::pair{0, 0}; });
        script->then([&] {
            dev::CellRect r = dev::windowCells(activeDialog());
            // A dialog larger than the screen would centre at a negative place. It is held at
            // column 0, row 1, even on a single row where nothing of it shows.
            EXPECT_EQ(r.x, 0);
            EXPECT_EQ(r.y, 1);
            dev::present();
            EXPECT_EQ(dev::screen().cols(), cols);
        });
        script->key(dev::KeyEnter);
        EXPECT_EQ(run(), 42);
        EXPECT_EQ(seen.values[ID_NAME], "abc");
        EXPECT_EQ(seen.values[ID_EXCHANGE], "Canada TSE");
    }
}

// ---------------------------------------------------------------- loading

TEST_F(DeviceDialog, DialogBoxParamFindsItsTemplateByNumber)
{
    static const RESOURCEENTRY entries[] = {{RT_DIALOG, 500, &kEvery}};
    static const RESOURCEMODULE module = {entries, 1};
    // A module handle is a pointer to its resource table here, in the same way as an accelerator
    // handle is one to its entries.
    HINSTANCE inst = reinterpret_cast<HINSTANCE>(const_cast<RESOURCEMODULE*>(&module));
    HRSRC res = FindResourceW(inst, MAKEINTRESOURCEW(500), RT_DIALOG);
    ASSERT_NE(res, nullptr);
    script->key(dev::KeyEnter);
    EXPECT_EQ(DialogBoxIndirectParamW(inst, static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(inst, res))), main,
                                      EveryProc, 0),
              42);
    script->key(dev::KeyEnter);
    // The same template through the single call that does the finding and loading itself.
    EXPECT_EQ(DialogBoxParamW(inst, MAKEINTRESOURCEW(500), main, EveryProc, 0), 42);

    size_t before = dev::topLevelWindows().size();
    EXPECT_EQ(DialogBoxParamW(inst, MAKEINTRESOURCEW(501), main, EveryProc, 0), -1) << "no such template";
    EXPECT_EQ(DialogBoxIndirectParamW(inst, nullptr, main, EveryProc, 0), -1);
    // The first item is good, so the failure comes when the dialog and one control already exist
    // and have to be taken away again.
    static const DLGITEMTEMPLATEW bad[] = {{u"EDIT", u"", 1, kChild, 0, 0, 0, 8, 8},
                                           {u"NoSuchClass", u"", 2, kChild, 0, 0, 8, 8, 8}};
    static const DLGTEMPLATEW badTemplate = {WS_POPUP, 0, 0, 0, 40, 40, u"Bad", nullptr, 0, bad, 2};
    EXPECT_EQ(DialogBoxIndirectParamW(inst, &badTemplate, main, EveryProc, 0), -1) << "a control that cannot be made";
    EXPECT_EQ(dev::topLevelWindows().size(), before) << "a failed dialog leaves no window";
    // A failure must not leave the owner disabled, or the program would no longer take input.
    EXPECT_TRUE(IsWindowEnabled(main));
}

TEST_F(DeviceDialog, EndDialogFromInitDialogReturnsAtOnce)
{
    seen.onInit = [](HWND dlg) { EndDialog(dlg, 77); };
    // One step per character makes ten, and all ten must still be there afterwards.
    script->type(u"never read");
    EXPECT_EQ(run(), 77);
    EXPECT_EQ(script->steps.size(), 10u) << "no loop ran";
    EXPECT_FALSE(EndDialog(main, 1)) << "only dialogs end";
}

// ---------------------------------------------------------------- item calls

TEST_F(DeviceDialog, DialogItemCalls)
{
    // A plain window, not a dialog: the item calls need only a parent and the ids of its children.
    HWND dlg = CreateWindowExW(0, u"DialogTestMain", u"Items", WS_VISIBLE, 0, 13, 300, 200, nullptr, nullptr, nullptr,
                               nullptr);
    HWND edit = CreateWindowExW(0, u"EDIT", u"", kChild, 0, 0, 60, 13, dlg, HMENU(intptr_t(10)), nullptr, nullptr);
    CreateWindowExW(0, u"BUTTON", u"Check", kChild | BS_AUTOCHECKBOX, 0, 13, 60, 13, dlg, HMENU(intptr_t(11)), nullptr,
                    nullptr);
    ASSERT_NE(edit, nullptr);

    struct IntCase {
        const char16_t* text;
        BOOL isSigned;
        UINT value;
        BOOL ok;
    };
    // 4294967295 is the largest unsigned value and 2147483648 is one past the largest signed one.
    // Failures give 0, which is also a valid number, so only the flag tells them apart.
    const IntCase ints[] = {
        {u"15", FALSE, 15, TRUE},
        {u"  7 ", FALSE, 7, TRUE},
        {u"-3", TRUE, UINT(-3), TRUE},
        {u"-3", FALSE, 0, FALSE},
        {u"12ab", FALSE, 0, FALSE},
        {u"", FALSE, 0, FALSE},
        {u"4294967295", FALSE, 4294967295u, TRUE},
        {u"4294967296", FALSE, 0, FALSE},
        {u"2147483648", TRUE, 0, FALSE},
        {u"1,000", FALSE, 0, FALSE},
    };
    for (const IntCase& c : ints) {
        SetDlgItemTextW(dlg, 10, c.text);
        // Neither TRUE nor FALSE, so a call that forgot to write the flag would be noticed.
        BOOL ok = 2;
        EXPECT_EQ(GetDlgItemInt(dlg, 10, &ok, c.isSigned), c.value) << dev::toUtf8(c.text);
        EXPECT_EQ(ok, c.ok) << dev::toUtf8(c.text);
    }
    EXPECT_TRUE(SetDlgItemInt(dlg, 10, UINT(-5), TRUE));
    EXPECT_EQ(textOf(dlg, 10), "-5");
    EXPECT_TRUE(SetDlgItemInt(dlg, 10, UINT(-5), FALSE));
    // The same 32 bits without a sign: 4294967296 - 5.
    EXPECT_EQ(textOf(dlg, 10), "4294967291");

    SetDlgItemTextW(dlg, 10, u"ABCDEFGH");
    // Filled without a terminator, so the one found after the call must have been written by it.
    // Room for 4 means three characters and the terminator.
    WCHAR small[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(GetDlgItemTextW(dlg, 10, small, 4), 3u) << "cut to the room, with its terminator";
    EXPECT_EQ(std::u16string(small), u"ABC");
    // Starts with a character so that the test can see the buffer being emptied for an id that
    // does not exist.
    WCHAR none[4] = {u'x', 0};
    EXPECT_EQ(GetDlgItemTextW(dlg, 99, none, 4), 0u);
    EXPECT_EQ(none[0], 0);
    EXPECT_FALSE(SetDlgItemTextW(dlg, 99, u"x"));
    EXPECT_EQ(SendDlgItemMessageW(dlg, 99, WM_GETTEXTLENGTH, 0, 0), 0);

    EXPECT_EQ(IsDlgButtonChecked(dlg, 11), 0u);
    EXPECT_TRUE(CheckDlgButton(dlg, 11, BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dlg, 11), 1u);
    // The dialog call and the button's own message have to report the same state.
    EXPECT_EQ(SendDlgItemMessageW(dlg, 11, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_FALSE(CheckDlgButton(dlg, 99, BST_CHECKED));
    DestroyWindow(dlg);
}

}  // namespace
