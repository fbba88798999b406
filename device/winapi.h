// The handheld's system interfaces as the program sees them: types,
// constants and calls of the core library, the shell, the common controls
// and the internet library. The program includes this header and nothing of
// the device's insides; the device implements every call declared here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <cwchar>  // before our WCHAR overloads, so std::wcstol and friends stay the C ones

// ---------------------------------------------------------------- types

typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* PWSTR;
typedef const char* LPCSTR;
// A plain int, not a C++ bool: test it against zero, since a true result need not equal TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// Fixed at 32 bits on purpose of layout and wraparound: on a 64-bit Unix host a C long has 64
// bits.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int INT;
typedef short SHORT;
// The message parameters and the result are as wide as a pointer, so a message can carry the
// address of a structure on a 64-bit host too.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef DWORD COLORREF;
typedef WORD ATOM;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;

#ifndef TRUE
// Both names hang on this one guard: a header that defines TRUE earlier has to define FALSE as
// well.
#define TRUE 1
#define FALSE 0
#endif
#ifndef NULL
#define NULL nullptr
#endif

#define WINAPI
#define CALLBACK
#define APIENTRY

// Handles are opaque; the device defines what is behind them.
struct HWND__;
// These tags exist only to make the handle types differ: the compiler then refuses an HMENU where
// an HWND is wanted, which it could not do with void pointers.
struct HMENU__;
struct HINSTANCE__;
struct HICON__;
struct HIMAGELIST__;
struct HKEY__;
struct HACCEL__;
struct HRSRC__;
typedef HWND__* HWND;
typedef HMENU__* HMENU;
typedef HINSTANCE__* HINSTANCE;
// The same type as HINSTANCE, so the two pass for each other without a cast.
typedef HINSTANCE HMODULE;
typedef HICON__* HICON;
typedef HIMAGELIST__* HIMAGELIST;
typedef HKEY__* HKEY;
typedef HACCEL__* HACCEL;
typedef HRSRC__* HRSRC;
// The handles declared as void pointers are not told apart by the compiler. An HICON goes into a
// HANDLE silently, but the way back, as with the result of LoadImageW, needs a cast.
typedef void* HANDLE;
typedef void* HGLOBAL;
typedef void* HLOCAL;
typedef void* HGDIOBJ;
typedef void* HBRUSH;
typedef void* HCURSOR;
typedef void* HDC;
typedef void* HINTERNET;
typedef HKEY* PHKEY;
typedef uintptr_t ULONG_PTR;
typedef LONG LSTATUS;
typedef DWORD REGSAM;

// The low part comes first: MAKEWORD(0x34, 0x12) is 0x1234. The inner casts cut each argument to
// its width before the shift, so stray high bits or a sign cannot spill into the other half.
#define MAKEWORD(a, b) ((WORD)(((BYTE)(a)) | ((WORD)((BYTE)(b))) << 8))
// MAKELONG(0x5678, 0x1234) is 0x12345678. A high word of 0x8000 or more makes the result negative.
#define MAKELONG(a, b) ((LONG)(((WORD)(a)) | ((DWORD)((WORD)(b))) << 16))
// The result is unsigned. A coordinate that may be negative has to be cast to short first: 0xFFFF
// reads as 65535 here, not as -1.
#define LOWORD(l) ((WORD)((DWORD_PTR)(l)&0xffff))
#define HIWORD(l) ((WORD)(((DWORD_PTR)(l) >> 16) & 0xffff))
// The DWORD cast in the middle stops sign extension: MAKELONG(0, 0x8000) is negative, yet the
// 64-bit parameter becomes 0x80000000 with its upper half clear.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
// Red sits in the lowest byte: RGB(0x11, 0x22, 0x33) is 0x00332211, the reverse of the usual web
// notation.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
// Hides a 16-bit number in a pointer, so that one parameter takes either a name or a number. Such
// a pointer must never be read through; test it with IS_INTRESOURCE first.
#define MAKEINTRESOURCEW(i) ((LPWSTR)((UINT_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
// Holds when nothing is set above the low 16 bits, so a null pointer also counts as a number,
// zero.
#define IS_INTRESOURCE(p) ((((UINT_PTR)(p)) >> 16) == 0)

// By the Windows convention right and bottom lie one past the last column and row, so the width is
// right - left and an empty rectangle has equal edges.
struct RECT {
    LONG left, top, right, bottom;
};
typedef RECT* LPRECT;
struct POINT {
    LONG x, y;
};
typedef POINT* LPPOINT;

// The day of the week stands between month and day, which matters to positional initializers: 1
// May 2024, a Wednesday, starts {2024, 5, 3, 1}. Months count from 1, weekdays from Sunday as 0.
struct SYSTEMTIME {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// Unlike a WNDPROC this returns only whether the message was handled. By the Windows convention a
// real result goes into the DWL_MSGRESULT slot.
typedef BOOL (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

// The geometry runs cy, cx, y, x, the reverse of the CreateWindowExW parameters, so fill or read
// it by name. The last argument of that call arrives in lpCreateParams.
struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy, cx, y, x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

// Filled by BeginPaint and handed back unchanged to EndPaint; the two calls belong in pairs within
// one WM_PAINT.
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// Holds nothing but its own size here, so code that sets a window title or standard handles in it
// does not compile.
struct STARTUPINFOW {
    DWORD cb;
};
typedef STARTUPINFOW* LPSTARTUPINFOW;
struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;

// ---------------------------------------------------------------- resources
//
// Resources are C++ tables that the program links in as `AppResources`; the
// resource calls look them up by type and number.

#define RT_ICON MAKEINTRESOURCEW(3)
// Resource types are numbers in pointer form, because the type parameter is an LPCWSTR. Compare
// them as pointers: wcscmp on RT_DIALOG would read memory at address 5.
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_SHMENUBAR MAKEINTRESOURCEW(240)

// One control of a dialog template. Positions and sizes are in dialog units
// (a quarter of a character cell across, an eighth down).
struct DLGITEMTEMPLATEW {
    LPCWSTR className;  // "BUTTON", "EDIT", "STATIC", "COMBOBOX", "SysDateTimePick32", ...
    LPCWSTR text;
    int id;  // -1 for a static text that is never addressed
    DWORD style;
    DWORD exStyle;
    // In the units above, an x of 40 lies 10 cells across and a y of 16 lies 2 rows down.
    short x, y, cx, cy;
};

struct DLGTEMPLATEW {
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;
    LPCWSTR caption;
    LPCWSTR fontName;
    WORD pointSize;
    // The table has no end marker, so itemCount must change whenever a control is added or
    // removed.
    const DLGITEMTEMPLATEW* items;
    int itemCount;
};
typedef const DLGTEMPLATEW* LPCDLGTEMPLATEW;

// One item of a menu template; a popup carries its own items.
struct MENUITEMTEMPLATEW {
    LPCWSTR text;  // null for a separator
    UINT id;
    UINT flags;  // MF_SEPARATOR, MF_CHECKED, MF_GRAYED, MF_POPUP
    // The type refers to itself, so menus can nest to any depth; popupCount gives the length of
    // this inner table.
    const MENUITEMTEMPLATEW* popup;
    int popupCount;
};
struct MENUTEMPLATEW {
    const MENUITEMTEMPLATEW* items;
    int itemCount;
};

// One button of a menu-bar description.
struct SHMENUBARBUTTON {
    int command;
    int stringId;
    BYTE style;      // TBSTYLE_BUTTON or TBSTYLE_DROPDOWN, with TBSTYLE_AUTOSIZE
    int popupIndex;  // popup of the bar's menu that the button opens, -1 for none
};
struct SHMENUBARTEMPLATE {
    UINT menuId;
    const SHMENUBARBUTTON* buttons;
    int buttonCount;
};

// With FVIRTKEY in fVirt the key is a VK_ code, without it a character. Ctrl+F1 is written as
// FVIRTKEY | FCONTROL, which is 0x09, with VK_F1.
struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};
struct ACCELTABLE {
    const ACCEL* entries;
    int count;
};

// An icon is drawn as one character cell.
struct ICONTEMPLATE {
    // A narrow string, unlike the WCHAR texts of the other templates, so it is written without the
    // u prefix.
    const char* glyph;  // UTF-8 glyph for a UTF-8 terminal
    const char* ascii;  // its ASCII stand-in
    COLORREF color;
};

struct RESOURCEENTRY {
    LPCWSTR type;
    UINT id;
    // The pointer has lost its type, so the compiler cannot check it against the type field: an
    // entry marked RT_MENU that points at a dialog template would be read as a menu.
    const void* data;  // LPCWSTR for RT_STRING, the matching template otherwise
};
struct RESOURCEMODULE {
    const RESOURCEENTRY* entries;
    int count;
};

// Defined by the program (its resources/).
extern const RESOURCEMODULE AppResources;

// The program's entry point, called by the device.
int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nShowCmd);

// ---------------------------------------------------------------- messages

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
// By the Windows convention this one ends the message loop: GetMessageW returns zero when it takes
// it from the queue, and it reaches no window procedure.
#define WM_QUIT 0x0012
#define WM_SETTINGCHANGE 0x001A
// lParam points at an NMHDR, which may be the head of a larger structure; look at its code before
// casting further.
#define WM_NOTIFY 0x004E
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
// LOWORD of wParam is the control or menu id and HIWORD the notification code. A menu choice has
// code 0, the same as BN_CLICKED; lParam, the control's window, tells them apart.
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
// The turn is the signed high word of wParam, in steps of WHEEL_DELTA. It needs a cast to short:
// one notch back is 0xFF88, which is -120.
#define WM_MOUSEWHEEL 0x020A
#define WHEEL_DELTA 120
// Numbers from here up belong to the window class that receives them, so they mean something only
// when sent to the right kind of window. SHCMBM_GETSUBMENU and the UDM_ messages below are built
// on it.
#define WM_USER 0x0400

#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

#define SIZE_RESTORED 0

#define IDOK 1
#define IDCANCEL 2

// Virtual keys.
#define VK_BACK 0x08
// These codes come with WM_KEYDOWN and WM_KEYUP, not with WM_CHAR, and the two sets overlap:
// VK_DELETE is 0x2E, which as a character is a full stop, and VK_LEFT is 0x25, a percent sign.
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
// The Alt key, by its Windows name.
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define VK_F2 0x71
// The function keys are consecutive, so F10 is VK_F1 + 9 = 0x79.
#define VK_F10 0x79

// Accelerator flags.
#define FVIRTKEY 0x01
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

// ---------------------------------------------------------------- windows

#define CW_USEDEFAULT ((int)0x80000000)

// Zero, so it cannot be tested with a bitwise and; a window is overlapped when neither WS_POPUP
// nor WS_CHILD is set.
#define WS_OVERLAPPED 0x00000000L
// The top bit of a 32-bit style: GetWindowLongW returns a LONG, so such a style comes back
// negative. Cast it to DWORD before comparing whole values.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
// Two bits, one of which is WS_BORDER. A bordered window without a caption also gives a nonzero
// result under this mask, so compare the masked value with WS_CAPTION itself.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_SYSMENU 0x00080000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L

// Extended styles have their own word and reuse the bits of the plain ones: this has the value of
// WS_POPUP, so it must go into exStyle and never into style.
#define WS_EX_CAPTIONOKBTN 0x80000000L
#define WS_EX_NODRAG 0x40000000L

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

// Each of these switches one part of SetWindowPos off, and the matching arguments are then
// ignored: SWP_NOSIZE | SWP_NOMOVE leaves only the stacking order to change.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010

#define WHITE_BRUSH 0
#define BLACK_BRUSH 4

#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_ID (-12)
#define GWL_USERDATA (-21)
// The DWL_ slots exist on dialog windows only. This one holds the result a dialog procedure wants
// to return for a message, beside its handled or not handled.
#define DWL_MSGRESULT 0
#define DWL_USER 8

// Dialog styles.
#define DS_MODALFRAME 0x80L
#define DS_SETFONT 0x40L
#define DS_CENTER 0x0800L

// Button styles and messages.
#define BS_PUSHBUTTON 0x00000000L
// The button kinds are numbers in the low bits, not flags: BS_AUTOCHECKBOX is 3, which contains
// the bits of both BS_DEFPUSHBUTTON and BS_CHECKBOX. Mask with 0x0F and compare.
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_GROUPBOX 0x00000007L
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define BN_CLICKED 0

// Edit styles and messages.
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NUMBER 0x2000L
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_LIMITTEXT 0x00C5
// A second name for the same message, so a switch cannot have a case for each.
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EN_CHANGE 0x0300

// Static styles.
#define SS_LEFT 0x0000L
#define SS_CENTER 0x0001L
#define SS_RIGHT 0x0002L

// Combo box styles and messages.
#define CBS_DROPDOWN 0x0002L
// Contains the bit of CBS_DROPDOWN: a test for that bit alone is true for both kinds, so compare
// the two low bits together.
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_AUTOHSCROLL 0x0040L
#define CBS_SORT 0x0100L
// Also the answer of CB_GETCURSEL when nothing is selected, so check for it before using the
// result as an index.
#define CB_ERR (-1)
#define CB_LIMITTEXT 0x0141
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_FINDSTRINGEXACT 0x0158
#define CBN_SELCHANGE 1
#define CBN_EDITCHANGE 5

// ---------------------------------------------------------------- menus

#define MF_BYCOMMAND 0x00000000L
// Says that the item argument is a position counted from 0. Its counterpart MF_BYCOMMAND is zero,
// so leaving both out means an id.
#define MF_BYPOSITION 0x00000400L
#define MF_STRING 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
// Zero, like MF_STRING: it stands for the absence of MF_CHECKED and can be passed but not tested
// for.
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_POPUP 0x00000010L
#define MF_SEPARATOR 0x00000800L

#define TPM_LEFTALIGN 0x0000L
// Turns the result of TrackPopupMenuEx from success or failure into the chosen command, with 0
// when nothing was chosen.
#define TPM_RETURNCMD 0x0100L

// ---------------------------------------------------------------- message boxes

#define MB_OK 0x00000000L
// The button set is a number in the low four bits and the icon one in the next four, so one of
// each may be combined: MB_OKCANCEL | MB_ICONERROR is 0x11.
#define MB_OKCANCEL 0x00000001L
#define MB_ICONERROR 0x00000010L
#define MB_ICONINFORMATION 0x00000040L
#define MB_SETFOREGROUND 0x00010000L

// ---------------------------------------------------------------- shell

#define SHCMBM_GETSUBMENU (WM_USER + 401)
#define SHCMBF_EMPTYBAR 0x0001

#define TBSTYLE_BUTTON 0x00
#define TBSTYLE_DROPDOWN 0x08
#define TBSTYLE_AUTOSIZE 0x10

// The caller sets cbSize and the request fields; by the shell's convention the new bar's window
// comes back in hwndMB.
struct SHMENUBARINFO {
    DWORD cbSize;
    HWND hwndParent;
    DWORD dwFlags;
    UINT nToolBarId;
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;
    COLORREF clrBk;
};

// Carries state from one activation to the next, so it must outlive the single message: keep one
// per window, cleared and with cbSize set before its first use. The bit fields add up to 32 bits.
struct SHACTIVATEINFO {
    DWORD cbSize;
    HWND hwndLastFocus;
    UINT fSipUp : 1;
    UINT fSipOnDeactivation : 1;
    UINT fActive : 1;
    UINT fReserved : 29;
};

#define SHIDIF_DONEBUTTON 0x0001
#define SHIDIF_SIZEDLG 0x0002
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004
#define SHIDIF_SIPDOWN 0x0008
// Goes into dwMask and declares dwFlags valid; the SHIDIF_ bits above go into dwFlags itself.
#define SHIDIM_FLAGS 0x0001

struct SHINITDLGINFO {
    DWORD dwMask;
    HWND hDlg;
    DWORD dwFlags;
};

enum SIPSTATE { SIP_UP = 0, SIP_DOWN, SIP_FORCEDOWN, SIP_UNCHANGED, SIP_INPUTDIALOG };

#define SPI_SETSIPINFO 0xE0
#define SPI_GETSIPINFO 0xE1
#define SIPF_OFF 0x00000000
#define SIPF_ON 0x00000001
#define SIPF_DOCKED 0x00000002
#define SIPF_LOCKED 0x00000004

struct SIPINFO {
    DWORD cbSize;
    DWORD fdwFlags;
    RECT rcVisibleDesktop;
    RECT rcSipRect;
    DWORD dwImDataSize;
    void* pvImData;
};

// ---------------------------------------------------------------- common controls

#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_DATE_CLASSES 0x00000100

struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};

// Stands first in each of the larger notification structures below, which is what lets the lParam
// of WM_NOTIFY be read as an NMHDR and then cast to the full type. Keep it first.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    int code;
};
typedef NMHDR* LPNMHDR;

#define NM_CLICK (-2)
#define NM_DBLCLK (-3)
#define LVN_COLUMNCLICK (-108)

// List view.
#define LVS_ICON 0x0000
// The view kind is a number in the two low bits: LVS_LIST is 3, the bits of LVS_REPORT and
// LVS_SMALLICON together, so mask with 3 and compare.
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_NOSORTHEADER 0x8000

// List-view extras with a message of their own, LVM_SETEXTENDEDLISTVIEWSTYLE; they are not window
// styles and do not belong in the exStyle of CreateWindowExW.
#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_HEADERDRAGDROP 0x00000010
#define LVS_EX_FULLROWSELECT 0x00000020

#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1

// The LVCF_ bits in a column's mask name the fields that are filled in or asked for; a field
// without its bit is ignored. The LVIF_ bits do the same for items.
#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002

#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008

#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002

#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002

#define LVM_FIRST 0x1000
#define LVM_GETBKCOLOR (LVM_FIRST + 0)
#define LVM_SETBKCOLOR (LVM_FIRST + 1)
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
// Searches after the index in wParam, so -1 starts at the first item; the answer is -1 when no
// further item matches.
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETHEADER (LVM_FIRST + 31)
#define LVM_GETTEXTCOLOR (LVM_FIRST + 35)
#define LVM_SETTEXTCOLOR (LVM_FIRST + 36)
#define LVM_GETTEXTBKCOLOR (LVM_FIRST + 37)
#define LVM_SETTEXTBKCOLOR (LVM_FIRST + 38)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
// Changes only the bits named in stateMask. To clear a selection, put LVIS_SELECTED in stateMask
// and 0 in state.
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_SORTITEMS (LVM_FIRST + 48)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETCOLUMNORDERARRAY (LVM_FIRST + 59)
#define LVM_SETCOLUMNORDERARRAY (LVM_FIRST + 58)
#define LVM_GETITEMW (LVM_FIRST + 75)
#define LVM_SETITEMW (LVM_FIRST + 76)
#define LVM_INSERTITEMW (LVM_FIRST + 77)
#define LVM_GETCOLUMNW (LVM_FIRST + 95)
#define LVM_SETCOLUMNW (LVM_FIRST + 96)
#define LVM_INSERTCOLUMNW (LVM_FIRST + 97)
#define LVM_GETITEMTEXTW (LVM_FIRST + 115)

struct LVCOLUMNW {
    UINT mask;
    int fmt;
    int cx;
    // Works both ways: the text to set, or a buffer to fill. In the second case cchTextMax must
    // give its room in WCHAR units, not bytes.
    LPWSTR pszText;
    int cchTextMax;
    int iSubItem;
};

struct LVITEMW {
    UINT mask;
    int iItem;
    // Column 0 is the item itself; the further columns of a row count from 1.
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};

struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    // For LVN_COLUMNCLICK this is the column clicked, and iItem is -1 as no row is meant.
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};
typedef NMLISTVIEW* LPNMLISTVIEW;

// The first two arguments are the lParam values of two items, not their indexes, so each item
// needs a meaningful lParam before LVM_SORTITEMS; the third is passed on from that message.
typedef int (*PFNLVCOMPARE)(LPARAM, LPARAM, LPARAM);

// Image lists.
#define ILC_MASK 0x0001
#define ILC_COLOR 0x0000
#define ILC_COLORDDB 0x00FE

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define LR_DEFAULTCOLOR 0x0000

// Date picker.
#define DTS_SHORTDATEFORMAT 0x0000
#define DTS_UPDOWN 0x0001
#define DTS_LONGDATEFORMAT 0x0004
#define DTS_RIGHTALIGN 0x0020
// The same base as LVM_FIRST: 0x1001 is DTM_GETSYSTEMTIME to a date picker but LVM_SETBKCOLOR to a
// list view, so a message sent to the wrong control is silently taken for another.
#define DTM_FIRST 0x1000
#define DTM_GETSYSTEMTIME (DTM_FIRST + 1)
#define DTM_SETSYSTEMTIME (DTM_FIRST + 2)
#define GDT_ERROR (-1)
#define GDT_VALID 0
#define GDT_NONE 1
#define DTN_FIRST (-760)
#define DTN_DATETIMECHANGE (DTN_FIRST + 1)
struct NMDATETIMECHANGE {
    NMHDR nmhdr;
    // GDT_VALID or GDT_NONE; with the latter no date is chosen and st means nothing.
    DWORD dwFlags;
    SYSTEMTIME st;
};
typedef NMDATETIMECHANGE* LPNMDATETIMECHANGE;

// Up-down control.
#define UDS_WRAP 0x0001
#define UDS_SETBUDDYINT 0x0002
#define UDS_ALIGNRIGHT 0x0004
#define UDS_ALIGNLEFT 0x0008
#define UDS_AUTOBUDDY 0x0010
#define UDS_ARROWKEYS 0x0020
#define UDS_NOTHOUSANDS 0x0080
// Packs both limits into lParam, the upper limit in the low word and the lower one in the high
// word, so each has to fit 16 bits. UDM_SETRANGE32 takes them in separate parameters.
#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETRANGE32 (WM_USER + 111)

// Control class names.
#define WC_LISTVIEWW u"SysListView32"
#define DATETIMEPICK_CLASSW u"SysDateTimePick32"
#define UPDOWN_CLASSW u"msctls_updown32"

// ---------------------------------------------------------------- registry

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
// The root keys are fixed numbers, not addresses. The step through LONG extends the sign, giving
// 0xFFFFFFFF80000001 on a 64-bit host, so compare with the macro and not with the bare number.
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_ALL_ACCESS 0xF003F
#define KEY_READ 0x20019

// The registry calls return one of these codes directly, so zero means success there, the opposite
// of the calls that return a BOOL.
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILE_TOO_LARGE 223L
// Unlike a plain failure, this says that the data exists but the buffer was too small; a registry
// query then reports the size needed.
#define ERROR_MORE_DATA 234L
#define ERROR_MR_MID_NOT_FOUND 317L
#define ERROR_IO_DEVICE 1117L

#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000

// ---------------------------------------------------------------- files

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
// Can also be the low half of a real size of 4 GB or more, so a caller that asks for sizeHigh must
// consult GetLastError to tell the two apart.
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002

#define CREATE_NEW 1
// Empties a file that exists, whereas OPEN_ALWAYS keeps its contents; both create a missing one.
// These are numbers to choose from, not flags to combine.
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_NORMAL 0x00000080

// ---------------------------------------------------------------- memory

#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

// ---------------------------------------------------------------- internet

#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_OPEN_TYPE_PROXY 3
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_INVALID_PORT_NUMBER 0
#define INTERNET_SERVICE_HTTP 3
#define INTERNET_FLAG_RELOAD 0x80000000
#define INTERNET_FLAG_NO_CACHE_WRITE 0x04000000
#define INTERNET_FLAG_KEEP_CONNECTION 0x00400000

// ================================================================ calls

// Wide-string routines with the C library's semantics, for WCHAR.
size_t wcslen(const WCHAR* s);
// WCHAR is 16 bits wide while wchar_t has 32 on Unix hosts, so the C library's own functions
// cannot read these strings; the overloads are chosen by pointer type.
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n);
WCHAR* wcscpy(WCHAR* dst, const WCHAR* src);
// As in C, writes no terminator when src has n units or more, so the caller has to set the last
// unit itself.
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t n);
WCHAR* wcscat(WCHAR* dst, const WCHAR* src);
// Here n limits the units taken from src and the terminator comes on top, so dst needs room for
// its own text, n units and one more.
WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t n);
WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* wcsstr(const WCHAR* haystack, const WCHAR* needle);
// When end is given it receives the place where reading stopped; if that equals s, no number was
// found and the 0 returned is no value.
double wcstod(const WCHAR* s, WCHAR** end);
long wcstol(const WCHAR* s, WCHAR** end, int base);
unsigned long wcstoul(const WCHAR* s, WCHAR** end, int base);
// No size is passed, so the buffer must fit the worst case: in radix 10 that is -2147483648, 12
// units with the terminator.
WCHAR* _itow(int value, WCHAR* buffer, int radix);
int _wtoi(const WCHAR* s);
// Formats %d %i %u %ld %lu %x %c %s %f (with flags, width and precision) and
// %%, where %s takes a WCHAR text. Returns the number of units written.
int wsprintfW(WCHAR* buffer, const WCHAR* format, ...);
// Bounded by count, in WCHAR units, whereas wsprintfW above has to trust that the buffer is large
// enough.
int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);

// Errors.
DWORD GetLastError();
// There is a single current error, so read it with GetLastError right after the call that failed,
// before another call replaces it.
void SetLastError(DWORD error);
// The text of a system error code, from the system (FORMAT_MESSAGE_FROM_SYSTEM)
// without inserts; the number of units written, or 0 for an unknown code
// or a buffer too small.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     void* arguments);

// Strings and resources.
int LoadStringW(HINSTANCE hInstance, UINT id, LPWSTR buffer, int bufferMax);
HICON LoadIconW(HINSTANCE hInstance, LPCWSTR name);
HANDLE LoadImageW(HINSTANCE hInstance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
HACCEL LoadAcceleratorsW(HINSTANCE hInstance, LPCWSTR name);
HMENU LoadMenuW(HINSTANCE hInstance, LPCWSTR name);
// The name comes before the type, and both are LPCWSTR, so swapped arguments still compile. The
// result goes through LoadResource and then LockResource to reach the data.
HRSRC FindResourceW(HMODULE hModule, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE hModule, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
HGDIOBJ GetStockObject(int object);
BOOL DeleteObject(HGDIOBJ object);
BOOL DestroyIcon(HICON icon);

// Window classes and windows.
ATOM RegisterClassW(const WNDCLASSW* wndClass);
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menuOrId, HINSTANCE hInstance, LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);
HWND GetFocus();
HWND SetFocus(HWND hwnd);
HWND GetParent(HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int show);
BOOL UpdateWindow(HWND hwnd);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
// Gives screen coordinates, while GetClientRect gives a rectangle whose left and top are 0;
// ClientToScreen leads from one to the other.
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
BOOL GetCursorPos(LPPOINT point);
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
// bufferMax counts WCHAR units with the terminator, so text of n units needs n + 1; a longer text
// is cut.
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int bufferMax);
int GetWindowTextLengthW(HWND hwnd);
LONG GetWindowLongW(HWND hwnd, int index);
// The value is a 32-bit LONG, so a slot such as GWL_USERDATA can hold a number or an index but not
// a whole pointer on a 64-bit host.
LONG SetWindowLongW(HWND hwnd, int index, LONG value);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Messages.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Only queues the message and returns before it is handled, so lParam must not point at a local
// variable. SendMessageW waits for the window procedure and has no such limit.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
// Comes before TranslateMessage and DispatchMessageW in the loop: a nonzero result means the key
// was used up as a command, and passing it on would handle it twice. The same goes for
// IsDialogMessageW.
int TranslateAcceleratorW(HWND hwnd, HACCEL accelerators, LPMSG msg);
BOOL IsDialogMessageW(HWND dialog, LPMSG msg);
// The top bit of the short says the key is down, so a pressed key gives a negative number.
short GetKeyState(int virtualKey);
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Timers, on the device clock.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
// A timer keeps firing until it is stopped here, so a one-shot timer is killed in its own handler.
BOOL KillTimer(HWND hwnd, UINT_PTR id);
// Wraps to 0 after about 49.7 days. Subtract two readings as DWORD and compare the difference: 5 -
// 0xFFFFFFFB is 10, as it should be.
DWORD GetTickCount();
void GetLocalTime(LPSYSTEMTIME time);
void GetSystemTime(LPSYSTEMTIME time);

// Dialogs.
INT_PTR DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC dialogProc,
                                LPARAM initParam);
INT_PTR DialogBoxParamW(HINSTANCE hInstance, LPCWSTR templateName, HWND owner, DLGPROC dialogProc, LPARAM initParam);
// Ends the modal loop; result becomes the return value of the DialogBoxParamW call that opened the
// dialog.
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int bufferMax);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
// A field that holds no number also gives 0; only translated tells that from a typed zero. With
// isSigned set, cast the UINT result to int.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Menus.
HMENU GetSubMenu(HMENU menu, int position);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
BOOL DestroyMenu(HMENU menu);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, void* params);
int GetMenuItemCount(HMENU menu);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);

// Shell.
BOOL SHCreateMenuBar(SHMENUBARINFO* info);
BOOL SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info, DWORD flags);
BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info);
BOOL SHInitDialog(SHINITDLGINFO* info);
BOOL SHSipPreference(HWND hwnd, SIPSTATE state);
BOOL SHSipInfo(UINT action, UINT param, void* info, UINT winIni);
BOOL SHSetNavBarText(HWND hwnd, LPCWSTR text);
int CommandBar_Height(HWND commandBar);

// Common controls.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
void InitCommonControls();
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
// By the common controls' convention the same as ImageList_ReplaceIcon with index -1: both append
// and return the new image's index, or -1 on failure.
int ImageList_AddIcon(HIMAGELIST list, HICON icon);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);

// Registry.
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
// dataSize works both ways and counts bytes: the room in data on entry, the size of the value on
// return. With a null data only the size is asked for.
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, BYTE* data, LPDWORD dataSize);
// For REG_SZ the size is in bytes and takes in the terminator: the text "ab" needs 6.
LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegDeleteValueW(HKEY key, LPCWSTR valueName);
LONG RegCloseKey(HKEY key);

// Files. Paths are inside the device's file system; "/" and "\" both separate.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
// At the end of the file this succeeds with 0 bytes read, so a reading loop has to look at read
// and not only at the result.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* overlapped);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL CloseHandle(HANDLE handle);
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
BOOL DeleteFileW(LPCWSTR path);

// Local memory.
HLOCAL LocalAlloc(UINT flags, size_t bytes);
// Returns null when the memory was freed and the handle itself when it was not, the reverse of a
// BOOL.
HLOCAL LocalFree(HLOCAL memory);

// Processes.
BOOL CreateProcessW(LPCWSTR module, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInfo);

// Internet.
HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass, DWORD flags);
// Second in a chain in which each handle comes from the one before: InternetOpenW, this,
// HttpOpenRequestW, then HttpSendRequestW and InternetReadFile on the request. Close them from the
// last to the first.
HINTERNET InternetConnectW(HINTERNET internet, LPCWSTR serverName, WORD serverPort, LPCWSTR userName, LPCWSTR password,
                           DWORD service, DWORD flags, DWORD_PTR context);
HINTERNET HttpOpenRequestW(HINTERNET connection, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version, LPCWSTR referrer,
                           LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context);
BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID optional, DWORD optionalLength);
// May deliver less than was asked for, so call it repeatedly; the body is complete when it
// succeeds with 0 bytes read.
BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead, LPDWORD read);
BOOL InternetCloseHandle(HINTERNET handle);
