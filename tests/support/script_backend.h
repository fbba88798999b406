// What the unit tests share beyond the common test support (temporary
// devices, files and records): a backend that hands out scripted events,
// and checks of the program's fixed-width tables.
#pragma once

#include "core.h"
#include "support/device.h"
#include "support/records.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

namespace zebtest {

// Strings of the device as UTF-8.
std::string Utf8(const char16_t* s);

// A table of fixed-width text rows: every field of the rows in use ends
// inside its width, and the rows after them are untouched (all zero).
void ExpectFieldsEnded(const void* table, int rows, int used, const int* widths, int fields, const std::string& label);

dev::Event keyEvent(int32_t key, uint8_t mods = 0);
dev::Event mouseEvent(int x, int y, bool press);
dev::Event wake();

using Step = std::function<dev::Event()>;

// Hands out scripted events; a step may instead run a check. When the
// script runs out it presses Esc `escapes` times, then ends the loop under
// test with a quit and says so in ranOut, so no loop can hang.
class ScriptBackend : public dev::Backend {
public:
    std::deque<Step> steps;
    int cols = 80, rows = 24;
    int escapes = 0;
    int fallbacks = 0;  // waits after the script ran out
    bool ranOut = false;

    void size(int& c, int& r) override;
    bool virtualClock() const override { return true; }
    dev::Event wait(int) override;

    void key(int32_t k, uint8_t mods = 0);
    void keys(std::initializer_list<int32_t> ks);
    void type(const std::u16string& s);
    void then(std::function<void()> f);
    void tap(int x, int y);
    // A tap on a cell worked out when the tap happens.
    void tap(std::function<std::pair<int, int>()> where);
    void resize(int c, int r);
    // A step that looks at the screen as it is now, then goes on.
    void look(std::function<void(const dev::Screen&)> f);
};

}  // namespace zebtest
