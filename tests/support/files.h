// What every kind of test shares about files: a fresh temporary directory,
// whole files as bytes, and text as the UTF-16LE bytes of the data files.
#pragma once

#include <csignal>
#include <string>

namespace zebtest {

// A fresh directory in the temporary folder ("zeb-<tag>-XXXXXX"), removed
// with everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& tag = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// While it lives, a write that takes a file past 4 KiB fails (EFBIG)
// instead of ending the process: a disk that fills in the middle of a save.
class SmallFileLimit {
public:
    SmallFileLimit();
    ~SmallFileLimit();
    SmallFileLimit(const SmallFileLimit&) = delete;
    SmallFileLimit& operator=(const SmallFileLimit&) = delete;
    bool ok() const { return ok_; }

private:
    unsigned long long savedCur_ = 0, savedMax_ = 0;
    void (*savedHandler_)(int) = SIG_DFL;
    bool saved_ = false, ok_ = false;
};

// Whole files as bytes; writeFile makes the folders on the way.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

// Text as UTF-16LE bytes, and such bytes as UTF-8 for readable assertions.
std::string utf16le(const std::u16string& s);
std::string fromUtf16le(const std::string& bytes);

}  // namespace zebtest
