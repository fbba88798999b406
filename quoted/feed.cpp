// The market feeds: the snapshot holder, the market file watcher and the
// market command runner.
#include "feed.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

namespace quoted {

namespace {

using Clock = std::chrono::steady_clock;

// After the file was closed or moved into place, how long it must stay
// quiet before it is read: a writer that closes and appends again is
// given time to finish.
constexpr std::chrono::milliseconds kSettle(200);
// A file written to this lately (nanoseconds) may be in the middle of a
// rewrite that has not closed it: a writer that pauses longer in the
// middle of a file must write it aside and rename it.
constexpr long long kQuiet = 200000000;

std::string wallClock()
{
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char buf[32];
    strftime(buf, sizeof buf, "%H:%M:%S", &local);
    return buf;
}

void say(const std::string& text)
{
    std::string line = "zeb-quoted: " + text + "\n";
    fputs(line.c_str(), stderr);
}

// The problems of a refused version, where names the source.
void sayProblems(const std::string& where, const ParsedMarket& parsed, bool verbose)
{
    if (verbose) {
        for (const MarketProblem& p : parsed.problems)
            say(where + ":" + std::to_string(p.line) + ": " + p.message);
        if (parsed.problemCount > parsed.problems.size())
            say(where + ": and " + std::to_string(parsed.problemCount - parsed.problems.size()) + " more bad lines");
        return;
    }
    const MarketProblem& p = parsed.problems.front();
    std::string more;
    if (parsed.problemCount > 1)
        more = " (and " + std::to_string(parsed.problemCount - 1) + " more bad lines; --verbose lists them)";
    say(where + ":" + std::to_string(p.line) + ": " + p.message + more);
}

// The rows a used version left out, where names the source.
void sayWarnings(const std::string& where, const ParsedMarket& parsed, bool verbose)
{
    if (verbose) {
        for (const MarketProblem& p : parsed.warnings)
            say(where + ":" + std::to_string(p.line) + ": " + p.message);
        if (parsed.warningCount > parsed.warnings.size())
            say(where + ": and " + std::to_string(parsed.warningCount - parsed.warnings.size()) + " more");
        return;
    }
    const MarketProblem& p = parsed.warnings.front();
    std::string more;
    if (parsed.warningCount > 1)
        more = " (and " + std::to_string(parsed.warningCount - 1) + " more; --verbose lists them)";
    say(where + ":" + std::to_string(p.line) + ": " + p.message + more);
}

FileFeed::Version versionOf(const struct stat& st)
{
    FileFeed::Version v;
    v.exists = true;
    v.device = st.st_dev;
    v.inode = st.st_ino;
    v.size = st.st_size;
    v.modified = (long long)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    v.changed = (long long)st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec;
    return v;
}

FileFeed::Version versionOf(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return {};
    return versionOf(st);
}

int millisecondsUntil(Clock::time_point t)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return ms < 0 ? 0 : ms > 60000 ? 60000 : int(ms) + 1;
}


// The program of a command's first word as a shell finds it: a word with
// a slash as it is, else the first executable file of that name on PATH.
// "" and why when there is none.
std::string findProgram(const std::string& word, int& why)
{
    if (word.find('/') != std::string::npos)
        return word;
    const char* path = getenv("PATH");
    const std::string dirs = path ? path : "/bin:/usr/bin";
    why = ENOENT;
    for (size_t at = 0; at <= dirs.size();) {
        size_t colon = dirs.find(':', at);
        if (colon == std::string::npos)
            colon = dirs.size();
        const std::string dir = colon == at ? "." : dirs.substr(at, colon - at);
        const std::string full = dir + "/" + word;
        struct stat st {};
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (access(full.c_str(), X_OK) == 0)
                return full;
            why = EACCES;
        }
        at = colon + 1;
    }
    return "";
}

// Kills every child of this process that is still running: for a child
// subreaper, whose orphaned descendants come to it, done until it has no
// child left, this ends every process below it. Only calls that are safe
// in the child of a program with threads: no allocation, /proc read with
// plain system calls.
void killChildren()
{
    int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return;
    const pid_t self = getpid();
    alignas(dirent64) char entries[8192];
    ssize_t n;
    while ((n = getdents64(proc, entries, sizeof entries)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(entries + at);
            at += e->d_reclen;
            pid_t pid = 0;
            const char* c = e->d_name;
            for (; *c >= '0' && *c <= '9'; c++)
                pid = pid * 10 + (*c - '0');
            if (*c != 0 || pid <= 0)
                continue;
            char path[32] = "/proc/";
            size_t len = 6;
            for (const char* d = e->d_name; *d && len < 20; d++)
                path[len++] = *d;
            for (const char* d = "/stat"; *d; d++)
                path[len++] = *d;
            path[len] = 0;
            int fd = open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            char stat[512];
            ssize_t got = read(fd, stat, sizeof stat - 1);
            close(fd);
            if (got <= 0)
                continue;
            // "pid (name) state ppid ...": the name may hold anything, so
            // the fields after it are found from its last ')'.
            const char* paren = nullptr;
            for (ssize_t i = 0; i < got; i++)
                if (stat[i] == ')')
                    paren = stat + i;
            if (!paren || paren + 4 >= stat + got || paren[2] == 'Z')
                continue;
            pid_t parent = 0;
            for (const char* d = paren + 4; d < stat + got && *d >= '0' && *d <= '9'; d++)
                parent = parent * 10 + (*d - '0');
            if (parent == self)
                kill(pid, SIGKILL);
        }
    }
    close(proc);
}

// The process that a run of the market command starts under: a child
// subreaper, so that whatever the command starts, in its process group or
// in a session of its own, stays below it. It reaps them all, tells the
// command's wait status on statusFd, and ends when it has no child left.
// When the service closes lifeFd (to end the run, or by ending itself)
// it kills everything below it first. Between fork and exec only calls
// that are safe in the child of a program with threads.
[[noreturn]] void runBelowReaper(const char* program, char* const* argv, int outFd, int failedFd, int statusFd,
                                 int lifeFd)
{
    // Nothing of the service's own (its sockets, other runs' pipes) is
    // held here: a connection it closes is closed.
    if (dup2(outFd, 3) < 0 || dup2(failedFd, 4) < 0 || dup2(statusFd, 5) < 0 || dup2(lifeFd, 6) < 0)
        _exit(127);
    if (close_range(7, ~0u, 0) != 0)
        for (int fd = 7; fd < 65536; fd++)
            close(fd);
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childEnded, nullptr);
    pid_t command = fork();
    if (command == 0) {
        // Its own process group; the service's blocked and ignored signals
        // are not handed on.
        setpgid(0, 0);
        int null = open("/dev/null", O_RDONLY);
        if (null < 0 || dup2(null, 0) < 0 || dup2(3, 1) < 0) {
            int e = errno;
            ssize_t ignored = write(4, &e, sizeof e);
            (void)ignored;
            _exit(127);
        }
        for (int fd = 3; fd <= 6; fd++)
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        if (null > 6)
            close(null);
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP})
            sigaction(s, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(program, argv);
        int e = errno;
        ssize_t ignored = write(4, &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    if (command < 0) {
        int e = errno;
        ssize_t ignored = write(4, &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    close(3);
    close(4);
    const int childSignals = signalfd(-1, &childEnded, SFD_CLOEXEC | SFD_NONBLOCK);
    bool ending = false;
    for (;;) {
        int status = 0;
        pid_t r;
        while ((r = waitpid(-1, &status, WNOHANG)) > 0) {
            if (r == command) {
                ssize_t ignored = write(5, &status, sizeof status);
                (void)ignored;
            }
        }
        if (r < 0 && errno == ECHILD)
            _exit(0);
        if (ending)
            killChildren();
        pollfd fds[2] = {{childSignals, POLLIN, 0}, {ending ? -1 : 6, POLLIN, 0}};
        // Without the signal descriptor, a look every few milliseconds.
        poll(fds, 2, ending || childSignals < 0 ? 5 : -1);
        if (fds[0].revents) {
            signalfd_siginfo drained[8];
            while (read(childSignals, drained, sizeof drained) > 0) {
            }
        }
        if (fds[1].revents)
            ending = true;
    }
}

// Ends a run: its reaper, told by the close of its life pipe, kills all
// below it and then ends itself.
void endRun(pid_t reaper, int lifeFd)
{
    close(lifeFd);
    while (waitpid(reaper, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

// ---- MarketFeed

std::shared_ptr<const Market> MarketFeed::current() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return market_;
}

void MarketFeed::publish(std::shared_ptr<const Market> market)
{
    std::lock_guard<std::mutex> lock(mutex_);
    market_.swap(market);
}

// ---- splitCommand

bool splitCommand(const std::string& command, std::vector<std::string>& words, std::string& error)
{
    words.clear();
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < command.size(); i++) {
        char c = command[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            if (++i == command.size()) {
                error = "the market command ends in a backslash";
                return false;
            }
            word += command[i];
        } else if (c == '\'' || c == '"') {
            size_t close = command.find(c, i + 1);
            if (c == '"') {
                // Inside double quotes a backslash keeps \" and \\ only.
                std::string part;
                size_t j = i + 1;
                for (; j < command.size() && command[j] != '"'; j++) {
                    if (command[j] == '\\' && j + 1 < command.size() &&
                        (command[j + 1] == '"' || command[j + 1] == '\\'))
                        j++;
                    part += command[j];
                }
                close = j < command.size() ? j : std::string::npos;
                if (close != std::string::npos)
                    word += part;
            } else if (close != std::string::npos) {
                word += command.substr(i + 1, close - i - 1);
            }
            if (close == std::string::npos) {
                error = std::string("the market command has an unclosed ") + (c == '"' ? "\"" : "'");
                return false;
            }
            i = close;
        } else {
            word += c;
        }
    }
    if (inWord)
        words.push_back(word);
    if (words.empty()) {
        error = "the market command is empty";
        return false;
    }
    return true;
}

// ---- StopSignal

StopSignal::StopSignal()
{
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0)
        fds_[0] = fds_[1] = -1;
}

StopSignal::~StopSignal()
{
    for (int fd : fds_)
        if (fd >= 0)
            close(fd);
}

void StopSignal::raise()
{
    raised_ = true;
    if (fds_[1] >= 0) {
        char c = 1;
        ssize_t ignored = write(fds_[1], &c, 1);
        (void)ignored;
    }
}

// ---- FileFeed

FileFeed::FileFeed(std::string path, QuoteSink& sink, FeedConfig config)
    : path_(std::move(path)), sink_(sink), config_(std::move(config))
{
    if (!config_.parse)
        config_.parse = parseMarketText;
}

FileFeed::~FileFeed() { stop(); }

void FileFeed::report(const std::string& text) const
{
    sink_.failed(text);
    say(path_ + ": " + text + "; still answering from the version loaded at " + loadedAt_);
}

FileFeed::Outcome FileFeed::load(const Version& seen, std::string& error)
{
    // The first version is said by the caller, which ends the service
    // without one; a later one that is refused is said here.
    const bool first = !loaded_.exists;
    auto refuse = [&](const Version& version, const std::string& why) {
        error = path_ + ": " + why;
        refused_ = version;
        if (!first)
            report(why);
        return Outcome::Refused;
    };
    std::string why;
    int fd = openMarketFile(path_, why);
    if (fd < 0)
        return refuse(seen, why);
    struct stat before {
    }, after{};
    fstat(fd, &before);
    const Version version = versionOf(before);
    std::string text;
    text.reserve(size_t(std::min<off_t>(before.st_size, off_t(kMaxMarketBytes))));
    const bool whole = before.st_size <= off_t(kMaxMarketBytes) && readMarketFile(fd, text);
    fstat(fd, &after);
    close(fd);
    if (!whole)
        return refuse(version, "larger than " + std::to_string(kMaxMarketBytes >> 20) + " MiB");
    // Written to while it was read, or so lately that the writer may not
    // be done: not one whole version yet; it is taken again in a moment.
    retryIn_ = kSettle;
    if (!(versionOf(after) == version))
        return Outcome::Unsettled;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long age = ((long long)now.tv_sec * 1000000000 + now.tv_nsec) - version.modified;
    if (age >= 0 && age < kQuiet) {
        retryIn_ = std::chrono::milliseconds((kQuiet - age) / 1000000 + 5);  // just past the quiet time
        return Outcome::Unsettled;
    }

    // A last line without its line end is what a writer killed halfway or
    // a full disk leaves: it is not taken, and its symbol keeps its quote.
    std::string cutKey, cutNote;
    if (config_.lineEnds && !text.empty() && text.back() != '\n') {
        const size_t start = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
        const std::string_view cut = std::string_view(text).substr(start);
        const size_t first = cut.find_first_not_of(" \t\r");
        if (first != std::string_view::npos && cut[first] != '#') {
            const size_t line = size_t(std::count(text.begin(), text.begin() + long(start), '\n')) + 1;
            cutNote = path_ + ":" + std::to_string(line) + ": the last line has no line end and is not taken";
            const size_t comma = cut.find(',');
            if (comma != std::string_view::npos) {
                std::string_view symbol = cut.substr(first, comma - first);
                while (!symbol.empty() && (symbol.back() == ' ' || symbol.back() == '\t'))
                    symbol.remove_suffix(1);
                cutKey = symbolKey(symbol);
                if (quotes_ && quotes_->count(cutKey) > 0)
                    cutNote += "; " + std::string(symbol) + " keeps its last quote";
            }
        }
        text.resize(start);
    }
    if (!cutNote.empty())
        say(cutNote);

    ParsedMarket parsed = config_.parse(text, config_.clock());
    if (parsed.problemCount > 0) {
        if (first && !config_.verbose) {
            const MarketProblem& p = parsed.problems.front();
            error = path_ + ":" + std::to_string(p.line) + ": " + p.message;
            if (parsed.problemCount > 1)
                error += " (and " + std::to_string(parsed.problemCount - 1) + " more bad lines)";
            refused_ = version;
            return Outcome::Refused;
        }
        sayProblems(path_, parsed, config_.verbose);
        return refuse(version, "not loaded");
    }
    // An emptied file is most often a producer that failed halfway; the
    // first version may be empty, a later one must hold quotes.
    if (!cutKey.empty() && quotes_ && parsed.quotes.count(cutKey) == 0) {
        auto kept = quotes_->find(cutKey);
        if (kept != quotes_->end())
            parsed.quotes.emplace(cutKey, kept->second);
    }
    if (parsed.quotes.empty() && !first)
        return refuse(version, "holds no quotes");
    const size_t count = parsed.quotes.size();
    if (parsed.warningCount > 0)
        sayWarnings(path_, parsed, config_.verbose);
    quotes_ = std::make_shared<const QuoteMap>(std::move(parsed.quotes));
    sink_.earlier(std::make_shared<const ExportDays>(std::move(parsed.earlier)));
    sink_.loaded(quotes_);
    loaded_ = version;
    refused_ = version;  // nothing refused since; unlike {}, not what a removed file looks like
    loadedAt_ = wallClock();
    if (config_.verbose)
        say(path_ + ": loaded " + std::to_string(count) + " quotes");
    return Outcome::Loaded;
}

bool FileFeed::loadFirst(std::string& error)
{
    for (int attempt = 0; attempt < 10; attempt++) {
        Outcome o = load(versionOf(path_), error);
        if (o != Outcome::Unsettled)
            return o == Outcome::Loaded;
        usleep(100000);  // being written: once more in a moment
    }
    error = path_ + ": keeps changing while it is read";
    return false;
}

void FileFeed::start()
{
    // The directory is watched, not the file: a replacement renamed into
    // place is a new file under the same name. For a symbolic link, the
    // directory of the file it leads to as well. Watched before start
    // returns, so that no change made after it is missed.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::vector<std::pair<int, std::string>> watched;  // descriptor, name in that directory
    auto watchFor = [&](const std::string& path) {
        size_t slash = path.rfind('/');
        std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        int wd = watch >= 0 ? inotify_add_watch(watch, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) : -1;
        if (wd >= 0)
            watched.emplace_back(wd, base);
    };
    watchFor(path_);
    if (char* real = realpath(path_.c_str(), nullptr)) {
        if (path_ != real)
            watchFor(real);
        free(real);
    }
    thread_ = std::thread([this, watch, watched = std::move(watched)] { run(watch, watched); });
}

void FileFeed::stop()
{
    stop_.raise();
    if (thread_.joinable())
        thread_.join();
}

void FileFeed::run(int watch, const std::vector<std::pair<int, std::string>>& watched)
{
    const Clock::time_point never = Clock::time_point::max();
    Clock::time_point nextLook = Clock::now() + std::chrono::seconds(1);
    Clock::time_point settleAt = never;
    std::optional<Version> pending;
    auto look = [&](bool settled) {
        Version v = versionOf(path_);
        if (v == loaded_ || v == refused_) {
            pending.reset();
            return;
        }
        // Seen changing by the once-a-second look alone: taken when it has
        // stayed the same for one look, so a slow writer is not read halfway.
        if (!settled && !(pending && *pending == v)) {
            pending = v;
            return;
        }
        pending.reset();
        if (!v.exists) {
            refused_ = v;
            report(std::string("cannot be read: ") + strerror(ENOENT));
            return;
        }
        std::string error;
        if (load(v, error) == Outcome::Unsettled && settleAt == never)
            settleAt = Clock::now() + retryIn_;
    };

    while (!stop_.raised()) {
        Clock::time_point wake = std::min(settleAt, nextLook);
        pollfd fds[2] = {{stop_.fd(), POLLIN, 0}, {watch, POLLIN, 0}};
        poll(fds, watch >= 0 ? 2 : 1, millisecondsUntil(wake));
        if (stop_.raised())
            break;
        if (watch >= 0 && (fds[1].revents & POLLIN)) {
            alignas(inotify_event) char buf[8192];
            ssize_t n;
            while ((n = read(watch, buf, sizeof buf)) > 0) {
                for (ssize_t at = 0; at < n;) {
                    auto* e = reinterpret_cast<inotify_event*>(buf + at);
                    for (const auto& [wd, name] : watched)
                        if (e->wd == wd && e->len > 0 && name == e->name && settleAt == never)
                            settleAt = Clock::now() + kSettle;  // not put off by more writes
                    at += ssize_t(sizeof(inotify_event) + e->len);
                }
            }
        }
        const Clock::time_point now = Clock::now();
        if (now >= settleAt) {
            settleAt = never;
            look(true);
        }
        if (now >= nextLook) {
            nextLook = now + std::chrono::seconds(1);
            look(false);
        }
    }
    if (watch >= 0)
        close(watch);
}

// ---- AskedSymbols

void AskedSymbols::note(std::string_view symbol)
{
    // Only what can be a symbol reaches the command's arguments: no word
    // that a script could take for one of its options.
    if (symbol.empty() || symbol.size() > 32 || !(std::isalnum((unsigned char)symbol[0]) || symbol[0] == '^'))
        return;
    for (unsigned char c : symbol)
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\'' || c == '\\')
            return;
    if (!splitSymbol(symbol).ok)
        return;
    std::string key = symbolKey(symbol);
    Shard& shard = shards_[hashText(key) % kShards];
    std::lock_guard<std::mutex> lock(shard.mutex);
    if (shard.symbols.count(key) > 0 || count_.load() >= kMaxAsked)
        return;
    count_++;
    shard.symbols.insert(std::move(key));
}

std::vector<std::string> AskedSymbols::take()
{
    std::vector<std::string> all;
    for (Shard& shard : shards_) {
        std::lock_guard<std::mutex> lock(shard.mutex);
        count_ -= shard.symbols.size();
        all.insert(all.end(), shard.symbols.begin(), shard.symbols.end());
        shard.symbols.clear();
    }
    std::sort(all.begin(), all.end());
    return all;
}

void AskedSymbols::giveBack(const std::vector<std::string>& symbols)
{
    for (const std::string& s : symbols)
        note(s);
}

// ---- CommandFeed

CommandFeed::CommandFeed(std::vector<std::string> words, QuoteSink& sink, FeedConfig config, int every, int timeLimit)
    : words_(std::move(words)), sink_(sink), config_(std::move(config)), every_(every), timeLimit_(timeLimit),
      asked_(std::make_shared<AskedSymbols>()), quotes_(std::make_shared<const QuoteMap>())
{
}

CommandFeed::~CommandFeed() { stop(); }

void CommandFeed::report(const std::string& text) const { say("market command: " + text); }

void CommandFeed::start() { thread_ = std::thread([this] { run(); }); }

int CommandFeed::secondsToNextRun() const
{
    const long long next = nextRun_.load();
    if (next == 0)
        return 0;
    const long long left = next - std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      Clock::now().time_since_epoch()).count();
    return left <= 0 ? 0 : int(left / 1000000000);
}

void CommandFeed::announceNextRun()
{
    // Told before the quotes are: what is served from them says how long
    // they last.
    const Clock::time_point next = std::max(plannedNext_, Clock::now());
    nextRun_ = std::chrono::duration_cast<std::chrono::nanoseconds>(next.time_since_epoch()).count();
}

void CommandFeed::stop()
{
    stop_.raise();
    if (thread_.joinable())
        thread_.join();
}

void CommandFeed::run()
{
    Clock::time_point next = Clock::now();
    while (!stop_.raised()) {
        nextRun_ = 0;
        next += std::chrono::seconds(every_);
        plannedNext_ = next;
        runOnce();
        if (next < Clock::now())
            next = Clock::now();  // a run longer than the interval: the next starts at once, none are made up
        nextRun_ = std::chrono::duration_cast<std::chrono::nanoseconds>(next.time_since_epoch()).count();
        pollfd p{stop_.fd(), POLLIN, 0};
        while (!stop_.raised() && Clock::now() < next) {
            Clock::time_point wake = next;
            for (const Lingering& l : lingering_)
                wake = std::min(wake, l.deadline);
            poll(&p, 1, millisecondsUntil(wake));
            endLingering(false);
        }
    }
    endLingering(true);
}

bool CommandFeed::execute(const std::vector<std::string>& symbols, std::string& output, std::string& error)
{
    std::vector<std::string> args = words_;
    args.insert(args.end(), symbols.begin(), symbols.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int notFound = 0;
    const std::string program = findProgram(words_[0], notFound);
    if (program.empty()) {
        error = "cannot run \"" + words_[0] + "\": " + strerror(notFound);
        return false;
    }

    // What the run prints; whether the command could start; its wait
    // status; and the pipe whose close tells its reaper to end it all,
    // which only the service holds (so that the service ending, however,
    // ends the run too).
    int out[2], failed[2], status[2], life[2];
    int made = 0;
    for (int* p : {out, failed, status, life}) {
        if (pipe2(p, O_CLOEXEC) != 0)
            break;
        made++;
    }
    if (made < 4) {
        error = std::string("cannot make a pipe: ") + strerror(errno);
        int* pipes[] = {out, failed, status, life};
        for (int i = 0; i < made; i++) {
            close(pipes[i][0]);
            close(pipes[i][1]);
        }
        return false;
    }
    pid_t reaper = fork();
    if (reaper == 0)
        runBelowReaper(program.c_str(), argv.data(), out[1], failed[1], status[1], life[0]);
    close(out[1]);
    close(failed[1]);
    close(status[1]);
    close(life[0]);
    if (reaper < 0) {
        error = "cannot run \"" + words_[0] + "\": " + strerror(errno);
        close(out[0]);
        close(failed[0]);
        close(status[0]);
        close(life[1]);
        return false;
    }
    // Told at once whether the command itself could be started.
    int startError = 0;
    ssize_t told;
    while ((told = read(failed[0], &startError, sizeof startError)) < 0 && errno == EINTR) {
    }
    close(failed[0]);
    if (told == ssize_t(sizeof startError)) {
        close(out[0]);
        close(status[0]);
        endRun(reaper, life[1]);
        error = "cannot run \"" + words_[0] + "\": " + strerror(startError);
        return false;
    }

    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeLimit_);
    auto end = [&](const std::string& why) {
        close(out[0]);
        close(status[0]);
        endRun(reaper, life[1]);
        error = why;
        return false;
    };
    // Room for all a run may print, taken only as it is written to: what a
    // run prints past the cap is never held.
    output.reserve(kMaxMarketBytes);
    bool outputOpen = true, exited = false;
    int wstatus = 0;
    size_t statusBytes = 0;
    while (outputOpen || !exited) {
        pollfd fds[3] = {{stop_.fd(), POLLIN, 0}, {outputOpen ? out[0] : -1, POLLIN, 0},
                         {exited ? -1 : status[0], POLLIN, 0}};
        int ready = poll(fds, 3, millisecondsUntil(deadline));
        if (stop_.raised())
            return end("stopped with the service");
        if (ready == 0 && Clock::now() >= deadline)
            return end("timed out after " + std::to_string(timeLimit_) + " s");
        if (ready < 0)
            continue;
        if (fds[1].revents) {
            char buf[65536];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n > 0 && output.size() + size_t(n) > kMaxMarketBytes)
                return end("printed more than " + std::to_string(kMaxMarketBytes >> 20) + " MiB");
            if (n > 0)
                output.append(buf, size_t(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                outputOpen = false;
        }
        if (fds[2].revents) {
            ssize_t n = read(status[0], reinterpret_cast<char*>(&wstatus) + statusBytes, sizeof wstatus - statusBytes);
            if (n > 0)
                statusBytes += size_t(n);
            if (statusBytes == sizeof wstatus)
                exited = true;
            else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return end("lost: its reaper ended");
        }
    }
    close(out[0]);
    close(status[0]);
    // Whatever it left running is ended at the time limit.
    if (waitpid(reaper, nullptr, WNOHANG) != reaper)
        lingering_.push_back({reaper, life[1], deadline});
    else
        close(life[1]);

    if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) != 0) {
        error = "exited with status " + std::to_string(WEXITSTATUS(wstatus));
        return false;
    }
    if (WIFSIGNALED(wstatus)) {
        error = "was ended by signal " + std::to_string(WTERMSIG(wstatus));
        return false;
    }
    return true;
}

void CommandFeed::endLingering(bool all)
{
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < lingering_.size();) {
        const Lingering l = lingering_[i];
        if (waitpid(l.reaper, nullptr, WNOHANG) == l.reaper) {
            close(l.life);
            lingering_.erase(lingering_.begin() + long(i));
        } else if (all || now >= l.deadline) {
            endRun(l.reaper, l.life);
            lingering_.erase(lingering_.begin() + long(i));
        } else {
            i++;
        }
    }
}

void CommandFeed::runOnce()
{
    std::vector<std::string> symbols = asked_->take();
    std::string output, error;
    if (!execute(symbols, output, error)) {
        if (!stop_.raised()) {
            sink_.failed(error);
            report(error + "; keeping the last good market");
        }
        asked_->giveBack(symbols);
        return;
    }
    // Unlike a file, which is one version of the whole market, a run only
    // brings news of the symbols it names: its good lines are used, its bad
    // ones said and left out.
    ParsedMarket parsed = parseMarketText(output, config_.clock());
    if (parsed.problemCount > 0)
        sayProblems("market command output", parsed, config_.verbose);
    if (parsed.quotes.empty()) {
        if (parsed.problemCount > 0 || !symbols.empty()) {
            sink_.failed("printed no usable quotes");
            report("printed no usable quotes; keeping the last good market");
        }
        if (parsed.problemCount > 0)
            asked_->giveBack(symbols);
        else if (symbols.empty()) {
            announceNextRun();
            sink_.loaded(quotes_);  // nothing asked yet: a good run all the same
        }
        return;
    }
    // A run brings the quotes it names; the others stay as they were, and
    // age.
    auto merged = std::make_shared<QuoteMap>(*quotes_);
    const size_t count = parsed.quotes.size();
    for (auto& [key, quote] : parsed.quotes)
        (*merged)[key] = std::move(quote);
    quotes_ = merged;
    announceNextRun();
    sink_.loaded(quotes_);
    if (config_.verbose)
        report("ran with " + std::to_string(symbols.size()) + " symbols, " + std::to_string(count) + " quotes");
}

}  // namespace quoted
