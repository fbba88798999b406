// Resource look-up in the program's resource tables, strings, icons,
// accelerators and stock objects.
#include "core.h"

#include <algorithm>
#include <map>

namespace dev {

// Finds resources by numeric id with a linear scan of a module's table and serves them through the
// platform's calls. findEntry does the search, and findResource reduces its result to the data
// pointer from which strings, icons and accelerators are served. FindResourceW instead returns the
// table entry itself as the handle, which LoadResource later turns into data. A null instance
// selects the program's own table.
static const RESOURCEMODULE* moduleOf(HINSTANCE instance)
{
    // Every instance of this device is the program itself.
    return instance ? reinterpret_cast<const RESOURCEMODULE*>(instance) : &AppResources;
}

static bool sameType(LPCWSTR a, LPCWSTR b)
{
    // An integer type is a small number carried in the pointer, so it is compared by value;
    // reading it as a string would dereference a meaningless address.
    if (IS_INTRESOURCE(a) || IS_INTRESOURCE(b))
        return a == b;
    return std::u16string_view(a) == std::u16string_view(b);
}

static const RESOURCEENTRY* findEntry(HINSTANCE instance, LPCWSTR type, UINT id)
{
    const RESOURCEMODULE* m = moduleOf(instance);
    // The first match wins when an id and type occur twice.
    for (int i = 0; i < m->count; i++)
        if (m->entries[i].id == id && sameType(m->entries[i].type, type))
            return &m->entries[i];
    return nullptr;
}

const void* findResource(HINSTANCE instance, LPCWSTR type, UINT id)
{
    const RESOURCEENTRY* e = findEntry(instance, type, id);
    return e ? e->data : nullptr;
}

void drawIcon(Canvas& canvas, int x, int y, const ICONTEMPLATE* icon, Style base)
{
    if (!icon)
        return;
    Style s = base;
    if (caps().color)
        s.fg = icon->color;
    std::u16string g = fromUtf8(caps().unicode ? icon->glyph : icon->ascii);
    // The width limit of 1 keeps an icon to a single cell even if its glyph holds more characters.
    canvas.text(x, y, g, s, 1);
}

}  // namespace dev

using namespace dev;

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    if (!IS_INTRESOURCE(name))
        return nullptr;
    return reinterpret_cast<HRSRC>(const_cast<RESOURCEENTRY*>(findEntry(module, type, UINT(UINT_PTR(name)))));
}

HGLOBAL LoadResource(HMODULE, HRSRC resource)
{
    if (!resource)
        return nullptr;
    return const_cast<void*>(reinterpret_cast<const RESOURCEENTRY*>(resource)->data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax)
{
    const void* p = findResource(instance, RT_STRING, id);
    if (!buffer)
        return 0;
    if (!p) {
        if (bufferMax > 0)
            buffer[0] = 0;
        return 0;
    }
    LPCWSTR s = static_cast<LPCWSTR>(p);
    int len = int(std::u16string_view(s).size());
    if (bufferMax == 0) {
        // The platform hands out a read-only pointer to the string instead.
        *reinterpret_cast<LPCWSTR*>(buffer) = s;
        return len;
    }
    // One unit is kept for the terminator: "Hello" with bufferMax 4 gives n = 3, stores "Hel" and
    // a zero, and returns 3.
    int n = std::min(len, bufferMax - 1);
    std::copy(s, s + n, buffer);
    buffer[n] = 0;
    return n;
}

static HICON iconFor(HINSTANCE instance, LPCWSTR name)
{
    if (!IS_INTRESOURCE(name))
        return nullptr;
    UINT id = UINT(UINT_PTR(name));
    const void* p = findResource(instance, RT_GROUP_ICON, id);
    if (!p)
        p = findResource(instance, RT_ICON, id);
    if (!p)
        return nullptr;
    // Icons are shared for the life of the process, like the platform's
    // shared resource icons; releasing one is harmless.
    static std::map<const void*, HICON__> icons;
    // Keyed by the data address, so loading the same icon again yields the same handle. Map nodes
    // do not move on later insertions, so handles already given out stay valid.
    HICON__& icon = icons[p];
    icon.tmpl = static_cast<const ICONTEMPLATE*>(p);
    return &icon;
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) { return iconFor(instance, name); }

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int, int, UINT)
{
    if (type != IMAGE_ICON)
        return nullptr;
    return iconFor(instance, name);
}

HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name)
{
    if (!IS_INTRESOURCE(name))
        return nullptr;
    return reinterpret_cast<HACCEL>(const_cast<void*>(findResource(instance, RT_ACCELERATOR, UINT(UINT_PTR(name)))));
}

HGDIOBJ GetStockObject(int object)
{
    // The elements' addresses serve as the handles, giving each index from 0 to 7 its own non-null
    // value.
    static int brushes[8];
    if (object < 0 || object >= 8)
        return nullptr;
    return &brushes[object];
}

BOOL DeleteObject(HGDIOBJ) { return TRUE; }
BOOL DestroyIcon(HICON) { return TRUE; }
