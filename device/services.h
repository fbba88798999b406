// The device's platform services as its other files see them: the handle
// table behind HANDLE, device paths and folders reached without links,
// atomic file replacement, the registry hive's text form, and the
// single-instance lock. Never included by the program.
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

// ---------------------------------------------------------------- configuration

// Reads the device's configuration from the environment as a start of zeb
// does (ZEB_DEVICE_DIR or its default, made when missing). Returns false,
// having said why on standard error, when the directory cannot be used.
// For the programs beside zeb that work on its device.
bool configureFromEnvironment();

// ---------------------------------------------------------------- files

// Maps a device path ("/ZebData/ZebData.ZEB", "ZebData", "\ZebData\x") to
// a path under config().deviceDir. Returns nothing when the path would
// leave the device directory.
std::optional<std::string> hostPath(std::u16string_view devicePath);

// Opens a folder of the device (a host path at or below config().deviceDir)
// from the device directory down, one folder at a time, never following a
// symbolic link: a link on the way is refused with a diagnostic, since it
// could lead out of the device. With create, missing folders are made.
// Returns the descriptor, or -1 with errno set (ELOOP for a refused link,
// EXDEV for a path outside the device).
int openDeviceFolder(const std::string& folder, bool create);

// Replaces the file at path (inside the device) with the given bytes so
// that a crash at any moment leaves either the old file or the new one,
// whole: a temporary in the same folder, fsync, rename over the old name,
// fsync of the folder. Neither the folder nor the file is reached through
// a link. On failure, a failing folder sync included, the old file is
// there as it was; error says why and errorNumber, when given, is the
// errno of the step that failed.
bool replaceFileAtomically(const std::string& path, const void* data, size_t size, std::string& error,
                           int* errorNumber = nullptr);

// Whether name is one of our temporaries of target (a file name, no
// folder): ".<target>.tmp.<anything>".
bool isTemporaryOf(std::string_view name, std::string_view target);
// Removes the temporaries of name that a killed save left in a folder of
// the device. Only for a file no one else may be saving.
void removeStaleTemporaries(const std::string& folder, std::string_view name);

// ---------------------------------------------------------------- files replaced together

// The bytes written to a handle that CreateFileW opened for writing, and the
// host path they were to replace; the handle is closed and nothing is
// replaced. False for a handle that is no such file.
bool takeWrittenFile(HANDLE handle, std::string& path, std::string& bytes);

// One file of a set replaced together: the quote file, the portfolio file
// or the hive (a host path), and its new bytes, or none to remove it.
struct Replacement {
    std::string path;
    std::optional<std::string> bytes;
};
// Replaces the files so that whatever stops the process, they are all old
// or all new: each new one is written whole beside its target, then a
// marker naming the set (Windows/zeb.replacing) is put in place, then the
// files take their names and the marker goes. The caller keeps zeb off the
// device (holds its instance lock). False, with why: before the marker,
// nothing changed; after it, the next settleReplacements finishes the set.
bool replaceFilesTogether(const std::vector<Replacement>& files, std::string& error);
// Finishes a set whose marker is there, or throws away the waiting files of
// one whose marker is not, as a process stopped in the middle left them;
// called by whoever runs on the device before reading any of the files.
// False, with why, when a marked set cannot be finished: the files are then
// not all of one kind and must not be read as if they were.
bool settleReplacements(std::string& error);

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

// Whether a hive as the device writes it is read by a scan that builds
// each key only when asked for it (the default), or like any other hive,
// every key at once. Both read and write the same keys and bytes.
void readWrittenHivesLazily(bool on);
// Whether the hive in memory was read by that scan.
bool registryReadAsWritten();
// A large hive's text is the file's pages, mapped under a read lease, until
// it is copied into memory of the device's own: when another program opens
// the file to write, or when the message loop calls copyRegistryText once
// the first frame is out.
bool registryTextMapped();
void copyRegistryText();
// Test hook: map a large hive without the lease (so that a test can change
// the file under it), or with it (the default).
void leaseMappedHives(bool on);
// Test hook: whether the scan takes 32 bytes a step where the processor
// can (the default) or 16; returns what it was.
bool scanHivesWide(bool on);
// Test hook: the size from which the scan takes a hive's halves at once
// (on two threads), whatever the processors; returns what it was.
size_t scanHivesInHalvesFrom(size_t bytes);
// Forgets the registry in memory (and closes every key handle), so the
// next registry call loads the hive of the current device directory.
void resetRegistry();
// The registry in memory as the hive's sections, in the order the hive is
// written: every key below a root, and a root that holds values.
std::vector<HiveKey> registrySnapshot();
// Holds the hive's saves until endHeldRegistrySaves(), which makes them as
// one: a start that writes its many settings one by one rewrites a large
// hive once, not once for each. Every call meanwhile succeeds as if saved.
// The device holds them from before WinMain until its message loop is
// first idle; every other save is made by its call, which fails with it.
void holdRegistrySaves();
// The one save of what was held, when anything was; a failure is told to
// the user (the changes stay in memory and go with the next save).
void endHeldRegistrySaves();

// ---------------------------------------------------------------- single instance

enum class InstanceLock {
    Taken,          // this process is the device's zeb
    HeldByAnother,  // a live zeb holds it
    Unusable,       // it cannot be opened or taken: the start must end
};
// Takes the device's instance lock (<deviceDir>/Windows/zeb.lock), an
// advisory lock held for the life of the process, and opens the channel
// beside it by which a later start asks this one to the front (a FIFO,
// Windows/zeb.front). Neither is reached through a link. When Unusable,
// why names the lock and the reason.
InstanceLock acquireInstanceLock(std::string& why);
// Gives the lock up (for tests).
void releaseInstanceLock();

// Provided by the core: a top-level window of this process by class
// (case-insensitive) and exact title, either may be null.
HWND findLocalWindow(LPCWSTR className, LPCWSTR title);
// Provided by the core: called from a signal handler when a later start
// asks to come to the front, so it may only set a flag for the message
// loop.
void onForegroundRequest();
// Empties the channel of the requests that raised the flag; called by the
// message loop when it finds the flag set.
void takeForegroundRequests();

// The window handle that FindWindowW gives for the zeb running in another
// process on this device; SetForegroundWindow on it asks that zeb to the
// front through the channel beside the lock.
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
// As tellUser, for a failure that no call of the program returned (the
// held saves of the start), so that no box of the program stands in for
// it, whatever its cause.
void tellUserUnreported(std::string_view cause, std::string_view text);
// Repeats the run's diagnostics on standard error; called once the
// terminal has been given back.
void flushDiagnostics();
// The diagnostics recorded since the last call, one per line (for tests).
std::string takeDiagnostics();
// Forgets the run's diagnostics, the causes already told and the notices
// not yet shown (for tests).
void resetDiagnostics();

}  // namespace dev
