// The five exports of KOVRANE.dll: cdecl, 32-bit arguments, 1 for success and
// 0 for failure (CANClose always 1).
#pragma once

#include <cstdint>

extern "C" {
int __cdecl CANClose();
int __cdecl CANOpen(std::uint32_t bitRate);
int __cdecl CANReceive(std::uint32_t* identifier, std::uint32_t* length, std::uint8_t* data,
                       std::uint32_t timeoutMs);
int __cdecl CANSend(std::uint32_t identifier, std::uint32_t length, const std::uint8_t* data);
int __cdecl CANSetReceiveMask(std::uint32_t identifier);
}
