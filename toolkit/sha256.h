// SHA-256 (FIPS 180-4), for telling two copies of a file apart: the doctor's
// support report gives it for every file it examined. Fed in pieces of any
// size; nothing on the heap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    void Update(const void* data, std::size_t size);
    Digest Finish(); // the object is spent afterwards

private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingSize_ = 0;
    std::uint64_t totalBytes_ = 0;
};

// The digest as 64 lower-case hexadecimal digits.
std::string DigestHex(const Sha256::Digest& digest);
