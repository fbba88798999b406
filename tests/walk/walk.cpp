// The walk: the real zeb on the headless backend driven through seeded
// random sessions (entries, edits, deletes, refreshes against a service
// that answers well, oddly and badly, sorts, options, restarts, kills in
// the middle of a save, zeb-data between runs), checked after every step
// against the model of the tables: the files byte for byte, the list on
// screen cell by cell, the message boxes, and the lots no edit touched.
//
// A fixed set of seeds runs as ordinary tests, and so does every fixture
// in fixtures/ (a walk that once failed, one step a line). ZEB_WALK_SEEDS
// (a count, or FIRST-LAST) and ZEB_WALK_STEPS run other walks; a failing
// walk prints its steps, shrinks them and writes them as a fixture under
// ZEB_WALK_OUT (default: the temporary folder).
#include "support/driver.h"
#include "support/scripted_server.h"
#include "session.h"
#include "steps.h"
#include "support/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace walkmodel;
using zebtest::buildDir;
using zebtest::fileExists;
using zebtest::kPortfolioFile;
using zebtest::kQuoteFile;
using zebtest::ListRow;
using zebtest::ListSnapshot;
using zebtest::MessageBoxRecord;
using zebtest::Options;
using zebtest::Peer;
using zebtest::readFile;
using zebtest::ScriptedServer;
using zebtest::TempDir;
using zebtest::Zeb;
namespace fs = std::filesystem;

namespace walk {
namespace {

// Which mends of the program are not in yet: the walk keeps off each
// path until its mend lands (then its switch goes).
Switches CurrentSwitches() { return Switches{}; }

// While this is false, an import's exit status has to agree with the model exactly. Set to true it
// would let zeb-data refuse an import the model takes, though not take one the model refuses.
constexpr bool kImportMayRefuse = false;

// ------------------------------------------------------------ the quote service

// What the service is to answer in the refresh under way, and what it did.
struct Plan {
    // Only "odd", "error" and "cut" are looked for; a refresh with another word here is answered
    // as in "good".
    std::string mode = "good";
    // Mixed with the number of the batch, so the answers of one refresh differ from each other and
    // still come out the same on a second run.
    uint64_t seed = 0;
    // Counted from zero, and looked at in the modes "error" and "cut" alone; -1 matches no batch.
    int failAt = -1;  // the batch that fails or is cut
    // Has an effect in the mode "odd" alone, where it permits a line ended by LF.
    bool lfOnly = true;
    // One entry for each request answered, in order. Its size is the number of the next batch, so
    // it has to be empty when a refresh begins.
    std::vector<Batch> sent;
};

// The service end of a refresh. The runner arms a plan, has zeb refresh, and then takes the
// batches really sent, from which the model works out what zeb must now hold. The handler shares
// the plan with the runner's thread, so each touch of it happens under m_.
class Service {
public:
    Service()
        : server_([this](Peer& p) { Serve(p); })
    {
    }
    std::string address() const { return server_.server(); }
    bool listening() const { return server_.listening(); }
    // Replaces the whole plan and forgets the batches of the last refresh. It has to come before
    // the command that starts the refresh, or the first requests would be answered by the old plan
    // and lost from the record.
    void Arm(const Plan& p)
    {
        std::lock_guard<std::mutex> l(m_);
        plan_ = p;
        plan_.sent.clear();
    }
    std::vector<Batch> Sent()
    {
        std::lock_guard<std::mutex> l(m_);
        return plan_.sent;
    }
    // Waits until every connection has ended: after a kill, a request the
    // killed program sent may still wait in its socket, and read later it
    // would count as a batch of the next refresh. False past the bound.
    bool WaitIdle()
    {
        // The wait gives up m_ while it sleeps, which Serve needs to count a connection off.
        std::unique_lock<std::mutex> l(m_);
        return idle_.wait_for(l, std::chrono::seconds(30), [this] { return connections_ == 0; });
    }

private:
    // Counts a connection for as long as it is served. ServeRequests can leave in the middle of
    // its loop, so the counting stands around it here and not inside it.
    void Serve(Peer& p)
    {
        {
            std::lock_guard<std::mutex> l(m_);
            connections_++;
        }
        ServeRequests(p);
        std::lock_guard<std::mutex> l(m_);
        if (--connections_ == 0)
            idle_.notify_all();
    }

    // Answers the requests of one connection until no further head comes or an answer is cut. The
    // lock covers building and recording an answer but not sending it, so a peer that reads slowly
    // does not hold up Arm or Sent.
    void ServeRequests(Peer& p)
    {
        while (p.readHead()) {
            std::string head = p.head();
            // The target lies between the first space and " HTTP/": in "GET /x HTTP/1.1" a is 3
            // and b is 6, which gives the two characters "/x". A head without either mark gives an
            // empty target, and so an answer without lines for symbols asked for.
            size_t a = head.find(' '), b = head.find(" HTTP/");
            std::string target = a == std::string::npos || b == std::string::npos ? "" : head.substr(a + 1, b - a - 1);
            std::string response;
            bool close = false;
            {
                std::lock_guard<std::mutex> l(m_);
                Batch batch;
                batch.target = target;
                // The number runs over the whole refresh and not over one connection, so it means
                // the same whether zeb keeps a connection or opens a new one.
                int index = int(plan_.sent.size());
                // Each batch has a generator of its own: seed 2 and batch 1 start it from 2000007.
                // What one batch draws therefore does not shift the next, and a replay gives the
                // same answers to the same requests.
                std::mt19937_64 r(plan_.seed * 1000003 + uint64_t(index));
                // The failed batch is recorded without a body, and the connection stays open for
                // further requests.
                if (plan_.mode == "error" && index == plan_.failAt) {
                    batch.kind = Batch::Failed;
                    response = "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\n"
                               "Content-Length: 6\r\n\r\nbroken";
                } else {
                    std::string body = Answer(target, r);
                    // The length is taken from the full body, before the cut below, so a cut
                    // answer promises more bytes than arrive.
                    std::string headers = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                          std::to_string(body.size()) + "\r\n\r\n";
                    // The remainder is at most one less than the size, so at least one byte is
                    // lost and perhaps all of them. An empty body is sent as it is, since a
                    // remainder by zero is not defined.
                    if (plan_.mode == "cut" && index == plan_.failAt && !body.empty()) {
                        body.resize(size_t(r() % body.size()));
                        batch.kind = Batch::Cut;
                        close = true;
                    }
                    // Recorded after the cut: the model must work from the bytes that went out,
                    // not from those first drawn.
                    batch.body = body;
                    response = headers + body;
                }
                // Recorded before the answer is sent, so that once zeb has the answer, Sent tells
                // of it too.
                plan_.sent.push_back(batch);
            }
            p.send(response);
            // Ends the connection after the shortened body, and with it the loop; Serve then
            // counts the connection off.
            if (close) {
                p.reset();
                return;
            }
        }
    }

    // The symbols asked for, in the order of the request: a target with s="AAA,BBB"&d= gives AAA
    // and BBB. Without the opening mark or the closing one the list is empty.
    static std::vector<std::string> Symbols(const std::string& target)
    {
        std::vector<std::string> out;
        size_t s = target.find("s=\"");
        size_t e = s == std::string::npos ? s : target.find("\"&d=", s + 3);
        if (e == std::string::npos)
            return out;
        std::string list = target.substr(s + 3, e - s - 3);
        std::istringstream in(list);
        std::string one;
        while (std::getline(in, one, ','))
            out.push_back(one);
        return out;
    }

    // The body for one request. The caller holds m_, as plan_ is read here. The values are drawn
    // one after another from the same generator, so a draw added, dropped or moved changes what
    // follows for the same seed, and with it what a kept fixture replays.
    std::string Answer(const std::string& target, std::mt19937_64& r)
    {
        // From 0 to n - 1; n must be above zero.
        auto below = [&](int n) { return int(r() % uint64_t(n)); };
        // Between 0.00 and 399.99, with two decimals throughout.
        auto price = [&]() {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%d.%02d", below(400), below(100));
            return std::string(buf);
        };
        bool odd = plan_.mode == "odd";
        std::vector<std::string> symbols = Symbols(target);
        // The symbol is kept beside the text for the LF case further down, which has to know what
        // the following line would lose. Junk lines leave it empty and so are not chosen to follow
        // such a line.
        struct Line {
            std::string text, ending = "\r\n";
            std::string symbol;
        };
        std::vector<Line> lines;
        for (const std::string& sym : symbols) {
            // A symbol that holds a full stop of its own cannot come back
            // as the service would spell it: its answer would name no
            // exchange.
            size_t dot = sym.find('.');
            // An empty name and one that begins with a full stop are passed over as well. This
            // comes before the first draw for the symbol, so such a symbol does not shift the
            // values of those after it.
            if (sym.empty() || dot == 0 ||
                (dot != std::string::npos && ExchangeBySuffix(Widen(sym.substr(dot + 1))) <= 0))
                continue;
            if (below(20) == 0)
                continue;  // the service leaves a symbol out
            std::string s = sym;
            // Lowers the letters before the full stop alone; the suffix that names the exchange
            // keeps its case.
            if (odd && below(12) == 0)
                for (size_t i = 0; i < s.size() && s[i] != '.'; i++)
                    if (s[i] >= 'A' && s[i] <= 'Z')
                        s[i] = char(s[i] - 'A' + 'a');
            std::string last = odd && below(8) == 0 ? "N/A" : price();
            // Takes the place of the price or the "N/A" just drawn. 1e999 is written as a number
            // but lies beyond what a double can hold.
            if (odd && below(10) == 0)
                last = below(2) ? "inf" : "1e999";
            // The change in hundredths, from -150 to 149. For -125 the two texts become "-1.25"
            // and "-2.5%".
            int ch = below(300) - 150;
            char change[64], pct[64];
            // The sign is written apart from the digits, because -25 / 100 is 0 in whole numbers
            // and "-0.25" would lose its minus.
            std::snprintf(change, sizeof change, "%s%d.%02d", ch < 0 ? "-" : "+", std::abs(ch) / 100, std::abs(ch) % 100);
            std::snprintf(pct, sizeof pct, "%s%d.%d%%", ch < 0 ? "-" : "+", std::abs(ch) / 50, std::abs(ch) % 10);
            std::string name = "Company " + std::to_string(below(1000));
            if (odd && below(6) == 0)
                name = below(2) ? "Acme, Inc" : "A Very Long Company Name Indeed";
            // Two things at once: a letter that takes two bytes in UTF-8, and quotation marks
            // inside a quoted field.
            if (odd && below(10) == 0)
                name = "Caf\xC3\xA9 \"Q\"";
            // The thousands are set off by commas and not quoted, as in 12,345,000, so splitting
            // at commas gives this value several pieces. It can do so because it is the last field
            // of the line.
            std::string shares = std::to_string(below(900) + 1) + "," + std::to_string(100 + below(900)) + ",000";
            if (odd && below(8) == 0)
                shares = "1 234 567";
            // Values one and two units over their field.
            std::string prev = odd && below(10) == 0 ? (below(2) ? "12345678901" : "123456789012") : price();
            // Seventeen fields, with the symbol first, the last price fifth and the change sixth.
            // The lines written out by hand below keep the same order and count, so a change here
            // has to be made there too.
            std::string text = "\"" + s + "\"," + prev + "," + price() + "," + price() + "," + last + "," + change +
                               ",\"" + pct + "\"," + std::to_string(below(100000000)) + "," +
                               std::to_string(below(999)) + "." + std::to_string(below(10)) + "B," + price() + "," +
                               price() + ",\"12/" + std::to_string(1 + below(28)) + "/2026\",\"" +
                               std::to_string(1 + below(12)) + ":0" + std::to_string(below(10)) + "pm\"," + price() +
                               "," + price() + ",\"" + name + "\"," + shares;
            if (odd && below(10) == 0) {
                // A line cut short of its fields.
                size_t commas = 3 + size_t(below(10)), at = 0;
                // Stops at the comma with the drawn number, and the text is cut just before it: a
                // draw of 3 keeps the first three fields. Between 3 and 12 fields stay, so the
                // symbol, the last price or both may be all that is left of use.
                for (size_t i = 0; i < commas && at != std::string::npos; i++)
                    at = text.find(',', at + 1);
                if (at != std::string::npos)
                    text.resize(at);
            }
            if (odd && below(15) == 0)
                text += ",extra,fields";
            lines.push_back({text, "\r\n", s});
        }
        if (odd) {
            // Lines for symbols nobody asked for.
            int extra = below(3);
            // The place is drawn from 0 to the number of lines, so an added line can stand first,
            // last or between, and an empty answer can take one as well.
            for (int i = 0; i < extra; i++) {
                // With thirty names to draw from, the same one can turn up twice in an answer and
                // again in later refreshes.
                std::string s = "NEW" + std::to_string(below(30));
                lines.insert(lines.begin() + below(int(lines.size()) + 1),
                             Line{"\"" + s + "\"," + price() + ",1,2," + price() + ",+0.10,\"+1%\",100,1B,5,4,\"1/2/2026\","
                                  "\"4:00pm\",3,6,\"New Co\",1000",
                                  "\r\n", s});
            }
            // Lines that store nothing: blank ones, symbols no request
            // could carry, a suffix of no exchange.
            static const char* const junk[] = {"", "\"NEW CO\",1,2,3,4,+1,\"1%\",1,1B,1,1,\"1/2/2026\",\"1:00pm\",1,1,\"X\",1",
                                               "\"A\tB\",1,2,3,4,+1,\"1%\",1,1B,1,1,\"1/2/2026\",\"1:00pm\",1,1,\"X\",1",
                                               "\"\xC9T\",1,2,3,4,+1,\"1%\",1,1B,1,1,\"1/2/2026\",\"1:00pm\",1,1,\"X\",1",
                                               "\"\",1,2,3,4,+1,\"1%\",1,1B,1,1,\"1/2/2026\",\"1:00pm\",1,1,\"X\",1",
                                               "\"AAA.ZZ\",1,2,3,4,+1,\"1%\",1,1B,1,1,\"1/2/2026\",\"1:00pm\",1,1,\"X\",1"};
            int junkLines = below(3);
            for (int i = 0; i < junkLines; i++) {
                // The 6 is the number of entries in junk and has to grow with it.
                std::string j = junk[below(6)];
                // A blank line may end in LF alone; a line with text gets its CR LF back just
                // below. The ending is drawn in both cases, so the number of draws does not depend
                // on which line was picked.
                Line l{j, below(4) == 0 ? "\n" : "\r\n", ""};
                if (!j.empty())
                    l.ending = "\r\n";
                lines.insert(lines.begin() + below(int(lines.size()) + 1), l);
            }
            // A line ended by LF alone: the next line loses its first byte,
            // so only where that leaves it a symbol of its own.
            if (plan_.lfOnly && lines.size() >= 2 && below(4) == 0) {
                // Stops one short of the last line, so that there is a next one to look at. The
                // draw before this is made only with the switch on and two lines at hand, so
                // turning the switch off changes the values drawn after it.
                size_t i = size_t(below(int(lines.size()) - 1));
                if (lines[i + 1].symbol.size() >= 2 && !lines[i].text.empty())
                    lines[i].ending = "\n";
            }
        }
        std::string body;
        // In the mode "odd" the last line sometimes goes out without its ending, so a body can
        // stop right after its last field.
        for (size_t i = 0; i < lines.size(); i++) {
            body += lines[i].text;
            if (!(odd && i + 1 == lines.size() && below(5) == 0))
                body += lines[i].ending;
        }
        return body;
    }

    // Guards plan_ and connections_, and is the lock that idle_ waits with.
    std::mutex m_;
    std::condition_variable idle_;
    // Connections being served at this moment; idle_ is signalled when it falls to zero.
    int connections_ = 0;
    Plan plan_;
    // Has to stay the last member. Members are built in order and destroyed in reverse, so the
    // lock, the count and the plan that its handler uses exist before it and until after it is
    // gone.
    ScriptedServer server_;
};

// ------------------------------------------------------------ helpers

std::string Hex(const std::string& bytes)
{
    // The data file as readable text: UTF-16LE shown as UTF-8, records on
    // lines of their own.
    Text t;
    // The low byte comes first: the bytes 41 00 give "A". Pairs are taken whole, so an odd byte at
    // the end does not appear in the text.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        t += char16_t(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    std::string s = Utf8(t), out;
    for (char c : s) {
        out += c;
        if (c == '#')
            out += "\n    ";
    }
    return out;
}

// The day zeb is told it is. The start lies close to the end of a year, so eleven days of clock
// steps already lead to 1/1/27.
struct Date {
    int y = 2026, m = 12, d = 21;
    // The form zeb takes its clock in. The time of day stands still at 09:05; only the date moves.
    std::string Clock() const
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT09:05:00", y, m, d);
        return buf;
    }
    // The form the dialogs show: no leading zeros and two digits of the year, so 5 January 2027 is
    // 1/5/27.
    Text Short() const
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d/%d/%02d", m, d, y % 100);
        return Widen(buf);
    }
    // Goes day by day, so a long step passes month ends and year ends just as many short ones
    // would. Zero or fewer days change nothing.
    void Advance(int days)
    {
        static const int length[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        for (int i = 0; i < days; i++) {
            // The comparison counts as 1 in a leap February: n is 29 in 2028 and 28 in 2027.
            int n = length[m - 1] + (m == 2 && y % 4 == 0 && (y % 100 != 0 || y % 400 == 0));
            if (++d > n) {
                d = 1;
                if (++m > 12) {
                    m = 1;
                    y++;
                }
            }
        }
    }
};

// The text of a typed MMDDYY date as the date control shows it.
Text TypedDate(const std::string& digits)
{
    // Expects the six digits of MMDDYY. Going through numbers drops the leading zeros: "010527"
    // becomes "1/5/27".
    int m = std::atoi(digits.substr(0, 2).c_str()), d = std::atoi(digits.substr(2, 2).c_str());
    int yy = std::atoi(digits.substr(4, 2).c_str());
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d/%d/%02d", m, d, yy);
    return Widen(buf);
}

// What an edit field holds after typing into it: letters upper-cased where
// the field does so, cut at its limit, digits only where it takes only
// digits.
Text Typed(const std::string& s, size_t limit, bool upper, bool digits)
{
    // Characters that are refused do not count towards the limit, as the size is looked at after
    // the filter: "1,234" in a field for digits gives "1234". Each byte becomes one character, so
    // the text is not read as UTF-8.
    Text t;
    for (char c : s) {
        if (digits && !(c >= '0' && c <= '9'))
            continue;
        if (upper && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (t.size() < limit)
            t += char16_t(static_cast<unsigned char>(c));
    }
    return t;
}

// The text of one control out of the window listing. The number is searched together with what
// stands around it, so 103 is not found within 1036. The text runs up to the quotation mark before
// " at=", so marks inside it are kept. A control that is not listed gives "<no control>", which
// then shows up in the failure.
std::string ControlText(const std::string& windows, int id)
{
    size_t at = windows.find(" id=" + std::to_string(id) + " text=\"");
    if (at == std::string::npos)
        return "<no control>";
    size_t start = windows.find('"', at) + 1;
    return windows.substr(start, windows.find("\" at=", start) - start);
}

// Runs zeb-data on the device; its exit status.
int RunZebData(const std::string& device, const std::vector<std::string>& args, std::string& output)
{
    std::string exe = buildDir() + "/zeb-data";
    // Beside the device folder and not in it, so the output does not become part of what zeb-data
    // reads or backs up. Each run overwrites the one before.
    std::string outPath = device + "/../zeb-data.out";
    pid_t pid = fork();
    if (pid == 0) {
        // Both output streams go to the one file, so an error message reaches the failure report
        // too.
        int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        setenv("ZEB_DEVICE_DIR", device.c_str(), 1);
        std::vector<std::string> all{exe};
        all.insert(all.end(), args.begin(), args.end());
        // Holds pointers into the strings of all, which must therefore stay unchanged from here
        // on. execv needs the null pointer that ends the list.
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        // Reached only when execv fails. _exit leaves out the exit handlers and buffered output
        // copied from the test program, which would otherwise run or be written twice.
        _exit(127);
    }
    int status = 0;
    // The child has ended after this, so the file read next holds its whole output.
    waitpid(pid, &status, 0);
    output = readFile(outPath);
    // An end by a signal gives -1, which is no exit status and so cannot be taken for success or
    // for the refusal that DoRestore expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ------------------------------------------------------------ the runner

class Runner {
public:
    // Carries out each step twice, on zeb through its keys and commands and on the model through
    // its methods, and then compares the two. The model starts from a default Device, to match the
    // empty device folder that zeb first starts on.
    explicit Runner(const Switches& sw) : sw_(sw), model_(Device{}, Rules{}) {}

    // Runs the steps; false at the first one whose outcome differs from
    // the model's, with what differed in `failure`.
    bool Run(const std::vector<Step>& steps, size_t& failedAt, std::string& failure)
    {
        // Without the service no refresh could be answered, so this ends the walk before zeb is
        // started.
        if (!service_.listening()) {
            failure = "the scripted quote service could not listen";
            failedAt = 0;
            return false;
        }
        device_ = dir_.path() + "/device";
        fs::create_directories(device_);
        // What zeb writes and shows on an empty device is compared as well, before the first step.
        Start();
        if (!Check("the first start"))
            return Failed(0, failedAt, failure);
        for (size_t i = 0; i < steps.size(); i++) {
            if (!Do(steps[i]))
                return Failed(i, failedAt, failure);
        }
        // The last quit can still fail the walk by a bad exit status. Quit leaves that in why_, so
        // the result is read from there; the place reported is then steps.size(), one past the
        // last step.
        if (zeb_ && zeb_->running())
            Quit();
        return why_.empty() || Failed(steps.size(), failedAt, failure);
    }

private:
    // Hands out the reason and ends zeb at once, without a quit that could save more or stop at an
    // open dialog. It returns false so that callers can return its result directly.
    bool Failed(size_t i, size_t& failedAt, std::string& failure)
    {
        failedAt = i;
        failure = why_;
        if (zeb_) {
            zeb_->kill();
            zeb_.reset();
        }
        return false;
    }

    // Keeps the first reason, as later ones are often consequences of it. With ZEB_WALK_TRACE set
    // the screen is added, taken now, while it still shows the difference. The result is false
    // throughout, so a check can end with it.
    bool Fail(const std::string& why)
    {
        if (why_.empty()) {
            why_ = why;
            if (std::getenv("ZEB_WALK_TRACE") && zeb_ && zeb_->running())
                why_ += "\nthe screen:\n" + zeb_->screen();
        }
        return false;
    }

    // Built anew for each start, since the clock may have moved. The time zone is fixed so that
    // dates do not depend on the machine.
    Options ZebOptions()
    {
        Options o;
        o.deviceDir = device_;
        o.clock = date_.Clock();
        o.quoteServer = service_.address();
        o.env = {"TZ=UTC"};
        return o;
    }

    // Starts both sides together. A new process has shown no boxes yet, so the count goes back to
    // zero; left as it was, CheckBoxes would pass over the first boxes of the new run.
    void Start()
    {
        zeb_ = std::make_unique<Zeb>(ZebOptions());
        boxesSeen_ = 0;
        model_.Start();
    }

    // Gives back no result: a bad exit status goes into why_. Steps that work on the files between
    // runs test why_ after it, so that they do not go on from a save that may have failed.
    void Quit()
    {
        zeb_->key("C-q");
        int code = zeb_->exitCode();
        if (code != 0)
            Fail("zeb ended with " + std::to_string(code) + " at a quit: " + zeb_->stderrText());
        zeb_.reset();
    }

    // Looks for the titles of the five dialogs the walk opens. Message boxes do not count, so a
    // box shown over a refused entry does not change the answer.
    bool DialogOpen()
    {
        std::string w = zeb_->windows();
        return w.find("text=\"Insert\"") != std::string::npos || w.find("text=\"Edit\"") != std::string::npos ||
               w.find("text=\"Speed Insert\"") != std::string::npos ||
               w.find("text=\"Quote Options\"") != std::string::npos ||
               w.find("text=\"Portfolio Options\"") != std::string::npos;
    }

    // ------------------------------------------------ checks

    bool CheckFile(const char* devicePath, const std::optional<std::string>& expected, const std::string& what)
    {
        std::string path = device_ + devicePath;
        bool exists = fileExists(path);
        // No value in the model means that the file must not be there at all; an empty file would
        // fail as well.
        if (!expected) {
            if (exists)
                return Fail(what + ": " + devicePath + " exists, the model has none");
            return true;
        }
        std::string actual = exists ? readFile(path) : std::string();
        if (!exists)
            return Fail(what + ": " + devicePath + " is missing");
        if (actual != *expected)
            return Fail(what + ": " + devicePath + " holds\n    " + Hex(actual) + "\n  the model has\n    " +
                        Hex(*expected));
        return true;
    }

    // Stops at the first file that differs, so a failure names the quote file when both are wrong.
    bool CheckFiles(const std::string& what)
    {
        return CheckFile(kQuoteFile, model_.device.quoteFile, what) &&
               CheckFile(kPortfolioFile, model_.device.portfolioFile, what);
    }

    // Compares the boxes shown since the last check, in order and with repeats, with those the
    // model collected during the step.
    bool CheckBoxes(const std::string& what)
    {
        std::vector<MessageBoxRecord> all = zeb_->boxes();
        std::vector<Box> fresh;
        for (size_t i = boxesSeen_; i < all.size(); i++)
            fresh.push_back({all[i].caption, all[i].text});
        // Moved on before the comparison can be skipped, so that boxes passed over now do not turn
        // up as new ones at the next check.
        boxesSeen_ = all.size();
        // The model marks here that it does not say which boxes come, so there is nothing to
        // compare.
        if (model_.boxesOpen)
            return true;
        if (fresh != model_.boxes) {
            std::string s = what + ": the message boxes were";
            for (const Box& b : fresh)
                s += "\n    " + b.caption + ": " + b.text;
            s += "\n  the model has";
            for (const Box& b : model_.boxes)
                s += "\n    " + b.caption + ": " + b.text;
            return Fail(s);
        }
        return true;
    }

    bool CheckList(const std::string& what)
    {
        ListSnapshot list = zeb_->list();
        // The columns come first, because the cells below are looked up by the names of their
        // headers.
        if (list.headers() != model_.shownHeaders) {
            std::string s = what + ": the list's columns are";
            for (auto& h : list.headers())
                s += " [" + h + "]";
            s += ", the model's";
            for (auto& h : model_.shownHeaders)
                s += " [" + h + "]";
            return Fail(s);
        }
        // The model keeps what is shown apart from its tables, and it is the shown rows that count
        // here.
        size_t count = model_.view == View::Quotes      ? model_.shownQuotes.size()
                       : model_.view == View::Portfolio ? model_.shownLots.size()
                                                        : model_.shownSummary.size();
        if (list.rows.size() != count)
            return Fail(what + ": the list shows " + std::to_string(list.rows.size()) + " rows, the model " +
                        std::to_string(count));
        // Each list row carries the number of its table row, and together these must be the
        // numbers 0 to count - 1, each once. With three rows 2, 0, 1 passes, while 0, 0, 1 fails
        // at the second row. The display order itself is left to DoSort.
        std::vector<bool> seen(count, false);
        for (size_t r = 0; r < list.rows.size(); r++) {
            const ListRow& row = list.rows[r];
            if (row.param < 0 || size_t(row.param) >= count || seen[size_t(row.param)])
                return Fail(what + ": list row " + std::to_string(r) + " has the parameter " +
                            std::to_string(row.param));
            size_t p = size_t(row.param);
            seen[p] = true;
            // The image is worked out by the model from the same row the cells come from, not from
            // its place on the screen.
            int image = model_.view == View::Quotes      ? QuoteImage(model_.shownQuotes[p])
                        : model_.view == View::Portfolio ? Figures(model_.shownLots[p]).image
                                                         : model_.shownSummary[p].image;
            if (row.image != image)
                return Fail(what + ": list row " + std::to_string(r) + " (table row " + std::to_string(p) +
                            ") shows image " + std::to_string(row.image) + ", the model " + std::to_string(image));
            // Goes by the columns on screen, so hidden ones are not asked for. The column "i"
            // holds the table row number; in the summary it gets no expected value and is passed
            // over.
            for (size_t c = 0; c < list.columns.size(); c++) {
                const std::string& h = list.columns[c].header;
                std::optional<std::string> want;
                if (h == "i")
                    want = model_.view == View::Summary ? std::optional<std::string>() : std::to_string(p);
                else if (model_.view == View::Quotes)
                    want = QuoteCell(model_.shownQuotes[p], h);
                else if (model_.view == View::Portfolio)
                    want = LotCell(model_.shownLots[p], h);
                else
                    want = SummaryCell(model_.shownSummary[p], h);
                if (want && row.cells[c] != *want)
                    return Fail(what + ": list row " + std::to_string(r) + " (table row " + std::to_string(p) +
                                ") shows \"" + row.cells[c] + "\" under " + h + ", the model \"" + *want + "\"");
            }
        }
        return true;
    }

    // The lots that no edit of the user's touched keep what they hold.
    bool CheckUntouched(const std::vector<Lot>& before, const std::string& what)
    {
        // Compares the model with its own state before the step, and so catches a model that
        // changes a lot by mistake; that zeb agrees with the model is for Check to show. A lot
        // that was deleted finds no partner and is passed over.
        for (const Lot& b : before) {
            if (model_.edited.count(b.id))
                continue;
            // Lots are matched by id and not by place, as an insert or a delete moves the rows.
            // The five fields are those a user enters; the last price is left out because a
            // refresh may change it.
            for (const Lot& a : model_.lots)
                if (a.id == b.id)
                    for (int f : {LAccount, LNbrShares, LPricePerShare, LCommission, LTxDate})
                        if (a.f[f] != b.f[f])
                            return Fail(what + ": the model changed " + kLotFieldName[f] + " of a lot no edit touched");
        }
        return true;
    }

    // zeb has to be running before the rest is asked, since boxes and list come from the live
    // program. The parts stop at the first difference, so a wrong file is reported ahead of the
    // list that shows it.
    bool Check(const std::string& what)
    {
        if (!zeb_ || !zeb_->running())
            return Fail(what + ": zeb is not running: " + (zeb_ ? zeb_->stderrText() : std::string()));
        return CheckFiles(what) && CheckBoxes(what) && CheckList(what);
    }

    // ------------------------------------------------ steps

    bool Do(const Step& s)
    {
        std::string what = "step \"" + FormatStep(s) + "\"";
        if (std::getenv("ZEB_WALK_TRACE"))
            std::fprintf(stderr, "%s\n", FormatStep(s).c_str());
        // These three describe one step only. The model's methods fill them, and the checks at the
        // end read them, so leftovers from the step before would show up as differences.
        model_.boxes.clear();
        model_.boxesOpen = false;
        model_.edited.clear();
        // Has to be copied before the step runs, as the handlers change the model in place or
        // replace it.
        std::vector<Lot> before = model_.lots;
        bool ok;
        if (s.kind == "insert")
            ok = DoInsert(s, what);
        else if (s.kind == "edit")
            ok = DoEdit(s, what);
        else if (s.kind == "delete")
            ok = DoDelete(s, what);
        else if (s.kind == "speed")
            ok = DoSpeed(s, what);
        else if (s.kind == "view")
            ok = DoView(s);
        else if (s.kind == "sort")
            return DoSort(s, what);
        else if (s.kind == "refresh")
            ok = DoRefresh(s, what);
        else if (s.kind == "options")
            ok = DoOptions(s, what);
        else if (s.kind == "restart") {
            // The model is started again together with zeb, so what was held in memory alone is
            // given up on both sides.
            Quit();
            Start();
            ok = true;
        } else if (s.kind == "clock") {
            // The running program is told of the new day, and later starts get it through
            // ZebOptions.
            date_.Advance(int(s.num("days", 1)));
            zeb_->setClock(date_.Clock());
            ok = true;
        } else if (s.kind == "kill")
            return DoKill(s, what) && CheckUntouched(before, what) && Check(what);
        else if (s.kind == "data")
            ok = DoData(s, what);
        else if (s.kind == "plant")
            ok = DoPlant(s);
        else if (s.kind == "backup")
            ok = DoBackup(s, what);
        else if (s.kind == "restore")
            ok = DoRestore(s, what);
        else
            return Fail("unknown step " + s.kind);
        // Steps that found nothing to do come through here as well, so they still prove that
        // nothing changed. A handler that returned false has already given its reason to Fail.
        return ok && CheckUntouched(before, what) && Check(what);
    }

    // Opens the row menu on the row at display position `row` (modulo the
    // rows shown) and picks item `item`; the table row behind it, or -1
    // when the list is empty.
    long long PickRow(long long row, int item, ListSnapshot& list)
    {
        // The snapshot goes back to the caller, and the returned number is taken from it. It has
        // to be read before the keys, because what the menu item does may reorder the list.
        list = zeb_->list();
        if (list.rows.empty())
            return -1;
        // Row 7 in a list of three rows gives k = 1, and so one Down after Home.
        size_t k = size_t(row) % list.rows.size();
        std::string keys = "Home";
        for (size_t i = 0; i < k; i++)
            keys += " Down";
        zeb_->key(keys);
        zeb_->key("Enter");
        std::string menu = "Home";
        for (int i = 0; i < item; i++)
            menu += " Down";
        zeb_->key(menu + " Enter");
        // This is the index into the model's table, which after a sort is not the place in the
        // list.
        return list.rows[k].param;
    }

    void SetEdit(const std::string& text)
    {
        // Clears the field from its end, with more backspaces than the nine characters the entry
        // fields take. An empty text leaves the field empty.
        zeb_->key("End BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace");
        if (!text.empty())
            zeb_->type(text);
    }

    // Counts on PgDn moving by eight entries: index 19 is two pages and three single steps from
    // the top.
    void SetExchange(int index)
    {
        std::string keys = "Home";
        for (int i = 0; i < index / 8; i++)
            keys += " PgDn";
        for (int i = 0; i < index % 8; i++)
            keys += " Down";
        zeb_->key(keys);
    }

    // Fills the stock entry dialog from the step, field by field in tab
    // order, and tells what the dialog then holds. `shown` is what it
    // showed on opening.
    Entry FillEntry(const Step& s, Entry shown, bool typeAll)
    {
        // Starts from what the dialog showed, so a field that is not typed into keeps that value
        // in the entry given to the model. Both sides are filled in the same pass, which keeps
        // them in step.
        Entry e = shown;
        // The order is the tab order of the dialog, because the focus moves by one Tab for each
        // entry. A null target marks the two fields that are not plain text, the exchange and the
        // date.
        struct F {
            const char* key;
            Text* into;
            size_t limit;
            bool upper, digits;
        } fields[] = {{"sym", &e.symbol, 9, true, false},     {"ex", nullptr, 0, false, false},
                      {"shares", &e.shares, 9, false, true},  {"price", &e.price, 9, false, false},
                      {"comm", &e.commission, 9, false, false}, {"date", nullptr, 0, false, false},
                      {"acct", &e.account, 9, false, false},  {"last", &e.last, 9, false, false}};
        for (size_t i = 0; i < 8; i++) {
            const F& f = fields[i];
            // Pressed before a field can be skipped, so the focus stays on the field the table
            // names even where nothing is typed.
            if (i > 0)
                zeb_->key("Tab");
            // With typeAll, as for an insert, a text field the step does not mention is cleared;
            // without it, as for an edit, it stays as shown. The exchange and the date have no
            // target and are touched only when the step names them.
            if (!s.has(f.key) && !(typeAll && f.into))
                continue;
            if (std::string(f.key) == "ex") {
                e.exchange = int(s.num("ex"));
                SetExchange(e.exchange);
            } else if (std::string(f.key) == "date") {
                std::string digits = s.get("date");
                Text typed = TypedDate(digits);
                if (digits.size() != 6)
                    continue;
                zeb_->key("Home");
                zeb_->type(digits);
                e.date = typed;
            } else {
                std::string v = s.get(f.key);
                SetEdit(v);
                *f.into = Typed(v, f.limit, f.upper, f.digits);
            }
        }
        return e;
    }

    // OK in the stock entry dialog; a refused entry leaves it open, and
    // Cancel closes it.
    bool PressOk(bool accepted, const std::string& what)
    {
        // The caller asks the model first and passes on its verdict, so this both presses OK and
        // checks that zeb judged the entry alike.
        zeb_->key("Enter");
        bool open = DialogOpen();
        // Equal means a difference here: open after an accepted entry, or closed after a refused
        // one.
        if (open == accepted)
            return Fail(what + (accepted ? ": the dialog stayed open" : ": the dialog closed, the model refused it"));
        if (open)
            zeb_->key("Esc");
        if (DialogOpen())
            return Fail(what + ": the dialog did not close on Cancel");
        return true;
    }

    bool DoInsert(const Step& s, const std::string& what)
    {
        // The row menu needs a row to open on. With an empty list, or in the summary, the command
        // is used instead, so the step still inserts something.
        if (s.get("via") == "menu" && !zeb_->list().rows.empty() && model_.view != View::Summary) {
            ListSnapshot list;
            PickRow(0, 1, list);
        } else {
            zeb_->command(40047);
        }
        std::string w = zeb_->windows();
        if (w.find("text=\"Insert\"") == std::string::npos)
            return Fail(what + ": the Insert dialog did not open");
        // The date control has to offer the day the clock was set to, which also shows that a
        // clock step reached the running program.
        shownDate_ = ControlText(w, 1036);
        if (shownDate_ != Utf8(date_.Short()))
            return Fail(what + ": the date shows " + shownDate_ + ", today is " + Utf8(date_.Short()));
        Entry shown;
        shown.date = date_.Short();
        Entry e = FillEntry(s, shown, true);
        // The entry is tried on a copy, so a refusal can be told apart before anything in model_
        // has changed.
        Session after = model_;
        bool accepted = after.Insert(e);
        if (!PressOk(accepted, what))
            return false;
        // Counted by outcome, so that a run with ZEB_WALK_STATS tells whether the walks reach
        // both.
        stats[accepted ? "inserts stored" : "inserts refused"]++;
        if (accepted) {
            model_ = after;
        } else {
            // A row added to the watch list before the portfolio was found
            // full stays in memory.
            model_.boxes = after.boxes;
            model_.boxesOpen = after.boxesOpen;
            if (!after.boxes.empty() && after.boxes.back().text == "Maximum Portfolio size exceeded.")
                model_.quotes = after.quotes;
        }
        return true;
    }

    bool DoEdit(const Step& s, const std::string& what)
    {
        // The summary has no rows of its own to edit, so the step does nothing there and passes.
        // DoDelete does the same.
        if (model_.view == View::Summary)
            return true;
        ListSnapshot list;
        long long row = PickRow(s.num("row"), 3, list);
        if (row < 0)
            return true;
        std::string w = zeb_->windows();
        if (w.find("text=\"Edit\"") == std::string::npos)
            return Fail(what + ": the Edit dialog did not open");
        shownDate_ = ControlText(w, 1036);
        // Built from the model and then compared with the dialog, so the entry that the edit
        // starts from is known to be the one on screen.
        Entry shown;
        std::optional<size_t> lot;
        if (model_.view == View::Quotes) {
            const Quote& q = model_.quotes[size_t(row)];
            shown.symbol = q[QSymbol];
            shown.last = q[QLastPrice];
            shown.exchange = ExchangeByCode(q[QExchange].empty() ? u'?' : q[QExchange][0]);
            // A quote may have a lot to show along with it. Whether there is one decides what the
            // dialog's other fields hold, and EditQuote below gets the same answer, so both speak
            // of the same lot.
            lot = model_.LotOfQuote(size_t(row));
            // Without a lot the model has no date for the row, so the one the dialog shows is
            // taken over.
            shown.date = Widen(shownDate_);
            if (lot) {
                const Lot& l = model_.lots[*lot];
                shown.account = l.f[LAccount];
                shown.shares = l.f[LNbrShares];
                shown.price = l.f[LPricePerShare];
                shown.commission = l.f[LCommission];
                shown.date = l.f[LTxDate];
            }
        } else {
            const Lot& l = model_.lots[size_t(row)];
            shown.symbol = l.f[LSymbol];
            shown.account = l.f[LAccount];
            shown.shares = l.f[LNbrShares];
            shown.price = l.f[LPricePerShare];
            shown.commission = l.f[LCommission];
            shown.date = l.f[LTxDate];
            shown.last = l.f[LLastPrice];
            shown.exchange = ExchangeByCode(l.f[LExchange].empty() ? u'?' : l.f[LExchange][0]);
        }
        // The text fields are compared before anything is typed, since afterwards a wrong starting
        // value could no longer be told from a wrong edit. The exchange and the date are not among
        // them.
        for (auto [id, text] : {std::pair<int, Text*>{1024, &shown.symbol}, {1060, &shown.account},
                                {1029, &shown.shares}, {1030, &shown.price}, {1031, &shown.commission},
                                {1006, &shown.last}})
            if (ControlText(w, id) != Utf8(*text))
                return Fail(what + ": the Edit dialog shows \"" + ControlText(w, id) + "\" in control " +
                            std::to_string(id) + ", the model \"" + Utf8(*text) + "\"");
        Entry e = FillEntry(s, shown, false);
        Session after = model_;
        // The row is the table row under the menu, so it fits the model's tables whatever the sort
        // order.
        bool accepted = model_.view == View::Quotes ? after.EditQuote(size_t(row), e, lot)
                                                    : after.EditLot(size_t(row), e);
        if (!PressOk(accepted, what))
            return false;
        stats[std::string(model_.view == View::Quotes ? "quote" : "lot") + (lot ? " edits of a shown lot " : " edits ") +
              (accepted ? "stored" : "refused")]++;
        if (accepted) {
            model_ = after;
        } else {
            // A refusal carries over the boxes it showed and, in the one case below, the watch
            // list. The rest of the copy is dropped.
            model_.boxes = after.boxes;
            model_.boxesOpen = after.boxesOpen;
            if (!after.boxes.empty() && after.boxes.back().text == "Maximum Portfolio size exceeded.")
                model_.quotes = after.quotes;
        }
        return true;
    }

    bool DoDelete(const Step& s, const std::string& what)
    {
        if (model_.view == View::Summary)
            return true;
        bool ok = s.num("ok", 1) != 0;
        // Set before the menu item is picked, because the question comes up as a result of the
        // pick and has to find its answer waiting.
        zeb_->answer({ok ? "ok" : "cancel"});
        ListSnapshot list;
        long long row = PickRow(s.num("row"), 2, list);
        if (row < 0) {
            // With no row to delete no question came, and the waiting answer would otherwise be
            // given to the next box that does.
            zeb_->request("answer clear");
            return true;
        }
        // The question itself is one of the boxes CheckBoxes compares, whichever way it is
        // answered.
        model_.boxes.push_back({"Information", "Delete the selected row?"});
        // After a cancel the question is all that happened, so the files and the list must be as
        // before.
        if (!ok)
            return true;
        stats["deletes"]++;
        if (model_.view == View::Quotes)
            model_.DeleteQuote(size_t(row));
        else
            model_.DeleteLot(size_t(row));
        (void)what;
        return true;
    }

    bool DoSpeed(const Step& s, const std::string& what)
    {
        zeb_->command(40062);
        if (zeb_->windows().find("text=\"Speed Insert\"") == std::string::npos)
            return Fail(what + ": the Speed Insert dialog did not open");
        std::string list = s.get("list");
        if (!list.empty())
            zeb_->type(list);
        zeb_->key("Tab");
        int ex = int(s.num("ex"));
        SetExchange(ex);
        // Typed as the list field keeps it: upper-cased and cut at 100 characters. The model must
        // judge that text and not the one in the step.
        Text typed = Typed(list, 100, true, false);
        Session after = model_;
        bool accepted = after.SpeedInsert(typed, ex);
        if (!PressOk(accepted, what))
            return false;
        if (accepted) {
            model_ = after;
        } else {
            model_.boxes = after.boxes;
            model_.boxesOpen = after.boxesOpen;
        }
        return true;
    }

    bool DoView(const Step& s)
    {
        std::string to = s.get("to");
        // A word other than the two named here leads to the quotes.
        View v = to == "portfolio" ? View::Portfolio : to == "summary" ? View::Summary : View::Quotes;
        zeb_->command(v == View::Quotes ? 40028 : v == View::Portfolio ? 40029 : 40045);
        model_.ShowView(v);
        return true;
    }

    bool DoSort(const Step& s, const std::string& what)
    {
        ListSnapshot before = zeb_->list();
        // Outside the summary the last column is left out of the choice. As it is the last one,
        // the numbers below it still serve as indexes into the columns.
        size_t shown = before.columns.size() - (model_.view == View::Summary ? 0 : 1);
        if (shown == 0)
            return true;
        // Brought into range, so a step still names a column after an options step has hidden
        // some.
        int col = int(s.num("col") % long(shown));
        // The header cursor starts at the first column in sight.
        std::string keys = "F2";
        // As many Lefts as there are columns, which reach the first one wherever the cursor
        // stands.
        for (size_t i = 0; i < shown; i++)
            keys += " Left";
        for (int i = 0; i < col; i++)
            keys += " Right";
        zeb_->key(keys + " Enter Esc");
        // Not zero for descending. The model works the direction out for itself, so a column
        // sorted twice is followed on both sides.
        int direction = model_.Sort(col);
        // Checked here, before the rows are compared in pairs: this proves that the row numbers
        // are in range, and they are used as indexes below. Do therefore does not check a sort
        // again.
        if (!Check(what))
            return false;
        // The rows are in the order of the column, as the model compares them.
        ListSnapshot list = zeb_->list();
        std::string header = list.columns[size_t(col)].header;
        // Comparing neighbours is enough to show the whole order. Equal rows pass either way, so
        // the order among ties is left open.
        for (size_t r = 1; r < list.rows.size(); r++) {
            size_t a = size_t(list.rows[r - 1].param), b = size_t(list.rows[r].param);
            int c = model_.view == View::Quotes      ? CompareQuotes(model_.quotes[a], model_.quotes[b], header)
                    : model_.view == View::Portfolio ? CompareLots(model_.lots[a], model_.lots[b], header)
                                                     : CompareSummary(model_.shownSummary[a], model_.shownSummary[b], header);
            // Turned round for descending, so that above zero means a wrong order in both
            // directions.
            if (direction)
                c = -c;
            if (c > 0)
                return Fail(what + ": sorted by " + header + (direction ? " descending" : " ascending") +
                            ", list row " + std::to_string(r - 1) + " comes before row " + std::to_string(r));
        }
        return true;
    }

    bool DoRefresh(const Step& s, const std::string& what)
    {
        Plan p;
        p.mode = s.get("mode", "good");
        p.seed = uint64_t(s.num("seed"));
        // Fifty symbols go into a request, rounded up: 50 rows make one batch, 51 make two and
        // none make zero.
        size_t batches = (model_.quotes.size() + 49) / 50;
        // The remainder picks a batch that will really be asked for. With an empty watch list
        // there is none, and a remainder by zero is avoided.
        p.failAt = batches ? int(p.seed % batches) : -1;
        p.lfOnly = sw_.lfOnlyLines;
        // Armed before the command below, which comes back once the refresh is over; the batches
        // are read right after it.
        service_.Arm(p);
        zeb_->command(40005);
        std::string why;
        if (std::getenv("ZEB_WALK_TRACE"))
            for (const Batch& b : service_.Sent())
                std::fprintf(stderr, "  %s\n  %s\n", b.target.c_str(), b.body.c_str());
        // The model gets the requests and the bodies that were sent and works out the new tables
        // from them, so it also judges whether zeb asked for the right things. On a disagreement
        // it says why.
        if (!model_.Refresh(service_.Sent(), why))
            return Fail(what + ": " + why);
        stats["refresh batches " + p.mode] += int(service_.Sent().size());
        return true;
    }

    bool DoOptions(const Step& s, const std::string& what)
    {
        bool quotes = s.get("which") == "quotes";
        zeb_->command(quotes ? 40006 : 40040);
        std::string title = quotes ? "Quote Options" : "Portfolio Options";
        std::string w = zeb_->windows();
        if (w.find("text=\"" + title + "\"") == std::string::npos)
            return Fail(what + ": " + title + " did not open");
        // The check boxes in tab order, by their labels.
        static const std::pair<const char*, const char*> quoteBoxes[] = {
            {"Exchange", "Exchange"},       {"Last Price", "LastPrice"}, {"Change", "Change"},
            {"Pct Change", "PctChange"},    {"Volume", "Volume"},        {"Prev Close", "PrevClose"},
            {"EPS", "EPS"},                 {"P/E Ratio", "PER"},        {"Last Trd Dt", "LastTrdDate"},
            {"High Price", "HighPrice"},    {"Low Price", "LowPrice"},   {"Year High", "YearHigh"},
            {"Year Low", "YearLow"},        {"Name", "CoName"},          {"Shares Out", "SharesOut"},
            {"Market Cap", "MarketCap"},    {"Last Trd Time", "LastTrdTime"}};
        static const std::pair<const char*, const char*> portfolioBoxes[] = {
            {"Account", "Account"},         {"Last Price", "PortLastPrice"}, {"Change", "PortChange"},
            {"Nbr of Shares", "NbrShares"}, {"Price/Share", "PricePerShare"}, {"Commission", "Commission"},
            {"Total Cost", "TotalCost"},    {"Current Value", "CurrentValue"}, {"Pct Return", "PctReturn"},
            {"Tx Date", "TxDate"},          {"Gain/Loss", "GainLoss"}};
        // Bit i of the mask belongs to entry i here. The order is read from the dialog itself, so
        // the Space keys and the flags of the model cannot drift apart.
        std::vector<std::string> order;  // settings names in the order of the window list
        std::istringstream lines(w);
        std::string line;
        // Turned on at the dialog's title, which keeps the controls of windows listed before it
        // out of the order.
        bool inside = false;
        while (std::getline(lines, line)) {
            if (line.find("text=\"" + title + "\"") != std::string::npos)
                inside = true;
            if (!inside)
                continue;
            // Push buttons are listed as BUTTON too, but their labels are in neither table, so
            // they do not get into the order.
            size_t t = line.find(" text=\"");
            if (t == std::string::npos || line.find("BUTTON") == std::string::npos)
                continue;
            std::string label = line.substr(t + 7, line.find('"', t + 7) - t - 7);
            if (quotes) {
                for (auto& b : quoteBoxes)
                    if (label == b.first)
                        order.push_back(b.second);
            } else {
                for (auto& b : portfolioBoxes)
                    if (label == b.first)
                        order.push_back(b.second);
            }
        }
        // A label that was not recognised would shift the boxes after it and send Space to the
        // wrong one, so the number has to be right before a key is pressed.
        size_t boxes = quotes ? 17 : 11;
        if (order.size() != boxes)
            return Fail(what + ": " + title + " shows " + std::to_string(order.size()) + " of its check boxes:\n" + w);
        // Mask 5 has bits 0 and 2, which gives "Space Tab Tab Space Tab" and then plain Tabs. Bits
        // past the last box are not looked at.
        unsigned mask = unsigned(s.num("toggle"));
        std::string keys;
        // The flags are flipped in copies, which reach the model only if the step applies them.
        std::array<bool, 17> qf = model_.device.quoteFlags;
        std::array<bool, 11> pf = model_.device.portfolioFlags;
        for (size_t i = 0; i < boxes; i++) {
            if (mask & (1u << i)) {
                keys += " Space";
                for (int f = 0; f < 17; f++)
                    if (quotes && order[i] == kQuoteFlagName[f])
                        qf[size_t(f)] = !qf[size_t(f)];
                for (int f = 0; f < 11; f++)
                    if (!quotes && order[i] == kPortfolioFlagName[f])
                        pf[size_t(f)] = !pf[size_t(f)];
            }
            // The Tab after the last box leads to OK, and the extra one below to Cancel; the final
            // Space presses whichever has the focus.
            keys += " Tab";
        }
        bool apply = s.num("apply", 1) != 0;
        if (!apply)
            keys += " Tab";
        zeb_->key(keys + " Space");
        if (DialogOpen())
            return Fail(what + ": " + title + " stayed open");
        // After a Cancel the model keeps its flags, so the check of the columns shows whether zeb
        // let go of the changes too.
        if (apply) {
            if (quotes)
                model_.QuoteOptions(qf);
            else
                model_.PortfolioOptions(pf);
        }
        return true;
    }

    bool DoKill(const Step& s, const std::string& what)
    {
        // The step's last input is sent without waiting for it, and the
        // program killed a moment later, inside its save or near it.
        std::string during = s.get("during", "insert");
        // Copied before the step, since the check after the kill needs the old contents next to
        // the new.
        const std::optional<std::string> quotesBefore = model_.device.quoteFile,
                                         lotsBefore = model_.device.portfolioFile;
        // Where the step would lead if it ran to its end. model_ itself stays at the state before
        // it.
        Session after = model_;
        // In the summary there is no row to delete, so this kind of kill becomes an insert there.
        if (during == "delete" && model_.view != View::Summary) {
            zeb_->answer({"ok"});
            ListSnapshot list = zeb_->list();
            if (list.rows.empty()) {
                // With nothing to delete there is no kill either, and zeb goes on running.
                zeb_->request("answer clear");
                return true;
            }
            size_t k = size_t(s.num("row")) % list.rows.size();
            std::string keys = "Home";
            for (size_t i = 0; i < k; i++)
                keys += " Down";
            zeb_->key(keys);
            zeb_->key("Enter");
            size_t row = size_t(list.rows[k].param);
            if (model_.view == View::Quotes)
                after.DeleteQuote(row);
            else
                after.DeleteLot(row);
            // The same keys PickRow would press for item 2, but sent without waiting, so that the
            // kill can fall into the delete.
            zeb_->send("key Home Down Down Enter");
        } else if (during == "refresh") {
            // Answers in the plain mode. The delay serves as the seed too, so the step needs no
            // field of its own for it.
            Plan p;
            p.seed = uint64_t(s.num("delay"));
            service_.Arm(p);
            zeb_->send("command 40005");
        } else {
            zeb_->command(40047);
            if (zeb_->windows().find("text=\"Insert\"") == std::string::npos)
                return Fail(what + ": the Insert dialog did not open");
            Entry shown;
            shown.date = date_.Short();
            shownDate_ = Utf8(date_.Short());
            Entry e = FillEntry(s, shown, true);
            // For a refused entry the state after is the one before. What the refused insert
            // changed in memory is dropped, as it dies with the process.
            if (!after.Insert(e))
                after = model_;
            zeb_->send("key Enter");
        }
        // The delay decides how far the save gets before the kill.
        std::this_thread::sleep_for(std::chrono::microseconds(s.num("delay")));
        zeb_->kill();
        zeb_.reset();
        // Waited for before the record is read, so no request can still be added to it.
        if (!service_.WaitIdle())
            return Fail(what + ": the killed program's connections to the service did not end");
        if (during == "refresh") {
            // A refresh killed before its last answer writes nothing.
            std::string why;
            if (!after.Refresh(service_.Sent(), why))
                after = model_;
        }
        // Each file is the one before the step or the one after, whole.
        Device d = after.device;
        // Tells which of its two whole contents a file holds. Each file is judged by itself, so
        // the quotes may already be new while the lots are still old. A mixture or a shortened
        // file matches neither and fails the walk.
        auto settle = [&](const char* path, const std::optional<std::string>& was,
                          const std::optional<std::string>& now, std::optional<std::string>& into) {
            std::string actual = readFile(device_ + path);
            // The old contents are tried first, so a step that did not change this file is counted
            // here as unchanged and not as saved.
            if (was && actual == *was) {
                into = was;
                stats[std::string("kills leaving ") + path + (was == now ? " (unchanged)" : " as before")]++;
            } else if (now && actual == *now) {
                into = now;
                stats[std::string("kills leaving ") + path + " as after"]++;
            }
            else
                return Fail(what + ": after the kill " + path + " holds\n    " + Hex(actual) +
                            "\n  neither what it held before\n    " + Hex(was.value_or("")) + "\n  nor after\n    " +
                            Hex(now.value_or("")));
            return true;
        };
        if (!settle(kQuoteFile, quotesBefore, after.device.quoteFile, d.quoteFile) ||
            !settle(kPortfolioFile, lotsBefore, after.device.portfolioFile, d.portfolioFile))
            return false;
        // Whether the kill came before or after the save is a matter of
        // timing; so that a walk stays repeatable, it goes on from the files
        // the step would have left.
        for (auto [path, file] : {std::pair<const char*, const std::optional<std::string>*>{kQuoteFile, &after.device.quoteFile},
                                  {kPortfolioFile, &after.device.portfolioFile}})
            if (*file && readFile(device_ + path) != **file)
                zebtest::writeFile(device_ + path, **file);
        d = after.device;
        // Only the device is taken over. Tables and boxes in memory ended with the process, and
        // Start loads the model again from the device.
        model_.device = d;
        zeb_ = std::make_unique<Zeb>(ZebOptions());
        boxesSeen_ = 0;
        model_.Start();
        return true;
    }

    // The whole device out to a backup, which a later restore brings back:
    // the model's files and settings as they were at the backup.
    bool DoBackup(const Step& s, const std::string& what)
    {
        // The tool works on the files, so zeb has to have ended and saved first.
        Quit();
        if (!why_.empty())
            return false;
        std::string out, file = dir_.path() + "/device.backup";
        int rc = RunZebData(device_, {"backup", file}, out);
        if (rc != 0)
            return Fail(what + ": zeb-data backup ended with " + std::to_string(rc) + ": " + out);
        // Kept next to the file on disk and replaced with it, so a restore is compared with the
        // latest backup. It is a full Device, so the settings are part of it.
        backup_ = model_.device;
        stats["backups"]++;
        // Making a backup must leave the device files as they were; this is looked at before zeb
        // starts again and could write them.
        if (!CheckFiles(what))
            return false;
        Start();
        return true;
    }

    bool DoRestore(const Step& s, const std::string& what)
    {
        // A restore before the first backup does nothing, so a walk from which the backup step was
        // dropped can still run.
        if (!backup_)
            return true;
        std::string out, file = dir_.path() + "/device.backup";
        if (s.num("running", 0)) {
            // Refused while zeb runs, and nothing changes.
            int rc = RunZebData(device_, {"restore", file}, out);
            // The tool must give exactly 3 for this refusal; another failure, or a success, ends
            // the walk. The check after the step then shows that the files and the list stayed.
            if (rc != 3)
                return Fail(what + ": zeb-data restore while zeb runs ended with " + std::to_string(rc) + ": " + out);
            return true;
        }
        Quit();
        if (!why_.empty())
            return false;
        int rc = RunZebData(device_, {"restore", file}, out);
        if (rc != 0)
            return Fail(what + ": zeb-data restore ended with " + std::to_string(rc) + ": " + out);
        model_.device = *backup_;
        stats["restores"]++;
        // Compared before zeb starts, so that a difference is put down to the tool and not to
        // zeb's next save.
        if (!CheckFiles(what + " (after the restore)"))
            return false;
        Start();
        return true;
    }

    // A record the entry dialogs cannot make, put into the quote file
    // between runs (a file from elsewhere): its symbol no request can carry.
    bool DoPlant(const Step& s)
    {
        Quit();
        if (!why_.empty())
            return false;
        Quote q;
        // Each field starts as "*", and only the symbol and the exchange get values of their own.
        q.fill(Text(1, u'*'));
        q[QSymbol] = FromUtf8(s.get("sym", "NEW CO"));
        q[QExchange] = Text(1, u'U');
        std::string bytes = model_.device.quoteFile.value_or("");
        std::vector<Quote> quotes = ReadQuoteFile(bytes);
        // A full watch list is left as it is, and the step becomes a plain restart. Otherwise the
        // same bytes go to the model and to the disk.
        if (quotes.size() < size_t(kMaxRows)) {
            quotes.push_back(q);
            model_.device.quoteFile = QuoteFileBytes(quotes);
            zebtest::writeFile(device_ + kQuoteFile, *model_.device.quoteFile);
        }
        Start();
        return true;
    }

    bool DoData(const Step& s, const std::string& what)
    {
        Quit();
        if (!why_.empty())
            return false;
        std::string what2 = s.get("what");
        bool replace = s.num("replace", 1) != 0;
        // A copy of the files before the step, from which the expected result of the import is
        // built.
        Device d = model_.device;
        std::vector<Quote> quotes = d.quoteFile ? ReadQuoteFile(*d.quoteFile) : std::vector<Quote>();
        std::vector<Lot> lots = d.portfolioFile ? ReadPortfolioFile(*d.portfolioFile) : std::vector<Lot>();
        std::string out, csvQ = dir_.path() + "/quotes.csv", csvL = dir_.path() + "/lots.csv";
        // A word other than "lots" and "quotes" means both.
        bool doQuotes = what2 != "lots", doLots = what2 != "quotes";
        // Both exports are made before the first import, so the lots file comes from the same
        // state as the quotes file.
        if (doQuotes && RunZebData(device_, {"export", "quotes", "--output", csvQ}, out) != 0)
            return Fail(what + ": zeb-data export quotes failed: " + out);
        if (doLots && RunZebData(device_, {"export", "lots", "--output", csvL}, out) != 0)
            return Fail(what + ": zeb-data export lots failed: " + out);
        bool dry = s.num("dry", 0) != 0;
        if (doQuotes) {
            std::vector<std::string> args{"import", "quotes", csvQ};
            if (replace)
                args.push_back("--replace");
            if (dry)
                args.push_back("--dry-run");
            // An export comes back as Zeb keeps it, every symbol as written
            // (twice too); a symbol the watch list holds already, or more
            // than the list holds, is refused.
            std::vector<Quote> q = quotes;
            if (!replace)
                q.insert(q.end(), quotes.begin(), quotes.end());
            bool refused = q.size() > size_t(kMaxRows);
            // Compares the rows held with those added. With --replace none were added, so the
            // inner loop does not run and the import is taken. Without it, three quotes become
            // six, row 0 meets itself at row 3, and the import is refused; only an empty watch
            // list gets through.
            for (size_t i = 0; i < quotes.size(); i++)
                for (size_t j = quotes.size(); j < q.size(); j++)
                    refused = refused || (q[i][QSymbol] == q[j][QSymbol] && q[i][QExchange] == q[j][QExchange]);
            int rc = RunZebData(device_, args, out);
            // Success and refusal both have to match; a refusal the model expects is a passed
            // check and not a failure.
            if ((rc != 0) != refused && !(kImportMayRefuse && rc != 0))
                return Fail(what + ": zeb-data import quotes ended with " + std::to_string(rc) + ", the model " +
                            (refused ? "refuses it" : "takes it") + ": " + out);
            stats["imports of quotes " + std::string(rc == 0 ? "taken" : "refused")]++;
            // A dry run may succeed but must not write, so the model stays as it is and the
            // comparison of the files below shows that it holds.
            if (rc == 0 && !dry) {
                model_.device.quoteFile = QuoteFileBytes(q);
                // The lots below are matched against the watch list as this import left it.
                quotes = q;
            }
            if (!CheckFiles(what + " (after importing the quotes, exit " + std::to_string(rc) + ")"))
                return false;
        }
        if (doLots) {
            std::vector<std::string> args{"import", "lots", csvL};
            if (replace)
                args.push_back("--replace");
            if (dry)
                args.push_back("--dry-run");
            // Without --replace the lots held are doubled, so the import is refused once twice
            // their number is above kMaxRows.
            std::vector<Lot> all = lots;
            const std::vector<Lot> imported = all;
            if (!replace)
                all.insert(all.begin(), lots.begin(), lots.end());
            bool refused = all.size() > size_t(kMaxRows);
            // A quote and a lot belong together when both symbol and exchange agree; the same
            // symbol on another exchange counts as a different one.
            auto listed = [](const std::vector<Quote>& q, const Lot& lot) {
                for (const Quote& r : q)
                    if (r[QSymbol] == lot.f[LSymbol] && r[QExchange] == lot.f[LExchange])
                        return true;
                return false;
            };
            // A lot's symbol joins the watch list as Insert adds it; but
            // with --replace, one the replaced lots held off the list stays
            // off.
            std::vector<Quote> q = quotes;
            // With --replace the imported lots are the ones replaced, so one that is off the watch
            // list stays off and nothing is added. Without it, each symbol not yet listed joins
            // once, since listed looks at q, which already holds those added before.
            for (const Lot& lot : imported) {
                bool keptOff = false;
                if (replace)
                    for (const Lot& old : lots)
                        keptOff = keptOff || (old.f[LSymbol] == lot.f[LSymbol] &&
                                              old.f[LExchange] == lot.f[LExchange] && !listed(quotes, old));
                // A full watch list takes no further symbol, but that does not refuse the import:
                // the lot is still stored.
                if (!keptOff && !listed(q, lot) && q.size() < size_t(kMaxRows)) {
                    Quote r;
                    r.fill(u"*");
                    r[QSymbol] = lot.f[LSymbol];
                    r[QExchange] = lot.f[LExchange];
                    r[QLastPrice] = lot.f[LLastPrice].empty() ? Text(u"*") : lot.f[LLastPrice];
                    q.push_back(r);
                }
            }
            int rc = RunZebData(device_, args, out);
            bool tolerated = kImportMayRefuse && rc != 0;
            if ((rc != 0) != refused && !tolerated)
                return Fail(what + ": zeb-data import lots ended with " + std::to_string(rc) + ", the model " +
                            (refused ? "refuses it" : "takes it") + ": " + out);
            stats["imports of lots " + std::string(rc == 0 ? "taken" : "refused")]++;
            if (rc == 0 && !dry) {
                // Written only when a symbol was added. Otherwise the bytes stay as they were, and
                // a quote file that does not exist is not expected to appear.
                if (q.size() != quotes.size())
                    model_.device.quoteFile = QuoteFileBytes(q);
                model_.device.portfolioFile = PortfolioFileBytes(all);
            }
            if (!CheckFiles(what + " (after importing the lots, exit " + std::to_string(rc) + ")"))
                return false;
        }
        Start();
        return true;
    }

public:
    // How often each kind of outcome came up, printed by Walk when ZEB_WALK_STATS is set.
    std::map<std::string, int> stats;

private:
    Switches sw_;
    // What zeb should hold and show after the steps so far.
    Session model_;
    // Declared before the service and zeb, so at the end it is destroyed after them and the folder
    // is there for as long as zeb may use it.
    TempDir dir_{"walk"};
    std::string device_;
    Service service_;
    std::unique_ptr<Zeb> zeb_;
    // How many of the running program's boxes have been compared; it belongs to one process and
    // goes back to zero with each start.
    size_t boxesSeen_ = 0;
    Date date_;
    std::string shownDate_;
    // The first reason for a failure; empty while the walk agrees with the model.
    std::string why_;
    // Empty until a backup step has run, which is how DoRestore knows that there is something to
    // restore.
    std::optional<Device> backup_;
};

// ------------------------------------------------------------ walks, shrinking and fixtures

struct Outcome {
    bool ok = true;
    // The index of the step that failed, or the number of steps when the failure came at the final
    // quit.
    size_t at = 0;
    std::string why;
};

// Uses a new Runner, with its own folder, service, model and clock, so that one walk leaves
// nothing behind for the next. Shrink depends on this.
Outcome Walk(const std::vector<Step>& steps)
{
    Runner r(CurrentSwitches());
    Outcome o;
    o.ok = r.Run(steps, o.at, o.why);
    if (std::getenv("ZEB_WALK_STATS"))
        for (auto& [k, v] : r.stats)
            std::printf("  %-50s %d\n", k.c_str(), v);
    return o;
}

// Includes the step upTo itself and stops at the end of the list, so passing the size gives the
// whole of it.
std::string Listing(const std::vector<Step>& steps, size_t upTo)
{
    std::string s;
    for (size_t i = 0; i < steps.size() && i <= upTo; i++)
        s += FormatStep(steps[i]) + "\n";
    return s;
}

// Drops what the failure does not need: chunks of steps, large first, as
// long as the walk still fails, within a budget of walks.
std::vector<Step> Shrink(std::vector<Step> steps, int budget)
{
    // From 20 steps the chunks are 10, 5, 2 and 1. A try is a full run of zeb, which is why their
    // number is limited.
    for (size_t chunk = std::max<size_t>(1, steps.size() / 2); chunk >= 1 && budget > 0; chunk /= 2) {
        for (size_t start = 0; start < steps.size() && budget > 0;) {
            std::vector<Step> fewer = steps;
            // The last chunk may be shorter than the others, so its end is held to the end of the
            // list.
            fewer.erase(fewer.begin() + long(start), fewer.begin() + long(std::min(steps.size(), start + chunk)));
            budget--;
            Outcome o = Walk(fewer);
            // Another failure than the first one counts too, so the shrunk walk may end up showing
            // a different difference. Report therefore runs it again for its own reason.
            if (!o.ok) {
                // What follows the failing step is not needed, so it goes at once. The start stays
                // where it is, because the next steps have moved into the gap.
                fewer.resize(std::min(fewer.size(), o.at + 1));
                steps = fewer;
            } else {
                // The chunk is needed for the failure, so it stays and the next one is tried.
                start += chunk;
            }
        }
        if (chunk == 1)
            break;
    }
    return steps;
}

void Report(const std::string& name, const std::vector<Step>& steps, const Outcome& o, bool shrink)
{
    std::string listing = Listing(steps, o.at);
    // The steps up to and including the failing one. After a failure at the final quit the index
    // lies past the end, so the length is held to the list.
    std::vector<Step> small(steps.begin(), steps.begin() + long(std::min(steps.size(), o.at + 1)));
    if (shrink) {
        // The number of walks Shrink may spend, 60 unless ZEB_WALK_SHRINK gives another.
        const char* b = std::getenv("ZEB_WALK_SHRINK");
        small = Shrink(small, b ? std::atoi(b) : 60);
    }
    // Run once more for the reason that belongs to the shrunk steps. It also shows whether the
    // failure comes back; if not, the report says to keep the whole walk and the file carries the
    // first reason.
    Outcome again = Walk(small);
    const char* outDir = std::getenv("ZEB_WALK_OUT");
    std::string dir = outDir ? outDir : fs::temp_directory_path().string();
    std::string path = dir + "/" + name + ".walk";
    std::ofstream f(path);
    f << "# " << name << ": " << (again.ok ? o.why : again.why).substr(0, 200) << "\n" << Listing(small, small.size());
    ADD_FAILURE() << name << " failed at step " << o.at << ": " << o.why << "\nits steps:\n"
                  << listing << "\nshrunk to " << small.size() << " steps (" << path << "):\n"
                  << Listing(small, small.size())
                  << (again.ok ? "(the shrunk walk passes: keep the whole one)" : "fails with: " + again.why);
}

// Unset gives 1 to 8. "20" gives 1 to 20 and "5-9" gives 5 to 9, so a single seed is written as
// "7-7".
std::vector<uint64_t> Seeds()
{
    std::vector<uint64_t> seeds;
    const char* e = std::getenv("ZEB_WALK_SEEDS");
    if (!e) {
        for (uint64_t s = 1; s <= 8; s++)
            seeds.push_back(s);
        return seeds;
    }
    std::string v = e;
    size_t dash = v.find('-');
    uint64_t first = 1, last = std::strtoull(v.c_str(), nullptr, 10);
    if (dash != std::string::npos) {
        first = std::strtoull(v.substr(0, dash).c_str(), nullptr, 10);
        last = std::strtoull(v.substr(dash + 1).c_str(), nullptr, 10);
    }
    for (uint64_t s = first; s <= last; s++)
        seeds.push_back(s);
    return seeds;
}

// The length is part of what makes a walk, so a seed is repeated faithfully only with the same
// number of steps.
int StepsPerWalk()
{
    const char* e = std::getenv("ZEB_WALK_STEPS");
    return e ? std::atoi(e) : 400;
}

class SeededWalk : public ::testing::TestWithParam<uint64_t> {};

TEST_P(SeededWalk, MatchesTheModel)
{
    // Steps come from the seed alone and not from what zeb does, so the same list can be run
    // again, cut and written down.
    std::vector<Step> steps = Generate(GetParam(), StepsPerWalk(), CurrentSwitches());
    Outcome o = Walk(steps);
    if (!o.ok)
        Report("seed-" + std::to_string(GetParam()), steps, o, true);
}

// The seeds are read while the tests are being registered, so ZEB_WALK_SEEDS has to be set before
// the program starts.
INSTANTIATE_TEST_SUITE_P(Walk, SeededWalk, ::testing::ValuesIn(Seeds()));

std::vector<std::string> Fixtures()
{
    std::vector<std::string> out;
    // With an error code a folder that cannot be read gives an empty list instead of an exception
    // during registration.
    std::error_code ec;
    for (auto& e : fs::directory_iterator(ZEB_WALK_FIXTURES, ec))
        if (e.path().extension() == ".walk")
            out.push_back(e.path().stem().string());
    // A folder is listed in no fixed order; sorting keeps the order of the tests the same
    // everywhere.
    std::sort(out.begin(), out.end());
    // An empty name stands in when there are no fixtures, so that the suite still has one test,
    // which then skips itself.
    if (out.empty())
        out.push_back("");
    return out;
}

class FixtureWalk : public ::testing::TestWithParam<std::string> {};

TEST_P(FixtureWalk, MatchesTheModel)
{
    if (GetParam().empty())
        GTEST_SKIP() << "no fixtures in " << ZEB_WALK_FIXTURES;
    std::ifstream in(std::string(ZEB_WALK_FIXTURES) + "/" + GetParam() + ".walk");
    std::vector<Step> steps;
    std::string line;
    while (std::getline(in, line)) {
        Step s;
        if (ParseStep(line, s))
            steps.push_back(s);
    }
    // A fixture without a single step would pass without testing anything, so it counts as a
    // failure.
    ASSERT_FALSE(steps.empty());
    Outcome o = Walk(steps);
    // Not shrunk again, though Report still runs the steps a second time and writes them out.
    if (!o.ok)
        Report("fixture-" + GetParam(), steps, o, false);
}

INSTANTIATE_TEST_SUITE_P(Walk, FixtureWalk, ::testing::ValuesIn(Fixtures()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                             // Test names may hold letters, digits and underscores only, so
                             // "seed-12" becomes "seed_12". They must also differ from each other,
                             // so two fixtures may not differ in punctuation alone.
                             std::string n = i.param.empty() ? "none" : i.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

// The steps read back as they were written, whatever their values hold.
TEST(WalkSteps, PrintAndReadBack)
{
    // A fixture is only as good as this round trip: a value changed by writing or reading would
    // replay a different walk. No zeb is started for it.
    std::vector<Step> steps = Generate(7, 300, CurrentSwitches());
    for (const Step& s : steps) {
        Step back;
        // Stops the test at the first line that is not read as a step, since the comparisons after
        // it would have nothing to compare.
        ASSERT_TRUE(ParseStep(FormatStep(s), back)) << FormatStep(s);
        EXPECT_EQ(back.kind, s.kind);
        EXPECT_EQ(back.args, s.args) << FormatStep(s);
    }
}

}  // namespace
}  // namespace walk
