// A small program of the test suite that runs the terminal backend alone:
// it shows a fixed screen of styles and glyphs and logs every event the
// backend delivers, one line each, so a tmux script can send real keys
// and mouse reports and read back what arrived.
//
//   zeb_term_probe LOG [--model COLSxROWS]
//
// --model keeps the screen grid at a fixed size whatever the terminal's.
// Keys: Ctrl+X ends with 0, Ctrl+B aborts, Ctrl+E faults. SIGUSR1 is
// handled (as zeb handles it) and its wake-up logged as "wake".
#include "terminal/terminal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

FILE* logFile = nullptr;
volatile sig_atomic_t woken = 0;

void onUsr1(int) { woken = 1; }

void logLine(const std::string& s)
{
    std::fprintf(logFile, "%s\n", s.c_str());
    std::fflush(logFile);
}

std::string keyName(const dev::Event& e)
{
    static const char* names[] = {"Enter", "Escape", "Tab",  "BTab", "BSpace", "DC",    "IC",  "Up",  "Down",
                                  "Left",  "Right",  "Home", "End",  "PPage",  "NPage", "F1",  "F2",  "F3",
                                  "F4",    "F5",     "F6",   "F7",   "F8",     "F9",    "F10", "F11", "F12"};
    static_assert(sizeof names / sizeof names[0] == dev::KeyF12 - dev::KeyEnter + 1);
    std::string s;
    if (e.mods & dev::ModCtrl)
        s += "C-";
    if (e.mods & dev::ModAlt)
        s += "M-";
    if (e.mods & dev::ModShift)
        s += "S-";
    if (e.key >= dev::KeyEnter && e.key <= dev::KeyF12)
        return s + names[e.key - dev::KeyEnter];
    s += dev::toUtf8(std::u16string(1, char16_t(e.key)));
    return s;
}

void draw(dev::Screen& scr, int termCols, int termRows, const std::string& last)
{
    using dev::Style;
    scr.clear();
    dev::Canvas c(scr, 0, 0, {0, 0, scr.cols(), scr.rows()});
    c.text(0, 0, "probe ready " + std::to_string(termCols) + "x" + std::to_string(termRows), Style{});
    c.text(0, 1,
           std::string("caps unicode=") + (dev::caps().unicode ? "1" : "0") +
               " color=" + (dev::caps().color ? "1" : "0"),
           Style{});
    int x = 0;
    x += c.text(x, 2, "RED", Style{0x0000FF, dev::kDefaultColor, dev::AttrNone});
    x += c.text(x, 2, " ", Style{});
    x += c.text(x, 2, "BLUEBG", Style{dev::kDefaultColor, 0xFF0000, dev::AttrNone});
    x += c.text(x, 2, " ", Style{});
    x += c.text(x, 2, "REV", Style{dev::kDefaultColor, dev::kDefaultColor, dev::AttrReverse});
    x += c.text(x, 2, " ", Style{});
    c.text(x, 2, "BOLD", Style{dev::kDefaultColor, dev::kDefaultColor, dev::AttrBold});
    // A triangle, a double-width character and a combining accent: only
    // the first fits one cell.
    c.text(0, 3, u"glyphs [\u25B2][\u6F22][\u0301]", Style{});
    c.text(0, 4, "last: " + last, Style{});
    // The far corner of the grid, which may lie outside the terminal.
    const std::string end = "END";
    c.text(scr.cols() - int(end.size()), scr.rows() - 1, end, Style{});
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: zeb_term_probe LOG [--model COLSxROWS]\n");
        return 2;
    }
    logFile = std::fopen(argv[1], "a");
    if (!logFile)
        return 2;
    int modelCols = 0, modelRows = 0;
    if (argc >= 4 && std::strcmp(argv[2], "--model") == 0)
        std::sscanf(argv[3], "%dx%d", &modelCols, &modelRows);

    struct sigaction sa {};
    sa.sa_handler = onUsr1;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, nullptr);  // no SA_RESTART, like zeb's

    auto backend = dev::makeTerminalBackend();
    if (!backend) {
        logLine("no terminal");
        return 3;
    }
    int cols = 0, rows = 0;
    backend->size(cols, rows);
    dev::Screen scr;
    scr.resize(modelCols ? modelCols : cols, modelRows ? modelRows : rows);
    logLine("pid " + std::to_string(getpid()));
    logLine("size " + std::to_string(cols) + " " + std::to_string(rows));
    logLine(std::string("caps unicode=") + (dev::caps().unicode ? "1" : "0") +
            " color=" + (dev::caps().color ? "1" : "0"));
    std::string last = "none";
    draw(scr, cols, rows, last);
    backend->present(scr);
    logLine("ready");

    for (;;) {
        dev::Event e = backend->wait(-1);
        std::string line;
        switch (e.kind) {
        case dev::EventKind::Key:
            if (e.mods == dev::ModCtrl && e.key == 'x') {
                logLine("bye");
                return 0;
            }
            if (e.mods == dev::ModCtrl && e.key == 'b')
                std::abort();
            if (e.mods == dev::ModCtrl && e.key == 'e') {
                // A real fault, on a page that may not be touched (not a
                // null pointer, which a sanitizer would report first).
                void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                *static_cast<volatile char*>(page) = 1;
            }
            line = "key " + keyName(e);
            break;
        case dev::EventKind::Mouse:
            if (e.wheel)
                line = std::string("mouse wheel ") + (e.wheel < 0 ? "up " : "down ") + std::to_string(e.x) + " " +
                       std::to_string(e.y);
            else
                line = std::string("mouse ") + (e.press ? "press " : "release ") + std::to_string(e.x) + " " +
                       std::to_string(e.y);
            break;
        case dev::EventKind::Resize:
            cols = e.x;
            rows = e.y;
            if (!modelCols)
                scr.resize(cols, rows);
            line = "resize " + std::to_string(cols) + " " + std::to_string(rows);
            break;
        case dev::EventKind::Quit: logLine("quit"); return 0;
        case dev::EventKind::Wake:
            if (!woken)
                continue;
            woken = 0;
            line = "wake";
            break;
        case dev::EventKind::None: continue;
        }
        last = line;
        logLine(line);
        draw(scr, cols, rows, last);
        backend->present(scr);
    }
}
