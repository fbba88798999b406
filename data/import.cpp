// The import's checks and its changes to the program's tables.
#include "import.h"

#include "csv.h"
#include "text.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace zebdata {

// Looked at only for a header title that matches no column: set, it makes that title a problem,
// else a warning. A column named twice or a required column missing is a problem either way.
bool StrictColumns = false;

namespace {

// A column's name as people write it in a header: case, spaces and "_"
// make no difference ("nbr shares", "Price_Per_Share").
std::string headerKey(std::string_view title)
{
    // Only ASCII capitals are lowered, and bytes beyond ASCII pass through unchanged, so UTF-8
    // titles survive. "Price_Per Share" gives "pricepershare".
    std::string key;
    for (char c : title) {
        if (c == ' ' || c == '_')
            continue;
        key += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return key;
}

// Gives the column's place in list.columns, or -1 when none matches. Both sides go through
// headerKey, so the first column whose key is equal wins.
int columnOf(const List& list, std::string_view title)
{
    std::string key = headerKey(title);
    for (size_t c = 0; c < list.columns.size(); c++)
        if (key == headerKey(list.columns[c].name))
            return int(c);
    return -1;
}

// Edits from one name to the other, letters compared as headerKey does.
size_t distance(const std::string& a, const std::string& b)
{
    // One row of the edit distance table is enough: row[j] holds the edits from the part of a read
    // so far to the first j letters of b. It starts as 0, 1, 2 and so on, the cost of building b
    // from nothing.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        // The cell up and to the left is overwritten before it is needed, so it is carried in
        // diagonal, and up saves the next one.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            size_t up = row[j];
            // The three choices are dropping a letter of a, adding one of b, or keeping or
            // changing one. "symbl" against "symbol" ends at 1, the one "o" added.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// For a message only: the name returned never decides where a field goes. The list must have at
// least one column, since columns[0] is the starting answer.
const char* nearestColumn(const List& list, std::string_view title)
{
    std::string key = headerKey(title);
    const char* best = list.columns[0].name;
    size_t bestDistance = SIZE_MAX;
    for (const Column& c : list.columns) {
        size_t d = distance(key, headerKey(c.name));
        // The strict comparison leaves a tie with the column that comes first in the list.
        if (d < bestDistance) {
            bestDistance = d;
            best = c.name;
        }
    }
    return best;
}

// A header of one field that names columns when cut at ";": a file a
// spreadsheet saved with ";" between its fields.
bool separatedBySemicolons(const List& list, const CsvRecord& header)
{
    for (const CsvField& f : header.fields) {
        if (f.text.find(';') == std::string::npos)
            continue;
        for (size_t at = 0;;) {
            size_t semi = f.text.find(';', at);
            // The cut pieces are matched as titles are, so "Symbol;Exchange" is recognised by its
            // first piece already. With no further ";" the piece runs to the end of the text.
            if (columnOf(list, f.text.substr(at, semi == std::string::npos ? std::string::npos : semi - at)) >= 0)
                return true;
            if (semi == std::string::npos)
                break;
            at = semi + 1;
        }
    }
    return false;
}

// A field as the import takes it: one outside quotes loses the spaces
// around it (a spreadsheet pads cells so); one in quotes is as written.
std::string cellText(const CsvField& f)
{
    if (f.quoted)
        return f.text;
    size_t a = f.text.find_first_not_of(' ');
    if (a == std::string::npos)
        return {};
    // For "  IBM " the first other character is at 2 and the last at 4, so 4 - 2 + 1 = 3
    // characters are taken.
    return f.text.substr(a, f.text.find_last_not_of(' ') - a + 1);
}

// Expects one value for each column, in the list's order, each short enough to leave its field a
// closing zero. Neither that nor the index is checked here: checkInput builds the values and
// applyRows compares the index with maxRows first.
void storeRow(const List& list, int index, const Row& row)
{
    // Clearing the whole record first ends each shorter value with zeros and leaves nothing of an
    // earlier row behind, since the copies below bring no terminator.
    std::memset(static_cast<unsigned char*>(list.rows) + size_t(index) * list.rowSize, 0, list.rowSize);
    for (size_t c = 0; c < list.columns.size(); c++) {
        const std::u16string& value = row.values[c];
        std::memcpy(fieldText(list, index, list.columns[c]), value.data(), value.size() * sizeof(char16_t));
    }
}

// The name must be the column's exact spelling, unlike in columnOf. A list without such a column
// gives an empty string, not an error.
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

}  // namespace

// The result is read from problems, so the caller must hand it in empty: a problem already there
// makes the check fail. A row with a wrong value is still added to rows, so rows are fit for
// applyRows only when this returns true.
bool checkInput(const List& list, const std::string& name, std::string_view bytes, std::vector<Row>& rows,
                std::vector<std::string>& problems, std::vector<std::string>& warnings)
{
    std::vector<CsvRecord> records;
    CsvProblem problem;
    if (!readCsv(bytes, records, problem)) {
        problems.push_back(name + ":" + std::to_string(problem.line) + ":" + std::to_string(problem.column) + ": " +
                           problem.message);
        return false;
    }
    if (records.empty()) {
        problems.push_back(name +
                           ": the file is empty; its first line must name the columns, as an export writes them");
        return false;
    }

    // The header: which input field feeds which column.
    const CsvRecord& header = records[0];
    std::string headerAt = name + ":" + std::to_string(header.line) + ": ";
    // Indexed by the list's column, holding the header field that feeds it, or -1 for none. The
    // input's columns may therefore stand in any order.
    std::vector<int> source(list.columns.size(), -1);
    std::vector<bool> known(header.fields.size(), false);
    for (size_t f = 0; f < header.fields.size(); f++)
        known[f] = columnOf(list, cellText(header.fields[f])) >= 0;
    // Tried only when not one title is known. If at least one is, the commas did separate the
    // fields, and a title with ";" in it is told as an ordinary unknown column.
    if (std::none_of(known.begin(), known.end(), [](bool k) { return k; }) && separatedBySemicolons(list, header)) {
        problems.push_back(headerAt +
                           "the fields are separated by \";\", not by \",\": save the file again as CSV with \",\" "
                           "as the field delimiter (a spreadsheet asks for it when it saves CSV)");
        return false;
    }
    std::string allColumns;
    for (const Column& column : list.columns)
        allColumns += std::string(allColumns.empty() ? "" : ", ") + column.name;
    for (size_t f = 0; f < header.fields.size(); f++) {
        std::string title = cellText(header.fields[f]);
        int c = columnOf(list, title);
        if (c < 0) {
            std::string what = "column \"" + title + "\" is not one of the " + list.word +
                               " columns (nearest: " + nearestColumn(list, title) + ")";
            if (StrictColumns)
                problems.push_back(headerAt + what + "; the " + list.word + " columns are " + allColumns +
                                   ", and --strict takes no other");
            else
                warnings.push_back(headerAt + what + ": left out");
        } else if (source[size_t(c)] >= 0) {
            // Two spellings of one name meet here too: "nbr shares" and "Nbr_Shares" have the same
            // key, and there would be no telling which field to take.
            problems.push_back(headerAt + "column \"" + list.columns[size_t(c)].name + "\" is named twice");
        } else {
            source[size_t(c)] = int(f);
        }
    }
    for (size_t c = 0; c < list.columns.size(); c++)
        if (list.columns[c].required && source[c] < 0)
            problems.push_back(name + ":" + std::to_string(header.line) + ": missing column \"" + list.columns[c].name +
                               "\"");
    // The rows are not looked at with a faulty header, since each would be measured against a
    // wrong assignment of fields and repeat the same trouble.
    if (!problems.empty())
        return false;
    // Every column in the export's order, named as an export names them:
    // the file may be one an export wrote. No export wrote any other.
    bool exportForm = header.fields.size() == list.columns.size();
    // The comparison is exact, not through headerKey: "symbol" for "Symbol" is enough to make the
    // file one a person wrote.
    for (size_t c = 0; exportForm && c < list.columns.size(); c++)
        exportForm = cellText(header.fields[c]) == list.columns[c].name;

    for (size_t r = 1; r < records.size(); r++) {
        const CsvRecord& record = records[r];
        std::string where = name + ":" + std::to_string(record.line);
        // Besides telling the user, this keeps the lookups through source within the record,
        // because source holds places in the header.
        if (record.fields.size() != header.fields.size()) {
            problems.push_back(where + ": " + std::to_string(record.fields.size()) + " fields, but the header names " +
                               std::to_string(header.fields.size()) + " columns");
            continue;
        }
        Row row;
        row.line = record.line;
        row.asKept = exportForm;
        for (size_t c = 0; c < list.columns.size(); c++) {
            const Column& column = list.columns[c];
            std::u16string value;
            // The spaces go first, so that a guarding "'" behind padding is at the front when
            // unguardCell looks for it.
            if (source[c] >= 0)
                value = toUtf16(unguardCell(cellText(record.fields[size_t(source[c])])));
            std::string warning;
            // A column the header does not name is checked as an empty value, so the column's own
            // rules decide about that as well.
            std::optional<std::string> wrong = checkValue(column, value, &warning, exportForm);
            // A quoted field may hold line breaks, so a later field of the same record can start
            // further down than the record does. The message names the field's own line.
            int line = source[c] >= 0 ? record.fields[size_t(source[c])].line : record.line;
            std::string where = name + ":" + std::to_string(line) + ": column \"" + column.name + "\": ";
            if (wrong)
                problems.push_back(where + *wrong);
            else if (!warning.empty())
                warnings.push_back(where + warning);
            // Added even when wrong, to keep values in step with list.columns.
            row.values.push_back(std::move(value));
        }
        rows.push_back(std::move(row));
    }
    return problems.empty();
}

// Rows are stored as they are passed, so when a problem is told the rows before it, and any
// cleared by replace, have already changed the tables. A refused row is skipped, but a full table
// ends the import.
void applyRows(const List& list, const std::string& name, const std::vector<Row>& rows, bool replace, Changes& changes,
               std::vector<std::string>& problems, std::vector<std::string>& warnings)
{
    changes.rowsBefore = rowsInUse(list);
    // What the lots replaced held: a symbol among them that is off the
    // watch list was taken off by the user, and stays off.
    std::set<std::pair<std::u16string, std::u16string>> heldBefore;
    // This has to be gathered before the table is cleared below. It takes every lot's symbol, on
    // the watch list or not; the lookup further down sorts out which are off it.
    if (list.kind == ListKind::Lots && replace)
        for (int p = 0; p < changes.rowsBefore; p++)
            heldBefore.insert({PortfolioTable[p].Symbol, PortfolioTable[p].Exchange});
    if (replace)
        std::memset(list.rows, 0, list.rowSize * size_t(list.maxRows));
    // Counted anew after the clearing, so n is the next free place in both cases, while rowsBefore
    // keeps the old count.
    int n = rowsInUse(list);
    std::map<std::pair<std::u16string, std::u16string>, int> importedAt;
    for (const Row& row : rows) {
        std::string where = name + ":" + std::to_string(row.line) + ": ";
        std::u16string symbol = valueOf(list, row, "Symbol");
        std::u16string exchange = valueOf(list, row, "Exchange");
        if (list.kind == ListKind::Quotes) {
            // Zeb keeps a symbol twice when its file's reader made one of
            // them so (Speed Insert took BRK.B beside BRK-B).
            auto earlier = importedAt.find({symbol, exchange});
            if (earlier != importedAt.end() && !row.asKept) {
                problems.push_back(where + describeStock(symbol, exchange) + " is on line " +
                                   std::to_string(earlier->second) + " already");
                continue;
            }
            // A pair from this same file is looked for before the table is asked, because its
            // earlier row is already stored there and would otherwise be told as an old entry of
            // the watch list.
            if (earlier != importedAt.end()) {
                warnings.push_back(where + describeStock(symbol, exchange) + " is on line " +
                                   std::to_string(earlier->second) + " already; both are kept, as Zeb keeps them");
            } else if (FindQuoteRow(symbol.c_str(), exchange.c_str()) >= 0) {
                problems.push_back(where + describeStock(symbol, exchange) +
                                   " is on the watch list already (--replace replaces the whole list)");
                continue;
            }
            if (n == list.maxRows) {
                problems.push_back(where + "the watch list holds at most " + std::to_string(list.maxRows) +
                                   " symbols: this one and those after it do not fit");
                return;
            }
            // insert leaves an existing entry alone, so a third row of the same stock is told with
            // the line of the first.
            importedAt.insert({{symbol, exchange}, row.line});
        } else {
            // Tested before the watch list is touched, so a lot that does not fit adds no symbol.
            if (n == list.maxRows) {
                problems.push_back(where + "Maximum Portfolio size exceeded. (" + std::to_string(list.maxRows) +
                                   " lots at most: this one and those after it do not fit)");
                return;
            }
            // As Insert does: a symbol new on its exchange joins the watch
            // list with the lot's last price, and a full watch list leaves
            // the lot without it.
            if (FindQuoteRow(symbol.c_str(), exchange.c_str()) < 0 && !heldBefore.count({symbol, exchange})) {
                // A negative result is taken as no room. That is a warning, not a problem, and the
                // lot is stored below regardless.
                if (AddQuoteRow(symbol.c_str(), exchange.c_str(), valueOf(list, row, "LastPrice").c_str()) < 0)
                    warnings.push_back(where + toUtf8(WatchListFullMessage) + " (" + describeStock(symbol, exchange) +
                                       ")");
                else
                    changes.symbolsAdded.push_back(describeStock(symbol, exchange));
            }
        }
        storeRow(list, n++, row);
        changes.rowsStored++;
    }
}

std::vector<std::string> symbolsOffTheWatchList()
{
    std::vector<std::string> off;
    std::set<std::pair<std::u16string, std::u16string>> seen;
    // Rows in use stand together from the start, so the first empty symbol ends the table.
    for (int p = 0; p < MAX_LOTS && PortfolioTable[p].Symbol[0] != 0; p++) {
        const PortfolioRecord& lot = PortfolioTable[p];
        // The second half runs only for a symbol off the list, and insert reports true the first
        // time alone: two lots of IBM on one exchange give one entry, in the order of the lots.
        if (FindQuoteRow(lot.Symbol, lot.Exchange) < 0 && seen.insert({lot.Symbol, lot.Exchange}).second)
            off.push_back(describeStock(lot.Symbol, lot.Exchange));
    }
    return off;
}

}  // namespace zebdata
