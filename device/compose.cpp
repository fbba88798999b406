// Composition: every window painted into the screen grid, bottom to top,
// with the navigation bar above them, and the grid handed to the backend
// that shows it.
#include "state.h"

#include <algorithm>

namespace dev {

namespace {

// Stands in until setBackend() installs a real backend. Its wait() answers Quit at once, so a loop
// that waits on it ends instead of blocking.
class NullBackend : public Backend {
public:
    Event wait(int) override { return Event{EventKind::Quit}; }
};

}  // namespace

// ---------------------------------------------------------------- backend

Backend& backend()
{
    // Created on first use, so callers get a reference even when no backend has been set.
    if (!st().backend)
        st().backend = std::make_unique<NullBackend>();
    return *st().backend;
}

void setBackend(std::unique_ptr<Backend> b)
{
    st().backend = std::move(b);
    // size() takes both by reference; 80 by 24 holds where it leaves them alone.
    int cols = 80, rows = 24;
    backend().size(cols, rows);
    st().screen.resize(cols, rows);
    st().dirty = true;
}

Screen& screen() { return st().screen; }

// ---------------------------------------------------------------- composition

void invalidate() { st().dirty = true; }

// Paints a window, then its children over it, each clipped to what its parent may show. A hidden
// window hides its whole subtree.
static void paintTree(HWND w, const CellRect& clip)
{
    if (!isLive(w) || !w->visible)
        return;
    CellRect r = windowCells(w);
    CellRect c = r.intersect(clip);
    Canvas canvas(st().screen, r.x, r.y, c);
    canvas.setSize(r.w, r.h);
    if (w->control) {
        w->control->paint(w, canvas);
    } else {
        canvas.fill(0, 0, r.w, r.h, Style{});
    }
    // A dialog's controls stay inside its frame, also on a screen too
    // small for the dialog.
    std::vector<HWND> kids = w->children;
    // The loop walks a copy, so a change to w->children during painting cannot upset it.
    for (HWND k : kids)
        paintTree(k, w->isDialog ? c.intersect(dialogChildClip(w, k)) : c);
}

std::u16string navBarTitle()
{
    State& s = st();
    HWND a = isLive(s.active) ? s.active : nullptr;
    // A window marked navBarSkip, such as a combo box's open list, leaves the title to its owner.
    if (a && a->navBarSkip)
        a = isLive(a->owner) ? a->owner : nullptr;
    if (!a)
        a = mainWindow();
    if (!a)
        return {};
    return a->hasNavText ? a->navText : a->text;
}

std::string navBarButton()
{
    HWND a = GetActiveWindow();
    if (!a)
        return {};
    if (a->doneButton)
        return "[Done]";
    if (a->exStyle & WS_EX_CAPTIONOKBTN)
        return "[ok]";
    if (needsCloseTarget(a))
        return "[x]";
    return {};
}

void present()
{
    State& s = st();
    if (!s.dirty)
        return;
    // Cleared before painting, so an invalidate() made while painting asks for another frame
    // instead of being lost.
    s.dirty = false;
    Screen& scr = s.screen;
    scr.clear();
    scr.hideCursor();
    CellRect all{0, 0, scr.cols(), scr.rows()};
    for (HWND w : std::vector<HWND>(s.topLevel))
        paintTree(w, all);
    // The navigation bar, always on top.
    Canvas nav(scr, 0, 0, {0, 0, scr.cols(), kNavBarRows});
    Style bar{kDefaultColor, kDefaultColor, AttrReverse};
    nav.fill(0, 0, scr.cols(), kNavBarRows, bar);
    // A note of the device takes the caption button's place while it shows.
    std::u16string right = s.navNote.empty() ? fromUtf8(navBarButton()) : s.navNote;
    // One blank column parts title and button: on 80 columns "[ok]" starts at column 76 and the
    // title gets 75 cells. The width passed on is never negative, because Canvas::text() takes a
    // negative one as no limit.
    int room = scr.cols() - (right.empty() ? 0 : int(right.size()) + 1);
    nav.text(0, 0, navBarTitle(), Style{kDefaultColor, kDefaultColor, uint8_t(AttrReverse | AttrBold)},
             std::max(0, room));
    // Stays -1 unless a note is drawn, so that onNavBarNote() does not take a tap on the caption
    // button for one on a note.
    s.navNoteCol = -1;
    if (!right.empty()) {
        int col = std::max(0, scr.cols() - int(right.size()));
        nav.text(col, 0, std::u16string_view(right), bar);
        if (!s.navNote.empty())
            s.navNoteCol = col;
    }
    backend().present(scr);
}

void noteEvent(std::string_view kind, std::string_view text) { backend().note(kind, text); }

void setNavBarNote(std::u16string_view note)
{
    st().navNoteUntilInput = false;
    if (st().navNote == note)
        return;
    st().navNote = note;
    invalidate();
}

void showNavBarNotice(std::u16string_view note)
{
    // The order matters: setNavBarNote() clears navNoteUntilInput, even when the text is
    // unchanged.
    setNavBarNote(note);
    st().navNoteUntilInput = !note.empty();
}

bool onNavBarNote(int col, int row)
{
    const State& s = st();
    return row == 0 && s.navNoteCol >= 0 && col >= s.navNoteCol && !s.navNote.empty();
}

}  // namespace dev
