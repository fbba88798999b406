// The CSV reader: one pass over the bytes, keeping the line and the
// character where each field starts.
#include "csv.h"

#include "text.h"

#include <cstdio>

namespace zebdata {

namespace {

// A cursor over the bytes. Only take() moves it, so the offset, line and character always change
// together. It holds a view, not a copy: the bytes must outlive it.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool atEnd() const { return pos_ >= bytes_.size(); }
    // Unchecked: callers test atEnd() first, as lineBreakAt() and take() need too.
    char peek() const { return bytes_[pos_]; }
    int line() const { return line_; }
    int column() const { return column_; }

    // Takes one byte; a line break (CR LF, LF or CR) counts as one.
    void take()
    {
        char c = bytes_[pos_++];
        // Steps over the LF of a CR LF; c is still the CR, so the pair adds one line, not two.
        if (c == '\r' && !atEnd() && peek() == '\n')
            pos_++;
        if (c == '\r' || c == '\n') {
            line_++;
            column_ = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            // Bytes of the form 10xxxxxx continue a UTF-8 character and do not count: a two-byte
            // "é" moves the column by one.
            column_++;
        }
    }
    // The line break taken as text, as it stands in the file.
    std::string_view lineBreakAt() const
    {
        // Must be called before take(), which moves past both bytes of a CR LF.
        if (peek() == '\r' && pos_ + 1 < bytes_.size() && bytes_[pos_ + 1] == '\n')
            return bytes_.substr(pos_, 2);
        return bytes_.substr(pos_, 1);
    }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
    int line_ = 1;
    int column_ = 1;
};

bool lineBreak(char c) { return c == '\r' || c == '\n'; }

// Far beyond what a list can take (19 columns, 200 rows), and little
// memory, however the input is made: a line of commas or of line breaks.
constexpr size_t MaxFields = 64;
constexpr size_t MaxRecords = 1024;

// Where a byte offset lies, as line and character.
void locate(std::string_view bytes, size_t offset, int& line, int& column)
{
    line = 1;
    column = 1;
    for (size_t i = 0; i < offset; i++) {
        char c = bytes[i];
        // The CR of a CR LF is passed over and its LF counts the line, which gives the same
        // positions as Reader::take().
        if (c == '\r' && i + 1 < offset && bytes[i + 1] == '\n')
            continue;
        if (lineBreak(c)) {
            line++;
            column = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            column++;
        }
    }
}

}  // namespace

bool readCsv(std::string_view bytes, std::vector<CsvRecord>& records, CsvProblem& problem)
{
    records.clear();
    std::string_view start = bytes.substr(0, 2);
    // Tested ahead of the UTF-8 check, which would otherwise report just a bad first byte, as
    // neither FF nor FE occurs in UTF-8.
    if (start == "\xFF\xFE" || start == "\xFE\xFF") {
        problem = {1, 1, "the file is UTF-16 text; CSV in UTF-8 is expected"};
        return false;
    }
    // Left in, the byte order mark would become part of the first field's text and shift its
    // columns by one.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    size_t bad = firstNonUtf8(bytes);
    if (bad != std::string_view::npos) {
        locate(bytes, bad, problem.line, problem.column);
        char hex[8];
        // Without the cast to unsigned char, a negative char would widen to 0xFFFFFFC3 instead of
        // 0xC3.
        std::snprintf(hex, sizeof hex, "0x%02X", unsigned(static_cast<unsigned char>(bytes[bad])));
        problem.message = std::string("the file is not UTF-8 text: byte ") + hex + " here starts no UTF-8 character";
        return false;
    }

    // When a problem is found from here on, records still holds the rows read before it; use them
    // only when the result is true.
    Reader r(bytes);
    while (!r.atEnd()) {
        CsvRecord record;
        record.line = r.line();
        // One field per pass. After a comma the loop runs again even at the end of the input, so
        // "a," gives two fields, the second empty.
        for (;;) {
            CsvField field;
            field.line = r.line();
            field.column = r.column();
            bool quoted = !r.atEnd() && r.peek() == '"';
            field.quoted = quoted;
            if (quoted) {
                r.take();
                for (;;) {
                    if (r.atEnd()) {
                        problem = {field.line, field.column, "the quote that opens this field is never closed"};
                        return false;
                    }
                    char c = r.peek();
                    if (c == '"') {
                        r.take();
                        // A second quote right after the first stands for one quote in the text:
                        // "a""b" in the file reads as a"b. Any other byte, or the end, means the
                        // field has closed.
                        if (!r.atEnd() && r.peek() == '"') {
                            field.text += '"';
                            r.take();
                            continue;
                        }
                        break;
                    }
                    if (lineBreak(c))
                        field.text += r.lineBreakAt();
                    else
                        field.text += c;
                    r.take();
                }
                if (!r.atEnd() && r.peek() != ',' && !lineBreak(r.peek())) {
                    problem = {r.line(), r.column(),
                               "a field in quotes must end at its closing quote (a quote inside it is written \"\")"};
                    return false;
                }
            } else {
                // Blanks are kept as text, so a space before an opening quote makes the field
                // unquoted and the quote an error.
                while (!r.atEnd() && r.peek() != ',' && !lineBreak(r.peek())) {
                    if (r.peek() == '"') {
                        problem = {r.line(), r.column(),
                                   "a quote inside a field that does not start with one; put the field in quotes and "
                                   "write the quote as \"\""};
                        return false;
                    }
                    field.text += r.peek();
                    r.take();
                }
            }
            // Worked out before the field is moved into the record, which may leave its text
            // empty.
            bool blank = !quoted && field.text.empty();
            record.fields.push_back(std::move(field));
            if (record.fields.size() > MaxFields) {
                problem = {record.fields.back().line, record.fields.back().column,
                           "more than " + std::to_string(MaxFields) + " fields on a line; a list has " +
                               "at most 19 columns"};
                return false;
            }
            if (!r.atEnd() && r.peek() == ',') {
                r.take();
                continue;
            }
            // The last line needs no line break: at the end of the input its record is kept all
            // the same.
            if (!r.atEnd())
                r.take();  // the line break
            // A line with nothing on it is no record.
            if (!(record.fields.size() == 1 && blank)) {
                // Tested before the push, so records never grows past MaxRecords; empty lines do
                // not count towards it.
                if (records.size() == MaxRecords) {
                    problem = {record.line, 1,
                               "more than " + std::to_string(MaxRecords - 1) + " rows; a list holds at most 200"};
                    return false;
                }
                records.push_back(std::move(record));
            }
            break;
        }
    }
    // Empty input, or nothing but line breaks, also gets here, with no records.
    return true;
}

}  // namespace zebdata
