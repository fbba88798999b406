// Date pickers: a date shown in the short format M/d/yy ("12/21/26"),
// starting at today's date, with a pair of arrows at the right end of the
// field when it has room for them. Left and Right choose the month, day or
// year, Up and Down change it, digits typed replace it. By mouse: a tap
// picks the field under it, a tap on an arrow changes the chosen field as
// Up or Down does, and a notch of the wheel over a field chooses it and
// changes it (elsewhere over the control, the chosen one). A text that
// reads as a short date sets the date; any other text is refused and the
// date kept. Every change the user makes, one that lands on the date
// already shown included, is told to the parent as DTN_DATETIMECHANGE;
// the program's own settings are not.
#include "core.h"

#include <algorithm>
#include <cstdio>

namespace dev {
namespace {

enum Field { Month, Day, Year, FieldCount };

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 31;
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

bool validDate(int y, int m, int d)
{
    return y >= 1601 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= daysIn(y, m);
}

// A two-digit year falls in 1930 to 2029, as the handheld reads it.
int fullYear(int yy) { return yy < 30 ? 2000 + yy : 1900 + yy; }

// 0 = Sunday.
int dayOfWeek(int y, int m, int d)
{
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3)
        y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

// "M/d/yy" or "M/d/yyyy", spaces around allowed.
bool parseShortDate(std::u16string_view s, int& y, int& m, int& d)
{
    while (!s.empty() && s.front() == u' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == u' ')
        s.remove_suffix(1);
    int parts[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int k = 0;
    for (char16_t c : s) {
        if (c == u'/') {
            if (++k > 2)
                return false;
        } else if (c >= u'0' && c <= u'9') {
            if (++digits[k] > 4)
                return false;
            parts[k] = parts[k] * 10 + (c - u'0');
        } else {
            return false;
        }
    }
    if (k != 2 || digits[0] < 1 || digits[0] > 2 || digits[1] < 1 || digits[1] > 2 ||
        (digits[2] != 2 && digits[2] != 4))
        return false;
    m = parts[0];
    d = parts[1];
    y = digits[2] == 2 ? fullYear(parts[2]) : parts[2];
    return validDate(y, m, d);
}

class DatePicker : public Control {
public:
    SYSTEMTIME time{};  // the date, and the time of day it was given with
    int field = Month;
    int typed = 0;  // digits typed into the field so far
    int typedValue = 0;

    int year() const { return time.wYear; }
    int month() const { return time.wMonth; }
    int day() const { return time.wDay; }

    DialogKeys dialogKeys(HWND) const override { return DialogKeys::WantsArrows; }

    static std::u16string format(int y, int m, int d)
    {
        char buf[16];
        snprintf(buf, sizeof buf, "%d/%d/%02d", m, d, y % 100);
        return fromUtf8(buf);
    }

    // Cells of each field in the shown text.
    void spans(const std::u16string& text, int start[3], int len[3]) const
    {
        size_t a = text.find(u'/'), b = text.find(u'/', a + 1);
        start[Month] = 0;
        len[Month] = int(a);
        start[Day] = int(a) + 1;
        len[Day] = int(b - a - 1);
        start[Year] = int(b) + 1;
        len[Year] = int(text.size() - b - 1);
    }

    // The arrows take the last two cells, a blank before them keeping them
    // apart from the date, when the field is wide enough for all three.
    static bool hasArrows(int width, const std::u16string& text) { return width >= int(text.size()) + 3; }
    static int textRoom(int width, const std::u16string& text) { return hasArrows(width, text) ? width - 3 : width; }

    int textX(HWND hwnd, int width, const std::u16string& text) const
    {
        int room = textRoom(width, text);
        return (hwnd->style & DTS_RIGHTALIGN) ? std::max(0, room - int(text.size())) : 0;
    }

    // The field whose text is under cell col, or -1.
    int fieldAt(HWND hwnd, int width, int col) const
    {
        const std::u16string& text = hwnd->text;
        int start[3], len[3];
        spans(text, start, len);
        int rel = col - textX(hwnd, width, text);
        for (int f = Month; f < FieldCount; f++)
            if (rel >= start[f] && rel < start[f] + len[f])
                return f;
        return -1;
    }

    void paint(HWND hwnd, Canvas& c) override
    {
        int w = c.width();
        if (w <= 0 || c.height() <= 0)
            return;
        Style fieldStyle{kDefaultColor, kDefaultColor, AttrUnderline};
        if (!hwnd->enabled)
            fieldStyle.attr |= AttrDim;
        c.fill(0, 0, w, c.height(), Style{});
        c.fill(0, 0, w, 1, fieldStyle);
        const std::u16string& text = hwnd->text;
        int room = textRoom(w, text);
        int x = textX(hwnd, w, text);
        c.text(x, 0, text, fieldStyle, room - x);
        if (focusWindow() == hwnd) {
            int start[3], len[3];
            spans(text, start, len);
            Style s = fieldStyle;
            s.attr |= AttrReverse;
            c.text(x + start[field], 0, std::u16string_view(text).substr(size_t(start[field]), size_t(len[field])), s,
                   std::max(0, room - x - start[field]));
        }
        if (hasArrows(w, text)) {
            c.text(w - 2, 0, std::string_view(glyph("up")), fieldStyle, 1);
            c.text(w - 1, 0, std::string_view(glyph("down")), fieldStyle, 1);
        }
    }

    std::string describe(HWND) const override
    {
        static const char* names[] = {"month", "day", "year"};
        char buf[64];
        snprintf(buf, sizeof buf, "date %04d-%02d-%02d field=%s", year(), month(), day(), names[field]);
        return buf;
    }
};

DatePicker* pickerOf(HWND hwnd) { return static_cast<DatePicker*>(hwnd->control.get()); }

void setDate(HWND hwnd, DatePicker* p, int y, int m, int d)
{
    p->time.wYear = WORD(y);
    p->time.wMonth = WORD(m);
    p->time.wDay = WORD(d);
    p->time.wDayOfWeek = WORD(dayOfWeek(y, m, d));
    hwnd->text = DatePicker::format(y, m, d);
    invalidate();
}

// Tells the parent of a change the user made. Called last: anything may
// happen inside, the picker's own destruction included.
void notifyChange(HWND hwnd, DatePicker* p)
{
    NMDATETIMECHANGE nm{};
    nm.nmhdr.hwndFrom = hwnd;
    nm.nmhdr.idFrom = UINT_PTR(hwnd->id);
    nm.nmhdr.code = DTN_DATETIMECHANGE;
    nm.dwFlags = GDT_VALID;
    nm.st = p->time;
    SendMessageW(GetParent(hwnd), WM_NOTIFY, WPARAM(hwnd->id), LPARAM(&nm));
}

void chooseField(DatePicker* p, int f)
{
    p->field = std::clamp(f, 0, FieldCount - 1);
    p->typed = 0;
    p->typedValue = 0;
    invalidate();
}

// Changes the chosen field by delta, wrapping months and days and keeping
// the day inside its month.
void change(HWND hwnd, DatePicker* p, int delta)
{
    int y = p->year(), m = p->month(), d = p->day();
    switch (p->field) {
    case Month: m = (m - 1 + delta + 12) % 12 + 1; break;
    case Day: {
        int n = daysIn(y, m);
        d = (d - 1 + delta % n + n) % n + 1;
        break;
    }
    case Year: y = std::clamp(y + delta, 1601, 9999); break;
    }
    d = std::min(d, daysIn(y, m));
    p->typed = 0;
    setDate(hwnd, p, y, m, d);
    notifyChange(hwnd, p);
}

// A digit typed into the chosen field: the first replaces the field, the
// second completes it; a field that can take no further digit moves on.
void typeDigit(HWND hwnd, DatePicker* p, int digit)
{
    int y = p->year(), m = p->month(), d = p->day();
    int value = p->typed ? p->typedValue * 10 + digit : digit;
    bool complete = false;
    switch (p->field) {
    case Month:
        if (p->typed && (value < 1 || value > 12))
            value = digit;
        if (value >= 1)
            m = value;
        complete = p->typed > 0 || value > 1;
        break;
    case Day: {
        int n = daysIn(y, m);
        if (p->typed && (value < 1 || value > n))
            value = digit;
        if (value >= 1)
            d = value;
        complete = p->typed > 0 || value * 10 > n;
        break;
    }
    case Year:
        y = fullYear(value % 100);
        complete = p->typed > 0;
        break;
    }
    d = std::min(d, daysIn(y, m));
    setDate(hwnd, p, y, m, d);
    if (complete) {
        if (p->field < Year)
            chooseField(p, p->field + 1);
        else
            p->typed = 0;
    } else {
        p->typed = 1;
        p->typedValue = value;
    }
    notifyChange(hwnd, p);
}

LRESULT DatePickerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CREATE) {
        auto p = std::make_unique<DatePicker>();
        GetLocalTime(&p->time);
        DatePicker* raw = p.get();
        hwnd->control = std::move(p);
        setDate(hwnd, raw, raw->year(), raw->month(), raw->day());
        return 0;
    }
    DatePicker* p = pickerOf(hwnd);
    if (!p)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case DTM_SETSYSTEMTIME: {
        auto st = reinterpret_cast<const SYSTEMTIME*>(lParam);
        if (DWORD(wParam) != GDT_VALID || !st || !validDate(st->wYear, st->wMonth, st->wDay))
            return FALSE;
        p->time = *st;
        setDate(hwnd, p, st->wYear, st->wMonth, st->wDay);
        return TRUE;
    }
    case DTM_GETSYSTEMTIME: {
        auto st = reinterpret_cast<SYSTEMTIME*>(lParam);
        if (!st)
            return GDT_ERROR;
        *st = p->time;
        return GDT_VALID;
    }
    case WM_SETTEXT: {
        int y, m, d;
        if (!lParam || !parseShortDate(reinterpret_cast<LPCWSTR>(lParam), y, m, d))
            return FALSE;
        setDate(hwnd, p, y, m, d);
        return TRUE;
    }
    case WM_KEYDOWN:
        if (!hwnd->enabled)
            return 0;
        switch (wParam) {
        case VK_LEFT: chooseField(p, p->field - 1); break;
        case VK_RIGHT: chooseField(p, p->field + 1); break;
        case VK_HOME: chooseField(p, Month); break;
        case VK_END: chooseField(p, Year); break;
        case VK_UP: change(hwnd, p, 1); break;
        case VK_DOWN: change(hwnd, p, -1); break;
        }
        return 0;
    case WM_CHAR:
        if (!hwnd->enabled)
            return 0;
        if (wParam >= '0' && wParam <= '9')
            typeDigit(hwnd, p, int(wParam - '0'));
        else if (wParam == '/' || wParam == '-' || wParam == '.')
            chooseField(p, p->field + 1);
        return 0;
    case WM_LBUTTONDOWN: {
        if (!hwnd->enabled)
            return 0;
        int col = pxToCol(SHORT(LOWORD(lParam)));
        int w = windowCells(hwnd).w;
        if (DatePicker::hasArrows(w, hwnd->text) && col >= w - 2) {
            change(hwnd, p, col == w - 2 ? 1 : -1);
            return 0;
        }
        int start[3], len[3];
        p->spans(hwnd->text, start, len);
        int rel = col - p->textX(hwnd, w, hwnd->text);
        int f = Month;
        if (rel >= start[Year] - 1)
            f = Year;
        else if (rel >= start[Day] - 1)
            f = Day;
        chooseField(p, f);
        return 0;
    }
    case WM_MOUSEWHEEL: {
        if (!hwnd->enabled)
            return 0;
        // The wheel comes with the pointer in screen coordinates.
        POINT pt{SHORT(LOWORD(lParam)), SHORT(HIWORD(lParam))};
        ScreenToClient(hwnd, &pt);
        int f = p->fieldAt(hwnd, windowCells(hwnd).w, pxToCol(pt.x));
        if (f >= 0 && f != p->field)
            chooseField(p, f);
        change(hwnd, p, SHORT(HIWORD(wParam)) > 0 ? 1 : -1);
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        p->typed = 0;
        invalidate();
        return 0;
    case WM_ENABLE: invalidate(); return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void registerDatePickerClass()
{
    WindowClass cls;
    cls.name = DATETIMEPICK_CLASSW;
    cls.proc = DatePickerProc;
    cls.builtin = true;
    registerClass(cls);
}

}  // namespace dev
