// The frames a device's services want sent, collected while one frame or one
// tick is handled; the node's loop puts them on the bus afterwards. Bounded:
// a frame that does not fit is counted, never written past the end.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "toolkit/can_frame.h"

class FrameOutbox {
public:
    static constexpr std::size_t kCapacity = 128;

    void Push(std::uint32_t id, std::span<const std::uint8_t> data)
    {
        if (count_ == frames_.size()) {
            ++dropped_;
            return;
        }
        CanFrame& frame = frames_[count_++];
        frame = {};
        frame.id = id;
        const std::size_t length = std::min<std::size_t>(data.size(), kMaxFrameData);
        frame.dlc = static_cast<std::uint8_t>(length);
        std::copy_n(data.begin(), length, frame.data.begin());
    }

    std::span<const CanFrame> Frames() const { return {frames_.data(), count_}; }
    std::uint32_t Dropped() const { return dropped_; }
    void Clear() { count_ = 0; }

private:
    std::array<CanFrame, kCapacity> frames_{};
    std::size_t count_ = 0;
    std::uint32_t dropped_ = 0;
};
