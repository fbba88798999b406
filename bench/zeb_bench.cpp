// bench/run's measurements: each piece of Zeb's work beside its floor, the
// bare work on the same bytes, interleaved and repeated. Prints one table
// row per figure: min and median of both sides and the ratio of medians
// against its goal.
//   zeb_bench [--reps N] [ROW...]   rows: save parse refresh startup hive memory
#include "bench_util.h"
#include "pairs.h"
#include "pty.h"

#include "app/app.h"
#include "core.h"
#include "support/quoted_process.h"
#include "services.h"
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

// A count that atoi reads as 0, or a negative one, falls back too. With --reps 5 every row takes 5
// samples, where the defaults run from 200 for a save down to 5 for memory.
int RepsOr(int fallback) { return Reps > 0 ? Reps : fallback; }

// A file that can't be opened gives an empty string, so a comparison with earlier, non-empty bytes
// fails as it should.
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
    // The temporary file is in the target's own folder because rename replaces a file atomically
    // only within one file system. For floor.ZEB it is named .floor.ZEB.floor.
    std::string tmp = folder + "/." + name + ".floor";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure. The fsync must come before the rename, or after a crash
    // the final name could point to data that never reached the disk.
    bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && fsync(fd) == 0;
    // close stands first in the expression so that it runs even when the write has failed.
    ok = close(fd) == 0 && ok;
    // Skipped after any failure, which leaves the previous file under its name.
    ok = ok && rename(tmp.c_str(), (folder + "/" + name).c_str()) == 0;
    // The rename is a change to the folder, so it is durable only once the folder itself is
    // synced.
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
                        1.1);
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
    bench::PrintRow("full-table save, quote file" + kb(quoteBytes), q, 1e3, "ms", bench::Goal::AtMost, 1.1);
    bench::Pair p = bench::Interleave(RepsOr(200), zebLots, [&] {
        return bench::Seconds([&] { return DurableWrite(folder, "floor.ZEB", lotBytes); });
    });
    if (Slurp(folder + "/ZebPort.ZEB") != lotBytes) {
        p.failed = true;
        p.why = "the portfolio file's bytes changed";
    }
    bench::PrintRow("full-table save, portfolio file" + kb(lotBytes), p, 1e3, "ms", bench::Goal::AtMost, 1.1);
}

// ------------------------------------------------------------ parse

void ParseRow()
{
    bench::FillWatchList(MAX_QUOTES);
    // Two answers with other prices, in turns, so that every parse stores
    // fields that changed, as a refresh does.
    const std::string answers[2] = {bench::AnswerFor(0, MAX_QUOTES, 0), bench::AnswerFor(0, MAX_QUOTES, 1)};
    const std::string& answer = answers[0];
    ParseAnswer(answer.data(), DWORD(answer.size()));
    const int calls = 200;  // per sample, so a sample is well above the clock's grain
    volatile size_t sink = 0;
    bench::Pair p = bench::Interleave(
        RepsOr(60),
        [&] {
            return bench::Seconds([&] {
                       for (int i = 0; i < calls; i++)
                           ParseAnswer(answers[i & 1].data(), DWORD(answers[i & 1].size()));
                       return QuoteCount() == MAX_QUOTES;
                   }) /
                   calls;
        },
        [&] {
            return bench::Seconds([&] {
                       for (int i = 0; i < calls; i++) {
                           size_t lines = 0;
                           const std::string& a = answers[i & 1];
                           const char* s = a.data();
                           for (size_t k = 0; k + 1 < a.size(); k++)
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
    int messageBoxShown(HWND, LPCWSTR text, LPCWSTR, UINT) override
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
    // Returning the full size tells libcurl that everything was taken; another number would end
    // the transfer with an error.
    return size * n;
}

void RefreshRow()
{
    bench::TempDevice device;
    const std::string market = device.dir() + "/market.csv";
    bench::WriteMarketFile(market);
    zebtest::QuotedProcess quoted;
    if (!quoted.start({"--port", "0", "--market", market})) {
        bench::PrintRow("refresh, 200 symbols, in process", {{}, {}, true, "zeb-quoted did not start"}, 1, "",
                        bench::Goal::AtMost, 1.1);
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
    // One connection from round to round, as zeb keeps its own.
    CURL* curl = curl_easy_init();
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
                // The same number of bytes as the quote file, made durable.
                file.resize(size_t(fs::file_size(folder + "/ZebData.ZEB")), ' ');
                return ok && DurableWrite(folder, "floor.ZEB", file);
            });
        });
    curl_easy_cleanup(curl);
    bench::PrintRow("refresh, 200 symbols, in process", p, 1e3, "ms", bench::Goal::AtMost, 1.1);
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
    // ok stays false on every early return, and main then runs neither row. The data files must be
    // written before zeb is started, since that start is meant to find full tables.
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
        // The marker shows that the frame's last text has come; the drain then waits for 200 ms of
        // silence, at most about two seconds, before the key is sent.
        zeb.drain(200, 2000);
        // Byte 0x11 is what a terminal sends for Ctrl+Q. finish then waits for the exit, and kills
        // the program if it is still there after five seconds.
        zeb.send("\x11");
        zeb.finish(5000);
        // Runs only after finish, because it starts zeb a second time on the same device.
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
        // The shell pipes the one command "screen" into zeb. The doubled backslash leaves \n for
        // printf to turn into a line end, and the single quotes keep paths with blanks in one
        // piece.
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
            // Only lines that begin with a bar are rows of the screen, and the bar is dropped:
            // "|abc" is stored as "abc", with the line end fgets kept.
            if (line[0] == '|') {
                out << (line + 1);
                rows++;
            }
        }
        pclose(p);
        // Success means that at least one row was captured. The stream closes on return, so the
        // file is complete before another program reads it.
        return rows > 0;
    }
};

// The last row of both screens holds the menu bar; its last word is the
// last text a fresh screen is painted with.
const char* const FrameMarker = "Help";

// From the start of a program on a pseudo-terminal to the first frame,
// then Ctrl+Q.
double TimeToFirstFrame(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    bench::PtyProgram program;
    auto t0 = std::chrono::steady_clock::now();
    if (!program.start(argv, env, Cols, Rows) || !program.waitFor(FrameMarker, 10000))
        return -1.0;
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    program.drain(20, 1000);
    program.send("\x11");
    program.finish(5000);
    return t;
}

void StartupRow(PreparedDevice& prepared)
{
    const std::string zeb = bench::BuildDir() + "/zeb";
    const std::string floor = bench::BuildDir() + "/bench/floor_paint";
    bench::Pair p = bench::Interleave(
        RepsOr(21), [&] { return TimeToFirstFrame({zeb}, prepared.Env("")); },
        [&] {
            return TimeToFirstFrame({floor, prepared.screenFile}, {"TERM=xterm-256color", "LC_ALL=C.UTF-8"});
        });
    bench::PrintRow("start-up to the first frame, bundled service", p, 1e3, "ms", bench::Goal::AtMost, 1.2);
}

// The prepared device's data files in dir, with the program's settings as
// a first start writes them: every column shown. (A start on data files
// without a hive writes no settings, and the view then shows only the
// symbols.)
void CopyWithShownColumns(const PreparedDevice& prepared, const std::string& dir)
{
    std::error_code ec;
    for (const char* file : {"ZebData/ZebData.ZEB", "ZebData/ZebPort.ZEB"})
        fs::copy_file(prepared.device.dir() + "/" + file, dir + "/" + file, fs::copy_options::overwrite_existing, ec);
    dev::config().deviceDir = dir;
    dev::resetRegistry();
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tandleworks\\ZEB\\Settings", 0, nullptr, 0, 0, nullptr, &key,
                    nullptr);
    dev::holdRegistrySaves();
    for (const char16_t* name :
         {u"Exchange",     u"LastPrice",     u"Change",     u"PctChange", u"Volume",        u"EPS",
          u"PrevClose",    u"LastTrdDate",   u"PER",        u"MarketCap", u"LastTrdTime",   u"HighPrice",
          u"LowPrice",     u"YearHigh",      u"YearLow",    u"SharesOut", u"CoName",        u"Account",
          u"PortExchange", u"PortLastPrice", u"PortChange", u"NbrShares", u"PricePerShare", u"Commission",
          u"TxDate",       u"CurrentValue",  u"TotalCost",  u"GainLoss",  u"PctReturn"})
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(u"1"), 4);
    RegCloseKey(key);
    dev::endHeldRegistrySaves();
    dev::resetRegistry();
}

// The same start with a hive of 9 MB: the program's own key among 18,000
// others (vendors' keys before and after it by name, texts with and
// without escapes, numbers and binary values), as the device writes it.
void LargeHiveRow(PreparedDevice& prepared)
{
    // Both devices hold the data files and the program's settings as a
    // start writes them, one of them the other keys too.
    bench::TempDevice small, large;
    for (const std::string& dir : {small.dir(), large.dir()})
        CopyWithShownColumns(prepared, dir);
    dev::config().deviceDir = large.dir();
    dev::resetRegistry();
    dev::holdRegistrySaves();
    std::vector<BYTE> blob(100);
    for (size_t i = 0; i < blob.size(); i++)
        blob[i] = BYTE(i * 7);
    for (int k = 0; k < 18000; k++) {
        WCHAR path[128], text[128];
        const char16_t* vendor = (k % 2) ? u"Software\\Zephyr" : u"Software\\Acme";
        wsprintfW(path, u"%s%d\\Product%d\\Component%05d", vendor, k % 40, (k / 40) % 25, k);
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, 0, nullptr, &key, nullptr) != ERROR_SUCCESS)
            break;
        wsprintfW(text, u"Component number %d of the product, as its installer named it", k);
        RegSetValueExW(key, u"Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       DWORD((wcslen(text) + 1) * 2));
        wsprintfW(text, u"C:\\Program Files\\Vendor\\Product %d\\bin\\component%d.dll", k % 25, k);
        RegSetValueExW(key, u"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD((wcslen(text) + 1) * 2));
        DWORD n = DWORD(k);
        RegSetValueExW(key, u"Version", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n);
        blob[0] = BYTE(k);
        RegSetValueExW(key, u"State", 0, REG_BINARY, blob.data(), DWORD(blob.size()));
        RegCloseKey(key);
    }
    dev::endHeldRegistrySaves();
    dev::resetRegistry();
    std::error_code ec;
    const std::string hivePath = large.dir() + "/Windows/registry";
    uintmax_t size = fs::file_size(hivePath, ec);
    char work[96];
    // In process: the program's key found in the hive, beside reading its bytes.
    bool lazily = false;
    bench::Pair read = bench::Interleave(
        RepsOr(21),
        [&] {
            return bench::Seconds([&] {
                dev::resetRegistry();
                HKEY key = nullptr;
                if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tandleworks\\ZEB\\Settings", 0, 0, &key) !=
                    ERROR_SUCCESS)
                    return false;
                RegCloseKey(key);
                lazily = dev::registryReadAsWritten();
                return true;
            });
        },
        [&] {
            return bench::Seconds([&] {
                int fd = open(hivePath.c_str(), O_RDONLY | O_CLOEXEC);
                std::string bytes(size_t(size), '\0');
                bool ok = fd >= 0 && ::read(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
                if (fd >= 0)
                    close(fd);
                return ok;
            });
        });
    std::snprintf(work, sizeof work, "hive read to the program's key, %.1f MB%s", double(size) / 1e6,
                  lazily ? "" : " (read whole)");
    bench::PrintRow(work, read, 1e3, "ms", bench::Goal::AtMost, 1.5);
    dev::resetRegistry();
    const std::string zeb = bench::BuildDir() + "/zeb";
    auto env = [&](const std::string& dir) {
        std::vector<std::string> e = prepared.Env("");
        e[0] = "ZEB_DEVICE_DIR=" + dir;
        return e;
    };
    bench::Pair p = bench::Interleave(
        RepsOr(21), [&] { return TimeToFirstFrame({zeb}, env(large.dir())); },
        [&] { return TimeToFirstFrame({zeb}, env(small.dir())); });
    std::snprintf(work, sizeof work, "start-up, %.1f MB hive, over the small hive's", double(size) / 1e6);
    bench::PrintRow(work, p, 1e3, "ms", bench::Goal::AtMost, 1.5);
}

// A refresh as a user waits for it: Refresh > Refresh Now in zeb on a
// pseudo-terminal, from the key to the frame that shows the new prices,
// beside a bare C program that fetches the same targets on one kept
// connection, makes them durable and paints them. The service's market
// changes between rounds, so that every refresh brings new prices.
void TerminalRefreshRow(PreparedDevice& prepared)
{
    const std::string market = prepared.device.dir() + "/market-refresh.csv";
    bench::WriteMarketFile(market, "4321.98");
    zebtest::QuotedProcess quoted;
    if (!quoted.start({"--port", "0", "--market", market})) {
        bench::PrintRow("refresh and its frame, 200 symbols, in a pty", {{}, {}, true, "zeb-quoted did not start"}, 1,
                        "", bench::Goal::AtMost, 1.1);
        return;
    }
    const std::string server = "127.0.0.1:" + std::to_string(quoted.port());
    // The targets zeb asks for, for the floor.
    bench::FillWatchList(MAX_QUOTES);
    const std::string targetsFile = prepared.device.dir() + "/targets.txt";
    {
        std::ofstream out(targetsFile);
        WCHAR request[1024];
        for (int start = 0; start < MAX_QUOTES;) {
            start = BuildQuoteRequest(request, start);
            if (!request[0])
                break;
            out << dev::toUtf8(request) << "\n";
        }
    }
    // Rounds alternate between a price for S0 and none (N/A): all of its
    // cells change, so the new text arrives whole in the frame.
    int round = 0;
    auto served = [&](const std::string& want) {
        for (int i = 0; i < 300; i++) {
            std::string body;
            CURL* c = curl_easy_init();
            std::string url = quoted.url() + "/d/quotes.csv?s=S0&f=sl1";
            curl_easy_setopt(c, CURLOPT_URL, url.c_str());
            curl_easy_setopt(c, CURLOPT_PROXY, "");
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Keep);
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
            bool ok = curl_easy_perform(c) == CURLE_OK;
            curl_easy_cleanup(c);
            if (ok && body.find(want) != std::string::npos)
                return true;
            usleep(10000);
        }
        return false;
    };
    auto nextMarket = [&] {
        round++;
        bool priced = round % 2 == 0;
        bench::WriteMarketFile(market, priced ? "4321.98" : "-");
        return served(priced ? "4321.98" : "N/A") ? (priced ? "4321.98" : "N/A") : "";
    };

    // The price is on the screen only in a view that shows it.
    bench::TempDevice shown;
    CopyWithShownColumns(prepared, shown.dir());
    std::vector<std::string> env = prepared.Env(server);
    env[0] = "ZEB_DEVICE_DIR=" + shown.dir();
    bench::PtyProgram zeb, floor;
    if (!zeb.start({bench::BuildDir() + "/zeb"}, env, Cols, Rows) ||
        !zeb.waitFor(FrameMarker, 10000) ||
        !floor.start(
            {bench::BuildDir() + "/bench/floor_refresh", quoted.url() + "/", targetsFile, prepared.device.dir()},
            {"TERM=xterm-256color", "LC_ALL=C.UTF-8"}, Cols, Rows) ||
        !floor.waitFor("floor ready", 10000)) {
        bench::PrintRow("refresh and its frame, 200 symbols, in a pty", {{}, {}, true, "could not start both"}, 1, "",
                        bench::Goal::AtMost, 1.1);
        return;
    }
    zeb.drain(100, 1000);
    auto zebRefresh = [&](const std::string& marker) {
        // F10, the Refresh button, its popup, then Refresh Now timed.
        zeb.send("\x1b[21~");
        zeb.drain(30, 500);
        zeb.send("\x1b[C\r");
        zeb.drain(30, 500);
        zeb.send("\x1b[A");
        zeb.drain(30, 500);
        size_t from = zeb.output().size();
        auto t0 = std::chrono::steady_clock::now();
        zeb.send("\r");
        if (!zeb.waitFor(marker, 10000, from))
            return -1.0;
        // Until the frame that shows it is whole on the terminal.
        return std::chrono::duration<double>(zeb.lastByte(20, 1000) - t0).count();
    };
    int floorCount = 0;
    auto floorRefresh = [&] {
        size_t from = floor.output().size();
        auto t0 = std::chrono::steady_clock::now();
        floor.send("\r");
        if (!floor.waitFor("refreshed " + std::to_string(++floorCount) + " ", 10000, from))
            return -1.0;
        return std::chrono::duration<double>(floor.lastByte(20, 1000) - t0).count();
    };
    // Once each untimed: the rows take the market's values, the connection is up.
    std::string marker = nextMarket();
    if (marker.empty() || zebRefresh(marker) < 0 || floorRefresh() < 0) {
        bench::PrintRow("refresh and its frame, 200 symbols, in a pty", {{}, {}, true, "the first refresh failed"}, 1,
                        "", bench::Goal::AtMost, 1.1);
        return;
    }
    bench::Pair p = bench::Interleave(
        RepsOr(15),
        [&] {
            std::string m = nextMarket();
            return m.empty() ? -1.0 : zebRefresh(m);
        },
        [&] { return floorRefresh(); });
    bench::PrintRow("refresh and its frame, 200 symbols, in a pty", p, 1e3, "ms", bench::Goal::AtMost, 1.1);
    zeb.send("\x11");
    zeb.finish(5000);
    floor.send("\x11");
    floor.finish(5000);
}

// Zeb after refreshing the quote view and then the portfolio view, beside
// a bare curses program that made one request and painted one screen.
void MemoryRows(PreparedDevice& prepared)
{
    const std::string market = prepared.device.dir() + "/market.csv";
    bench::WriteMarketFile(market);
    zebtest::QuotedProcess quoted;
    if (!quoted.start({"--port", "0", "--market", market})) {
        bench::PrintRow("peak resident memory after both refreshes", {{}, {}, true, "zeb-quoted did not start"}, 1, "",
                        bench::Goal::AtMost, 1.15);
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
    for (int rep = 0; rep < std::max(RepsOr(bench::kMinRounds), bench::kMinRounds); rep++) {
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
        // ZEB_BENCH_SMAPS=DIR keeps both sides' mappings there, to see
        // what the memory is made of.
        if (const char* smaps = std::getenv("ZEB_BENCH_SMAPS"); smaps && *smaps && rep == 0) {
            for (auto [pid, name] : {std::pair{zeb.pid(), "zeb"}, std::pair{floor.pid(), "floor"}})
                for (const char* file : {"smaps", "status"})
                    std::ofstream(std::string(smaps) + "/" + name + "." + file)
                        << Slurp("/proc/" + std::to_string(pid) + "/" + file);
        }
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
    bench::PrintRow("peak resident memory after both refreshes", peak, 1.0 / 1024, "MiB", bench::Goal::AtMost, 1.15);
    if (!zebPrivate.empty()) {
        bench::Stats s = bench::Summarize(zebPrivate);
        std::printf("| %-46s | %9.3f %-3s | %9.3f %-3s | %-13s | %-13s | %-7s | %-7s | <= 4 MiB %-7s |\n",
                    "private memory of zeb (smaps_rollup)", s.min / 1024, "MiB", s.median / 1024, "MiB", "-", "-", "-",
                    "-", s.median <= 4096 ? "met" : "MISSED");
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
    if (want("startup") || want("memory") || want("hive") || want("refresh")) {
        PreparedDevice prepared;
        if (!prepared.ok) {
            std::printf("| start-up and memory: zeb could not be started on a prepared device |\n");
        } else {
            if (want("startup"))
                StartupRow(prepared);
            if (want("hive"))
                LargeHiveRow(prepared);
            if (want("refresh"))
                TerminalRefreshRow(prepared);
            if (want("memory"))
                MemoryRows(prepared);
        }
    }
    bench::PrintRounds();
    return 0;
}
