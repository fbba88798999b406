// Message boxes: a framed box centred on the screen with a caption, the
// wrapped text and "OK" or "OK" "Cancel" buttons, modal over its owner. A
// scripted backend answers it only inside its own loop: with the key it
// gives when the box shows, which the loop reads first, or with keys it
// delivers there as a person would. Enter or Space presses the
// focused button (OK at first), Esc answers Cancel (OK when there is no
// Cancel), Tab, Left and Right move between the buttons.
//
// describe(): "msgbox CAPTION", the text's lines, then "buttons" with each
// label, the focused one marked ">".
#include "core.h"

#include <algorithm>
#include <deque>

namespace dev {
namespace {

constexpr char16_t kMessageBoxClass[] = u"ZebMessageBox";

// Splits text into lines of at most width cells, breaking at spaces where
// it can and inside a word only when the word is longer than a line.
std::vector<std::u16string> wrap(std::u16string_view text, int width)
{
    std::vector<std::u16string> lines;
    width = std::max(width, 1);
    size_t start = 0;
    for (;;) {
        size_t nl = text.find(u'\n', start);
        std::u16string_view para = text.substr(start, nl == std::u16string_view::npos ? text.npos : nl - start);
        if (!para.empty() && para.back() == u'\r')
            para.remove_suffix(1);
        if (para.empty())
            lines.emplace_back();
        while (!para.empty()) {
            if (int(para.size()) <= width) {
                lines.emplace_back(para);
                break;
            }
            size_t cut = para.rfind(u' ', size_t(width));
            if (cut == std::u16string_view::npos || cut == 0) {
                lines.emplace_back(para.substr(0, size_t(width)));
                para.remove_prefix(size_t(width));
            } else {
                lines.emplace_back(para.substr(0, cut));
                para.remove_prefix(cut + 1);
            }
        }
        if (nl == std::u16string_view::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

struct BoxButton {
    const char* label;
    int result;
};

class MessageBox : public Control {
public:
    MessageBox(std::u16string caption, std::vector<std::u16string> lines, bool okCancel, int* result, bool* done)
        : caption_(std::move(caption)), lines_(std::move(lines)), result_(result), done_(done)
    {
        buttons_.push_back({"OK", IDOK});
        if (okCancel)
            buttons_.push_back({"Cancel", IDCANCEL});
    }

    // "[ OK ]  [ Cancel ]"
    int buttonsWidth() const
    {
        int w = 0;
        for (const BoxButton& b : buttons_)
            w += int(std::string_view(b.label).size()) + 4 + (w ? 2 : 0);
        return w;
    }

    void paint(HWND, Canvas& c) override
    {
        Style plain;
        c.fill(0, 0, c.width(), c.height(), plain);
        c.frame(0, 0, c.width(), c.height(), plain);
        if (!caption_.empty()) {
            std::u16string title = u" " + caption_ + u" ";
            c.text(2, 0, title, Style{kDefaultColor, kDefaultColor, AttrBold}, std::max(0, c.width() - 4));
        }
        int textRows = std::max(0, c.height() - 4);
        for (int i = 0; i < textRows && size_t(i) < lines_.size(); i++)
            c.text(2, 1 + i, lines_[size_t(i)], plain, std::max(0, c.width() - 4));
        int y = c.height() - 2;
        for (size_t i = 0; i < buttons_.size(); i++) {
            Style s = plain;
            if (int(i) == focus_)
                s.attr |= AttrReverse;
            std::string label = std::string("[ ") + buttons_[i].label + " ]";
            c.text(buttonX(c.width(), int(i)), y, std::string_view(label), s);
        }
    }

    // First cell of button i in a box w cells wide; the buttons are centred.
    int buttonX(int w, int i) const
    {
        int x = std::max(1, (w - buttonsWidth()) / 2);
        for (int k = 0; k < i; k++)
            x += int(std::string_view(buttons_[size_t(k)].label).size()) + 4 + 2;
        return x;
    }

    std::string describe(HWND) const override
    {
        std::string out = "msgbox " + toUtf8(caption_);
        for (const auto& l : lines_)
            out += "\n" + toUtf8(l);
        out += "\nbuttons";
        for (size_t i = 0; i < buttons_.size(); i++)
            out += std::string(int(i) == focus_ ? " >" : " ") + buttons_[i].label;
        return out;
    }

    void key(UINT vk)
    {
        switch (vk) {
        case VK_RETURN:
        case VK_SPACE: press(focus_); break;
        case VK_ESCAPE: finish(buttons_.back().result); break;
        case VK_TAB:
        case VK_LEFT:
        case VK_RIGHT:
            focus_ = (focus_ + 1) % int(buttons_.size());
            invalidate();
            break;
        }
    }

    void tap(HWND hwnd, int col, int row)
    {
        CellRect box = windowCells(hwnd);
        if (row != box.h - 2)
            return;
        for (size_t i = 0; i < buttons_.size(); i++) {
            int x = buttonX(box.w, int(i));
            if (col >= x && col < x + int(std::string_view(buttons_[i].label).size()) + 4) {
                press(int(i));
                return;
            }
        }
    }

private:
    void press(int i)
    {
        if (i >= 0 && size_t(i) < buttons_.size())
            finish(buttons_[size_t(i)].result);
    }
    void finish(int result)
    {
        *result_ = result;
        *done_ = true;
    }

    std::u16string caption_;
    std::vector<std::u16string> lines_;
    std::vector<BoxButton> buttons_;
    int focus_ = 0;
    int* result_;
    bool* done_;
};

MessageBox* boxOf(HWND hwnd) { return static_cast<MessageBox*>(hwnd->control.get()); }

// The keys the backend gave the open boxes as their answers. A box that
// opens inside another's loop is on top, so its key comes first; a box
// that closed otherwise (its owner went) takes its key along.
struct BoxAnswer {
    HWND box;
    Event key;
};
std::deque<BoxAnswer>& boxAnswers()
{
    static std::deque<BoxAnswer> answers;
    return answers;
}

void queueBoxAnswer(HWND box, int answer)
{
    if (answer != IDOK && answer != IDCANCEL)
        return;
    BoxAnswer a{box, Event{EventKind::Key}};
    a.key.key = answer == IDOK ? KeyEnter : KeyEscape;
    boxAnswers().push_front(a);
}

LRESULT MessageBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    MessageBox* mb = boxOf(hwnd);
    if (!mb)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_KEYDOWN: mb->key(UINT(wParam)); return 0;
    case WM_LBUTTONDOWN: mb->tap(hwnd, pxToCol(SHORT(LOWORD(lParam))), pxToRow(SHORT(HIWORD(lParam)))); return 0;
    case WM_SETTINGCHANGE: {
        // The screen changed size: centre the box again, within the screen.
        const Screen& s = screen();
        CellRect r = windowCells(hwnd);
        int w = std::min(r.w, std::max(s.cols(), 4)), h = std::min(r.h, std::max(s.rows() - kNavBarRows, 4));
        int x = std::max(0, (s.cols() - w) / 2), y = std::max(kNavBarRows, (s.rows() - h) / 2);
        MoveWindow(hwnd, x * kCellWidth, y * kCellHeight, w * kCellWidth, h * kCellHeight, TRUE);
        return 0;
    }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

bool takeBoxAnswer(Event& e)
{
    auto& answers = boxAnswers();
    while (!answers.empty()) {
        BoxAnswer a = answers.front();
        answers.pop_front();
        if (isLive(a.box)) {
            e = a.key;
            return true;
        }
    }
    return false;
}

void registerMessageBoxClass()
{
    WindowClass cls;
    cls.name = kMessageBoxClass;
    cls.proc = MessageBoxProc;
    cls.builtin = true;
    registerClass(cls);
}

}  // namespace dev

using namespace dev;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    messageBoxOpened();
    struct Closed {
        ~Closed() { messageBoxClosed(); }
    } closed;
    std::u16string body = text ? std::u16string(text) : std::u16string();
    std::u16string title = caption ? std::u16string(caption) : std::u16string(u"Error");
    noteEvent("msgbox", toUtf8(title) + "|" + toUtf8(body));
    bool okCancel = (type & 0xF) == MB_OKCANCEL;
    int escape = okCancel ? IDCANCEL : IDOK;

    registerBuiltinClasses();
    while (owner && owner->parent)
        owner = owner->parent;
    if (owner && !isLive(owner))
        owner = nullptr;

    const Screen& s = screen();
    int maxText = std::max(10, std::min(s.cols() - 6, 56));
    std::vector<std::u16string> lines = wrap(body, maxText);
    int inner = int(title.size()) + 4;
    for (const auto& l : lines)
        inner = std::max(inner, int(l.size()) + 2);
    inner = std::max(inner, okCancel ? 20 : 8);
    int w = std::min(inner + 2, std::max(s.cols(), 4));
    int h = std::min(int(lines.size()) + 4, std::max(s.rows() - kNavBarRows, 4));
    int x = std::max(0, (s.cols() - w) / 2);
    int y = std::max(kNavBarRows, (s.rows() - h) / 2);

    int result = escape;
    bool done = false;
    HWND hwnd = CreateWindowExW(0, kMessageBoxClass, title.c_str(), WS_POPUP, x * kCellWidth, y * kCellHeight,
                                w * kCellWidth, h * kCellHeight, owner, nullptr, nullptr, nullptr);
    if (!hwnd)
        return 0;
    hwnd->navBarSkip = true;
    hwnd->control = std::make_unique<MessageBox>(title, std::move(lines), okCancel, &result, &done);
    HWND prevFocus = focusWindow();
    // The box takes the mouse even from a popup menu open beneath it.
    HWND prevCapture = captureWindow();
    queueBoxAnswer(hwnd, backend().messageBoxShown(hwnd, body.c_str(), title.c_str(), type));
    runPopupWindow(hwnd, owner, prevFocus, prevCapture, done);
    return result;
}
