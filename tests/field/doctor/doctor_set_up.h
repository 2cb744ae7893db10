// What the doctor's tests share: a scratch registry of the process, set up
// once for all its tests, and the view of it that the doctor is given in
// place of the system's: the keys as the driver opens them, with the one key
// that a case denies.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "harness/scratch_registry.h"

namespace doctor_set_up {

class ScratchRegistryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { scratch_registry::Install(); }
    void TearDown() override { scratch_registry::Remove(); }
};
[[maybe_unused]] inline ::testing::Environment* const scratchRegistry =
    ::testing::AddGlobalTestEnvironment(new ScratchRegistryEnvironment);

// The key that the running case denies read access to, or null.
inline const char* deniedKeyOfCase = nullptr;

inline LONG OpenDriverView(HKEY root, const char* path, HKEY& key)
{
    key = nullptr;
    if (deniedKeyOfCase != nullptr && std::string(path) == deniedKeyOfCase) {
        return ERROR_ACCESS_DENIED;
    }
    const LONG result = RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY, &key);
    if (result != ERROR_SUCCESS) {
        key = nullptr;
    }
    return result;
}

} // namespace doctor_set_up
