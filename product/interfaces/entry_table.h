// A module-wide table of entry points that are looked up by name in a library
// loaded at run time. Entries are null while not found.
#pragma once

#include <windows.h>

#include <array>
#include <bit>
#include <cstddef>

template <typename Entry, std::size_t N>
struct EntryTable {
    std::array<FARPROC, N> entries{};

    // Looks every name up in table order and stores each result as found.
    void LookUp(HMODULE module, const std::array<const char*, N>& names)
    {
        for (std::size_t i = 0; i < N; ++i) {
            entries[i] = GetProcAddress(module, names[i]);
        }
    }

    // Looks one entry up and stores the result as found; true when found.
    bool LookUpOne(HMODULE module, Entry entry, const char* name)
    {
        FARPROC& slot = entries[static_cast<std::size_t>(entry)];
        slot = GetProcAddress(module, name);
        return slot != nullptr;
    }

    void Forget(Entry entry) { entries[static_cast<std::size_t>(entry)] = nullptr; }

    bool Has(Entry entry) const { return entries[static_cast<std::size_t>(entry)] != nullptr; }

    // The entry as its own function type; null when it was not found.
    template <typename Fn>
    Fn Get(Entry entry) const
    {
        return std::bit_cast<Fn>(entries[static_cast<std::size_t>(entry)]);
    }
};
