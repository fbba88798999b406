// The market feeds: the snapshot holder, the market file watcher and the
// market command runner.
#include "feed.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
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

// What the service reads of one version of a market, at most.
constexpr size_t kMaxMarketBytes = 64u << 20;

// After the file was closed or moved into place, how long it must stay
// quiet before it is read: a writer that closes and appends again is
// given time to finish.
constexpr auto kSettle = std::chrono::milliseconds(200);
// A file written to this lately (nanoseconds) may be in the middle of a
// rewrite that has not closed it.
constexpr long long kQuiet = 100000000;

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
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return refuse(seen, std::string("cannot be read: ") + strerror(errno));
    struct stat before {
    }, after{};
    fstat(fd, &before);
    const Version version = versionOf(before);
    std::string text;
    bool tooLarge = before.st_size > off_t(kMaxMarketBytes);
    if (!tooLarge) {
        text.reserve(size_t(before.st_size));
        char buf[65536];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0)
                text.append(buf, size_t(n));
            if (text.size() > kMaxMarketBytes) {
                tooLarge = true;
                break;
            }
        }
    }
    fstat(fd, &after);
    close(fd);
    if (tooLarge)
        return refuse(version, "larger than " + std::to_string(kMaxMarketBytes >> 20) + " MiB");
    // Written to while it was read, or so lately that the writer may not
    // be done: not one whole version yet; it is taken again in a moment.
    if (!(versionOf(after) == version))
        return Outcome::Unsettled;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long age = ((long long)now.tv_sec * 1000000000 + now.tv_nsec) - version.modified;
    if (age >= 0 && age < kQuiet)
        return Outcome::Unsettled;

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
    if (parsed.quotes.empty() && !first)
        return refuse(version, "holds no quotes");
    const size_t count = parsed.quotes.size();
    if (parsed.warningCount > 0)
        sayWarnings(path_, parsed, config_.verbose);
    sink_.loaded(std::make_shared<const QuoteMap>(std::move(parsed.quotes)));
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
    thread_ = std::thread([this] { run(); });
}

void FileFeed::stop()
{
    stop_.raise();
    if (thread_.joinable())
        thread_.join();
}

void FileFeed::run()
{
    // The directory is watched, not the file: a replacement renamed into
    // place is a new file under the same name. For a symbolic link, the
    // directory of the file it leads to as well.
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
        if (load(v, error) == Outcome::Unsettled && settled)
            settleAt = Clock::now() + kSettle;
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
        runOnce();
        next += std::chrono::seconds(every_);
        if (next < Clock::now())
            next = Clock::now();  // a run longer than the interval: the next starts at once, none are made up
        nextRun_ = std::chrono::duration_cast<std::chrono::nanoseconds>(next.time_since_epoch()).count();
        pollfd p{stop_.fd(), POLLIN, 0};
        while (!stop_.raised() && Clock::now() < next)
            poll(&p, 1, millisecondsUntil(next));
    }
}

bool CommandFeed::execute(const std::vector<std::string>& symbols, std::string& output, std::string& error)
{
    std::vector<std::string> args = words_;
    args.insert(args.end(), symbols.begin(), symbols.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Its own process group, so that a time-out ends whatever it started;
    // the service's blocked and ignored signals are not handed on.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        error = "cannot run \"" + words_[0] + "\": " + strerror(rc);
        return false;
    }

    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeLimit_);
    auto end = [&](const std::string& why) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        error = why;
        return false;
    };
    bool open = true;
    while (open) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
        int ready = poll(fds, 2, millisecondsUntil(deadline));
        if (stop_.raised()) {
            close(out[0]);
            return end("stopped with the service");
        }
        if (ready == 0 && Clock::now() >= deadline) {
            close(out[0]);
            return end("timed out after " + std::to_string(timeLimit_) + " s");
        }
        if (ready < 0)
            continue;
        char buf[65536];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            open = false;
            break;
        }
        output.append(buf, size_t(n));
        if (output.size() > kMaxMarketBytes) {
            close(out[0]);
            return end("printed more than " + std::to_string(kMaxMarketBytes >> 20) + " MiB");
        }
    }
    close(out[0]);

    // Its output is complete; it still has to end in time.
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR) {
            error = std::string("lost: ") + strerror(errno);
            return false;
        }
        if (stop_.raised())
            return end("stopped with the service");
        if (Clock::now() >= deadline)
            return end("timed out after " + std::to_string(timeLimit_) + " s");
        pollfd p{stop_.fd(), POLLIN, 0};
        poll(&p, 1, 10);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        error = "exited with status " + std::to_string(WEXITSTATUS(status));
        return false;
    }
    if (WIFSIGNALED(status)) {
        error = "was ended by signal " + std::to_string(WTERMSIG(status));
        return false;
    }
    return true;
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
        else if (symbols.empty())
            sink_.loaded(quotes_);  // nothing asked yet: a good run all the same
        return;
    }
    // A run brings the quotes it names; the others stay as they were, and
    // age.
    auto merged = std::make_shared<QuoteMap>(*quotes_);
    const size_t count = parsed.quotes.size();
    for (auto& [key, quote] : parsed.quotes)
        (*merged)[key] = std::move(quote);
    quotes_ = merged;
    sink_.loaded(quotes_);
    if (config_.verbose)
        report("ran with " + std::to_string(symbols.size()) + " symbols, " + std::to_string(count) + " quotes");
}

}  // namespace quoted
