// Filling the quote view with a full watch list and painting it into the
// screen grid at 200x50, beside writing the same text into the grid
// directly.
#include "bench_util.h"

#include "app/app.h"
#include "core.h"
#include "settings/settings.h"
#include "watchlist/quotes.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Fixes the screen at 200x50, so the figures don't depend on the terminal the benchmark is run
// from. wait returns Quit rather than block.
class SizedBackend : public dev::Backend {
public:
    void size(int& cols, int& rows) override
    {
        cols = 200;
        rows = 50;
    }
    dev::Event wait(int) override { return dev::Event{dev::EventKind::Quit}; }
};

LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A main window holding a quote view of a full watch list, every column on.
struct View {
    // As a member, the device exists before the constructor's body runs and goes only after the
    // destructor's body, so the window is destroyed while the device is still there.
    bench::TempDevice device;
    View()
    {
        dev::setBackend(std::make_unique<SizedBackend>());
        dev::registerBuiltinClasses();
        // A View is built for every call of a benchmark function, and Google Benchmark may call
        // one several times, but a window class is registered once per process.
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = PlainProc;
            wc.lpszClassName = u"BenchMain";
            RegisterClassW(&wc);
            registered = true;
        }
        bench::FillWatchList(MAX_QUOTES);
        MainWindow = CreateWindowExW(0, u"BenchMain", u"Zeb", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        // Comes before any list view exists: the benchmarks create theirs after this constructor
        // has returned.
        WriteQuoteColumnDefaults();
    }
    ~View()
    {
        DestroyWindow(MainWindow);
        MainWindow = nullptr;
        // The list view goes with its parent window, so only the handle is cleared. Left as it
        // was, the global would name a dead window when the next View is built.
        QuoteListView = nullptr;
    }
};

void BM_CreateAndFillQuoteView(benchmark::State& state)
{
    View v;
    for (auto _ : state) {
        // Creation, filling and destruction are all timed, and each iteration starts without a
        // list view.
        QuoteListView = CreateQuoteListView(MainWindow);
        FillQuoteListView(QuoteListView, 0);
        DestroyWindow(QuoteListView);
        QuoteListView = nullptr;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * MAX_QUOTES);
}
BENCHMARK(BM_CreateAndFillQuoteView)->Unit(benchmark::kMicrosecond);

void BM_UpdateQuoteView(benchmark::State& state)
{
    View v;
    QuoteListView = CreateQuoteListView(MainWindow);
    // The first fill is outside the timing, so the loop measures only filling a list that already
    // has its rows.
    FillQuoteListView(QuoteListView, 0);
    for (auto _ : state)
        FillQuoteListView(QuoteListView, 1);
    state.SetItemsProcessed(int64_t(state.iterations()) * MAX_QUOTES);
}
BENCHMARK(BM_UpdateQuoteView)->Unit(benchmark::kMicrosecond);

void BM_PaintQuoteView(benchmark::State& state)
{
    View v;
    QuoteListView = CreateQuoteListView(MainWindow);
    FillQuoteListView(QuoteListView, 0);
    for (auto _ : state) {
        // Marks the screen as stale before each present, so that every iteration has painting to
        // do and not just the first.
        dev::invalidate();
        dev::present();
    }
    // Checked once after the loop, so the search costs no measured time. It catches a run that was
    // fast only because the list never reached the grid.
    if (dev::screen().text().find("S10") == std::string::npos)
        state.SkipWithError("the painted screen does not show the list");
}
BENCHMARK(BM_PaintQuoteView)->Unit(benchmark::kMicrosecond);

// Baseline: the painted screen's text written straight into a grid of the
// same size, row by row.
void BM_PaintBaseline(benchmark::State& state)
{
    std::vector<std::u16string> rows;
    {
        // The inner block ends the View before timing starts. Only rows outlives it, holding its
        // own copies of the text.
        View v;
        QuoteListView = CreateQuoteListView(MainWindow);
        FillQuoteListView(QuoteListView, 0);
        dev::invalidate();
        dev::present();
        // The conversion from UTF-8 is done here once, so the loop below times nothing but
        // clearing the grid and writing cells.
        for (int y = 0; y < dev::screen().rows(); y++)
            rows.push_back(dev::fromUtf8(dev::screen().rowText(y)));
    }
    dev::Screen grid;
    grid.resize(200, 50);
    for (auto _ : state) {
        grid.clear();
        // The origin is 0,0 and the clip rectangle covers the whole 200x50 grid, so no text inside
        // the grid is cut.
        dev::Canvas c(grid, 0, 0, {0, 0, 200, 50});
        for (int y = 0; y < int(rows.size()); y++)
            c.text(0, y, rows[size_t(y)], dev::Style{});
        benchmark::DoNotOptimize(grid.at(0, 0));
    }
}
BENCHMARK(BM_PaintBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
