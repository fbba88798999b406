// What the device's file code shares: a descriptor that is closed when
// it goes, names opened in a folder without following a link, the call
// paths of the file calls, the error code for an errno, and the atomic
// replacement of a name in a folder. Never included by the program.
#pragma once

#include "winapi.h"

#include <optional>
#include <string>

#include <sys/types.h>
#include <unistd.h>

namespace dev {

// A descriptor that is closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Splits a host path into its folder and its last name.
void splitPath(const std::string& path, std::string& dir, std::string& name);

// Opens name in a folder of the device, never following a link, and never
// waiting on what is there: a FIFO or a device in a file's place is opened
// without blocking (and without becoming a terminal of ours), for the
// caller to see on the descriptor that it is no file.
int openIn(int folder, const std::string& name, int flags, mode_t mode = 0);
bool isLinkIn(int folder, const std::string& name);
// Logs that a symbolic link was refused where a name of the device was.
void refuseLink(const std::string& path);

// The error code of the calls for an errno.
DWORD errorFor(int e);

// The host path a call's device path names; none, with the error set, for
// no path or one outside the device. A call whose every step is taken
// beneath the device's directory descriptor, never through a link, needs
// only the path's text: resolving it first would add nothing but time.
std::optional<std::string> callPath(LPCWSTR devicePath, bool walkedBeneath = false);
// The folder of a call's path, opened beneath the device; -1 with the
// error set when it is missing or reached through a link.
int callFolder(const std::string& dir);

// Removes our temporaries of one file that an earlier save left behind
// when it was killed. Called only while holding the file's lock alone, on
// a folder descriptor not yet read from.
void removeStaleTemporariesIn(int folder, const std::string& name);

// Replaces name in folder with data: a temporary beside it, fsync, rename
// over the name, fsync of the folder. The old file is kept under another
// name until the folder is known to hold the new one, so that a failing
// folder sync can still put it back.
bool replaceIn(int folder, const std::string& name, const std::string& shownPath, const void* data, size_t size,
               std::string& errorText, int& error);

}  // namespace dev
