// Local memory, the calling thread's last error code and the texts of the
// error codes the device sets.
#include "winapi.h"

#include <cstdlib>

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;

struct ErrorText {
    DWORD code;
    const char16_t* text;
};

// Sentences the user reads after the program's own words ("Could not save
// the quote file: ...").
const ErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, u"The operation completed."},
    {ERROR_FILE_NOT_FOUND, u"The file cannot be found."},
    {ERROR_PATH_NOT_FOUND, u"The folder cannot be found."},
    {ERROR_ACCESS_DENIED, u"Access is denied."},
    {ERROR_INVALID_HANDLE, u"The handle is not valid."},
    {ERROR_NOT_ENOUGH_MEMORY, u"There is not enough memory."},
    {ERROR_WRITE_PROTECT, u"The device can only be read."},
    {ERROR_WRITE_FAULT, u"The device cannot write."},
    {ERROR_READ_FAULT, u"The device cannot read."},
    {ERROR_SHARING_VIOLATION, u"The file is in use by another program."},
    {ERROR_FILE_EXISTS, u"The file exists."},
    {ERROR_INVALID_PARAMETER, u"The parameter is not valid."},
    {ERROR_DISK_FULL, u"There is no space left on the device."},
    {ERROR_ALREADY_EXISTS, u"The file already exists."},
    {ERROR_FILE_TOO_LARGE, u"The file is too large for the device."},
    {ERROR_IO_DEVICE, u"The device reported an input/output error."},
};
}  // namespace

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD error) { lastError = error; }

DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, void*)
{
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (const ErrorText& e : kErrorTexts) {
        if (e.code != messageId)
            continue;
        DWORD n = DWORD(wcslen(e.text));
        if (n + 1 > size) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        wcscpy(buffer, e.text);
        return n;
    }
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
}

HLOCAL LocalAlloc(UINT flags, size_t bytes)
{
    // A request for 0 bytes still gives a block of its own, as the handheld does.
    size_t n = bytes ? bytes : 1;
    void* p = (flags & LMEM_ZEROINIT) ? std::calloc(n, 1) : std::malloc(n);
    if (!p)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}
