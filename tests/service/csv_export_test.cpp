// CSV exports in the shapes people have them, each read into the quotes
// Zeb is answered, or refused with its line, column and why; and the
// symbols as exports write them, turned into what Zeb asks for.
#include "csv_export.h"
#include "market.h"
#include "service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace quoted;

const time_t kLoaded = 1735920000;  // 2025-01-03 16:00 UTC

// A refused export fills problem and leaves answer empty, and an accepted one does the reverse.
// Warnings are gathered before that split, so they can come with either outcome.
struct Read {
    std::string answer;    // the lines asked for, "|" between them
    std::string problem;   // "LINE: message" of a refusal
    std::string warnings;  // "LINE: message" of each, "|" between them
};

// Takes the text the whole way a client would see it: parse, build a market from the quotes, ask
// that market over its CSV path. A wrong answer can therefore come from the parser or from the
// responder. The symbols go into the query string as they are, comma-separated, so they must need
// no URL escaping.
Read ReadExport(const std::string& text, const std::string& symbols, const std::string& fileName = "export.csv",
                const std::string& symbol = "")
{
    CsvOptions options;
    options.fileName = fileName;
    options.symbol = symbol;
    // The same fixed time is used here and when the market is asked, so results do not depend on
    // when the tests run.
    ParsedMarket parsed = parseCsvExport(text, options, kLoaded);
    Read r;
    for (const MarketProblem& w : parsed.warnings)
        r.warnings += (r.warnings.empty() ? "" : "|") + std::to_string(w.line) + ": " + w.message;
    // Only the first problem is kept, and the count guards the index. Returning here leaves answer
    // empty, which the refusal test relies on.
    if (parsed.problemCount > 0) {
        r.problem = std::to_string(parsed.problems[0].line) + ": " + parsed.problems[0].message;
        return r;
    }
    // The quotes are moved out, so parsed.quotes must not be read after this line.
    auto market = makeQuoteMarket(std::make_shared<const QuoteMap>(std::move(parsed.quotes)));
    // The f= codes fix the order of fields in every expected answer: p is the previous close and g
    // the low. Changing them here means rewriting all the expected strings.
    std::string body = respond(*market, "GET", "/d/quotes.csv?s=" + symbols + "&f=snl1pd1t1ohgv", false, kLoaded).body;
    // Each pass turns one CR LF into a bar and searches again from the start; a bar can never form
    // a new CR LF, so the loop ends. Two lines "a" and "b" become "a|b|".
    for (size_t at; (at = body.find("\r\n")) != std::string::npos;)
        body.replace(at, 2, "|");
    // The last line's ending has become a bar too, and it is dropped so that bars only separate.
    // The check is needed because pop_back on an empty string is undefined.
    if (!body.empty())
        body.pop_back();
    r.answer = body;
    return r;
}

// Fixes the local time zone for the tests that read dates. Rows without a zone are taken as local
// time, so elsewhere their times and days would depend on the machine.
class CsvExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        // The C library may keep the zone it read earlier, so setenv alone is not enough. The
        // setting belongs to the process and is not put back, so tests run later in the same
        // binary see UTC as well.
        tzset();
    }
};

// Every case here must be accepted, though some rows may be lost with a warning. The price comes
// from the newest row by date, not by place in the file, and the previous close from the last row
// of an earlier day. With rows of 12/23 at 379.74, 12/19 at 370.00 and 12/20 at 380.10, the answer
// is 379.74 with 380.10 before it. A date without a time gives "N/A" for the time.
TEST_F(CsvExport, ShapesOfExports)
{
    // The start of an answer when the export has no name column: the symbol stands in for the
    // name, so it appears twice.
    const std::string naMSFT = "\"MSFT\",\"MSFT\",";
    // Cases are filled by position and the last three members have defaults, so most stop at the
    // answer. One that needs a file name must still write out its warnings, even as "".
    struct Case {
        const char* what;
        std::string text;
        std::string symbols;  // asked
        std::string answer;   // fields s n l1 p d1 t1 o h g v
        // Compared in full, so a case that leaves this empty also asserts that nothing was warned
        // about.
        std::string warnings = "";
        // Matters when there is no symbol column: the symbol is then taken from the name without
        // its folder and extension, so "/home/me/Downloads/MSFT.csv" gives MSFT.
        std::string fileName = "export.csv";
        // Names the symbol outright, for a file such as "msft_us_d.csv" whose own name is not the
        // symbol asked for.
        std::string symbol = "";
    } cases[] = {
        {"a symbol column beside open, high, low and close: the close is the price",
         "Date,Symbol,Open,High,Low,Close,Volume\n"
         "2024-12-20,MSFT,383.00,386.18,379.00,380.10,100\n"
         "2024-12-23,MSFT,386.18,389.00,378.00,379.74,200\n",
         "MSFT", naMSFT + "379.74,380.10,\"12/23/2024\",\"N/A\",386.18,389.00,378.00,200"},
        {"rows newest first, and out of order",
         "Date,Symbol,Close\n2024-12-23,MSFT,379.74\n2024-12-19,MSFT,370.00\n2024-12-20,MSFT,380.10\n", "MSFT",
         naMSFT + "379.74,380.10,\"12/23/2024\",\"N/A\",N/A,N/A,N/A,N/A"},
        {"a quoted price with a thousands separator, a quoted name with a comma",
         "Symbol,Name,Date,Price\nAAPL,\"Apple, Inc.\",12/23/2024,\"1,379.74\"\nMSFT,Microsoft,12/23/2024,2\n",
         "AAPL,MSFT", "\"AAPL\",\"Apple Inc.\",1379.74,N/A,\"12/23/2024\",\"N/A\",N/A,N/A,N/A,N/A|"
                      "\"MSFT\",\"Microsoft\",2.00,N/A,\"12/23/2024\",\"N/A\",N/A,N/A,N/A,N/A"},
        {"a class share written with a dot, and an exchange suffix that stays",
         "Date,Ticker,Last\n2024-12-23,brk.b,460.10\n2024-12-23,RY.TO,170.00\n2024-12-23,BP.L,450\n",
         "BRK-B,RY.TO,BP.L",
         "\"BRK-B\",\"BRK-B\",460.10,N/A,\"12/23/2024\",\"N/A\",N/A,N/A,N/A,N/A|"
         "\"RY.TO\",\"RY.TO\",170.00,N/A,\"12/23/2024\",\"N/A\",N/A,N/A,N/A,N/A|"
         "\"BP.L\",\"BP.L\",450.00,N/A,\"12/23/2024\",\"N/A\",N/A,N/A,N/A,N/A"},
        {"one ticker's history, named by its file",
         "Date,Open,High,Low,Close,Adj Close,Volume\n"
         "2024-12-20,383.00,386.18,379.00,380.10,379.00,100\n"
         "2024-12-23,null,null,null,null,null,null\n"
         "2024-12-23,386.18,389.00,378.00,379.74,378.50,200\n",
         "MSFT", naMSFT + "379.74,380.10,\"12/23/2024\",\"N/A\",386.18,389.00,378.00,200",
         "3: column 5 (Close): no price; row left out", "/home/me/Downloads/MSFT.csv"},
        {"one ticker's, named by --symbol", "Date,Close\n2024-12-23,379.74\n", "MSFT",
         naMSFT + "379.74,N/A,\"12/23/2024\",\"N/A\",N/A,N/A,N/A,N/A", "", "msft_us_d.csv", "MSFT"},
        {"angle-bracketed names with a time column",
         "<TICKER>,<PER>,<DATE>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>\n"
         "MSFT.US,D,20241220,000000,383,386,379,380.10,100\n"
         "MSFT,5,20241223,153000,386,389,378,379.74,200\n",
         "MSFT", naMSFT + "379.74,N/A,\"12/23/2024\",\"3:30pm\",386.00,389.00,378.00,200",
         "2: column 1 (<TICKER>): \"MSFT.US\" is no symbol: \".US\" is the suffix of no exchange Zeb knows; write "
         "the symbol with its exchange's suffix as Zeb's exchange list has it (RY.TO for Toronto, BP.L for London); "
         "row left out"},
        {"a finance site's: dollars, Close/Last, newest first",
         "Date,Close/Last,Volume,Open,High,Low\n"
         "12/23/2024,$379.74,\"2,000\",$386.18,$389.00,$378.00\n"
         "12/20/2024,$380.10,\"1,000\",$383.00,$386.18,$379.00\n",
         "MSFT", naMSFT + "379.74,380.10,\"12/23/2024\",\"N/A\",386.18,389.00,378.00,2000", "", "MSFT.csv"},
        {"named months and volumes in millions",
         "\"Date\",\"Price\",\"Open\",\"High\",\"Low\",\"Vol.\",\"Change %\"\n"
         "\"Dec 23, 2024\",\"379.74\",\"386.18\",\"389.00\",\"378.00\",\"22.17M\",\"-0.09%\"\n"
         "\"Dec 20, 2024\",\"380.10\",\"383.00\",\"386.18\",\"379.00\",\"30.1K\",\"0.50%\"\n",
         "MSFT", naMSFT + "379.74,380.10,\"12/23/2024\",\"N/A\",386.18,389.00,378.00,22170000", "", "MSFT.csv"},
        {"semicolons and decimal commas, a byte order mark, CR LF",
         "\xEF\xBB\xBF" "Datum;Symbol;Date;Close\r\nx;MSFT;2024-12-23;\"1.379,74\"\r\nx;IBM;2024-12-23;222,5\r\n",
         "MSFT,IBM",
         naMSFT + "1379.74,N/A,\"12/23/2024\",\"N/A\",N/A,N/A,N/A,N/A|"
                  "\"IBM\",\"IBM\",222.50,N/A,\"12/23/2024\",\"N/A\",N/A,N/A,N/A,N/A"},
        {"tabs between fields", "Date\tSymbol\tClose\n2024-12-23\tMSFT\t379.74\n", "MSFT",
         naMSFT + "379.74,N/A,\"12/23/2024\",\"N/A\",N/A,N/A,N/A,N/A"},
        {"a date with its time, and one in UTC",
         "Date,Symbol,Close\n2024-12-23 16:00:00,MSFT,379.74\n2024-12-23T14:30:00Z,IBM,222\n"
         "12/23/2024 4:05 PM,KO,62\n",
         "MSFT,IBM,KO",
         naMSFT + "379.74,N/A,\"12/23/2024\",\"4:00pm\",N/A,N/A,N/A,N/A|"
                  "\"IBM\",\"IBM\",222.00,N/A,\"12/23/2024\",\"2:30pm\",N/A,N/A,N/A,N/A|"
                  "\"KO\",\"KO\",62.00,N/A,\"12/23/2024\",\"4:05pm\",N/A,N/A,N/A,N/A"},
        {"intraday rows: the previous close is the day before's last",
         "Date,Time,Symbol,Close\n2024-12-20,15:59,MSFT,380.10\n2024-12-20,10:00,MSFT,381\n"
         "2024-12-23,10:00,MSFT,378\n2024-12-23,11:00,MSFT,379.74\n",
         "MSFT", naMSFT + "379.74,380.10,\"12/23/2024\",\"11:00am\",N/A,N/A,N/A,N/A"},
        {"long and non-ASCII names",
         "Date,Symbol,Name,Close\n2024-12-23,MSFT,Microsoft Corporation Common Stock,1\n"
         "2024-12-23,NESN.SW,Nestl\xC3\xA9 S.A.,2\n",
         "MSFT,NESN.SW",
         "\"MSFT\",\"Microsoft Corporati\",1.00,N/A,\"12/23/2024\",\"N/A\",N/A,N/A,N/A,N/A|"
         "\"NESN.SW\",\"NESN.SW\",2.00,N/A,\"12/23/2024\",\"N/A\",N/A,N/A,N/A,N/A",
         "3: column 3 (Name): the name is not plain ASCII and is left out (the symbol shows instead)"},
        {"rows it cannot use are left out, said",
         "Date,Symbol,Close,Volume\n2024-12-23,MSFT,379.74,lots\n,IBM,1,\nyesterday,KO,2,\n2024-12-23,,3,\n"
         "2024-12-23,GE,abc,\n2024-12-23,F,-1,\n",
         "MSFT,IBM,GE",
         naMSFT + "379.74,N/A,\"12/23/2024\",\"N/A\",N/A,N/A,N/A,N/A|"
                  "\"IBM\",\"N/A\",N/A,N/A,\"N/A\",\"N/A\",N/A,N/A,N/A,N/A|"
                  "\"GE\",\"N/A\",N/A,N/A,\"N/A\",\"N/A\",N/A,N/A,N/A,N/A",
         "2: column 4 (Volume): \"lots\" is no volume; left out|3: column 1 (Date): no date; row left out|"
         "4: column 1 (Date): \"yesterday\" is no date (write 2024-11-21 or 11/21/2024); row left out|"
         "5: column 2 (Symbol): no symbol; row left out|6: column 3 (Close): \"abc\" is no price; row left out|"
         "7: column 3 (Close): \"-1\" is no price; row left out"},
        {"a header alone", "Date,Symbol,Close\n", "MSFT", "\"MSFT\",\"N/A\",N/A,N/A,\"N/A\",\"N/A\",N/A,N/A,N/A,N/A"},
        {"a quoted field over two lines counts its lines",
         "Date,Symbol,Name,Close\n2024-12-23,MSFT,\"Micro\nsoft\",1\n2024-12-23,IBM,IBM,x\n", "MSFT",
         "\"MSFT\",\"Micro soft\",1.00,N/A,\"12/23/2024\",\"N/A\",N/A,N/A,N/A,N/A",
         "4: column 4 (Close): \"x\" is no price; row left out"},
    };
    for (const Case& c : cases) {
        const Read r = ReadExport(c.text, c.symbols, c.fileName, c.symbol);
        // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the streamed
        // description says which case it was.
        EXPECT_EQ(r.problem, "") << c.what;
        EXPECT_EQ(r.answer, c.answer) << c.what;
        EXPECT_EQ(r.warnings, c.warnings) << c.what;
    }
}

// An export's days before each quote's, as the record takes them:
// "SYMBOL MM/DD HH:MM CLOSE LOW-HIGH", oldest first.
std::string EarlierDays(const std::string& text)
{
    CsvOptions options;
    options.fileName = "export.csv";
    // The problem count is not looked at, so a refused file shows whatever earlier days it left
    // behind; the test expects none.
    const ParsedMarket parsed = parseCsvExport(text, options, kLoaded);
    std::string out;
    // Symbols come out in the container's key order, not the file's: the expected text has IBM
    // before MSFT although MSFT's rows come first.
    for (const auto& [key, days] : parsed.earlier) {
        for (const ExportDay& d : days) {
            struct tm t {};
            // Printed in UTC, which is also local time under the fixture. A row at 23:30 with zone
            // -05:00 on 12/20 therefore shows as 12/21 04:30.
            gmtime_r(&d.at, &t);
            char buf[120];
            // tm_mon counts from 0, hence the 1 added. A day known only by its date prints as
            // 23:59, the end of that day.
            snprintf(buf, sizeof buf, "%s %02d/%02d %02d:%02d %.2f %.2f-%.2f", key.c_str(), t.tm_mon + 1, t.tm_mday,
                     t.tm_hour, t.tm_min, d.close, d.low, d.high);
            out += (out.empty() ? "" : "|") + std::string(buf);
        }
    }
    return out;
}

// The cut is made per symbol: IBM's quote is of 12/20, so only its 12/19 remains, while MSFT,
// quoted on 12/23, keeps both 12/19 and 12/20. Within a day the close follows the clock: rows at
// 12:00, 15:59 and 10:00 with 379.50, 380.10 and 381 give close 380.10 and range 379.50-381.00.
// The range always takes in the close, so a high of 1 and a low of 500 around 380.10 give
// 380.10-380.10.
TEST_F(CsvExport, EarlierDaysAsTheExportGivesThem)
{
    const struct {
        const char* what;
        std::string text;
        // Empty when no day comes before the quote's, as when both rows are of 12/23.
        std::string days;
    } cases[] = {
        {"daily rows out of order; each symbol's before its own quote's day, no day between rows made up",
         "Date,Symbol,Open,High,Low,Close\n"
         "2024-12-23,MSFT,386.18,389.00,378.00,379.74\n"
         "2024-12-19,MSFT,370,372,368,371.50\n"
         "2024-12-20,IBM,220,224,219,222\n"
         "2024-12-20,MSFT,383.00,386.18,379.00,380.10\n"
         "2024-12-19,IBM,218,221,217.5,220\n",
         "IBM 12/19 23:59 220.00 217.50-221.00|MSFT 12/19 23:59 371.50 368.00-372.00|"
         "MSFT 12/20 23:59 380.10 379.00-386.18"},
        {"intraday rows: a day's close is its last row, its range all of its rows; the quote's day is the quote's",
         "Date,Time,Symbol,Close\n2024-12-20,12:00,MSFT,379.50\n2024-12-20,15:59,MSFT,380.10\n"
         "2024-12-20,10:00,MSFT,381\n2024-12-23,10:00,MSFT,378\n2024-12-23,11:00,MSFT,379.74\n",
         "MSFT 12/20 15:59 380.10 379.50-381.00"},
        {"rows left out are no days; without high and low the range is the close",
         "Date,Symbol,Close\n2024-12-18,MSFT,null\n2024-12-19,MSFT,abc\n2024-12-20,MSFT,380.10\n"
         "someday,MSFT,1\n2024-12-23,MSFT,379.74\n",
         "MSFT 12/20 23:59 380.10 380.10-380.10"},
        {"a high below the close and a low above it stretch the range no further than the close",
         "Date,Symbol,High,Low,Close\n2024-12-20,MSFT,1,500,380.10\n2024-12-23,MSFT,1,1,379.74\n",
         "MSFT 12/20 23:59 380.10 380.10-380.10"},
        {"a time with its zone falls on the local day it is",
         "Date,Symbol,Close\n2024-12-20T23:30:00-05:00,MSFT,380.10\n2024-12-23,MSFT,379.74\n",
         "MSFT 12/21 04:30 380.10 380.10-380.10"},
        {"one day only", "Date,Symbol,Close\n2024-12-23,MSFT,379.74\n2024-12-23,MSFT,379.80\n", ""},
        {"a file refused has none", "Date,Symbol,Close\n2024-12-20,MSFT,380.10\n2024-12-23,MSFT,\"379.74\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EarlierDays(c.text), c.days) << c.what;
}

// One such fault refuses the whole file, whatever good rows surround it. The line between this and
// a lost row is fine: "yesterday" as a date costs only its row, but "13/12/2024" refuses the file,
// since it shows that "01/12/2024" above it may have been misread. An unclosed quote is reported
// at the line where it opens, not at the end of the file.
TEST_F(CsvExport, RefusedWholeWithLineColumnAndWhy)
{
    struct Case {
        const char* what;
        // A std::string so that a case can hold NUL bytes. Those cases pass their length, which
        // must be kept in step with the literal: 18 bytes of header plus 3 more make 21.
        std::string text;
        // Only the beginning of the message, so a case may stop before wording it does not care
        // about.
        std::string problem;
        std::string fileName = "export.csv";
    } cases[] = {
        {"no price column", "Date,Symbol,Open\n2024-12-23,MSFT,1\n",
         "1: not an export Zeb can read: no price column (Close, Adj Close, Price or Last); the first line names: "
         "Date, Symbol, Open"},
        {"no date column", "Symbol,Description,Quantity,Last Price\nMSFT,Microsoft,10,$379.74\n",
         "1: not an export Zeb can read: no date column (Date); the first line names: Symbol, Description, Quantity, "
         "Last Price"},
        {"no symbol column, and a file name that is none", "Date,Close\n2024-12-23,1\n",
         "1: not an export Zeb can read: no symbol column (Symbol or Ticker), and the file's name \"my prices\" is "
         "no symbol: name it with --symbol, or write it as Zeb asks for it",
         "/tmp/my prices.csv"},
        {"a name with a comma and no quotes", "Symbol,Name,Date,Price\nAAPL,Apple, Inc.,12/23/2024,1\n",
         "2: column 5: not CSV: 5 fields where the first line has 4; a field with a \",\" in it must be in double "
         "quotes"},
        {"a row cut short", "Date,Symbol,Close\n2024-12-23,MSFT,1\n2024-12-23,IBM\n",
         "3: column 3: not CSV: 2 fields where the first line has 3"},
        {"a quote never closed", "Date,Symbol,Close\n2024-12-23,MSFT,\"1\n2024-12-23,IBM,2\n",
         "2: column 3: not CSV: a quoted field is never closed"},
        {"a stray double quote", "Date,Symbol,Close\n2024-12-23,MS\"FT,1\n",
         "2: column 2: not CSV: a double quote inside a field that does not start with one"},
        {"days first", "Date,Symbol,Close\n01/12/2024,MSFT,1\n13/12/2024,MSFT,2\n",
         "3: column 1 (Date): \"13/12/2024\" has the day first"},
        {"days first with dots", "Date,Symbol,Close\n23.12.2024,MSFT,1\n",
         "2: column 1 (Date): \"23.12.2024\" has the day first"},
        {"UTF-16 text", std::string("\xFF\xFE" "D\0a\0", 6),
         "1: column 1: UTF-16 text, not CSV; save the export as CSV (UTF-8)"},
        {"a binary file", std::string("Date,Symbol,Close\n\0\x01\x02", 21),
         "2: not a text file (it holds a NUL byte); save the export as CSV"},
        {"a web page saved as CSV", "<!DOCTYPE html>\n<html><body>Too many requests</body></html>\n",
         "1: not an export Zeb can read: no date column (Date); the first line names: <!DOCTYPE html>"},
    };
    for (const Case& c : cases) {
        const Read r = ReadExport(c.text, "MSFT", c.fileName);
        // Cuts the real message to the expected length before comparing. The full message is
        // printed on failure, since the cut one may hide the useful part.
        EXPECT_EQ(r.problem.substr(0, c.problem.size()), c.problem) << c.what << "\n" << r.problem;
        // Shows that no quotes are served from the rows read before the fault.
        EXPECT_EQ(r.answer, "") << c.what;
    }
}

// Needs no fixture, as no dates are involved. Spaces around a symbol are trimmed and letters
// raised, so " BRK.B " becomes "BRK-B". A single letter after the dot is not enough to make a
// class share: ".B" and ".A" turn into a dash, while ".L" and ".V" are kept as exchange suffixes.
TEST(CsvExportSymbols, WhatZebAsksFor)
{
    const struct {
        const char* written;
        const char* symbol;  // nullptr: refused
        // Looked for anywhere in the advice, and not checked for symbols that are accepted.
        const char* advice;  // part of what to write instead
    } cases[] = {
        {"msft", "MSFT", ""},
        {" BRK.B ", "BRK-B", ""},
        {"BF.A", "BF-A", ""},
        {"RY.TO", "RY.TO", ""},
        {"ry.to", "RY.TO", ""},
        {"BP.L", "BP.L", ""},
        {"SHOP.V", "SHOP.V", ""},
        {"^DJI", "^DJI", ""},
        {"BRK-B", "BRK-B", ""},
        {"VOD.LON", nullptr, "(RY.TO for Toronto, BP.L for London)"},
        {"A.B.C", nullptr, "suffix of no exchange"},
        {"MS FT", nullptr, "a class share with \"-\" (BRK-B)"},
        {"", nullptr, "write it as Zeb asks for it"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", nullptr, "write it as Zeb asks for it"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that no case can pass on text left by the one before.
        std::string symbol, advice;
        const bool ok = zebSymbol(c.written, symbol, advice);
        EXPECT_EQ(ok, c.symbol != nullptr) << c.written;
        // The branch is also needed for the comparison itself: comparing a std::string with a null
        // char pointer is undefined.
        if (c.symbol) {
            EXPECT_EQ(symbol, c.symbol) << c.written;
        } else {
            EXPECT_NE(advice.find(c.advice), std::string::npos) << c.written << ": " << advice;
        }
    }
}

}  // namespace
