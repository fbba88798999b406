// Local memory and the calling thread's last error code.
#include "winapi.h"

#include <cstdlib>

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD error) { lastError = error; }

HLOCAL LocalAlloc(UINT flags, size_t bytes) {
    // A request for 0 bytes still gives a block of its own, as the handheld does.
    size_t n = bytes ? bytes : 1;
    void* p = (flags & LMEM_ZEROINIT) ? std::calloc(n, 1) : std::malloc(n);
    if (!p)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}
