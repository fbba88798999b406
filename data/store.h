// The data files of the device, read and written through the device's own
// file calls and the program's own readers and writers, so that zeb-data
// keeps the byte layout, the share-mode locks and the atomic replacement
// that zeb keeps.
#pragma once

#include "columns.h"

#include <string>

namespace zebdata {

// Where a list's data file is on this host.
std::string hostPathOf(const List& list);

// A data file as it stands, to put back unchanged.
struct FileImage {
    bool exists = false;
    std::string bytes;
};

// Fills the program's table of the list from its data file, which is read
// under a shared lock: never while zeb is saving it, so always whole. A
// missing file is an empty list and sets missing.
bool loadList(const List& list, bool& missing, std::string& error);
bool readImage(const List& list, FileImage& image, std::string& error);

// The bytes the program's writer makes of the list's table, as zeb would
// save it (nothing is written).
bool tableBytes(const List& list, std::string& bytes, std::string& error);

// Finishes or undoes what a write of several files, stopped in the middle,
// left on the device; before any of them is read.
bool settleDevice(std::string& error);

// Keeps zeb from starting on this device while zeb-data writes. Running:
// zeb (or another import) already runs there; Unusable: the device's
// instance lock cannot be used, and why says so.
enum class Hold { Held, Running, Unusable };
Hold holdDevice(std::string& why);
void releaseDevice();

}  // namespace zebdata
