// What the report lists have in common: their size on the visible desktop,
// the window itself, its columns and cells, the trend icons, and the number
// comparison every comparator uses.
#include "common/views.h"
#include "exchanges/resource.h"

// The result is true only when the input panel is both on and docked; a floating panel counts as
// none. The rectangle is turned into a width and a height, so its position is lost.
BOOL VisibleDesktopBounds(int* width, int* height)
{
    SIPINFO info;
    memset(&info, 0, sizeof(info));
    // The shell checks the size of the structure, so it must be set before the call.
    info.cbSize = sizeof(SIPINFO);
    SHSipInfo(SPI_GETSIPINFO, 0, &info, 0);
    *width = info.rcVisibleDesktop.right - info.rcVisibleDesktop.left;
    *height = info.rcVisibleDesktop.bottom - info.rcVisibleDesktop.top;
    return (info.fdwFlags & SIPF_ON) && (info.fdwFlags & SIPF_DOCKED);
}

// The menu bar's 26 pixels come off only while no docked panel is up: a visible height of 268
// gives 242, and with the panel docked the height stays as it was read.
void ListViewBoundsBelowMenuBar(int* width, int* height)
{
    if (!VisibleDesktopBounds(width, height))
        *height -= MENU_BAR_HEIGHT;
}

// The main window is resized first, keeping its place and its z-order, and the list then fills it
// from 0, 0. On NULL the main window is gone too, so a caller must not go on using its handle.
HWND CreateReportListView(HWND mainWindow, int width, int height)
{
    SetWindowPos(mainWindow, NULL, 0, 0, width, height, SWP_NOZORDER | SWP_NOMOVE);
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"",
                                WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LVS_SINGLESEL | LVS_REPORT, 0, 0,
                                width, height, mainWindow, (HMENU)(UINT_PTR)LIST_VIEW_ID, AppInstance, NULL);
    if (!IsWindow(list)) {
        DestroyWindow(mainWindow);
        return NULL;
    }
    return list;
}

// The number is both the column's position and its subitem index, so SetListCell and
// ListCellNumber reach the column by that same number.
void InsertListColumn(HWND list, int number, LPCWSTR header, int width, int format)
{
    LVCOLUMNW column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = format;
    column.cx = width;
    column.pszText = (LPWSTR)header;
    column.iSubItem = number;
    SendMessageW(list, LVM_INSERTCOLUMNW, (WPARAM)number, (LPARAM)&column);
}

// The row must already be in the list: LVM_SETITEMW changes an item and never inserts one.
void SetListCell(HWND list, int row, int column, LPCWSTR text)
{
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = (LPWSTR)text;
    SendMessageW(list, LVM_SETITEMW, 0, (LPARAM)&item);
}

long ListCellNumber(HWND list, int row, int column, BOOL* isNumber)
{
    // Zeroed so that a row that does not exist leaves an empty text, which then reads as no
    // number. At most nine characters of the cell are kept.
    WCHAR text[10] = {0};
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 10;
    SendMessageW(list, LVM_GETITEMTEXTW, (WPARAM)row, (LPARAM)&item);
    WCHAR* end = NULL;
    long number = wcstol(text, &end, 10);
    *isNumber = end != text;
    return number;
}

void AttachTrendImages(HWND list)
{
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLORDDB | ILC_MASK, 1, 0);
    if (images == NULL)
        return;
    // Each icon is appended, so this order sets the image indexes: up 0, down 1, flat 2.
    static const int TrendIcons[3] = {IDI_TRENDUP, IDI_TRENDDOWN, IDI_TRENDFLAT};
    for (int i = 0; i < 3; i++) {
        HICON icon =
            (HICON)LoadImageW(AppInstance, MAKEINTRESOURCEW(TrendIcons[i]), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR);
        ImageList_ReplaceIcon(images, -1, icon);
        DeleteObject(icon);
    }
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, (LPARAM)images);
}

double NumberOfText(LPCWSTR text)
{
    double value = wcstod(text, NULL);
    // Only an infinity or a NaN less itself is not 0.
    return value - value == 0 ? value : 0;
}

// Neither number may be a NaN, which would give -1 in both orders and leave a sort without a
// consistent order; NumberOfText never returns one.
int CompareDoubles(double a, double b)
{
    if (a == b)
        return 0;
    if (a > b)
        return 1;
    return -1;
}
