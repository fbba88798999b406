// Reading and writing zeb-data's own input and output.
#include "stream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zebdata {

namespace {

// Gives the name used in error messages. As "-" stands for either stream, the caller says which
// direction it means.
std::string nameOf(const std::string& file, bool input)
{
    if (file.empty() || file == "-")
        return input ? "standard input" : "standard output";
    return file;
}

// Why a descriptor is no stream zeb-data takes; empty when it is one.
std::string unfit(int fd)
{
    struct stat st;
    // Asks about the open descriptor and not a path, so the answer holds for the very thing that
    // will be read or written.
    if (::fstat(fd, &st) < 0)
        return std::strerror(errno);
    // A directory can be opened for reading without an error, so it has to be caught here to get a
    // clear message.
    if (S_ISDIR(st.st_mode))
        return std::strerror(EISDIR);
    // A terminal is a character device too, so isatty decides: a terminal passes, while /dev/null
    // and /dev/zero are refused.
    if ((S_ISCHR(st.st_mode) && !::isatty(fd)) || S_ISBLK(st.st_mode))
        return "it is a device file; zeb-data takes a file, a pipe or a terminal";
    return {};
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text. If 4 of 10 bytes went out, the next call starts
        // at offset 4 with 6 left. An interrupted call is repeated, and on failure errno is left
        // for the caller's message.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// The user's file, anywhere outside the device: replaced whole, so a
// failure leaves what was there.
bool replaceFile(const std::string& output, const std::string& text, std::string& error)
{
    std::filesystem::path target(output);
    std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // The temporary sits in the target's own folder because rename cannot cross file systems:
    // "exports/q.csv" is first written as "exports/.q.csv.zeb-data." plus six characters, which
    // mkstemp fills in within this string.
    std::string temporary = (folder / ("." + target.filename().string() + ".zeb-data.XXXXXX")).string();
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write " + output + ": " + std::strerror(errno);
        return false;
    }
    bool ok = writeAll(fd, text);
    // mkstemp makes it private; a new file gets the user's usual mode.
    mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once.
    umask(mask);
    // With a mask of 022 the mode becomes 0644. The data is synced before the rename, so that a
    // crash cannot leave the final name on a file whose contents never reached the disk.
    ok = ok && fchmod(fd, 0666 & ~mask) == 0 && fsync(fd) == 0;
    int e = errno;
    // close stands on the left of && so that it runs even after an earlier failure.
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), output.c_str()) != 0) {
        e = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        error = "cannot write " + output + ": " + std::strerror(e);
        return false;
    }
    // The rename itself is an entry in the folder, so the folder is synced as well. The result is
    // ignored, since the new file is already in place.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace

// The contents of bytes count only when this returns true; a read error halfway leaves a partial
// text there.
bool readInput(const std::string& input, size_t limit, const char* what, std::string& bytes, std::string& error)
{
    bool standardInput = input == "-";
    std::string name = nameOf(input, true);
    int fd = 0;
    if (!standardInput) {
        // A FIFO is opened as a pipe is, waiting for its writer; anything
        // else without blocking, so that a device file is refused before
        // it is read.
        struct stat st;
        bool fifo = ::stat(input.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
        fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (fifo ? 0 : O_NONBLOCK));
        if (fd >= 0 && !fifo) {
            // Non-blocking mode was wanted for the open alone; with it left on, a read from a
            // terminal could fail just because nothing was typed yet.
            int flags = ::fcntl(fd, F_GETFL);
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
        if (fd < 0) {
            error = "cannot read " + name + ": " + std::strerror(errno);
            return false;
        }
    }
    // Each exit after the open goes through here, so the descriptor is closed once and standard
    // input is left open. Callers build the error text first, while errno is still that of the
    // failed call.
    auto done = [&](bool ok) {
        if (!standardInput)
            ::close(fd);
        return ok;
    };
    if (std::string why = unfit(fd); !why.empty()) {
        error = "cannot read " + name + ": " + why;
        return done(false);
    }
    bytes.clear();
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "cannot read " + name + ": " + std::strerror(errno);
            return done(false);
        }
        if (n == 0)
            break;
        // Tested before the append, so bytes never grows past the limit; input of exactly limit
        // bytes is accepted.
        if (bytes.size() + size_t(n) > limit) {
            error = name + " is larger than " + std::to_string(limit >> 20) + " MiB, far more than " + what;
            bytes.clear();
            return done(false);
        }
        bytes.append(chunk, size_t(n));
    }
    return done(true);
}

bool writeOutput(const std::string& output, const std::string& text, std::string& error)
{
    std::string name = nameOf(output, false);
    if (output.empty() || output == "-") {
        if (std::string why = unfit(1); !why.empty()) {
            error = "cannot write " + name + ": " + why;
            return false;
        }
        // fwrite may only fill the buffer, so the flush is what brings out an error such as a full
        // disk while it can still be reported.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
            error = "cannot write " + name + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    // A FIFO or a terminal named as the output is written into; any other
    // thing but a plain file is refused rather than replaced.
    struct stat st;
    // A name that does not exist yet fails the stat and goes on to replaceFile. So does a
    // directory, where the rename fails and gives the error.
    if (::stat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        if (S_ISBLK(st.st_mode)) {
            error = "cannot write " + name + ": it is a device file; zeb-data takes a file, a pipe or a terminal";
            return false;
        }
        int fd = ::open(output.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (S_ISFIFO(st.st_mode) ? 0 : O_NONBLOCK));
        if (fd < 0) {
            error = "cannot write " + name + ": " + std::strerror(errno);
            return false;
        }
        // Only now is a character device told from a terminal, as isatty needs an open descriptor.
        std::string why = unfit(fd);
        if (why.empty() && !writeAll(fd, text))
            why = std::strerror(errno);
        ::close(fd);
        if (!why.empty()) {
            error = "cannot write " + name + ": " + why;
            return false;
        }
        return true;
    }
    return replaceFile(output, text, error);
}

}  // namespace zebdata
