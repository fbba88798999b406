// What the fuzz entries for the data-file readers share: one temporary
// device directory for the whole run, the file written into it, and the
// checks on a record's fixed-width fields.
#pragma once

#include "core.h"
#include "winapi.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace datafile {

class Device {
public:
    Device()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zeb-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            perror("mkdtemp");
            abort();
        }
        dir_ = pattern;
        std::filesystem::create_directories(dir_ + "/ZebData");
        dev::config().deviceDir = dir_;
    }
    ~Device()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Puts the bytes into the data folder as name, replacing what was there.
    void write(const char* name, const uint8_t* data, size_t size) const
    {
        std::string path = dir_ + "/ZebData/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        if (f == nullptr || (size > 0 && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
            perror(path.c_str());
            abort();
        }
    }

private:
    std::string dir_;
};

inline Device& device()
{
    static Device d;
    return d;
}

template <size_t N>
bool terminated(const WCHAR (&field)[N])
{
    for (size_t i = 0; i < N; i++)
        if (field[i] == 0)
            return true;
    return false;
}

// Every field of a record, as its record table lists them, terminated.
template <typename Row, size_t N>
bool fieldsTerminated(const void* record, const Row (&fields)[N])
{
    for (const Row& field : fields) {
        const WCHAR* text = reinterpret_cast<const WCHAR*>(static_cast<const unsigned char*>(record) + field.Offset);
        int k = 0;
        while (k < field.Width && text[k] != 0)
            k++;
        if (k == field.Width)
            return false;
    }
    return true;
}

template <size_t N>
bool hasUnit(const WCHAR (&field)[N], WCHAR unit)
{
    for (size_t i = 0; i < N && field[i] != 0; i++)
        if (field[i] == unit)
            return true;
    return false;
}

template <class Record>
bool allZero(const Record& r)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&r);
    for (size_t i = 0; i < sizeof r; i++)
        if (p[i] != 0)
            return false;
    return true;
}

// How many units after the byte order mark equal unit: no file holds
// more records than it has record ends.
inline size_t countUnits(const uint8_t* data, size_t size, WCHAR unit)
{
    size_t n = 0;
    for (size_t i = 2; i + 1 < size; i += 2)
        n += WCHAR(data[i] | data[i + 1] << 8) == unit;
    return n;
}

// The rows a reader filled: every row in use before every empty one,
// empty rows wholly zero, no symbol with a "." (the readers turn it into
// "-"), and no more rows than records ended in the data. Aborts with a
// message otherwise.
template <class Record, size_t Rows, class FieldsSound>
void checkTable(const Record (&table)[Rows], size_t recordEnds, FieldsSound fieldsSound)
{
    bool ended = false;
    size_t used = 0;
    for (size_t i = 0; i < Rows; i++) {
        const Record& r = table[i];
        if (!fieldsSound(r)) {
            fprintf(stderr, "row %zu: a field runs past its width\n", i);
            abort();
        }
        if (r.Symbol[0] == 0) {
            if (!allZero(r)) {
                fprintf(stderr, "row %zu: an empty row holds something\n", i);
                abort();
            }
            ended = true;
            continue;
        }
        if (ended) {
            fprintf(stderr, "row %zu: in use after an empty row\n", i);
            abort();
        }
        if (hasUnit(r.Symbol, u'.')) {
            fprintf(stderr, "row %zu: a symbol kept its \".\"\n", i);
            abort();
        }
        used++;
    }
    if (used > recordEnds) {
        fprintf(stderr, "%zu rows from %zu record ends\n", used, recordEnds);
        abort();
    }
}

}  // namespace datafile
