// The shell's pieces that are not controls: the navigation-bar title, the
// activate and setting-change helpers, common-control initialisation.
#include "core.h"

using namespace dev;

BOOL SHSetNavBarText(HWND hwnd, LPCWSTR text)
{
    if (!isLive(hwnd))
        return FALSE;
    hwnd->navText = text ? std::u16string(text) : std::u16string();
    hwnd->hasNavText = true;
    invalidate();
    return TRUE;
}

BOOL SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM, SHACTIVATEINFO* info, DWORD)
{
    if (!info || info->cbSize < sizeof(DWORD))
        return FALSE;
    bool active = LOWORD(wParam) != WA_INACTIVE;
    if (!active && isLive(hwnd))
        info->hwndLastFocus = GetFocus();
    info->fActive = active ? 1 : 0;
    return TRUE;
}

BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM, LPARAM, SHACTIVATEINFO* info)
{
    // A window that followed the screen's edges keeps following them when
    // the screen changes size.
    if (!isLive(hwnd) || hwnd->parent || !info)
        return FALSE;
    const Screen& s = screen();
    int w = s.cols() * kCellWidth - hwnd->gapRight - hwnd->rect.left;
    int h = s.rows() * kCellHeight - hwnd->gapBottom - hwnd->rect.top;
    if (w < 0)
        w = 0;
    if (h < 0)
        h = 0;
    SetWindowPos(hwnd, nullptr, 0, 0, w, h, SWP_NOZORDER | SWP_NOMOVE);
    return TRUE;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init)
{
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX))
        return FALSE;
    registerBuiltinClasses();
    return TRUE;
}

void InitCommonControls() { registerBuiltinClasses(); }
