// Export and import. An export reads the data file once, under its shared
// lock, and writes every row in use. An import checks the whole input
// first, then keeps zeb off the device, applies the rows to the program's
// own tables as the stock entry dialog's Insert would, and writes the data
// files with the program's own writers; a failure on the way puts back what
// was written.
#include "transfer.h"

#include "import.h"
#include "store.h"
#include "stream.h"
#include "text.h"

#include "core.h"
#include "services.h"
#include "settings/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zebdata {

namespace {

// Problems are told a few at a time; a file with hundreds of bad rows
// needs the first of them only.
constexpr size_t ProblemsShown = 20;

void tellProblems(const std::vector<std::string>& problems)
{
    for (size_t i = 0; i < problems.size() && i < ProblemsShown; i++)
        std::fprintf(stderr, "zeb-data: %s\n", problems[i].c_str());
    if (problems.size() > ProblemsShown)
        std::fprintf(stderr, "zeb-data: ... and %zu more\n", problems.size() - ProblemsShown);
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "zeb-data: %s\n", message.c_str());
    return Refused;
}

// The device's diagnostics of the run (a hive that could not be saved).
void tellDiagnostics()
{
    std::istringstream lines(dev::takeDiagnostics());
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            std::fprintf(stderr, "zeb-data: %s\n", line.c_str());
}

// ---------------------------------------------------------------- export

std::string exportText(const List& list, Format format)
{
    int rows = rowsInUse(list);
    std::string out;
    if (format == Format::Csv) {
        for (size_t c = 0; c < list.columns.size(); c++)
            out += std::string(c ? "," : "") + list.columns[c].name;
        out += "\r\n";
    } else {
        out += rows ? "[\n" : "[";
    }
    for (int row = 0; row < rows; row++) {
        if (format == Format::Json)
            out += "  {";
        for (size_t c = 0; c < list.columns.size(); c++) {
            const Column& column = list.columns[c];
            // The program's readers end every field inside its width.
            const char16_t* field = fieldText(list, row, column);
            size_t length = 0;
            while (length < size_t(column.width - 1) && field[length] != 0)
                length++;
            std::u16string_view value(field, length);
            // A symbol is never missing: "*" is one the quote service may send.
            bool missing = value.empty() || (value == u"*" && std::strcmp(column.name, "Symbol") != 0);
            bool replaced = false;
            std::string text = toUtf8(value, &replaced);
            if (replaced)
                std::fprintf(stderr,
                             "zeb-data: row %d, column %s: a character that is no Unicode text is written as "
                             "U+FFFD\n",
                             row + 1, column.name);
            if (format == Format::Csv) {
                out += c ? "," : "";
                if (!missing)
                    out += csvField(guardCell(text));
            } else {
                out += std::string(c ? ", " : "") + jsonString(column.name) + ": ";
                out += missing ? "null" : jsonString(text);
            }
        }
        out += format == Format::Csv ? "\r\n" : row + 1 < rows ? "},\n" : "}\n";
    }
    if (format == Format::Json)
        out += "]\n";
    return out;
}

// ---------------------------------------------------------------- import

bool settingsExist()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, 0, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void tellWarnings(const std::vector<std::string>& warnings)
{
    for (size_t i = 0; i < warnings.size() && i < ProblemsShown; i++)
        std::fprintf(stderr, "zeb-data: %s\n", warnings[i].c_str());
    if (warnings.size() > ProblemsShown)
        std::fprintf(stderr, "zeb-data: ... and %zu more warnings\n", warnings.size() - ProblemsShown);
}

std::string plural(size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

std::string joined(const std::vector<std::string>& items)
{
    std::string s;
    for (size_t i = 0; i < items.size(); i++) {
        if (i == 8) {
            s += ", and " + std::to_string(items.size() - i) + " more";
            break;
        }
        s += (i ? ", " : "") + items[i];
    }
    return s;
}

// The import proper, with the device held (or, for a dry run, read only).
int importHeld(const List& list, const std::string& name, const std::vector<Row>& rows, bool replace, bool dryRun,
               std::vector<std::string>& warnings)
{
    const List& quotes = listOf(ListKind::Quotes);
    const List& lotList = listOf(ListKind::Lots);
    bool lots = list.kind == ListKind::Lots;
    std::string error;
    bool missing = false;
    if (!loadList(quotes, missing, error) || !loadList(lotList, missing, error))
        return fail(error);

    Changes changes;
    std::vector<std::string> problems;
    applyRows(list, name, rows, replace, changes, problems, warnings);
    if (!problems.empty()) {
        tellWarnings(warnings);
        tellProblems(problems);
        return fail("nothing was written");
    }
    std::vector<std::string> off = symbolsOffTheWatchList();
    if (!off.empty())
        warnings.push_back(std::string(dryRun ? "after the import, " : "") + "lots of " + plural(off.size(), "symbol") +
                           " not on the watch list (" + joined(off) +
                           ") have no price refreshed and keep their last price until the symbol is on the watch "
                           "list again");
    tellWarnings(warnings);

    const List& written = lots ? list : quotes;
    std::string what = lots ? "lot" : "symbol";
    if (dryRun) {
        if (replace)
            std::printf("Would replace the %s in %s with %s\n",
                        plural(size_t(changes.rowsBefore), what.c_str()).c_str(), hostPathOf(written).c_str(),
                        plural(size_t(changes.rowsStored), what.c_str()).c_str());
        else
            std::printf("Would add %s to %s\n", plural(size_t(changes.rowsStored), what.c_str()).c_str(),
                        hostPathOf(written).c_str());
        if (!changes.symbolsAdded.empty())
            std::printf("Would add %s to the watch list %s: %s\n",
                        plural(changes.symbolsAdded.size(), "symbol").c_str(), hostPathOf(quotes).c_str(),
                        joined(changes.symbolsAdded).c_str());
        std::printf("Nothing was written (--dry-run).\n");
        return Done;
    }

    // A device zeb has never run on gets the columns a first start would
    // switch on; else zeb would show the imported rows with no column but
    // the symbol.
    bool firstRun = !settingsExist();
    bool writeQuotes = lots ? !changes.symbolsAdded.empty() : replace || changes.rowsStored > 0;
    bool writeLots = lots && (replace || changes.rowsStored > 0);
    // Both files, and the settings of a first run, land together or not at
    // all, whatever stops zeb-data on the way.
    std::vector<dev::Replacement> files;
    auto add = [&](const List& l) {
        std::string bytes;
        if (!tableBytes(l, bytes, error))
            return false;
        files.push_back({hostPathOf(l), std::move(bytes)});
        return true;
    };
    if ((writeQuotes && !add(quotes)) || (writeLots && !add(list)))
        return fail(error + "; nothing was written");
    if (firstRun) {
        dev::holdRegistrySaves();
        WriteQuoteColumnDefaults();
        WritePortfolioColumnDefaults();
        std::string hive = dev::formatHive(dev::registrySnapshot());
        // What was held is not saved by itself: it goes with the set.
        dev::resetRegistry();
        std::optional<std::string> path = dev::hostPath(u"/Windows/registry");
        if (!path)
            return fail("the settings file leads out of the device; nothing was written");
        files.push_back({*path, std::move(hive)});
    }
    if (!files.empty() && !dev::replaceFilesTogether(files, error))
        return fail("cannot write the device's files: " + error +
                    (error.find("next start") == std::string::npos ? "; nothing was written" : ""));
    tellDiagnostics();

    std::printf("%s %s %s %s\n", replace ? "Replaced the list with" : "Added",
                plural(size_t(changes.rowsStored), what.c_str()).c_str(), replace ? "in" : "to",
                hostPathOf(written).c_str());
    if (!changes.symbolsAdded.empty())
        std::printf("Added %s to the watch list %s\n", plural(changes.symbolsAdded.size(), "symbol").c_str(),
                    hostPathOf(quotes).c_str());
    return Done;
}

}  // namespace

int exportList(ListKind kind, Format format, const std::string& output)
{
    const List& list = listOf(kind);
    std::string error;
    bool missing = false;
    if (!settleDevice(error) || !loadList(list, missing, error))
        return fail(error);
    if (missing)
        std::fprintf(stderr, "zeb-data: there is no %s yet: the list is empty\n", hostPathOf(list).c_str());
    std::string text = exportText(list, format);
    for (ListKind data : {ListKind::Quotes, ListKind::Lots}) {
        std::error_code ec;
        if (!output.empty() && output != "-" && std::filesystem::equivalent(output, hostPathOf(listOf(data)), ec))
            return fail("--output names the data file " + hostPathOf(listOf(data)) +
                        ", which zeb-data does not overwrite");
    }
    if (!writeOutput(output, text, error))
        return fail(error);
    return Done;
}

int exportJournal(ListKind kind, Journal journal, const JournalOptions& options, const std::string& output)
{
    const List& list = listOf(kind);
    std::string error, text;
    bool missing = false;
    if (!settleDevice(error) || !loadList(list, missing, error))
        return fail(error);
    if (missing)
        std::fprintf(stderr, "zeb-data: there is no %s yet: the list is empty\n", hostPathOf(list).c_str());
    std::vector<std::string> problems, warnings;
    bool ok = journalText(list, journal, options, text, problems, warnings);
    tellWarnings(warnings);
    if (!ok) {
        tellProblems(problems);
        return fail("nothing was written");
    }
    for (ListKind data : {ListKind::Quotes, ListKind::Lots}) {
        std::error_code ec;
        if (!output.empty() && output != "-" && std::filesystem::equivalent(output, hostPathOf(listOf(data)), ec))
            return fail("--output names the data file " + hostPathOf(listOf(data)) +
                        ", which zeb-data does not overwrite");
    }
    if (!writeOutput(output, text, error))
        return fail(error);
    return Done;
}

int importList(ListKind kind, const std::string& input, bool replace, bool dryRun)
{
    const List& list = listOf(kind);
    std::string bytes, error;
    if (!readInput(input, ImportLimit, "any list", bytes, error))
        return fail(error + "; nothing was written");
    std::string name = input == "-" ? "standard input" : input;
    std::vector<Row> rows;
    std::vector<std::string> problems, warnings;
    if (!checkInput(list, name, bytes, rows, problems, warnings)) {
        tellWarnings(warnings);
        tellProblems(problems);
        return fail("nothing was written");
    }
    // A dry run writes nothing, so it needs the device no more than an
    // export does.
    if (dryRun)
        return settleDevice(error) ? importHeld(list, name, rows, replace, true, warnings) : fail(error);

    // Holding zeb's own lock, not only looking at it, keeps a zeb started
    // meanwhile from loading the files half-way through.
    std::string why;
    switch (holdDevice(why)) {
    case Hold::Held: break;
    case Hold::Running:
        std::fprintf(stderr,
                     "zeb-data: zeb is running on the device %s (or another import is); close it, then "
                     "import again. Nothing was written.\n",
                     dev::config().deviceDir.c_str());
        return ZebRunning;
    case Hold::Unusable: return fail(why + "; nothing was written");
    }
    int outcome = settleDevice(error) ? importHeld(list, name, rows, replace, false, warnings) : fail(error);
    releaseDevice();
    return outcome;
}

}  // namespace zebdata
