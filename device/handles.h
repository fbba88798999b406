// The handle table's insides, for the calls that must find a handle
// without a call: the table, the handle found last, and the lookup that
// tries that one first. Never included by the program.
#pragma once

#include "services.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace dev {

// The device runs on the program's one thread, so the table has no lock.
struct HandleTable {
    std::unordered_map<uintptr_t, std::unique_ptr<KernelObject>> objects;
    // Values are never reused, so a stale handle finds nothing.
    uintptr_t next = 0x10000;
};

HandleTable& handleTable();

// The handle found last: a save writes thousands of times to one.
inline uintptr_t lastHandle = 0;
inline KernelObject* lastObject = nullptr;

// The object behind a handle other than the one found last, or null; it
// becomes the one found last.
KernelObject* findHandleInTable(uintptr_t value);

// The object behind a handle, or null.
[[gnu::always_inline]] inline KernelObject* findHandle(HANDLE handle)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value == lastHandle && lastObject)
        return lastObject;
    return findHandleInTable(value);
}

// Takes an object out of the table; null when the handle has none.
std::unique_ptr<KernelObject> takeHandle(HANDLE handle);

}  // namespace dev
