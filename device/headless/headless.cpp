// The headless backend: the screen lives only in memory and input comes as
// requests on standard input from a test driver, one per line; replies go
// to standard output. Requests that feed input are answered once the
// program is idle again, so the driver always sees the settled state.
//
// Requests:
//   key NAME...          keys: a character, Enter Esc Tab S-Tab BSpace Delete
//                        Insert Up Down Left Right Home End PgUp PgDn Space
//                        F1..F12, C-x for Ctrl with a letter
//   type TEXT            the characters of the rest of the line
//   tap COL ROW          a press and release on a cell
//   drag C1 R1 C2 R2     a press on one cell and a release on another
//   command ID           WM_COMMAND with ID to the main window
//   post MSG W L         a posted message to the main window
//   clock +MS            advance the device clock
//   clock set Y-M-DTH:M[:S]
//   resize COLS ROWS
//   answer A...          answers for the next message boxes: ok (Enter),
//                        cancel (Esc), hold (show it and wait); without one
//                        a box is cancelled, or confirmed when it has only
//                        OK. Each box shows and runs its own loop, and its
//                        key is the first input that loop takes.
//   activate | deactivate  the main window comes to the front or goes behind
//                        another program
//   screen | title | button | windows | list ID | events | boxes | ping
// Replies: lines "|..." of data, then "ok" or "err MESSAGE".
//
// While the device waits on the network the program is busy, not idle:
// requests read meanwhile are handled at once (a query answers at once),
// but input requests are answered only once the program is idle again, in
// the order they came.
#include "core.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>
#include <type_traits>

namespace dev {

namespace {

// The id the program gives its main list, which "list" shows by default.
constexpr int kMainListId = 2;

// The words of a request read in turn, as a string stream reads them (a
// read that fails makes every later one fail), without one: the streams
// bring the C++ library's locales into zeb, a third of its code.
class Words {
public:
    explicit Words(std::string_view s) : s_(s) {}
    explicit operator bool() const { return ok_; }
    Words& operator>>(std::string& word)
    {
        if (skipSpace()) {
            size_t start = pos_;
            while (pos_ < s_.size() && !space(s_[pos_]))
                ++pos_;
            word.assign(s_.substr(start, pos_ - start));
        }
        return *this;
    }
    template <class Number, class = std::enable_if_t<std::is_integral_v<Number>>>
    Words& operator>>(Number& n)
    {
        if (!skipSpace())
            return *this;
        const char* start = s_.data() + pos_;
        auto [end, error] = std::from_chars(start, s_.data() + s_.size(), n);
        if (error != std::errc()) {
            n = 0;
            ok_ = false;
        } else {
            pos_ += size_t(end - start);
        }
        return *this;
    }

private:
    static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    bool skipSpace()
    {
        while (ok_ && pos_ < s_.size() && space(s_[pos_]))
            ++pos_;
        if (pos_ >= s_.size())
            ok_ = false;
        return ok_;
    }
    std::string_view s_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Each line of text, as getline gives them: no empty last one.
template <class F>
void eachLine(std::string_view text, F f)
{
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find('\n', i);
        if (j == std::string_view::npos)
            j = text.size();
        f(text.substr(i, j - i));
        i = j + 1;
    }
}

bool parseKey(const std::string& name, Event& e)
{
    e = Event{EventKind::Key};
    struct K {
        const char* name;
        int32_t key;
    };
    static const K keys[] = {
        {"Enter", KeyEnter},      {"Esc", KeyEscape},    {"Tab", KeyTab},       {"S-Tab", KeyBackTab},
        {"BSpace", KeyBackspace}, {"Delete", KeyDelete}, {"Insert", KeyInsert}, {"Up", KeyUp},
        {"Down", KeyDown},        {"Left", KeyLeft},     {"Right", KeyRight},   {"Home", KeyHome},
        {"End", KeyEnd},          {"PgUp", KeyPageUp},   {"PgDn", KeyPageDown}, {"Space", U' '},
    };
    for (const K& k : keys)
        if (name == k.name) {
            e.key = k.key;
            return true;
        }
    if (name.size() >= 2 && name[0] == 'F' && std::isdigit(static_cast<unsigned char>(name[1]))) {
        int n = std::atoi(name.c_str() + 1);
        if (n >= 1 && n <= 12) {
            e.key = KeyF1 + (n - 1);
            return true;
        }
    }
    if (name.size() == 3 && name[0] == 'C' && name[1] == '-') {
        e.key = std::tolower(static_cast<unsigned char>(name[2]));
        e.mods = ModCtrl;
        return true;
    }
    std::u16string u = fromUtf8(name);
    if (u.size() == 1) {
        e.key = u[0];
        return true;
    }
    return false;
}

bool parseTime(const std::string& s, int64_t& ms)
{
    struct tm t {};
    int y, mo, d, h, mi, sec = 0;
    if (std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &sec) < 5)
        return false;
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = sec;
    ms = int64_t(timegm(&t)) * 1000;
    return true;
}

HWND findById(HWND w, int id)
{
    if (!isLive(w))
        return nullptr;
    for (HWND c : w->children) {
        if (c->id == id && isLive(c))
            return c;
        if (HWND r = findById(c, id))
            return r;
    }
    return nullptr;
}

void describeTree(std::string& out, HWND w, int depth)
{
    if (!isLive(w))
        return;
    CellRect r = windowCells(w);
    out += std::string(size_t(depth) * 2, ' ') + toUtf8(w->cls ? w->cls->name : u"?") + " id=" + std::to_string(w->id) +
           " text=\"" + toUtf8(w->text) + "\"" + " at=" + std::to_string(r.x) + "," + std::to_string(r.y) +
           " size=" + std::to_string(r.w) + "x" + std::to_string(r.h) + (w->visible ? "" : " hidden") +
           (w->enabled ? "" : " disabled") + (focusWindow() == w ? " focus" : "") +
           (GetActiveWindow() == w ? " active" : "") + "\n";
    if (w->control)
        eachLine(w->control->describe(w), [&](std::string_view line) {
            out.append(size_t(depth) * 2 + 2, ' ');
            out += "= ";
            out += line;
            out += '\n';
        });
    for (HWND c : w->children)
        describeTree(out, c, depth + 1);
}

// Request lines from standard input, read without blocking for longer
// than asked.
class LineReader {
public:
    // A whole line within timeoutMs (< 0: without limit); false on time-out
    // and at the end of the input, which ended() then tells.
    bool next(std::string& line, int timeoutMs)
    {
        for (;;) {
            size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return true;
            }
            if (ended_) {
                if (buffer_.empty())
                    return false;
                line.swap(buffer_);
                buffer_.clear();
                return true;
            }
            pollfd p{STDIN_FILENO, POLLIN, 0};
            int r = ::poll(&p, 1, timeoutMs);
            if (r < 0 && errno == EINTR)
                continue;
            if (r == 0)
                return false;
            char chunk[4096];
            ssize_t n = r > 0 ? read(STDIN_FILENO, chunk, sizeof chunk) : -1;
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ended_ = true;
            else
                buffer_.append(chunk, size_t(n));
        }
    }
    bool ended() const { return ended_ && buffer_.empty(); }

private:
    std::string buffer_;
    bool ended_ = false;
};

class HeadlessBackend : public Backend {
public:
    HeadlessBackend()
    {
        const char* s = std::getenv("ZEB_SCREEN");
        if (s)
            std::sscanf(s, "%dx%d", &cols_, &rows_);
        cols_ = std::max(cols_, 1);
        rows_ = std::max(rows_, 1);
        const char* c = std::getenv("ZEB_CLOCK");
        int64_t ms = 0;
        if (!(c && parseTime(c, ms)))
            parseTime("2026-12-21T09:05:00", ms);
        clockSet(ms);
        caps().unicode = !std::getenv("ZEB_ASCII");
        caps().color = !std::getenv("NO_COLOR");
    }

    void size(int& cols, int& rows) override
    {
        cols = cols_;
        rows = rows_;
    }

    bool virtualClock() const override { return true; }

    Event wait(int) override
    {
        // Input that came while the program was busy and was not taken
        // there follows what was queued before it.
        events_.insert(events_.end(), busyEvents_.begin(), busyEvents_.end());
        busyEvents_.clear();
        if (!events_.empty())
            return take(events_);
        for (; repliesOwed_ > 0; repliesOwed_--)
            reply("ok");
        for (;;) {
            std::string line;
            if (!lines_.next(line, -1))
                return Event{EventKind::Quit};
            bool input = false;
            std::string err = handle(line, input, events_);
            if (!err.empty()) {
                reply("err " + err);
                continue;
            }
            if (input) {
                repliesOwed_++;
                return events_.empty() ? Event{EventKind::Wake} : take(events_);
            }
            reply("ok");
        }
    }

    Event poll(int timeoutMs) override
    {
        if (!busyEvents_.empty())
            return take(busyEvents_);
        std::string line;
        while (lines_.next(line, timeoutMs)) {
            bool input = false;
            std::string err = handle(line, input, busyEvents_);
            if (!err.empty()) {
                reply("err " + err);
            } else if (input) {
                repliesOwed_++;
                if (!busyEvents_.empty())
                    return take(busyEvents_);
            } else {
                reply("ok");
            }
            timeoutMs = 0;
        }
        if (lines_.ended())
            return Event{EventKind::Quit};
        return {};
    }

    // A box is answered as a person would: Enter presses OK, the focused
    // button when it opens, and Esc gives Cancel (OK when it has only OK).
    // The box's loop reads the key first, once what is due (a timer tick, a
    // posted message) has been dispatched under it.
    int messageBoxShown(HWND, LPCWSTR text, LPCWSTR caption, UINT type) override
    {
        std::string answer;
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        }
        bool hasCancel = (type & 0xF) == MB_OKCANCEL;
        int result;
        if (answer == "hold")
            result = 0;
        else if (answer == "ok")
            result = IDOK;
        else if (answer == "cancel")
            result = hasCancel ? IDCANCEL : IDOK;
        else
            result = hasCancel ? IDCANCEL : IDOK;
        boxes_.push_back(toUtf8(caption ? caption : u"") + "|" + toUtf8(text ? text : u"") + "|" +
                         (hasCancel ? "okcancel" : "ok") + "|" +
                         (result == 0      ? "shown"
                          : result == IDOK ? "ok"
                                           : "cancel"));
        if (result == 0)
            return 0;
        return answer == "ok" ? IDOK : IDCANCEL;
    }

    void note(std::string_view kind, std::string_view text) override
    {
        events_log_.push_back(std::string(kind) + "|" + std::string(text));
    }

    // There is no terminal to give: a program run in the foreground gets
    // none, and the driver sees that the screen was given up and back.
    int suspend() override
    {
        note("terminal", "suspend");
        return -1;
    }
    void resume() override { note("terminal", "resume"); }

private:
    static Event take(std::deque<Event>& queue)
    {
        Event e = queue.front();
        queue.pop_front();
        return e;
    }

    void reply(const std::string& status)
    {
        std::fputs(pending_.c_str(), stdout);
        pending_.clear();
        std::fputs(status.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    void data(const std::string& text)
    {
        eachLine(text, [&](std::string_view line) {
            pending_ += '|';
            pending_ += line;
            pending_ += '\n';
        });
    }

    // What a request's handler reads: its verb, the whole line, the rest of
    // the line after the verb, and the queue its input goes to.
    struct Request {
        const std::string& verb;
        const std::string& line;
        Words& in;
        std::deque<Event>& queue;
    };
    using Handler = std::string (HeadlessBackend::*)(Request&);
    struct Verb {
        const char* name;
        Handler run;
        bool input;  // an input request, answered once the program is idle
    };

    // Handles one request; input requests queue events and set `input`.
    std::string handle(const std::string& line, bool& input, std::deque<Event>& queue)
    {
        static const Verb verbs[] = {
            {"key", &HeadlessBackend::keyRequest, true},
            {"type", &HeadlessBackend::typeRequest, true},
            {"tap", &HeadlessBackend::tapRequest, true},
            {"drag", &HeadlessBackend::tapRequest, true},
            {"command", &HeadlessBackend::messageRequest, true},
            {"post", &HeadlessBackend::messageRequest, true},
            {"clock", &HeadlessBackend::clockRequest, true},
            {"resize", &HeadlessBackend::resizeRequest, true},
            {"answer", &HeadlessBackend::answerRequest, false},
            {"activate", &HeadlessBackend::activateRequest, true},
            {"deactivate", &HeadlessBackend::activateRequest, true},
            {"screen", &HeadlessBackend::screenQuery, false},
            {"title", &HeadlessBackend::screenQuery, false},
            {"button", &HeadlessBackend::screenQuery, false},
            {"windows", &HeadlessBackend::windowsQuery, false},
            {"list", &HeadlessBackend::listQuery, false},
            {"events", &HeadlessBackend::logQuery, false},
            {"boxes", &HeadlessBackend::logQuery, false},
        };
        Words in(line);
        std::string verb;
        in >> verb;
        if (verb == "ping" || verb.empty())
            return {};
        for (const Verb& v : verbs) {
            if (verb != v.name)
                continue;
            Request r{verb, line, in, queue};
            std::string err = (this->*v.run)(r);
            if (err.empty() && v.input)
                input = true;
            return err;
        }
        return "unknown request " + verb;
    }

    // ---------------------------------------------------------------- input requests

    std::string keyRequest(Request& r)
    {
        std::string name;
        while (r.in >> name) {
            Event e;
            if (!parseKey(name, e))
                return "unknown key " + name;
            r.queue.push_back(e);
        }
        return {};
    }

    std::string typeRequest(Request& r)
    {
        std::string rest = r.line.size() > 5 ? r.line.substr(5) : "";
        for (char16_t c : fromUtf8(rest)) {
            Event e{EventKind::Key};
            e.key = c;
            r.queue.push_back(e);
        }
        return {};
    }

    // "tap COL ROW" and "drag C1 R1 C2 R2": a press and a release.
    std::string tapRequest(Request& r)
    {
        int x1, y1, x2, y2;
        if (!(r.in >> x1 >> y1))
            return "tap needs a column and a row";
        x2 = x1;
        y2 = y1;
        if (r.verb == "drag" && !(r.in >> x2 >> y2))
            return "drag needs two cells";
        Event p{EventKind::Mouse};
        p.x = x1;
        p.y = y1;
        p.press = true;
        Event release = p;
        release.x = x2;
        release.y = y2;
        release.press = false;
        r.queue.push_back(p);
        r.queue.push_back(release);
        return {};
    }

    // "command ID" and "post MSG W L": a message posted to the main window.
    std::string messageRequest(Request& r)
    {
        HWND m = mainWindow();
        if (!m)
            return "no main window";
        if (r.verb == "command") {
            unsigned id;
            if (!(r.in >> id))
                return "command needs an id";
            PostMessageW(m, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        } else {
            unsigned msg;
            long long w = 0, l = 0;
            if (!(r.in >> msg))
                return "post needs a message";
            r.in >> w >> l;
            PostMessageW(m, msg, WPARAM(w), LPARAM(l));
        }
        return {};
    }

    std::string clockRequest(Request& r)
    {
        std::string arg;
        r.in >> arg;
        if (!arg.empty() && arg[0] == '+') {
            clockAdvance(std::atoll(arg.c_str() + 1));
        } else if (arg == "set") {
            std::string t;
            r.in >> t;
            int64_t ms;
            if (!parseTime(t, ms))
                return "bad time " + t;
            clockSet(ms);
        } else {
            return "clock +MS or clock set TIME";
        }
        return {};
    }

    std::string resizeRequest(Request& r)
    {
        Event e{EventKind::Resize};
        if (!(r.in >> e.x >> e.y))
            return "resize needs columns and rows";
        cols_ = e.x;
        rows_ = e.y;
        r.queue.push_back(e);
        return {};
    }

    std::string activateRequest(Request& r)
    {
        SetActiveWindow(r.verb == "activate" ? mainWindow() : nullptr);
        return {};
    }

    // ---------------------------------------------------------------- answers

    std::string answerRequest(Request& r)
    {
        std::string a;
        while (r.in >> a) {
            if (a == "clear")
                answers_.clear();
            else if (a == "ok" || a == "cancel" || a == "hold")
                answers_.push_back(a);
            else
                return "answers are ok, cancel or hold";
        }
        return {};
    }

    // ---------------------------------------------------------------- queries

    // "screen", "title" and "button": what the screen and the navigation
    // bar show.
    std::string screenQuery(Request& r)
    {
        if (r.verb == "screen")
            data(screen().text());
        else if (r.verb == "title")
            data(toUtf8(navBarTitle()));
        else
            data(navBarButton());
        return {};
    }

    std::string windowsQuery(Request&)
    {
        std::string out;
        for (HWND w : topLevelWindows())
            describeTree(out, w, 0);
        data(out);
        return {};
    }

    // "list [ID]": the control with that id (the main list's by default) in
    // the topmost window that has one.
    std::string listQuery(Request& r)
    {
        int id = kMainListId;
        r.in >> id;
        HWND found = nullptr;
        const auto& tops = topLevelWindows();
        for (auto it = tops.rbegin(); it != tops.rend() && !found; ++it)
            found = findById(*it, id);
        if (!found || !found->control)
            return "no control with id " + std::to_string(id);
        data(found->control->describe(found));
        return {};
    }

    // "events" and "boxes": the device's notes and the boxes shown, in order.
    std::string logQuery(Request& r)
    {
        std::string all;
        for (const auto& e : r.verb == "events" ? events_log_ : boxes_)
            all += e + "\n";
        data(all);
        return {};
    }

    int cols_ = 80, rows_ = 24;
    int repliesOwed_ = 1;  // the first goes out once start-up is idle
    LineReader lines_;
    std::deque<Event> events_;
    std::deque<Event> busyEvents_;  // input that came while the program was busy
    std::deque<std::string> answers_;  // what the next boxes are answered
    std::vector<std::string> boxes_;
    std::vector<std::string> events_log_;
    std::string pending_;
};

}  // namespace

std::unique_ptr<Backend> makeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace dev
