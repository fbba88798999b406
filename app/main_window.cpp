// Start-up and the main window: the single-instance test, the window class,
// the main window and its menu bar, the load of the data at creation, the
// message loop with the accelerators, the layout of the shown list, the
// shell messages, the refresh tick, the close request and shutdown.
#include "app/app.h"
#include "common/datafile.h"
#include "portfolio/portfolio.h"
#include "exchanges/resource.h"
#include "retrieval/download.h"
#include "retrieval/refresh_dialogs.h"
#include "settings/settings.h"
#include "watchlist/quotes.h"

HINSTANCE AppInstance;
HWND MainWindow;
HWND MenuBar;

// Kept by the shell's activate and setting-change helpers between calls.
static SHACTIVATEINFO ShellActivateInfo;

// The command bar the layout asks the height of: the main window has no
// child with this id, so the height is what the call gives for none.
#define COMMAND_BAR_ID 4

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nShowCmd)
{
    WCHAR className[100];
    WCHAR title[100];
    AppInstance = hInstance;
    LoadStringW(hInstance, IDS_APP_CLASS, className, 100);
    LoadStringW(hInstance, IDS_APP_TITLE, title, 100);

    // A running instance is brought to the front and nothing else is
    // touched.
    HWND running = FindWindowW(className, title);
    if (running != NULL) {
        MainWindow = running;
        SetForegroundWindow((HWND)((UINT_PTR)running | 1));
        return 0;
    }

    // Registered as "Zeb" and created as "ZEB": class names compare without
    // regard to case.
    WNDCLASSW windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = hInstance;
    windowClass.hIcon = LoadIconW(hInstance, MAKEINTRESOURCEW(IDI_ZEB));
    windowClass.hCursor = NULL;
    windowClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    windowClass.lpszMenuName = NULL;
    windowClass.lpszClassName = u"Zeb";
    if (RegisterClassW(&windowClass) == 0)
        return 0;

    MainWindow = CreateWindowExW(WS_EX_CAPTIONOKBTN, className, title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, hInstance, NULL);
    if (MainWindow == NULL)
        return 0;

    // The right and bottom edges go where the width and height would: the
    // window keeps its place and ends where the reduced rectangle ends.
    RECT rect;
    GetWindowRect(MainWindow, &rect);
    rect.bottom -= MENU_BAR_HEIGHT;
    if (MenuBar != NULL)
        MoveWindow(MainWindow, rect.left, rect.top, rect.right, rect.bottom, FALSE);

    HACCEL accelerators = LoadAcceleratorsW(hInstance, MAKEINTRESOURCEW(IDA_ZEB));
    ShowWindow(MainWindow, nShowCmd);
    UpdateWindow(MainWindow);

    MSG msg;
    msg.wParam = 0;
    while (GetMessageW(&msg, NULL, 0, 0)) {
        if (!TranslateAcceleratorW(msg.hwnd, accelerators, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return (int)msg.wParam;
}

HWND CreateMenuBar(HWND parent)
{
    SHMENUBARINFO info;
    memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    info.hwndParent = parent;
    info.dwFlags = 0;
    info.nToolBarId = IDR_MENUBAR;
    info.hInstRes = AppInstance;
    info.nBmpId = 0;
    info.cBmpImages = 0;
    if (!SHCreateMenuBar(&info)) {
        MessageBoxW(MainWindow, u"Could not create menubar", u"ERROR", MB_OK);
        return NULL;
    }
    return info.hwndMB;
}

// A quote file that is there but cannot be read (another program holds
// it, it may not be read) is never replaced by the empty table of this run.
int LoadQuotesAndSettings()
{
    BOOL firstStart = IsFirstStart();
    HANDLE file = OpenQuoteFile(FALSE);
    DWORD size = GetFileSize(file, NULL);
    if (size == INVALID_FILE_SIZE) {
        MessageBoxW(NULL, u"Could not find file size", u"Error", MB_OK);
        KeepDataFileUnloaded(QuoteFileName);
        // An open file would lock out every later save.
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        return 0;
    }
    BOOL seeded = firstStart && size == 0;
    if (seeded) {
        SeedQuoteTable();
        WriteQuoteFile(file);
        WriteQuoteColumnDefaults();
    } else if (!ReadQuoteFile(file)) {
        KeepDataFileUnloaded(QuoteFileName);
    }
    LoadProxySettings();
    if (seeded)
        CloseDataFile(file, QuoteFileCalled);
    else
        CloseHandle(file);
    return 1;
}

static HWND ShownListView()
{
    switch (ActiveView()) {
    case QuoteViewShown: return QuoteListView;
    case PortfolioViewShown: return PortfolioListView;
    default: return AccountSummaryListView;
    }
}

void CloseMainWindow()
{
    SendMessageW(MainWindow, WM_ACTIVATE, WA_INACTIVE, (LPARAM)MainWindow);
    SendMessageW(MainWindow, WM_CLOSE, 0, 0);
}

LRESULT MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        memset(&ShellActivateInfo, 0, sizeof(ShellActivateInfo));
        ShellActivateInfo.cbSize = sizeof(ShellActivateInfo);
        MenuBar = CreateMenuBar(hwnd);
        CreateDirectoryW(u"ZebData", NULL);
        LoadQuotesAndSettings();
        LoadPortfolio();
        // The first fill stamps the title of this window, which is not yet
        // known as MainWindow while it is being created.
        MainWindow = hwnd;
        QuoteListView = CreateQuoteListView(hwnd);
        if (QuoteListView != NULL)
            FillQuoteListView(QuoteListView, 0);
        return 0;

    case WM_SIZE: {
        HWND list = ShownListView();
        if (list != NULL) {
            RECT client;
            GetClientRect(hwnd, &client);
            int top = client.top + CommandBar_Height(GetDlgItem(hwnd, COMMAND_BAR_ID));
            SetWindowPos(list, NULL, client.left, top, client.right - client.left, client.bottom - top, SWP_NOZORDER);
        }
        return 0;
    }

    case WM_ACTIVATE: SHHandleWMActivate(hwnd, wParam, lParam, &ShellActivateInfo, 0); return 0;

    case WM_SETTINGCHANGE: SHHandleWMSettingChange(hwnd, wParam, lParam, &ShellActivateInfo); return 0;

    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        return 0;
    }

    case WM_TIMER:
        if (QuoteTable[0].Symbol[0] != 0)
            RefreshQuotes();
        return 0;

    case WM_NOTIFY: return OnListNotify(hwnd, wParam, (NMHDR*)lParam);

    case WM_COMMAND: return OnCommand(hwnd, LOWORD(wParam), wParam, lParam);

    case CloseRequestMessage:
        // Comes from outside; while the user is looking at the window it
        // is ignored.
        if (GetActiveWindow() != MainWindow)
            CloseMainWindow();
        return 0;

    case WM_DESTROY:
        KillTimer(hwnd, REFRESH_TIMER_ID);
        DestroyWindow(MenuBar);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
