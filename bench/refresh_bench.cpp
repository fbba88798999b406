// A refresh of a full watch list (200 symbols, four requests) against the
// local zeb-quoted over loopback, through the program's own refresh, beside
// libcurl fetching the same four request targets over one kept-alive
// connection.
#include "bench_util.h"

#include "app/app.h"
#include "core.h"
#include "quoted_process.h"
#include "retrieval/retrieval.h"
#include "watchlist/quotes.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>
#include <vector>

namespace {

// Stands in for a user during the refresh: wait hands back Quit at once, so asking for input can't
// block, and a message box is counted and answered with OK.
class QuietBackend : public dev::Backend {
public:
    dev::Event wait(int) override { return dev::Event{dev::EventKind::Quit}; }
    // A failed refresh must show in the results, not wait for an answer.
    int answerMessageBox(LPCWSTR text, LPCWSTR, UINT) override
    {
        failures++;
        lastText = dev::toUtf8(text);
        return IDOK;
    }
    int failures = 0;
    std::string lastText;
};

LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The port is given as 0, so the benchmarks ask quoted for the real one through port() or url()
// after the start. They must check ok first.
struct Service {
    QuotedProcess quoted;
    bool ok = false;
    Service() { ok = quoted.start({"--port", "0"}); }
};

std::vector<std::string> RequestTargets()
{
    std::vector<std::string> targets;
    WCHAR request[1024];
    // BuildQuoteRequest returns the index its next request starts from, which drives the loop: 200
    // symbols in batches of 50 give starts 0, 50, 100 and 150, so four targets.
    for (int start = 0; start < MAX_QUOTES;) {
        start = BuildQuoteRequest(request, start);
        targets.push_back(dev::toUtf8(request));
    }
    return targets;
}

// Google Benchmark may call this function several times while it settles the iteration count, so
// the global backend, window and list handles are set up here before the timed loop and taken down
// after it. Only RefreshQuotes is timed.
void BM_RefreshQuotes(benchmark::State& state)
{
    Service service;
    if (!service.ok) {
        state.SkipWithError("zeb-quoted did not start");
        return;
    }
    bench::TempDevice device;
    auto backend = std::make_unique<QuietBackend>();
    // The raw pointer is taken before the move, since backend is empty afterwards and the failure
    // count is still needed.
    QuietBackend* quiet = backend.get();
    dev::setBackend(std::move(backend));
    dev::config().quoteServer = "127.0.0.1:" + std::to_string(service.quoted.port());
    dev::registerBuiltinClasses();
    WNDCLASSW wc = {};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"BenchRefreshMain";
    RegisterClassW(&wc);
    MainWindow = CreateWindowExW(0, u"BenchRefreshMain", u"Zeb", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    bench::FillWatchList(MAX_QUOTES);
    QuoteListView = CreateQuoteListView(MainWindow);
    FillQuoteListView(QuoteListView, 0);
    for (auto _ : state)
        RefreshQuotes();
    // Read before the backend is replaced below, while quiet still points to a live object.
    if (quiet->failures)
        state.SkipWithError(("the refresh failed: " + quiet->lastText).c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * MAX_QUOTES);
    DestroyWindow(MainWindow);
    MainWindow = nullptr;
    QuoteListView = nullptr;
    dev::setBackend(nullptr);
}
// Real time is used because much of a refresh is spent waiting on another process, which this
// one's CPU time would not show.
BENCHMARK(BM_RefreshQuotes)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t Keep(char* data, size_t size, size_t n, void* out)
{
    static_cast<std::string*>(out)->append(data, size * n);
    // libcurl takes any other count than the one it passed in as a write error and ends the
    // transfer.
    return size * n;
}

// Baseline: the same request targets sent as they stand over one
// connection, the answers read whole.
void BM_RefreshBaselineCurl(benchmark::State& state)
{
    Service service;
    if (!service.ok) {
        state.SkipWithError("zeb-quoted did not start");
        return;
    }
    bench::FillWatchList(MAX_QUOTES);
    const std::vector<std::string> targets = RequestTargets();
    const std::string base = service.quoted.url() + "/";
    std::string body;
    size_t bytes = 0;
    for (auto _ : state) {
        // The handle is made inside the timed loop, so each iteration pays for one new connection,
        // which the targets after the first can then reuse.
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Keep);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "IE6");
        for (const std::string& t : targets) {
            body.clear();
            curl_easy_setopt(curl, CURLOPT_URL, base.c_str());
            // The URL only says where to connect; this option replaces the path in the request
            // line, so the target goes out exactly as the program built it.
            curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, t.c_str());
            if (curl_easy_perform(curl) != CURLE_OK) {
                state.SkipWithError("curl failed");
                // Leaves only the loop over targets, so the handle is still cleaned up.
                break;
            }
            bytes += body.size();
        }
        curl_easy_cleanup(curl);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * MAX_QUOTES);
    // The guard avoids a division by zero when no iteration was completed.
    state.counters["bytes_per_refresh"] = state.iterations() ? double(bytes) / double(state.iterations()) : 0;
}
BENCHMARK(BM_RefreshBaselineCurl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
