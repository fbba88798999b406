// The portfolio in memory: the table of lots, and the valuing, adding,
// counting, finding and deleting of a lot.
#include "common/views.h"
#include "portfolio/portfolio.h"

PortfolioRecord PortfolioTable[MAX_LOTS];

void ValueLot(const PortfolioRecord* lot, double* value, double* cost)
{
    double price = NumberOfText(lot->LastPrice);
    double shares = NumberOfText(lot->NbrShares);
    double costPerShare = NumberOfText(lot->PricePerShare);
    double commission = NumberOfText(lot->Commission);
    // The commission is counted once as the cost of selling and once as the
    // cost of buying.
    *value = price * shares - commission;
    *cost = commission + costPerShare * shares;
}

int AddPortfolioRow()
{
    int p = LotCount();
    if (p == MAX_LOTS)
        return -1;
    memset(&PortfolioTable[p], 0, sizeof(PortfolioRecord));
    return p;
}

int LotCount()
{
    int n = 0;
    while (n < MAX_LOTS && PortfolioTable[n].Symbol[0] != 0)
        n++;
    return n;
}

int FindLot(LPCWSTR symbol, LPCWSTR exchangeCode)
{
    for (int p = 0; p < MAX_LOTS && PortfolioTable[p].Symbol[0] != 0; p++)
        if (wcscmp(PortfolioTable[p].Symbol, symbol) == 0 && wcscmp(PortfolioTable[p].Exchange, exchangeCode) == 0)
            return p;
    return -1;
}

int DeletePortfolioRow(int r)
{
    // No row, or a row whose lot is gone: nothing the user picked, so
    // nothing is deleted.
    if (r < 0 || r >= MAX_LOTS || PortfolioTable[r].Symbol[0] == 0)
        return 0;
    for (; r < MAX_LOTS - 1 && PortfolioTable[r].Symbol[0] != 0; r++)
        PortfolioTable[r] = PortfolioTable[r + 1];
    if (r == MAX_LOTS - 1)
        memset(&PortfolioTable[r], 0, sizeof(PortfolioRecord));
    return 1;
}
