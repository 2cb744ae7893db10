// The channel-interface back-end: drives an interface through vcinpl.dll,
// which the library slot holds.
#pragma once

#include <cstdint>

#include "backends/channel_interface.h"
#include "driver/entry_table.h"

enum class ChannelOpenOutcome { opened, failed, noDevice };

extern constinit EntryTable<ChannelEntry, kChannelEntryNames.size()> channelApi;

struct ChannelBitTimingRow {
    std::uint32_t bitRate; // kbit/s
    std::uint8_t bt0;
    std::uint8_t bt1;
};

// SJA1000 bus timing at 16 MHz: 16 quanta up to 500 kbit/s, 10 at 800, 8 at 1000.
inline constexpr std::array<ChannelBitTimingRow, 9> kChannelBitTiming{{
    {10, 0x31, 0x1C},
    {20, 0x18, 0x1C},
    {50, 0x09, 0x1C},
    {100, 0x04, 0x1C},
    {125, 0x03, 0x1C},
    {250, 0x01, 0x1C},
    {500, 0x00, 0x1C},
    {800, 0x00, 0x16},
    {1000, 0x00, 0x14},
}};

// 1 and the row's pair for a known rate; 0, writing nothing, for any other.
int LookupChannelBitTiming(std::uint32_t bitRate, std::uint8_t& bt0, std::uint8_t& bt1);

// The channel attempt of CANOpen: the first device, CAN line 0, the rate's
// timing, a started controller and an active message channel.
ChannelOpenOutcome OpenChannelPath(std::uint32_t bitRate);

int ChannelSend(std::uint32_t identifier, std::uint32_t length, const std::uint8_t* data);
int ChannelReceive(std::uint32_t startTick, const std::uint32_t* identifier, std::uint32_t* length,
                   std::uint8_t* data, std::uint32_t timeoutMs);
int ChannelClose();
