// bench/run's measurements: each piece of Zeb's work beside its floor, the
// bare work on the same bytes, interleaved and repeated. Prints one table
// row per figure: min and median of both sides and the ratio of medians
// against its goal.
//   zeb_bench [--reps N] [ROW...]   rows: save parse refresh startup memory
#include "bench_util.h"
#include "pairs.h"
#include "pty.h"

#include "app/app.h"
#include "core.h"
#include "quoted_process.h"
#include "retrieval/download.h"
#include "retrieval/parser.h"
#include "retrieval/request.h"
#include "watchlist/quotes.h"
#include "portfolio/portfolio.h"

#include <curl/curl.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

int Reps = 0;  // 0: each row's own default

int RepsOr(int fallback) { return Reps > 0 ? Reps : fallback; }

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The floor of a save: the same bytes made durable the way any careful
// program replaces a file.
bool DurableWrite(const std::string& folder, const std::string& name, const std::string& bytes)
{
    std::string tmp = folder + "/." + name + ".floor";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp.c_str(), (folder + "/" + name).c_str()) == 0;
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && dir >= 0 && fsync(dir) == 0;
    if (dir >= 0)
        close(dir);
    return ok;
}

// ------------------------------------------------------------ saves

void SaveRows()
{
    bench::TempDevice device;
    bench::FillWatchList(MAX_QUOTES);
    bench::FillPortfolio(MAX_LOTS);
    if (!bench::WriteDataFiles()) {
        bench::PrintRow("full-table save, quote file", {{}, {}, true, "could not write"}, 1, "", bench::Goal::AtMost,
                        1.2);
        return;
    }
    const std::string folder = device.dir() + "/ZebData";
    const std::string quoteBytes = Slurp(folder + "/ZebData.ZEB");
    const std::string lotBytes = Slurp(folder + "/ZebPort.ZEB");
    // The floor writes beside, so both sides replace a file of their own.
    auto zebQuotes = [] {
        return bench::Seconds([] {
            HANDLE f = OpenQuoteFile(TRUE);
            if (f == INVALID_HANDLE_VALUE)
                return false;
            WriteQuoteFile(f);
            return bool(CloseHandle(f));
        });
    };
    auto zebLots = [] {
        return bench::Seconds([] {
            HANDLE f = OpenPortfolioFile(TRUE);
            if (f == INVALID_HANDLE_VALUE)
                return false;
            WritePortfolioFile(f);
            return bool(CloseHandle(f));
        });
    };
    bench::Pair q = bench::Interleave(RepsOr(200), zebQuotes, [&] {
        return bench::Seconds([&] { return DurableWrite(folder, "floor.ZEB", quoteBytes); });
    });
    if (Slurp(folder + "/ZebData.ZEB") != quoteBytes) {
        q.failed = true;
        q.why = "the quote file's bytes changed";
    }
    auto kb = [](const std::string& bytes) { return " (" + std::to_string(bytes.size() / 1024) + " KiB)"; };
    bench::PrintRow("full-table save, quote file" + kb(quoteBytes), q, 1e3, "ms", bench::Goal::AtMost, 1.2);
    bench::Pair p = bench::Interleave(RepsOr(200), zebLots, [&] {
        return bench::Seconds([&] { return DurableWrite(folder, "floor.ZEB", lotBytes); });
    });
    if (Slurp(folder + "/ZebPort.ZEB") != lotBytes) {
        p.failed = true;
        p.why = "the portfolio file's bytes changed";
    }
    bench::PrintRow("full-table save, portfolio file" + kb(lotBytes), p, 1e3, "ms", bench::Goal::AtMost, 1.2);
}

// ------------------------------------------------------------ parse

void ParseRow()
{
    bench::FillWatchList(MAX_QUOTES);
    const std::string answer = bench::AnswerFor(0, MAX_QUOTES);
    // The first parse brings the rows to the answer's values; every later
    // one matches each line to its row and stores the same fields again.
    ParseAnswer(answer.data(), DWORD(answer.size()));
    const int calls = 200;  // per sample, so a sample is well above the clock's grain
    volatile size_t sink = 0;
    bench::Pair p = bench::Interleave(
        RepsOr(60),
        [&] {
            return bench::Seconds([&] {
                       for (int i = 0; i < calls; i++)
                           ParseAnswer(answer.data(), DWORD(answer.size()));
                       return QuoteCount() == MAX_QUOTES;
                   }) /
                   calls;
        },
        [&] {
            return bench::Seconds([&] {
                       for (int i = 0; i < calls; i++) {
                           size_t lines = 0;
                           const char* s = answer.data();
                           for (size_t k = 0; k + 1 < answer.size(); k++)
                               if (s[k] == '\r' && s[k + 1] == '\n')
                                   lines++;
                           sink = sink + lines;
                       }
                       return true;
                   }) /
                   calls;
        });
    bench::PrintRow("ParseAnswer, 200 lines into 200 rows (speed)", p, 1e6, "us", bench::Goal::AtLeast, 0.5);
}

// ------------------------------------------------------------ refresh

class QuietBackend : public dev::Backend {
public:
    dev::Event wait(int) override { return dev::Event{dev::EventKind::Quit}; }
    int answerMessageBox(LPCWSTR text, LPCWSTR, UINT) override
    {
        failures++;
        return IDOK;
    }
    int failures = 0;
};

LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

size_t Keep(char* data, size_t size, size_t n, void* out)
{
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

void RefreshRow()
{
    bench::TempDevice device;
    const std::string market = device.dir() + "/market.csv";
    bench::WriteMarketFile(market);
    QuotedProcess quoted;
    if (!quoted.start({"--port", "0", "--market", market})) {
        bench::PrintRow("refresh, 200 symbols, file market", {{}, {}, true, "zeb-quoted did not start"}, 1, "",
                        bench::Goal::AtMost, 1.2);
        return;
    }
    auto backend = std::make_unique<QuietBackend>();
    QuietBackend* quiet = backend.get();
    dev::setBackend(std::move(backend));
    dev::config().quoteServer = "127.0.0.1:" + std::to_string(quoted.port());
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
    RefreshQuotes();  // the rows take the market's values once

    std::vector<std::string> targets;
    WCHAR request[1024];
    for (int start = 0; start < MAX_QUOTES;) {
        start = BuildQuoteRequest(request, start);
        targets.push_back(dev::toUtf8(request));
        if (!request[0])
            break;
    }
    const std::string folder = device.dir() + "/ZebData";
    const std::string base = quoted.url() + "/";
    bench::Pair p = bench::Interleave(
        RepsOr(40),
        [&] {
            int before = quiet->failures;
            double t = bench::Seconds([] { return RefreshQuotes() != 0; });
            return quiet->failures == before ? t : -1;
        },
        [&] {
            return bench::Seconds([&] {
                std::string body, file;
                CURL* curl = curl_easy_init();
                curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
                curl_easy_setopt(curl, CURLOPT_PROXY, "");
                curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Keep);
                curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
                bool ok = true;
                for (const std::string& t : targets) {
                    body.clear();
                    curl_easy_setopt(curl, CURLOPT_URL, base.c_str());
                    curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, t.c_str());
                    ok = ok && curl_easy_perform(curl) == CURLE_OK;
                    file += body;
                }
                curl_easy_cleanup(curl);
                // The same number of bytes as the quote file, made durable.
                file.resize(size_t(fs::file_size(folder + "/ZebData.ZEB")), ' ');
                return ok && DurableWrite(folder, "floor.ZEB", file);
            });
        });
    bench::PrintRow("refresh, 200 symbols, file market", p, 1e3, "ms", bench::Goal::AtMost, 1.2);
    DestroyWindow(MainWindow);
    MainWindow = nullptr;
    QuoteListView = nullptr;
    dev::setBackend(nullptr);
}

// ------------------------------------------------------------ start-up and memory

const int Cols = 120, Rows = 40;

// A device holding 200 quotes and 200 lots, started once so that its
// settings exist, and the screen text its first frame shows.
struct PreparedDevice {
    bench::TempDevice device;
    std::string screenFile;
    bool ok = false;
    PreparedDevice()
    {
        bench::FillWatchList(MAX_QUOTES);
        bench::FillPortfolio(MAX_LOTS);
        if (!bench::WriteDataFiles())
            return;
        screenFile = device.dir() + "/screen.txt";
        bench::PtyProgram zeb;
        if (!zeb.start({bench::BuildDir() + "/zeb"}, Env("direct"), Cols, Rows) || !zeb.waitFor("Help", 5000))
            return;
        zeb.drain(200, 2000);
        zeb.send("\x11");
        zeb.finish(5000);
        ok = CaptureScreen();
    }

    std::vector<std::string> Env(const std::string& server) const
    {
        std::vector<std::string> env = {"ZEB_DEVICE_DIR=" + device.dir(), "TERM=xterm-256color", "LC_ALL=C.UTF-8",
                                        "ZEB_BACKEND="};
        env.push_back(server.empty() ? "ZEB_QUOTE_SERVER=" : "ZEB_QUOTE_SERVER=" + server);
        return env;
    }

    // The headless backend shows the same frame as text.
    bool CaptureScreen()
    {
        std::string cmd = "printf 'screen\\n' | env ZEB_BACKEND=headless ZEB_SCREEN=" + std::to_string(Cols) + "x" +
                          std::to_string(Rows) + " ZEB_QUOTE_SERVER=direct ZEB_DEVICE_DIR='" + device.dir() + "' '" +
                          bench::BuildDir() + "/zeb'";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p)
            return false;
        std::ofstream out(screenFile);
        char line[4096];
        int rows = 0;
        while (fgets(line, sizeof line, p)) {
            if (line[0] == '|') {
                out << (line + 1);
                rows++;
            }
        }
        pclose(p);
        return rows > 0;
    }
};

// The last row of both screens holds the menu bar; its last word is the
// last text a fresh screen is painted with.
const char* const FrameMarker = "Help";

void StartupRow(PreparedDevice& prepared)
{
    const std::string zeb = bench::BuildDir() + "/zeb";
    const std::string floor = bench::BuildDir() + "/bench/floor_paint";
    auto run = [&](const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        bench::PtyProgram program;
        auto t0 = std::chrono::steady_clock::now();
        if (!program.start(argv, env, Cols, Rows) || !program.waitFor(FrameMarker, 10000))
            return -1.0;
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        program.drain(20, 1000);
        program.send("\x11");
        program.finish(5000);
        return t;
    };
    bench::Pair p = bench::Interleave(
        RepsOr(20), [&] { return run({zeb}, prepared.Env("")); },
        [&] {
            return run({floor, prepared.screenFile}, {"TERM=xterm-256color", "LC_ALL=C.UTF-8"});
        });
    bench::PrintRow("start-up to the first frame, bundled service", p, 1e3, "ms", bench::Goal::AtMost, 1.5);
}

// Zeb after refreshing the quote view and then the portfolio view, beside
// a bare curses program that made one request and painted one screen.
void MemoryRows(PreparedDevice& prepared)
{
    const std::string market = prepared.device.dir() + "/market.csv";
    bench::WriteMarketFile(market);
    QuotedProcess quoted;
    if (!quoted.start({"--port", "0", "--market", market})) {
        bench::PrintRow("peak resident memory after both refreshes", {{}, {}, true, "zeb-quoted did not start"}, 1, "",
                        bench::Goal::AtMost, 1.2);
        return;
    }
    const std::string server = "127.0.0.1:" + std::to_string(quoted.port());
    const std::string quoteFile = prepared.device.dir() + "/ZebData/ZebData.ZEB";
    const std::string lotFile = prepared.device.dir() + "/ZebData/ZebPort.ZEB";
    auto inode = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    // Waits until path is replaced, as the refresh's save does.
    auto waitReplaced = [&](bench::PtyProgram& zeb, const std::string& path, ino_t before) {
        for (int i = 0; i < 500; i++) {
            zeb.drain(10, 10);
            if (inode(path) != before)
                return true;
        }
        return false;
    };
    std::vector<double> zebPeak, floorPeak, zebPrivate;
    for (int rep = 0; rep < RepsOr(5); rep++) {
        bench::PtyProgram zeb;
        if (!zeb.start({bench::BuildDir() + "/zeb"}, prepared.Env(server), Cols, Rows) ||
            !zeb.waitFor(FrameMarker, 10000))
            break;
        zeb.drain(100, 1000);
        // Refresh > Refresh Now, in the quote view: a popup opens with no
        // item chosen, and Up chooses the one nearest the bar.
        ino_t q = inode(quoteFile);
        zeb.send("\x1b[21~");  // F10
        zeb.drain(50, 500);
        zeb.send("\x1b[C\r");
        zeb.drain(50, 500);
        zeb.send("\x1b[A\r");
        if (!waitReplaced(zeb, quoteFile, q))
            break;
        // View > Portfolio, then refresh there.
        zeb.send("\x1b[21~");
        zeb.drain(50, 500);
        zeb.send("\r");
        zeb.drain(50, 500);
        zeb.send("\x1b[A\x1b[A\r");
        zeb.drain(100, 1000);
        ino_t l = inode(lotFile);
        zeb.send("\x1b[21~");
        zeb.drain(50, 500);
        zeb.send("\x1b[C\r");
        zeb.drain(50, 500);
        zeb.send("\x1b[A\r");
        if (!waitReplaced(zeb, lotFile, l))
            break;
        zeb.drain(100, 1000);

        bench::PtyProgram floor;
        if (!floor.start({bench::BuildDir() + "/bench/floor_paint_curl", "--get",
                          quoted.url() + "/d/quotes.csv?s=S1&f=sl1", prepared.screenFile},
                         {"TERM=xterm-256color", "LC_ALL=C.UTF-8"}, Cols, Rows) ||
            !floor.waitFor(FrameMarker, 10000))
            break;
        floor.drain(100, 1000);
        zebPeak.push_back(double(bench::PeakRssKb(zeb.pid())));
        zebPrivate.push_back(double(bench::PrivateKb(zeb.pid())));
        floorPeak.push_back(double(bench::PeakRssKb(floor.pid())));
        floor.send("\x11");
        floor.finish(5000);
        zeb.send("\x11");
        zeb.finish(5000);
    }
    bench::Pair peak{zebPeak, floorPeak};
    if (zebPeak.empty()) {
        peak.failed = true;
        peak.why = "zeb could not be driven through both refreshes";
    }
    bench::PrintRow("peak resident memory after both refreshes", peak, 1.0 / 1024, "MiB", bench::Goal::AtMost, 1.2);
    if (!zebPrivate.empty()) {
        bench::Stats s = bench::Summarize(zebPrivate);
        std::printf("| %-44s | %9.3f %-3s | %9.3f %-3s | %-13s | %-13s | %-7s | <= 4 MiB %s |\n",
                    "private memory of zeb (smaps_rollup)", s.min / 1024, "MiB", s.median / 1024, "MiB", "-", "-", "-",
                    s.median <= 4096 ? "met" : "MISSED");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::set<std::string> rows;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--reps") && i + 1 < argc)
            Reps = std::atoi(argv[++i]);
        else
            rows.insert(argv[i]);
    }
    auto want = [&](const char* r) { return rows.empty() || rows.count(r); };
    curl_global_init(CURL_GLOBAL_DEFAULT);
    setenv("ZEB_BUILD_DIR", bench::BuildDir().c_str(), 0);
    bench::PrintHeader();
    if (want("save"))
        SaveRows();
    if (want("parse"))
        ParseRow();
    if (want("refresh"))
        RefreshRow();
    if (want("startup") || want("memory")) {
        PreparedDevice prepared;
        if (!prepared.ok) {
            std::printf("| start-up and memory: zeb could not be started on a prepared device |\n");
        } else {
            if (want("startup"))
                StartupRow(prepared);
            if (want("memory"))
                MemoryRows(prepared);
        }
    }
    return 0;
}
