// CSV exports read into quotes: the records of RFC 4180 (with ";" or tab
// between fields where the header has them), the columns by name, numbers
// with their thousands separators, dates as the exports write them.
#include "csv_export.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

namespace quoted {

// The text a user gets as the description of the accepted format. It repeats by hand what
// kColumns, readDay, zebSymbol and parseCsvExport do, so a change to a column name, a date form or
// the order of the price columns has to be made here too.
const char* csvExportFormat()
{
    return "A CSV file (RFC 4180; \",\", \";\" or tab between fields) whose first line\n"
           "names its columns, in any order, case and spacing:\n"
           "  a date (Date), a symbol (Symbol or Ticker), a price (the first of Close,\n"
           "  Adj Close, Price and Last that there is); optionally Time, Open, High,\n"
           "  Low, Volume and Name.\n"
           "Dates as 2024-11-21, 2024/11/21, 20241121, 11/21/2024 or Nov 21, 2024, with a\n"
           "time after them or in the Time column if the export has one. For each\n"
           "symbol its latest row is its quote and the row of the day before it gives\n"
           "the previous close; its rows of earlier days are the days the portal's\n"
           "charts and ranges draw. Without a symbol column the file is one ticker's: its\n"
           "symbol is --symbol, else the file's name (MSFT.csv). \"BRK.B\" is read as\n"
           "BRK-B unless the dot starts an exchange suffix (RY.TO).\n";
}

namespace {

// One field of a record. The text comes without its enclosing quotes and with doubled quotes made
// single; blanks around an unquoted field are still in it, so users of a cell trim it first.
struct Cell {
    std::string text;
    // A quoted field can run over several lines, so this can be less than the line reading has
    // reached. An unclosed quote is reported here, not at the end of the text.
    int line = 0;  // where it starts
};

struct Record {
    std::vector<Cell> cells;
    int line = 0;
};

// What a column can mean to the parser. Count is no role: it sizes the array from role to column
// in parseCsvExport, so it has to stay last.
enum class Role { Date, Time, Symbol, Close, AdjClose, Price, Last, Open, High, Low, Volume, Name, Count };

const struct {
    Role role;
    // A list ends at a nullptr or at the end of the array: the Name list fills all six places and
    // has no nullptr, which is why the loop over it checks both. An entry with a capital, a blank
    // or a slash would never match, as headers are compared after normalName.
    const char* names[6];  // lower case, letters and digits only
} kColumns[] = {
    {Role::Date, {"date", "tradedate", "datetime", "timestamp", "day", nullptr}},
    {Role::Time, {"time", "tradetime", nullptr}},
    {Role::Symbol, {"symbol", "ticker", "tickersymbol", "sym", nullptr}},
    {Role::Close, {"close", "closelast", "closeprice", "closingprice", nullptr}},
    {Role::AdjClose, {"adjclose", "adjustedclose", "adjclosingprice", nullptr}},
    {Role::Price, {"price", nullptr}},
    {Role::Last, {"last", "lastprice", "lasttrade", "lastsale", nullptr}},
    {Role::Open, {"open", "openprice", nullptr}},
    {Role::High, {"high", "highprice", nullptr}},
    {Role::Low, {"low", "lowprice", nullptr}},
    {Role::Volume, {"volume", "vol", "totalvolume", nullptr}},
    {Role::Name, {"name", "companyname", "company", "description", "securityname", "security"}},
};

// Keeps letters and digits and lowers them, so that spellings of one header fall together:
// "Close/Last" gives "closelast" and "Adj. Close" gives "adjclose". A header of signs alone gives
// an empty string, which matches no role.
std::string normalName(std::string_view s)
{
    std::string out;
    for (unsigned char c : s)
        if (std::isalnum(c))
            out += char(std::tolower(c));
    return out;
}

// Takes off blanks and tabs only. Line ends inside a quoted field stay, and a field of nothing but
// blanks becomes empty.
std::string trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        b++;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        e--;
    return std::string(s.substr(b, e - b));
}

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = char(std::tolower((unsigned char)c));
    return out;
}

std::string shown(std::string_view s)
{
    std::string out;
    for (unsigned char c : s) {
        if (out.size() >= 40) {
            out += "...";
            break;
        }
        out += c >= 0x20 && c < 0x7F ? char(c) : '?';
    }
    return out;
}

// Tells a cell that says it has no value from one that cannot be read; the two get different
// messages, and in optional columns a null cell gets none. It does not trim, so callers pass
// trimmed text: " - " would not count as null.
bool nullCell(const std::string& t)
{
    const std::string l = lower(t);
    return l.empty() || l == "null" || l == "n/a" || l == "na" || l == "nan" || l == "-" || l == "--" ||
           l == "none";
}

// The records of the text; false with where and why it is no CSV.
bool readRecords(std::string_view text, char delimiter, std::vector<Record>& records, int& line, int& column,
                 std::string& why)
{
    // line and column are kept up to date while reading, so that on a false return they already
    // name the place of the error. Both count from 1.
    line = 1;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        Record r;
        r.line = line;
        // Stays true only for a line with one unquoted field of nothing but blanks. Such lines are
        // not stored, but a line of "," or of "" is a record.
        bool blank = true;
        for (;;) {
            Cell cell;
            cell.line = line;
            column = int(r.cells.size()) + 1;
            // Blanks before an opening quote belong to no one.
            size_t j = i;
            // Only looks ahead: i moves past the blanks if a quote follows, else they stay part of
            // the unquoted field. With tabs as the separator a tab must not be skipped here, or
            // empty fields would vanish and the columns would shift.
            while (j < n && (text[j] == ' ' || (text[j] == '\t' && delimiter != '\t')))
                j++;
            if (j < n && text[j] == '"') {
                blank = false;
                i = j + 1;
                for (;;) {
                    if (i >= n) {
                        // By now line may have run to the end of the text, since an open quote
                        // swallows everything after it. The field's first line is where the user
                        // has to look.
                        line = cell.line;
                        why = "a quoted field is never closed";
                        return false;
                    }
                    char c = text[i++];
                    if (c == '"') {
                        // Two quotes in a row stand for one in the text; a single one ends the
                        // field. "a ""b"" c" gives a "b" c.
                        if (i < n && text[i] == '"') {
                            cell.text += '"';
                            i++;
                            continue;
                        }
                        break;
                    }
                    // Line ends inside quotes belong to the field but still count as lines, so
                    // that the records after it keep their right numbers.
                    if (c == '\n')
                        line++;
                    cell.text += c;
                }
                while (i < n && (text[i] == ' ' || (text[i] == '\t' && delimiter != '\t')))
                    i++;
                if (i < n && text[i] != delimiter && text[i] != '\n' && text[i] != '\r') {
                    why = "text after the closing double quote of a field";
                    return false;
                }
            } else {
                while (i < n && text[i] != delimiter && text[i] != '\n' && text[i] != '\r') {
                    if (text[i] == '"') {
                        why = "a double quote inside a field that does not start with one";
                        return false;
                    }
                    cell.text += text[i++];
                }
                if (!trim(cell.text).empty())
                    blank = false;
            }
            r.cells.push_back(std::move(cell));
            if (i < n && text[i] == delimiter) {
                // Going round again even at the end of the text gives a last, empty field after a
                // trailing separator: "a,b," has three fields.
                i++;
                blank = false;
                continue;
            }
            break;
        }
        // Taking an optional \r and then an optional \n makes CRLF, LF and a lone CR each end one
        // record.
        if (i < n && text[i] == '\r')
            i++;
        if (i < n && text[i] == '\n')
            i++;
        line++;
        if (!blank)
            records.push_back(std::move(r));
    }
    return true;
}

// ---- numbers

// A number as exports write it: "$1,379.74", "1379.74", with decimal
// commas in files whose fields are separated by ";" ("1.379,74"). false
// when it is none.
bool readNumber(const std::string& cell, bool decimalComma, double& out)
{
    std::string t = trim(cell);
    bool negative = false;
    // The sign comes before the dollar sign: "-$5" is read, "$-5" is not, because a minus is
    // refused in the loop below.
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        negative = t[0] == '-';
        t.erase(0, 1);
    }
    if (!t.empty() && t[0] == '$')
        t.erase(0, 1);
    // The two signs swap roles with the file's separator, so the same cell can mean different
    // numbers: "1.379" is 1.379 in a comma file and 1379 in a semicolon file.
    const char point = decimalComma ? ',' : '.';
    const char group = decimalComma ? '.' : ',';
    // The number is rebuilt with digits and a "." alone, whatever signs the cell used, so that
    // strtod gets one form.
    std::string plain;
    size_t digitsSinceGroup = 0, groups = 0;
    bool seenPoint = false, seenDigit = false;
    for (size_t i = 0; i < t.size(); i++) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            plain += c;
            digitsSinceGroup++;
            seenDigit = true;
        } else if (c == point && !seenPoint) {
            // The last group before the point must be full: "1,379.74" passes with three digits
            // since the comma, "1,37.5" fails with two. Without any group the count does not
            // matter, so "1379.74" passes.
            if (groups > 0 && digitsSinceGroup != 3)
                return false;
            plain += '.';
            seenPoint = true;
            // Digits after the point are counted from zero again but no longer checked, as the
            // final test on groups applies only where no point was seen.
            digitsSinceGroup = 0;
        } else if ((c == group || (decimalComma && c == ' ')) && !seenPoint) {
            // Groups of three after the first.
            if (digitsSinceGroup == 0 || digitsSinceGroup > 3 || (groups > 0 && digitsSinceGroup != 3))
                return false;
            groups++;
            digitsSinceGroup = 0;
        } else {
            return false;
        }
    }
    // Refuses signs without a digit, and a last group that is cut short: "1,37" is no number
    // rather than 137, which also keeps a decimal comma in a comma file from being read as a
    // thousands separator.
    if (!seenDigit || (groups > 0 && !seenPoint && digitsSinceGroup != 3))
        return false;
    char* end = nullptr;
    const double v = std::strtod(plain.c_str(), &end);
    // A run of digits too long for a double comes back as infinity and is refused here.
    if (*end != 0 || !std::isfinite(v))
        return false;
    out = negative ? -v : v;
    return true;
}

// A volume: a whole number, or one with K, M or B after it ("22.17M").
bool readVolume(const std::string& cell, bool decimalComma, int64_t& out)
{
    std::string t = trim(cell);
    double scale = 1;
    if (!t.empty()) {
        const char last = char(std::toupper((unsigned char)t.back()));
        if (last == 'K' || last == 'M' || last == 'B') {
            // The letter is taken off before readNumber, which knows digits and separators only.
            // "22.17M" becomes 22.17 with a scale of 1e6, so 22170000.
            scale = last == 'K' ? 1e3 : last == 'M' ? 1e6 : 1e9;
            t.pop_back();
        }
    }
    double v = 0;
    // The bound is checked before the conversion to int64_t, and lies below 2^53, up to which a
    // double holds every whole number exactly.
    if (!readNumber(t, decimalComma, v) || v < 0 || v * scale > 9e15)
        return false;
    v *= scale;
    // A fraction makes sense only with a letter after it: "12.5K" is 12500, "12.5" is no volume.
    // With a scale the product can be off by a hair, which llround below evens out.
    if (scale == 1 && v != std::floor(v))
        return false;
    out = int64_t(std::llround(v));
    return true;
}

// ---- dates

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month is checked before it indexes the table, so the order of the tests matters, and the -1
// that digitsValue gives for a bad part fails here too. February gets one more day from the bool:
// 28 + 1 in 2024, 28 + 0 in 2023.
bool validDay(int year, int month, int day)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return year >= 1970 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= kDays[month - 1] + (month == 2 && leapYear(year));
}

// Strict digits, with no sign or blanks, and a length in the given range; -1 for anything else, so
// callers can test several parts at once afterwards. Nothing guards against overflow: callers ask
// for four digits at most.
int digitsValue(std::string_view s, size_t least, size_t most)
{
    if (s.size() < least || s.size() > most)
        return -1;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

int monthByName(std::string_view s)
{
    static const char* const kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                          "july",    "august",   "september", "october", "november", "december"};
    // The full name, its first three letters and "sept" count, in any case and with a dot after
    // them: "Nov." and "november" both give 11. Other cuts such as "Novem" give -1.
    std::string l = lower(s);
    if (!l.empty() && l.back() == '.')
        l.pop_back();
    if (l.size() < 3)
        return -1;
    for (int m = 0; m < 12; m++) {
        const std::string full = kMonths[m];
        if (l == full || l == full.substr(0, 3) || (m == 8 && l == "sept"))
            return m + 1;
    }
    return -1;
}

// A time of day: "16:00", "16:00:00", "4:00 PM", "160000".
bool readClock(std::string t, int& hour, int& minute, int& second)
{
    t = trim(t);
    // -1 means a 24-hour clock, 0 is am and 12 is pm, so that the value can be added to the hour
    // as it is.
    int half = -1;
    const std::string l = lower(t);
    if (l.size() > 2 && (l.substr(l.size() - 2) == "am" || l.substr(l.size() - 2) == "pm")) {
        half = l.substr(l.size() - 2) == "am" ? 0 : 12;
        t = trim(t.substr(0, t.size() - 2));
    }
    second = 0;
    if (t.find(':') == std::string::npos) {
        // Without colons only four or six digits are a time, and not with am or pm: "1600" is
        // read, "4 PM" is not. The length test also keeps the substr calls below within the
        // string.
        if (half >= 0 || (t.size() != 4 && t.size() != 6))
            return false;
        hour = digitsValue(std::string_view(t).substr(0, 2), 2, 2);
        minute = digitsValue(std::string_view(t).substr(2, 2), 2, 2);
        second = t.size() == 6 ? digitsValue(std::string_view(t).substr(4, 2), 2, 2) : 0;
    } else {
        const size_t a = t.find(':');
        const size_t b = t.find(':', a + 1);
        hour = digitsValue(std::string_view(t).substr(0, a), 1, 2);
        minute = digitsValue(std::string_view(t).substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1),
                             2, 2);
        if (b != std::string::npos) {
            std::string_view s = std::string_view(t).substr(b + 1);
            // Without a dot find gives npos, and substr then takes the whole rest, so "05" and
            // "05.123" both give 5 seconds.
            const size_t dot = s.find('.');  // fractions of a second go
            second = digitsValue(s.substr(0, dot), 2, 2);
        }
    }
    if (hour < 0 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    if (half >= 0) {
        // Twelve is the hour that needs the remainder: 12:30 am is 12 % 12 + 0 = 0, 12:30 pm is 0
        // + 12 = 12, and 4:00 pm is 4 + 12 = 16.
        if (hour < 1 || hour > 12)
            return false;
        hour = hour % 12 + half;
    }
    return hour <= 23;
}

struct Day {
    int year = 0, month = 0, day = 0;
};

// How a date was written. parseCsvExport acts on DayFirst alone, which makes it refuse the whole
// file; with another form a failed date costs just its row.
enum class DateForm { Iso, MonthFirst, Named, DayFirst, None };

// The calendar day of a date cell, and what follows it (a time). The form
// says how it was written; slashFirst is the first number of a date
// written with slashes, which tells a day-first file.
bool readDay(const std::string& cell, Day& d, std::string& rest, DateForm& form, int& slashFirst)
{
    const std::string t = trim(cell);
    slashFirst = 0;
    form = DateForm::None;
    size_t split = t.find_first_of(" T");
    // "Nov 21, 2024" and "21 Nov 2024" have blanks of their own.
    if (!t.empty() && std::isalpha((unsigned char)t[0])) {
        // The month ends at the first blank and the day at the comma after it. What follows a
        // blank after the year goes into rest as the time: "Nov 21, 2024 16:00" leaves "16:00".
        const size_t sp = t.find(' ');
        const size_t comma = t.find(',');
        if (sp == std::string::npos || comma == std::string::npos || comma < sp)
            return false;
        d.month = monthByName(t.substr(0, sp));
        d.day = digitsValue(trim(t.substr(sp + 1, comma - sp - 1)), 1, 2);
        std::string after = trim(t.substr(comma + 1));
        const size_t end = after.find(' ');
        d.year = digitsValue(after.substr(0, end), 4, 4);
        rest = end == std::string::npos ? "" : trim(after.substr(end));
        form = DateForm::Named;
        return d.month > 0 && validDay(d.year, d.month, d.day);
    }
    std::string date = split == std::string::npos ? t : t.substr(0, split);
    rest = split == std::string::npos ? "" : trim(t.substr(split + 1));
    // Eight digits are tested before the separators, as such a date has none; 20241121 splits into
    // 2024, 11 and 21.
    if (date.size() == 8 && date.find_first_not_of("0123456789") == std::string::npos) {
        d.year = digitsValue(date.substr(0, 4), 4, 4);
        d.month = digitsValue(date.substr(4, 2), 2, 2);
        d.day = digitsValue(date.substr(6, 2), 2, 2);
        form = DateForm::Iso;
        return validDay(d.year, d.month, d.day);
    }
    for (char sep : {'-', '/', '.'}) {
        const size_t a = date.find(sep);
        if (a == std::string::npos)
            continue;
        const size_t b = date.find(sep, a + 1);
        // Exactly two separators make a date; the first kind of separator found decides, and the
        // others are not tried after it.
        if (b == std::string::npos || date.find(sep, b + 1) != std::string::npos)
            return false;
        const std::string p1 = date.substr(0, a), p2 = date.substr(a + 1, b - a - 1), p3 = date.substr(b + 1);
        // Four characters in front mean year first, with "-" or "/". Month and day may then have
        // one digit: 2024/1/5 is the fifth of January.
        if (p1.size() == 4 && sep != '.') {
            d.year = digitsValue(p1, 4, 4);
            d.month = digitsValue(p2, 1, 2);
            d.day = digitsValue(p3, 1, 2);
            form = DateForm::Iso;
            return validDay(d.year, d.month, d.day);
        }
        if (sep == '-' && monthByName(p2) > 0) {  // 21-Nov-2024
            d.day = digitsValue(p1, 1, 2);
            d.month = monthByName(p2);
            d.year = digitsValue(p3, 4, 4);
            form = DateForm::Named;
            return validDay(d.year, d.month, d.day);
        }
        if (sep == '-')
            return false;
        const int first = digitsValue(p1, 1, 2), second = digitsValue(p2, 1, 2);
        d.year = digitsValue(p3, 4, 4);
        if (first < 0 || second < 0 || d.year < 0)
            return false;
        if (sep == '.') {
            // The form is set although the date is refused: the caller needs it to tell a
            // day-first file from a cell that holds no date.
            form = DateForm::DayFirst;  // 21.11.2024, as written where the day comes first
            return false;
        }
        slashFirst = first;
        d.month = first;
        d.day = second;
        // A first number above 12 can be no month, so 21/11/2024 shows a day-first file.
        // 01/02/2024 alone shows nothing and is read as January 2.
        form = first > 12 ? DateForm::DayFirst : DateForm::MonthFirst;
        return form == DateForm::MonthFirst && validDay(d.year, d.month, d.day);
    }
    return false;
}

// A time after a date: "16:00", "16:00:00", "4:00 PM", with "Z" or an
// offset from UTC; offset is in seconds east, utc whether one was given.
bool readTimeAfter(std::string t, int& hour, int& minute, int& second, bool& utc, long& offset)
{
    utc = false;
    offset = 0;
    if (!t.empty() && (t.back() == 'Z' || t.back() == 'z')) {
        utc = true;
        t.pop_back();
    } else {
        // The last sign is the one before the offset. At position 0 it would leave no time in
        // front of it, so it is not taken for one.
        const size_t sign = t.find_last_of("+-");
        if (sign != std::string::npos && sign > 0) {
            std::string zone = t.substr(sign + 1);
            // Without the colon "+05:30" and "+0530" are the same four digits; two digits are
            // whole hours.
            zone.erase(std::remove(zone.begin(), zone.end(), ':'), zone.end());
            const int hh = digitsValue(std::string_view(zone).substr(0, 2), 2, 2);
            const int mm = zone.size() == 4 ? digitsValue(std::string_view(zone).substr(2), 2, 2) : 0;
            if (hh < 0 || mm < 0 || (zone.size() != 2 && zone.size() != 4))
                return false;
            utc = true;
            // East is positive: "-05:00" gives -18000. The time is cut at the sign, and readClock
            // trims what is left.
            offset = (t[sign] == '-' ? -1 : 1) * (hh * 3600L + mm * 60L);
            t = t.substr(0, sign);
        }
    }
    return readClock(t, hour, minute, second);
}

// With utc the fields are taken as UTC and the offset is subtracted: 16:00 at -05:00 is 16:00 + 5
// h = 21:00 UTC. Otherwise they are local time of the machine, and the result depends on its time
// zone.
time_t moment(const Day& d, int hour, int minute, int second, bool utc, long offset)
{
    struct tm t {};
    t.tm_year = d.year - 1900;
    t.tm_mon = d.month - 1;
    t.tm_mday = d.day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    if (utc)
        return timegm(&t) - offset;
    // Lets mktime find out whether summer time held on that day; a 0 would claim standard time and
    // move summer rows by an hour.
    t.tm_isdst = -1;
    return mktime(&t);
}

// ---- the rows

struct Row {
    int line = 0;
    long order = 0;  // place in the file
    Day day;
    // The moment rows are sorted by. A row without a time gets the last second of its day, and
    // timeKnown then says that this time was not in the file.
    time_t at = 0;
    bool timeKnown = false;
    double price = 0;
    // Empty means that the column is not there or its cell had no readable value, as opposed to a
    // real 0.
    std::optional<double> open, high, low;
    std::optional<int64_t> volume;
    std::string name;
};

// 20241223 for a moment, in local time.
int localDate(time_t t)
{
    struct tm local {};
    localtime_r(&t, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// The last part of the path without its ending, one of six spellings matched exactly. Another
// ending stays on, and a name that is nothing but an ending stays whole; zebSymbol judges what
// comes out.
std::string fileSymbol(const std::string& path)
{
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const char* ext : {".csv", ".CSV", ".txt", ".TXT", ".tsv", ".TSV"}) {
        const size_t n = std::char_traits<char>::length(ext);
        if (base.size() > n && base.compare(base.size() - n, n, ext) == 0) {
            base.resize(base.size() - n);
            break;
        }
    }
    return base;
}

}  // namespace

// Brings a symbol to the spelling used throughout, for a cell as well as for --symbol and the
// file's name. On false, advice holds the text for the message and symbol must not be used,
// although it may not be empty.
bool zebSymbol(std::string_view written, std::string& symbol, std::string& advice)
{
    const std::string t = trim(written);
    symbol.clear();
    for (char c : t)
        symbol += char(std::toupper((unsigned char)c));
    const std::string general = "write it as Zeb asks for it: letters and digits, a class share with \"-\" "
                                "(BRK-B), an index with \"^\" (^DJI), another exchange's with its suffix "
                                "(RY.TO, BP.L)";
    if (symbol.empty() || symbol.size() > 32) {
        advice = general;
        return false;
    }
    for (unsigned char c : symbol) {
        // Blanks, control and non-ASCII bytes, quotes, commas and backslashes are refused, so a
        // symbol that passes is one printable ASCII word.
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == ',' || c == '\'' || c == '\\') {
            advice = general;
            return false;
        }
    }
    const size_t dot = symbol.rfind('.');
    if (dot == std::string::npos)
        return true;
    // The exchange suffix is tried before the share class, because one letter can be either: BP.L
    // stays as it is since L is an exchange, while BRK.B has no such exchange and becomes BRK-B.
    // More than one dot is refused by both tests.
    const std::string root = symbol.substr(0, dot), after = symbol.substr(dot + 1);
    if (!root.empty() && knownSuffix(after) && root.find('.') == std::string::npos)
        return true;
    // A class of shares written with a dot, as many exports do.
    if (!root.empty() && after.size() == 1 && std::isalpha((unsigned char)after[0]) &&
        root.find('.') == std::string::npos) {
        symbol = root + "-" + after;
        return true;
    }
    advice = "\"." + after + "\" is the suffix of no exchange Zeb knows; write the symbol with its exchange's "
             "suffix as Zeb's exchange list has it (RY.TO for Toronto, BP.L for London)";
    return false;
}

// Turns the text into quotes and earlier days in stages: checks of the encoding, the separator,
// the records, the header, the rows grouped by symbol, then one quote for each symbol. What puts
// the whole file in doubt ends in refuse, with one problem and no quotes; what concerns one row or
// cell ends in warn and reading goes on. Every refusal comes before the first quote is stored, so
// no half-read market is returned.
ParsedMarket parseCsvExport(std::string_view text, const CsvOptions& options, time_t loadedAt)
{
    ParsedMarket out;
    auto refuse = [&](int line, std::string message) {
        out.problems.push_back({line, std::move(message)});
        out.problemCount++;
        out.quotes.clear();
        return out;
    };
    auto warn = [&](int line, std::string message) {
        // The list is capped but the count is not, so a caller can still tell how many warnings
        // there were.
        if (out.warnings.size() < kMaxProblems)
            out.warnings.push_back({line, std::move(message)});
        out.warningCount++;
    };

    if (text.size() >= 2 && ((uint8_t(text[0]) == 0xFF && uint8_t(text[1]) == 0xFE) ||
                             (uint8_t(text[0]) == 0xFE && uint8_t(text[1]) == 0xFF)))
        return refuse(1, "column 1: UTF-16 text, not CSV; save the export as CSV (UTF-8)");
    // Left in, the mark would stand before the first header cell; if that cell is quoted, its
    // quote would no longer open the field and the file would be refused.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
        // The line is one more than the line ends before the byte, as no record has been read yet
        // that could tell it.
        const int line = 1 + int(std::count(text.begin(), text.begin() + long(nul), '\n'));
        return refuse(line, "not a text file (it holds a NUL byte); save the export as CSV");
    }

    // The separator is the one the header line has most of, outside
    // quotes: "," unless the line has more ";" or tabs.
    char delimiter = ',';
    {
        size_t end = text.find('\n');
        std::string_view head = text.substr(0, end);
        size_t count[3] = {0, 0, 0};
        bool quoted = false;
        for (char c : head) {
            // A doubled quote flips the state twice and so changes nothing; separators inside a
            // quoted header are not counted.
            if (c == '"')
                quoted = !quoted;
            else if (!quoted)
                count[0] += c == ',', count[1] += c == ';', count[2] += c == '\t';
        }
        // Both have to beat the comma, so a tie with commas stays a comma file; a tie between ";"
        // and tab goes to ";". "Date;Symbol;Close" counts 0 commas and 2 semicolons.
        if (count[1] > count[0] && count[1] >= count[2])
            delimiter = ';';
        else if (count[2] > count[0] && count[2] > count[1])
            delimiter = '\t';
    }
    const bool decimalComma = delimiter == ';';

    std::vector<Record> records;
    int line = 0, column = 0;
    std::string why;
    if (!readRecords(text, delimiter, records, line, column, why))
        return refuse(line, "column " + std::to_string(column) + ": not CSV: " + why);
    // Text with nothing but blank lines gives an empty result, not a problem.
    if (records.empty())
        return out;

    // The header: each role's column, the first of its names.
    const Record& header = records[0];
    // The column index for each role, or -1 where the header has none. Where two headers fit one
    // role the one further left keeps it, as a role is set only while it is below 0.
    int roles[int(Role::Count)];
    std::fill(std::begin(roles), std::end(roles), -1);
    std::string names;
    for (size_t c = 0; c < header.cells.size(); c++) {
        const std::string name = normalName(header.cells[c].text);
        names += (names.empty() ? "" : ", ") + shown(trim(header.cells[c].text));
        for (const auto& col : kColumns)
            for (const char* const* n = col.names; n < std::end(col.names) && *n; n++)
                if (name == *n && roles[int(col.role)] < 0)
                    roles[int(col.role)] = int(c);
    }
    int priceColumn = -1;
    // The order of this list decides, not that of the columns: with "Adj Close" left of "Close"
    // the price is still Close.
    for (Role r : {Role::Close, Role::AdjClose, Role::Price, Role::Last})
        if (priceColumn < 0)
            priceColumn = roles[int(r)];
    std::string missing;
    if (roles[int(Role::Date)] < 0)
        missing = "no date column (Date)";
    else if (priceColumn < 0)
        missing = "no price column (Close, Adj Close, Price or Last)";
    std::string fixedSymbol;
    // Needed only without a symbol column; with one, options.symbol and the file's name are not
    // looked at, and fixedSymbol stays empty, which the row loop takes as the sign to read the
    // cell.
    if (missing.empty() && roles[int(Role::Symbol)] < 0) {
        const std::string written = options.symbol.empty() ? fileSymbol(options.fileName) : options.symbol;
        std::string advice;
        if (!zebSymbol(written, fixedSymbol, advice)) {
            missing = "no symbol column (Symbol or Ticker), and " +
                      (options.symbol.empty() ? "the file's name \"" + shown(written) + "\" is no symbol: name it with "
                                                                                         "--symbol, or " + advice
                                              : "--symbol \"" + shown(written) + "\" is no symbol: " + advice);
        }
    }
    if (!missing.empty())
        return refuse(header.line, "not an export Zeb can read: " + missing + "; the first line names: " + names);

    // Null means that the header has no such column. Rows that get past the width check have at
    // least as many cells as the header, so Date, and Symbol where it is needed, can be used
    // without a test.
    auto cellOf = [&](const Record& r, Role role) -> const Cell* {
        const int c = roles[int(role)];
        return c >= 0 && size_t(c) < r.cells.size() ? &r.cells[size_t(c)] : nullptr;
    };
    auto where = [&](const Record& r, int c) {
        (void)r;
        return "column " + std::to_string(c + 1) + " (" + shown(trim(header.cells[size_t(c)].text)) + "): ";
    };

    std::map<std::string, std::vector<Row>> bySymbol;
    for (size_t k = 1; k < records.size(); k++) {
        const Record& r = records[k];
        // A row of another shape is a field with the separator in it
        // and no quotes around it, or a cut line: the columns would
        // slip, so the file is no CSV to trust.
        size_t used = r.cells.size();
        // Empty fields beyond the header's width are let go, as from a separator at the end of
        // each row. Empty ones within it count, so a row is not too short just because its last
        // columns are blank.
        while (used > header.cells.size() && trim(r.cells[used - 1].text).empty())
            used--;
        // Under a header of three, an unquoted "1,379.74" in the last place gives four fields, and
        // the message points to column min(4, 3) + 1 = 4. A row of two points to column 3, the
        // first one missing.
        if (used != header.cells.size())
            return refuse(r.line, "column " + std::to_string(std::min(used, header.cells.size()) + 1) +
                                      ": not CSV: " + std::to_string(used) + " fields where the first line has " +
                                      std::to_string(header.cells.size()) +
                                      (used > header.cells.size()
                                           ? "; a field with a \"" + std::string(1, delimiter == '\t' ? ' ' : delimiter) +
                                                 "\" in it must be in double quotes"
                                           : ""));

        Row row;
        row.line = r.line;
        row.order = long(k);
        // The symbol.
        std::string symbol = fixedSymbol;
        if (symbol.empty()) {
            const std::string written = trim(cellOf(r, Role::Symbol)->text);
            std::string advice;
            if (written.empty()) {
                warn(r.line, where(r, roles[int(Role::Symbol)]) + "no symbol; row left out");
                continue;
            }
            if (!zebSymbol(written, symbol, advice)) {
                warn(r.line, where(r, roles[int(Role::Symbol)]) + "\"" + shown(written) + "\" is no symbol: " +
                                 advice + "; row left out");
                continue;
            }
        }
        // The date.
        const Cell& dateCell = *cellOf(r, Role::Date);
        std::string rest;
        DateForm form;
        int slashFirst = 0;
        if (!readDay(dateCell.text, row.day, rest, form, slashFirst)) {
            const std::string d = shown(trim(dateCell.text));
            // This ends the whole file, even if earlier rows were read well: one date with the day
            // first means that those may have been taken with day and month swapped.
            if (form == DateForm::DayFirst)
                return refuse(r.line, where(r, roles[int(Role::Date)]) + "\"" + d +
                                          "\" has the day first, and then no date of the file can be told "
                                          "from another (is 01/02 the first of February?); export the dates as "
                                          "ISO dates (2024-11-21)");
            warn(r.line, where(r, roles[int(Role::Date)]) +
                             (nullCell(d) ? std::string("no date")
                                          : "\"" + d + "\" is no date (write 2024-11-21 or 11/21/2024)") +
                             "; row left out");
            continue;
        }
        // Without a time the row stands at the end of its day, so it sorts after the day's timed
        // rows in the same zone, and rows of a file without times keep their order by date.
        int hour = 23, minute = 59, second = 59;
        bool utc = false;
        long offset = 0;
        std::string clock = rest;
        // The Time column goes before a time in the date cell, which is used only if the column is
        // absent or its cell null. An offset or "Z" is read from either.
        if (const Cell* t = cellOf(r, Role::Time); t != nullptr && !nullCell(trim(t->text)))
            clock = trim(t->text);
        if (!clock.empty()) {
            if (!readTimeAfter(clock, hour, minute, second, utc, offset)) {
                warn(r.line, where(r, roles[int(cellOf(r, Role::Time) ? Role::Time : Role::Date)]) + "\"" +
                                 shown(clock) + "\" is no time of day (write 16:00 or 4:00pm); row left out");
                continue;
            }
            row.timeKnown = true;
        }
        row.at = moment(row.day, hour, minute, second, utc, offset);
        // The price.
        const Cell& priceCell = r.cells[size_t(priceColumn)];
        const std::string p = trim(priceCell.text);
        if (nullCell(p)) {
            warn(r.line, where(r, priceColumn) + "no price; row left out");
            continue;
        }
        // Zero is a price, a negative number is not. A row without a price is of no use for quote
        // or days, so it goes as a whole, unlike one with a bad Open or Volume, which loses just
        // that cell.
        if (!readNumber(p, decimalComma, row.price) || row.price < 0) {
            warn(r.line, where(r, priceColumn) + "\"" + shown(p) + "\" is no price; row left out");
            continue;
        }
        // What else the row has; a cell that cannot be read is left out.
        for (Role role : {Role::Open, Role::High, Role::Low}) {
            const Cell* c = cellOf(r, role);
            double v = 0;
            if (c == nullptr || nullCell(trim(c->text)))
                continue;
            if (!readNumber(c->text, decimalComma, v) || v < 0) {
                warn(r.line, where(r, roles[int(role)]) + "\"" + shown(trim(c->text)) + "\" is no price; left out");
                continue;
            }
            (role == Role::Open ? row.open : role == Role::High ? row.high : row.low) = v;
        }
        if (const Cell* c = cellOf(r, Role::Volume); c != nullptr && !nullCell(trim(c->text))) {
            int64_t v = 0;
            if (readVolume(c->text, decimalComma, v))
                row.volume = v;
            else
                warn(r.line, where(r, roles[int(Role::Volume)]) + "\"" + shown(trim(c->text)) +
                                 "\" is no volume; left out");
        }
        if (const Cell* c = cellOf(r, Role::Name); c != nullptr) {
            std::string name;
            bool printable = true;
            std::string text = c->text;
            // Line ends and tabs in a quoted name become blanks first; otherwise the check below
            // would take them for control characters and drop the whole name.
            std::replace_if(text.begin(), text.end(), [](char ch) { return ch == '\n' || ch == '\r' || ch == '\t'; },
                            ' ');
            for (unsigned char ch : trim(text)) {
                if (ch < 0x20 || ch >= 0x7F)
                    printable = false;
                else if (ch != '"' && ch != ',')  // the answer's fields hold neither
                    name += char(ch);
            }
            if (!printable) {
                warn(r.line, where(r, roles[int(Role::Name)]) +
                                 "the name is not plain ASCII and is left out (the symbol shows instead)");
                name.clear();
            }
            // Cut after quotes and commas are gone, so the limit applies to what is kept; trimming
            // again takes off a blank the cut may leave at the end.
            if (name.size() > 19)
                name = trim(name.substr(0, 19));
            row.name = name;
        }
        // Rows are grouped by symbolKey, so symbols that give the same key share one quote. The
        // map also makes every key come up once below, which the emplace calls rely on.
        bySymbol[symbolKey(symbol)].push_back(std::move(row));
    }

    for (auto& [key, rows] : bySymbol) {
        // The latest row by date (and time) is the quote; of rows alike,
        // the one further down the file.
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.at < b.at; });
        // rows is never empty, as a key comes into the map together with its first row.
        const Row& last = rows.back();
        Quote q;
        q.available = true;
        q.received = loadedAt;
        // The name comes from the latest row alone; if that has none the key stands in, even if an
        // older row had one.
        q.name = last.name.empty() ? key : last.name;
        q.last = last.price;
        q.open = last.open;
        q.high = last.high;
        q.low = last.low;
        q.volume = last.volume;
        q.tradeTime = last.at;
        q.tradeTimeKnown = last.timeKnown;
        // The previous close: the last row of the day before.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            const Day& d = it->day;
            // Going back from the end, the first row with another written date is the one,
            // whatever the gap: for a Monday quote it can be Friday's. If all rows share one date,
            // prevClose is left unset.
            if (d.year != last.day.year || d.month != last.day.month || d.day != last.day.day) {
                q.prevClose = it->price;
                break;
            }
        }
        // Below 1 two decimals would lose too much: 0.4321 keeps four, 1.25 gets two, and so does
        // 0.
        q.decimals = *q.last < 1.0 && *q.last > 0 ? 4 : 2;
        // The prices stay as the file has them; only the unit they count in is set for London's
        // symbols.
        if (splitSymbol(key).suffix == "L")
            q.priceUnit = 0.01;
        // The days before the quote's, by the local day they fall on (as
        // the record keeps its days): each its last row's price, and the
        // lowest and highest of its rows.
        std::vector<ExportDay> days;
        int dayOf = 0;
        const int quoteDay = localDate(last.at);
        for (const Row& row : rows) {
            const int date = localDate(row.at);
            // The rows are in order of time, so the first one on the quote's day ends the loop.
            // Other rows of that day go into no entry; the quote itself stands for it.
            if (date >= quoteDay)
                break;
            // The price counts for the range as well, so a row without Low or High still gives
            // one, and the close never lies outside its day's range.
            const double low = std::min(row.price, row.low.value_or(row.price));
            const double high = std::max(row.price, row.high.value_or(row.price));
            if (days.empty() || date != dayOf) {
                days.push_back({row.at, row.price, low, high});
                dayOf = date;
                continue;
            }
            // A further row of the same day: its later time and price replace the old ones, while
            // the range only widens. Price 10 with low 9, then price 12 with high 13, gives close
            // 12, low 9 and high 13.
            ExportDay& d = days.back();
            d.at = row.at;
            d.close = row.price;
            d.low = std::min(d.low, low);
            d.high = std::max(d.high, high);
        }
        // A symbol with rows of one day only has no entry in earlier, rather than an empty list.
        if (!days.empty())
            out.earlier.emplace(key, std::move(days));
        out.quotes.emplace(key, std::move(q));
    }
    return out;
}

}  // namespace quoted
