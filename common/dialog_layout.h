// The styles the dialog templates use, and the checks every template meets
// at compile time: it fits the handheld's 240 by 268 pixel screen, which is
// 160 by 160 dialog units, every control lies inside it, and no two
// controls overlap.
#pragma once

#include "winapi.h"

#define DIALOG_STYLE (WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT)
#define STATIC_STYLE (WS_CHILD | WS_VISIBLE | SS_LEFT)
#define CHECK_STYLE (WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX)
#define BUTTON_STYLE (WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON)
#define DEFBUTTON_STYLE (WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON)
#define EDIT_STYLE (WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL)
#define LIST_STYLE (WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST)

#define DIALOG_UNITS 160

constexpr bool FitsScreen(const DLGITEMTEMPLATEW* items, int n, short cx, short cy)
{
    if (cx > DIALOG_UNITS || cy > DIALOG_UNITS)
        return false;
    for (int i = 0; i < n; i++)
        if (items[i].x < 0 || items[i].y < 0 || items[i].x + items[i].cx > cx || items[i].y + items[i].cy > cy)
            return false;
    return true;
}

constexpr bool NoOverlap(const DLGITEMTEMPLATEW* items, int n)
{
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) {
            const DLGITEMTEMPLATEW& a = items[i];
            const DLGITEMTEMPLATEW& b = items[j];
            if (a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + b.cy && b.y < a.y + a.cy)
                return false;
        }
    return true;
}

#define CHECK_ITEMS_LAYOUT(items, n, cx, cy)                                                  \
    static_assert(FitsScreen(items, n, cx, cy), #items " leaves its dialog or the screen"); \
    static_assert(NoOverlap(items, n), #items " has overlapping controls")
#define CHECK_LAYOUT(items, cx, cy) CHECK_ITEMS_LAYOUT(items, int(sizeof(items) / sizeof(items[0])), cx, cy)
