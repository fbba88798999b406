// The test driver: runs the real zeb binary on the headless backend on a
// fresh temporary device and talks to it over its standard input and
// output. Every input request returns once the program is idle again.
#pragma once

#include "support/files.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zebtest {

std::string buildDir();   // ZEB_BUILD_DIR, where zeb and zeb-quoted are
std::string sourceDir();  // ZEB_SOURCE_DIR

// The registry hive of a device, as text.
std::string readHive(const std::string& deviceDir);

struct ListColumn {
    std::string header;
    int width = 0;       // pixels
    std::string format;  // "left" or "right"
};

struct ListRow {
    std::vector<std::string> cells;  // by column number
    int image = -1;
    long long param = 0;
    bool focused = false;
    bool selected = false;
};

// A list view's columns in insertion order and its rows in display order.
struct ListSnapshot {
    std::vector<ListColumn> columns;
    std::vector<int> order;  // display order of the column numbers
    std::vector<ListRow> rows;
    int columnIndex(const std::string& header) const;  // -1 when absent
    std::vector<std::string> headers() const;
    std::string cell(int row, const std::string& header) const;
};

struct MessageBoxRecord {
    std::string caption, text, type, answer;
};

struct Options {
    std::string deviceDir;  // empty: a fresh temporary one
    int cols = 80, rows = 24;
    std::string clock = "2026-12-21T09:05:00";
    std::string quoteServer = "direct";  // host:port of a running zeb-quoted
    std::vector<std::string> env;        // extra NAME=VALUE, in place of a kept one of that name
};

class Zeb {
public:
    explicit Zeb(Options options = {});
    ~Zeb();
    Zeb(const Zeb&) = delete;
    Zeb& operator=(const Zeb&) = delete;

    const std::string& deviceDir() const { return deviceDir_; }
    std::string path(const std::string& devicePath) const;  // host path of a device path

    // Input; each returns when the program is idle again (or has ended).
    void key(const std::string& names);  // "Enter", "C-q F10 Up"
    void type(const std::string& text);
    void tap(int col, int row);
    void drag(int col1, int row1, int col2, int row2);
    void command(int id);
    void post(unsigned message, long long wParam = 0, long long lParam = 0);
    void advance(int64_t ms);
    void setClock(const std::string& localTime);  // "2026-12-21T14:30:00"
    void resize(int cols, int rows);
    void activate(bool active);
    // Answers for the next message boxes: "ok", "cancel" or "hold".
    void answer(const std::vector<std::string>& answers);

    // State.
    std::string screen();
    std::string title();
    std::string button();
    std::string windows();
    ListSnapshot list(int id = 2);
    std::vector<MessageBoxRecord> boxes();
    std::vector<std::string> events();

    bool running() const { return running_; }
    // Waits for the process to end; its exit code, or -1 after a signal.
    int exitCode();
    // Ends the program at once with SIGKILL, as a crash or a power cut does,
    // whatever it is doing; replies owed to send() are dropped.
    void kill();
    std::string stderrText() const;

    // A raw request; returns the data lines. Fails the test on "err".
    std::vector<std::string> request(const std::string& line);
    // A request sent while the program may be busy (a download under way),
    // without waiting for its reply. Queries sent with request() meanwhile
    // are answered at once; settle() waits for the replies owed to send().
    void send(const std::string& line);
    void settle();

private:
    bool readReply(std::vector<std::string>& data, std::string& status);

    TempDir* ownDir_ = nullptr;
    std::string deviceDir_;
    std::string stderrPath_;
    int pid_ = -1;
    int in_ = -1, out_ = -1;
    bool running_ = false;
    int exitCode_ = -2;
    int owed_ = 0;  // replies owed to send()
    std::string buffer_;
};

}  // namespace zebtest
