// What several integration tests set up alike: a device that has been
// started once, settings changed while the program is not running, and
// closing the program; with the data files' records of the shared support.
#pragma once

#include "support/driver.h"
#include "support/records.h"

#include <string>
#include <vector>

namespace zebtest {

// Closes the program from the keyboard; it must end cleanly.
void Quit(Zeb& z);

// A device that has been started once and closed again.
struct StartedDevice {
    TempDir dir;
    StartedDevice();
    Options options() const;
    std::string path(const char* devicePath) const { return dir.path() + devicePath; }
    std::string text(const char* devicePath) const { return fromUtf16le(readFile(path(devicePath))); }
};

// The settings of a device whose program is not running, read and written
// through the device's own registry.
int Flag(const std::string& deviceDir, const char16_t* name);
void SetFlag(const std::string& deviceDir, const char16_t* name, int flag);

}  // namespace zebtest
