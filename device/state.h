// What the device's window, queue, input, modal-loop and composition files
// share: the one record of the windows, the message queue and its timers,
// the focus, the screen and the backend, and the helpers they all use.
// Never included by the program.
#pragma once

#include "core.h"

#include <deque>
#include <memory>
#include <unordered_set>
#include <vector>

namespace dev {

// A timer of a window (hwnd, id) or of the thread (hwnd null, id given out).
struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT interval;
    int64_t due;
    TIMERPROC proc;
};

struct State {
    std::vector<std::unique_ptr<WindowClass>> classes;
    std::unordered_set<HWND> live;
    // The window found live last: a fill sends it thousands of messages.
    HWND lastLive = nullptr;
    std::vector<HWND> topLevel;  // bottom to top
    std::deque<MSG> queue;
    std::vector<Timer> timers;
    UINT_PTR nextTimerId = 1;
    bool quitPending = false;
    int quitCode = 0;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    HWND main = nullptr;
    POINT lastTap{100, 13};
    bool lastTapValid = false;
    bool dirty = true;
    int modalDepth = 0;
    uint8_t keyMods = 0;  // modifiers of the key message retrieved last
    Screen screen;
    std::unique_ptr<Backend> backend;
    std::u16string navNote;  // shown while the device waits on the network
    int navNoteCol = -1;     // where it starts on the screen, -1 when not shown
    // The note is a notice, which the next key or tap clears.
    bool navNoteUntilInput = false;
};

inline State& st()
{
    static State s;
    return s;
}

// Class names compare without regard to ASCII case.
inline bool iequal(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// Key messages carry the character in bits 32 and up of lParam and the
// modifiers in bits 16 to 23, where the platform keeps its scan code.
inline LPARAM keyLParam(char32_t ch, uint8_t mods) { return LPARAM(1) | (LPARAM(mods) << 16) | (LPARAM(ch) << 32); }
inline char32_t keyChar(LPARAM l) { return char32_t((uint64_t(l) >> 32) & 0x1FFFFF); }
inline uint8_t keyMods(LPARAM l) { return uint8_t((uint64_t(l) >> 16) & 0xFF); }

// The top-level window a window belongs to.
HWND topLevelOf(HWND hwnd);
// Makes a top-level window the active one, with the focus in it.
void setActive(HWND hwnd);
// A dialog that the mouse could not close otherwise: no caption button
// and no push button of its own.
bool needsCloseTarget(HWND w);

}  // namespace dev
