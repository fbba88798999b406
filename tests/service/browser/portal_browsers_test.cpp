// The portal's pages in the browsers a user has: a text browser (w3m)
// reading them from a real zeb-quoted, and a graphical one (headless
// Chromium) measuring where every label of every chart lands. Each test
// skips, saying why, where its browser is missing or cannot run.
#include "market.h"
#include "portal.h"
#include "support/quoted_process.h"
#include "service/ramp_market.h"
#include "service.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quoted;

// The fixed time for most pages here. The expected tick labels and headline dates, such as 11/21,
// are derived from it and change with it.
const time_t kNoon = 1732190400;  // 2024-11-21 12:00 UTC
// The symbol is appended directly, so this address has to end with its open parameter; the news
// address below works the same way.
const std::string kChart = "/raw?dp=page&pg=finance/quote_chart&s=";
const std::string kNews = "/raw?dp=news&tn=_";
const std::string kSummary = "/raw?dp=quote&act=3";
const std::string kLookup = "/raw?dp=symsearch&action=home";

// Earlier names win: the whole PATH is searched for one name before the next is tried, so chromium
// in the last directory is preferred to chromium-browser in the first. An empty result means that
// none was found, and the tests then skip.
std::string FindProgram(const std::vector<std::string>& names)
{
    // Without a PATH the two usual directories are searched.
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (const std::string& name : names) {
        size_t start = 0;
        // Takes the directories one by one. In "/usr/bin:/bin" the first ends at 8, the second
        // runs from 9 to 13, and the next start, 14, is beyond the length and ends the loop.
        while (start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos)
                end = dirs.size();
            const std::string candidate = dirs.substr(start, end - start) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
            start = end + 1;
        }
    }
    return "";
}

// The output holds what was read up to the end, even after a timeout, so a failing test can show
// it.
struct Ran {
    int status = -1;  // exit status, 128 + n for a signal, -1 when it ran out of time or could not start
    std::string out, err;
};

// Runs argv in a process group of its own with `extraEnv` added to the
// environment; after `seconds` the whole group is killed.
Ran RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, int seconds)
{
    Ran run;
    int out[2], err[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child. The copies made by dup2 on
    // 1 and 2 do not have the flag and stay open there.
    if (pipe2(out, O_CLOEXEC) != 0)
        return run;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input comes from /dev/null, so a program that asks for something reads an end of file
    // instead of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child the leader of a new group whose number is its own pid. That is why
    // kill with -pid below reaches the child and the helpers it started in that group.
    posix_spawnattr_setpgroup(&attr, 0);

    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Leaves out inherited variables that extraEnv sets again. Otherwise HOME, for example,
        // would stand in the list twice and the program might see the old value.
        if (std::none_of(extraEnv.begin(), extraEnv.end(),
                         [&](const std::string& x) { return x.substr(0, x.find('=')) == name; }))
            env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // Both arrays point into the strings of env and all, so neither vector may be changed between
    // here and the spawn. The null pointer at the end marks the end of the list.
    std::vector<char*> envp, argv;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // A copy, because the spawn call wants writable character pointers and the arguments are
    // const.
    std::vector<std::string> all = args;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first argument has to be a path, as FindProgram
    // returns it.
    const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent must give up its write ends. While it held them, the pipes would never report an
    // end of file and the loop below would run until the time limit.
    close(out[1]);
    close(err[1]);
    // No child exists, so the function leaves before the wait and the kills, which need a real
    // pid. The status stays -1.
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        return run;
    }

    // The steady clock is not moved by changes of the system time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool late = false;
    // Both pipes are watched together. Reading one to its end first could block for good when the
    // program fills the other and waits for it to be emptied.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&run.out, &run.err};
    // The number of pipes not yet at their end. The loop finishes when both have closed, which can
    // be later than the program's own end if a helper still holds one.
    int open = 2;
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            late = true;
            break;
        }
        // Waits at most 200 ms at a time and never beyond the time left, so the limit is checked
        // regularly.
        if (poll(fds, 2, int(std::min<long long>(left.count(), 200))) < 0)
            break;
        for (int i = 0; i < 2; i++) {
            // A closed pipe has descriptor -1 and is skipped. A hang-up counts as readable because
            // data may still be in the pipe, and the end of file is only seen by reading.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[8192];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, size_t(n));
            } else {
                // An end of file or a read error closes this pipe for good. poll ignores negative
                // descriptors, so the entry may stay in the array.
                close(fds[i].fd);
                fds[i].fd = -1;
                open--;
            }
        }
    }
    // Closes what is still open when the loop was left early.
    for (pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    // A program that ran out of time is killed before the wait, which would otherwise last as long
    // as the program does.
    if (late)
        kill(-pid, SIGKILL);
    int status = 0;
    // Collects the exit status, so that no zombie process is left.
    waitpid(pid, &status, 0);
    // Whatever the program left running in its group goes with it.
    kill(-pid, SIGKILL);
    // A program ended by signal 9, for example, gives 128 + 9 = 137. After a timeout the status
    // stays -1, so the kill from here is not taken for the program's own end.
    if (!late)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

using zebtest::TempDir;

// Splits at line feeds and removes trailing spaces, so that lines can be compared whole whatever
// padding the browser adds. Empty lines are kept, but a final line feed adds none: "a  \n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Joins the lines again for failure messages and for searches across the whole page.
std::string Shown(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

// ---- the text browser

// A chart as the text browser shows it: the rows of the plot with the
// levels named at their left, the rule and the tick labels under it.
struct TextChart {
    std::vector<std::string> levels;  // top row first
    size_t first = 0, last = 0;       // the lines it takes, the tick labels' line included
    // The stars counted over all rows of the plot.
    int marks = 0;
    std::string ticks;
};

// Tries every line as the top of a plot and follows the matching rows down from it. If no plot
// starts there the search goes on with the next line, so a single line that happens to look like a
// row does no harm.
std::vector<TextChart> TextCharts(const std::vector<std::string>& lines)
{
    // A row is an optional level, a space and a bar, then only spaces and stars; "  380.10 |  * *"
    // matches. The part behind the bar may be empty, since trailing spaces have been removed.
    const std::regex row("^ *([-+.0-9e]*) \\|([ *]*)$");
    // The rule starts with a plus and continues with minus and plus signs only.
    const std::regex rule("^ *\\+[-+]+$");
    std::vector<TextChart> charts;
    for (size_t i = 0; i < lines.size(); i++) {
        size_t j = i;
        TextChart c;
        std::smatch m;
        while (j < lines.size() && std::regex_match(lines[j], m, row)) {
            // Rows without a level match with an empty group and add nothing, so the list has only
            // the levels that are printed.
            if (m[1].length() > 0)
                c.levels.push_back(m[1]);
            c.marks += int(std::count(lines[j].begin(), lines[j].end(), '*'));
            j++;
        }
        // A plot needs at least three rows, the rule straight under them and one more line for the
        // tick labels. The bound on j + 1 covers both of those lines.
        if (j - i >= 3 && j + 1 < lines.size() && std::regex_match(lines[j], rule)) {
            c.first = i;
            c.last = j + 1;
            c.ticks = lines[j + 1];
            charts.push_back(c);
            // Continues behind the tick labels; the loop's own step moves from their line to the
            // next.
            i = j + 1;
        }
    }
    return charts;
}

// Starts a service for each test and keeps a market with the same seed in this process. The tests
// ask that market for the values they expect in the pages w3m prints.
class TextBrowser : public ::testing::Test {
protected:
    // A skip here keeps the body of the test from running.
    void SetUp() override
    {
        w3m = FindProgram({"w3m"});
        if (w3m.empty())
            GTEST_SKIP() << "w3m is not installed (scripts/setup.sh installs it)";
        // Days, times and tick labels depend on the time zone, and kNoon is meant as noon in UTC.
        setenv("TZ", "UTC", 1);
        tzset();
        // Seed and time are the ones used for the expected values, so the pages and the market in
        // this process agree. A different seed on either side would make the prices differ.
        ASSERT_TRUE(service.start({"--port", "0", "--seed", "4", "--time", std::to_string(kNoon)}))
            << zebtest::QuotedProcess::binary();
        market = makeSimMarket(4);
    }

    // The page as w3m prints it for an 80-column terminal, line by line.
    std::vector<std::string> Dump(const std::string& target)
    {
        // A home directory of its own keeps the user's w3m settings out, the C locale fixes the
        // characters used for the layout, and switching the proxy off sends the request straight
        // to the local service.
        Ran r = RunProgram({w3m, "-dump", "-cols", "80", "-o", "use_proxy=0", service.url() + target},
                           {"HOME=" + home.path(), "LC_ALL=C", "LANG=C"}, 30);
        // Does not end the test; the caller goes on with whatever was printed.
        EXPECT_EQ(r.status, 0) << target << "\n" << r.err;
        return Lines(r.out);
    }

    std::string w3m;
    TempDir home{"browser"};
    zebtest::QuotedProcess service;
    std::unique_ptr<Market> market;
};

// A line of nothing but numbers, times and dates: the labels of a drawing
// that a text browser ran together.
bool LooseNumbers(const std::string& line)
{
    // Matches three or more number-like words and nothing else: "0:00 6:00 12:00" is caught, "12/3
    // 5" is not. The pattern is built once, since the function is called for line after line.
    static const std::regex numbers("^ *([-+]?[0-9][-+0-9.,:/e]* +){2,}[-+]?[0-9][-+0-9.,:/e]*$");
    return std::regex_match(line, numbers);
}

// The expected values come from the market in this process, so the test compares the page with the
// same functions that supply prices, not with fixed numbers.
TEST_F(TextBrowser, ChartPageShowsPlotsWithTheirLevels)
{
    const std::vector<std::string> page = Dump(kChart + "MSFT");
    const std::string shown = Shown(page);
    const Quote q = market->quote("MSFT", kNoon);

    std::vector<TextChart> charts = TextCharts(page);
    ASSERT_EQ(charts.size(), 2u) << shown;
    // The day's prices first, then those of the last days, in the order of the plots on the page
    // and of the tick labels below.
    const PriceSeries series[] = {intradayPrices(*market, "MSFT", kNoon),
                                  recentPrices(*market, "MSFT", kNoon, kChartDays)};
    // The second set spans 30 days counted with both ends: 9 from 10/23 to 10/31 and 21 from 11/1
    // to 11/21.
    const std::vector<std::string> ticks[] = {{"0:00", "6:00", "12:00", "18:00", "24:00"}, {"10/23", "11/6", "11/21"}};
    for (size_t k = 0; k < 2; k++) {
        const std::vector<double>& prices = series[k].prices;
        // The top level must be the highest price and the bottom one the lowest, printed with the
        // number of decimals the quote uses.
        const std::string high = fixed(*std::max_element(prices.begin(), prices.end()), q.decimals);
        const std::string low = fixed(*std::min_element(prices.begin(), prices.end()), q.decimals);
        ASSERT_EQ(charts[k].levels.size(), 3u) << shown;
        EXPECT_EQ(charts[k].levels.front(), high) << shown;
        EXPECT_EQ(charts[k].levels.back(), low) << shown;
        // At least 24 stars, or one for each price when the series is shorter than that.
        EXPECT_GE(charts[k].marks, int(std::min<size_t>(prices.size(), 24))) << shown;
        // The tick labels in order under the rule.
        size_t at = 0;
        for (const std::string& t : ticks[k]) {
            // Each search starts behind the label found before it, so labels in the wrong order
            // fail like missing ones.
            at = charts[k].ticks.find(t, at);
            ASSERT_NE(at, std::string::npos) << t << "\n" << shown;
            at += t.size();
        }
    }
    EXPECT_LT(charts[0].last, charts[1].first);
    // Each plot comes under its heading.
    EXPECT_EQ(page[charts[0].first - 2], "Today") << shown;
    // The heading stands two lines above the top row, with one line between them.
    EXPECT_EQ(page[charts[1].first - 2], "Last 30 days") << shown;

    // Outside the plots no line is a run of bare numbers, and nothing of
    // the drawings shows.
    for (size_t i = 0; i < page.size(); i++) {
        // The rows, the rule and the tick labels are exempt, because a line of tick labels is
        // itself a run of bare numbers.
        const bool inPlot =
            std::any_of(charts.begin(), charts.end(), [&](const TextChart& c) { return i >= c.first && i <= c.last; });
        if (!inPlot) {
            EXPECT_FALSE(LooseNumbers(page[i])) << "line " << i << ": " << page[i] << "\n" << shown;
        }
    }
    EXPECT_EQ(shown.find("svg"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(", today"), std::string::npos) << shown;

    // The quote and its details read as label and value on one line.
    const std::string lines[] = {
        "Microsoft Corp (MSFT)",
        fixed(*q.last, 2) + " " + signedFixed(*q.last - *q.prevClose, 2) + " (" +
            signedFixed((*q.last - *q.prevClose) / *q.prevClose * 100, 2) + "%)",
        "Prev close    " + fixed(*q.prevClose, 2),
        "Open          " + fixed(*q.open, 2),
        "Day's range   " + fixed(*q.low, 2) + " - " + fixed(*q.high, 2),
        "52-week range " + fixed(*q.yearLow, 2) + " - " + fixed(*q.yearHigh, 2),
        "Volume        " + withSeparators(*q.volume),
        "Headlines for MSFT",
    };
    // Whole lines are compared, so label and value must stand on one line with exactly this
    // spacing. A value that wrapped to the next line would fail.
    for (const std::string& l : lines)
        EXPECT_NE(std::find(page.begin(), page.end(), l), page.end()) << l << "\n" << shown;
}

TEST_F(TextBrowser, NewsSummaryAndLookupRead)
{
    // News: a week of headlines, newest first, one item a line (long ones
    // carry on indented), each about the company.
    {
        const std::vector<std::string> page = Dump(kNews + "MSFT");
        const std::string shown = Shown(page);
        EXPECT_NE(std::find(page.begin(), page.end(), "News: Microsoft Corp (MSFT)"), page.end()) << shown;
        // An item is a one-character bullet, a date and the headline. A continuation has at least
        // four spaces in front and is tried only when the line is no item.
        const std::regex item("^ +\\S (\\d+)/(\\d+) (.*)$"), more("^    +(\\S.*)$");
        std::vector<int> days;
        std::vector<std::string> items;
        for (const std::string& line : page) {
            std::smatch m;
            // A wrapped headline is put together again with single spaces, so the checks below see
            // its full text. Indented lines before the first item are ignored.
            if (std::regex_match(line, m, item)) {
                EXPECT_EQ(m[1], "11") << line;
                days.push_back(std::stoi(m[2]));
                items.push_back(m[3]);
            } else if (!items.empty() && std::regex_match(line, m, more)) {
                items.back() += " " + m[1].str();
            }
        }
        // Another date in the middle of a headline would mean that the browser ran two items
        // together.
        for (const std::string& text : items) {
            EXPECT_NE(text.find("Microsoft Corp"), std::string::npos) << text;
            EXPECT_FALSE(std::regex_search(text, std::regex(" \\d+/\\d+ "))) << "two items on a line: " << text;
        }
        // Needed before the first and last day are read, which an empty list does not have.
        ASSERT_FALSE(days.empty()) << shown;
        // Sorted upwards when read from the end means newest first from the front; several
        // headlines on one day are allowed. The day number is enough here because all the items
        // are expected in month 11.
        EXPECT_TRUE(std::is_sorted(days.rbegin(), days.rend())) << shown;
        // From the 21st back to the 15th is seven days, the day of kNoon included.
        EXPECT_EQ(days.front(), 21) << shown;
        EXPECT_EQ(days.back(), 15) << shown;
        EXPECT_NE(std::find(page.begin(), page.end(), "Chart of MSFT"), page.end()) << shown;
    }

    // Market summary: every index, then three gainers and three losers,
    // each a name, its price and its change on one line.
    {
        const std::vector<std::string> page = Dump(kSummary);
        const std::string shown = Shown(page);
        // Name, price, signed change and signed percentage, in groups 1 to 4. The gainers and
        // losers are told apart by the sign in group 4.
        const std::regex row("^(\\S.*\\S) +(\\d+\\.\\d+) +([-+]\\d+\\.\\d+) \\(([-+]\\d+\\.\\d+)%\\)$");
        // The stored matches point into the lines they were made from. This works because the loop
        // refers to the strings in page, which outlive the map; a copy of the line in the loop
        // would leave them dangling.
        std::map<std::string, std::vector<std::smatch>> sections;
        std::string section;
        for (const std::string& line : page) {
            // A heading only switches the section. Rows above the first heading are not collected.
            if (line == "Indexes" || line == "Top gainers" || line == "Top losers") {
                section = line;
                continue;
            }
            std::smatch m;
            if (!section.empty() && std::regex_match(line, m, row))
                sections[section].push_back(m);
        }
        // Index symbols start with a caret. The page must list them in the order of knownSymbols,
        // since they are compared position by position.
        std::vector<const KnownSymbol*> indexes;
        for (const KnownSymbol& k : knownSymbols())
            if (k.symbol[0] == '^')
                indexes.push_back(&k);
        // A section missing from the page appears here as an empty list and fails on its count,
        // before anything in it is indexed.
        ASSERT_EQ(sections["Indexes"].size(), indexes.size()) << shown;
        for (size_t i = 0; i < indexes.size(); i++) {
            const std::smatch& m = sections["Indexes"][i];
            const Quote q = market->quote(indexes[i]->symbol, kNoon);
            EXPECT_EQ(m[1], indexes[i]->name) << shown;
            EXPECT_EQ(m[2], fixed(*q.last, q.decimals)) << shown;
        }
        ASSERT_EQ(sections["Top gainers"].size(), 3u) << shown;
        ASSERT_EQ(sections["Top losers"].size(), 3u) << shown;
        for (size_t i = 0; i < 3; i++) {
            EXPECT_EQ(sections["Top gainers"][i][4].str()[0], '+') << shown;
            EXPECT_EQ(sections["Top losers"][i][4].str()[0], '-') << shown;
        }
        EXPECT_NE(std::find(page.begin(), page.end(), "Market Summary"), page.end()) << shown;
    }

    // Symbol lookup: the search box with its text, the matches as rows of
    // symbol, name and exchange, and the exchanges with their suffixes.
    {
        const std::vector<std::string> page = Dump(kLookup + "&q=hsbc");
        const std::string shown = Shown(page);
        const std::regex box("^Symbol or name: \\[hsbc +\\] \\[Search\\]$");
        EXPECT_TRUE(std::any_of(page.begin(), page.end(), [&](const std::string& l) {
            return std::regex_match(l, box);
        })) << shown;
        // In page order: the heading, the two matches for hsbc, then two rows of the exchange
        // list. USA Major has no suffix and shows "none".
        const std::regex rows[] = {
            std::regex("^Symbol +Name +Exchange$"),
            std::regex("^HSBA\\.L +HSBC Holdings PLC +United Kingdom \\(\\.L\\)$"),
            std::regex("^0005\\.HK +HSBC Holdings +Hong Kong \\(\\.HK\\)$"),
            std::regex("^USA Major +none$"),
            std::regex("^Canada TSE +\\.TO$"),
        };
        size_t at = 0;
        for (const std::regex& r : rows) {
            // Each search starts at the row found before, so a row that stands too early is not
            // found.
            auto it = std::find_if(page.begin() + long(at), page.end(),
                                   [&](const std::string& l) { return std::regex_match(l, r); });
            ASSERT_NE(it, page.end()) << "a row missing or out of order\n" << shown;
            at = size_t(it - page.begin());
        }
        EXPECT_NE(std::find(page.begin(), page.end(), "Matches for \"hsbc\""), page.end()) << shown;
        // The headings stand over their columns.
        auto header =
            std::find_if(page.begin(), page.end(), [](const std::string& l) { return l.rfind("Symbol ", 0) == 0; });
        ASSERT_NE(header, page.end()) << shown;
        const std::string& first = *(header + 1);
        // The first match is HSBA.L, which does not contain "HSBC", so the search finds the name
        // column and not the symbol.
        EXPECT_EQ(header->find("Name"), first.find("HSBC")) << shown;
        EXPECT_EQ(header->find("Exchange"), first.find("United")) << shown;
    }
}

// ---- the graphical browser

// Added to a page before Chromium prints its DOM: every drawing of the page
// (and of the addresses given) decoded and put in the document, where the
// box of each of its labels is measured, and whether the page's objects
// showed their drawing rather than the text plot.
std::string MeasuringScript(const std::vector<std::string>& extra)
{
    // Builds a list of quoted JavaScript strings. The addresses come from DataAddresses, whose
    // pattern ends at a double quote, so none of them contains one that would break the string.
    std::string list;
    for (const std::string& a : extra)
        list += (list.empty() ? "\"" : ",\"") + a + "\"";
    // The page's own drawings are measured first and the added ones after them, which gives the
    // numbering the test relies on. Results are left as lines of text in a pre element: "drawing",
    // "label" or "broken" with the drawing's number. The "objects" line is added only on the load
    // event, when the embedded objects have been loaded and it is settled whether the drawing or
    // the text plot shows.
    return "<script>\n"
           "(function () {\n"
           "  var out = [];\n"
           "  var objects = Array.prototype.slice.call(document.querySelectorAll('object'));\n"
           "  var addresses = objects.map(function (o) { return o.getAttribute('data'); }).concat([" +
           list +
           "]);\n"
           "  var place = document.createElement('div');\n"
           "  document.body.appendChild(place);\n"
           "  addresses.forEach(function (address, i) {\n"
           "    var text = decodeURIComponent(address.slice(address.indexOf(',') + 1));\n"
           "    var svg = new DOMParser().parseFromString(text, 'image/svg+xml').documentElement;\n"
           "    if (svg.nodeName !== 'svg') { out.push('broken ' + i); return; }\n"
           "    svg = document.importNode(svg, true);\n"
           "    place.appendChild(svg);\n"
           "    var view = svg.viewBox.baseVal;\n"
           "    out.push('drawing ' + i + ' ' + view.width + ' ' + view.height);\n"
           "    Array.prototype.forEach.call(svg.querySelectorAll('text'), function (t) {\n"
           "      var b = t.getBBox();\n"
           "      out.push('label ' + i + ' ' + b.x + ' ' + b.y + ' ' + b.width + ' ' + b.height + ' ' + t.textContent);\n"
           "    });\n"
           "  });\n"
           "  var result = document.createElement('pre');\n"
           "  result.id = 'measured';\n"
           "  document.body.appendChild(result);\n"
           "  result.textContent = out.join('\\n');\n"
           "  window.addEventListener('load', function () {\n"
           "    var shown = objects.map(function (o) {\n"
           "      var r = o.getBoundingClientRect();\n"
           "      return r.width + 'x' + r.height + (o.querySelector('pre').getClientRects().length ? ' plot' : ' drawing');\n"
           "    });\n"
           "    result.textContent += '\\nobjects ' + shown.join(', ');\n"
           "  });\n"
           "})();\n"
           "</script>\n";
}

// The box of one label, in the coordinates of its drawing, with x and y at the upper left corner.
struct Label {
    double x, y, width, height;
    std::string text;
};

// Width and height come from the view box, so they have the same units as the label boxes and can
// be compared with them directly.
struct Drawing {
    std::string what;
    double width = 0, height = 0;
    std::vector<Label> labels;
};

// Returns the embedded SVG addresses in the order they have on the page, still encoded. The text
// plots inside the objects are not touched.
std::vector<std::string> DataAddresses(const std::string& page)
{
    std::vector<std::string> out;
    const std::regex data("data=\"(data:image/svg\\+xml,[^\"]*)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), data); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

// Every label of every chart lies inside its drawing and clear of the
// others, whatever the value range, the dates and the length of the day.
TEST(GraphicalBrowser, ChartLabelsLieInsideTheirDrawings)
{
    const std::string chromium = FindProgram({"chromium", "chromium-browser"});
    if (chromium.empty())
        GTEST_SKIP() << "Chromium is not installed (scripts/setup.sh installs Debian's chromium)";

    // A chart page and the name under which its drawings appear in failure messages.
    struct Page {
        std::string what;
        std::string body;
    };
    std::vector<Page> pages;
    // Produces the page in this process without a running service, which makes it cheap to try
    // many markets and times.
    auto chart = [&](const std::string& what, const Market& market, const std::string& symbol, time_t now) {
        Response r = respond(market, "GET", kChart + symbol, false, now);
        EXPECT_EQ(r.status, 200) << what;
        pages.push_back({what, r.body});
    };
    // The pages are rendered here, so the zone of this process decides where their days begin and
    // end.
    setenv("TZ", "UTC", 1);
    tzset();
    const std::unique_ptr<Market> sim = makeSimMarket(4);
    chart("MSFT", *sim, "MSFT", kNoon);
    chart("Nikkei 225", *sim, "^N225", kNoon);
    chart("MSFT at Christmas, late", *sim, "MSFT", 1735171140);  // 2024-12-25 23:59
    // Twelve hours before noon plus 60 seconds is 00:01, when hardly any of the day has passed.
    chart("MSFT just after midnight", *sim, "MSFT", kNoon - 12 * 3600 + 60);
    // From here on the values are chosen for their labels: very large, far below zero, almost
    // equal, with small fractions or flat. These are the cases in which level labels could grow
    // too wide or fall on each other.
    chart("huge", RampMarket(1.5e12, kNoon, 1e12), "RAMP", kNoon);
    chart("huge below zero", RampMarket(-1.2345e300, kNoon, 1e299), "RAMP", kNoon);
    chart("below zero", RampMarket(-50, kNoon, 20), "RAMP", kNoon);
    chart("tiny range", RampMarket(1.0002, kNoon, 0.0004), "RAMP", kNoon);
    chart("penny", RampMarket(0.5123, kNoon, 0.01, 4), "RAMP", kNoon);
    chart("six figures", RampMarket(123456.78, kNoon, 5000), "RAMP", kNoon);
    chart("flat", RampMarket(42, kNoon, 0), "RAMP", kNoon);
    chart("listed two hours ago", RampMarket(100, kNoon, 12, 2, kNoon - 2 * 3600), "RAMP", kNoon);
    // A day of 25 hours, where the clocks go back.
    if (std::filesystem::exists("/usr/share/zoneinfo/America/New_York")) {
        // The zone applies to this one chart and is put back right after it. tzset is needed each
        // time for the change to take effect.
        setenv("TZ", "America/New_York", 1);
        tzset();
        chart("MSFT on a 25-hour day", *sim, "MSFT", 1730653200);  // 2024-11-03 12:00 EST
        setenv("TZ", "UTC", 1);
        tzset();
    }

    std::vector<std::string> extra;
    // Runs parallel to the drawings: the entry at position i names drawing i, so both must be
    // filled in the same order.
    std::vector<std::string> whats;
    for (size_t i = 0; i < DataAddresses(pages[0].body).size(); i++)
        whats.push_back(pages[0].what + " (the page)");
    // Starts at 1 because the first page is the one that is loaded, and the script finds its
    // drawings there by itself.
    for (size_t i = 1; i < pages.size(); i++) {
        for (const std::string& a : DataAddresses(pages[i].body)) {
            extra.push_back(a);
            whats.push_back(pages[i].what);
        }
    }
    // Two drawings per page, today's and the last days'. A page with one missing would shift the
    // names of the following drawings.
    ASSERT_EQ(whats.size(), 2 * pages.size());

    TempDir dir{"browser"};
    std::string harness = pages[0].body;
    // Placed before the last closing body tag, so the page's objects have already been parsed when
    // the script looks for them.
    harness.insert(harness.rfind("</body>"), MeasuringScript(extra));
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the browser reads it.
    std::ofstream(dir.path() + "/chart.html") << harness;

    std::vector<std::string> args = {chromium,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-dev-shm-usage",
                                     "--user-data-dir=" + dir.path() + "/profile",
                                     "--window-size=1000,800"};
    // Chromium refuses to start as root with its sandbox on.
    if (geteuid() == 0)
        args.push_back("--no-sandbox");
    // Prints the document as it stands after the scripts have run, which is how the measurements
    // get out of the browser.
    args.push_back("--dump-dom");
    args.push_back("file://" + dir.path() + "/chart.html");
    const Ran run = RunProgram(args, {"HOME=" + dir.path()}, 60);
    // A browser that does not start here is a reason to skip, not a failure. The message shows at
    // most the last 2000 characters of its error output.
    if (run.status != 0 || run.out.find("<html") == std::string::npos)
        GTEST_SKIP() << "Chromium cannot run here (status " << run.status
                     << "): " << run.err.substr(run.err.size() > 2000 ? run.err.size() - 2000 : 0);

    const size_t start = run.out.find("<pre id=\"measured\">");
    ASSERT_NE(start, std::string::npos) << "the measuring script left nothing\n" << run.out;
    const size_t end = run.out.find("</pre>", start);
    // 19 is the length of the opening tag searched for above, so the text starts right behind it.
    const std::vector<std::string> lines = Lines(run.out.substr(start + 19, end - start - 19));

    std::vector<Drawing> drawings;
    std::string objects;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "drawing") {
            size_t i;
            Drawing d;
            in >> i >> d.width >> d.height;
            // The numbers must run on without a gap, otherwise the names in whats would be given
            // to the wrong drawings.
            ASSERT_EQ(i, drawings.size());
            d.what = whats.at(i);
            drawings.push_back(d);
        } else if (kind == "label") {
            size_t i;
            Label l;
            in >> i >> l.x >> l.y >> l.width >> l.height;
            // The rest of the line is the label, which may contain spaces; only the blanks in
            // front of it are skipped.
            std::getline(in >> std::ws, l.text);
            ASSERT_LT(i, drawings.size());
            drawings[i].labels.push_back(l);
        } else if (kind == "objects") {
            objects = line;
        } else {
            // Reached by a "broken" line, which the script writes when an address does not decode
            // to an SVG document.
            ADD_FAILURE() << "the browser could not read drawing: " << line;
        }
    }
    ASSERT_EQ(drawings.size(), whats.size()) << run.out.substr(start);
    if (std::getenv("ZEB_SHOW_MEASURES"))
        std::cerr << run.out.substr(start, end - start) << "\n";

    // The page's own charts show as drawings of their full size, the text
    // plots hidden.
    EXPECT_EQ(objects, "objects 228x132 drawing, 228x132 drawing") << run.out.substr(start);

    for (const Drawing& d : drawings) {
        EXPECT_GE(d.labels.size(), 2u) << d.what;  // a level and a tick at least
        for (size_t i = 0; i < d.labels.size(); i++) {
            const Label& l = d.labels[i];
            const std::string at = d.what + ": label \"" + l.text + "\" at " + std::to_string(l.x) + "," +
                                   std::to_string(l.y) + " size " + std::to_string(l.width) + "x" +
                                   std::to_string(l.height);
            // A label without width was not laid out, and the checks of its position would mean
            // nothing.
            EXPECT_GT(l.width, 0) << at;
            EXPECT_GE(l.x, 0) << at;
            EXPECT_GE(l.y, 0) << at;
            EXPECT_LE(l.x + l.width, d.width) << at;
            EXPECT_LE(l.y + l.height, d.height) << at;
            // Compares with the earlier labels only, so each pair is tested once.
            for (size_t j = 0; j < i; j++) {
                const Label& o = d.labels[j];
                // Two boxes are apart when one lies wholly left of, right of, above or below the
                // other. Touching edges are allowed: a label from 0 to 20 and one starting at 20
                // pass.
                const bool apart =
                    l.x + l.width <= o.x || o.x + o.width <= l.x || l.y + l.height <= o.y || o.y + o.height <= l.y;
                EXPECT_TRUE(apart) << at << " overlaps \"" << o.text << "\"";
            }
        }
    }
}

}  // namespace

namespace {

// A fed market as a user has one: a CSV export whose last trade was on
// 12/23 without a time, read on 1/3.
struct FedService {
    // The export is written before the service starts, because the service is given its path. A
    // constructor cannot use the ASSERT macros, so the outcome is kept in started and the tests
    // check it first.
    FedService()
    {
        zebtest::writeFile(dir.path() + "/prices.csv",
                  "Date,Symbol,Name,Open,High,Low,Close,Volume\n"
                  "2024-12-20,MSFT,Microsoft Corp,383.00,386.18,379.00,380.10,100\n"
                  "2024-12-23,MSFT,Microsoft Corp,386.18,389.00,378.00,379.74,200\n");
        // The time is 2025-01-03 16:00 UTC, which the page shows as received 1/3/2025 4:00pm.
        started = service.start({"--port", "0", "--time", "1735920000", "--market-csv", dir.path() + "/prices.csv"});
    }
    // Declared before the service, so it is destroyed after it and the directory object outlives
    // the process that was given the export.
    TempDir dir{"fed"};
    zebtest::QuotedProcess service;
    bool started = false;
};

// The word is taken as a regular expression without regard to case, so "simulat" finds both
// "Simulated" and "simulation".
bool Mentions(const std::string& text, const std::string& word)
{
    return std::regex_search(text, std::regex(word, std::regex::icase));
}

}  // namespace

// The fixture starts its own simulated service as well, but the pages here are taken from the fed
// one.
TEST_F(TextBrowser, FedMarketPagesTellTheTruth)
{
    FedService fed;
    ASSERT_TRUE(fed.started);
    // Like the fixture's Dump, but with the address of the fed service.
    auto dump = [&](const std::string& target) {
        Ran r = RunProgram({w3m, "-dump", "-cols", "80", "-o", "use_proxy=0", fed.service.url() + target},
                           {"HOME=" + home.path(), "LC_ALL=C", "LANG=C"}, 30);
        EXPECT_EQ(r.status, 0) << target << "\n" << r.err;
        return Lines(r.out);
    };
    const std::vector<std::string> chart = dump(kChart + "MSFT");
    const std::vector<std::string> news = dump(kNews + "MSFT");
    // The export names no time of trade and comes from no simulation, so neither page may claim
    // either.
    for (const std::string& shown : {Shown(chart), Shown(news)}) {
        EXPECT_FALSE(Mentions(shown, "simulat")) << shown;
        EXPECT_FALSE(Mentions(shown, "11:59")) << shown;
    }
    const std::string shown = Shown(chart);
    // The day's range is that of the 12/23 row. The 52-week range covers both rows: the lower of
    // 379.00 and 378.00, and the higher of 386.18 and 389.00.
    for (const std::string& line : {std::string("Microsoft Corp (MSFT)"), std::string("12/23/2024"),
                                    "From CSV export " + fed.dir.path() + "/prices.csv, received 1/3/2025 4:00pm",
                                    std::string("No trades today; the last was on 12/23/2024."),
                                    std::string("Day's range   378.00 - 389.00"),
                                    std::string("52-week range 378.00 - 389.00")})
        EXPECT_NE(std::find(chart.begin(), chart.end(), line), chart.end()) << line << "\n" << shown;
    // One plot, of the export's two closes, from the first day to the last.
    std::vector<TextChart> charts = TextCharts(chart);
    // No trades today means no plot for today, so only the one over several days remains.
    ASSERT_EQ(charts.size(), 1u) << shown;
    // High, middle and low of the two closes: the middle is (380.10 + 379.74) / 2 = 379.92.
    EXPECT_EQ(charts[0].levels, (std::vector<std::string>{"380.10", "379.92", "379.74"})) << shown;
    EXPECT_TRUE(std::regex_search(charts[0].ticks, std::regex("^ *12/20 +12/23$"))) << shown;
    EXPECT_NE(std::find(news.begin(), news.end(), "No headlines: quotes fed from your own sources come without news."),
              news.end())
        << Shown(news);
}

TEST(GraphicalBrowser, FedMarketPagesTellTheTruth)
{
    const std::string chromium = FindProgram({"chromium", "chromium-browser"});
    if (chromium.empty())
        GTEST_SKIP() << "Chromium is not installed (scripts/setup.sh installs Debian's chromium)";
    FedService fed;
    ASSERT_TRUE(fed.started);
    TempDir dir{"browser"};
    // Tells whether the browser ran and printed a page. The output is handed over in either case.
    auto text = [&](const std::string& target, std::string& out) {
        std::vector<std::string> args = {chromium, "--headless", "--disable-gpu", "--no-first-run",
                                         "--disable-background-networking", "--disable-component-update",
                                         "--disable-sync", "--disable-dev-shm-usage",
                                         "--no-proxy-server", "--user-data-dir=" + dir.path() + "/profile"};
        if (geteuid() == 0)
            args.push_back("--no-sandbox");
        args.push_back("--dump-dom");
        args.push_back(fed.service.url() + target);
        const Ran run = RunProgram(args, {"HOME=" + dir.path()}, 60);
        out = run.out;
        return run.status == 0 && run.out.find("<html") != std::string::npos;
    };
    std::string chart, news;
    // If the first page cannot be had, the browser is taken as unusable and the test skips. After
    // that it is known to work, so the same trouble with the news page is a failure.
    if (!text(kChart + "MSFT", chart))
        GTEST_SKIP() << "Chromium cannot run here";
    ASSERT_TRUE(text(kNews + "MSFT", news));
    for (const std::string* page : {&chart, &news}) {
        EXPECT_FALSE(Mentions(*page, "simulat")) << *page;
        EXPECT_FALSE(Mentions(*page, "11:59")) << *page;
    }
    EXPECT_NE(chart.find("No trades today; the last was on 12/23/2024."), std::string::npos) << chart;
    EXPECT_NE(chart.find("378.00 - 389.00"), std::string::npos) << chart;
    // The one chart drawn is of the export's two closes.
    const std::vector<std::string> drawings = DataAddresses(chart);
    // Needed before the only drawing is read below.
    ASSERT_EQ(drawings.size(), 1u) << chart;
    // Searched in the address as it is, without decoding, so these digits, points and slashes have
    // to appear in it unescaped.
    for (const char* close : {"380.10", "379.74", "12/20", "12/23"})
        EXPECT_NE(drawings[0].find(close), std::string::npos) << close << "\n" << drawings[0];
    EXPECT_NE(news.find("No headlines"), std::string::npos) << news;
}
