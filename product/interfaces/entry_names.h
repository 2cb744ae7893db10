// The one list of a vendor library's entry points: each row pairs an
// enumerator with the name it is looked up by. The list is checked at compile
// time (every row sits at its enumerator's index, no name twice), and the
// name array that the look-up walks is made from it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

template <typename Entry>
struct EntryName {
    Entry entry;
    const char* name;
};

// True when row i names enumerator i for every row, and the rows cover the
// enumeration up to its count.
template <typename Row, std::size_t N>
constexpr bool RowsInEntryOrder(const std::array<Row, N>& rows)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(rows[i].entry) != i) {
            return false;
        }
    }
    return true;
}

// True when no two rows carry the same name.
template <typename Row, std::size_t N>
constexpr bool NamesDistinct(const std::array<Row, N>& rows)
{
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = i + 1; j < N; ++j) {
            if (std::string_view{rows[i].name} == rows[j].name) {
                return false;
            }
        }
    }
    return true;
}

// The rows' names in list order, as the look-up takes them.
template <typename Row, std::size_t N>
constexpr std::array<const char*, N> NamesOf(const std::array<Row, N>& rows)
{
    std::array<const char*, N> names{};
    for (std::size_t i = 0; i < N; ++i) {
        names[i] = rows[i].name;
    }
    return names;
}
