// The launchers: portal pages, the maker's page and the help file handed
// to the device's browser and help viewer.
#include "app/app.h"
#include "exchanges/exchanges.h"
#include "retrieval/download.h"

#define Browser u"iexplore.exe"
#define HelpViewer u"peghelp.exe"
#define PortalAddress u"http://" PortalHost
#define MakerPage MakerHost u"/pdapage.htm"
#define HelpTarget u"file:zeb.htm#Main_Contents"

// Room for the longest portal address with a symbol and its suffix.
#define ADDRESS_UNITS 256

// The command line is handed over writable, as the call takes it.
static void StartProgram(LPCWSTR program, LPCWSTR address)
{
    WCHAR commandLine[ADDRESS_UNITS];
    wcsncpy(commandLine, address, ADDRESS_UNITS - 1);
    commandLine[ADDRESS_UNITS - 1] = 0;
    CreateProcessW(program, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, NULL, NULL);
}

// The page of the stock last picked: its symbol, and its exchange's suffix
// for every exchange but the home one.
static int OpenStockPage(LPCWSTR page)
{
    WCHAR address[ADDRESS_UNITS];
    wcscpy(address, PortalAddress);
    wcscat(address, page);
    BOOL matched = FALSE;
    for (int i = 0; i < EXCHANGE_COUNT; i++) {
        if (wcsncmp(ExchangeTable[i].Suffix, SelectedRow.ExchangeSuffix, 4) == 0) {
            wcscat(address, SelectedRow.Symbol);
            if (wcsncmp(SelectedRow.ExchangeSuffix, u"USA", 4) != 0) {
                wcscat(address, u".");
                wcscat(address, ExchangeTable[i].Suffix);
            }
            matched = TRUE;
            break;
        }
    }
    if (matched)
        StartProgram(Browser, address);
    else
        MessageBoxW(MainWindow, u"Please select a row first", u"Information", MB_OK);
    return 1;
}

int OpenChart() { return OpenStockPage(u"/raw?dp=page&pg=finance/quote_chart&s="); }

int OpenNews() { return OpenStockPage(u"/raw?dp=news&tn=_"); }

void OpenMarketSummary() { StartProgram(Browser, PortalAddress u"/raw?dp=quote&act=3"); }

void OpenSymbolLookup() { StartProgram(Browser, PortalAddress u"/raw?dp=symsearch&action=home"); }

void OpenHelp() { StartProgram(HelpViewer, HelpTarget); }

void OpenMakerPage() { StartProgram(Browser, MakerPage); }
