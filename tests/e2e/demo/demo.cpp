// The demo program: a main window that opens one dialog holding every kind
// of dialog control (edits plain, upper-case and digits-only, a check box,
// push buttons, static texts, a drop-down list, an editable sorted combo
// box, a date picker, an up-down with its buddy and a list view). OK writes
// each control's value, one "id=value" line each, for the caller to print.
#include "winapi.h"

// WinMain creates a plain main window and runs one modal dialog over it. DemoDialog fills the
// controls when the dialog opens and, on OK, has ReadValues collect them before the dialog ends.
// Text gathers in DemoOutput, whose fill level is DemoOutputLength. The ids below tie the
// template, the set-up and the reading together, and they also appear as the numbers in the
// output.
#define IDD_DEMO 100
#define IDC_NAME 101
#define IDC_SYMBOL 102
#define IDC_SHARES 103
#define IDC_REMEMBER 104
#define IDC_EXCHANGE 105
#define IDC_ACCOUNT 106
#define IDC_DATE 107
#define IDC_SPIN 108
#define IDC_MINUTES 109
#define IDC_LIST 110

#define CHILD (WS_CHILD | WS_VISIBLE)
#define LABEL (CHILD | SS_LEFT)
#define FIELD (CHILD | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL)

// Order matters here: it is the tab order, and the mnemonic in "&Name:" moves to the edit that
// follows it. UDS_AUTOBUDDY takes the control just before the up-down as its buddy, so IDC_MINUTES
// must stay directly ahead of IDC_SPIN. Labels share the id -1 because nothing addresses them.
static const DLGITEMTEMPLATEW DemoItems[] = {
    {u"STATIC", u"&Name:", -1, LABEL, 0, 4, 0, 40, 8},
    {u"EDIT", u"", IDC_NAME, FIELD, 0, 48, 0, 100, 8},
    {u"STATIC", u"Symbol:", -1, LABEL, 0, 4, 8, 40, 8},
    {u"EDIT", u"", IDC_SYMBOL, FIELD | ES_UPPERCASE, 0, 48, 8, 40, 8},
    {u"STATIC", u"Shares:", -1, LABEL, 0, 4, 16, 40, 8},
    {u"EDIT", u"", IDC_SHARES, FIELD | ES_NUMBER, 0, 48, 16, 40, 8},
    {u"BUTTON", u"&Remember me", IDC_REMEMBER, CHILD | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 4, 24, 80, 8},
    {u"STATIC", u"Exchange:", -1, LABEL, 0, 4, 40, 40, 8},
    {u"COMBOBOX", u"", IDC_EXCHANGE, CHILD | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 48, 40, 80, 8},
    {u"STATIC", u"Account:", -1, LABEL, 0, 4, 48, 40, 8},
    {u"COMBOBOX", u"", IDC_ACCOUNT, CHILD | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_SORT | CBS_AUTOHSCROLL, 0, 48,
     48, 60, 8},
    {u"STATIC", u"Date:", -1, LABEL, 0, 4, 56, 40, 8},
    {DATETIMEPICK_CLASSW, u"", IDC_DATE, CHILD | WS_TABSTOP | DTS_SHORTDATEFORMAT | DTS_RIGHTALIGN, 0, 48, 56, 48, 8},
    {u"STATIC", u"Minutes:", -1, LABEL, 0, 4, 64, 40, 8},
    {u"EDIT", u"", IDC_MINUTES, FIELD | ES_NUMBER | ES_RIGHT, 0, 48, 64, 20, 8},
    {UPDOWN_CLASSW, u"", IDC_SPIN,
     CHILD | UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_NOTHOUSANDS | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0, 68, 64, 8, 8},
    {WC_LISTVIEWW, u"", IDC_LIST, CHILD | WS_TABSTOP | WS_VSCROLL | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0,
     4, 80, 152, 48},
    {u"STATIC", u"Tab moves, Space ticks, Up and Down change, Enter is OK, Esc cancels.", -1, LABEL, 0, 4, 136, 152,
     16},
    {u"BUTTON", u"OK", IDOK, CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 20, 152, 52, 8},
    {u"BUTTON", u"&Cancel", IDCANCEL, CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 88, 152, 52, 8},
};

static const DLGTEMPLATEW DemoDialogTemplate = {
    WS_POPUP | WS_CAPTION | DS_MODALFRAME,        0, 0, 0, 160, 160, u"Every Control", u"System", 8, DemoItems,
    int(sizeof(DemoItems) / sizeof(DemoItems[0]))};

static const RESOURCEENTRY DemoResourceEntries[] = {
    {RT_DIALOG, IDD_DEMO, &DemoDialogTemplate},
    {RT_STRING, 1, u"Zeb Demo"},
};
// A const object at file scope has internal linkage by default; extern makes this table visible to
// other source files.
extern const RESOURCEMODULE AppResources = {DemoResourceEntries,
                                            int(sizeof(DemoResourceEntries) / sizeof(DemoResourceEntries[0]))};

// What OK read, in id order, for the process entry to print.
WCHAR DemoOutput[4096];
// Characters written so far, without the terminator, so the next line starts on top of the old
// terminator.
static int DemoOutputLength = 0;

static const WCHAR* DemoExchanges[] = {u"USA Major", u"Canada TSE", u"UK London", u"Germany XETRA"};
static const WCHAR* DemoAccounts[] = {u"Savings", u"ira", u"Broker"};
static const WCHAR* DemoRows[][2] = {{u"MSFT", u"27.50"}, {u"IBM", u"97.10"}, {u"BRK-B", u"3310.00"}};

// Appends one line, or drops it whole if it does not fit. Id 101 with "Bob" gives "101=Bob\n" and
// advances the length by 8.
static void AddLine(int id, const WCHAR* value)
{
    // Large enough for the callers here: 99 characters of text, a three-digit id, "=", the newline
    // and the terminator make 105.
    WCHAR line[128];
    int n = wsprintfW(line, u"%d=%s\n", id, value);
    // With >= one place stays free for the terminator, so the length never passes 4095.
    if (DemoOutputLength + n >= int(sizeof(DemoOutput) / sizeof(WCHAR)))
        return;
    wcscpy(DemoOutput + DemoOutputLength, line);
    DemoOutputLength += n;
}

static void AddItemText(HWND dialog, int id)
{
    WCHAR text[100];
    GetDlgItemTextW(dialog, id, text, 100);
    AddLine(id, text);
}

static void FillList(HWND list)
{
    LVCOLUMNW column;
    memset(&column, 0, sizeof(column));
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = LVCFMT_LEFT;
    column.cx = 60;
    column.pszText = (LPWSTR)u"Symbol";
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, (LPARAM)&column);
    // The structure is reused, so the width of 60 carries over to the second column.
    column.fmt = LVCFMT_RIGHT;
    column.pszText = (LPWSTR)u"Price";
    SendMessageW(list, LVM_INSERTCOLUMNW, 1, (LPARAM)&column);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
    for (int i = 0; i < 3; i++) {
        LVITEMW item;
        memset(&item, 0, sizeof(item));
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = (LPWSTR)DemoRows[i][0];
        SendMessageW(list, LVM_INSERTITEMW, 0, (LPARAM)&item);
        // An insert only takes the text of column 0, so the price needs a second message. It finds
        // the row by iItem, which is right because the list has no sort style and row i stays at
        // index i.
        item.iSubItem = 1;
        item.pszText = (LPWSTR)DemoRows[i][1];
        SendMessageW(list, LVM_SETITEMW, 0, (LPARAM)&item);
    }
}

static void ReadValues(HWND dialog)
{
    WCHAR text[100];
    // Starting over keeps a repeated read from appending to an earlier one.
    DemoOutputLength = 0;
    DemoOutput[0] = 0;
    AddItemText(dialog, IDC_NAME);
    AddItemText(dialog, IDC_SYMBOL);
    AddItemText(dialog, IDC_SHARES);
    _itow(int(IsDlgButtonChecked(dialog, IDC_REMEMBER)), text, 10);
    AddLine(IDC_REMEMBER, text);
    // Clears the check box's digit, so that having no selection yields an empty value, "105=".
    text[0] = 0;
    LRESULT sel = SendDlgItemMessageW(dialog, IDC_EXCHANGE, CB_GETCURSEL, 0, 0);
    // This message takes no buffer size; the names in DemoExchanges fit easily in 100 characters.
    if (sel != CB_ERR)
        SendDlgItemMessageW(dialog, IDC_EXCHANGE, CB_GETLBTEXT, WPARAM(sel), (LPARAM)text);
    AddLine(IDC_EXCHANGE, text);
    AddItemText(dialog, IDC_ACCOUNT);
    AddItemText(dialog, IDC_DATE);
    // The low word holds the position and the high word an error flag. The position comes out
    // under id 108, and the buddy's text separately under 109.
    _itow(int(SHORT(LOWORD(SendDlgItemMessageW(dialog, IDC_SPIN, UDM_GETPOS, 0, 0)))), text, 10);
    AddLine(IDC_SPIN, text);
    AddItemText(dialog, IDC_MINUTES);
    text[0] = 0;
    HWND list = GetDlgItem(dialog, IDC_LIST);
    // Starting from -1 searches from the first row. It looks for the focused row, not the selected
    // one; with none the result is -1 and the value stays empty.
    LRESULT row = SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED);
    if (row >= 0) {
        LVITEMW item;
        memset(&item, 0, sizeof(item));
        // Column 0 is the symbol, so focus on the second row gives "110=IBM".
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = 100;
        SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), (LPARAM)&item);
    }
    AddLine(IDC_LIST, text);
}

static BOOL DemoDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        for (int i = 0; i < 4; i++) {
            // The item data goes to the index the box returns, which would still match the string
            // if the box were sorted.
            LRESULT at = SendDlgItemMessageW(dialog, IDC_EXCHANGE, CB_ADDSTRING, 0, (LPARAM)DemoExchanges[i]);
            SendDlgItemMessageW(dialog, IDC_EXCHANGE, CB_SETITEMDATA, WPARAM(at), i);
        }
        SendDlgItemMessageW(dialog, IDC_EXCHANGE, CB_SETCURSEL, 0, 0);
        // CBS_SORT orders these without regard to case: Broker, ira, Savings.
        for (int i = 0; i < 3; i++)
            SendDlgItemMessageW(dialog, IDC_ACCOUNT, CB_ADDSTRING, 0, (LPARAM)DemoAccounts[i]);
        SendDlgItemMessageW(dialog, IDC_ACCOUNT, CB_LIMITTEXT, 9, 0);
        SendDlgItemMessageW(dialog, IDC_NAME, EM_LIMITTEXT, 30, 0);
        SendDlgItemMessageW(dialog, IDC_SYMBOL, EM_LIMITTEXT, 9, 0);
        SendDlgItemMessageW(dialog, IDC_SHARES, EM_LIMITTEXT, 9, 0);
        SendDlgItemMessageW(dialog, IDC_MINUTES, EM_LIMITTEXT, 3, 0);
        // The upper bound goes in the low word and the lower in the high word, giving 0 to 999, in
        // step with the three-digit limit on the edit.
        SendDlgItemMessageW(dialog, IDC_SPIN, UDM_SETRANGE, 0, MAKELPARAM(999, 0));
        FillList(GetDlgItem(dialog, IDC_LIST));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            // Must come before the dialog ends, while the controls still exist to be read.
            ReadValues(dialog);
            EndDialog(dialog, IDOK);
            return TRUE;
        // Nothing is read on this path, so DemoOutput stays empty.
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

static LRESULT DemoWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

int WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show)
{
    INITCOMMONCONTROLSEX icc;
    icc.dwSize = sizeof(icc);
    icc.dwICC = ICC_DATE_CLASSES | ICC_UPDOWN_CLASS | ICC_LISTVIEW_CLASSES;
    // Registers the date picker, up-down and list view classes, which the dialog template needs
    // before it can create those controls.
    InitCommonControlsEx(&icc);

    WNDCLASSW wc;
    memset(&wc, 0, sizeof(wc));
    wc.lpfnWndProc = DemoWindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = u"ZebDemo";
    RegisterClassW(&wc);
    HWND main = CreateWindowExW(0, u"ZebDemo", u"Zeb Demo", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, NULL, NULL, instance, NULL);
    if (!main)
        return 2;
    ShowWindow(main, show);

    // Runs its own message loop until EndDialog, so WinMain needs none.
    INT_PTR result = DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_DEMO), main, DemoDialog, 0);
    DestroyWindow(main);
    // Returns 0 for OK and 1 for Cancel or a dialog that could not be created; 2 above means there
    // was no main window.
    return result == IDOK ? 0 : 1;
}
