// The channel-interface back-end: drives an interface through vcinpl.dll,
// which the library slot holds.
#pragma once

#include <cstdint>

enum class ChannelOpenOutcome { opened, failed, noDevice };

// The channel attempt of CANOpen: the first device, CAN line 0, the rate's
// timing, a started controller and an active message channel.
ChannelOpenOutcome OpenChannelPath(std::uint32_t bitRate);

bool ChannelSend(std::uint32_t identifier, std::uint32_t length, const std::uint8_t* data);
bool ChannelReceive(std::uint32_t startTick, const std::uint32_t* identifier, std::uint32_t* length,
                    std::uint8_t* data, std::uint32_t timeoutMs);
// Closes device, controller and channel and drops the line's use of the
// channel library.
void ChannelClose();
