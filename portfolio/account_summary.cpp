// The account summary: the report list of one row per account with the
// totals of its lots, the table behind it, and the comparator its header
// taps sort by.
#include "common/list_columns.h"
#include "common/views.h"
#include "portfolio/portfolio.h"

// The columns, one row each: the header, its width and alignment, the
// total the cell shows (none: the account's name), how it is written, and
// whether it reads "n/a" for an account whose lots cost nothing.
enum SummaryColumnRow { SummaryAccount, SummaryValue, SummaryGain, SummaryCost, SummaryChange, SUMMARY_COLUMNS };
struct SummaryColumn {
    FixedColumn Column;
    size_t Total;  // offset of the double in AccountSummaryRow
    LPCWSTR Amount;
    BOOL NoCostIsNa;
};
#define TOTAL(name) offsetof(AccountSummaryRow, name)
// Laid out by hand, a row per column in columns.
// clang-format off
static constexpr SummaryColumn SummaryColumns[SUMMARY_COLUMNS] = {
    // header           width  alignment       total                 amount       n/a
    {{u"Account",        75, LVCFMT_LEFT},  0,                    NULL,        FALSE},
    {{u"Curr Value",     70, LVCFMT_RIGHT}, TOTAL(CurrentValue),  u"$%.0f",    FALSE},
    {{u"Gain/Loss",      70, LVCFMT_RIGHT}, TOTAL(GainLoss),      u"$%.0f",    FALSE},
    {{u"Total Cost",     70, LVCFMT_RIGHT}, TOTAL(TotalCost),     u"$%.0f",    FALSE},
    {{u"% Change",       65, LVCFMT_RIGHT}, TOTAL(PctChange),     u"%.2f%%",   TRUE},
};
// clang-format on
static_assert(SummaryAccount == 0, "the account is the first cell, which goes with the item");

// Groups the portfolio's lots by account, totals each group into a table row and shows that row in
// a report list. A fill rebuilds the table from PortfolioTable and gives each list item its table
// row number as item data; the comparator takes those numbers and reads the unrounded totals back
// from the table. Sorting the list therefore leaves the table in place. A fill uses the prices
// stored in the lots and does not refresh them itself.
AccountSummaryRow AccountSummaryTable[MAX_ACCOUNTS];
int AccountSummaryCount;

HWND CreateAccountSummaryView(HWND mainWindow)
{
    int width = 0;
    int height = 0;
    ListViewBoundsBelowMenuBar(&width, &height);
    HWND list = CreateReportListView(mainWindow, width, height);
    if (list == NULL)
        return NULL;

    SendMessageW(list, LVM_SETTEXTBKCOLOR, 0, 0xFFFFCC);
    SendMessageW(list, LVM_SETBKCOLOR, 0, 0xFFFFCC);
    SendMessageW(list, LVM_SETTEXTCOLOR, 0, 0);

    for (int c = 0; c < SUMMARY_COLUMNS; c++)
        InsertListColumn(list, c, SummaryColumns[c].Column.Header, SummaryColumns[c].Column.Width,
                         SummaryColumns[c].Column.Format);

    AttachTrendImages(list);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    return list;
}

// A cell's text, in text (at least 20 units) when it is made, and the key
// its column sorts by.
static LPCWSTR SummaryCell(const AccountSummaryRow* summary, int column, LPWSTR text, CellKey* key)
{
    const SummaryColumn* shown = &SummaryColumns[column];
    if (shown->Amount == NULL) {
        key->Text = summary->Account;
        return summary->Account;
    }
    double amount = *(const double*)((const BYTE*)summary + shown->Total);
    key->Text = NULL;
    key->Number = amount;
    if (shown->NoCostIsNa && summary->TotalCost == 0)
        wcscpy(text, u"n/a");
    else
        FormatAmount(text, shown->Amount, amount);
    return text;
}

// The limit of 10 is the full width of the field, so the comparison stays inside it. Case matters.
static BOOL SameAccount(const PortfolioRecord* a, const PortfolioRecord* b)
{
    return wcsncmp(a->Account, b->Account, 10) == 0;
}

void FillAccountSummary(HWND list)
{
    memset(AccountSummaryTable, 0, sizeof(AccountSummaryTable));
    AccountSummaryCount = 0;
    int lots = LotCount();

    for (int k = 0; k < lots; k++) {
        const PortfolioRecord* first = &PortfolioTable[k];
        BOOL seen = FALSE;
        for (int j = 0; j < k && !seen; j++)
            seen = SameAccount(&PortfolioTable[j], first);
        if (seen)
            continue;
        // The table holds 150 accounts; any further ones are left out.
        if (AccountSummaryCount == MAX_ACCOUNTS)
            break;

        double value = 0, cost = 0, gain = 0;
        for (int j = k; j < lots; j++) {
            if (!SameAccount(&PortfolioTable[j], first))
                continue;
            double lotValue = 0, lotCost = 0;
            ValueLot(&PortfolioTable[j], &lotValue, &lotCost);
            value += lotValue;
            cost += lotCost;
            gain += lotValue - lotCost;
        }

        int row = AccountSummaryCount;
        AccountSummaryRow* summary = &AccountSummaryTable[row];
        for (int i = 0; i < 9 && first->Account[i] != 0; i++)
            summary->Account[i] = first->Account[i];
        summary->CurrentValue = value;
        summary->TotalCost = cost;
        summary->GainLoss = gain;
        summary->PctChange = cost != 0 ? (value - cost) / cost * 100 : 0;

        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = row;
        item.pszText = summary->Account;
        item.iImage = GainImage(gain);
        item.lParam = row;
        SendMessageW(list, LVM_INSERTITEMW, 0, (LPARAM)&item);

        for (int c = 1; c < SUMMARY_COLUMNS; c++) {
            WCHAR text[20];
            CellKey key;
            SetListCell(list, row, c, SummaryCell(summary, c, text, &key));
        }
        AccountSummaryCount++;
    }
}

int CompareAccountSummaryRows(LPARAM row1, LPARAM row2, LPARAM column)
{
    if (row1 < 0 || row1 >= MAX_ACCOUNTS || row2 < 0 || row2 >= MAX_ACCOUNTS)
        return 0;
    if (column < 0 || column >= SUMMARY_COLUMNS)
        return 0;
    WCHAR textA[20];
    WCHAR textB[20];
    CellKey a;
    CellKey b;
    SummaryCell(&AccountSummaryTable[row1], (int)column, textA, &a);
    SummaryCell(&AccountSummaryTable[row2], (int)column, textB, &b);
    return CompareCellKeys(&a, &b);
}
