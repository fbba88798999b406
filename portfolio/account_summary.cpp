// The account summary: the report list of one row per account with the
// totals of its lots, the table behind it, and the comparator its header
// taps sort by.
#include "common/views.h"
#include "portfolio/portfolio.h"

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

    InsertListColumn(list, 0, u"Account", 75, LVCFMT_LEFT);
    InsertListColumn(list, 1, u"Curr Value", 70, LVCFMT_RIGHT);
    InsertListColumn(list, 2, u"Gain/Loss", 70, LVCFMT_RIGHT);
    InsertListColumn(list, 3, u"Total Cost", 70, LVCFMT_RIGHT);
    InsertListColumn(list, 4, u"% Change", 65, LVCFMT_RIGHT);

    AttachTrendImages(list);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    return list;
}

static BOOL SameAccount(const PortfolioRecord* a, const PortfolioRecord* b)
{
    return wcsncmp(a->Account, b->Account, 10) == 0;
}

void FillAccountSummary(HWND list)
{
    memset(AccountSummaryTable, 0, sizeof(AccountSummaryTable));
    AccountSummaryCount = 0;
    int lots = 0;
    while (lots < MAX_LOTS && PortfolioTable[lots].Symbol[0] != 0)
        lots++;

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

        WCHAR text[20];
        FormatAmount(text, u"$%.0f", value);
        SetListCell(list, row, 1, text);
        FormatAmount(text, u"$%.0f", gain);
        SetListCell(list, row, 2, text);
        FormatAmount(text, u"$%.0f", cost);
        SetListCell(list, row, 3, text);
        if (cost == 0)
            wcscpy(text, u"n/a");
        else
            FormatAmount(text, u"%.2f%%", summary->PctChange);
        SetListCell(list, row, 4, text);
        AccountSummaryCount++;
    }
}

int CompareAccountSummaryRows(LPARAM row1, LPARAM row2, LPARAM column)
{
    if (row1 < 0 || row1 >= MAX_ACCOUNTS || row2 < 0 || row2 >= MAX_ACCOUNTS)
        return 0;
    const AccountSummaryRow* a = &AccountSummaryTable[row1];
    const AccountSummaryRow* b = &AccountSummaryTable[row2];
    switch (column) {
    case 0: return wcscmp(a->Account, b->Account);
    case 1: return CompareDoubles(a->CurrentValue, b->CurrentValue);
    case 2: return CompareDoubles(a->GainLoss, b->GainLoss);
    case 3: return CompareDoubles(a->TotalCost, b->TotalCost);
    case 4: return CompareDoubles(a->PctChange, b->PctChange);
    }
    return 0;
}
