// The quote download: every watch-list symbol fetched from the quote server
// in batches on one connection, each answer parsed into the QuoteTable, then
// the data files rewritten, the shown view refreshed and the download
// logged.
#include "common/views.h"
#include "common/datafile.h"
#include "portfolio/portfolio.h"
#include "retrieval/datalog.h"
#include "retrieval/download.h"
#include "retrieval/parser.h"
#include "retrieval/request.h"
#include "settings/settings.h"
#include "watchlist/quotes.h"

#define ANSWER_BUFFER_BYTES 16384
#define READ_PIECE_BYTES 4096
#define REQUEST_UNITS 1024
static_assert(QuoteRequestMostUnits() < REQUEST_UNITS, "the longest request fits its buffer");

static void ShowRefreshError(LPCWSTR text) { MessageBoxW(NULL, text, u"Error", MB_OK); }

static HINTERNET OpenInternet()
{
    if (!ProxySettings.UseProxy)
        return InternetOpenW(u"IE6", INTERNET_OPEN_TYPE_DIRECT, NULL, NULL, 0);

    WCHAR proxy[80];
    wcscpy(proxy, u"HTTP://");
    wcscat(proxy, ProxySettings.Server);
    if (ProxySettings.Port[0] != 0) {
        wcscat(proxy, u":");
        wcscat(proxy, ProxySettings.Port);
    }
    return InternetOpenW(u"IE6", INTERNET_OPEN_TYPE_PROXY, proxy, NULL, 0);
}

// Reads one answer into the buffer from offset 0. Reading stops at the end
// of the answer or once fewer than a whole piece would still fit, so the
// count stays below the buffer's size. Returns FALSE when a read failed:
// the answer was cut (the connection lost, the time up, the user's Esc),
// and the count holds what arrived before the cut.
static BOOL ReadAnswer(HINTERNET request, BYTE* buffer, DWORD* count)
{
    *count = 0;
    for (;;) {
        DWORD read = 0;
        if (!InternetReadFile(request, buffer + *count, READ_PIECE_BYTES, &read))
            return FALSE;
        if (read == 0)
            return TRUE;
        *count += read;
        if (*count + READ_PIECE_BYTES >= ANSWER_BUFFER_BYTES)
            return TRUE;
    }
}

// The bytes of a cut answer up to the end of its last whole line: the line
// the cut fell in would store a row of half its fields.
static DWORD WholeLines(const BYTE* answer, DWORD count)
{
    while (count >= 2 && !(answer[count - 2] == '\r' && answer[count - 1] == '\n'))
        count--;
    return count >= 2 ? count : 0;
}

static void CloseDownload(HINTERNET internet, HINTERNET connection, BYTE* answer)
{
    InternetCloseHandle(connection);
    InternetCloseHandle(internet);
    LocalFree(answer);
}

// Writes one data file anew after a download. Returns FALSE when it could
// not be opened (or its size read), having said so; *saved tells whether
// it now holds the table.
static BOOL WriteRefreshedFile(LPCWSTR name, LPCWSTR what, int (*write)(HANDLE), BOOL* saved)
{
    *saved = FALSE;
    HANDLE file = OpenDataFile(name, u"Could not open file", TRUE);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    if (GetFileSize(file, NULL) == INVALID_FILE_SIZE) {
        // The file was emptied by its creation: it is written before it is
        // closed, so the failure costs the user no data.
        write(file);
        CloseDataFile(file, what);
        ShowRefreshError(u"Could not find file size");
        return FALSE;
    }
    write(file);
    *saved = CloseDataFile(file, what);
    return TRUE;
}

static void RefreshShownView()
{
    if (ActiveView() == QuoteViewShown) {
        if (QuoteRowMatched) {
            // A rebuild is what brings rows added by this or an earlier
            // run into the list.
            DestroyWindow(QuoteListView);
            QuoteListView = NULL;
            if (CreateQuoteListView(MainWindow) != NULL)
                FillQuoteListView(QuoteListView, 0);
        } else {
            FillQuoteListView(QuoteListView, 1);
        }
    } else if (ActiveView() == PortfolioViewShown) {
        FillPortfolioListView(PortfolioListView, 1);
    } else if (ActiveView() == SummaryViewShown) {
        SendMessageW(AccountSummaryListView, LVM_DELETEALLITEMS, 0, 0);
        FillAccountSummary(AccountSummaryListView);
    }
}

// Both files are left holding what the screen shows: the quote file the
// new quotes, and, when the lots are on screen (portfolio view or account
// summary), the portfolio file the lots with their new prices. A refresh
// whose files could not all be saved is not logged.
static int StoreRefresh(LONG byteTotal)
{
    BOOL lotsShown = ActiveView() != QuoteViewShown;
    if (lotsShown)
        RefreshLotQuotes();
    BOOL quotesSaved = FALSE;
    BOOL lotsSaved = TRUE;
    BOOL opened = WriteRefreshedFile(QuoteFileName, QuoteFileCalled, WriteQuoteFile, &quotesSaved);
    if (lotsShown)
        opened = WriteRefreshedFile(PortfolioFileName, PortfolioFileCalled, WritePortfolioFile, &lotsSaved) && opened;
    if (!opened)
        return 0;
    RefreshShownView();
    if (!quotesSaved || !lotsSaved)
        return 0;
    LogDownload(byteTotal);
    return 1;
}

static int DownloadAndStore()
{
    HINTERNET internet = OpenInternet();
    if (internet == NULL) {
        ShowRefreshError(u"Could not find an Internet connection");
        return 0;
    }
    HINTERNET connection = InternetConnectW(internet, QuoteServerHost, INTERNET_DEFAULT_HTTP_PORT, NULL, NULL,
                                            INTERNET_SERVICE_HTTP, 0, 0);
    if (connection == NULL) {
        ShowRefreshError(u"Could not connect to the quote server, please try again later");
        InternetCloseHandle(internet);
        return 0;
    }
    BYTE* answer = (BYTE*)LocalAlloc(LMEM_ZEROINIT, ANSWER_BUFFER_BYTES);
    if (answer == NULL) {
        ShowRefreshError(u"Could not allocate enough memory");
        InternetCloseHandle(connection);
        InternetCloseHandle(internet);
        return 0;
    }

    LONG byteTotal = 0;
    int start = 0;
    for (;;) {
        WCHAR requestText[REQUEST_UNITS];
        int next = BuildQuoteRequest(requestText, start);
        // Rows that no request carries are all that is left: there is
        // nothing to ask for, and a request of no symbols is refused.
        if (QuoteRequestIsEmpty(requestText))
            break;
        HINTERNET request =
            HttpOpenRequestW(connection, u"GET", requestText, NULL, NULL, NULL, INTERNET_FLAG_NO_CACHE_WRITE, 0);
        // A send fails also when the answer is an HTTP error, whose page is
        // no answer to parse.
        if (!HttpSendRequestW(request, NULL, 0, NULL, 0)) {
            ShowRefreshError(u"Could not connect to the quote server, please try again later");
            // The request handle is closed too: a refresh that fails on
            // every tick would otherwise leave one behind each time.
            if (request != NULL)
                InternetCloseHandle(request);
            CloseDownload(internet, connection, answer);
            return 0;
        }
        DWORD count = 0;
        BOOL whole = ReadAnswer(request, answer, &count);
        InternetCloseHandle(request);
        if (!whole) {
            // The lines that arrived whole are kept, in memory as a failed
            // send keeps the batches before it; the refresh ends as one.
            ParseAnswer((const char*)answer, WholeLines(answer, count));
            ShowRefreshError(u"Could not connect to the quote server, please try again later");
            CloseDownload(internet, connection, answer);
            return 0;
        }
        ParseAnswer((const char*)answer, count);
        byteTotal += (LONG)count;
        if (next > MAX_QUOTES - 1)
            break;
        start = next;
    }
    LocalFree(answer);
    InternetCloseHandle(connection);
    InternetCloseHandle(internet);

    return StoreRefresh(byteTotal);
}

// A failing refresh waits in its message box, where timer ticks still
// arrive. Each would start a refresh of its own, fail the same way and wait
// in a box on top, one level deeper each time, until the stack runs out on
// a device left alone with no connection. So a tick during a refresh does
// nothing; the next tick after the box is closed tries again.
static BOOL RefreshRunning = FALSE;

int RefreshQuotes()
{
    if (RefreshRunning)
        return 0;
    RefreshRunning = TRUE;
    int result = DownloadAndStore();
    RefreshRunning = FALSE;
    return result;
}
