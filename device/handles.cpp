// The handle table behind HANDLE: every kind of object the device hands
// out lives in it, so that CloseHandle takes any of them.
#include "handles.h"

namespace dev {

// Gives each registered object a number, owns it until that number is taken out, and remembers the
// last table hit so that repeated calls on one handle skip the map.
HandleTable& handleTable()
{
    static HandleTable t;
    return t;
}

[[gnu::noinline]] KernelObject* findHandleInTable(uintptr_t value)
{
    HandleTable& t = handleTable();
    auto it = t.objects.find(value);
    if (it == t.objects.end())
        return nullptr;
    // Only a hit is remembered; a miss leaves the earlier pair in place.
    lastHandle = value;
    lastObject = it->second.get();
    return lastObject;
}

std::unique_ptr<KernelObject> takeHandle(HANDLE handle)
{
    HandleTable& t = handleTable();
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    auto it = t.objects.find(value);
    if (it == t.objects.end())
        return nullptr;
    std::unique_ptr<KernelObject> object = std::move(it->second);
    t.objects.erase(it);
    // findHandle trusts this pair without asking the table, so it must not outlive the entry.
    if (lastHandle == value) {
        lastHandle = 0;
        lastObject = nullptr;
    }
    return object;
}

HANDLE registerHandle(std::unique_ptr<KernelObject> object)
{
    HandleTable& t = handleTable();
    uintptr_t value = t.next;
    // The first handle is 0x10000, the next 0x10004.
    t.next += 4;
    t.objects[value] = std::move(object);
    return reinterpret_cast<HANDLE>(value);
}

KernelObject* lookupHandle(HANDLE handle, HandleKind kind)
{
    KernelObject* object = findHandle(handle);
    // A wrong kind gives null just as an unknown handle does.
    return object && object->kind() == kind ? object : nullptr;
}

}  // namespace dev

BOOL CloseHandle(HANDLE handle)
{
    std::unique_ptr<dev::KernelObject> object = dev::takeHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The handle is already gone, so a failed close cannot be retried.
    return object->close() ? TRUE : FALSE;
}
