// Backup and restore of a whole device. A backup reads the three files as
// they stand, each whole (zeb replaces a file whole when it saves it); a
// restore checks the whole backup first, then, with zeb kept off the
// device, replaces the three files together: all of them land, or none.
#include "backup.h"

#include "sha256.h"
#include "store.h"
#include "stream.h"
#include "transfer.h"

#include "core.h"
#include "services.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zebdata {

// The order is part of the backup's form: parseBackup expects the entries in it, and Described is
// matched to it by index. Each name has exactly one slash, on which readDeviceFile splits it into
// folder and file.
const char* const BackupFiles[3] = {"ZebData/ZebData.ZEB", "ZebData/ZebPort.ZEB", "Windows/registry"};

namespace {

constexpr std::string_view Header = "ZEB BACKUP 1\n";
const char* const Described[3] = {"the watch list", "the portfolio", "the settings"};

// Returns Refused so that a caller can report and leave in one statement.
int fail(const std::string& message)
{
    std::fprintf(stderr, "zeb-data: %s\n", message.c_str());
    return Refused;
}

// One line, up to its line feed, from at; false when there is none.
bool takeLine(std::string_view text, size_t& at, std::string& line)
{
    size_t end = text.find('\n', at);
    // A line over 200 bytes counts as none, which also bounds what parseBackup quotes in its
    // messages. On false, at stays where it was.
    if (end == std::string_view::npos || end - at > 200)
        return false;
    line = std::string(text.substr(at, end - at));
    at = end + 1;
    return true;
}

// Reads one device file whole. A file or folder that does not exist is no error: the entry keeps
// its name without bytes, and formatBackup writes it as missing. An empty file is different, since
// its entry holds a string of 0 bytes. Any other trouble gives false with the reason in error.
bool readDeviceFile(const std::string& name, BackupEntry& entry, std::string& error)
{
    entry = BackupEntry{name, std::nullopt};
    std::string path = dev::config().deviceDir + "/" + name;
    std::string folder = path.substr(0, path.rfind('/'));
    int dir = dev::openDeviceFolder(folder, false);
    if (dir < 0) {
        if (errno == ENOENT)
            return true;
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // The file is opened relative to the folder just opened, so the path is not walked a second
    // time. O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps a named pipe
    // from blocking the open before the check for a plain file.
    int fd = ::openat(dir, name.substr(name.find('/') + 1).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Saved at once, because close may change errno.
    int e = errno;
    ::close(dir);
    if (fd < 0) {
        if (e == ENOENT)
            return true;
        error = "cannot read " + path + ": " + (e == ELOOP ? "it is a symbolic link" : std::strerror(e));
        return false;
    }
    struct stat st;
    std::string why;
    if (::fstat(fd, &st) < 0)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = "it is not a plain file";
    else if (size_t(st.st_size) > BackupFileLimit)
        why = "it is larger than " + std::to_string(BackupFileLimit >> 20) + " MiB, far more than Zeb writes";
    std::string bytes;
    char chunk[65536];
    // A reason found by the checks above skips the loop. The limit is tested again on each chunk,
    // as the file may grow after fstat gave its size. A read broken off by a signal is simply
    // repeated.
    while (why.empty()) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            why = std::strerror(errno);
        else if (n == 0)
            break;
        else if (bytes.size() + size_t(n) > BackupFileLimit)
            why = "it grows past " + std::to_string(BackupFileLimit >> 20) + " MiB";
        else
            bytes.append(chunk, size_t(n));
    }
    ::close(fd);
    if (!why.empty()) {
        error = "cannot read " + path + ": " + why;
        return false;
    }
    entry.bytes = std::move(bytes);
    return true;
}

// Described has three names, so entries may hold no more than three, in the order of BackupFiles.
std::string summary(const std::vector<BackupEntry>& entries)
{
    std::string s;
    for (size_t i = 0; i < entries.size(); i++)
        s += std::string(i ? ", " : "") + Described[i] + " (" +
             (entries[i].bytes ? std::to_string(entries[i].bytes->size()) + " bytes" : std::string("missing")) + ")";
    return s;
}

}  // namespace

// Each file's size stands before its bytes, so the contents may hold line feeds or anything else:
// five bytes "hello" become a line ending in " 5", then "hello" and a line feed. The checksum
// covers all that precedes its own line, the header included.
std::string formatBackup(const std::vector<BackupEntry>& entries)
{
    std::string text(Header);
    for (const BackupEntry& e : entries) {
        if (e.bytes)
            text += "file " + e.name + " " + std::to_string(e.bytes->size()) + "\n" + *e.bytes + "\n";
        else
            text += "missing " + e.name + "\n";
    }
    return text + "sha256 " + sha256Hex(text) + "\n";
}

// Reads what formatBackup writes and accepts nothing looser: the three entries in their fixed
// order, the checksum, then the end. On false, entries may already hold the files read so far, so
// a caller must not use them.
bool parseBackup(std::string_view text, std::vector<BackupEntry>& entries, std::string& error)
{
    entries.clear();
    // The first line is compared whole, so another number after "ZEB BACKUP " is told apart from a
    // file that is no backup at all.
    if (text.substr(0, Header.size()) != Header) {
        error = text.rfind("ZEB BACKUP ", 0) == 0 ? "it is a backup of a later version of zeb-data"
                                                  : "it is not a backup of zeb-data (its first line is not \"" +
                                                        std::string(Header.substr(0, Header.size() - 1)) + "\")";
        return false;
    }
    size_t at = Header.size();
    std::string line;
    for (const char* name : BackupFiles) {
        if (!takeLine(text, at, line)) {
            error = "it is cut short before " + std::string(name);
            return false;
        }
        BackupEntry entry{name, std::nullopt};
        std::string file = std::string("file ") + name + " ";
        if (line == std::string("missing ") + name) {
            entries.push_back(std::move(entry));
            continue;
        }
        // The size must have one to nine digits. At most 999999999 can then come out of the loop
        // below, so the sum cannot overflow before it is held against the limit.
        if (line.rfind(file, 0) != 0 || line.size() == file.size() || line.size() > file.size() + 9) {
            error = "it is damaged: \"" + line + "\" where " + name + " should be";
            return false;
        }
        size_t size = 0;
        for (char c : line.substr(file.size())) {
            if (c < '0' || c > '9') {
                error = "it is damaged: \"" + line + "\" gives no size";
                return false;
            }
            size = size * 10 + size_t(c - '0');
        }
        if (size > BackupFileLimit) {
            error = "it is damaged: " + std::string(name) + " would be larger than " +
                    std::to_string(BackupFileLimit >> 20) + " MiB";
            return false;
        }
        // The entry needs its bytes and the line feed after them: a size of 5 needs 6 bytes from
        // at. As at never passes the end of text, the subtraction cannot wrap.
        if (text.size() - at < size + 1) {
            error = "it is cut short inside " + std::string(name);
            return false;
        }
        if (text[at + size] != '\n') {
            error = "it is damaged: " + std::string(name) + " is not " + std::to_string(size) + " bytes long";
            return false;
        }
        entry.bytes = std::string(text.substr(at, size));
        at += size + 1;
        entries.push_back(std::move(entry));
    }
    // Kept before takeLine moves at: the checksum is taken over the bytes up to the start of its
    // own line.
    size_t sum = at;
    if (!takeLine(text, at, line) || line.rfind("sha256 ", 0) != 0) {
        error = "it is cut short before its checksum";
        return false;
    }
    if (line.substr(7) != sha256Hex(text.substr(0, sum))) {
        error = "its checksum does not match: it is damaged";
        return false;
    }
    if (at != text.size()) {
        error = "it is damaged: more follows its checksum";
        return false;
    }
    return true;
}

// An empty output name or "-" stands for no file, so neither the overwrite check nor the closing
// report applies to it.
int backupDevice(const std::string& output)
{
    std::string error;
    for (const char* name : BackupFiles) {
        std::error_code ec;
        std::string path = dev::config().deviceDir + "/" + name;
        // With ec given, a path that does not exist yet makes the comparison false instead of
        // throwing, so a new output file passes. Comparing the files themselves also catches
        // another spelling of the same path or a link to it.
        if (!output.empty() && output != "-" && std::filesystem::equivalent(output, path, ec))
            return fail("the backup would overwrite " + path + ", which zeb-data does not do");
    }
    // With zeb kept off the device the three files are of one moment; with
    // zeb running, a change it saves meanwhile may fall between them.
    std::string why;
    Hold hold = holdDevice(why);
    if (hold == Hold::Unusable)
        return fail(why + "; nothing was backed up");
    if (hold == Hold::Running)
        std::fprintf(stderr,
                     "zeb-data: zeb is running on the device %s (or an import is): a change it saves while the "
                     "backup reads may be caught in one file and not another; close it for a backup of one moment\n",
                     dev::config().deviceDir.c_str());
    std::vector<BackupEntry> entries(3);
    // settleDevice is called only under the hold. While zeb is running the files are read as they
    // stand, after the warning above.
    bool read = hold != Hold::Held || settleDevice(error);
    for (size_t i = 0; read && i < 3; i++)
        read = readDeviceFile(BackupFiles[i], entries[i], error);
    // Released before any return on failure and before the output is written, so the device is
    // held only while its files are read.
    if (hold == Hold::Held)
        releaseDevice();
    if (!read)
        return fail(error + "; nothing was backed up");
    if (!writeOutput(output, formatBackup(entries), error))
        return fail(error);
    if (!output.empty() && output != "-")
        std::printf("Backed up %s to %s: %s\n", dev::config().deviceDir.c_str(), output.c_str(),
                    summary(entries).c_str());
    return Done;
}

// Everything that can be refused without the device is checked before holdDevice: the input's
// size, its form and checksum, and the three target paths. Returns there need no release; once the
// hold is taken, the one way out passes releaseDevice.
int restoreDevice(const std::string& input)
{
    std::string bytes, error;
    std::string name = input == "-" ? "standard input" : input;
    // Room for three files at their limit, and 4096 bytes for the header, entry and checksum
    // lines.
    if (!readInput(input, 3 * BackupFileLimit + 4096, "any backup", bytes, error))
        return fail(error + "; nothing was written");
    std::vector<BackupEntry> entries;
    if (!parseBackup(bytes, entries, error))
        return fail(name + ": " + error + "; nothing was written");
    // Made now because the loop below moves the bytes out of the entries, after which their sizes
    // could no longer be told.
    const std::string told = summary(entries);
    std::vector<dev::Replacement> files;
    for (BackupEntry& e : entries) {
        std::optional<std::string> path = dev::hostPath(dev::fromUtf8("/" + e.name));
        if (!path)
            return fail(dev::config().deviceDir + "/" + e.name + " leads out of the device; nothing was written");
        // A file the backup lists as missing goes in without bytes, so the replacement covers all
        // three files and not only those with contents.
        files.push_back({*path, std::move(e.bytes)});
    }

    std::string why;
    switch (holdDevice(why)) {
    case Hold::Held: break;
    case Hold::Running:
        std::fprintf(stderr,
                     "zeb-data: zeb is running on the device %s (or an import is); close it, then restore again. "
                     "Nothing was written.\n",
                     dev::config().deviceDir.c_str());
        return ZebRunning;
    case Hold::Unusable: return fail(why + "; nothing was written");
    }
    // The device is settled first, and nothing is replaced if that fails.
    bool ok = settleDevice(error) && dev::replaceFilesTogether(files, error);
    releaseDevice();
    // An error that speaks of the "next start" is shown without the claim that nothing was
    // written. The test is on the words, so a change to that message must be matched here.
    if (!ok)
        return fail("cannot restore: " + error +
                    (error.find("next start") == std::string::npos ? "; nothing was written" : ""));
    std::printf("Restored %s from %s: %s\n", dev::config().deviceDir.c_str(), name.c_str(), told.c_str());
    return Done;
}

}  // namespace zebdata
