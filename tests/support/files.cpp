// The tests' temporary directories and whole-file helpers.
#include "support/files.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <csignal>
#include <sys/resource.h>

namespace zebtest {

namespace fs = std::filesystem;

// mkdtemp overwrites the six X in place, so it needs a writable buffer ending in a zero byte. If
// it fails, path_ stays empty and the destructor removes nothing.
TempDir::TempDir(const std::string& tag)
{
    std::string tmpl = (fs::temp_directory_path() / ("zeb-" + tag + "-XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    char* p = mkdtemp(buf.data());
    path_ = p ? p : "";
}

SmallFileLimit::SmallFileLimit()
{
    struct rlimit saved;
    if (getrlimit(RLIMIT_FSIZE, &saved) != 0)
        return;
    savedCur_ = saved.rlim_cur;
    savedMax_ = saved.rlim_max;
    // Must come before the limit is lowered: by default SIGXFSZ ends the process, but when it is
    // ignored a write past 4096 bytes merely fails.
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    saved_ = true;
    // Only the soft limit shrinks. The hard one is kept, as an unprivileged process could not
    // raise it again.
    struct rlimit small = {4096, saved.rlim_max};
    ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
}

SmallFileLimit::~SmallFileLimit()
{
    if (!saved_)
        return;
    // Undone in reverse order, so the small limit never meets the signal's default action.
    struct rlimit saved = {rlim_t(savedCur_), rlim_t(savedMax_)};
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler_);
}

TempDir::~TempDir()
{
    if (!path_.empty()) {
        // The error code keeps remove_all from throwing out of a destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
}

std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

bool fileExists(const std::string& path) { return fs::exists(path); }

std::string utf16le(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) {
        // Low byte first: U+FEFF becomes FF FE.
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

std::string fromUtf16le(const std::string& bytes)
{
    std::string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // The uint8_t casts stop a negative char from spreading its sign bits. Bytes AC 20 give
        // 0x20AC, written as E2 82 AC; a last odd byte is dropped.
        unsigned c = unsigned(uint8_t(bytes[i])) | (unsigned(uint8_t(bytes[i + 1])) << 8);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace zebtest
