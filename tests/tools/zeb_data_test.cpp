// The real zeb-data on real temporary devices: an export imported again
// gives the same data files byte for byte; bad input is refused with where
// and why and leaves every file as it was; an import is refused while zeb
// runs, and the real zeb started afterwards shows what was imported.
#include "support/driver.h"
#include "support/fixtures.h"
#include "support/scripted_server.h"

#include "exchanges/exchanges.h"
#include "sha256.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <random>
#include <thread>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zebtest;
namespace fs = std::filesystem;

namespace {

// code stays -1 when the process could not be started or waited for, or was ended by a signal; 127
// means the exec itself failed. Both streams are kept whole, so that a test can check that nothing
// was printed as well as what was.
struct Outcome {
    int code = -1;
    std::string out, err;
};

// Starts zeb-data on the device, its standard input from the file in,
// its output into out and err; extra holds more NAME=VALUE.
pid_t SpawnZebData(const std::string& deviceDir, const std::vector<std::string>& args, const std::string& in,
                   const std::string& out, const std::string& err, const std::vector<std::string>& extra = {})
{
    std::string exe = buildDir() + "/zeb-data";
    // The caller's entries and the device directory go in first, then whatever the environment has
    // under other names. With two entries of one name, which of them the program sees would be
    // left to its lookup.
    std::vector<std::string> env = extra;
    env.push_back("ZEB_DEVICE_DIR=" + deviceDir);
    // One of the given names stands in for the environment's.
    auto given = [&](const std::string& entry) {
        // Compares up to and including the "=", so a name that merely begins another does not
        // count: "ZEB=" is not "ZEB_DEVICE_DIR=".
        for (const std::string& e : env)
            if (entry.compare(0, entry.find('=') + 1, e, 0, e.find('=') + 1) == 0)
                return true;
        return false;
    };
    for (char** e = environ; *e; e++)
        if (!given(*e))
            env.emplace_back(*e);
    // The child's pointer arrays point into strings built before the fork, of which it has its own
    // copy until execve replaces the process. The caller gets the pid and must wait for it; it is
    // -1 when fork failed.
    pid_t pid = fork();
    if (pid == 0) {
        int inFd = open(in.c_str(), O_RDONLY);
        int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(exe.c_str(), argv.data(), envp.data());
        // Reached only when execve failed. _exit ends the child without running the test program's
        // exit handlers or flushing output buffers it inherited, which would otherwise print
        // twice.
        _exit(127);
    }
    return pid;
}

// Runs zeb-data on the device with the given standard input.
Outcome ZebData(const std::string& deviceDir, const std::vector<std::string>& args, const std::string& input = "")
{
    // Input and output go through files and not pipes, so a long export cannot block on a full
    // pipe while this process waits for it. The output is read after waitpid, when nothing more
    // can be written to it.
    TempDir io;
    writeFile(io.path() + "/in", input);
    pid_t pid = SpawnZebData(deviceDir, args, io.path() + "/in", io.path() + "/out", io.path() + "/err");
    Outcome r;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        ADD_FAILURE() << "cannot run zeb-data";
        return r;
    }
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(io.path() + "/out");
    r.err = readFile(io.path() + "/err");
    return r;
}

// Every file of a device but the locks, which any open leaves behind.
std::map<std::string, std::string> DeviceFiles(const std::string& deviceDir)
{
    // Keyed by the path relative to the device, so two snapshots taken at different times compare
    // with == by names and contents together. The directory must exist, or the iterator throws.
    // Directories and FIFOs are not regular files and do not appear.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(deviceDir)) {
        std::string name = e.path().filename().string();
        if (e.is_regular_file() && !(name.size() > 5 && name.substr(name.size() - 5) == ".lock"))
            files[fs::relative(e.path(), deviceDir).string()] = readFile(e.path().string());
    }
    return files;
}

// Byte for byte, or where the first difference lies.
testing::AssertionResult SameBytes(const std::string& got, const std::string& want)
{
    if (got == want)
        return testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        at++;
    // Shows from about 40 bytes before the difference, rounded down to an even offset so that no
    // UTF-16 unit is cut in two: a difference at byte 101 gives 61, then 60. When one text is the
    // start of the other, the difference lies at the end of the shorter.
    size_t from = at < 40 ? 0 : (at - 40) & ~size_t(1);
    return testing::AssertionFailure() << got.size() << " bytes, not " << want.size() << "; they differ at byte " << at
                                       << ":\n  got  ..." << fromUtf16le(got.substr(from, 120)) << "\n  want ..."
                                       << fromUtf16le(want.substr(from, 120));
}

std::string Names(const std::map<std::string, std::string>& files)
{
    std::string s;
    for (const auto& [name, bytes] : files)
        s += name + " (" + std::to_string(bytes.size()) + " bytes) ";
    return s;
}

std::string Padded(int n, int width)
{
    std::string s = std::to_string(n);
    // Padded(7, 5) is "00007". The number must not have more digits than width: the subtraction is
    // unsigned and would wrap to a huge count, for which std::string throws.
    return std::string(size_t(width) - s.size(), '0') + s;
}

// Widens char by char, so it is right for ASCII only; letters beyond it are written as u""
// literals in this file.
std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A full watch list: 200 rows on every exchange in turn, every field of
// most rows as long as its width allows, "*" in many fields of every third
// row, names with commas, quotes, spaces at their ends and letters beyond
// ASCII.
std::u16string FullQuoteFile()
{
    std::u16string file = u"\uFEFF";
    for (int row = 0; row < 200; row++) {
        // Both forms are nine characters, such as "Q00007-^A". FullLotFile builds its symbols by
        // the same rule, and the two must stay in step for its lots to be on this watch list.
        std::u16string symbol = row == 0 ? u"^DJI-ABCD" : u"Q" + U16(Padded(row, 5)) + u"-^A";
        std::u16string exchange = ExchangeTable[row % EXCHANGE_COUNT].Code;
        bool sparse = row % 3 == 1;
        // Applied to part of the fields only. EPS, last price and volume carry the row number and
        // are filled in sparse rows too, so that no two rows are alike and a swapped or lost row
        // shows.
        auto value = [&](const std::string& text) { return sparse ? u"*" : U16(text); };
        // The first and third names are exactly 19 characters, the width of the field, and need
        // CSV quoting for their commas and quotes. The second has blanks at its ends, which an
        // import must not trim.
        std::u16string name = row % 4 == 0   ? u"Smith, \"Jo\" & Co. 1"
                              : row % 4 == 1 ? u" spaced name "
                              : row % 4 == 2 ? u"Soci\u00E9t\u00E9 \u65E5\u672C, \"\u00C9tage\""
                                             : u"*";
        // In the order of the data file, which is also that of the export's header: symbol,
        // exchange, previous close and so on, with the company name as the nineteenth and last.
        std::vector<std::u16string> fields = {
            symbol,
            exchange,
            value("123456.78"),
            U16("-" + Padded(row, 8)),
            value("12/21/2026"),
            value("123456789"),
            U16("99999" + Padded(row, 3) + "9"),
            value("+12345.67"),
            value("+1234.56%"),
            U16("1234567890" + Padded(row, 4)),
            value("1234567890.12B"),
            value("4:05:00pm"),
            row % 2 ? u"RESERVED1" : u"*",
            value("123456.78"),
            value("123456.78"),
            value("123456.78"),
            value("123456.78"),
            value("12345678901234"),
            name,
        };
        file += Record(fields);
    }
    return file;
}

// 200 lots of the full watch list's symbols, every field as long as it may
// be, "*" where a lot has no value yet.
std::u16string FullLotFile()
{
    std::u16string file = u"\uFEFF";
    for (int lot = 0; lot < 200; lot++) {
        // 7 and 200 have no common factor, so lot * 7 % 200 would reach each row once. Every tenth
        // lot takes its predecessor's row instead: lot 9 gets 56, as lot 8 did, and not 63. That
        // puts two lots on some symbols and leaves others without a lot.
        int row = lot * 7 % 200;  // not in watch-list order, some symbols twice
        if (lot % 10 == 9)
            row = (lot - 1) * 7 % 200;
        std::u16string symbol = row == 0 ? u"^DJI-ABCD" : u"Q" + U16(Padded(row, 5)) + u"-^A";
        // 'Jo"s IRA1' fills the nine characters of the account and has a quote to escape. A price
        // such as "1.2.3" or " 12.5 " is stored text like any other here, and has to return from a
        // round trip exactly as written.
        std::vector<std::u16string> fields = {
            lot % 5 == 0 ? u" " : u"Jo\"s IRA" + U16(std::to_string(lot % 10)),
            symbol,
            ExchangeTable[row % EXCHANGE_COUNT].Code,
            lot % 2 ? u"*" : u"999999.99",
            lot % 2 ? u"*" : u"+12345.67",
            U16("123456" + Padded(lot, 3)),
            lot % 3 ? u"1.2.3" : u" 12.5 ",
            lot % 4 ? u"9.99" : u"999999.99",
            lot % 6 ? u"12/21/26" : u"1/2/06",
        };
        file += Lot(fields);
    }
    return file;
}

// A device with the given data files and no zeb ever started on it.
struct FileDevice {
    TempDir dir;
    FileDevice(const std::u16string& quotes, const std::u16string& lots)
    {
        // Only the two data files are written and no registry, unlike on a StartedDevice. Empty
        // text leaves a file that exists and is empty, which is not the same as a missing one.
        writeFile(path(kQuoteFile), utf16le(quotes));
        writeFile(path(kPortfolioFile), utf16le(lots));
    }
    std::string path(const char* devicePath) const { return dir.path() + devicePath; }
};

TEST(ZebData, ExportThenImportWithReplaceGivesTheSameFiles)
{
    FileDevice device(FullQuoteFile(), FullLotFile());
    // Read back before zeb-data runs for the first time; these bytes are what both round trips are
    // measured against.
    const std::string quotes = readFile(device.path(kQuoteFile));
    const std::string lots = readFile(device.path(kPortfolioFile));

    Outcome exported = ZebData(device.dir.path(), {"export", "quotes"});
    ASSERT_EQ(exported.code, 0) << exported.err;
    std::string csv = exported.out;
    // rfind with position 0 looks at the start only, so this checks that the output begins with
    // the header. The order of the columns matters, as the import treats a file with exactly this
    // header differently from one a person made.
    EXPECT_EQ(csv.rfind("Symbol,Exchange,PrevClose,EPS,LastTrdDate,PER,LastPrice,Change,PctChange,Volume,MarketCap,"
                        "LastTrdTime,Reserved,HighPrice,LowPrice,YearHigh,YearLow,SharesOut,CoName\r\n",
                        0),
              0u);
    // Row 0 traced through: "*" becomes an empty cell, the name is quoted with its inner quotes
    // doubled, and "+1234.56%" gets a leading "'" while "+12345.67", a plain number, does not.
    EXPECT_NE(csv.find("\r\n^DJI-ABCD,U,123456.78,-00000000,12/21/2026,123456789,999990009,+12345.67,'+1234.56%,"
                       "12345678900000,1234567890.12B,4:05:00pm,,123456.78,123456.78,123456.78,123456.78,"
                       "12345678901234,\"Smith, \"\"Jo\"\" & Co. 1\"\r\n"),
              std::string::npos)
        << "fields as stored, \"*\" as empty, the name in quotes";
    EXPECT_NE(csv.find(",\" spaced name \"\r\n"), std::string::npos);

    // "-" makes zeb-data read standard input. --replace is needed because each of these symbols is
    // on the watch list already and would be refused as a duplicate.
    Outcome imported = ZebData(device.dir.path(), {"import", "quotes", "-", "--replace"}, csv);
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_TRUE(SameBytes(readFile(device.path(kQuoteFile)), quotes));

    // Through a file this time.
    std::string lotCsv = device.dir.path() + "/../" + fs::path(device.dir.path()).filename().string() + "-lots.csv";
    Outcome lotExport = ZebData(device.dir.path(), {"export", "lots", "--output", lotCsv});
    ASSERT_EQ(lotExport.code, 0) << lotExport.err;
    EXPECT_EQ(lotExport.out, "");
    std::string lotText = readFile(lotCsv);
    EXPECT_NE(lotText.find("\r\n\" \",^DJI-ABCD,U,999999.99,+12345.67,123456000,\" 12.5 \",999999.99,1/2/06\r\n"),
              std::string::npos)
        << lotText.substr(0, 300);
    EXPECT_NE(lotText.find("\r\n\"Jo\"\"s IRA1\",Q00007-^A,"), std::string::npos);
    Outcome lotImport = ZebData(device.dir.path(), {"import", "lots", lotCsv, "--replace"});
    // Removed before the result is asserted, as a failed ASSERT leaves the test at once and the
    // file lies beside the temporary directory, not in it.
    fs::remove(lotCsv);
    ASSERT_EQ(lotImport.code, 0) << lotImport.err;
    EXPECT_TRUE(SameBytes(readFile(device.path(kPortfolioFile)), lots));
    // An import of lots may add symbols to the watch list. Here there is nothing to add, so the
    // quotes must not change by a byte.
    EXPECT_TRUE(SameBytes(readFile(device.path(kQuoteFile)), quotes))
        << "every lot's symbol is on the watch list already";
}

TEST(ZebData, JsonExportHasNullForMissingValues)
{
    FileDevice device(u"\uFEFF" + Quote(u"MSFT", u"U", u"12.5") +
                          Record({u"BRK-B", u"T", u"*", u"*", u"*", u"*", u"*", u"*", u"*", u"*", u"*", u"*", u"*",
                                  u"*", u"*", u"*", u"*", u"*", u"Say \"hi\", \\ \u00E9"}),
                      u"");
    Outcome r = ZebData(device.dir.path(), {"export", "quotes", "--format", "json"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The four columns between Exchange and LastPrice, null in both rows of the expected text.
    std::string nulls;
    for (const char* c : {"PrevClose", "EPS", "LastTrdDate", "PER"})
        nulls += std::string("\"") + c + "\": null, ";
    // The whole output is compared, so the order of keys, the spacing and the final newline count
    // too. Numbers stay strings as stored, and the name shows the escaping: quotes and backslash
    // escaped, the accented letter as plain UTF-8.
    EXPECT_EQ(r.out, "[\n  {\"Symbol\": \"MSFT\", \"Exchange\": \"U\", " + nulls +
                         "\"LastPrice\": \"12.5\", \"Change\": null, \"PctChange\": null, \"Volume\": null, "
                         "\"MarketCap\": null, \"LastTrdTime\": null, \"Reserved\": null, \"HighPrice\": null, "
                         "\"LowPrice\": null, \"YearHigh\": null, \"YearLow\": null, \"SharesOut\": null, \"CoName\": "
                         "null},\n  {\"Symbol\": \"BRK-B\", \"Exchange\": \"T\", " +
                         nulls +
                         "\"LastPrice\": null, \"Change\": null, \"PctChange\": null, \"Volume\": null, "
                         "\"MarketCap\": null, \"LastTrdTime\": null, \"Reserved\": null, \"HighPrice\": null, "
                         "\"LowPrice\": null, \"YearHigh\": null, \"YearLow\": null, \"SharesOut\": null, \"CoName\": "
                         "\"Say \\\"hi\\\", \\\\ \xC3\xA9\"}\n]\n");
    // Also checks the option written as one argument with "=". An empty lots file gives an empty
    // array and not an error.
    Outcome empty = ZebData(device.dir.path(), {"export", "lots", "--format=json"});
    EXPECT_EQ(empty.code, 0) << empty.err;
    EXPECT_EQ(empty.out, "[]\n");
}

std::string Lots(int count, int first = 0)
{
    std::string csv = "Symbol,Exchange,NbrShares,PricePerShare\n";
    for (int i = first; i < first + count; i++)
        csv += "MSFT,U," + std::to_string(i + 1) + ",10\n";
    return csv;
}

std::string Quotes(int count)
{
    std::string csv = "Symbol,Exchange\n";
    for (int i = 0; i < count; i++)
        csv += "N" + std::to_string(i) + ",U\n";
    return csv;
}

// told must have at least one entry: the first has to stand right after "zeb-data: " at the start
// of standard error, while the others may be anywhere in it.
struct BadInput {
    const char* label;
    const char* list;
    std::string csv;
    std::vector<std::string> told;  // each in the messages, the first naming where
    bool replace = false;
};

TEST(ZebData, BadInputIsRefusedWithWhereAndLeavesEveryFile)
{
    // Two symbols and one lot already, and the registry of a started device.
    StartedDevice device;
    writeFile(device.path(kQuoteFile), utf16le(u"\uFEFF" + Quote(u"MSFT", u"U") + Quote(u"IBM", u"U")));
    writeFile(device.path(kPortfolioFile), utf16le(u"\uFEFF"
                                                   u"IRA,MSFT,U,*,*,10,10,5,12/1/06#"));
    // Seven columns, not the nine of an export, so the rows are checked as those of a file a
    // person made. An export's own rows are treated more leniently, and a bad date, for one, would
    // be kept with a warning.
    const std::string header = "Account,Symbol,Exchange,NbrShares,PricePerShare,Commission,TxDate\n";
    const BadInput cases[] = {
        {"a missing column",
         "lots",
         "Symbol,Exchange,PricePerShare\nIBM,U,10\n",
         {"bad.csv:1: missing column \"NbrShares\""}},
        {"a column named twice",
         "quotes",
         "Symbol,Exchange,Symbol\nA,U,B\n",
         {"bad.csv:1: column \"Symbol\" is named twice"}},
        {"a non-number in shares",
         "lots",
         header + "IRA,IBM,U,10,10,1,1/2/26\nIRA,IBM,U,12a,10,1,1/2/26\n",
         {"bad.csv:3: column \"NbrShares\": \"12a\" is not a number of shares"}},
        {"a date Zeb cannot read, too long to keep",
         "lots",
         header + "IRA,IBM,U,10,10,1,Dec 21 2026\n",
         {"bad.csv:2: column \"TxDate\": \"Dec 21 2026\" is not a date Zeb can read"}},
        {"a year Zeb would read as another",
         "lots",
         header + "IRA,IBM,U,10,10,1,2031-01-02\n",
         {"bad.csv:2: column \"TxDate\"", "1930 to 2029"}},
        {"201 lots", "lots", Lots(201), {"bad.csv:202: Maximum Portfolio size exceeded."}, true},
        {"a 201st lot after the one there", "lots", Lots(200), {"bad.csv:201: Maximum Portfolio size exceeded."}},
        {"a 201st symbol", "quotes", Quotes(199), {"bad.csv:200: the watch list holds at most 200 symbols"}},
        {"a bad exchange code",
         "lots",
         header + "IRA,IBM,Q,10,10,1,1/2/26\n",
         {"bad.csv:2: column \"Exchange\": \"Q\" is no exchange code"}},
        {"a field too wide",
         "lots",
         header + "RetirementA,IBM,U,10,10,1,1/2/26\n",
         {"bad.csv:2: column \"Account\": \"RetirementA\" is 11 characters long; the field holds 9"}},
        {"a name too wide",
         "quotes",
         "Symbol,Exchange,CoName\nGE,U,\"General Electric, Inc\"\n",
         {"bad.csv:2: column \"CoName\"", "21 characters long; the field holds 19"},
         true},
        {"a file that is not UTF-8",
         "lots",
         header + "Soci\xE9t\xE9,IBM,U,10,10,1,1/2/26\n",
         {"bad.csv:2:5: the file is not UTF-8"}},
        {"a data file given as CSV",
         "quotes",
         utf16le(u"\uFEFF" + Quote(u"A", u"U")),
         {"bad.csv:1:1: the file is UTF-16"},
         true},
        {"an empty file", "lots", "", {"bad.csv: the file is empty"}, true},
        {"only blank lines", "quotes", "\n\r\n\n", {"bad.csv: the file is empty"}},
        {"a quote never closed", "quotes", "Symbol,Exchange,CoName\nGE,U,\"General\n", {"bad.csv:2:6: the quote"}},
        {"a row short of fields", "lots", header + "IRA,IBM,U,10\n", {"bad.csv:2: 4 fields, but the header names 7"}},
        {"a comma in the account",
         "lots",
         header + "\"I,RA\",IBM,U,10,10,1,1/2/26\n",
         {"bad.csv:2: column \"Account\": \"I,RA\": The Account name cannot contain ','"}},
        {"an amount out of range",
         "lots",
         header + "IRA,IBM,U,10,1000000,1,1/2/26\n",
         {"bad.csv:2: column \"PricePerShare\": \"1000000\": Invalid dollar amount entered"}},
        {"a forbidden symbol character",
         "lots",
         header + "IRA,AB$,U,10,10,1,1/2/26\n",
         {"bad.csv:2: column \"Symbol\": \"AB$\": The Stock symbol may only contain alphanumerics and '^-'"}},
        {"a symbol on the list already",
         "quotes",
         "Symbol,Exchange\nGE,U\nmsft,U\n",
         {"bad.csv:3: MSFT on exchange U is on the watch list already"}},
        {"a symbol twice",
         "quotes",
         "Symbol,Exchange\nGE,U\nGE,T\nge,U\n",
         {"bad.csv:4: GE on exchange U is on line 2 already"},
         true},
        {"a record separator in the field read up to it",
         "quotes",
         "Symbol,Exchange,CoName\nGE,U,1#2\n",
         {"bad.csv:2: column \"CoName\": \"1#2\" holds a \"#\""}},
        {"several problems, each told",
         "lots",
         header + "IRA,IBM,U,x,10,1,1/2/26\nIRA,,U,1,10,1,1/2/26\n",
         {"bad.csv:2: column \"NbrShares\"", "bad.csv:3: column \"Symbol\": A Stock symbol must be entered"}},
    };
    // Taken before bad.csv exists, so bad.csv has to be erased from each later snapshot. One
    // snapshot serves all cases, because none may change anything.
    const auto before = DeviceFiles(device.dir.path());
    // Makes sure the snapshot includes the settings; without them the comparisons could not show
    // that an import had touched them.
    ASSERT_EQ(before.count("Windows/registry"), 1u);
    // The working directory belongs to the whole process. It is put back after the loop so that
    // later tests do not run inside this device.
    const std::string cwd = fs::current_path().string();
    // From the device directory the input's name is short.
    fs::current_path(device.dir.path());
    for (const BadInput& c : cases) {
        writeFile(device.dir.path() + "/bad.csv", c.csv);
        std::vector<std::string> args = {"import", c.list, "bad.csv"};
        if (c.replace)
            args.push_back("--replace");
        Outcome r = ZebData(device.dir.path(), args);
        EXPECT_EQ(r.code, 1) << c.label << ": " << r.err;
        // The message has to begin with the place, such as "zeb-data: bad.csv:3:", and not with a
        // general sentence; the loop below then looks for each further fragment.
        EXPECT_EQ(r.err.rfind("zeb-data: " + c.told[0], 0), 0u) << c.label << ":\n" << r.err;
        for (const std::string& told : c.told)
            EXPECT_NE(r.err.find(told), std::string::npos) << c.label << ":\n" << r.err;
        EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << c.label << ":\n" << r.err;
        EXPECT_EQ(r.out, "") << c.label;
        auto after = DeviceFiles(device.dir.path());
        after.erase("bad.csv");
        EXPECT_TRUE(after == before) << c.label << ": " << Names(before) << "became " << Names(after);
    }
    fs::current_path(cwd);

    // A directory can be opened but not read, so this failure comes from the read and must still
    // name the path. The next case is an export aimed at the watch list's own file, which would
    // overwrite the data.
    Outcome folder = ZebData(device.dir.path(), {"import", "lots", device.dir.path()});
    EXPECT_EQ(folder.code, 1);
    EXPECT_NE(folder.err.find("zeb-data: cannot read " + device.dir.path() + ": Is a directory"), std::string::npos)
        << folder.err;
    Outcome over = ZebData(device.dir.path(), {"export", "lots", "--output", device.path(kQuoteFile)});
    EXPECT_EQ(over.code, 1);
    EXPECT_NE(over.err.find("--output names the data file"), std::string::npos) << over.err;
    auto after = DeviceFiles(device.dir.path());
    after.erase("bad.csv");
    EXPECT_TRUE(after == before);
}

// As Insert does: the lot is added, the watch list cannot take its symbol,
// and the user is told so.
TEST(ZebData, ALotBeyondAFullWatchListIsAddedWithInsertsWarning)
{
    FileDevice device(FullQuoteFile(), u"");
    const std::string quotes = readFile(device.path(kQuoteFile));
    // One lot is on a symbol the full list has and one on NEW, which it has no room for. Both lots
    // must be added, with a warning for NEW alone.
    Outcome r = ZebData(device.dir.path(), {"import", "lots", "-"},
                        "Symbol,Exchange,NbrShares,PricePerShare\n^DJI-ABCD,U,1,1\nNEW,U,2,3\n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("zeb-data: standard input:3: The watch list is full: no more symbols can be added. (NEW on "
                         "exchange U)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("not on the watch list (NEW on exchange U)"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Added 2 lots to"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("to the watch list"), std::string::npos) << r.out;
    // Columns the CSV does not name are stored as "*", and a missing account as a single blank.
    // The lots file was empty before, so the byte order mark must have been added as well.
    EXPECT_EQ(fromUtf16le(readFile(device.path(kPortfolioFile))),
              "\uFEFF"
              " ,^DJI-ABCD,U,*,*,1,1,*,*# ,NEW,U,*,*,2,3,*,*#");
    EXPECT_TRUE(SameBytes(readFile(device.path(kQuoteFile)), quotes));
}

// The lots Zeb keeps (an account with a "#" typed into Insert, a lot on a
// symbol a full watch list could not take, one on a symbol the user took
// off the watch list, dates the date control did not write) and fields a
// spreadsheet would run: exported and imported again with --replace, both
// files are as they were, byte for byte.
TEST(ZebData, WhatZebKeepsComesBackByteForByte)
{
    // The parameters are the cells that can look like a formula; the rest is the same in each row.
    // The signed -0.50 and +1.25 check that plain numbers are exported without a guard.
    auto fields = [](std::u16string symbol, std::u16string per, std::u16string change, std::u16string name) {
        return Record({symbol, u"U", u"-0.50", u"+1.25", u"*", per, u"12", change, u"+1.2%", u"*", u"*", u"*", u"*",
                       u"*", u"*", u"*", u"*", u"*", name});
    };
    std::u16string quotes = u"\uFEFF" + fields(u"AAB", u"1#2", u"+0.5", u"=HYPERLINK(\"x\",\"y\")") +
                            fields(u"AAC", u"-", u"-0.25", u"@SUM(A1)") + fields(u"AAD", u"'x", u"*", u"'quoted") +
                            fields(u"AAE", u"*", u"*", u"\tTabbed, and \"so\"");
    // Starts at 4 because four rows are there already, which brings the list to exactly 200. One
    // row fewer and Insert below would find room for NEW, and no box would appear.
    for (int i = 4; i < 200; i++)
        quotes += Quote(u"Q" + U16(Padded(i, 5)), u"U", u"1.00");
    std::u16string lots = u"\uFEFF" + Lot({u"=IRA", u"AAB", u"U", u"12", u"+0.5", u"10", u"10.35", u"0", u"01/02/26"}) +
                          Lot({u"-IRA", u"OFF", u"U", u"7", u"*", u"1", u"1", u"*", u"*"}) +
                          Lot({u"@IRA", u"AAC", u"U", u"*", u"-0.25", u"1", u"1", u"1", u"13/45/26"}) +
                          Lot({u"'IRA", u"AAD", u"U", u"*", u"*", u"1", u"1", u"1", u"12-21-26"});
    StartedDevice device;
    writeFile(device.path(kQuoteFile), utf16le(quotes));
    writeFile(device.path(kPortfolioFile), utf16le(lots));
    {
        // Insert of a lot on a symbol the full watch list cannot take, in
        // an account "I#A".
        Zeb z(device.options());
        z.command(40047);
        z.type("new");
        z.key("Tab Tab");
        z.type("5");
        z.key("Tab");
        z.type("2.5");
        z.key("Tab Tab Tab");
        z.type("I#A");
        // The answer is given ahead of the Enter that brings up the box, so that it is ready when
        // the box asks.
        z.answer({"ok"});
        z.key("Enter");
        ASSERT_EQ(z.boxes().size(), 1u);
        EXPECT_EQ(z.boxes()[0].text, "The watch list is full: no more symbols can be added.");
        Quit(z);
    }
    // Read only after zeb has quit, so the bytes include what Insert saved. They, and not the
    // texts above, are what the round trips must give back.
    const std::string quoteBytes = readFile(device.path(kQuoteFile));
    const std::string lotBytes = readFile(device.path(kPortfolioFile));
    // Proves that the lot with "#" in its account and with a symbol off the list is really in the
    // file; otherwise the round trip would pass without having met the case. ASSERT, because the
    // rest depends on it.
    ASSERT_NE(fromUtf16le(lotBytes).find("#I#A,NEW,U,0,*,5,2.5,0,12/21/26#"), std::string::npos)
        << fromUtf16le(lotBytes);

    // Both lists are exported before either is imported, so each import works from the state zeb
    // left and not from a result of the other.
    Outcome q = ZebData(device.dir.path(), {"export", "quotes"});
    Outcome l = ZebData(device.dir.path(), {"export", "lots"});
    ASSERT_EQ(q.code, 0) << q.err;
    ASSERT_EQ(l.code, 0) << l.err;
    // Formulas guarded, plain numbers as they are.
    EXPECT_NE(q.out.find("\r\nAAB,U,-0.50,+1.25,,1#2,12,+0.5,'+1.2%,,,,,,,,,,\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\"\r\n"),
              std::string::npos)
        << q.out.substr(0, 600);
    // A lone "-" is no number and is guarded, while -0.25 in the same row is not.
    EXPECT_NE(q.out.find("\r\nAAC,U,-0.50,+1.25,,'-,12,-0.25,'+1.2%,,,,,,,,,,'@SUM(A1)\r\n"), std::string::npos);
    // A value that starts with "'" gets a second one. Without it an import could not tell a stored
    // quote from a guard, and "'x" would come back as "x".
    EXPECT_NE(q.out.find(",''x,"), std::string::npos);
    EXPECT_NE(q.out.find(",''quoted\r\n"), std::string::npos);
    EXPECT_NE(q.out.find(",\"'\tTabbed, and \"\"so\"\"\"\r\n"), std::string::npos);
    EXPECT_NE(l.out.find("\r\n'=IRA,AAB,U,12,+0.5,10,10.35,0,01/02/26\r\n'-IRA,OFF,U,7,,1,1,,\r\n'@IRA,"),
              std::string::npos)
        << l.out;
    EXPECT_NE(l.out.find("\r\n''IRA,AAD,"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("\r\nI#A,NEW,U,0,,5,2.5,0,12/21/26\r\n"), std::string::npos) << l.out;
    Outcome json = ZebData(device.dir.path(), {"export", "quotes", "--format", "json"});
    EXPECT_NE(json.out.find("\"CoName\": \"=HYPERLINK(\\\"x\\\",\\\"y\\\")\"}"), std::string::npos)
        << "JSON runs nothing: no guard";

    // The user took OFF off the watch list, and a full list could not take
    // NEW: importing both lists again brings neither onto it.
    Outcome qi = ZebData(device.dir.path(), {"import", "quotes", "-", "--replace"}, q.out);
    // Quotes first, then lots. Each import is a chance to bring OFF or NEW onto the list by
    // mistake, and the byte comparisons after both would show it.
    ASSERT_EQ(qi.code, 0) << qi.err;
    EXPECT_NE(qi.err.find("lots of 2 symbols not on the watch list (OFF on exchange U, NEW on exchange U)"),
              std::string::npos)
        << qi.err;
    Outcome li = ZebData(device.dir.path(), {"import", "lots", "-", "--replace"}, l.out);
    ASSERT_EQ(li.code, 0) << li.err;
    // In a file with the export's own columns an unreadable date is reported and kept, and the
    // status stays 0. The same date in a person's file is refused when it is too long to keep, as
    // the bad-input test shows.
    EXPECT_NE(li.err.find("column \"TxDate\": \"13/45/26\" is not a date Zeb can read; it is kept as it is"),
              std::string::npos)
        << li.err;
    EXPECT_NE(li.err.find("\"12-21-26\" is not a date"), std::string::npos) << li.err;
    EXPECT_NE(li.err.find("not on the watch list (OFF on exchange U, NEW on exchange U)"), std::string::npos) << li.err;
    EXPECT_TRUE(SameBytes(readFile(device.path(kQuoteFile)), quoteBytes));
    EXPECT_TRUE(SameBytes(readFile(device.path(kPortfolioFile)), lotBytes));

    // Imported without --replace, as Insert adds them: OFF joins the
    // watch list once there is room.
    writeFile(device.path(kQuoteFile), utf16le(u"\uFEFF" + Quote(u"AAB", u"U")));
    // The list now holds AAB alone, so there is room. --replace is left out on purpose: that is
    // what makes the import add symbols as Insert does.
    Outcome added =
        ZebData(device.dir.path(), {"import", "lots", "-"}, "Symbol,Exchange,NbrShares,PricePerShare\nOFF,U,1,1\n");
    ASSERT_EQ(added.code, 0) << added.err;
    EXPECT_NE(added.out.find("Added 1 symbol to the watch list"), std::string::npos) << added.out;
}

// A line of the quote service's answer, in its order: PrevClose, EPS, PER,
// LastPrice, Change, ...
std::string AnswerLine(const std::string& symbol, const std::string& last, const std::string& change)
{
    // The symbol is sent back just as given, so the server below can answer a request for MSFT
    // with a second row for "msft". last and change go in unquoted and need not be numbers.
    return "\"" + symbol + "\",1.00,N/A,N/A," + last + "," + change +
           ",\"+1.00%\",500,N/A,9.00,0.50,\"12/13/2006\",\"8:53am\",0.90,1.10,\"" + symbol + " Co\",1000\r\n";
}

std::string Lowered(std::string s)
{
    // The cast matters where char is signed: std::tolower is undefined for negative values other
    // than EOF, which bytes beyond ASCII would be.
    for (char& c : s)
        c = char(std::tolower((unsigned char)c));
    return s;
}

bool DialogOpen(Zeb& z, const std::string& title)
{
    // Looks for the title inside quotes in the text that describes the windows, so "Edit" does not
    // match a longer title that merely contains it.
    return z.windows().find("text=\"" + title + "\"") != std::string::npos;
}

// What the quote service, Speed Insert and the portfolio view leave in the
// data files, made by the real zeb against a quote service on loopback: a
// symbol the service echoed in lower case (a row of its own, and a lot that
// Edit in the quote view made of it), prices that are no amounts copied
// into the lots, symbols Speed Insert takes and the stock entry does not,
// a symbol twice once the reader made BRK.B BRK-B, and symbols a file holds
// that no request carries. Exported and imported again with --replace, both
// files are as they were; the same values in a file a person made are
// checked as the stock entry checks them.
TEST(ZebData, WhatTheQuoteServiceAndSpeedInsertLeaveComesBackByteForByte)
{
    // The handler answers one request after another on a connection until readHead finds no more,
    // so it works whether or not zeb reuses connections.
    ScriptedServer server([](Peer& p) {
        while (p.readHead()) {
            std::string body;
            for (const std::string& s : p.symbols()) {
                // One request, two rows: MSFT itself without a price, and its lower-case echo with
                // one. From this come the "N/A" copied into the lot and the separate "msft" row.
                if (s == "MSFT")
                    body += AnswerLine("MSFT", "N/A", "N/A") + AnswerLine("msft", "30.50", "+0.25");
                else if (s == "IBM")
                    body += AnswerLine("IBM", "+1.06", "+0.10");
                else
                    body += AnswerLine(s, "1234567.8", "*");
            }
            // Content-Length tells the client where the answer ends, since the connection stays
            // open for a further request.
            p.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        }
    });
    ASSERT_TRUE(server.listening());
    StartedDevice device;
    writeFile(device.path(kQuoteFile), utf16le(u"\uFEFF" + Quote(u"MSFT", u"U", u"20.00") +
                                               Quote(u"IBM", u"U", u"90.00") + Quote(u"BRK-B", u"U")));
    writeFile(device.path(kPortfolioFile),
              utf16le(u"\uFEFF" + Lot({u"IRA", u"MSFT", u"U", u"20.00", u"*", u"10", u"15", u"1", u"1/2/26"}) +
                      Lot({u"IRA", u"IBM", u"U", u"90.00", u"*", u"5", u"80", u"1", u"1/2/26"})));
    Options options = device.options();
    options.quoteServer = server.server();
    {
        Zeb z(options);
        z.command(40005);
        ASSERT_TRUE(z.boxes().empty()) << z.boxes()[0].text;
        // Edit on the lower-case row, which no lot has: OK adds one.
        ListSnapshot list = z.list();
        // The row is searched for and not assumed, as its place depends on where the reader puts
        // an unknown symbol. Its index then becomes that many presses of Down from Home.
        size_t row = 0;
        while (row < list.rows.size() && list.cell(int(row), "Symbol") != "msft")
            row++;
        ASSERT_LT(row, list.rows.size()) << "the service's lower-case echo is a row of its own";
        std::string keys = "Home";
        for (size_t i = 0; i < row; i++)
            keys += " Down";
        z.key(keys + " Enter");
        // Three steps down from the first entry of what Enter opened, then Enter. The check that
        // follows makes sure Edit is what came up, as a different order of entries would open
        // something else.
        z.key("Home Down Down Down Enter");
        ASSERT_TRUE(DialogOpen(z, "Edit"));
        z.key("Enter");
        EXPECT_TRUE(z.boxes().empty()) << z.boxes()[0].text;
        // The portfolio view copies the prices into the lots; Speed Insert
        // saves both files.
        z.command(40029);
        z.command(40062);
        ASSERT_TRUE(DialogOpen(z, "Speed Insert"));
        // Three symbols typed at once with blanks between them. "{x" is stored as "{X", and
        // "BRK.B" is what turns into a second BRK-B when the file is next read.
        z.type("A=B BRK.B {x");
        z.key("Enter");
        EXPECT_FALSE(DialogOpen(z, "Speed Insert"));
        Quit(z);
    }
    // Symbols a file holds that no request carries; the next run's reader
    // makes BRK.B BRK-B, and its next save writes all of it as Zeb keeps it.
    std::u16string planted;
    // Among them are a line break, a bare "*", which otherwise stands for no value, and "A#B",
    // which holds the character that ends a record.
    for (const char16_t* symbol : {u"NEW CO", u"X\"Y", u"\u00C9T", u"A\nB", u"*", u"A#B"})
        planted += Quote(symbol, u"U", u"1");
    // Appended behind the existing bytes, whose byte order mark must stay the only one. zeb is not
    // running at this point, so it cannot overwrite the change.
    writeFile(device.path(kQuoteFile), readFile(device.path(kQuoteFile)) + utf16le(planted));
    {
        Zeb z(options);
        z.command(40062);
        // A new symbol makes zeb save, so the planted rows pass through its own reader and writer.
        // Without a save the file would still be in this test's hand and not as zeb keeps it.
        z.type("Q1");
        z.key("Enter");
        Quit(z);
    }
    const std::string quoteBytes = readFile(device.path(kQuoteFile));
    const std::string lotBytes = readFile(device.path(kPortfolioFile));
    const std::string quoteText = fromUtf16le(quoteBytes), lotText = fromUtf16le(lotBytes);
    // Checks that the odd values are really in the files before the round trip, so that it cannot
    // pass for want of them.
    for (const char* record : {"#msft,U,", "#A=B,U,", "#{X,U,", "#NEW CO,U,", "#*,U,", "#A#B,U,"})
        EXPECT_NE(quoteText.find(record), std::string::npos) << record << " in " << quoteText;
    // The first and the last occurrence differ only when there are at least two. If the symbol
    // were absent both searches would give npos and the check would fail too.
    EXPECT_NE(quoteText.find("#BRK-B,U,"), quoteText.rfind("#BRK-B,U,")) << "BRK-B twice: " << quoteText;
    for (const char* record : {"IRA,MSFT,U,N/A,N/A,10,", "IRA,IBM,U,+1.06,+0.10,5,", " ,msft,U,30.50,"})
        EXPECT_NE(lotText.find(record), std::string::npos) << record << " in " << lotText;

    Outcome q = ZebData(device.dir.path(), {"export", "quotes"});
    Outcome l = ZebData(device.dir.path(), {"export", "lots"});
    ASSERT_EQ(q.code, 0) << q.err;
    ASSERT_EQ(l.code, 0) << l.err;
    Outcome qi = ZebData(device.dir.path(), {"import", "quotes", "-", "--replace"}, q.out);
    EXPECT_EQ(qi.code, 0) << qi.err;
    for (const char* told :
         {"column \"Symbol\": \"msft\" is kept as written, in lower case, as the quote service may send it",
          "column \"Symbol\": \"A=B\" is kept as it is, as Speed Insert or the quote service may have put it on the "
          "watch list",
          "column \"Symbol\": \"NEW CO\" is kept as it is, but no quote request can carry it",
          "BRK-B on exchange U is on line 4 already; both are kept"})
        EXPECT_NE(qi.err.find(told), std::string::npos) << told << " in:\n" << qi.err;
    Outcome li = ZebData(device.dir.path(), {"import", "lots", "-", "--replace"}, l.out);
    EXPECT_EQ(li.code, 0) << li.err;
    EXPECT_NE(li.err.find("column \"LastPrice\": \"N/A\": The dollar value must be numeric; it is kept as it is"),
              std::string::npos)
        << li.err;
    EXPECT_TRUE(SameBytes(readFile(device.path(kQuoteFile)), quoteBytes));
    EXPECT_TRUE(SameBytes(readFile(device.path(kPortfolioFile)), lotBytes));

    // The same values in a file a person made (not every column, or not in
    // the export's order) are checked as the stock entry checks what is
    // typed: letters upper-cased, no price that is no amount, no symbol it
    // refuses, none twice.
    struct Typed {
        const char* list;
        std::string csv;
        // The empty text does two jobs: it makes the expected status 0, and a search for it always
        // succeeds, so the message check passes whatever was printed.
        const char* told;  // refused so, or "" when taken
    } typed[] = {
        {"lots", "Symbol,Exchange,NbrShares,PricePerShare,LastPrice\nIBM,U,1,1,N/A\n",
         "column \"LastPrice\": \"N/A\": The dollar value must be numeric"},
        {"quotes", "Symbol,Exchange\nA=B,T\n", "column \"Symbol\": \"A=B\": The Stock symbol may only contain"},
        {"quotes", "Symbol,Exchange\nGE,T\nGE,T\n", "standard input:3: GE on exchange T is on line 2 already\n"},
        {"quotes", Lowered(q.out.substr(0, q.out.find('\n'))) + q.out.substr(q.out.find('\n')),
         "column \"Symbol\": \"A=B\": The Stock symbol may only contain"},
        {"quotes", "Symbol,Exchange\nmsft,T\n", ""},
    };
    for (const Typed& t : typed) {
        // A dry run, so that no case changes the device the next one starts from. The case with
        // the lowered header has the export's rows unchanged: the header's spelling alone makes it
        // a person's file, and A=B is then refused.
        Outcome r = ZebData(device.dir.path(), {"import", t.list, "-", "--dry-run"}, t.csv);
        EXPECT_EQ(r.code, *t.told ? 1 : 0) << t.csv << r.err;
        EXPECT_NE(r.err.find(t.told), std::string::npos) << t.csv << r.err;
    }
    // Imported for real to see the stored form. Exchange T is used because MSFT on U is on the
    // list already and would be refused as a duplicate.
    Outcome upper = ZebData(device.dir.path(), {"import", "quotes", "-"}, "Symbol,Exchange\nmsft,T\n");
    EXPECT_EQ(upper.code, 0) << upper.err;
    EXPECT_NE(fromUtf16le(readFile(device.path(kQuoteFile))).find("#MSFT,T,"), std::string::npos);
}

// Each of those alone, as Zeb writes it: so that each comes back whatever
// the others do.
TEST(ZebData, EachSymbolAndPriceZebKeepsComesBackAlone)
{
    struct Case {
        const char* label;
        std::u16string quotes, lots;
    } cases[] = {
        {"a lower-case echo beside its symbol, and a lot of it",
         Quote(u"MSFT", u"U", u"20") + Quote(u"msft", u"U", u"30.50"),
         Lot({u"IRA", u"msft", u"U", u"30.50", u"+0.25", u"1", u"1", u"0", u"1/2/26"})},
        {"a symbol Speed Insert takes", Quote(u"A=B", u"U") + Quote(u"{X", u"T"), u""},
        {"a symbol a file holds", Quote(u"NEW CO", u"U", u"1") + Quote(u"*", u"U"), u""},
        {"a symbol twice", Quote(u"BRK-B", u"U") + Quote(u"BRK-B", u"U"), u""},
        {"prices the portfolio view copied", Quote(u"MSFT", u"U", u"N/A") + Quote(u"IBM", u"U", u"+1.06"),
         Lot({u"IRA", u"MSFT", u"U", u"N/A", u"N/A", u"10", u"15", u"1", u"1/2/26"}) +
             Lot({u"IRA", u"IBM", u"U", u"+1.06", u"+0.10", u"5", u"80", u"1", u"1/2/26"})},
    };
    for (const Case& c : cases) {
        // The byte order mark is added only when there are lots, so a case without them checks an
        // empty file, which must still be empty afterwards.
        FileDevice device(u"\uFEFF" + c.quotes, c.lots.empty() ? u"" : u"\uFEFF" + c.lots);
        const std::string quotes = readFile(device.path(kQuoteFile)), lots = readFile(device.path(kPortfolioFile));
        // Each list is exported and imported before the next, and the files are compared only
        // after both, so damage that one import does to the other's file is seen too.
        for (const char* list : {"quotes", "lots"}) {
            Outcome out = ZebData(device.dir.path(), {"export", list});
            ASSERT_EQ(out.code, 0) << c.label << ": " << out.err;
            Outcome in = ZebData(device.dir.path(), {"import", list, "-", "--replace"}, out.out);
            EXPECT_EQ(in.code, 0) << c.label << ", " << list << ":\n" << in.err;
        }
        EXPECT_TRUE(SameBytes(readFile(device.path(kQuoteFile)), quotes)) << c.label;
        EXPECT_TRUE(SameBytes(readFile(device.path(kPortfolioFile)), lots)) << c.label;
    }
}

// A dry run tells what the import would add, replace and warn about, and
// writes nothing, not even on a device zeb never ran on; an import that
// leaves lots on symbols off the watch list says so.
TEST(ZebData, ADryRunTellsAndWritesNothing)
{
    FileDevice device(u"\uFEFF" + Quote(u"MSFT", u"U") + Quote(u"IBM", u"U"),
                      u"\uFEFF"
                      u"IRA,MSFT,U,*,*,10,10,5,12/1/06#");
    const auto before = DeviceFiles(device.dir.path());
    // IBM is on the watch list and its date "*" means none; NEW is not on it and has a date that
    // cannot be read. One text thus brings out both the added symbol and the warning.
    const std::string lots = "Symbol,Exchange,NbrShares,PricePerShare,TxDate\nIBM,U,1,1,*\nNEW,T,2,2,13/45/26\n";
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string csv;
        int code;
        std::vector<std::string> out, err;
    } cases[] = {
        {"lots added",
         {"import", "lots", "-", "--dry-run"},
         lots,
         0,
         {"Would add 2 lots to " + device.path(kPortfolioFile) + "\n",
          "Would add 1 symbol to the watch list " + device.path(kQuoteFile) + ": NEW on exchange T\n",
          "Nothing was written (--dry-run).\n"},
         {"standard input:3: column \"TxDate\": \"13/45/26\" is not a date Zeb can read; it is kept as it is"}},
        {"lots replaced",
         {"import", "lots", "-", "--replace", "--dry-run"},
         lots,
         0,
         {"Would replace the 1 lot in " + device.path(kPortfolioFile) + " with 2 lots\n"},
         {}},
        {"the watch list replaced, MSFT's lot left off it",
         {"import", "quotes", "-", "--dry-run", "--replace"},
         "Symbol,Exchange\nIBM,U\nGE,U\n",
         0,
         {"Would replace the 2 symbols in " + device.path(kQuoteFile) + " with 2 symbols\n"},
         {"after the import, lots of 1 symbol not on the watch list (MSFT on exchange U) have no price refreshed"}},
        {"refused rows",
         {"import", "quotes", "-", "--dry-run"},
         "Symbol,Exchange\nIBM,U\n",
         1,
         {},
         {"standard input:2: IBM on exchange U is on the watch list already", "nothing was written"}},
    };
    for (const Case& c : cases) {
        Outcome r = ZebData(device.dir.path(), c.args, c.csv);
        EXPECT_EQ(r.code, c.code) << c.label << ": " << r.err;
        for (const std::string& o : c.out)
            EXPECT_NE(r.out.find(o), std::string::npos) << c.label << ":\n" << r.out;
        for (const std::string& e : c.err)
            EXPECT_NE(r.err.find(e), std::string::npos) << c.label << ":\n" << r.err;
        // Compared with the one snapshot from the start: the cases run on the same device, and
        // each has to find it untouched.
        EXPECT_TRUE(DeviceFiles(device.dir.path()) == before) << c.label;
    }

    // The real import says what the dry run foretold.
    Outcome r = ZebData(device.dir.path(), {"import", "quotes", "-", "--replace"}, "Symbol,Exchange\nIBM,U\nGE,U\n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("zeb-data: lots of 1 symbol not on the watch list (MSFT on exchange U) have no price "
                         "refreshed and keep their last price until the symbol is on the watch list again"),
              std::string::npos)
        << r.err;

    // Nothing exists in this directory, not even the folder for the data, and a dry run may create
    // neither that nor the settings.
    TempDir fresh;
    Outcome none = ZebData(fresh.path(), {"import", "lots", "-", "--dry-run"}, lots);
    EXPECT_EQ(none.code, 0) << none.err;
    EXPECT_FALSE(fileExists(fresh.path() + "/ZebData")) << "a dry run makes no data file";
    EXPECT_FALSE(fileExists(fresh.path() + "/Windows/registry")) << "nor any setting";
}

TEST(ZebData, AFailedWriteLeavesBothFilesAsTheyWere)
{
    FileDevice device(u"\uFEFF" + Quote(u"MSFT", u"U"),
                      u"\uFEFF"
                      u"IRA,MSFT,U,*,*,10,10,5,12/1/06#");
    // The lots' share-mode lock cannot be taken for writing, so the lots
    // cannot be saved once the watch list has been.
    fs::create_directory(device.path("/ZebData/.ZebPort.ZEB.lock"));
    // The directory made for the lock is not a regular file and does not enter the snapshot. The
    // two data files are what must be equal again at the end.
    const auto before = DeviceFiles(device.dir.path());
    // IBM is not on the watch list, so both files have to be written. With a lot on MSFT the watch
    // list would not change and there would be nothing to put back.
    Outcome r = ZebData(device.dir.path(), {"import", "lots", "-"},
                        "Symbol,Exchange,NbrShares,PricePerShare\nIBM,U,10,120.5\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("zeb-data: cannot open " + device.path(kPortfolioFile)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_TRUE(DeviceFiles(device.dir.path()) == before) << "the watch list, which got IBM, is put back";
}

TEST(ZebData, ImportIsRefusedWhileZebRunsAndExportGoesOn)
{
    StartedDevice device;
    const std::string lots = "Symbol,Exchange,NbrShares,PricePerShare\nIBM,U,10,120.5\n";
    {
        // zeb runs from here to the end of the block, and that alone is what makes the imports end
        // with 3.
        Zeb z(device.options());
        const auto before = DeviceFiles(device.dir.path());
        for (const char* list : {"lots", "quotes"}) {
            // Told apart by the first letter, "l" for lots and otherwise quotes. The data is good
            // in both cases, so the refusal can only come from the running zeb.
            Outcome r = ZebData(device.dir.path(), {"import", list, "-", "--replace"},
                                list[0] == 'l' ? lots : "Symbol,Exchange\nIBM,U\n");
            EXPECT_EQ(r.code, 3) << list;
            EXPECT_NE(r.err.find("zeb is running on the device " + device.dir.path()), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("Nothing was written"), std::string::npos) << r.err;
        }
        EXPECT_TRUE(DeviceFiles(device.dir.path()) == before);

        Outcome exported = ZebData(device.dir.path(), {"export", "quotes"});
        EXPECT_EQ(exported.code, 0) << exported.err;
        EXPECT_NE(exported.out.find("\r\nMSFT,U,"), std::string::npos) << exported.out;
        EXPECT_TRUE(z.running());
        Quit(z);
    }
    // The same lots that were refused a moment ago are taken once zeb has quit, so closing it is
    // enough and nothing is left that blocks the device.
    Outcome r = ZebData(device.dir.path(), {"import", "lots", "-"}, lots);
    EXPECT_EQ(r.code, 0) << r.err;
}

TEST(ZebData, ZebStartedAfterAnImportShowsTheRows)
{
    StartedDevice device;
    // The columns are in an order of their own and the dates in three forms. Three lots add two
    // symbols, because MSFT is on a started device's list already.
    Outcome r = ZebData(device.dir.path(), {"import", "lots", "-"},
                        "TxDate,Account,Symbol,Exchange,NbrShares,PricePerShare,LastPrice\n"
                        "2026-03-04,IRA,ibm,U,10,120.5,125\n"
                        "1/2/2026,,BRK.B,C,5,300,\n"
                        "12/21/26,IRA,MSFT,U,1,20,\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Added 3 lots to " + device.path(kPortfolioFile)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Added 2 symbols to the watch list"), std::string::npos) << r.out;

    Zeb z(device.options());
    ListSnapshot quotes = z.list();
    ASSERT_EQ(quotes.rows.size(), 3u);
    EXPECT_EQ(quotes.cell(0, "Symbol"), "MSFT");
    EXPECT_EQ(quotes.cell(1, "Symbol"), "IBM");
    EXPECT_EQ(quotes.cell(1, "Last $"), "125") << "a new symbol takes the lot's last price, as Insert gives it";
    // BRK.B was changed to BRK-B and its exchange C shows as TO. Its lot has no last price, so the
    // new quote shows "*" and not the 300 that was paid for a share.
    EXPECT_EQ(quotes.cell(2, "Symbol"), "BRK-B");
    EXPECT_EQ(quotes.cell(2, "Exch"), "TO");
    EXPECT_EQ(quotes.cell(2, "Last $"), "*");

    z.command(40029);
    ListSnapshot lots = z.list();
    ASSERT_EQ(lots.rows.size(), 3u);
    EXPECT_EQ(lots.cell(0, "Account"), "IRA");
    EXPECT_EQ(lots.cell(0, "Symbol"), "IBM");
    EXPECT_EQ(lots.cell(0, "Nbr Shares"), "10");
    // 2026-03-04 was converted to month/day/year without leading zeros and with a two-digit year.
    // The second lot's missing account is stored as one blank, which is what the list shows.
    EXPECT_EQ(lots.cell(0, "Date"), "3/4/26");
    EXPECT_EQ(lots.cell(1, "Account"), " ");
    EXPECT_EQ(lots.cell(1, "Ex"), "TO");
    EXPECT_EQ(lots.cell(1, "Date"), "1/2/26");
    EXPECT_EQ(lots.cell(2, "Symbol"), "MSFT");
    Quit(z);
}

TEST(ZebData, ImportOnADeviceZebNeverRanOnShowsTheColumns)
{
    TempDir dir;
    Outcome r = ZebData(dir.path(), {"import", "quotes", "-"}, "Symbol,Exchange,LastPrice\nIBM,U,120.5\n");
    ASSERT_EQ(r.code, 0) << r.err;
    // Only the three columns given have values and the other sixteen are "*". As quotes alone were
    // imported, the check after this one expects no portfolio file.
    EXPECT_EQ(fromUtf16le(readFile(dir.path() + kQuoteFile)),
              "\uFEFF"
              "IBM,U,*,*,*,*,120.5,*,*,*,*,*,*,*,*,*,*,*,*#");
    EXPECT_FALSE(fileExists(dir.path() + kPortfolioFile));

    Options o;
    o.deviceDir = dir.path();
    Zeb z(o);
    ListSnapshot list = z.list();
    ASSERT_EQ(list.rows.size(), 1u) << "no first-start record beside the imported one";
    EXPECT_EQ(list.cell(0, "Symbol"), "IBM");
    EXPECT_EQ(list.cell(0, "Last $"), "120.5");
    EXPECT_GT(list.headers().size(), 15u) << "every quote column is on";
    Quit(z);
    // Read after zeb has quit, from the settings on the device. PctReturn is looked at as well,
    // although only quotes were imported.
    EXPECT_EQ(Flag(dir.path(), u"CoName"), 1);
    EXPECT_EQ(Flag(dir.path(), u"PctReturn"), 1);
}

TEST(ZebData, ExportOfAnEmptyDeviceIsTheHeader)
{
    TempDir dir;
    Outcome r = ZebData(dir.path(), {"export", "lots"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Account,Symbol,Exchange,LastPrice,Change,NbrShares,PricePerShare,Commission,TxDate\r\n");
    EXPECT_NE(r.err.find("there is no " + dir.path() + "/ZebData/ZebPort.ZEB yet"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(dir.path() + "/ZebData")) << "an export creates no data file";
}

TEST(ZebData, ABadCommandLineTouchesNoDevice)
{
    TempDir dir;
    // A path that does not exist yet, so anything zeb-data did on the device would create it; the
    // last check of the test relies on that. Help, the version and the list of exchanges must
    // leave it alone too.
    const std::string device = dir.path() + "/device";
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"export"},
        {"export", "stocks"},
        {"import", "lots"},
        {"import", "lots", "a.csv", "b.csv"},
        {"export", "lots", "--format", "xml"},
        {"export", "lots", "--output"},
        {"export", "lots", "--replace"},
        {"export", "lots", "--dry-run"},
        {"import", "lots", "a.csv", "--output", "x"},
        {"export", "lots", "--bogus"},
        {"frobnicate"},
        {"exchanges", "lots"},
    };
    // The hint is required beside the status, so that a wrong command line cannot pass for a
    // failure over data, which ends with 1.
    for (const auto& args : lines) {
        Outcome r = ZebData(device, args);
        std::string label;
        for (const std::string& a : args)
            label += a + " ";
        EXPECT_EQ(r.code, 2) << label;
        EXPECT_NE(r.err.find("Try \"zeb-data --help\"."), std::string::npos) << label << ": " << r.err;
    }
    Outcome help = ZebData(device, {"export", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("Usage: zeb-data export quotes|lots", 0), 0u) << help.out;
    Outcome version = ZebData(device, {"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "zeb-data 1.0\n");
    Outcome exchanges = ZebData(device, {"exchanges"});
    EXPECT_EQ(exchanges.code, 0);
    EXPECT_NE(exchanges.out.find("\na     SA      Brazil\n"), std::string::npos) << exchanges.out;
    EXPECT_FALSE(fileExists(device));
}

// What a write of both files stopped in the middle leaves: the new files
// beside the old ones, and the marker once the set counts as written. The
// next zeb-data or zeb on the device finishes a marked set and throws away
// an unmarked one, before it reads a file.
TEST(ZebData, AReplacementCutShortIsFinishedOrUndoneBeforeAnyRead)
{
    const std::u16string oldQuotes = u"\uFEFF" + Quote(u"MSFT", u"U");
    const std::u16string oldLots = u"\uFEFF" + Lot({u"IRA", u"MSFT", u"U", u"*", u"*", u"1", u"1", u"0", u"1/2/26"});
    const std::u16string newQuotes = oldQuotes + Quote(u"IBM", u"U", u"120.5");
    const std::u16string newLots = oldLots + Lot({u"IRA", u"IBM", u"U", u"120.5", u"*", u"2", u"3", u"0", u"1/3/26"});
    // The names are relative to the device and in the order of replacement; the last line shows
    // that the marker itself was written to its end.
    const std::string marker = "zeb replacing 1\nreplace ZebData/ZebData.ZEB\nreplace ZebData/ZebPort.ZEB\nend\n";
    struct Case {
        const char* label;
        bool quotesWaiting, lotsWaiting, marked;
        bool finished;  // else undone
    } cases[] = {
        {"both written aside, not marked", true, true, false, false},
        {"one written aside, not marked", true, false, false, false},
        {"marked, neither in place yet", true, true, true, true},
        {"marked, the watch list in place already", false, true, true, true},
    };
    for (const Case& c : cases) {
        for (bool byZeb : {false, true}) {
            std::string label = std::string(c.label) + (byZeb ? ", zeb starts" : ", zeb-data exports");
            StartedDevice device;
            // In the fourth case the watch list is marked and no longer waiting, so the new one
            // must be in place already. In the others the old one is there. The lots are old in
            // each case, as none has got as far as moving them.
            writeFile(device.path(kQuoteFile), utf16le(c.quotesWaiting || !c.marked ? oldQuotes : newQuotes));
            writeFile(device.path(kPortfolioFile), utf16le(oldLots));
            if (c.quotesWaiting)
                writeFile(device.path("/ZebData/.ZebData.ZEB.pending"), utf16le(newQuotes));
            if (c.lotsWaiting)
                writeFile(device.path("/ZebData/.ZebPort.ZEB.pending"), utf16le(newLots));
            // A temporary file cut off while being written. It belongs to no set and has to go
            // whichever way the set is settled.
            writeFile(device.path("/ZebData/..ZebPort.ZEB.pending.tmp.1.0"), "cut");
            if (c.marked)
                writeFile(device.path("/Windows/zeb.replacing"), marker);
            if (byZeb) {
                Zeb z(device.options());
                z.command(40029);
                // The lots tell the outcome: the old file has one and the new one two. zeb has to
                // settle the set before it loads, or it would show the old list after a marked
                // replacement.
                EXPECT_EQ(z.list().rows.size(), c.finished ? 2u : 1u) << label;
                Quit(z);
            } else {
                Outcome r = ZebData(device.dir.path(), {"export", "lots"});
                EXPECT_EQ(r.code, 0) << label << ": " << r.err;
                EXPECT_EQ(r.out.find("IBM") != std::string::npos, c.finished) << label << ":\n" << r.out;
            }
            // Both sides pass through the same conversion to UTF-8, so that a failure prints
            // readable text and not UTF-16 bytes.
            EXPECT_EQ(fromUtf16le(readFile(device.path(kQuoteFile))),
                      fromUtf16le(utf16le(c.finished ? newQuotes : oldQuotes)))
                << label;
            EXPECT_EQ(fromUtf16le(readFile(device.path(kPortfolioFile))),
                      fromUtf16le(utf16le(c.finished ? newLots : oldLots)))
                << label;
            for (const char* left : {"/Windows/zeb.replacing", "/ZebData/.ZebData.ZEB.pending",
                                     "/ZebData/.ZebPort.ZEB.pending", "/ZebData/..ZebPort.ZEB.pending.tmp.1.0"})
                EXPECT_FALSE(fileExists(device.path(left))) << label << ": " << left;
        }
    }

    // A marker the device did not write names no set: nothing is read as
    // if whole, and the user is told.
    StartedDevice device;
    // The marker is complete in form but names a path outside the device. It must be refused
    // whole, and the last comparison shows that it is not even removed.
    writeFile(device.path("/Windows/zeb.replacing"), "zeb replacing 1\nreplace ../../etc/passwd\nend\n");
    const auto before = DeviceFiles(device.dir.path());
    Outcome r = ZebData(device.dir.path(), {"export", "quotes"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(
        r.err.find("zeb-data: cannot finish replacing the device's files: " + device.path("/Windows/zeb.replacing")),
        std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    Zeb z(device.options());
    EXPECT_EQ(z.exitCode(), 1);
    EXPECT_NE(z.stderrText().find("zeb: cannot finish replacing the device's files"), std::string::npos)
        << z.stderrText();
    EXPECT_TRUE(DeviceFiles(device.dir.path()) == before);
}

// zeb-data killed again and again while an import of lots writes both
// files (the lots, and the watch list their new symbols join), and while a
// restore writes all three: whatever the moment, the next run on the device
// finds every file old or every file new. The preloaded fault library makes
// every sync of a save slower, so that kills land inside the writes.
TEST(ZebData, AKilledImportOrRestoreLandsWholeOrNotAtAll)
{
    StartedDevice device;
    TempDir io;
    std::string csv = "Symbol,Exchange,NbrShares,PricePerShare\n";
    // Twenty symbols that are not on the list, so the import has to write the watch list as well
    // as the lots.
    for (int i = 0; i < 20; i++)
        csv += "N" + std::to_string(i) + ",U,1,1\n";
    writeFile(io.path() + "/lots.csv", csv);
    writeFile(io.path() + "/faults", "1 slow 3 always *\n");
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The options the tests run with are kept and two are added: AddressSanitizer otherwise stops
    // when another library is loaded ahead of it, and a leak report could change how a whole run
    // ends.
    const std::vector<std::string> shim = {"LD_PRELOAD=" ZEB_TEST_FAULT_SHIM, "ZEB_FAULTS=" + io.path() + "/faults",
                                           std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                               ":verify_asan_link_order=0:detect_leaks=0"};
    const char* files[] = {kQuoteFile, kPortfolioFile, "/Windows/registry"};
    using Files = std::vector<std::string>;
    // The order is that of files above, and put and the comparisons use the same indexes: 0 the
    // watch list, 1 the lots, 2 the settings.
    auto current = [&] {
        Files f;
        for (const char* name : files)
            f.push_back(readFile(device.path(name)));
        return f;
    };
    auto put = [&](const Files& f) {
        for (int i = 0; i < 3; i++)
            writeFile(device.path(files[i]), f[size_t(i)]);
    };
    writeFile(device.path(kPortfolioFile),
              utf16le(u"\uFEFF" + Lot({u"IRA", u"MSFT", u"U", u"*", u"*", u"1", u"1", u"0", u"1/2/26"})));
    const Files old = current();

    // What each job leaves when it runs whole, and how long it takes: the
    // kills spread over that time.
    const std::vector<std::string> jobs[] = {{"import", "lots", io.path() + "/lots.csv"},
                                             {"restore", io.path() + "/backup"}};
    Files landed[2];
    std::chrono::microseconds span[2];
    for (int j = 0; j < 2; j++) {
        put(old);
        if (j == 1) {
            // The backup is made from what the import left, with a newline added to the settings.
            // The restore therefore changes all three files, where the import changes two.
            // Afterwards the old files go back, so that the restore has something to replace.
            Files other = landed[0];
            other[2] += "\n";
            put(other);
            ASSERT_EQ(ZebData(device.dir.path(), {"backup", io.path() + "/backup"}).code, 0);
            put(old);
        }
        // Timed with the fault library loaded, as in the rounds below. Timed without it, the span
        // would be too short and the kills would fall early in the run.
        auto started = std::chrono::steady_clock::now();
        pid_t pid = SpawnZebData(device.dir.path(), jobs[j], "/dev/null", "/dev/null", io.path() + "/err", shim);
        ASSERT_GT(pid, 0);
        waitpid(pid, nullptr, 0);
        span[j] = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        landed[j] = current();
        // If a job changed nothing, old and new would be the same and each round would pass
        // without proving anything.
        ASSERT_NE(landed[j], old) << "job " << j << " changed nothing: " << readFile(io.path() + "/err");
    }
    ASSERT_NE(landed[1][2], old[2]) << "the restore's settings differ";

    // A constant seed gives the same series of delays each time; where in its work a kill finds
    // the process still depends on the machine.
    std::mt19937 random(20261221);
    int before[2] = {0, 0}, after[2] = {0, 0}, marked = 0;
    for (int round = 0; round < 200; round++) {
        // Even rounds import and odd ones restore, 100 of each. All start from the old files,
        // written anew.
        int j = round % 2;
        SCOPED_TRACE("round " + std::to_string(round) + ", " + jobs[j][0]);
        put(old);
        pid_t pid = SpawnZebData(device.dir.path(), jobs[j], "/dev/null", "/dev/null", "/dev/null", shim);
        ASSERT_GT(pid, 0);
        // The delay runs from 0 to the full length of the whole run, so some kills come before the
        // first write and some after the last.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (span[j].count() + 1)));
        kill(pid, SIGKILL);
        int status = 0;
        // The process has to be gone before the files are looked at. If it had finished by itself,
        // kill still reached a valid pid, because nobody had waited for it yet.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        marked += fileExists(device.path("/Windows/zeb.replacing"));

        // Not a check only: this run finishes or discards what the kill left, and the files may be
        // compared only after it. It also clears leftovers before the next round.
        Outcome settled = ZebData(device.dir.path(), {"export", "lots"});
        ASSERT_EQ(settled.code, 0) << settled.err;
        Files now = current();
        std::string which;
        for (int i = 0; i < 3; i++)
            which += std::string(files[i]) +
                     (now[size_t(i)] == old[size_t(i)]         ? " old"
                      : now[size_t(i)] == landed[j][size_t(i)] ? " new"
                                                               : " neither") +
                     "; ";
        // Whole vectors are compared, so one file old and another new fails even though each is
        // sound by itself. The text names the state of each file for the message.
        ASSERT_TRUE(now == old || now == landed[j]) << which;
        (now == old ? before : after)[j]++;
    }
    std::printf(
        "kills before the import landed %d, after %d; before the restore landed %d, after %d; with a set "
        "marked but not in place %d\n",
        before[0], after[0], before[1], after[1], marked);
}

// The states a device can be in that a backup must carry: what Zeb keeps
// (a "#" in an account, a lot off a full watch list, dates the date
// control did not write, cells a spreadsheet would run), a full list, an
// empty portfolio file, files missing.
struct DeviceState {
    const char* label;
    // No value means that the file is missing, and an empty string that it exists with no bytes. A
    // backup has to keep the two apart.
    std::optional<std::string> quotes, lots, hive;
};

std::vector<DeviceState> DeviceStates(const std::string& hive)
{
    std::u16string keeps = u"\uFEFF" + Lot({u"I#A", u"NEW", u"U", u"0", u"*", u"5", u"2.5", u"0", u"12/21/26"}) +
                           Lot({u"=IRA", u"AAB", u"U", u"12", u"+0.5", u"10", u"10.35", u"0", u"01/02/26"}) +
                           Lot({u"@IRA", u"OFF", u"U", u"*", u"*", u"1", u"1", u"1", u"13/45/26"}) +
                           Lot({u"-IRA", u"^DJI-ABCD", u"U", u"*", u"*", u"1", u"1", u"1", u"*"});
    // The tests refer to these by position: 0 is the full list with four lots and 4 the device
    // without files. The last state gives its lengths explicitly, because one of its strings
    // starts with a zero byte and would otherwise be empty.
    return {
        {"what Zeb keeps, on a full list", utf16le(FullQuoteFile()), utf16le(keeps), hive},
        {"full lists", utf16le(FullQuoteFile()), utf16le(FullLotFile()), hive},
        {"an empty portfolio file", utf16le(u"\uFEFF" + Quote(u"MSFT", u"U")), "", hive},
        {"no portfolio file, no settings", utf16le(u"\uFEFF" + Quote(u"IBM", u"U", u"120.5")), std::nullopt,
         std::nullopt},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt},
        {"files no one can read as records", std::string("\xFF\xFEx", 3), std::string("\0\1\2", 3),
         std::string("not a hive\n")},
    };
}

void SetDevice(const std::string& dir, const DeviceState& state)
{
    const std::pair<const char*, const std::optional<std::string>*> files[] = {
        {kQuoteFile, &state.quotes}, {kPortfolioFile, &state.lots}, {"/Windows/registry", &state.hive}};
    // Files the state lacks are removed, so what an earlier state left does not stay. Removing a
    // file that is not there is no error for fs::remove.
    for (const auto& [name, bytes] : files) {
        if (*bytes)
            writeFile(dir + name, **bytes);
        else
            fs::remove(dir + name);
    }
}

// Out and back byte for byte, whatever the files hold or lack; the backup
// is the documented form, its checksum SHA-256.
TEST(ZebData, BackupAndRestoreCarryADeviceByteForByte)
{
    StartedDevice started;
    const std::string hive = readFile(started.path("/Windows/registry"));
    TempDir io;
    const std::string file = io.path() + "/device.zebbackup";
    std::vector<DeviceState> states = DeviceStates(hive);
    for (size_t i = 0; i < states.size(); i++) {
        const DeviceState& state = states[i];
        TempDir dir;
        SetDevice(dir.path(), state);
        const auto before = DeviceFiles(dir.path());
        Outcome b = ZebData(dir.path(), {"backup", file});
        ASSERT_EQ(b.code, 0) << state.label << ": " << b.err;
        EXPECT_NE(b.out.find("Backed up " + dir.path() + " to " + file), std::string::npos) << b.out;
        std::string backup = readFile(file);
        // Built by hand from the state and not from zeb-data's own output, so that a change of the
        // format is noticed. The size stands before the bytes since they may hold newlines; an
        // empty lots file gives "file ZebData/ZebPort.ZEB 0" and an empty line.
        std::string expected = "ZEB BACKUP 1\n";
        const std::pair<const char*, const std::optional<std::string>*> files[] = {
            {"ZebData/ZebData.ZEB", &state.quotes},
            {"ZebData/ZebPort.ZEB", &state.lots},
            {"Windows/registry", &state.hive}};
        for (const auto& [name, bytes] : files)
            expected +=
                *bytes ? "file " + std::string(name) + " " + std::to_string((*bytes)->size()) + "\n" + **bytes + "\n"
                       : "missing " + std::string(name) + "\n";
        ASSERT_EQ(backup.substr(0, expected.size()), expected) << state.label;
        // The checksum covers everything before its own line, the headers included, so a changed
        // name or size is caught as well as changed contents.
        EXPECT_EQ(backup.substr(expected.size()), "sha256 " + zebdata::sha256Hex(expected) + "\n") << state.label;

        // Anything else in their place, then the backup back.
        SetDevice(dir.path(), states[(i + 1) % states.size()]);
        Outcome r = ZebData(dir.path(), {"restore", file});
        ASSERT_EQ(r.code, 0) << state.label << ": " << r.err;
        EXPECT_NE(r.out.find("Restored " + dir.path() + " from " + file), std::string::npos) << r.out;
        auto after = DeviceFiles(dir.path());
        EXPECT_TRUE(after == before) << state.label << ": " << Names(before) << "became " << Names(after);
        for (const char* left :
             {"/Windows/zeb.replacing", "/ZebData/.ZebData.ZEB.pending", "/Windows/.registry.pending"})
            EXPECT_FALSE(fileExists(dir.path() + left)) << state.label;
    }

    // Through a pipe both ways, and zeb starts on what came back.
    TempDir dir;
    SetDevice(dir.path(), states[0]);
    Outcome b = ZebData(dir.path(), {"backup", "-"});
    ASSERT_EQ(b.code, 0) << b.err;
    // All three files are removed, so whatever zeb shows below, 200 symbols and then 4 lots, can
    // only have come from the backup that went through the pipe.
    SetDevice(dir.path(), states[4]);
    Outcome r = ZebData(dir.path(), {"restore", "-"}, b.out);
    ASSERT_EQ(r.code, 0) << r.err;
    Options o;
    o.deviceDir = dir.path();
    Zeb z(o);
    EXPECT_EQ(z.list().rows.size(), 200u);
    z.command(40029);
    EXPECT_EQ(z.list().rows.size(), 4u);
    Quit(z);
}

// A restore writes nothing unless the whole backup is sound, and nothing
// while zeb runs.
TEST(ZebData, ARestoreRefusesAnUnsoundBackupAndARunningZeb)
{
    StartedDevice device;
    TempDir io;
    const std::string file = io.path() + "/b";
    Outcome b = ZebData(device.dir.path(), {"backup", file});
    ASSERT_EQ(b.code, 0) << b.err;
    const std::string good = readFile(file);
    // Makes the device differ from its backup. Otherwise a restore that went through in spite of
    // the damage would leave the same bytes and not be noticed.
    writeFile(device.path(kPortfolioFile),
              utf16le(u"\uFEFF" + Lot({u"IRA", u"IBM", u"U", u"1", u"*", u"1", u"1", u"1", u"*"})));
    const auto before = DeviceFiles(device.dir.path());

    std::string flipped = good;
    // MSFT in UTF-16LE without its last byte; the length 7 is given because the literal holds zero
    // bytes. One letter is changed and the sizes stay right, so only the checksum can tell.
    flipped[good.find(std::string("M\0S\0F\0T", 7))] = 'N';
    std::string misnamed = good;
    // The new name has the same 19 characters, so nothing else moves. The checksum is wrong here
    // too, but the expected message is about the name, the more exact of the two.
    misnamed.replace(misnamed.find("ZebData/ZebPort.ZEB"), 19, "ZebData/ZebPort.ZEX");
    // The cuts fall in different parts: ten bytes off the end break the checksum line, ten bytes
    // past the byte order mark end inside the watch list, and the first 20 bytes reach just beyond
    // the 13 of the opening line.
    const std::pair<std::string, std::string> cases[] = {
        {flipped, "its checksum does not match: it is damaged"},
        {good.substr(0, good.size() - 10), "it is cut short before its checksum"},
        {good.substr(0, good.find("\xFF\xFE") + 10), "it is cut short inside ZebData/ZebData.ZEB"},
        {good.substr(0, 20), "it is cut short before ZebData/ZebData.ZEB"},
        {good + "x", "it is damaged: more follows its checksum"},
        {misnamed, "it is damaged: \"file ZebData/ZebPort.ZEX 0\" where ZebData/ZebPort.ZEB should be"},
        {"ZEB BACKUP 2\n", "it is a backup of a later version of zeb-data"},
        {"Symbol,Exchange\n", "it is not a backup of zeb-data"},
        {"", "it is not a backup of zeb-data"},
    };
    for (const auto& [text, told] : cases) {
        writeFile(file, text);
        Outcome r = ZebData(device.dir.path(), {"restore", file});
        EXPECT_EQ(r.code, 1) << told;
        EXPECT_EQ(r.err.rfind("zeb-data: " + file + ": " + told, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("; nothing was written\n"), std::string::npos) << r.err;
        EXPECT_TRUE(DeviceFiles(device.dir.path()) == before) << told;
    }

    // Something in a file's place that is no plain file is left alone.
    writeFile(file, good);
    // A FIFO takes the place of the lots file, so the restore must look at what is there before it
    // moves anything over it. DeviceFiles does not list a FIFO, hence the separate check that it
    // is still one.
    fs::remove(device.path(kPortfolioFile));
    ASSERT_EQ(mkfifo(device.path(kPortfolioFile).c_str(), 0600), 0);
    Outcome fifo = ZebData(device.dir.path(), {"restore", file});
    EXPECT_EQ(fifo.code, 1);
    EXPECT_NE(
        fifo.err.find(device.path(kPortfolioFile) + " is not a plain file; it is left as it is; nothing was written"),
        std::string::npos)
        << fifo.err;
    EXPECT_TRUE(fs::is_fifo(device.path(kPortfolioFile)));
    fs::remove(device.path(kPortfolioFile));
    // Put back from the snapshot, so that the next refusal is due to the running zeb alone.
    writeFile(device.path(kPortfolioFile), before.at("ZebData/ZebPort.ZEB"));
    EXPECT_TRUE(DeviceFiles(device.dir.path()) == before);

    {
        Zeb z(device.options());
        Outcome r = ZebData(device.dir.path(), {"restore", file});
        EXPECT_EQ(r.code, 3);
        EXPECT_NE(r.err.find("zeb is running on the device " + device.dir.path()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Nothing was written"), std::string::npos) << r.err;
        // A backup may be taken meanwhile, with a word of warning.
        Outcome meanwhile = ZebData(device.dir.path(), {"backup", io.path() + "/meanwhile"});
        EXPECT_EQ(meanwhile.code, 0) << meanwhile.err;
        EXPECT_NE(meanwhile.err.find("close it for a backup of one moment"), std::string::npos) << meanwhile.err;
        Quit(z);
    }
    // The same backup is accepted once zeb has quit. The device had an empty portfolio file when
    // it was taken, so the IBM lot added since must be gone.
    Outcome r = ZebData(device.dir.path(), {"restore", file});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(device.text(kPortfolioFile), "") << "the backup's empty portfolio file";
}

// Input and output that are no file: a stream larger than any list is
// refused once the bound is passed, and a device file that is no terminal
// is refused before it is read or written.
TEST(ZebData, InputIsBoundedAndNoDeviceFileIsTaken)
{
    StartedDevice device;
    const auto before = DeviceFiles(device.dir.path());
    TempDir io;
    const std::string commas = io.path() + "/commas";
    // 5 << 20 is 5242880 bytes, more than the bound of 4 MiB. The same file serves as a named
    // input and as standard input, where no size has to be known beforehand.
    writeFile(commas, std::string(5 << 20, ','));
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string in, out;
        std::string told;
    } cases[] = {
        {"5 MiB of commas",
         {"import", "lots", commas},
         "/dev/null",
         io.path() + "/o",
         "zeb-data: " + commas + " is larger than 4 MiB, far more than any list; nothing was written\n"},
        {"5 MiB of commas on standard input",
         {"import", "quotes", "-"},
         commas,
         io.path() + "/o",
         "zeb-data: standard input is larger than 4 MiB"},
        {"/dev/zero",
         {"import", "quotes", "/dev/zero"},
         "/dev/null",
         io.path() + "/o",
         "zeb-data: cannot read /dev/zero: it is a device file; zeb-data takes a file, a pipe or a terminal"},
        {"/dev/zero on standard input",
         {"import", "lots", "-"},
         "/dev/zero",
         io.path() + "/o",
         "zeb-data: cannot read standard input: it is a device file"},
        {"a restore from /dev/zero",
         {"restore", "/dev/zero"},
         "/dev/null",
         io.path() + "/o",
         "zeb-data: cannot read /dev/zero: it is a device file"},
        {"an export to /dev/null",
         {"export", "lots", "--output", "/dev/null"},
         "/dev/null",
         io.path() + "/o",
         "zeb-data: cannot write /dev/null: it is a device file"},
        {"an export on a standard output of /dev/null",
         {"export", "lots"},
         "/dev/null",
         "/dev/null",
         "zeb-data: cannot write standard output: it is a device file"},
        {"a backup to /dev/full",
         {"backup", "/dev/full"},
         "/dev/null",
         io.path() + "/o",
         "zeb-data: cannot write /dev/full: it is a device file"},
    };
    for (const Case& c : cases) {
        // SpawnZebData is used directly because these cases choose what standard input and output
        // are, while ZebData always puts files of its own there.
        pid_t pid = SpawnZebData(device.dir.path(), c.args, c.in, c.out, io.path() + "/err");
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.label << ": status " << status;
        std::string err = readFile(io.path() + "/err");
        EXPECT_EQ(err.rfind(c.told, 0), 0u) << c.label << ":\n" << err;
        EXPECT_TRUE(DeviceFiles(device.dir.path()) == before) << c.label;
    }

    // Within the bound, input that no list could be is refused at once.
    Outcome wide = ZebData(device.dir.path(), {"import", "quotes", "-"}, std::string(3 << 20, ','));
    EXPECT_EQ(wide.code, 1);
    EXPECT_NE(wide.err.find("standard input:1:65: more than 64 fields on a line"), std::string::npos) << wide.err;
    std::string tall = "Symbol,Exchange\n";
    for (int i = 0; i < 100000; i++)
        tall += "A,U\n";
    Outcome lines = ZebData(device.dir.path(), {"import", "quotes", "-"}, tall);
    EXPECT_EQ(lines.code, 1);
    EXPECT_NE(lines.err.find("standard input:1025:1: more than 1023 rows"), std::string::npos) << lines.err;

    // A FIFO either way is a pipe, which zeb-data takes.
    const std::string fifo = io.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO waits until the other end is opened too, so the reader has to be a process of
    // its own, started before the export. Otherwise zeb-data would wait for a reader that never
    // comes.
    pid_t reader = fork();
    if (reader == 0) {
        alarm(30);  // not for ever, should zeb-data never open it
        int fd = open(fifo.c_str(), O_RDONLY);
        std::string got;
        char buf[4096];
        ssize_t n;
        // read gives 0 once the writer has closed its end, which is how the reader knows that the
        // export is complete.
        while ((n = read(fd, buf, sizeof buf)) > 0)
            got.append(buf, size_t(n));
        writeFile(io.path() + "/through-fifo", got);
        // Ends the child here; if it returned it would carry on with the rest of the tests as a
        // second copy of the program.
        _exit(0);
    }
    Outcome out = ZebData(device.dir.path(), {"export", "quotes", "--output", fifo});
    EXPECT_EQ(out.code, 0) << out.err;
    // The child stores what it read only after the end of the stream, so it must have finished
    // before that file is opened.
    waitpid(reader, nullptr, 0);
    EXPECT_EQ(readFile(io.path() + "/through-fifo").rfind("Symbol,Exchange,", 0), 0u);
    EXPECT_TRUE(fs::is_fifo(fifo)) << "written into, not replaced";
    pid_t writer = fork();
    if (writer == 0) {
        alarm(30);
        int fd = open(fifo.c_str(), O_WRONLY);
        // The length written is one less than the array's, which leaves out the terminating zero
        // byte; in the CSV it would be one more character after the last row.
        const char csv[] = "Symbol,Exchange\nIBM,U\n";
        (void)!write(fd, csv, sizeof csv - 1);
        _exit(0);
    }
    Outcome in = ZebData(device.dir.path(), {"import", "quotes", fifo});
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(in.code, 0) << in.err;
    EXPECT_NE(device.text(kQuoteFile).find("IBM,U,"), std::string::npos);
}

}  // namespace
