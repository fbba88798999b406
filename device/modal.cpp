// Modal loops: a dialog, a message box and a popup menu each run their own
// loop over the queue, with their owner disabled meanwhile, so that timer
// ticks and other messages for the windows beneath keep being dispatched.
#include "state.h"

#include <functional>
#include <vector>

namespace dev {

int modalDepth() { return st().modalDepth; }

void runModalLoop(HWND modal, HWND owner, const std::function<bool()>& done)
{
    State& s = st();
    // A modal window without an owner is modal over every window.
    std::vector<HWND> disabled;
    if (owner && isLive(owner)) {
        HWND top = topLevelOf(owner);
        if (top->enabled) {
            EnableWindow(top, FALSE);
            disabled.push_back(top);
        }
    } else {
        for (HWND w : std::vector<HWND>(s.topLevel))
            if (w != modal && isLive(w) && w->enabled && !w->navBarSkip) {
                EnableWindow(w, FALSE);
                disabled.push_back(w);
            }
    }
    s.modalDepth++;
    MSG m;
    while (isLive(modal) && !done()) {
        if (!GetMessageW(&m, nullptr, 0, 0)) {
            PostQuitMessage(int(m.wParam));
            break;
        }
        if (isLive(modal) && modal->isDialog && IsDialogMessageW(modal, &m))
            continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    s.modalDepth--;
    for (HWND w : disabled)
        if (isLive(w))
            EnableWindow(w, TRUE);
}

void runPopupWindow(HWND popup, HWND owner, HWND prevFocus, HWND prevCapture, const bool& done)
{
    ShowWindow(popup, SW_SHOW);
    bringToTop(popup);
    setFocusWindow(popup);
    setCapture(popup);

    runModalLoop(popup, owner, [&] { return done; });

    if (isLive(popup))
        DestroyWindow(popup);
    setCapture(isLive(prevCapture) ? prevCapture : nullptr);
    if (isLive(prevFocus))
        setFocusWindow(prevFocus);
    invalidate();
}

}  // namespace dev
