// A program run on a pseudo-terminal of a fixed size, as a person's
// terminal would run it: its output read as it comes, keys written to it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace bench {

class PtyProgram {
public:
    PtyProgram() = default;
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;
    ~PtyProgram();

    // Starts argv with env added to ours, on a terminal of cols x rows.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int cols, int rows);
    // Reads until the output from offset from on contains marker (false on
    // time-out or when the program ended first).
    bool waitFor(const std::string& marker, int timeoutMs, size_t from = 0);
    // Reads until nothing has come for quietMs.
    void drain(int quietMs, int timeoutMs);
    // Reads the rest of a frame: until nothing has come for quietMs. When
    // the last byte came, or now when none did.
    std::chrono::steady_clock::time_point lastByte(int quietMs, int timeoutMs);
    void send(const std::string& bytes);
    // Waits for the end (killing it after timeoutMs); the exit status.
    int finish(int timeoutMs);
    pid_t pid() const { return pid_; }
    const std::string& output() const { return out_; }

private:
    bool readSome(int timeoutMs);
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string out_;
};

// Resident-set figures of a live process, in KiB: its peak (VmHWM) and
// its private pages (Private_Clean + Private_Dirty of smaps_rollup).
long PeakRssKb(pid_t pid);
long PrivateKb(pid_t pid);

}  // namespace bench
