// Export and import. An export reads the data file once, under its shared
// lock, and writes every row in use. An import checks the whole input
// first, then keeps zeb off the device, applies the rows to the program's
// own tables as the stock entry dialog's Insert would, and writes the data
// files with the program's own writers; a failure on the way puts back what
// was written.
#include "transfer.h"

#include "csv.h"
#include "store.h"
#include "text.h"

#include "core.h"
#include "services.h"
#include "settings/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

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
            std::u16string_view value = fieldText(list, row, column);
            // The capacity ends every field; a field read from a damaged
            // file is cut there all the same.
            value = value.substr(0, std::min<size_t>(value.find(u'\0'), size_t(column.width - 1)));
            bool missing = value.empty() || value == u"*";
            bool replaced = false;
            std::string text = toUtf8(value, &replaced);
            if (replaced)
                std::fprintf(stderr, "zeb-data: row %d, column %s: a character that is no Unicode text is written as U+FFFD\n",
                             row + 1, column.name);
            if (format == Format::Csv) {
                out += c ? "," : "";
                if (!missing)
                    out += csvField(text);
            } else {
                out += std::string(c ? ", " : "") + jsonString(column.name) + ": " + (missing ? "null" : jsonString(text));
            }
        }
        out += format == Format::Csv ? "\r\n" : row + 1 < rows ? "},\n" : "}\n";
    }
    if (format == Format::Json)
        out += "]\n";
    return out;
}

// ---------------------------------------------------------------- import

bool readInput(const std::string& input, std::string& bytes, std::string& error)
{
    if (input == "-") {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        if (std::cin.bad()) {
            error = "cannot read standard input";
            return false;
        }
        return true;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        error = "cannot read " + input + ": " + std::strerror(errno);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + input;
        return false;
    }
    return true;
}

// One row of the input, checked: every field's value in the form stored.
struct Row {
    int line = 0;
    std::vector<std::u16string> values;  // by column of the list
};

// Reads and checks the input; every problem found goes to problems, each
// naming the line and the column.
bool checkInput(const List& list, const std::string& name, std::string_view bytes, std::vector<Row>& rows,
                std::vector<std::string>& problems)
{
    std::vector<CsvRecord> records;
    CsvProblem problem;
    if (!readCsv(bytes, records, problem)) {
        problems.push_back(name + ":" + std::to_string(problem.line) + ":" + std::to_string(problem.column) + ": " +
                           problem.message);
        return false;
    }
    if (records.empty()) {
        problems.push_back(name + ": the file is empty; its first line must name the columns, as an export writes them");
        return false;
    }

    // The header: which input field feeds which column.
    const CsvRecord& header = records[0];
    std::vector<int> source(list.columns.size(), -1);
    std::string unknown;
    for (size_t f = 0; f < header.fields.size(); f++) {
        const std::string& title = header.fields[f].text;
        size_t c = 0;
        while (c < list.columns.size() && title != list.columns[c].name)
            c++;
        if (c == list.columns.size()) {
            unknown += std::string(unknown.empty() ? "" : ", ") + "\"" + title + "\"";
        } else if (source[c] >= 0) {
            problems.push_back(name + ":" + std::to_string(header.line) + ": column \"" + title + "\" is named twice");
        } else {
            source[c] = int(f);
        }
    }
    if (!unknown.empty()) {
        std::string known;
        for (const Column& column : list.columns)
            known += std::string(known.empty() ? "" : ", ") + column.name;
        problems.push_back(name + ":" + std::to_string(header.line) + ": unknown column " + unknown + "; the " +
                           list.word + " columns are " + known);
    }
    for (size_t c = 0; c < list.columns.size(); c++)
        if (list.columns[c].required && source[c] < 0)
            problems.push_back(name + ":" + std::to_string(header.line) + ": missing column \"" +
                               list.columns[c].name + "\"");
    if (!problems.empty())
        return false;

    for (size_t r = 1; r < records.size(); r++) {
        const CsvRecord& record = records[r];
        std::string where = name + ":" + std::to_string(record.line);
        if (record.fields.size() != header.fields.size()) {
            problems.push_back(where + ": " + std::to_string(record.fields.size()) + " fields, but the header names " +
                               std::to_string(header.fields.size()) + " columns");
            continue;
        }
        Row row;
        row.line = record.line;
        for (size_t c = 0; c < list.columns.size(); c++) {
            const Column& column = list.columns[c];
            std::u16string value;
            if (source[c] >= 0)
                value = toUtf16(record.fields[size_t(source[c])].text);
            std::optional<std::string> wrong = checkValue(column, value);
            if (wrong) {
                int line = source[c] >= 0 ? record.fields[size_t(source[c])].line : record.line;
                problems.push_back(name + ":" + std::to_string(line) + ": column \"" + column.name + "\": " + *wrong);
            }
            row.values.push_back(std::move(value));
        }
        rows.push_back(std::move(row));
    }
    return problems.empty();
}

void storeRow(const List& list, int index, const Row& row)
{
    std::memset(static_cast<unsigned char*>(list.rows) + size_t(index) * list.rowSize, 0, list.rowSize);
    for (size_t c = 0; c < list.columns.size(); c++) {
        const std::u16string& value = row.values[c];
        std::memcpy(fieldText(list, index, list.columns[c]), value.data(), value.size() * sizeof(char16_t));
    }
}

std::u16string valueOf(const List& list, const Row& row, const char* columnName)
{
    for (size_t c = 0; c < list.columns.size(); c++)
        if (std::strcmp(list.columns[c].name, columnName) == 0)
            return row.values[c];
    return {};
}

std::string describeStock(const std::u16string& symbol, const std::u16string& exchange)
{
    return toUtf8(symbol) + " on exchange " + toUtf8(exchange);
}

// What an import changed.
struct Changes {
    int rowsStored = 0;
    int symbolsAdded = 0;  // to the watch list, by lots
};

// Puts the rows into the program's tables; the problems name the rows the
// tables cannot take.
void applyRows(const List& list, const std::string& name, const std::vector<Row>& rows, bool replace, Changes& changes,
               std::vector<std::string>& problems)
{
    if (replace)
        std::memset(list.rows, 0, list.rowSize * size_t(list.maxRows));
    int n = rowsInUse(list);
    std::map<std::pair<std::u16string, std::u16string>, int> importedAt;
    for (const Row& row : rows) {
        std::string where = name + ":" + std::to_string(row.line) + ": ";
        std::u16string symbol = valueOf(list, row, "Symbol");
        std::u16string exchange = valueOf(list, row, "Exchange");
        if (list.kind == ListKind::Quotes) {
            auto earlier = importedAt.find({symbol, exchange});
            if (earlier != importedAt.end()) {
                problems.push_back(where + describeStock(symbol, exchange) + " is on line " +
                                   std::to_string(earlier->second) + " already");
                continue;
            }
            if (FindQuoteRow(symbol.c_str(), exchange.c_str()) >= 0) {
                problems.push_back(where + describeStock(symbol, exchange) +
                                   " is on the watch list already (--replace replaces the whole list)");
                continue;
            }
            if (n == list.maxRows) {
                problems.push_back(where + "the watch list holds at most " + std::to_string(list.maxRows) +
                                   " symbols: this one and those after it do not fit");
                return;
            }
            importedAt[{symbol, exchange}] = row.line;
        } else {
            if (n == list.maxRows) {
                problems.push_back(where + "Maximum Portfolio size exceeded. (" + std::to_string(list.maxRows) +
                                   " lots at most: this one and those after it do not fit)");
                return;
            }
            // As Insert does: a symbol new on its exchange joins the watch
            // list with the lot's last price.
            if (FindQuoteRow(symbol.c_str(), exchange.c_str()) < 0) {
                if (AddQuoteRow(symbol.c_str(), exchange.c_str(), valueOf(list, row, "LastPrice").c_str()) < 0) {
                    problems.push_back(where + toUtf8(WatchListFullMessage) + " (" + describeStock(symbol, exchange) +
                                       ")");
                    return;
                }
                changes.symbolsAdded++;
            }
        }
        storeRow(list, n++, row);
        changes.rowsStored++;
    }
}

bool settingsExist()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, 0, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The import proper, with the device held.
int importHeld(const List& list, const std::string& name, const std::vector<Row>& rows, bool replace)
{
    const List& quotes = listOf(ListKind::Quotes);
    bool lots = list.kind == ListKind::Lots;
    std::string error;
    bool missing = false;
    FileImage quoteImage, lotImage;
    if (!readImage(quotes, quoteImage, error) || (lots && !readImage(list, lotImage, error)) ||
        !loadList(quotes, missing, error) || (lots && !loadList(list, missing, error)))
        return fail(error);

    Changes changes;
    std::vector<std::string> problems;
    applyRows(list, name, rows, replace, changes, problems);
    if (!problems.empty()) {
        tellProblems(problems);
        return fail("nothing was written");
    }

    // A device zeb has never run on gets the columns a first start would
    // switch on; else zeb would show the imported rows with no column but
    // the symbol.
    bool firstRun = !settingsExist();
    bool writeQuotes = lots ? changes.symbolsAdded > 0 : replace || changes.rowsStored > 0;
    bool writeLots = lots && (replace || changes.rowsStored > 0);
    if (writeQuotes && !saveList(quotes, error))
        return fail(error + "; nothing was written");
    if (writeLots && !saveList(list, error)) {
        std::string undo;
        if (writeQuotes && !restoreImage(quotes, quoteImage, undo))
            return fail(error + "; and the watch list could not be put back: " + undo);
        return fail(error + "; nothing was written");
    }
    if (firstRun) {
        WriteQuoteColumnDefaults();
        WritePortfolioColumnDefaults();
    }
    tellDiagnostics();

    const List& written = lots ? list : quotes;
    std::string what = lots ? " lot" : " symbol";
    std::printf("%s %d%s%s %s %s\n", replace ? "Replaced the list with" : "Added", changes.rowsStored, what.c_str(),
                changes.rowsStored == 1 ? "" : "s", replace ? "in" : "to", hostPathOf(written).c_str());
    if (changes.symbolsAdded)
        std::printf("Added %d symbol%s to the watch list %s\n", changes.symbolsAdded,
                    changes.symbolsAdded == 1 ? "" : "s", hostPathOf(quotes).c_str());
    return Done;
}

}  // namespace

int exportList(ListKind kind, Format format, const std::string& output)
{
    const List& list = listOf(kind);
    std::string error;
    bool missing = false;
    if (!loadList(list, missing, error))
        return fail(error);
    if (missing)
        std::fprintf(stderr, "zeb-data: there is no %s yet: the list is empty\n", hostPathOf(list).c_str());
    std::string text = exportText(list, format);
    if (output.empty() || output == "-") {
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
            return fail(std::string("cannot write the export: ") + std::strerror(errno));
        return Done;
    }
    if (!dev::replaceFileAtomically(output, text.data(), text.size(), error))
        return fail(error);
    return Done;
}

int importList(ListKind kind, const std::string& input, bool replace)
{
    const List& list = listOf(kind);
    std::string bytes, error;
    if (!readInput(input, bytes, error))
        return fail(error);
    std::string name = input == "-" ? "standard input" : input;
    std::vector<Row> rows;
    std::vector<std::string> problems;
    if (!checkInput(list, name, bytes, rows, problems)) {
        tellProblems(problems);
        return fail("nothing was written");
    }

    // Holding zeb's own lock, not only looking at it, keeps a zeb started
    // meanwhile from loading the files half-way through.
    if (!holdDevice()) {
        std::fprintf(stderr, "zeb-data: zeb is running on the device %s (or another import is); close it, then "
                             "import again. Nothing was written.\n", dev::config().deviceDir.c_str());
        return ZebRunning;
    }
    int outcome = importHeld(list, name, rows, replace);
    releaseDevice();
    return outcome;
}

}  // namespace zebdata
