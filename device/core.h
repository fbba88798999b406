// The device's insides shared by its own files: the screen grid, the
// window record behind an HWND, the built-in control base, the backend
// interface, the clock and the device configuration. Never included by the
// program.
#pragma once

#include "winapi.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dev {

// ---------------------------------------------------------------- geometry

// One terminal cell stands for this many pixels of the handheld's screen.
constexpr int kCellWidth = 6;
constexpr int kCellHeight = 13;
// The navigation bar is the top row; the menu bar takes the bottom two rows
// (26 pixels, the height the program subtracts for it).
constexpr int kNavBarRows = 1;
constexpr int kMenuBarRows = 2;

inline int pxToCol(int x) { return x >= 0 ? x / kCellWidth : -((-x + kCellWidth - 1) / kCellWidth); }
inline int pxToRow(int y) { return y >= 0 ? y / kCellHeight : -((-y + kCellHeight - 1) / kCellHeight); }
// A column width in pixels as a width in cells; 0 or 1 pixel is hidden.
inline int widthToCols(int px) { return px <= 1 ? 0 : (px + kCellWidth / 2) / kCellWidth; }
// The pixel at the middle of a cell, which is where a tap on it lands.
inline int colToPx(int col) { return col * kCellWidth + kCellWidth / 2; }
inline int rowToPx(int row) { return row * kCellHeight + kCellHeight / 2; }

// ---------------------------------------------------------------- screen

constexpr uint32_t kDefaultColor = 0xFF000000u;  // the terminal's own colour

enum Attr : uint8_t {
    AttrNone = 0,
    AttrBold = 1,
    AttrReverse = 2,
    AttrUnderline = 4,
    AttrDim = 8,
};

// Colours are COLORREF values (0x00BBGGRR) or kDefaultColor.
struct Style {
    uint32_t fg = kDefaultColor;
    uint32_t bg = kDefaultColor;
    uint8_t attr = AttrNone;
    bool operator==(const Style&) const = default;
};

struct Cell {
    char32_t ch = U' ';
    Style style;
    bool operator==(const Cell&) const = default;
};

struct CellRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    CellRect intersect(const CellRect& o) const;
    bool empty() const { return w <= 0 || h <= 0; }
};

// The grid every window paints into; backends only show it. A frame is
// composed from scratch, so a row counts as damaged only when it differs
// from what the last present showed, not when it was merely repainted.
class Screen {
public:
    void resize(int cols, int rows);
    int cols() const { return cols_; }
    int rows() const { return rows_; }
    const Cell& at(int x, int y) const { return cells_[size_t(y) * size_t(cols_) + size_t(x)]; }
    void put(int x, int y, char32_t ch, Style style)
    {
        if (x < 0 || y < 0 || x >= cols_ || y >= rows_)
            return;
        cells_[size_t(y) * size_t(cols_) + size_t(x)] = Cell{ch, style};
    }
    // Every cell of r, which lies within the screen.
    void fill(const CellRect& r, const Cell& cell);
    void clear();
    bool damaged(int y) const;
    // What is in the grid now is what the backend shows.
    void clearDamage();
    // Where the text cursor of the focused field is, if one shows.
    void setCursor(int x, int y)
    {
        cursorX_ = x;
        cursorY_ = y;
        cursorShown_ = true;
    }
    void hideCursor() { cursorShown_ = false; }
    bool cursorShown() const { return cursorShown_; }
    int cursorX() const { return cursorX_; }
    int cursorY() const { return cursorY_; }
    // The screen as UTF-8 text, one line per row, trailing blanks kept.
    std::string text() const;
    std::string rowText(int y) const;

private:
    int cols_ = 0, rows_ = 0;
    int cursorX_ = 0, cursorY_ = 0;
    bool cursorShown_ = false;
    std::vector<Cell> cells_;
    std::vector<Cell> shown_;  // as last presented; empty: nothing shown yet
};

// A clipped drawing surface in the cell coordinates of one window.
class Canvas {
public:
    Canvas(Screen& screen, int originX, int originY, CellRect clip);
    int width() const { return width_; }
    int height() const { return height_; }
    void setSize(int w, int h)
    {
        width_ = w;
        height_ = h;
    }
    void put(int x, int y, char32_t ch, Style style);
    // Writes text from (x, y), at most maxWidth cells (-1: to the clip edge).
    // Returns the number of cells written.
    int text(int x, int y, std::u16string_view text, Style style, int maxWidth = -1);
    int text(int x, int y, std::string_view utf8, Style style, int maxWidth = -1);
    void fill(int x, int y, int w, int h, Style style, char32_t ch = U' ');
    // Puts the terminal's text cursor on a cell, when that cell is visible.
    void placeCursor(int x, int y);
    // A box frame, single line, in Unicode or ASCII as the terminal allows.
    void frame(int x, int y, int w, int h, Style style);
    Canvas sub(int x, int y, int w, int h) const;

private:
    Screen& screen_;
    int ox_, oy_;
    CellRect clip_;
    int width_ = 0, height_ = 0;
};

// Whether the terminal shows Unicode glyphs and colours; the headless
// backend follows the same switches so tests see what a person sees.
struct Capabilities {
    bool unicode = true;
    bool color = true;
};
Capabilities& caps();

// Glyph of a frame piece or a mark, chosen for the capabilities.
const char* glyph(std::string_view name);

// ---------------------------------------------------------------- backend

enum class EventKind { None, Key, Mouse, Resize, Quit, Wake };

// Key codes: a Unicode character, or one of these for keys without one.
enum Key : int32_t {
    KeyEnter = 0x110000,
    KeyEscape,
    KeyTab,
    KeyBackTab,
    KeyBackspace,
    KeyDelete,
    KeyInsert,
    KeyUp,
    KeyDown,
    KeyLeft,
    KeyRight,
    KeyHome,
    KeyEnd,
    KeyPageUp,
    KeyPageDown,
    KeyF1,
    KeyF2,
    KeyF3,
    KeyF4,
    KeyF5,
    KeyF6,
    KeyF7,
    KeyF8,
    KeyF9,
    KeyF10,
    KeyF11,
    KeyF12,
};

enum Modifier : uint8_t { ModNone = 0, ModShift = 1, ModCtrl = 2, ModAlt = 4 };

struct Event {
    EventKind kind = EventKind::None;
    int32_t key = 0;    // Key: a character or a Key code
    uint8_t mods = 0;   // Key: Modifier bits
    int x = 0, y = 0;   // Mouse: cell; Resize: new size in cells
    bool press = true;  // Mouse: press or release
    int wheel = 0;      // Mouse: notches of the wheel, -1 up, 1 down; 0 for the button
};

// What shows the screen and delivers input. A do-nothing default exists so
// the device works before any terminal does.
class Backend {
public:
    virtual ~Backend() = default;
    virtual void size(int& cols, int& rows)
    {
        cols = 80;
        rows = 24;
    }
    virtual void present(Screen&) {}
    // Waits for the next input event. timeoutMs < 0 waits without limit; the
    // device clock's time until the next timer is due otherwise. Returns an
    // event of kind None on time-out.
    virtual Event wait(int timeoutMs) = 0;
    // Whether the device clock is driven by the backend (tests) rather than
    // the real clock.
    virtual bool virtualClock() const { return false; }
    // The input that arrives while the device waits on the network, within
    // timeoutMs (0: only what is there already), else an event of kind None.
    // The program is busy meanwhile, not idle: its messages are not
    // dispatched (the headless backend answers no input request). The
    // default has no input.
    virtual Event poll(int timeoutMs)
    {
        (void)timeoutMs;
        return {};
    }
    // Called when a message box is on the screen, just before its modal
    // loop runs. A scripted backend answers it as a person would, with what
    // it returns: IDOK for Enter, IDCANCEL for Esc (which a box without
    // Cancel takes as OK). The box's loop reads that key as its first
    // input, after what is due beneath it and before anything the backend
    // delivers. 0, the default, leaves the box waiting for input.
    virtual int messageBoxShown(HWND box, LPCWSTR text, LPCWSTR caption, UINT type)
    {
        (void)box;
        (void)text;
        (void)caption;
        (void)type;
        return 0;
    }
    // Called when the device has something for the outside to see (for the
    // headless log of launched programs and message boxes).
    virtual void note(std::string_view kind, std::string_view text)
    {
        (void)kind;
        (void)text;
    }
    // Gives the terminal up to a program that runs on it in the foreground
    // (a browser in the terminal, the job being suspended), restoring it as
    // the shell had it, and returns its descriptor for that program; -1
    // when there is no terminal to give. resume() takes it back and shows
    // the whole screen again at the next present.
    virtual int suspend() { return -1; }
    virtual void resume() {}
};

Backend& backend();
void setBackend(std::unique_ptr<Backend> b);

// ---------------------------------------------------------------- clock

// Two clocks: the local wall clock for dates and the title, which the user
// or the network may step; and the monotonic clock that timers and tick
// counts run on, which only moves forward.
// Milliseconds since the Unix epoch, in local time as the device sees it.
int64_t clockNow();
// Milliseconds on the monotonic clock (an arbitrary origin).
int64_t clockTicks();
void clockAdvance(int64_t ms);        // virtual clock only: time passes on both
void clockSet(int64_t localEpochMs);  // virtual clock only: the wall clock is stepped
int64_t clockStart();                 // the monotonic clock at the start
SYSTEMTIME toSystemTime(int64_t localEpochMs);

// ---------------------------------------------------------------- configuration

struct Config {
    std::string deviceDir;    // the device's file system root
    std::string quoteServer;  // host:port, "direct", or empty before start
    std::string programDir;   // where zeb and zeb-quoted live
};
Config& config();

// UTF conversions used across the device.
std::string toUtf8(std::u16string_view s);
std::u16string fromUtf8(std::string_view s);
// Appends one code point as UTF-8, whatever it is: a lone surrogate too.
void appendUtf8(std::string& out, char32_t c);

// ---------------------------------------------------------------- controls

enum class DialogKeys;  // defined below

class Control {
public:
    virtual ~Control() = default;
    // Draws the control into a canvas the size of its window.
    virtual void paint(HWND hwnd, Canvas& canvas) = 0;
    // Whether Tab stops on it and a tap gives it the keyboard focus.
    virtual bool takesFocus(HWND) const { return true; }
    // For the test driver: the control's state as text ("check 1", the
    // items of a list, ...). Empty when it has nothing beyond its text.
    virtual std::string describe(HWND) const { return {}; }
    // Which keys it keeps for itself inside a dialog rather than leaving
    // them to the dialog's keyboard handling (Tab and Esc always go to the
    // dialog).
    virtual DialogKeys dialogKeys(HWND) const { return DialogKeys{}; }  // None
};

// A label or menu text without its mnemonic marks ("&Apply" shows "Apply",
// "&&" one "&"), and the index in it of the letter to underline (-1 for
// none); drawLabel draws it at (x, y) in at most width cells and returns
// the cells written.
std::u16string labelText(std::u16string_view s, int* mnemonic);
int drawLabel(Canvas& c, int x, int y, std::u16string_view text, int mnemonic, Style style, int width);

// Menus: whether a handle is a menu not yet destroyed, and a popup run in
// its own modal loop at a screen cell, and how it ended, for the menu bar,
// which moves between its popups.
bool isLiveMenu(HMENU menu);
enum class PopupEnd { Chosen, Cancelled, NavLeft, NavRight, TapOutside };
struct PopupOutcome {
    PopupEnd end = PopupEnd::Cancelled;
    UINT command = 0;
    int tapCol = 0, tapRow = 0;  // screen cell of a tap outside
};
PopupOutcome runPopup(HMENU menu, int col, int row, HWND owner, bool upwards, bool navigable);

// Registers the device's own window classes (list view, edit, button,
// static, combo box, date picker, up-down, dialog, menu bar, popup menu,
// message box). Each control file provides its register function.
void registerBuiltinClasses();
void registerListViewClass();
void registerEditClass();
void registerButtonClass();
void registerStaticClass();
void registerComboBoxClass();
void registerDatePickerClass();
void registerUpDownClass();
void registerDialogClass();
void registerMenuClasses();
void registerMessageBoxClass();

// ---------------------------------------------------------------- windows

struct WindowClass {
    std::u16string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HICON icon = nullptr;
    HBRUSH background = nullptr;
    bool builtin = false;
};

WindowClass* findClass(std::u16string_view name);  // case-insensitive
ATOM registerClass(const WindowClass& cls);

// Whether a key event goes to the window in focus, and how a dialog
// treats it.
enum class DialogKeys { None, WantsArrows, WantsEnter, WantsAll };

}  // namespace dev

// The record behind a window handle.
struct HWND__ {
    dev::WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    std::u16string text;
    std::u16string navText;  // navigation-bar title set by SHSetNavBarText
    bool hasNavText = false;
    HWND parent = nullptr;  // for a child
    HWND owner = nullptr;   // for an owned top-level window
    std::vector<HWND> children;
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    RECT rect{};  // pixels, relative to the parent's client area
    LONG_PTR userData = 0;
    bool enabled = true;
    bool visible = false;
    bool destroyed = false;
    bool needsPaint = false;
    int busy = 0;  // calls of its procedure in progress
    HINSTANCE instance = nullptr;
    std::unique_ptr<dev::Control> control;

    // Dialogs.
    DLGPROC dlgProc = nullptr;
    LONG_PTR msgResult = 0;
    LONG_PTR dlgUser = 0;
    bool isDialog = false;
    bool dialogEnded = false;
    INT_PTR dialogResult = 0;
    bool fullScreen = false;
    bool doneButton = false;  // caption carries [Done], which sends IDOK
    HWND lastFocus = nullptr;
    // Popups, message boxes and the menu bar leave the navigation bar to
    // the window beneath them.
    bool navBarSkip = false;
    // Distance of a top-level window's right and bottom edges from the
    // screen's, kept across a resize of the terminal.
    int gapRight = 0, gapBottom = 0;

    // A dialog larger than the screen: its size from the template (cells),
    // how far its controls are scrolled (cells), how many rows its pinned
    // buttons are lifted to stay on the screen, and whether the screen is
    // too small to show it at all.
    int fullCols = 0, fullRows = 0;
    int scrollX = 0, scrollY = 0;
    int pinLift = 0;
    bool tooSmall = false;
    // A dialog's push button of the bottom row, kept on the screen while
    // the other controls scroll.
    bool pinned = false;
};

namespace dev {

// Procedure call with the busy count kept, so a window destroyed inside its
// own procedure is freed only after the call returns.
LRESULT callProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool isLive(HWND hwnd);

// Top-level windows, bottom to top.
const std::vector<HWND>& topLevelWindows();
void bringToTop(HWND hwnd);
HWND mainWindow();  // the first top-level window the program created

// Screen position of a window's client area, in pixels and cells (a
// dialog's scrolling included).
POINT clientOriginPx(HWND hwnd);
CellRect windowCells(HWND hwnd);  // in screen cells

// The screen cells where a dialog shows one of its controls: inside its
// frame, and for a control that scrolls, outside the row of the pinned
// buttons. Painting and taps both keep to it.
CellRect dialogChildClip(HWND dialog, HWND child);
// Scrolls the dialog that holds a window, when it is larger than the
// screen, so that its focused control shows.
void dialogFollowFocus(HWND hwnd);
// The smallest screen a dialog larger than the screen is shown on.
constexpr int kMinDialogCols = 40;
constexpr int kMinDialogRows = 12;

// Turns a backend event into messages (keys to the focus, taps to the
// window under them) the way the message loop does.
void deliver(const Event& e);

// Marks the screen as needing a new composition.
void invalidate();
// Composes every window into the screen and hands it to the backend.
void present();
Screen& screen();

// The keyboard focus and the window that captures the mouse.
HWND focusWindow();
void setFocusWindow(HWND hwnd);
void setCapture(HWND hwnd);
HWND captureWindow();
POINT lastTapPx();

// Modal loops: runs messages until done() is true or WM_QUIT arrives (which
// is re-posted for the outer loop). The owner is disabled meanwhile.
void runModalLoop(HWND modal, HWND owner, const std::function<bool()>& done);
// A popup that takes the keyboard and the mouse (a message box, a popup
// menu): shown on top and run modal until done, then destroyed, giving the
// focus and the capture back to the windows that had them before.
void runPopupWindow(HWND popup, HWND owner, HWND prevFocus, HWND prevCapture, const bool& done);
int modalDepth();

// The shell's menu bar of a window and its popups.
HWND menuBarOf(HWND owner);
// Called by the input layer for F10 and by a tap on the bar.
void activateMenuBar(HWND bar, int button, bool open);

// Runs a popup menu at a screen point in cells; returns the chosen command
// or 0. Used by TrackPopupMenuEx and the menu bar.
UINT trackPopup(HMENU menu, int col, int row, HWND owner, bool upwards);

// Menus behind HMENU.
struct MenuItem {
    std::u16string text;
    UINT id = 0;
    UINT flags = 0;
    HMENU popup = nullptr;
};
}  // namespace dev

struct HMENU__ {
    std::vector<dev::MenuItem> items;
    bool destroyed = false;
    bool owned = false;  // a popup of another menu, destroyed with it
};

namespace dev {
HMENU buildMenu(const MENUTEMPLATEW* tmpl);

// Resources of a module.
const void* findResource(HINSTANCE instance, LPCWSTR type, UINT id);

// Icons behind HICON.
}  // namespace dev

struct HICON__ {
    const ICONTEMPLATE* tmpl = nullptr;
};

struct HIMAGELIST__ {
    std::vector<const ICONTEMPLATE*> images;
};

namespace dev {
// Cells of an icon glyph as a string and its style.
void drawIcon(Canvas& canvas, int x, int y, const ICONTEMPLATE* icon, Style base);

// The key list that F1 shows: its rows (a place and its keys, UTF-8), the
// request F1 makes, and its showing when the message loop is next idle.
struct KeyRow {
    const char* where;
    const char* keys;
};
std::span<const KeyRow> keyRows();
void requestKeyList();
bool keyListOpen();
// Returns whether it showed the list.
bool showWantedKeyList();

// The state of the input panel (it takes no room in the terminal).
DWORD sipFlags();

// The headless test script's hook for message boxes and launched programs.
void noteEvent(std::string_view kind, std::string_view text);

// Shows the diagnostics told to the user that are still waiting, each in a
// message box; the message loop calls it when it has nothing else to do.
// Returns whether it showed any.
bool showWaitingNotices();
// Told by MessageBoxW around each box it shows.
void messageBoxOpened();
void messageBoxClosed();
// The key a message box that is open is to read as its answer (the
// backend's, queued when it showed), the top box's first; false when none
// is queued. Read by the message loop before it waits on the backend.
bool takeBoxAnswer(Event& e);

// The text the navigation bar shows, and its caption button ("" if none).
std::u16string navBarTitle();
std::string navBarButton();
// A note of the device at the right of the navigation bar, in place of the
// caption button, while it waits on the network ("" for none); and whether
// a screen cell lies on the note as last shown.
void setNavBarNote(std::u16string_view note);
bool onNavBarNote(int col, int row);
// A notice of the device in the same place, shown until the next key or
// tap (a browser that could not start).
void showNavBarNotice(std::u16string_view note);

// Windows of this process by class (case-insensitive) and title (exact);
// either may be null to match any.
HWND findLocalWindow(LPCWSTR className, LPCWSTR title);
// Async-signal-safe: another start of zeb on this device asked this one to
// come to the front.
void onForegroundRequest();

// Device start and end, called by main().
int runProgram(int argc, char** argv);
}  // namespace dev
