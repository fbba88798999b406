// The CSV files people make in a spreadsheet, imported by the real
// zeb-data: headers in their own case and spacing, padded cells, a column
// of their own (left out with a word, refused with --strict), a file saved
// with ";" between its fields and a price with a currency sign (each
// refused with what to do); what is stored is read back by an export.
#include "run.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

using namespace zebtest;

namespace {

const std::string ZebData = std::string(ZEB_TEST_BUILD_DIR) + "/zeb-data";
const std::string LotsHeader = "Account,Symbol,Exchange,LastPrice,Change,NbrShares,PricePerShare,Commission,TxDate\r\n";

struct Case {
    const char* label;
    const char* list;
    std::string csv;
    std::vector<std::string> options;
    int code;
    std::string stored;             // the list's export afterwards, past its header
    std::vector<std::string> told;  // on standard error
};

TEST(ZebDataPeoplesCsv, WhatASpreadsheetWritesIsTakenAndWhatItCannotBeIsSaidWithWhatToDo)
{
    const std::string none = LotsHeader;  // nothing stored
    const Case cases[] = {
        {"headers in any case, with spaces and _",
         "lots",
         "symbol,EXCHANGE,nbr shares,Price_Per_Share, Tx Date \nIBM,U,10,95.50,1/2/26\n",
         {},
         0,
         LotsHeader + "\" \",IBM,U,,,10,95.50,,1/2/26\r\n",
         {}},
        {"cells padded outside quotes are trimmed; in quotes kept",
         "lots",
         "Symbol,Exchange,NbrShares,PricePerShare,Account\n AAPL , U , 10 , 190.25 ,\" IRA \"\n",
         {},
         0,
         LotsHeader + "\" IRA \",AAPL,U,,,10,190.25,,\r\n",
         {}},
        {"a column of one's own is left out with its nearest",
         "lots",
         "Symbol,Exchange,NbrShares,PricePerShare,Comission,Notes\nIBM,U,1,10,2,a tip\n",
         {},
         0,
         LotsHeader + "\" \",IBM,U,,,1,10,,\r\n",
         {"column \"Comission\" is not one of the lots columns (nearest: Commission): left out",
          "column \"Notes\" is not one of the lots columns"}},
        {"--strict refuses it",
         "lots",
         "Symbol,Exchange,NbrShares,PricePerShare,Comission\nIBM,U,1,10,2\n",
         {"--strict"},
         1,
         none,
         {"column \"Comission\" is not one of the lots columns (nearest: Commission); the lots columns are Account,",
          "--strict takes no other", "nothing was written"}},
        {"a file separated by ;",
         "lots",
         "Symbol;Exchange;NbrShares;PricePerShare\nIBM;U;10;95,50\n",
         {},
         1,
         none,
         {"in.csv:1: the fields are separated by \";\", not by \",\"", "\",\" as the field delimiter"}},
        {"prices with currency signs",
         "lots",
         "Symbol,Exchange,NbrShares,PricePerShare,Commission\nIBM,U,10,$190.25,1\nGE,U,1,10,\xE2\x82\xAC"
         "2.50\n",
         {},
         1,
         none,
         {"in.csv:2: column \"PricePerShare\": \"$190.25\": The dollar value must be numeric; leave out the currency "
          "sign (\"190.25\")",
          "in.csv:3: column \"Commission\": \"\xE2\x82\xAC"
          "2.50\": The dollar value must be numeric; leave out the "
          "currency sign (\"2.50\")"}},
        {"a watch list the same way",
         "quotes",
         "symbol , exchange,co_name\nGE,U,  General Electric  \n\" T \",U,\" AT&T \"\n",
         {},
         1,
         "\n",
         {"in.csv:3: column \"Symbol\": \" T \": The Stock symbol may only contain"}},
        {"a watch list, padded outside quotes",
         "quotes",
         "symbol , exchange,co_name\nGE,U,  General Electric  \nT,U,\" AT&T \"\n",
         {},
         0,
         "\nGE,U,,,,,,,,,,,,,,,,,General Electric\r\nT,U,,,,,,,,,,,,,,,,,\" AT&T \"\r\n",
         {}},
    };
    for (const Case& c : cases) {
        TempDir device("people");
        writeFile(device.path() + "/in.csv", c.csv);
        std::vector<std::string> argv = {ZebData, "import", c.list, device.path() + "/in.csv"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        // The messages name the input as given: from the device folder, in.csv.
        argv[3] = "in.csv";
        std::string cwd = std::filesystem::current_path();
        std::filesystem::current_path(device.path());
        Ran r = RunProgram(argv, device.path());
        std::filesystem::current_path(cwd);
        EXPECT_EQ(r.code, c.code) << c.label << ":\n" << r.err;
        for (const std::string& told : c.told)
            EXPECT_NE(r.err.find(told), std::string::npos) << c.label << ": no \"" << told << "\" in:\n" << r.err;
        if (c.told.empty()) {
            EXPECT_EQ(r.err, "") << c.label;
        }
        Ran stored = RunProgram({ZebData, "export", c.list}, device.path());
        EXPECT_EQ(stored.out.substr(stored.out.find('\n') + 1), c.stored.substr(c.stored.find('\n') + 1)) << c.label;
    }
}

}  // namespace
