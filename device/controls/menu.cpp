// Menus behind HMENU: built from the program's menu templates, looked up
// and changed by command or by position. Popups of a menu belong to it and
// go with it.
#include "core.h"

#include <unordered_set>

namespace dev {

void registerPopupMenuClass();
void registerMenuBarClass();

namespace {

// Menus handed out and not destroyed; a call on any other handle fails
// instead of touching freed memory.
std::unordered_set<HMENU>& liveMenus()
{
    static std::unordered_set<HMENU> menus;
    return menus;
}

HMENU buildItems(const MENUITEMTEMPLATEW* items, int count, bool owned)
{
    HMENU menu = new HMENU__;
    menu->owned = owned;
    liveMenus().insert(menu);
    for (int i = 0; items && i < count; i++) {
        const MENUITEMTEMPLATEW& t = items[i];
        MenuItem item;
        item.text = t.text ? std::u16string(t.text) : std::u16string();
        item.id = t.id;
        item.flags = t.flags;
        if (!t.text)
            item.flags |= MF_SEPARATOR;
        if (t.flags & MF_POPUP)
            item.popup = buildItems(t.popup, t.popupCount, true);
        menu->items.push_back(std::move(item));
    }
    return menu;
}

void freeMenu(HMENU menu)
{
    for (MenuItem& item : menu->items)
        if (item.popup && liveMenus().count(item.popup))
            freeMenu(item.popup);
    liveMenus().erase(menu);
    delete menu;
}

// The item a call names: by position in this menu, or by command anywhere
// in it and its popups, depth first in menu order.
MenuItem* findItem(HMENU menu, UINT item, UINT flags)
{
    if (flags & MF_BYPOSITION)
        return item < menu->items.size() ? &menu->items[item] : nullptr;
    for (MenuItem& it : menu->items) {
        if (it.popup) {
            if (MenuItem* found = findItem(it.popup, item, flags))
                return found;
        } else if (!(it.flags & MF_SEPARATOR) && it.id == item) {
            return &it;
        }
    }
    return nullptr;
}

}  // namespace

bool isLiveMenu(HMENU menu) { return menu && liveMenus().count(menu) != 0; }

HMENU buildMenu(const MENUTEMPLATEW* tmpl)
{
    if (!tmpl)
        return nullptr;
    return buildItems(tmpl->items, tmpl->itemCount, false);
}

void registerMenuClasses()
{
    registerPopupMenuClass();
    registerMenuBarClass();
}

}  // namespace dev

using namespace dev;

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name)
{
    if (!IS_INTRESOURCE(name))
        return nullptr;
    auto tmpl = static_cast<const MENUTEMPLATEW*>(findResource(instance, RT_MENU, UINT(UINT_PTR(name))));
    return buildMenu(tmpl);
}

HMENU GetSubMenu(HMENU menu, int position)
{
    if (!isLiveMenu(menu) || position < 0 || size_t(position) >= menu->items.size())
        return nullptr;
    return menu->items[size_t(position)].popup;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags)
{
    if (!isLiveMenu(menu))
        return DWORD(-1);
    MenuItem* it = findItem(menu, item, flags);
    if (!it)
        return DWORD(-1);
    DWORD old = it->flags & MF_CHECKED;
    if (flags & MF_CHECKED)
        it->flags |= MF_CHECKED;
    else
        it->flags &= ~UINT(MF_CHECKED);
    invalidate();
    return old;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags)
{
    if (!isLiveMenu(menu))
        return -1;
    MenuItem* it = findItem(menu, item, flags);
    if (!it)
        return -1;
    UINT mask = MF_GRAYED | MF_DISABLED;
    BOOL old = BOOL(it->flags & mask);
    it->flags = (it->flags & ~mask) | (flags & mask);
    invalidate();
    return old;
}

int GetMenuItemCount(HMENU menu) { return isLiveMenu(menu) ? int(menu->items.size()) : -1; }

UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    if (!isLiveMenu(menu))
        return UINT(-1);
    MenuItem* it = findItem(menu, item, flags);
    if (!it)
        return UINT(-1);
    UINT state = it->flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_SEPARATOR);
    // A popup reports its item count in the high byte, as the platform does.
    if (it->popup)
        state |= MF_POPUP | (UINT(it->popup->items.size() & 0xFF) << 8);
    return state;
}

BOOL DestroyMenu(HMENU menu)
{
    // A popup still part of its menu goes with that menu, not alone, so
    // that the menu never holds a dangling popup.
    if (!isLiveMenu(menu) || menu->owned)
        return FALSE;
    freeMenu(menu);
    return TRUE;
}
