// The device's own diagnostics: the log beside the hive with the local
// time first and a bounded size, the run's lines repeated on standard
// error at the end, and what the user is told shown in a box once per
// cause, from the idle message loop and never from inside the call.
#include "core.h"
#include "services.h"
#include "support/script_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Answers every message box at once and writes down what it showed.
class BoxRecorder : public zebtest::ScriptBackend {
public:
    std::vector<std::string> boxes;
    int messageBoxShown(HWND, LPCWSTR text, LPCWSTR caption, UINT type) override
    {
        boxes.push_back(dev::toUtf8(caption) + "|" + dev::toUtf8(text) + "|" + std::to_string(type));
        return IDOK;
    }
};

int64_t LocalMs(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return int64_t(timegm(&t)) * 1000;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find('\n', i);
        if (j == std::string::npos)
            j = text.size();
        out.push_back(text.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

class DeviceDiagnostics : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto b = std::make_unique<BoxRecorder>();
        backend = b.get();
        dev::setBackend(std::move(b));
        dev::clockSet(LocalMs(2026, 12, 21, 9, 5, 7));
        dev::resetDiagnostics();
    }
    void TearDown() override
    {
        dev::resetDiagnostics();
        dev::setBackend(nullptr);
    }
    std::string logPath() const { return device.dir + "/Windows/zeb.log"; }

    zebtest::TempDevice device{"diagnostics", {"Windows"}};
    BoxRecorder* backend = nullptr;
};

TEST_F(DeviceDiagnostics, EachGoesToTheLogBesideTheHiveAndToStandardErrorAtTheEnd)
{
    dev::logDiagnostic("cannot start w3m: No such file or directory");
    dev::clockAdvance(61000);
    dev::tellUser("hive-save", "The settings could not be saved\nsecond line");
    EXPECT_EQ(zebtest::readFile(logPath()),
              "2026-12-21 09:05:07 cannot start w3m: No such file or directory\n"
              "2026-12-21 09:06:08 The settings could not be saved second line\n");
    testing::internal::CaptureStderr();
    dev::flushDiagnostics();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zeb: cannot start w3m: No such file or directory\nzeb: The settings could not be saved second line\n");
    EXPECT_EQ(dev::takeDiagnostics(), "") << "the run's lines are repeated once";

    // A device whose folder for the log is missing gets it made.
    fs::remove_all(device.dir + "/Windows");
    dev::logDiagnostic("again");
    EXPECT_EQ(zebtest::readFile(logPath()), "2026-12-21 09:06:08 again\n");
}

// A run that says a great deal: the log keeps the newest lines and one
// older file, each bounded; the end of the run sums up what it leaves out.
TEST_F(DeviceDiagnostics, TheLogAndTheRunStayBounded)
{
    const std::string filler(200, 'x');
    for (int i = 0; i < 3000; i++)
        dev::logDiagnostic("line " + std::to_string(i) + " " + filler);
    std::string log = zebtest::readFile(logPath()), old = zebtest::readFile(logPath() + ".old");
    EXPECT_LE(log.size(), 256u * 1024);
    EXPECT_LE(old.size(), 256u * 1024);
    EXPECT_GT(old.size(), 128u * 1024) << "the older half is kept";
    std::vector<std::string> lines = Lines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "2026-12-21 09:05:07 line 2999 " + filler);
    std::vector<std::string> older = Lines(old);
    ASSERT_FALSE(older.empty());
    // The two files hold consecutive lines, the older ones in the old file.
    int lastOld = std::stoi(older.back().substr(25));
    int firstNew = std::stoi(lines.front().substr(25));
    EXPECT_EQ(firstNew, lastOld + 1);

    std::vector<std::string> run = Lines(dev::takeDiagnostics());
    ASSERT_EQ(run.size(), 201u);
    EXPECT_EQ(run.front(), "line 0 " + filler);
    EXPECT_EQ(run.back(), "and 2800 more, in the device log");
}

// A log that cannot be rotated (a folder where the old log goes) is cut
// in place to its newest 128 KB instead of growing, and says so once.
TEST_F(DeviceDiagnostics, ALogThatCannotRotateIsCutInPlace)
{
    fs::create_directory(logPath() + ".old");
    // Long lines, so that the cuts come within the lines the run keeps.
    const std::string filler(2000, 'x');
    size_t largest = 0;
    for (int i = 0; i < 600; i++) {
        dev::logDiagnostic("line " + std::to_string(i) + " " + filler);
        largest = std::max(largest, size_t(fs::file_size(logPath())));
    }
    EXPECT_LE(largest, 256u * 1024) << "the log grew past its bound";
    EXPECT_TRUE(fs::is_directory(logPath() + ".old")) << "what stands in the way is left alone";
    std::vector<std::string> lines = Lines(zebtest::readFile(logPath()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "2026-12-21 09:05:07 line 599 " + filler);
    EXPECT_GT(lines.size(), 50u) << "the newest 128 KB are kept";
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("2026-12-21 09:05:07 ", 0), 0u) << "a cut line: " << line.substr(0, 40);
    size_t said = 0;
    for (const std::string& line : Lines(dev::takeDiagnostics()))
        said += line.find("cannot be rotated to zeb.log.old") != std::string::npos;
    EXPECT_EQ(said, 1u);
}

// A FIFO in the log's place is never written (here a reader holds it
// open, so that a write would not wait but be seen) and is told once.
TEST_F(DeviceDiagnostics, AFifoInPlaceOfTheLogIsNeverWritten)
{
    ASSERT_EQ(mkfifo(logPath().c_str(), 0600), 0);
    int reader = open(logPath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    dev::logDiagnostic("first");
    dev::logDiagnostic("second");
    char buf[256];
    EXPECT_LE(read(reader, buf, sizeof buf), 0) << "the FIFO was written to";
    close(reader);
    struct stat st;
    ASSERT_EQ(lstat(logPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "it is left where it is";
    std::string run = dev::takeDiagnostics();
    EXPECT_NE(run.find("first\n"), std::string::npos) << run;
    EXPECT_NE(run.find("second\n"), std::string::npos) << run;
    size_t told = 0;
    for (size_t at = run.find("is a FIFO, not a regular file"); at != std::string::npos;
         at = run.find("is a FIFO, not a regular file", at + 1))
        told++;
    EXPECT_EQ(told, 1u) << run;
}

LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) { return DefWindowProcW(hwnd, msg, w, l); }

TEST_F(DeviceDiagnostics, WhatTheUserMustKnowIsShownOncePerCauseWhenTheLoopIsIdle)
{
    dev::registerBuiltinClasses();
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = u"DiagnosticsMain";
        ASSERT_NE(RegisterClassW(&wc), 0);
        registered = true;
    }
    // Nothing is shown before the program has its window.
    dev::tellUser("hive-damaged", "The settings file was damaged");
    EXPECT_FALSE(dev::showWaitingNotices());
    HWND main =
        CreateWindowExW(0, u"DiagnosticsMain", u"Main", WS_VISIBLE, 0, 0, 240, 260, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    dev::tellUser("hive-damaged", "The settings file was damaged once more");
    dev::tellUser("hive-save", "The settings could not be saved");
    EXPECT_TRUE(backend->boxes.empty()) << "a box was shown from inside the call that ran into the trouble";

    PostMessageW(main, WM_USER, 0, 0);
    MSG m;
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, UINT(WM_USER));
    EXPECT_TRUE(backend->boxes.empty()) << "a box was shown before the queued work";
    backend->then([] { PostQuitMessage(0); });
    while (GetMessageW(&m, nullptr, 0, 0))
        DispatchMessageW(&m);
    EXPECT_EQ(backend->boxes, (std::vector<std::string>{"Error|The settings file was damaged|0",
                                                        "Error|The settings could not be saved|0"}));

    // The same causes again in this run: logged, not shown.
    dev::tellUser("hive-save", "The settings could not be saved");
    EXPECT_FALSE(dev::showWaitingNotices());
    EXPECT_EQ(backend->boxes.size(), 2u);
    EXPECT_EQ(Lines(dev::takeDiagnostics()).size(), 4u);
    DestroyWindow(main);
}

// A box of the program stands in for a failed hive save that its own call
// returned; a failure that no call returned (the held saves of the start)
// is shown all the same.
TEST_F(DeviceDiagnostics, AProgramBoxStandsOnlyForAFailureItsCallReturned)
{
    dev::registerBuiltinClasses();
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"DiagnosticsMain";
    RegisterClassW(&wc);  // fails harmlessly once it is registered
    HWND main =
        CreateWindowExW(0, u"DiagnosticsMain", u"Main", WS_VISIBLE, 0, 0, 240, 260, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    struct Case {
        void (*tell)(std::string_view, std::string_view);
        bool shown;
    } cases[] = {{dev::tellUser, false}, {dev::tellUserUnreported, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown ? "unreported" : "returned by the call");
        dev::resetDiagnostics();
        backend->boxes.clear();
        c.tell("hive-save", "The settings could not be saved");
        dev::messageBoxOpened();
        dev::messageBoxClosed();
        EXPECT_EQ(dev::showWaitingNotices(), c.shown);
        EXPECT_EQ(backend->boxes.size(), c.shown ? 1u : 0u);
    }
    DestroyWindow(main);
}

}  // namespace
