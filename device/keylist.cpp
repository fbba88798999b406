// The key list: F1, anywhere but during a download, shows every key of
// the device in a framed window of its own over the screen, one heading
// for each place and its keys wrapped beneath. Up, Down, PgUp, PgDn, Home,
// End and the wheel scroll it; Enter, or a tap on "[ Full help ]", closes
// it and opens the help file in the browser as the Help menu's "ZEB Help"
// does; Esc, F1 or any other tap closes it.
//
// The table is the one the README, zeb(1) and the help file show; a test
// holds the four to the same words.
//
// describe(): "keylist top=T of N", then the lines shown.
#include "state.h"

#include <algorithm>

namespace dev {

namespace {

// Each row is a place and one unbroken run of text; layoutRows does the wrapping, so a row needs
// no line breaks. Wrapping counts one UTF-16 unit as one cell. A new special mark also needs its
// own plain replacement in layoutRows for screens without Unicode.
constexpr KeyRow kKeyRows[] = {
    {"main window",
     "Ctrl+Q quit, Ctrl+A About. These two work in the list and on the menu bar, not inside an open popup menu, a "
     "dialog or a message box"},
    {"menu bar",
     "F10 focuses its first button; Left and Right move; Enter or Up opens the popup (\"Log\" acts at once); Up, Down "
     "and Enter choose; Esc closes"},
    {"a list",
     "Up, Down, PgUp, PgDn, Home, End move the focused row, and the mouse wheel moves it as Up and Down do; with no "
     "row focused the first of these keys, or Enter, starts at the first row; Enter taps the focused row (opens the "
     "row menu); Left and Right scroll the columns while the first column stays in place (a \u25C0 after it and a "
     "\u25B6 at the right end of the headers show columns scrolled off); F2 picks a column header (Left and Right "
     "move, Enter taps it to sort, Esc leaves). A text cut to its column ends in \"\u2026\" (\"~\" without UTF-8)"},
    {"a dialog",
     "Tab and Shift+Tab move between controls; Space toggles a check box or presses a button; Enter presses the "
     "focused button, else the default button from any control, a closed combo box and the date included (Quote "
     "Options and Portfolio Options have no default button: Enter there does nothing); Esc does what the dialog's "
     "Cancel button does (the options, refresh and proxy dialogs included) and closes the data log; Alt with an "
     "underlined letter presses that button (Alt+A Apply, Alt+C Cancel) or moves to the control a label names; Up "
     "and Down change a combo box, date or number; Alt+Down or F4 opens a combo box's list, where Up, Down, the "
     "wheel and Enter choose and Esc closes; About closes with Done (Enter, or a tap on [Done])"},
    {"a message box", "Enter is OK, Esc is Cancel"},
    {"a download under way",
     "Esc (or a tap on the note at the right of the navigation bar) cancels it; other keys and taps are ignored "
     "until it ends"},
    {"navigation bar",
     "a tap on the button at the right: [ok] closes Zeb, [Done] closes About, [x] closes the data log; a note of "
     "the device in its place (a browser that did not start) goes at the next key or tap"},
    {"anywhere",
     "F1 shows these keys (Up, Down, PgUp, PgDn and the wheel scroll them; Enter, or a tap on [ Full help ], opens "
     "the help file in the browser as Help > ZEB Help does; Esc or any other tap closes them); Ctrl+Z suspends Zeb "
     "and gives the terminal back to the shell; fg brings the screen back as it was, a dialog or a download "
     "included (whose 20 s keep running)"},
};

constexpr char16_t kKeyListClass[] = u"ZebKeyList";
constexpr char kHelpButton[] = "[ Full help ]";
constexpr char kCloseHint[] = "Esc closes";

// Set by requestKeyList and consumed by showWantedKeyList, so several requests before the list is
// shown open it once.
bool wanted = false;
// True just while runPopupWindow runs the list; a request made in that time is dropped rather than
// queued to reopen it.
bool open = false;

struct Line {
    std::u16string text;
    bool heading;
};

// The rows as lines of at most width cells: each place a heading, its keys
// indented beneath, broken at spaces.
std::vector<Line> layoutRows(int width)
{
    std::vector<Line> out;
    // Two cells go to the indent. The floor of 8 keeps the wrap loop advancing at tiny or zero
    // widths; lines may then be longer than width, and paint limits them when it draws.
    int w = std::max(width - 2, 8);
    for (const KeyRow& row : kKeyRows) {
        out.push_back({fromUtf8(row.where), true});
        // A copy, so the marks can be swapped without touching the table. Each swap is one
        // character for one, so the lines break at the same places with or without Unicode.
        std::u16string text = fromUtf8(row.keys);
        // Without UTF-8 the marks read as the screen then shows them.
        if (!caps().unicode)
            for (char16_t& c : text)
                c = c == u'\u25C0' ? u'<' : c == u'\u25B6' ? u'>' : c == u'\u2026' ? u'~' : c;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = std::min(text.size(), at + size_t(w));
            if (end < text.size()) {
                // The search starts at end itself, so a word that exactly fills the line stays
                // whole. With w = 8, "Enter is OK, Esc is Cancel" has a space at index 8 and gives
                // "Enter is", then "OK, Esc", "is" and "Cancel". A word longer than w has no space
                // after at and is cut at w. The spaces at the break are skipped afterwards, so no
                // line starts with one.
                size_t space = text.rfind(u' ', end);
                if (space != std::u16string::npos && space > at)
                    end = space;
            }
            out.push_back({u"  " + text.substr(at, end - at), false});
            at = end;
            while (at < text.size() && text[at] == u' ')
                at++;
        }
    }
    return out;
}

// The control behind the list window. Keys and taps either move top_ or set the caller's flags;
// paint wraps the rows and records what it drew, which scroll and describe then work from.
class KeyList : public Control {
public:
    // Both pointers lead to locals of runKeyList, so the control must not act on input after that
    // function returns.
    KeyList(bool* done, bool* help) : done_(done), help_(help) {}

    void paint(HWND, Canvas& c) override
    {
        Style plain;
        c.fill(0, 0, c.width(), c.height(), plain);
        c.frame(0, 0, c.width(), c.height(), plain);
        Style bold{kDefaultColor, kDefaultColor, AttrBold};
        if (c.width() > 4)
            c.text(2, 0, std::string_view(" Keys "), bold, c.width() - 4);
        // Wrapped afresh at each paint, so a resized window gets lines for its new width.
        std::vector<Line> lines = layoutRows(textWidth(c.width()));
        int rows = page(c.height());
        // A wider or taller window can leave top_ past the last full page. The inner max gives 0
        // when all lines fit.
        top_ = std::clamp(top_, 0, std::max(0, int(lines.size()) - rows));
        for (int r = 0; r < rows && top_ + r < int(lines.size()); r++) {
            const Line& l = lines[size_t(top_ + r)];
            c.text(2, 1 + r, l.text, l.heading ? bold : plain, textWidth(c.width()));
        }
        // The arrows sit in the frame's top and bottom edges, one cell in from the right corner,
        // and show that lines are hidden in that direction.
        if (top_ > 0 && c.width() > 2)
            c.text(c.width() - 2, 0, std::string_view(glyph("up")), bold, 1);
        if (top_ + rows < int(lines.size()) && c.width() > 2)
            c.text(c.width() - 2, c.height() - 1, std::string_view(glyph("down")), bold, 1);
        if (c.height() > 2) {
            int y = c.height() - 2;
            c.text(2, y, std::string_view(kHelpButton), Style{kDefaultColor, kDefaultColor, AttrReverse});
            // sizeof counts the terminating null, which here serves as the gap: the button fills
            // columns 2 to 14, column 15 stays blank and the hint starts at 16.
            c.text(2 + int(sizeof kHelpButton), y, std::string_view(kCloseHint), plain);
        }
        // Recorded last, because the move empties lines, which the drawing above still needs.
        shownTop_ = top_;
        shownRows_ = rows;
        shownLines_ = std::move(lines);
    }

    // Reports the last paint, not top_, so a scroll shows up here once the window has been
    // repainted. Before the first paint it gives "top=0 of 0".
    std::string describe(HWND) const override
    {
        std::string out = "keylist top=" + std::to_string(shownTop_) + " of " + std::to_string(shownLines_.size());
        for (int r = 0; r < shownRows_ && shownTop_ + r < int(shownLines_.size()); r++)
            out += "\n" + toUtf8(shownLines_[size_t(shownTop_ + r)].text);
        return out;
    }

    void key(HWND hwnd, UINT vk)
    {
        int rows = page(windowCells(hwnd).h);
        switch (vk) {
        case VK_UP: scroll(-1); break;
        case VK_DOWN: scroll(1); break;
        // A page step is one line less than the page, so one line stays in view as a guide; the
        // max keeps a one-line page moving.
        case VK_PRIOR: scroll(-std::max(1, rows - 1)); break;
        case VK_NEXT: scroll(std::max(1, rows - 1)); break;
        // A step far beyond the table's length; scroll clamps it to the first line, and End
        // likewise to the last page.
        case VK_HOME: scroll(-1 << 20); break;
        case VK_END: scroll(1 << 20); break;
        case VK_RETURN: help(); break;
        case VK_ESCAPE:
        case VK_F1: *done_ = true; break;
        }
    }

    void tap(HWND hwnd, int col, int row)
    {
        CellRect box = windowCells(hwnd);
        // Matches the button as painted, columns 2 to 14; the - 1 takes off the terminating null.
        if (row == box.h - 2 && col >= 2 && col < 2 + int(sizeof kHelpButton) - 1)
            help();
        else
            *done_ = true;
    }

    void scroll(int by)
    {
        // Clamped at the next paint, which knows the lines.
        long t = long(top_) + by;
        // Uses the counts of the last paint. With 40 lines and 10 shown, End gives 1048576, cut to
        // 40 here and to 30 below. Before the first paint there are no lines, so top_ stays 0.
        top_ = int(std::clamp<long>(t, 0, long(shownLines_.size())));
        if (top_ > int(shownLines_.size()) - shownRows_)
            top_ = std::max(0, int(shownLines_.size()) - shownRows_);
        invalidate();
    }

private:
    // Takes off the frame and one blank cell on each side. A window 78 wide leaves 74 cells, 72 of
    // them for indented text.
    static int textWidth(int w) { return std::max(0, w - 4); }
    // Takes off the two frame rows and the button row.
    static int page(int h) { return std::max(1, h - 3); }

    void help()
    {
        *help_ = true;
        *done_ = true;
    }

    // Setting this ends the list; help_ must be set as well for the help file to open.
    bool* done_;
    bool* help_;
    int top_ = 0;
    int shownTop_ = 0, shownRows_ = 0;
    std::vector<Line> shownLines_;
};

KeyList* listOf(HWND hwnd) { return static_cast<KeyList*>(hwnd->control.get()); }

// The window's place: the screen under the navigation bar, at most 78
// cells wide, centred.
RECT placeFor(const Screen& s)
{
    // On 120 columns the window is 78 wide and starts at column 21; on 60 it fills the width from
    // column 0.
    int w = std::min(s.cols(), 78), h = std::max(3, s.rows() - kNavBarRows);
    int x = std::max(0, (s.cols() - w) / 2);
    return RECT{x * kCellWidth, kNavBarRows * kCellHeight, (x + w) * kCellWidth, (kNavBarRows + h) * kCellHeight};
}

LRESULT KeyListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Null for messages that arrive while the window is being created, since runKeyList attaches
    // the control afterwards.
    KeyList* kl = listOf(hwnd);
    if (!kl)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_KEYDOWN: kl->key(hwnd, UINT(wParam)); return 0;
    case WM_LBUTTONDOWN: kl->tap(hwnd, pxToCol(SHORT(LOWORD(lParam))), pxToRow(SHORT(HIWORD(lParam)))); return 0;
    // The delta is signed, hence the SHORT. Each message moves one line, whatever the size of the
    // delta.
    case WM_MOUSEWHEEL: kl->scroll(SHORT(HIWORD(wParam)) > 0 ? -1 : 1); return 0;
    // Placed again from the current screen size; the repaint then wraps the text to fit.
    case WM_SETTINGCHANGE: {
        RECT r = placeFor(screen());
        MoveWindow(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        return 0;
    }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Runs the window until it closes; whether it asked for the help file.
bool runKeyList()
{
    // The class is registered on the first opening and reused by later ones.
    static bool registered = false;
    if (!registered) {
        registered = true;
        WindowClass cls;
        cls.name = kKeyListClass;
        cls.proc = KeyListProc;
        cls.builtin = true;
        registerClass(cls);
    }
    HWND owner = GetActiveWindow();
    // Climbs to the outermost window, so the list is owned by that rather than by a child.
    while (owner && owner->parent)
        owner = owner->parent;
    RECT r = placeFor(screen());
    bool done = false, help = false;
    HWND hwnd = CreateWindowExW(0, kKeyListClass, u"Keys", WS_POPUP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                owner, nullptr, nullptr, nullptr);
    if (!hwnd)
        return false;
    hwnd->navBarSkip = true;
    hwnd->control = std::make_unique<KeyList>(&done, &help);
    HWND prevFocus = focusWindow();
    HWND prevCapture = captureWindow();
    open = true;
    noteEvent("keylist", "open");
    runPopupWindow(hwnd, owner, prevFocus, prevCapture, done);
    open = false;
    return help;
}

}  // namespace

// The span views a static table, so it stays valid for the life of the program.
std::span<const KeyRow> keyRows() { return kKeyRows; }

// Only leaves a note; the window opens when showWantedKeyList is next called.
void requestKeyList()
{
    if (!open)
        wanted = true;
}

bool keyListOpen() { return open; }

// Returns true when a request was taken up, even if the window could not be created, and does not
// return until the list has closed.
bool showWantedKeyList()
{
    if (!wanted)
        return false;
    // Cleared before the list runs, so a call made from inside its message loop finds nothing to
    // do instead of opening a second list.
    wanted = false;
    if (runKeyList()) {
        // A writable array, because CreateProcessW takes its command line as a non-const pointer.
        WCHAR target[] = u"file:zeb.htm#Main_Contents";
        CreateProcessW(u"peghelp.exe", target, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
}

}  // namespace dev
