// Up-down controls: a pair of arrows beside a buddy edit (the previous
// control with UDS_AUTOBUDDY, or one given by UDM_SETBUDDY). Up and Down in
// the buddy, a tap on an arrow, or a notch of the wheel over the arrows or
// the buddy step the position within the range;
// with UDS_SETBUDDYINT the buddy's text is the position, written without
// thousands separators.
#include "core.h"

#include <algorithm>

namespace dev {
namespace {

class UpDown : public Control {
public:
    HWND buddy = nullptr;
    int lower = 0;    // the position the down arrow goes towards
    int upper = 100;  // and the up arrow
    int pos = 0;

    bool takesFocus(HWND) const override { return false; }

    void paint(HWND hwnd, Canvas& c) override
    {
        Style s;
        if (!hwnd->enabled)
            s.attr |= AttrDim;
        c.fill(0, 0, c.width(), c.height(), Style{});
        int y = std::max(0, (c.height() - 1) / 2);
        c.text(0, y, std::string_view(glyph("up")), s, 1);
        if (c.width() > 1)
            c.text(1, y, std::string_view(glyph("down")), s, 1);
    }

    std::string describe(HWND) const override
    {
        std::string out =
            "pos " + std::to_string(pos) + " range=" + std::to_string(lower) + ".." + std::to_string(upper);
        if (isLive(buddy))
            out += " buddy=" + std::to_string(buddy->id);
        return out;
    }
};

UpDown* upDownOf(HWND hwnd) { return static_cast<UpDown*>(hwnd->control.get()); }

int low(const UpDown* u) { return std::min(u->lower, u->upper); }
int high(const UpDown* u) { return std::max(u->lower, u->upper); }

// The buddy's text as a position: optional sign and digits, thousands
// separators allowed. False when it is not a number.
bool readBuddy(HWND buddy, int& value)
{
    std::u16string t = buddy->text;
    size_t i = 0;
    while (i < t.size() && t[i] == u' ')
        i++;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
        negative = t[i++] == u'-';
    long long v = 0;
    int digits = 0;
    for (; i < t.size(); i++) {
        if (t[i] >= u'0' && t[i] <= u'9') {
            v = std::min<long long>(v * 10 + (t[i] - u'0'), 1LL << 40);
            digits++;
        } else if (t[i] != u',') {
            break;
        }
    }
    while (i < t.size() && t[i] == u' ')
        i++;
    if (!digits || i != t.size())
        return false;
    if (negative)
        v = -v;
    value = int(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    return true;
}

void writeBuddy(HWND hwnd, UpDown* u)
{
    if (!(hwnd->style & UDS_SETBUDDYINT) || !isLive(u->buddy))
        return;
    std::u16string text = fromUtf8(std::to_string(u->pos));
    SetWindowTextW(u->buddy, text.c_str());
}

// Puts the arrows beside the buddy when the style asks for it.
void attach(HWND hwnd, UpDown* u)
{
    if (!isLive(u->buddy) || u->buddy->parent != hwnd->parent)
        return;
    RECT b = u->buddy->rect;
    int w = hwnd->rect.right - hwnd->rect.left;
    if (w <= 0)
        w = 2 * kCellWidth;
    if (hwnd->style & UDS_ALIGNRIGHT)
        MoveWindow(hwnd, b.right, b.top, w, b.bottom - b.top, FALSE);
    else if (hwnd->style & UDS_ALIGNLEFT)
        MoveWindow(hwnd, b.left - w, b.top, w, b.bottom - b.top, FALSE);
}

void step(HWND hwnd, UpDown* u, int towardsUpper)
{
    int cur = u->pos;
    if ((hwnd->style & UDS_SETBUDDYINT) && isLive(u->buddy))
        readBuddy(u->buddy, cur);
    int dir = u->upper >= u->lower ? towardsUpper : -towardsUpper;
    long long next = (long long)std::clamp(cur, low(u), high(u)) + dir;
    if (next > high(u))
        next = (hwnd->style & UDS_WRAP) ? low(u) : high(u);
    if (next < low(u))
        next = (hwnd->style & UDS_WRAP) ? high(u) : low(u);
    u->pos = int(next);
    writeBuddy(hwnd, u);
    invalidate();
}

LRESULT UpDownProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CREATE) {
        auto u = std::make_unique<UpDown>();
        if ((hwnd->style & UDS_AUTOBUDDY) && hwnd->parent) {
            const auto& kids = hwnd->parent->children;
            auto it = std::find(kids.begin(), kids.end(), hwnd);
            if (it != kids.begin() && it != kids.end())
                u->buddy = *(it - 1);
        }
        UpDown* raw = u.get();
        hwnd->control = std::move(u);
        attach(hwnd, raw);
        return 0;
    }
    UpDown* u = upDownOf(hwnd);
    if (!u)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case UDM_SETRANGE:
    case UDM_SETRANGE32: {
        // Dialogs may set the range again on every message; only a change
        // needs a new picture.
        int upper = msg == UDM_SETRANGE ? SHORT(LOWORD(lParam)) : int(lParam);
        int lower = msg == UDM_SETRANGE ? SHORT(HIWORD(lParam)) : int(intptr_t(wParam));
        if (upper != u->upper || lower != u->lower)
            invalidate();
        u->upper = upper;
        u->lower = lower;
        return 0;
    }
    case UDM_GETRANGE: return LRESULT(DWORD(MAKELONG(WORD(u->upper), WORD(u->lower))));
    case UDM_SETPOS: {
        int old = u->pos;
        u->pos = std::clamp(int(SHORT(LOWORD(lParam))), low(u), high(u));
        writeBuddy(hwnd, u);
        invalidate();
        return LRESULT(DWORD(WORD(SHORT(old))));
    }
    case UDM_GETPOS: {
        bool error = false;
        if ((hwnd->style & UDS_SETBUDDYINT) && isLive(u->buddy)) {
            int v;
            if (readBuddy(u->buddy, v) && v >= low(u) && v <= high(u))
                u->pos = v;
            else
                error = true;
        }
        return LRESULT(DWORD(MAKELONG(WORD(SHORT(u->pos)), error ? 1 : 0)));
    }
    case UDM_SETBUDDY: {
        HWND old = u->buddy;
        u->buddy = isLive(HWND(wParam)) ? HWND(wParam) : nullptr;
        attach(hwnd, u);
        invalidate();
        return LRESULT(old);
    }
    case UDM_GETBUDDY: return isLive(u->buddy) ? LRESULT(u->buddy) : 0;
    case WM_KEYDOWN:
        if (!hwnd->enabled)
            return 0;
        if (wParam == VK_UP)
            step(hwnd, u, 1);
        else if (wParam == VK_DOWN)
            step(hwnd, u, -1);
        return 0;
    case WM_LBUTTONDOWN: {
        if (!hwnd->enabled)
            return 0;
        int col = pxToCol(SHORT(LOWORD(lParam)));
        int w = windowCells(hwnd).w;
        step(hwnd, u, w > 1 && col >= w / 2 ? -1 : 1);
        return 0;
    }
    case WM_MOUSEWHEEL:
        if (hwnd->enabled)
            step(hwnd, u, SHORT(HIWORD(wParam)) > 0 ? 1 : -1);
        return 0;
    case WM_ENABLE: invalidate(); return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void registerUpDownClass()
{
    WindowClass cls;
    cls.name = UPDOWN_CLASSW;
    cls.proc = UpDownProc;
    cls.builtin = true;
    registerClass(cls);
}

}  // namespace dev
