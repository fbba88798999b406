// Reading CSV as RFC 4180 lays it down, in UTF-8: fields separated by ",",
// records ended by CR LF (or a lone LF or CR), a field in quotes may hold
// any of these and a doubled quote. Every field keeps where it started,
// for messages that name it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zebdata {

struct CsvField {
    std::string text;  // UTF-8, quotes taken off
    int line = 0;      // 1-based line of the file where the field starts
    int column = 0;    // 1-based character in that line
    bool quoted = false;  // written in quotes, so taken exactly as it is
};

struct CsvRecord {
    int line = 0;
    std::vector<CsvField> fields;
};

struct CsvProblem {
    int line = 0;
    int column = 0;
    std::string message;
};

// Reads the whole text. A UTF-8 byte order mark at the start is skipped;
// lines with nothing on them are no records. Returns false, with where and
// why, for text that is not UTF-8 or not CSV.
bool readCsv(std::string_view bytes, std::vector<CsvRecord>& records, CsvProblem& problem);

}  // namespace zebdata
