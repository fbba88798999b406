// Loading a 6 MB registry hive (60,000 values in one key and 30,000 small
// keys, within what the device accepts) at the device's first registry call, beside reading the same bytes
// and splitting them into lines; and saving it, beside writing the same
// bytes durably.
#include "bench_util.h"

#include "device/core.h"
#include "device/services.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string BigHive()
{
    std::string s = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Tandleworks\\ZEB\\Settings]\n";
    char line[128];
    for (int i = 0; i < 60000; i++) {
        std::snprintf(line, sizeof line, "\"v%05d\"=\"%s\"\n", i, "a typical text of about forty characters, and as much again");
        s += line;
    }
    for (int i = 0; i < 30000; i++) {
        std::snprintf(line, sizeof line, "\n[HKEY_LOCAL_MACHINE\\Software\\Many\\k%06d]\n\"a\"=hex:01,02,03,04,05,06,07,08\n", i);
        s += line;
    }
    return s;
}

std::string HivePath(const bench::TempDevice& device) { return device.dir() + "/Windows/registry"; }

void WriteHive(const bench::TempDevice& device, const std::string& text)
{
    std::filesystem::create_directories(device.dir() + "/Windows");
    std::ofstream(HivePath(device), std::ios::binary) << text;
}

void BM_HiveLoad(benchmark::State& state)
{
    bench::TempDevice device;
    const std::string text = BigHive();
    WriteHive(device, text);
    for (auto _ : state) {
        state.PauseTiming();
        dev::resetRegistry();
        state.ResumeTiming();
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tandleworks\\ZEB\\Settings", 0, 0, &key) != ERROR_SUCCESS)
            state.SkipWithError("the hive did not load");
        RegCloseKey(key);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    dev::resetRegistry();
}
BENCHMARK(BM_HiveLoad)->Unit(benchmark::kMillisecond);

// Baseline: read the file and find each line, the least any reader does.
void BM_HiveLoadBaseline(benchmark::State& state)
{
    bench::TempDevice device;
    const std::string text = BigHive();
    WriteHive(device, text);
    for (auto _ : state) {
        std::ifstream in(HivePath(device), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        size_t lines = 0;
        for (const char* p = bytes.data(); (p = static_cast<const char*>(std::memchr(p, '\n', size_t(bytes.data() + bytes.size() - p)))); p++)
            lines++;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_HiveLoadBaseline)->Unit(benchmark::kMillisecond);

// One changed value writes the whole hive.
void BM_HiveSave(benchmark::State& state)
{
    bench::TempDevice device;
    WriteHive(device, BigHive());
    dev::resetRegistry();
    HKEY key;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tandleworks\\ZEB\\Settings", 0, nullptr, 0, 0, nullptr, &key,
                    nullptr);
    int n = 0;
    for (auto _ : state) {
        const char16_t* flag = (n++ % 2) ? u"1" : u"0";
        RegSetValueExW(key, u"Exchange", 0, REG_SZ, reinterpret_cast<const BYTE*>(flag), 4);
    }
    RegCloseKey(key);
    dev::resetRegistry();
}
BENCHMARK(BM_HiveSave)->Unit(benchmark::kMillisecond);

// Baseline: the durable write of the same number of bytes.
void BM_HiveSaveBaseline(benchmark::State& state)
{
    bench::TempDevice device;
    const std::string text = BigHive();
    std::string error;
    for (auto _ : state)
        dev::replaceFileAtomically(device.dir() + "/registry", text.data(), text.size(), error);
}
BENCHMARK(BM_HiveSaveBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
