// Fuzz entry for the registry hive's text form: any bytes as a hive file.
// Whatever parseHive keeps, formatHive must write so that parseHive reads
// it back without a problem and to the same keys and values, and writing
// those again must give the same text.
#include "services.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool SameKeys(const std::vector<dev::HiveKey>& a, const std::vector<dev::HiveKey>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].path != b[i].path || a[i].values.size() != b[i].values.size())
            return false;
        for (size_t k = 0; k < a[i].values.size(); k++) {
            const dev::HiveValue& x = a[i].values[k];
            const dev::HiveValue& y = b[i].values[k];
            if (x.name != y.name || x.type != y.type || x.data != y.data)
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<dev::HiveKey> first, second;
    std::vector<std::string> problems;
    dev::parseHive(text, first, problems);

    const std::string written = dev::formatHive(first);
    problems.clear();
    if (!dev::parseHive(written, second, problems)) {
        fprintf(stderr, "the written hive reads with a problem: %s\n", problems.front().c_str());
        abort();
    }
    if (!SameKeys(first, second)) {
        fprintf(stderr, "the written hive reads back to other keys or values\n");
        abort();
    }
    if (dev::formatHive(second) != written) {
        fprintf(stderr, "the hive is written differently the second time\n");
        abort();
    }
    return 0;
}
