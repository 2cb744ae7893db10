// The SDO server of the reader's test device, in-process: request frames
// built by hand, the answers checked frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "canopen/nmt.h"
#include "canopen/sdo_abort.h"
#include "canopen/sdo_command.h"
#include "sim/node/sdo_server.h"
#include "tests/canopen/reader_device.h"

using Frame = SdoFrameData;

// Seven data bytes: one full segment.
inline const Bytes kSeven{1, 2, 3, 4, 5, 6, 7};

inline Frame Initiate(std::uint8_t byte0, std::uint16_t index, std::uint8_t sub, std::uint32_t data = 0)
{
    Frame frame{byte0, static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8), sub};
    WriteLe32(&frame[4], data);
    return frame;
}

inline Frame Segment(std::uint8_t byte0, const Bytes& data = {})
{
    Frame frame{byte0};
    for (std::size_t i = 0; i < data.size() && i < 7; ++i) {
        frame[i + 1] = data[i];
    }
    return frame;
}

class DeviceServer : public ::testing::Test {
protected:
    SdoReply Send(const Frame& request, NmtState state = NmtState::PreOperational)
    {
        return HandleSdoRequest(server, dictionary, state, request, now);
    }
    // Sends the request and expects the one answer.
    Frame Answer(const Frame& request)
    {
        const SdoReply reply = Send(request);
        EXPECT_EQ(reply.count, 1) << "answer to " << std::hex << int{request[0]};
        return reply.frames[0];
    }
    void ExpectAbort(const SdoReply& reply, std::uint16_t index, std::uint32_t code)
    {
        ASSERT_EQ(reply.count, 1);
        EXPECT_EQ(reply.frames[0][0], 0x80);
        EXPECT_EQ(reply.frames[0][1] | reply.frames[0][2] << 8, index);
        EXPECT_EQ(ReadLe32(&reply.frames[0][4]), code) << SdoAbortText(ReadLe32(&reply.frames[0][4]));
        EXPECT_EQ(server.phase, SdoPhase::Idle);
    }

    ObjectDictionary dictionary = LoadDevice();
    SdoServer server;
    std::uint64_t now = 1000;
};
