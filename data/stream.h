// zeb-data's own input and output (what it imports or restores, what it
// exports or backs up): a regular file, a pipe or a terminal, never another
// device file, which may never end (/dev/zero) or be no file at all; and
// input read as a stream within a bound, so no input can take more memory
// than the bound.
#pragma once

#include <cstddef>
#include <string>

namespace zebdata {

// The import's bound: far above the largest export (a full list is under
// 100 KB).
constexpr size_t ImportLimit = size_t(4) << 20;

// Reads the whole of input ("-" for standard input) into bytes, refusing
// more than limit bytes ("far more than " what); false, with why in error.
bool readInput(const std::string& input, size_t limit, const char* what, std::string& bytes, std::string& error);

// Writes text to output: standard output for "" or "-", else the file,
// replaced whole (a temporary beside it, synced, renamed over it), or a
// FIFO or terminal named so, written into. False, with why in error.
bool writeOutput(const std::string& output, const std::string& text, std::string& error);

}  // namespace zebdata
