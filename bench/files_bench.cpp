// Writing and reading the full data files (200 watch-list rows, 200
// lots) through the device's files, beside the plain system calls that the
// same bytes need: a temporary written and synced, renamed over the old
// file and the folder synced, and a whole-file read.
#include "bench_util.h"

#include "portfolio/portfolio.h"
#include "watchlist/quotes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Unlike bench::FillPortfolio, this takes no count and fills every lot; the unqualified calls
// below mean this one.
void FillPortfolio()
{
    std::memset(PortfolioTable, 0, sizeof PortfolioTable);
    for (int i = 0; i < MAX_LOTS; i++) {
        PortfolioRecord& r = PortfolioTable[i];
        // The capacity is in WCHARs and passed by hand, so each number below must not exceed its
        // field's array length. At most cap - 1 characters are copied, which leaves room for the
        // terminator.
        auto put = [](WCHAR* f, size_t cap, const std::u16string& t) {
            size_t n = std::min(cap - 1, t.size());
            std::memcpy(f, t.data(), n * sizeof(WCHAR));
            f[n] = 0;
        };
        put(r.Account, 10, u"Savings");
        // Letter and digit cycle separately: row 0 is "SA0", row 27 is "SB7", and the pairs repeat
        // after 130 rows.
        put(r.Symbol, 10, u"S" + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'0' + i % 10));
        put(r.Exchange, 2, u"U");
        put(r.LastPrice, 10, u"27.40");
        put(r.Change, 10, u"+0.25");
        put(r.NbrShares, 10, u"100");
        put(r.PricePerShare, 10, u"25.10");
        put(r.Commission, 10, u"9.95");
        put(r.TxDate, 9, u"12/20/06");
    }
}

// A file that cannot be examined counts as 0 bytes, which shows up as no throughput and not as an
// error.
off_t FileSize(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// Opening and closing are timed along with the write, so work the device does at either end is
// part of the figure.
void BM_WriteQuoteFile(benchmark::State& state)
{
    bench::TempDevice device;
    bench::FillWatchList(MAX_QUOTES);
    for (auto _ : state) {
        HANDLE file = OpenQuoteFile(TRUE);
        WriteQuoteFile(file);
        CloseHandle(file);
    }
    // The size is taken while device still lives, because its destructor removes the folder with
    // the file.
    state.SetBytesProcessed(int64_t(state.iterations()) * FileSize(device.dir() + "/ZebData/ZebData.ZEB"));
}
BENCHMARK(BM_WriteQuoteFile)->Unit(benchmark::kMicrosecond);

void BM_ReadQuoteFile(benchmark::State& state)
{
    bench::TempDevice device;
    bench::FillWatchList(MAX_QUOTES);
    HANDLE file = OpenQuoteFile(TRUE);
    WriteQuoteFile(file);
    CloseHandle(file);
    for (auto _ : state) {
        // Without this the rows left by FillWatchList, or by the previous pass, would satisfy the
        // count check after the loop even if nothing was read. The clearing itself is within the
        // timed part.
        std::memset(QuoteTable, 0, sizeof QuoteTable);
        file = OpenQuoteFile(FALSE);
        ReadQuoteFile(file);
        CloseHandle(file);
    }
    // Runs once after the loop, so it speaks for the last pass and costs the timing nothing.
    if (QuoteCount() != MAX_QUOTES)
        state.SkipWithError("the quote file did not read back whole");
    state.SetBytesProcessed(int64_t(state.iterations()) * FileSize(device.dir() + "/ZebData/ZebData.ZEB"));
}
BENCHMARK(BM_ReadQuoteFile)->Unit(benchmark::kMicrosecond);

void BM_WritePortfolioFile(benchmark::State& state)
{
    // The device comes first because OpenPortfolioFile works in whichever device directory is
    // current.
    bench::TempDevice device;
    FillPortfolio();
    for (auto _ : state) {
        HANDLE file = OpenPortfolioFile(TRUE);
        WritePortfolioFile(file);
        CloseHandle(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FileSize(device.dir() + "/ZebData/ZebPort.ZEB"));
}
BENCHMARK(BM_WritePortfolioFile)->Unit(benchmark::kMicrosecond);

void BM_ReadPortfolioFile(benchmark::State& state)
{
    bench::TempDevice device;
    FillPortfolio();
    HANDLE file = OpenPortfolioFile(TRUE);
    WritePortfolioFile(file);
    CloseHandle(file);
    for (auto _ : state) {
        // Emptied on each pass so that the check below sees only lots that came from the file.
        std::memset(PortfolioTable, 0, sizeof PortfolioTable);
        file = OpenPortfolioFile(FALSE);
        ReadPortfolioFile(file);
        CloseHandle(file);
    }
    // The last lot stands for the whole table: a read that stops early leaves its symbol empty.
    if (PortfolioTable[MAX_LOTS - 1].Symbol[0] == 0)
        state.SkipWithError("the portfolio file did not read back whole");
    state.SetBytesProcessed(int64_t(state.iterations()) * FileSize(device.dir() + "/ZebData/ZebPort.ZEB"));
}
BENCHMARK(BM_ReadPortfolioFile)->Unit(benchmark::kMicrosecond);

// Baseline: the same number of bytes as the full quote file, replaced
// safely with plain system calls.
void BM_WriteFileBaseline(benchmark::State& state)
{
    // The real quote file is written once, untimed, only to learn its size; the baseline then
    // writes that many filler bytes.
    bench::TempDevice device;
    bench::FillWatchList(MAX_QUOTES);
    HANDLE file = OpenQuoteFile(TRUE);
    WriteQuoteFile(file);
    CloseHandle(file);
    const std::string folder = device.dir() + "/ZebData";
    std::vector<char> bytes(size_t(FileSize(folder + "/ZebData.ZEB")), 'x');
    // The temporary sits in the target's own folder, since rename can replace a file in one step
    // only within a file system.
    const std::string target = folder + "/baseline", temp = folder + "/.baseline.tmp";
    for (auto _ : state) {
        // O_EXCL refuses an existing temporary; each pass can create it anew because the rename at
        // the end of the previous one took the name away.
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        size_t done = 0;
        while (done < bytes.size()) {
            // write may accept only part of the bytes, so the loop goes on from done until all are
            // written or a call gives no progress.
            ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        // Synced before the rename, so that after a crash the target's name does not lead to
        // contents that never reached the disk.
        fsync(fd);
        close(fd);
        rename(temp.c_str(), target.c_str());
        // The rename changes the folder, not the file, so the folder needs its own sync to make
        // the new name durable.
        int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        fsync(dfd);
        close(dfd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_WriteFileBaseline)->Unit(benchmark::kMicrosecond);

// Baseline: reading the full quote file's bytes with plain system calls.
void BM_ReadFileBaseline(benchmark::State& state)
{
    bench::TempDevice device;
    bench::FillWatchList(MAX_QUOTES);
    HANDLE file = OpenQuoteFile(TRUE);
    WriteQuoteFile(file);
    CloseHandle(file);
    const std::string path = device.dir() + "/ZebData/ZebData.ZEB";
    // Sized and allocated ahead of the loop, so the timed part holds just open, read and close.
    std::vector<char> bytes(size_t(FileSize(path)));
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n = read(fd, bytes.data(), bytes.size());
        // Marks the result as used, so the compiler cannot treat it as dead.
        benchmark::DoNotOptimize(n);
        close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ReadFileBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
