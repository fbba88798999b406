// SHA-256, for the checksum of a backup.
#pragma once

#include <string>
#include <string_view>

namespace zebdata {

// The digest of bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace zebdata
