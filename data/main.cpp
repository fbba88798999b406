// zeb-data: the command line that takes Zeb's watch list and lots out of
// its device as CSV or JSON and puts them in from CSV. It works on the
// device's files only: it shows no screen and starts no quote service.
#include "backup.h"
#include "columns.h"
#include "import.h"
#include "transfer.h"

#include "core.h"
#include "exchanges/exchanges.h"
#include "services.h"
#include "text.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace zebdata;

namespace {

// The defaults told here (csv, Assets:Cash, USD) are set elsewhere, in main's format and in
// JournalOptions, so a change there needs this text changed too.
const char* const HelpText =
    "Usage: zeb-data export quotes|lots [--format csv|json|ledger|beancount]\n"
    "                [--output FILE] [--cash ACCOUNT] [--currency CODE]\n"
    "       zeb-data import quotes|lots FILE [--replace] [--dry-run] [--strict]\n"
    "       zeb-data backup FILE\n"
    "       zeb-data restore FILE\n"
    "       zeb-data exchanges\n"
    "Moves Zeb's watch list (quotes) and its portfolio (lots) out of and into the\n"
    "data files of its device: ZEB_DEVICE_DIR, else $XDG_DATA_HOME/zeb/device, else\n"
    "~/.local/share/zeb/device.\n"
    "\n"
    "export   writes the list with a header row naming the columns, every field as\n"
    "         stored (a missing value \"*\" is an empty CSV field or a JSON null),\n"
    "         as CSV (RFC 4180, UTF-8) or JSON, to standard output or FILE. A CSV\n"
    "         cell a spreadsheet would run as a formula (=, +, -, @ first) gets a\n"
    "         leading ', which the import takes off again.\n"
    "  --format csv|json   the form (default csv)\n"
    "  --format ledger|beancount\n"
    "                      a journal for plain-text accounting (ledger's is read by\n"
    "                      hledger too): each lot a purchase on its date into\n"
    "                      Assets:Zeb:ACCOUNT, the commission to Expenses:Commissions,\n"
    "                      paid from --cash; each quote's last price a price line\n"
    "  --cash ACCOUNT      the account purchases are paid from (default Assets:Cash)\n"
    "  --currency CODE     of every price and amount (default USD)\n"
    "  --output FILE       write FILE, replaced whole, instead of standard output\n"
    "\n"
    "import   reads CSV with a header row (columns as export names them, in any\n"
    "         order) from FILE (\"-\" for standard input) and adds its rows to the\n"
    "         list, checked as Zeb checks a stock entry; a lot whose symbol is not\n"
    "         on the watch list adds it there, as Zeb's Insert does. Nothing is\n"
    "         written unless every row is sound. Refused while zeb runs on the\n"
    "         device.\n"
    "  --replace           put the rows in place of the list instead\n"
    "  --dry-run           tell what the import would do, and write nothing\n"
    "  --strict            refuse a column the list does not have, instead of\n"
    "                      leaving it out with a warning\n"
    "  header names are compared without regard to case, spaces and \"_\"; a cell\n"
    "  outside quotes loses the spaces around it\n"
    "  columns of quotes:  Symbol and Exchange; the others may be left out\n"
    "  columns of lots:    Symbol, Exchange, NbrShares and PricePerShare; the\n"
    "                      others may be left out\n"
    "\n"
    "backup   writes the whole device (both data files and the settings, each as\n"
    "         it stands) to FILE (\"-\" for standard output), with a checksum.\n"
    "restore  puts a backup's files in place of the device's, all together, once\n"
    "         the whole backup is found sound. Refused while zeb runs on the\n"
    "         device.\n"
    "\n"
    "exchanges  lists the exchange codes the Exchange column holds.\n"
    "\n"
    "  --help     show this help and end\n"
    "  --version  show the version and end\n"
    "\n"
    "Exit status: 0 done, 1 refused (bad input, a file that cannot be read or\n"
    "written; nothing written), 2 bad command line, 3 zeb runs on the device.\n"
    "See zeb-data(1).\n";

// Hands back the exit status so that a caller can report and leave in one return statement. The
// message goes to standard error, which keeps it out of an export that is being piped from
// standard output.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "zeb-data: %s\nTry \"zeb-data --help\".\n", message.c_str());
    return Usage;
}

// The match is exact, so "Quotes" is unknown; main turns the empty result into a usage error.
std::optional<ListKind> listNamed(const std::string& word)
{
    if (word == "quotes")
        return ListKind::Quotes;
    if (word == "lots")
        return ListKind::Lots;
    return std::nullopt;
}

int listExchanges()
{
    std::printf("Code  Suffix  Name\n");
    // The strings toUtf8 makes live until the printf call has returned, so their c_str pointers
    // may be used within it but not kept. A code or suffix longer than its column pushes the rest
    // of the row along and is not cut.
    for (const ExchangeEntry& e : ExchangeTable)
        std::printf("%-4s  %-6s  %s\n", toUtf8(e.Code).c_str(), toUtf8(e.Suffix).c_str(), toUtf8(e.Name).c_str());
    return Done;
}

// zeb-data has no screen. Should the program's code it runs ever put up a
// message box, its text goes to standard error and the box is answered OK
// as it shows, so its loop never waits for a key that cannot come.
class NoScreen : public dev::Backend {
public:
    // Answers at once with Quit instead of blocking, because no key will ever arrive.
    dev::Event wait(int) override { return dev::Event{dev::EventKind::Quit}; }
    int messageBoxShown(HWND, LPCWSTR text, LPCWSTR caption, UINT) override
    {
        // A null caption or text is printed as an empty one: a string view cannot be made from a
        // null pointer.
        std::fprintf(stderr, "zeb-data: %s: %s\n", toUtf8(caption ? caption : u"").c_str(),
                     toUtf8(text ? text : u"").c_str());
        return IDOK;
    }
};

}  // namespace

// Works in a fixed order: read the whole command line, refuse what does not fit the command,
// configure the device from the environment, install NoScreen, run the command. Each usage error
// returns before the device is configured, so a mistyped command line leaves the device alone.
int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // This pass comes before any other check, so --help and --version work beside a wrong or
    // incomplete command. They are found at any position, even where another option's value would
    // stand.
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(HelpText, stdout);
            return Done;
        }
        if (a == "--version") {
            std::puts("zeb-data 1.0");
            return Done;
        }
    }
    // Must come before args[0] is read below, which needs at least one argument.
    if (args.empty())
        return usageError("a command is needed: export, import, backup, restore or exchanges");

    // The first argument is the command whatever it looks like, so options have to follow it:
    // "--format json export quotes" ends as unknown command --format.
    std::string command = args[0];
    std::vector<std::string> words;
    std::string format = "csv", output;
    // The Given flags record that an option was typed, which its value cannot tell: "--format csv"
    // equals the default, yet import still has to refuse it.
    bool replace = false, dryRun = false, formatGiven = false, outputGiven = false, strict = false;
    JournalOptions journal;
    bool journalGiven = false;
    for (size_t i = 1; i < args.size(); i++) {
        std::string a = args[i];
        std::string value;
        bool hasValue = false;
        // Splits at the first "=" only, so "--output=a=b" gives the option --output and the value
        // "a=b". "--output=" counts as having a value, an empty one, and does not take the next
        // argument.
        if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            value = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            hasValue = true;
        }
        if (a == "--cash" || a == "--currency") {
            if (!hasValue) {
                if (i + 1 == args.size())
                    return usageError(a + " needs a value");
                // Takes the next argument as the value whatever it begins with, so "--output -"
                // works, and moves i on so that it is not read again as a word. When an option is
                // repeated, the last value stands.
                value = args[++i];
            }
            (a == "--cash" ? journal.cash : journal.currency) = value;
            journalGiven = true;
        } else if (a == "--strict" && !hasValue) {
            // A switch is accepted only without a value; "--strict=yes" falls through to the
            // unknown option error.
            strict = true;
        } else if (a == "--format" || a == "--output") {
            if (!hasValue) {
                if (i + 1 == args.size())
                    return usageError(a + " needs a value");
                value = args[++i];
            }
            if (a == "--format") {
                format = value;
                formatGiven = true;
            } else {
                output = value;
                outputGiven = true;
            }
        } else if (a == "--replace" && !hasValue) {
            replace = true;
        } else if (a == "--dry-run" && !hasValue) {
            dryRun = true;
        } else if (a.size() > 1 && a[0] == '-') {
            // Reports args[i] because a has already lost its "=value" part. A lone "-" does not
            // come here, being one character long, and is kept as a word: the name of a standard
            // stream.
            return usageError("unknown option " + args[i]);
        } else {
            // Order matters: for import, words[0] is the list and words[1] the file.
            words.push_back(a);
        }
    }

    if (command == "backup" || command == "restore") {
        if (words.size() != 1 || replace || dryRun || formatGiven || outputGiven)
            return usageError(command + " takes one file and nothing more");
        if (!dev::configureFromEnvironment())
            return Refused;
        // Installed before the command runs, so that a message box put up by the program's code
        // already meets NoScreen.
        dev::setBackend(std::make_unique<NoScreen>());
        return command == "backup" ? backupDevice(words[0]) : restoreDevice(words[0]);
    }
    if (command == "exchanges") {
        if (!words.empty() || replace || dryRun || formatGiven || outputGiven || strict || journalGiven)
            return usageError("exchanges takes nothing more");
        // Only the built-in table is read, so this works even where no device can be configured.
        return listExchanges();
    }
    if (command != "export" && command != "import")
        return usageError("unknown command " + command);
    if (words.empty())
        return usageError(command + " needs a list: quotes or lots");
    std::optional<ListKind> kind = listNamed(words[0]);
    if (!kind)
        return usageError("unknown list " + words[0] + ": quotes or lots");

    // An export that passes the checks below sets exactly one of these two, and an import sets
    // neither. The dereference of form at the end of main relies on that: when book is empty, form
    // is set.
    std::optional<Format> form;
    std::optional<Journal> book;
    if (command == "export") {
        if (words.size() > 1)
            return usageError("export takes no file; --output names one");
        // Only one switch is named even if several were given, in the order --replace, --dry-run,
        // --strict.
        if (replace || dryRun || strict)
            return usageError(std::string(replace  ? "--replace"
                                          : dryRun ? "--dry-run"
                                                   : "--strict") +
                              " is for import");
        if (format == "csv")
            form = Format::Csv;
        else if (format == "json")
            form = Format::Json;
        else if (format == "ledger")
            book = Journal::Ledger;
        else if (format == "beancount")
            book = Journal::Beancount;
        else
            return usageError("unknown format " + format + ": csv, json, ledger or beancount");
        // Without --format the form is csv, so --cash or --currency alone is refused too, rather
        // than silently having no effect.
        if (journalGiven && !book)
            return usageError("--cash and --currency are for --format ledger or beancount");
        // The default options pass through the same check as typed ones, and its text is shown to
        // the user as the usage error.
        if (book)
            if (std::optional<std::string> wrong = checkJournalOptions(*book, journal))
                return usageError(*wrong);
    } else {
        if (words.size() != 2)
            return usageError("import needs one file to read");
        if (formatGiven || outputGiven || journalGiven)
            return usageError(
                "import reads CSV and writes the device; --format, --output, --cash and --currency "
                "are for export");
    }

    if (!dev::configureFromEnvironment())
        return Refused;
    dev::setBackend(std::make_unique<NoScreen>());
    if (command == "export")
        return book ? exportJournal(*kind, *book, journal, output) : exportList(*kind, *form, output);
    // importList has no parameter for this, so it has to be set before the call.
    StrictColumns = strict;
    return importList(*kind, words[1], replace, dryRun);
}
