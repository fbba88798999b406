// Speed Insert (dialog 133): adds a list of symbols, separated by commas or
// spaces, on one exchange to the watch list in one go.
#include "portfolio/portfolio.h"
#include "exchanges/resource.h"
#include "exchanges/exchanges.h"
#include "watchlist/quotes.h"

// The edit takes this many characters, and all of them are read: a list
// cut on reading would add a symbol other than the one shown.
#define SYMBOL_LIST_CHARACTERS 100
#define SYMBOL_LIST_UNITS (SYMBOL_LIST_CHARACTERS + 1)
// A symbol field holds at most this many characters.
#define SYMBOL_CHARACTERS 9

static BOOL SymbolListCharacter(WCHAR c) { return (c >= u',' && c <= u'{') || c == u'$' || c == u' '; }

static BOOL Separator(WCHAR c) { return c == u' ' || c == u','; }

static void OpenSpeedInsert(HWND dialog)
{
    SHSipPreference(dialog, SIP_UP);
    SendDlgItemMessageW(dialog, IDC_SPEED_SYMBOLS, EM_LIMITTEXT, SYMBOL_LIST_CHARACTERS, 0);
    FillExchangeList(dialog, IDC_SPEED_EXCHANGE);
    SetWindowTextW(dialog, u"Speed Insert");
    SendDlgItemMessageW(dialog, IDC_SPEED_EXCHANGE, CB_SETCURSEL, 0, 0);
}

// Checks the whole list before anything is added, so a refused list adds
// nothing. A symbol longer than its field is refused rather than cut,
// which would add a symbol the user did not type.
static BOOL ValidSymbolList(HWND dialog, LPCWSTR list)
{
    if (list[0] == 0) {
        MessageBoxW(dialog, u"A Stock symbol must be entered", u"Validation Error", MB_OK);
        return FALSE;
    }
    for (int i = 0; list[i] != 0; i++) {
        if (!SymbolListCharacter(list[i])) {
            MessageBoxW(dialog, u"Invalid character in symbol list", u"Validation Error", MB_OK);
            return FALSE;
        }
    }
    int run = 0;
    for (int i = 0; list[i] != 0; i++) {
        run = Separator(list[i]) ? 0 : run + 1;
        if (run > SYMBOL_CHARACTERS) {
            MessageBoxW(dialog, u"A symbol in the list is longer than 9 characters", u"Validation Error", MB_OK);
            return FALSE;
        }
    }
    return TRUE;
}

static void ConfirmSpeedInsert(HWND dialog)
{
    WCHAR list[SYMBOL_LIST_UNITS] = {0};
    GetDlgItemTextW(dialog, IDC_SPEED_SYMBOLS, list, SYMBOL_LIST_UNITS);
    if (!ValidSymbolList(dialog, list))
        return;
    WCHAR code[2] = {0};
    if (!SelectedExchangeCode(dialog, IDC_SPEED_EXCHANGE, code))
        wcscpy(code, ExchangeTable[0].Code);

    int i = 0;
    while (list[i] != 0) {
        while (Separator(list[i]))
            i++;
        WCHAR symbol[SYMBOL_CHARACTERS + 1] = {0};
        int length = 0;
        for (; list[i] != 0 && !Separator(list[i]); i++)
            if (length < SYMBOL_CHARACTERS)
                symbol[length++] = list[i];
        if (length == 0)
            break;
        if (FindQuoteRow(symbol, code) >= 0)
            continue;
        if (AddQuoteRow(symbol, code, u"*") < 0) {
            // No row may be overwritten: the rest of the list is left out.
            MessageBoxW(dialog, WatchListFullMessage, u"Information", MB_OK);
            break;
        }
    }
    EndDialog(dialog, IDOK);
}

BOOL SpeedInsertDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: OpenSpeedInsert(dialog); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: ConfirmSpeedInsert(dialog); return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        }
        break;
    }
    return FALSE;
}
