// The data files through the device: CreateFileW with the program's access
// and share modes, the program's ReadQuoteFile / WritePortfolioFile and the
// rest, and the device's instance lock.
#include "store.h"

#include "core.h"
#include "services.h"

#include <chrono>
#include <thread>

namespace zebdata {

namespace {

// zeb holds a data file alone for the moment of one load or save, and an
// export holds it shared for one read: a call that meets either waits a
// little rather than fail. The device itself waits a moment at each open,
// so the bound is one of time.
HANDLE openWaiting(const List& list, DWORD access, DWORD share, DWORD disposition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        HANDLE file = CreateFileW(list.devicePath, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION ||
            std::chrono::steady_clock::now() >= deadline)
            return file;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string failure(const char* what, const List& list)
{
    std::string why;
    switch (GetLastError()) {
    case ERROR_SHARING_VIOLATION: why = "it stays in use"; break;
    case ERROR_ACCESS_DENIED: why = "access denied"; break;
    case ERROR_PATH_NOT_FOUND: why = "its folder is missing"; break;
    default: why = "error " + std::to_string(GetLastError()); break;
    }
    std::string text = std::string("cannot ") + what + " " + hostPathOf(list) + ": " + why;
    // The device says more of a failed save (why the replacement failed).
    std::string more = dev::takeDiagnostics();
    while (!more.empty() && more.back() == '\n')
        more.pop_back();
    if (!more.empty())
        text += " (" + more + ")";
    return text;
}

bool missingFile() { return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND; }

}  // namespace

std::string hostPathOf(const List& list)
{
    std::optional<std::string> path = dev::hostPath(list.devicePath);
    return path ? *path : dev::toUtf8(list.devicePath);
}

bool loadList(const List& list, bool& missing, std::string& error)
{
    std::memset(list.rows, 0, list.rowSize * size_t(list.maxRows));
    missing = false;
    HANDLE file = openWaiting(list, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        if (missingFile()) {
            missing = true;
            return true;
        }
        error = failure("read", list);
        return false;
    }
    int read = list.kind == ListKind::Quotes ? ReadQuoteFile(file) : ReadPortfolioFile(file);
    CloseHandle(file);
    if (!read) {
        error = "not enough memory to read " + hostPathOf(list);
        return false;
    }
    return true;
}

bool readImage(const List& list, FileImage& image, std::string& error)
{
    image = FileImage{};
    HANDLE file = openWaiting(list, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        if (missingFile())
            return true;
        error = failure("read", list);
        return false;
    }
    image.exists = true;
    image.bytes.resize(GetFileSize(file, nullptr));
    DWORD read = 0;
    BOOL ok = ReadFile(file, image.bytes.data(), DWORD(image.bytes.size()), &read, nullptr);
    CloseHandle(file);
    if (!ok || read != image.bytes.size()) {
        error = failure("read", list);
        return false;
    }
    return true;
}

bool tableBytes(const List& list, std::string& bytes, std::string& error)
{
    // zeb makes the data folder at start; an import may come first.
    CreateDirectoryW(u"ZebData", nullptr);
    // Opened as a save opens it, so the device's checks of the path apply
    // and an export reading the file meanwhile is waited for.
    HANDLE file = openWaiting(list, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) {
        error = failure("open", list);
        return false;
    }
    if (list.kind == ListKind::Quotes)
        WriteQuoteFile(file);
    else
        WritePortfolioFile(file);
    std::string path;
    if (!dev::takeWrittenFile(file, path, bytes)) {
        error = failure("write", list);
        return false;
    }
    return true;
}

bool settleDevice(std::string& error) { return dev::settleReplacements(error); }

Hold holdDevice(std::string& why)
{
    switch (dev::acquireInstanceLock(why)) {
    case dev::InstanceLock::Taken: return Hold::Held;
    case dev::InstanceLock::HeldByAnother: return Hold::Running;
    case dev::InstanceLock::Unusable: break;
    }
    return Hold::Unusable;
}

void releaseDevice() { dev::releaseInstanceLock(); }

}  // namespace zebdata
