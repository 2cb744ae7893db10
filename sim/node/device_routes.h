// Which devices of one node process want a frame: each device's wanted
// identifiers (exact identifiers and ranges, as its services name them), kept
// as a table of the standard identifiers, so that a frame goes only to the
// devices that act on it and the cost of a frame does not grow with the
// number of devices. A device whose list is full wants every frame; an
// extended identifier is looked up in the lists of the devices that name one.
// Built when a device's list changes, never on a frame's way: bounded, no heap.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "sim/node/wanted_identifiers.h"

// A set of devices, by their place in the process's list.
class DeviceMask {
public:
    static constexpr std::size_t kCapacity = 128;

    void Set(std::size_t device) { words_[device / 64] |= Bit(device); }
    void Clear(std::size_t device) { words_[device / 64] &= ~Bit(device); }
    bool Has(std::size_t device) const { return (words_[device / 64] & Bit(device)) != 0; }
    bool Empty() const { return words_[0] == 0 && words_[1] == 0; }
    DeviceMask& operator|=(const DeviceMask& other)
    {
        words_[0] |= other.words_[0];
        words_[1] |= other.words_[1];
        return *this;
    }
    // Calls visit(device) for each device of the set, lowest place first.
    template <typename Visit>
    void ForEach(Visit visit) const
    {
        for (std::size_t word = 0; word < words_.size(); ++word) {
            for (std::uint64_t bits = words_[word]; bits != 0; bits &= bits - 1) {
                visit(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
            }
        }
    }

private:
    static constexpr std::uint64_t Bit(std::size_t device) { return std::uint64_t{1} << (device % 64); }

    std::array<std::uint64_t, 2> words_{};
};

class DeviceRoutes {
public:
    static constexpr std::size_t kMaxDevices = DeviceMask::kCapacity;

    // The device's list as it stands now; true when it differs from the one
    // it had. device is below kMaxDevices.
    bool Set(std::size_t device, const WantedIdentifiers& wanted);
    const WantedIdentifiers& Wanted(std::size_t device) const { return lists_[device]; }
    // The devices that want a frame with this identifier.
    DeviceMask Wanting(std::uint32_t id) const;

private:
    std::array<DeviceMask, 0x800> standard_{}; // by standard identifier
    DeviceMask everything_{};                  // lists that are full
    DeviceMask extended_{};                    // lists with a match that an extended identifier can meet
    std::array<WantedIdentifiers, kMaxDevices> lists_{};
};
