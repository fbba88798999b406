// The unit tests' scripted backend and helpers.
#include "support/script_backend.h"

#include <gtest/gtest.h>

#include <memory>

namespace zebtest {

std::string Utf8(const char16_t* s) { return dev::toUtf8(std::u16string_view(s)); }

// Reads the table as UTF-16 units with no gaps between rows, so row r begins at r times the sum of
// the widths. The assertions leave only this helper when they fail; the calling test goes on.
void ExpectFieldsEnded(const void* table, int rows, int used, const int* widths, int fields, const std::string& label)
{
    int rowUnits = 0;
    for (int f = 0; f < fields; f++)
        rowUnits += widths[f];
    const char16_t* units = static_cast<const char16_t*>(table);
    for (int r = 0; r < rows; r++) {
        const char16_t* p = units + size_t(r) * size_t(rowUnits);
        if (r >= used) {
            for (int u = 0; u < rowUnits; u++)
                ASSERT_EQ(p[u], 0) << label << ": row " << r << " unit " << u << " written behind the table";
            continue;
        }
        // start moves on by the width of the field just checked before f does: widths of 10 and 3
        // put the fields at 0 and 10.
        for (int f = 0, start = 0; f < fields; start += widths[f], f++) {
            bool ended = false;
            for (int u = 0; u < widths[f] && !ended; u++)
                ended = p[start + u] == 0;
            ASSERT_TRUE(ended) << label << ": row " << r << " field " << f << " has no terminator";
        }
    }
}

dev::Event keyEvent(int32_t key, uint8_t mods)
{
    dev::Event e{dev::EventKind::Key};
    e.key = key;
    e.mods = mods;
    return e;
}

dev::Event mouseEvent(int x, int y, bool press)
{
    dev::Event e{dev::EventKind::Mouse};
    e.x = x;
    e.y = y;
    e.press = press;
    return e;
}

dev::Event wake() { return dev::Event{dev::EventKind::Wake}; }

void ScriptBackend::size(int& c, int& r)
{
    c = cols;
    r = rows;
}

dev::Event ScriptBackend::wait(int)
{
    if (!steps.empty()) {
        // The step is copied and taken off the queue before it runs, so it may add further steps
        // itself.
        Step f = steps.front();
        steps.pop_front();
        return f();
    }
    // Every wait past the end counts: with escapes at 2, the first two give Esc and the third the
    // quit.
    if (fallbacks++ < escapes)
        return keyEvent(dev::KeyEscape);
    ranOut = true;
    PostQuitMessage(0);
    return wake();
}

void ScriptBackend::key(int32_t k, uint8_t mods)
{
    steps.push_back([k, mods] { return keyEvent(k, mods); });
}

void ScriptBackend::keys(std::initializer_list<int32_t> ks)
{
    for (int32_t k : ks)
        key(k);
}

void ScriptBackend::type(const std::u16string& s)
{
    for (char16_t c : s)
        key(int32_t(c));
}

void ScriptBackend::then(std::function<void()> f)
{
    steps.push_back([f] {
        f();
        return wake();
    });
}

void ScriptBackend::tap(int x, int y)
{
    // Press and release are two steps, so the loop handles the first before it is given the
    // second.
    for (bool press : {true, false})
        steps.push_back([x, y, press] { return mouseEvent(x, y, press); });
}

void ScriptBackend::tap(std::function<std::pair<int, int>()> where)
{
    // Both steps share this cell: where() runs once, at the press, and the release reuses its
    // answer even if the press has changed the screen.
    auto cell = std::make_shared<std::pair<int, int>>();
    steps.push_back([where, cell] {
        *cell = where();
        return mouseEvent(cell->first, cell->second, true);
    });
    steps.push_back([cell] { return mouseEvent(cell->first, cell->second, false); });
}

void ScriptBackend::resize(int c, int r)
{
    // The event's x and y carry the new columns and rows; cols and rows, which size() reports, are
    // left as they are.
    steps.push_back([c, r] {
        dev::Event e{dev::EventKind::Resize};
        e.x = c;
        e.y = r;
        return e;
    });
}

void ScriptBackend::look(std::function<void(const dev::Screen&)> f)
{
    steps.push_back([f] {
        // The step runs inside wait(), so the screen is presented here before f reads it.
        dev::invalidate();
        dev::present();
        f(dev::screen());
        return wake();
    });
}

}  // namespace zebtest
