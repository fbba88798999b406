// zeb-data's journals for plain-text accounting, read by the real tools
// from Debian: the lots as purchases that ledger, hledger and beancount
// each take and balance against the cash account; names Zeb keeps freely
// made safe for each tool, the same every time; the quotes as prices the
// tools value the holdings at; a lot without a readable date refused.
#include "run.h"

#include "support/files.h"
#include "support/records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace zebtest;

namespace {

// ZebData holds a path and not a bare name, so RunProgram's execvpe starts that binary directly;
// ledger, hledger and the bean tools are given by bare name and looked up on PATH instead.
const std::string ZebData = std::string(ZEB_TEST_BUILD_DIR) + "/zeb-data";

// Lots of every kind of name: an account with a ":" and a space, one
// beyond ASCII, none; symbols with "-" and "^", one letter long, on an
// exchange with a suffix; a commission of none and of 0.
const std::vector<std::vector<std::u16string>> Lots = {
    {u"IRA", u"MSFT", u"U", u"*", u"*", u"10", u"27.50", u"4.95", u"12/21/26"},
    {u"my ira: 2", u"BRK-A", u"U", u"*", u"*", u"1", u"134542.29", u"*", u"1/2/27"},
    {u"\u00C9pargne", u"RY", u"T", u"*", u"*", u"100", u"95.125", u"9.99", u"3/15/26"},
    {u" ", u"F", u"U", u"*", u"*", u"3", u"12", u"0", u"5/5/99"},
    {u" ", u"^DJI", u"U", u"*", u"*", u"2", u"33000", u"1", u"5/5/05"},
};
// What the lots cost in cash, commissions included.
const char* const Paid = "-210381.73";

// A temporary device that has only the two data files, written by the constructor before zeb-data
// first runs. The tests pass dir.path() to RunProgram as ZEB_DEVICE_DIR, and the journals land in
// the same directory, beside the data.
struct Device {
    TempDir dir{"journal"};
    Device(const std::vector<std::vector<std::u16string>>& lots, const std::u16string& quotes = u"")
    {
        // The byte order mark goes in once, ahead of the first lot; the records that follow carry
        // none of their own.
        std::u16string file = u"\uFEFF";
        for (const auto& lot : lots)
            file += Lot(lot);
        writeFile(dir.path() + kPortfolioFile, utf16le(file));
        // Without quotes from the caller the watch list gets one MSFT row, so it is never empty. A
        // caller's quotes must come without a byte order mark, as it is added here.
        writeFile(dir.path() + kQuoteFile,
                  utf16le(u"\uFEFF" + (quotes.empty() ? Quote(u"MSFT", u"U", u"27.50") : quotes)));
    }
    // zeb-data export of the list into a file, which it returns the path of.
    std::string journal(const std::string& list, const std::vector<std::string>& options, const std::string& name)
    {
        std::string path = dir.path() + "/" + name;
        std::vector<std::string> argv = {ZebData, "export", list, "--output", path};
        argv.insert(argv.end(), options.begin(), options.end());
        Ran r = RunProgram(argv, dir.path());
        // EXPECT and not ASSERT, because ASSERT returns from a void function and this one returns
        // a string. After a failed export the path still goes back to the caller, whose own checks
        // then fail as well.
        EXPECT_EQ(r.code, 0) << r.err;
        return path;
    }
};

// Goes through all four tools without stopping at the first gap, so the skip message lists
// everything to install: with ledger and bean-query absent, missing becomes "ledger, bean-query".
// The caller must pass an empty string, since the result is judged by whether it stayed empty.
bool ToolsThere(std::string& missing)
{
    for (const char* tool : {"ledger", "hledger", "bean-check", "bean-query"})
        if (!OnPath(tool))
            missing += std::string(missing.empty() ? "" : ", ") + tool;
    return missing.empty();
}

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would end
// the helper and the test would go on. It belongs at the top of a test, before any journal is
// made.
#define NEED_TOOLS()                                                                                            \
    do {                                                                                                        \
        std::string missing;                                                                                    \
        if (!ToolsThere(missing))                                                                               \
            GTEST_SKIP() << missing << " not installed (scripts/setup.sh installs ledger, hledger, beancount)"; \
    } while (0)

// A tool's run that must succeed, its output.
std::string Tool(const std::vector<std::string>& argv)
{
    // No device directory is passed, so the tool runs with ZEB_DEVICE_DIR taken out of its
    // environment and depends only on the files named in argv.
    Ran r = RunProgram(argv);
    std::string line;
    for (const std::string& a : argv)
        line += a + " ";
    EXPECT_EQ(r.code, 0) << line << "\n" << r.out << r.err;
    return r.out;
}

// The lines of a tool's table, blanks at their ends dropped.
std::set<std::string> Lines(const std::string& text)
{
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // For "  F " both searches give 2 and the one character "F" is kept; a blank line gives
        // npos and is dropped. As the result is a set, the order of a tool's lines and repeats
        // among them do not matter to the comparisons.
        size_t a = line.find_first_not_of(' '), b = line.find_last_not_of(' ');
        if (a != std::string::npos)
            out.insert(line.substr(a, b - a + 1));
    }
    return out;
}

TEST(ZebDataJournal, LotsArePurchasesThatEachToolBalancesAgainstTheCashAccount)
{
    NEED_TOOLS();
    Device device(Lots);
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> tool;  // FILE stands for the journal
        std::string shows;              // a regular expression over what it prints
    };
    // Paid adds up as 10 x 27.50 + 4.95 = 279.95, 134542.29, 100 x 95.125 + 9.99 = 9522.49, 3 x 12
    // = 36 and 2 x 33000 + 1 = 66001, together 210381.73, negative because cash goes out. The "0*"
    // after it allows trailing zeros, since a price with three decimals can make a tool print the
    // sum as -210381.730. A change to Lots needs a new Paid.
    const Case cases[] = {
        {{"--format", "ledger"},
         {"ledger", "-f", "FILE", "bal", "Assets:Cash", "--flat", "--no-total"},
         std::string(Paid) + "0* USD +Assets:Cash"},
        {{"--format", "ledger"}, {"hledger", "-f", "FILE", "check"}, ""},
        {{"--format", "ledger"},
         {"hledger", "-f", "FILE", "bal", "Assets:Cash", "-N"},
         std::string(Paid) + "0* USD +Assets:Cash"},
        {{"--format", "ledger", "--cash", "Assets:My Bank", "--currency", "EUR"},
         {"ledger", "-f", "FILE", "bal", "Assets:My Bank", "--flat", "--no-total"},
         std::string(Paid) + "0* EUR +Assets:My Bank"},
        {{"--format", "beancount"}, {"bean-check", "FILE"}, ""},
        {{"--format", "beancount"},
         {"bean-query", "FILE", "SELECT sum(position) WHERE account = 'Assets:Cash'"},
         std::string(Paid) + " USD"},
        {{"--format", "beancount", "--cash", "Assets:Bank:Checking", "--currency", "EUR"}, {"bean-check", "FILE"}, ""},
        {{"--format", "beancount", "--cash", "Assets:Bank:Checking", "--currency", "EUR"},
         {"bean-query", "FILE", "SELECT sum(position) WHERE account = 'Assets:Bank:Checking'"},
         std::string(Paid) + " EUR"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string file = device.journal("lots", c.options, "journal" + std::to_string(n++));
        std::vector<std::string> argv;
        // Only an argument that is exactly "FILE" is replaced, so a query text passes through
        // unchanged.
        for (const std::string& a : c.tool)
            argv.push_back(a == "FILE" ? file : a);
        std::string out = Tool(argv);
        // An empty pattern would match any output, so it marks a checker that has to stay silent
        // instead. Tool returns standard output alone; the second run is there to see standard
        // error, where a warning can appear even though the exit status is 0.
        if (c.shows.empty())
            EXPECT_EQ(RunProgram(argv).err, "") << c.tool[0] << " warns:\n" << readFile(file);
        else
            EXPECT_TRUE(std::regex_search(out, std::regex(c.shows))) << c.tool[0] << " " << c.tool.back() << ":\n"
                                                                     << out << "\n"
                                                                     << readFile(file);
    }
}

TEST(ZebDataJournal, NamesAreMadeSafeForEachToolTheSameWayEveryTime)
{
    NEED_TOOLS();
    Device device(Lots);
    std::string ledger = device.journal("lots", {"--format", "ledger"}, "lots.ledger");
    std::string bean = device.journal("lots", {"--format", "beancount"}, "lots.beancount");
    EXPECT_EQ(readFile(device.journal("lots", {"--format", "beancount"}, "again.beancount")), readFile(bean));
    EXPECT_EQ(readFile(device.journal("lots", {"--format", "ledger"}, "again.ledger")), readFile(ledger));

    // Names with "-", "." or "^" come out in quotes and purely alphabetic ones bare. RY on
    // exchange T becomes RY.TO. The sets must be equal, so an extra commodity fails just as a
    // missing one does.
    EXPECT_EQ(Lines(Tool({"ledger", "-f", ledger, "commodities"})),
              (std::set<std::string>{"\"BRK-A\"", "\"RY.TO\"", "\"^DJI\"", "F", "MSFT", "USD"}));
    // The ":" in "my ira: 2" becomes "-", because ledger would read it as the start of a
    // sub-account. The two lots with a blank account are booked on Assets:Zeb itself.
    EXPECT_EQ(Lines(Tool({"ledger", "-f", ledger, "accounts"})),
              (std::set<std::string>{"Assets:Cash", "Assets:Zeb", "Assets:Zeb:IRA", "Assets:Zeb:my ira- 2",
                                     "Assets:Zeb:\u00C9pargne", "Expenses:Commissions"}));
    // Beancount gets other names than ledger does: one-letter F becomes F.USA and ^DJI becomes
    // X_DJI. Membership is tested and not equality, as the query's table also prints a heading and
    // a rule that land in the set.
    std::set<std::string> currencies = Lines(Tool({"bean-query", bean, "SELECT DISTINCT currency"}));
    for (const char* c : {"MSFT", "BRK-A", "RY.TO", "F.USA", "X_DJI", "USD"})
        EXPECT_TRUE(currencies.count(c)) << c << " is not a beancount commodity of the journal";
    std::set<std::string> accounts = Lines(Tool({"bean-query", bean, "SELECT DISTINCT account"}));
    for (const char* a : {"Assets:Zeb", "Assets:Zeb:IRA", "Assets:Zeb:My-ira-2", "Assets:Zeb:\u00C9pargne"})
        EXPECT_TRUE(accounts.count(a)) << a << " is not a beancount account of the journal";
}

TEST(ZebDataJournal, QuotesArePricesTheHoldingsAreValuedAt)
{
    NEED_TOOLS();
    // The fifth field is the trade date and the seventh the last price. The year is written once
    // as 2027 and once as 27, and both must come out as 2027-01-02; IBM has a price that is no
    // number.
    Device device(Lots, Record({u"MSFT", u"U", u"*", u"*", u"1/2/2027", u"*", u"30.00"}) +
                            Record({u"RY", u"T", u"*", u"*", u"1/2/27", u"*", u"96.50"}) +
                            Record({u"IBM", u"U", u"*", u"*", u"1/2/27", u"*", u"N/A"}));
    // Run directly and not through journal(), which checks standard error only by printing it on
    // failure. A quote without a price is left out with a message, and the export still ends with
    // 0.
    Ran left = RunProgram({ZebData, "export", "quotes", "--format", "ledger"}, device.dir.path().c_str());
    EXPECT_EQ(left.code, 0);
    EXPECT_NE(left.err.find("IBM on USA Major has no last price (\"N/A\"): left out"), std::string::npos) << left.err;

    std::string lots = device.journal("lots", {"--format", "ledger"}, "lots.ledger");
    std::string prices = device.journal("quotes", {"--format", "ledger"}, "prices.ledger");
    EXPECT_EQ(readFile(prices), "P 2027-01-02 MSFT 30.00 USD\nP 2027-01-02 \"RY.TO\" 96.50 USD\n");
    // 10 MSFT at 30.00 make 300.00, where the cost was 27.50 a share, so the price file must have
    // been used. The RY check below works the same way: 100 x 96.50 = 9650.00.
    std::string value = Tool({"ledger", "-f", lots, "-f", prices, "bal", "Assets:Zeb:IRA", "-V", "--no-total"});
    EXPECT_TRUE(std::regex_search(value, std::regex("300\\.00*0 USD +Assets:Zeb:IRA"))) << value;
    value = Tool({"hledger", "-f", lots, "-f", prices, "bal", "Assets:Zeb:\u00C9pargne", "-V", "-N"});
    EXPECT_TRUE(std::regex_search(value, std::regex("9650\\.00*0 USD"))) << value;

    std::string bean = device.journal("lots", {"--format", "beancount"}, "lots.beancount");
    std::string beanPrices = device.journal("quotes", {"--format", "beancount"}, "prices.beancount");
    std::string both = device.dir.path() + "/both.beancount";
    // Lots and prices are joined into one file because bean-check and bean-query are given a
    // single file here, while ledger and hledger take several with -f.
    writeFile(both, readFile(bean) + readFile(beanPrices));
    EXPECT_EQ(RunProgram({"bean-check", both}).code, 0) << readFile(both);
    value = Tool({"bean-query", both, "SELECT sum(value(position)) WHERE account = 'Assets:Zeb:IRA'"});
    EXPECT_NE(value.find("300.00 USD"), std::string::npos) << value;
}

// Needs no NEED_TOOLS, as only zeb-data runs. The first lot is good and the second has the bad
// date, so the message has to count to lot 2, and the good lot must not leave a partial journal
// behind.
TEST(ZebDataJournal, ALotWithoutAReadableDateIsRefusedByName)
{
    for (std::u16string date : {u"*", u"13/45/26"}) {
        Device device({Lots[0], {u"IRA", u"IBM", u"U", u"*", u"*", u"5", u"100", u"*", date}});
        // Copies each UTF-16 unit into one char, which holds for these dates because they are
        // plain ASCII.
        std::string told(date.begin(), date.end());
        for (const char* format : {"ledger", "beancount"}) {
            std::string out = device.dir.path() + "/out";
            Ran r = RunProgram({ZebData, "export", "lots", "--format", format, "--output", out}, device.dir.path());
            EXPECT_EQ(r.code, 1) << format << " " << told;
            EXPECT_NE(r.err.find("lot 2 (IBM on USA Major, account \"IRA\"): its date \"" + told + "\" cannot be read"),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
            EXPECT_FALSE(std::filesystem::exists(out)) << format;
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST(ZebDataJournal, OptionsAToolCannotTakeAreUsageErrors)
{
    Device device(Lots);
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // Each text is a fragment looked for anywhere in standard error, not the whole message. The
    // cases end with 2, the status of a wrong command line, where unusable data in the lots ends
    // with 1.
    const Case cases[] = {
        {{"--format", "beancount", "--cash", "Cash"}, "--cash \"Cash\" cannot be used"},
        {{"--format", "beancount", "--cash", "Assets:my bank"}, "each part of a beancount account"},
        {{"--format", "beancount", "--cash", "Money:Cash"}, "starts with Assets, Liabilities"},
        {{"--format", "ledger", "--cash", "Assets:A  B"}, "two spaces or a tab"},
        {{"--format", "ledger", "--currency", "usd"}, "--currency \"usd\" is no currency"},
        {{"--format", "beancount", "--currency", "$"}, "--currency \"$\" is no currency"},
        {{"--format", "csv", "--cash", "Assets:Bank"}, "--cash and --currency are for --format ledger or beancount"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {ZebData, "export", "lots"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Ran r = RunProgram(argv, device.dir.path());
        EXPECT_EQ(r.code, 2) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
