// Image lists: ordered sets of icons that a list view draws before its rows'
// first cells. Each image is an icon template, drawn as one cell.
#include "core.h"

#include <unordered_set>

namespace {

// Every image list handed out and not yet destroyed, so that a stale or
// doubly destroyed handle is refused instead of freed twice.
std::unordered_set<HIMAGELIST>& liveLists()
{
    static std::unordered_set<HIMAGELIST> lists;
    return lists;
}

bool isLiveList(HIMAGELIST list) { return list && liveLists().count(list) != 0; }

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow)
{
    (void)cx;
    (void)cy;
    (void)flags;
    (void)grow;
    HIMAGELIST list = new HIMAGELIST__;
    if (initial > 0)
        list->images.reserve(size_t(initial));
    liveLists().insert(list);
    return list;
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon)
{
    if (!isLiveList(list) || !icon || !icon->tmpl)
        return -1;
    if (index < 0) {
        list->images.push_back(icon->tmpl);
        return int(list->images.size()) - 1;
    }
    if (size_t(index) >= list->images.size())
        return -1;
    list->images[size_t(index)] = icon->tmpl;
    return index;
}

int ImageList_AddIcon(HIMAGELIST list, HICON icon) { return ImageList_ReplaceIcon(list, -1, icon); }

BOOL ImageList_Destroy(HIMAGELIST list)
{
    if (!isLiveList(list))
        return FALSE;
    liveLists().erase(list);
    delete list;
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) { return isLiveList(list) ? int(list->images.size()) : 0; }
