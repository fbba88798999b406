// Starting the device's other programs: the browser ("iexplore.exe") opens
// an address in the user's browser, with the program's hosts pointed at
// the quote service as the network map says; the help viewer
// ("peghelp.exe") opens the help file there too. Programs are started from
// an argument vector, never through a shell, and are not waited for.
#include "core.h"
#include "quote_service.h"
#include "quote_service.h"
#include "services.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dev {

namespace {

bool sameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? char16_t(a[i] + 32) : a[i];
        char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? char16_t(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

// The program's name without a folder: "\Windows\iexplore.exe" names the
// browser too.
std::u16string_view baseName(std::u16string_view module) {
    size_t slash = module.find_last_of(u"\\/");
    return slash == std::u16string_view::npos ? module : module.substr(slash + 1);
}

std::string trimmed(std::string s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    size_t b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The address with its host translated through the network map, and with
// a scheme when the program gave none (its maker page has none).
std::string browserAddress(std::string address) {
    address = trimmed(address);
    size_t scheme = address.find("://");
    size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    std::string prefix = scheme == std::string::npos ? "http://" : address.substr(0, hostStart);
    size_t hostEnd = address.find_first_of("/?#", hostStart);
    if (hostEnd == std::string::npos) hostEnd = address.size();
    std::string host = address.substr(hostStart, hostEnd - hostStart);
    const std::string& server = quoteServer();
    if (server.find(':') != std::string::npos && server != "direct") host = server;
    return prefix + host + address.substr(hostEnd);
}

bool isFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// A file path as a file URL, with what a URL cannot hold escaped.
std::string fileUrl(const std::string& path) {
    std::string url = "file://";
    const char* hex = "0123456789ABCDEF";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            url += char(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

// Where the help file is, found from where the programs are: installed
// (<prefix>/bin and <prefix>/share/doc/zeb), or a build tree (which has a
// copy in docs/, or lies in the source tree beside docs/).
std::string findHelpFile(const std::string& name) {
    std::vector<std::string> candidates;
    if (const std::string& program = config().programDir; !program.empty()) {
        candidates.push_back(parentOf(program) + "/share/doc/zeb/" + name);
        candidates.push_back(parentOf(program) + "/docs/" + name);
        candidates.push_back(program + "/docs/" + name);
    }
    for (const std::string& c : candidates)
        if (isFile(c)) return c;
    return {};
}

// The help target "file:zeb.htm#Main_Contents" as a URL of the help file.
std::string helpAddress(const std::string& target) {
    std::string t = trimmed(target);
    if (t.rfind("file:", 0) == 0) t.erase(0, 5);
    size_t hash = t.find('#');
    std::string anchor = hash == std::string::npos ? std::string() : t.substr(hash);
    std::string name = t.substr(0, hash);
    // Only a file of the help folder, whatever the target says.
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (name.empty() || name == "." || name == "..") return {};
    std::string path = findHelpFile(name);
    return path.empty() ? std::string() : fileUrl(path) + anchor;
}

std::vector<std::string> browserWith(const std::string& url) {
    const char* env = std::getenv("BROWSER");
    std::string command = env && *env ? env : "xdg-open";
    // BROWSER may list several commands, the first is used; "%s" stands
    // for the address, which otherwise comes last.
    command = trimmed(command.substr(0, command.find(':')));
    std::vector<std::string> argv;
    bool placed = false;
    size_t i = 0;
    while (i < command.size()) {
        size_t j = command.find_first_of(" \t", i);
        if (j == std::string::npos) j = command.size();
        if (j > i) {
            std::string word = command.substr(i, j - i);
            if (size_t at = word.find("%s"); at != std::string::npos) {
                word.replace(at, 2, url);
                placed = true;
            }
            argv.push_back(word);
        }
        i = j + 1;
    }
    if (argv.empty()) argv.push_back("xdg-open");
    if (!placed) argv.push_back(url);
    return argv;
}

class ProcessObject : public KernelObject {
public:
    explicit ProcessObject(pid_t p) : KernelObject(HandleKind::Process), pid(p) {}
    pid_t pid;
};

// Children we started and have not reaped yet. Only these are waited
// for, so no other part of the device loses a child's status.
std::mutex childrenMutex;
std::vector<pid_t> children;

void reapChildren() {
    std::lock_guard<std::mutex> lock(childrenMutex);
    std::erase_if(children, [](pid_t p) {
        int status;
        pid_t r = ::waitpid(p, &status, WNOHANG);
        return r == p || (r < 0 && errno == ECHILD);
    });
}

}  // namespace

std::vector<std::string> launchCommand(std::u16string_view module, std::u16string_view commandLine) {
    std::u16string_view program = baseName(module);
    std::string line = toUtf8(commandLine);
    if (sameName(program, u"iexplore.exe")) return browserWith(browserAddress(line));
    if (sameName(program, u"peghelp.exe")) {
        std::string url = helpAddress(line);
        if (url.empty()) return {};
        return browserWith(url);
    }
    return {};
}

}  // namespace dev

BOOL CreateProcessW(LPCWSTR module, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                    LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION processInfo) {
    dev::reapChildren();
    std::u16string_view program = module ? module : u"";
    std::u16string_view line = commandLine ? commandLine : u"";
    dev::noteEvent("launch", dev::toUtf8(dev::baseName(program)) + " " + dev::toUtf8(line));
    std::vector<std::string> args = dev::launchCommand(program, line);
    if (args.empty()) {
        dev::logDiagnostic("cannot start " + dev::toUtf8(program) + " " + dev::toUtf8(line));
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // The child starts with plain signals and in a group of its own, so the
    // terminal's interrupt for zeb does not reach the browser.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        dev::logDiagnostic(std::string("cannot start ") + argv[0] + ": " + std::strerror(rc));
        SetLastError(rc == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(dev::childrenMutex);
        dev::children.push_back(pid);
    }
    if (processInfo) {
        processInfo->hProcess = dev::registerHandle(std::make_unique<dev::ProcessObject>(pid));
        processInfo->hThread = dev::registerHandle(std::make_unique<dev::KernelObject>(dev::HandleKind::Other));
        processInfo->dwProcessId = DWORD(pid);
        processInfo->dwThreadId = DWORD(pid);
    }
    return TRUE;
}
