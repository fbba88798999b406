// Parsing a full answer of the quote service (one batch of 50 symbols)
// into the quote table, beside the bare cost of walking the same bytes
// into fields.
#include "bench_util.h"

#include "retrieval/retrieval.h"
#include "watchlist/quotes.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

void BM_ParseAnswer(benchmark::State& state)
{
    bench::FillWatchList(QuoteBatchSize);
    const std::string answer = bench::AnswerFor(0, QuoteBatchSize);
    for (auto _ : state) {
        ParseAnswer(answer.data(), DWORD(answer.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(answer.size()));
}
BENCHMARK(BM_ParseAnswer);

// Baseline: split the answer into lines and comma-separated fields and
// widen each field into a fixed buffer, the least any parser must do.
void BM_ParseAnswerBaseline(benchmark::State& state)
{
    const std::string answer = bench::AnswerFor(0, QuoteBatchSize);
    WCHAR fields[20][24];
    for (auto _ : state) {
        const char* p = answer.data();
        const char* end = p + answer.size();
        while (p < end) {
            const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            if (!eol)
                eol = end;
            int f = 0, n = 0;
            for (const char* c = p; c < eol; c++) {
                if (*c == ',') {
                    fields[f % 20][n] = 0;
                    f++;
                    n = 0;
                } else if (*c != '"' && *c != '\r' && n < 23) {
                    fields[f % 20][n++] = WCHAR(*c);
                }
            }
            fields[f % 20][n] = 0;
            benchmark::DoNotOptimize(fields);
            p = eol + 1;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(answer.size()));
}
BENCHMARK(BM_ParseAnswerBaseline);

}  // namespace
