// Text between the outside's UTF-8 and the records' UTF-16, and the two
// forms zeb-data writes: CSV fields (RFC 4180) and JSON strings.
#pragma once

#include <string>
#include <string_view>

namespace zebdata {

// Where the first byte that is not UTF-8 lies: its offset, or npos when the
// whole text is UTF-8. Overlong forms, surrogates and code points above
// U+10FFFF are not UTF-8.
size_t firstNonUtf8(std::string_view bytes);

// UTF-8 already checked with firstNonUtf8, as UTF-16.
std::u16string toUtf16(std::string_view utf8);

// Appends one code point (at most U+10FFFF, no surrogate) as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

// UTF-16 as UTF-8; a surrogate without its pair, which UTF-8 cannot carry,
// becomes U+FFFD and sets *replaced.
std::string toUtf8(std::u16string_view utf16, bool* replaced = nullptr);

// A field as RFC 4180 writes it: in quotes, with every quote doubled, when
// it holds a comma, a quote or a line break, or starts or ends with a space
// (which a spreadsheet would otherwise trim).
std::string csvField(std::string_view utf8);

// A cell a spreadsheet would run as a formula (one starting with "=", "+",
// "-", "@", a tab or a carriage return) gets a leading "'", and so does one
// starting with "'", so that the import can tell the two apart; a plain
// decimal number ("-0.50", "+1.25") stays as it is.
std::string guardCell(std::string_view utf8);
// The import's side: one leading "'" taken off where the rest starts with
// one of those characters.
std::string unguardCell(std::string_view utf8);

// A JSON string literal.
std::string jsonString(std::string_view utf8);

}  // namespace zebdata
