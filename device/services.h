// The device's platform services as its other files see them: the handle
// table behind HANDLE, device paths, atomic file replacement, the registry
// hive's text form, and the single-instance lock. Never included by the
// program.
#pragma once

#include "winapi.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dev {

// ---------------------------------------------------------------- handles

// What a HANDLE stands for. Every kind lives in one table so that
// CloseHandle can take any of them.
enum class HandleKind { File, Process, Other };

class KernelObject {
public:
    explicit KernelObject(HandleKind kind) : kind_(kind) {}
    virtual ~KernelObject() = default;
    HandleKind kind() const { return kind_; }
    // Releases what the object holds. Returns false (with SetLastError)
    // when that failed; the handle is gone either way.
    virtual bool close() { return true; }

private:
    HandleKind kind_;
};

// Enters an object in the table; the handle is never null and never
// INVALID_HANDLE_VALUE.
HANDLE registerHandle(std::unique_ptr<KernelObject> object);
// The object behind a handle when it is of the given kind, else null.
KernelObject* lookupHandle(HANDLE handle, HandleKind kind);

// ---------------------------------------------------------------- files

// Maps a device path ("/ZebData/ZebData.ZEB", "ZebData", "\ZebData\x") to
// a path under config().deviceDir. Returns nothing when the path would
// leave the device directory.
std::optional<std::string> hostPath(std::u16string_view devicePath);

// Replaces the file at path with the given bytes so that a crash at any
// moment leaves either the old file or the new one, whole: a temporary in
// the same folder, fsync, rename over the old name, fsync of the folder.
// On failure the old file is untouched and error says why.
bool replaceFileAtomically(const std::string& path, const void* data, size_t size, std::string& error);

// Whether name is one of our temporaries of target (a file name, no
// folder): ".<target>.tmp.<anything>".
bool isTemporaryOf(std::string_view name, std::string_view target);

// ---------------------------------------------------------------- registry

struct HiveValue {
    std::u16string name;  // empty for the key's default value
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct HiveKey {
    // The whole path from the root, "HKEY_LOCAL_MACHINE\Software\...".
    std::u16string path;
    std::vector<HiveValue> values;
    int line = 0;  // where its section starts in the text read, for messages
};

// Reads the hive's text form. Keeps every section and value it could read
// and describes each line it could not in problems ("line 7: bad hex").
// Returns true when the text was read without a problem.
bool parseHive(std::string_view text, std::vector<HiveKey>& keys, std::vector<std::string>& problems);
// The text form of keys, which parseHive reads back to the same keys.
std::string formatHive(const std::vector<HiveKey>& keys);

// Forgets the registry in memory (and closes every key handle), so the
// next registry call loads the hive of the current device directory.
void resetRegistry();
// The registry in memory as the hive's sections, in the order the hive is
// written: every key below a root, and a root that holds values.
std::vector<HiveKey> registrySnapshot();

// ---------------------------------------------------------------- single instance

// Takes the device's instance lock (<deviceDir>/Windows/zeb.lock) and
// writes our pid into it. Returns false when another process holds it.
// When taken, SIGUSR1 (the request of a later start to come forward) calls
// onForegroundRequest.
bool acquireInstanceLock();
// Gives the lock up (for tests).
void releaseInstanceLock();

// Provided by the core: a top-level window of this process by class
// (case-insensitive) and exact title, either may be null.
HWND findLocalWindow(LPCWSTR className, LPCWSTR title);
// Provided by the core: called from the signal handler, so it may only
// set a flag for the message loop.
void onForegroundRequest();

// The window handle that FindWindowW gives for the zeb running in another
// process on this device.
inline HWND otherInstanceWindow() { return reinterpret_cast<HWND>(uintptr_t(0x5EB0)); }

// ---------------------------------------------------------------- processes

// The command lines for a program of the device, as the argument vectors
// the host tries in turn until one starts. Empty when the program is not
// one the device knows.
std::vector<std::vector<std::string>> launchCommands(std::u16string_view module, std::u16string_view commandLine);
// Whether a browser's command works in the terminal (a text browser, or
// any when there is no display), so that it runs in the foreground there.
bool runsInTerminal(const std::vector<std::string>& argv);

// ---------------------------------------------------------------- diagnostics

// A routine diagnostic of the device (a browser that could not start): it
// goes to the device log (<device>/Windows/zeb.log) only, never to the
// terminal behind the screen.
void logDiagnostic(std::string_view text);
// A diagnostic the user must act on that the program does not report
// itself (the hive could not be saved, a damaged hive was set aside):
// logged, and shown on screen in a message box once per cause and run,
// when the message loop is next idle.
void tellUser(std::string_view cause, std::string_view text);
// Repeats the run's diagnostics on standard error; called once the
// terminal has been given back.
void flushDiagnostics();
// The diagnostics recorded since the last call, one per line (for tests).
std::string takeDiagnostics();
// Forgets the run's diagnostics, the causes already told and the notices
// not yet shown (for tests).
void resetDiagnostics();

}  // namespace dev
