// The import's checks and its changes to the program's tables.
#include "import.h"

#include "csv.h"
#include "text.h"

#include <cstring>
#include <map>
#include <set>

namespace zebdata {

namespace {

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

}  // namespace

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
            problems.push_back(name + ":" + std::to_string(header.line) + ": missing column \"" + list.columns[c].name +
                               "\"");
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
                value = toUtf16(unguardCell(record.fields[size_t(source[c])].text));
            std::string warning;
            std::optional<std::string> wrong = checkValue(column, value, &warning);
            int line = source[c] >= 0 ? record.fields[size_t(source[c])].line : record.line;
            std::string where = name + ":" + std::to_string(line) + ": column \"" + column.name + "\": ";
            if (wrong)
                problems.push_back(where + *wrong);
            else if (!warning.empty())
                warnings.push_back(where + warning);
            row.values.push_back(std::move(value));
        }
        rows.push_back(std::move(row));
    }
    return problems.empty();
}

void applyRows(const List& list, const std::string& name, const std::vector<Row>& rows, bool replace, Changes& changes,
               std::vector<std::string>& problems, std::vector<std::string>& warnings)
{
    changes.rowsBefore = rowsInUse(list);
    // What the lots replaced held: a symbol among them that is off the
    // watch list was taken off by the user, and stays off.
    std::set<std::pair<std::u16string, std::u16string>> heldBefore;
    if (list.kind == ListKind::Lots && replace)
        for (int p = 0; p < changes.rowsBefore; p++)
            heldBefore.insert({PortfolioTable[p].Symbol, PortfolioTable[p].Exchange});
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
            // list with the lot's last price, and a full watch list leaves
            // the lot without it.
            if (FindQuoteRow(symbol.c_str(), exchange.c_str()) < 0 && !heldBefore.count({symbol, exchange})) {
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
    for (int p = 0; p < MAX_LOTS && PortfolioTable[p].Symbol[0] != 0; p++) {
        const PortfolioRecord& lot = PortfolioTable[p];
        if (FindQuoteRow(lot.Symbol, lot.Exchange) < 0 && seen.insert({lot.Symbol, lot.Exchange}).second)
            off.push_back(describeStock(lot.Symbol, lot.Exchange));
    }
    return off;
}

}  // namespace zebdata
