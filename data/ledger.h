// The holdings and prices of a device for plain-text accounting: each lot
// as a purchase transaction, each quote's last price as a price line, in
// the journal of ledger (which hledger reads too) or of beancount. Names
// Zeb keeps freely (accounts, symbols) are made safe for the tool, the
// same way every time.
#pragma once

#include "columns.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zebdata {

enum class Journal { Ledger, Beancount };

struct JournalOptions {
    std::string cash = "Assets:Cash";  // what the purchases are paid from
    std::string currency = "USD";      // of every price and amount
};

// The account that commissions go to.
constexpr const char* CommissionAccount = "Expenses:Commissions";

// What is wrong with the options for the tool, if anything.
std::optional<std::string> checkJournalOptions(Journal journal, const JournalOptions& options);

// The account of a Zeb account name: Assets:Zeb:NAME, NAME made safe for
// the tool (Assets:Zeb for a lot without an account).
std::string holdingsAccount(Journal journal, std::u16string_view account);

// The commodity of a symbol on an exchange (by its code): the symbol, with
// "." and the exchange's suffix unless it is on "USA", made safe for the
// tool (ledger: in quotes unless it is letters only).
std::string commodityOf(Journal journal, std::u16string_view symbol, std::u16string_view exchangeCode);

// The journal of the list, loaded into the program's table. Lots: a lot
// whose date cannot be read is a problem, and nothing is written. Quotes:
// one without a last price or a readable trade date is left out with a
// warning.
bool journalText(const List& list, Journal journal, const JournalOptions& options, std::string& text,
                 std::vector<std::string>& problems, std::vector<std::string>& warnings);

}  // namespace zebdata
