// The stock entry dialog (110): Insert adds a lot and, when it is new on
// its exchange, the symbol to the watch list; Edit changes the row behind
// the tapped item of the quote or portfolio view and brings the matching
// row of the other table into step. Also the amount check and the
// exchange list, which Speed Insert shares.
#include "common/views.h"
#include "portfolio/portfolio.h"
#include "exchanges/resource.h"
#include "exchanges/exchanges.h"
#include "watchlist/quotes.h"

// Texts are read with room for 10 units, the date with room for 9: one
// less than each field's capacity is taken.
#define ENTRY_TEXT_UNITS 10
#define ENTRY_DATE_UNITS 9

// The row an Edit works on, read when the dialog opens. It is kept rather
// than read again on OK, because a refresh under the open dialog may put
// the list back in table order and so move another row to the tapped
// position.
enum StockEntryTarget { EditNothing, EditQuoteRow, EditLot };
static StockEntryTarget EditTarget;
static int EditRow;
// The lot an Edit from the quote view showed, the first of the row's
// symbol and exchange; -1 when it showed none. OK changes that lot, even
// when the symbol or exchange is changed: looking for a lot of the new
// ones would add a copy of it beside it.
static int ShownLot;

// The date control takes only a date it can read; a stored date it cannot
// show (such as "*") would otherwise be replaced by the control's own on
// OK. So the stored date is kept while the user leaves the control alone;
// any change of it, one to the date it already showed included, stores
// what it shows.
static BOOL KeepStoredDate;
static BOOL DateChanged;
static WCHAR StoredDate[9];

struct StockEntryFields {
    WCHAR Account[ENTRY_TEXT_UNITS];
    WCHAR Symbol[ENTRY_TEXT_UNITS];
    WCHAR Exchange[2];
    WCHAR NbrShares[ENTRY_TEXT_UNITS];
    WCHAR PricePerShare[ENTRY_TEXT_UNITS];
    WCHAR Commission[ENTRY_TEXT_UNITS];
    WCHAR TxDate[ENTRY_DATE_UNITS];
    WCHAR LastPrice[ENTRY_TEXT_UNITS];
};

static const WCHAR* const ForbiddenSymbolCharacters[31] = {
    u"!", u"@",  u"#", u"$",  u"%", u"&", u"*", u"(", u")", u"_", u"+", u"=", u".", u"{", u"}", u"[",
    u"]", u"\\", u"|", u"\"", u"'", u":", u";", u"<", u">", u",", u"?", u"/", u"`", u"~", u" ",
};

static void FillLot(PortfolioRecord* lot, const StockEntryFields* entry)
{
    COPY_FIELD(lot->Account, entry->Account);
    COPY_FIELD(lot->Symbol, entry->Symbol);
    COPY_FIELD(lot->Exchange, entry->Exchange);
    COPY_FIELD(lot->LastPrice, entry->LastPrice);
    COPY_FIELD(lot->Change, u"*");
    COPY_FIELD(lot->NbrShares, entry->NbrShares);
    COPY_FIELD(lot->PricePerShare, entry->PricePerShare);
    COPY_FIELD(lot->Commission, entry->Commission);
    COPY_FIELD(lot->TxDate, entry->TxDate);
}

// Adds the entry as a new lot; FALSE, with the message shown, when the
// portfolio is full.
static BOOL AddLot(HWND dialog, const StockEntryFields* entry)
{
    int p = AddPortfolioRow();
    if (p < 0) {
        MessageBoxW(dialog, u"Maximum Portfolio size exceeded.", u"ERROR", MB_OK);
        return FALSE;
    }
    FillLot(&PortfolioTable[p], entry);
    return TRUE;
}

static void SetQuoteFromEntry(QuoteRecord* quote, const StockEntryFields* entry)
{
    COPY_FIELD(quote->Symbol, entry->Symbol);
    COPY_FIELD(quote->Exchange, entry->Exchange);
    COPY_FIELD(quote->LastPrice, entry->LastPrice);
}

void FillExchangeList(HWND dialog, int id)
{
    for (int i = 0; i < EXCHANGE_COUNT; i++) {
        LRESULT index = SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, (LPARAM)ExchangeTable[i].Name);
        SendDlgItemMessageW(dialog, id, CB_SETITEMDATA, (WPARAM)index, (LPARAM)i);
    }
}

BOOL SelectedExchangeCode(HWND dialog, int id, LPWSTR code)
{
    LRESULT index = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR)
        return FALSE;
    LRESULT entry = SendDlgItemMessageW(dialog, id, CB_GETITEMDATA, (WPARAM)index, 0);
    if (entry < 0 || entry >= EXCHANGE_COUNT)
        return FALSE;
    wcscpy(code, ExchangeTable[entry].Code);
    return TRUE;
}

// Shows a lot's account, amounts and date; the symbol and the last price
// are the caller's.
static void ShowLotFields(HWND dialog, const PortfolioRecord* lot)
{
    SetDlgItemTextW(dialog, IDC_ACCOUNT, lot->Account);
    SetDlgItemTextW(dialog, IDC_NBRSHARES, lot->NbrShares);
    SetDlgItemTextW(dialog, IDC_PRICEPERSHARE, lot->PricePerShare);
    SetDlgItemTextW(dialog, IDC_COMMISSION, lot->Commission);
    SetDlgItemTextW(dialog, IDC_TXDATE, lot->TxDate);
    COPY_FIELD(StoredDate, lot->TxDate);
    KeepStoredDate = TRUE;
}

static void OpenStockEntry(HWND dialog)
{
    SHSipPreference(dialog, SIP_UP);
    static const int LimitedEdits[5] = {IDC_SYMBOL, IDC_NBRSHARES, IDC_PRICEPERSHARE, IDC_COMMISSION, IDC_LASTPRICE};
    for (int i = 0; i < 5; i++)
        SendDlgItemMessageW(dialog, LimitedEdits[i], EM_LIMITTEXT, 9, 0);
    SendDlgItemMessageW(dialog, IDC_ACCOUNT, CB_LIMITTEXT, 9, 0);

    int lots = LotCount();
    int accounts = 0;
    for (int p = 0; p < lots; p++) {
        BOOL seen = FALSE;
        for (int j = 0; j < p && !seen; j++)
            seen = wcscmp(PortfolioTable[j].Account, PortfolioTable[p].Account) == 0;
        if (seen)
            continue;
        LRESULT index = SendDlgItemMessageW(dialog, IDC_ACCOUNT, CB_ADDSTRING, 0, (LPARAM)PortfolioTable[p].Account);
        SendDlgItemMessageW(dialog, IDC_ACCOUNT, CB_SETITEMDATA, (WPARAM)index, (LPARAM)accounts);
        accounts++;
    }
    FillExchangeList(dialog, IDC_EXCHANGE);

    EditTarget = EditNothing;
    EditRow = -1;
    ShownLot = -1;
    KeepStoredDate = FALSE;
    DateChanged = FALSE;
    if (!EditMode) {
        SetWindowTextW(dialog, u"Insert");
        SendDlgItemMessageW(dialog, IDC_EXCHANGE, CB_SETCURSEL, 0, 0);
        SYSTEMTIME now;
        GetLocalTime(&now);
        SendDlgItemMessageW(dialog, IDC_TXDATE, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&now);
        return;
    }

    SetWindowTextW(dialog, u"Edit");
    if (ActiveView() == QuoteViewShown) {
        int q = ListItemTableRow(QuoteListView, FocusedRow, QuoteIndexColumn, QuoteCount());
        if (q >= 0) {
            EditTarget = EditQuoteRow;
            EditRow = q;
            SetDlgItemTextW(dialog, IDC_SYMBOL, QuoteTable[q].Symbol);
            SetDlgItemTextW(dialog, IDC_LASTPRICE, QuoteTable[q].LastPrice);
            // OK stores the lot's fields from the dialog: it shows them, so
            // that OK without a change leaves the lot as it was.
            ShownLot = FindLot(QuoteTable[q].Symbol, QuoteTable[q].Exchange);
            if (ShownLot >= 0)
                ShowLotFields(dialog, &PortfolioTable[ShownLot]);
        }
    } else if (ActiveView() == PortfolioViewShown) {
        int p = ListItemTableRow(PortfolioListView, FocusedRow, PortfolioIndexColumn, lots);
        if (p >= 0) {
            EditTarget = EditLot;
            EditRow = p;
            const PortfolioRecord* lot = &PortfolioTable[p];
            SetDlgItemTextW(dialog, IDC_SYMBOL, lot->Symbol);
            ShowLotFields(dialog, lot);
            SetDlgItemTextW(dialog, IDC_LASTPRICE, lot->LastPrice);
        }
    }
    WCHAR code[2] = {0};
    SuffixToCode(SelectedRow.ExchangeSuffix, code);
    for (int i = 0; i < EXCHANGE_COUNT; i++) {
        if (code[0] != 0 && wcscmp(ExchangeTable[i].Code, code) == 0) {
            SendDlgItemMessageW(dialog, IDC_EXCHANGE, CB_SETCURSEL, (WPARAM)i, 0);
            break;
        }
    }
}

BOOL ValidateDollarAmount(LPWSTR text, HWND dialog)
{
    if (text[0] == 0)
        wcscpy(text, u"0");
    if (wcschr(text, u',') != NULL) {
        MessageBoxW(dialog, u"The dollar value cannot contain ','", u"Validation Error", MB_OK);
        return FALSE;
    }
    for (int i = 0; text[i] != 0; i++) {
        WCHAR c = text[i];
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u' ')) {
            MessageBoxW(dialog, u"The dollar value must be numeric", u"Error", MB_OK);
            return FALSE;
        }
    }
    double value = wcstod(text, NULL);
    if (value < 0 || value > 999999.99) {
        MessageBoxW(dialog, u"Invalid dollar amount entered", u"Error", MB_OK);
        return FALSE;
    }
    return TRUE;
}

static BOOL ValidSymbol(HWND dialog, LPCWSTR symbol)
{
    if (symbol[0] == 0) {
        MessageBoxW(dialog, u"A Stock symbol must be entered", u"Validation Error", MB_OK);
        return FALSE;
    }
    for (int i = 0; i < 31; i++) {
        if (wcsstr(symbol, ForbiddenSymbolCharacters[i]) != NULL) {
            MessageBoxW(dialog, u"The Stock symbol may only contain alphanumerics and '^-'", u"Validation Error",
                        MB_OK);
            return FALSE;
        }
    }
    for (int i = 0; symbol[i] != 0; i++) {
        if (symbol[i] < 0x2D || symbol[i] > 0x7B) {
            MessageBoxW(dialog, u"Invalid character in symbol", u"Validation Error", MB_OK);
            return FALSE;
        }
    }
    return TRUE;
}

// Reads and checks every field; FALSE, with the message shown, on the
// first refusal.
static BOOL ReadStockEntry(HWND dialog, StockEntryFields* entry)
{
    memset(entry, 0, sizeof(StockEntryFields));
    GetDlgItemTextW(dialog, IDC_ACCOUNT, entry->Account, ENTRY_TEXT_UNITS);
    GetDlgItemTextW(dialog, IDC_SYMBOL, entry->Symbol, ENTRY_TEXT_UNITS);
    GetDlgItemTextW(dialog, IDC_NBRSHARES, entry->NbrShares, ENTRY_TEXT_UNITS);
    GetDlgItemTextW(dialog, IDC_PRICEPERSHARE, entry->PricePerShare, ENTRY_TEXT_UNITS);
    GetDlgItemTextW(dialog, IDC_COMMISSION, entry->Commission, ENTRY_TEXT_UNITS);
    GetDlgItemTextW(dialog, IDC_TXDATE, entry->TxDate, ENTRY_DATE_UNITS);
    GetDlgItemTextW(dialog, IDC_LASTPRICE, entry->LastPrice, ENTRY_TEXT_UNITS);
    if (KeepStoredDate && !DateChanged)
        COPY_FIELD(entry->TxDate, StoredDate);

    // The portfolio file separates fields with "," and ends a record with
    // "#": neither may reach it inside the date.
    int kept = 0;
    for (int i = 0; entry->TxDate[i] != 0; i++)
        if (entry->TxDate[i] != u',' && entry->TxDate[i] != u'#')
            entry->TxDate[kept++] = entry->TxDate[i];
    entry->TxDate[kept] = 0;

    if (entry->Account[0] == 0)
        wcscpy(entry->Account, u" ");
    if (!ValidSymbol(dialog, entry->Symbol))
        return FALSE;
    if (entry->NbrShares[0] == 0)
        wcscpy(entry->NbrShares, u"0");
    if (!ValidateDollarAmount(entry->PricePerShare, dialog) || !ValidateDollarAmount(entry->Commission, dialog))
        return FALSE;
    if (wcschr(entry->Account, u',') != NULL) {
        MessageBoxW(dialog, u"The Account name cannot contain ','", u"Error", MB_OK);
        return FALSE;
    }
    if (!ValidateDollarAmount(entry->LastPrice, dialog))
        return FALSE;
    return TRUE;
}

// Stores the entry; FALSE when the dialog stays open (the portfolio is
// full).
static BOOL StoreStockEntry(HWND dialog, const StockEntryFields* entry)
{
    if (EditTarget == EditQuoteRow) {
        SetQuoteFromEntry(&QuoteTable[EditRow], entry);
        int p = ShownLot >= 0 ? ShownLot : FindLot(entry->Symbol, entry->Exchange);
        if (p < 0)
            return AddLot(dialog, entry);
        // The lot's change goes with its last price: it is kept while the
        // price is stored unchanged.
        PortfolioRecord* lot = &PortfolioTable[p];
        WCHAR change[sizeof(lot->Change) / sizeof(WCHAR)];
        COPY_FIELD(change, lot->Change);
        BOOL samePrice = wcscmp(lot->LastPrice, entry->LastPrice) == 0;
        FillLot(lot, entry);
        if (samePrice)
            COPY_FIELD(lot->Change, change);
        return TRUE;
    }
    if (EditTarget == EditLot) {
        FillLot(&PortfolioTable[EditRow], entry);
        // Editing a lot never adds a symbol to the watch list.
        int q = FindQuoteRow(entry->Symbol, entry->Exchange);
        if (q >= 0)
            SetQuoteFromEntry(&QuoteTable[q], entry);
        return TRUE;
    }
    // Insert. A listed row that was never priced takes the price typed:
    // the portfolio view values the new lot at the watch list's price.
    int q = FindQuoteRow(entry->Symbol, entry->Exchange);
    if (q >= 0) {
        LPWSTR listed = QuoteTable[q].LastPrice;
        if (listed[0] == 0 || wcscmp(listed, u"*") == 0)
            COPY_FIELD(QuoteTable[q].LastPrice, entry->LastPrice);
    } else if (AddQuoteRow(entry->Symbol, entry->Exchange, entry->LastPrice) < 0) {
        MessageBoxW(dialog, WatchListFullMessage, u"Information", MB_OK);
    }
    return AddLot(dialog, entry);
}

static void ConfirmStockEntry(HWND dialog)
{
    StockEntryFields entry;
    if (!ReadStockEntry(dialog, &entry))
        return;
    if (!SelectedExchangeCode(dialog, IDC_EXCHANGE, entry.Exchange)) {
        // Only an Edit can open with no exchange selected: the row keeps
        // its own.
        if (EditTarget == EditQuoteRow)
            wcscpy(entry.Exchange, QuoteTable[EditRow].Exchange);
        else if (EditTarget == EditLot)
            wcscpy(entry.Exchange, PortfolioTable[EditRow].Exchange);
        else
            wcscpy(entry.Exchange, ExchangeTable[0].Code);
    }
    // An Edit with no row behind it (the account summary is shown) has
    // nothing to change.
    if (EditMode && EditTarget == EditNothing) {
        EndDialog(dialog, IDCANCEL);
        return;
    }
    if (StoreStockEntry(dialog, &entry))
        EndDialog(dialog, IDOK);
}

BOOL StockEntryDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: OpenStockEntry(dialog); return TRUE;
    case WM_NOTIFY: {
        LPNMHDR header = (LPNMHDR)lParam;
        if (header != NULL && header->idFrom == IDC_TXDATE && header->code == DTN_DATETIMECHANGE)
            DateChanged = TRUE;
        break;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: ConfirmStockEntry(dialog); return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        }
        break;
    }
    return FALSE;
}
