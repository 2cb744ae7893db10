// The identifiers that the devices of one node process listen to, for the
// acceptance filters of its bus port, so that the process is woken only for
// frames that one of its devices handles. Exact identifiers or ranges (an
// identifier and a mask); bounded: a list that cannot hold them all is full,
// and a full list means every frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct IdentifierMatch {
    std::uint32_t id = 0;
    std::uint32_t mask = 0;
    bool operator==(const IdentifierMatch&) const = default;
};

class WantedIdentifiers {
public:
    static constexpr std::size_t kCapacity = 16;
    static constexpr std::uint32_t kExact = 0xFFFFFFFFu;

    void Add(std::uint32_t id, std::uint32_t mask = kExact)
    {
        const IdentifierMatch match{id & mask, mask};
        for (std::size_t i = 0; i < count_; ++i) {
            if (matches_[i] == match) {
                return;
            }
        }
        if (count_ == kCapacity) {
            full_ = true;
            return;
        }
        matches_[count_++] = match;
    }
    bool Full() const { return full_; }
    std::size_t Count() const { return count_; }
    const IdentifierMatch& operator[](std::size_t i) const { return matches_[i]; }
    bool operator==(const WantedIdentifiers&) const = default;

private:
    std::array<IdentifierMatch, kCapacity> matches_{};
    std::size_t count_ = 0;
    bool full_ = false;
};
