// The in-process tests' temporary device: a fresh directory made the
// device's root, with the registry of the last device forgotten.
#pragma once

#include "core.h"
#include "services.h"
#include "support/files.h"

#include <filesystem>
#include <initializer_list>
#include <string>

namespace zebtest {

// Makes dir the device's root; the registry is read afresh from its hive.
inline void UseDevice(const std::string& dir)
{
    dev::config().deviceDir = dir;
    dev::resetRegistry();
}

// A fresh device directory with the given folders, made the device's root;
// removed with the object.
struct TempDevice {
    TempDir root;
    std::string dir = root.path();
    explicit TempDevice(const std::string& tag, std::initializer_list<const char*> folders = {}) : root(tag)
    {
        for (const char* folder : folders)
            std::filesystem::create_directories(dir + "/" + folder);
        UseDevice(dir);
    }
};

}  // namespace zebtest
