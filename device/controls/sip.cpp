// The input panel's state. The terminal has a real keyboard, so the panel
// is never drawn and takes no room; the program still raises and lowers it
// and asks for its state, and gets the answers the handheld would give for
// a docked panel.
#include "core.h"

namespace dev {

namespace {
bool panelUp = false;
}

DWORD sipFlags() { return SIPF_DOCKED | (panelUp ? SIPF_ON : SIPF_OFF); }

}  // namespace dev

using namespace dev;

BOOL SHSipPreference(HWND hwnd, SIPSTATE state)
{
    if (hwnd && !isLive(hwnd))
        return FALSE;
    switch (state) {
    case SIP_UP:
    case SIP_INPUTDIALOG: panelUp = true; break;
    case SIP_DOWN:
    case SIP_FORCEDOWN: panelUp = false; break;
    case SIP_UNCHANGED: break;
    default: return FALSE;
    }
    return TRUE;
}

BOOL SHSipInfo(UINT action, UINT, void* info, UINT)
{
    if (!info)
        return FALSE;
    SIPINFO* s = static_cast<SIPINFO*>(info);
    switch (action) {
    case SPI_GETSIPINFO: {
        const Screen& scr = screen();
        s->fdwFlags = sipFlags();
        // The whole screen below the navigation bar: the panel takes none
        // of it, and the menu bar is the program's to subtract.
        s->rcVisibleDesktop = RECT{0, kNavBarRows * kCellHeight, scr.cols() * kCellWidth, scr.rows() * kCellHeight};
        s->rcSipRect = RECT{0, scr.rows() * kCellHeight, scr.cols() * kCellWidth, scr.rows() * kCellHeight};
        s->dwImDataSize = 0;
        return TRUE;
    }
    case SPI_SETSIPINFO: panelUp = (s->fdwFlags & SIPF_ON) != 0; return TRUE;
    }
    return FALSE;
}
