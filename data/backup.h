// A whole device in one file and back: the watch list, the portfolio and
// the settings hive, each as its bytes or as missing, under a checksum.
//
//   ZEB BACKUP 1
//   file ZebData/ZebData.ZEB 1234
//   <1234 bytes>
//   missing ZebData/ZebPort.ZEB
//   file Windows/registry 567
//   <567 bytes>
//   sha256 <64 hexadecimal digits of everything above this line>
//
// Every line ends with a line feed, and so does each file's bytes; the
// three files come in this order, each once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zebdata {

struct BackupEntry {
    std::string name;                  // relative to the device directory
    std::optional<std::string> bytes;  // none: the file was missing
};

// The device's files, in the order a backup holds them.
extern const char* const BackupFiles[3];
// The most a file of a backup may hold: the hive's own bound, far above
// any data file Zeb writes.
constexpr size_t BackupFileLimit = size_t(16) << 20;

std::string formatBackup(const std::vector<BackupEntry>& entries);
// Reads a backup whole; false, with why, for anything but a sound one.
bool parseBackup(std::string_view text, std::vector<BackupEntry>& entries, std::string& error);

// The commands. output and input "-" for standard output and input.
int backupDevice(const std::string& output);
int restoreDevice(const std::string& input);

}  // namespace zebdata
