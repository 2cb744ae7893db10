// A send that waits for room: with wire timing on, a burst far longer than
// the transmit queue arrives whole and in order; when the wire takes nothing
// (no acknowledgement) the wait ends after its time, and a stop request ends
// it at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "sim/frames/port_send.h"
#include "sim/hub/simhub.h"
#include "toolkit/stop_request.h"

namespace {

constexpr std::uint32_t kBurst = 4 * SIMHUB_TX_DEPTH;

SimFrame Numbered(std::uint32_t n)
{
    SimFrame frame{};
    frame.id = 0x585;
    frame.dlc = 8;
    frame.data[0] = static_cast<std::uint8_t>(n);
    frame.data[1] = static_cast<std::uint8_t>(n >> 8);
    return frame;
}

class PortSend : public ::testing::Test {
protected:
    void SetUp() override
    {
        simhub_bus_set_wire_timing(1000);
        sender = simhub_port_open("port send test sender");
        receiver = simhub_port_open("port send test receiver");
        ASSERT_GE(sender, 0);
        ASSERT_GE(receiver, 0);
    }
    void TearDown() override
    {
        simhub_fault_recover();
        simhub_port_close(sender);
        simhub_port_close(receiver);
        simhub_bus_set_wire_timing(0);
    }

    int sender = -1;
    int receiver = -1;
};

TEST_F(PortSend, ABurstLongerThanTheQueueArrivesWholeAndInOrder)
{
    for (std::uint32_t n = 0; n < kBurst; ++n) {
        ASSERT_EQ(SendWaitingForRoom(sender, Numbered(n), 1000), SIM_SEND_DONE) << n;
    }
    EXPECT_GT(simhub_port_tx_refused(sender), 0u) << "the queue never filled: nothing was waited for";
    for (std::uint32_t n = 0; n < kBurst; ++n) {
        SimFrame frame{};
        ASSERT_EQ(simhub_port_receive(receiver, &frame, 2000), 1) << "frame " << n << " missing";
        EXPECT_EQ(frame.data[0] | frame.data[1] << 8, static_cast<int>(n));
    }
    EXPECT_EQ(simhub_port_overruns(receiver), 0u);
}

TEST_F(PortSend, AWireThatTakesNothingEndsTheWaitInItsTime)
{
    ASSERT_EQ(simhub_fault_ack(0), 1);
    std::uint32_t sent = 0; // the first is repeated on the wire, the others wait behind it
    for (SimFrame frame = Numbered(sent); simhub_port_send(sender, &frame) == SIM_SEND_DONE; frame = Numbered(sent)) {
        ASSERT_LT(++sent, 2 * SIMHUB_TX_DEPTH) << "the queue never filled";
    }

    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(SendWaitingForRoom(sender, Numbered(sent), 100), SIM_SEND_QUEUE_FULL);
    const ULONGLONG waited = GetTickCount64() - start;
    EXPECT_GE(waited + 16, 100u); // the tick count moves in steps of up to 16 ms
    EXPECT_LT(waited, 1000u);

    RequestStop("test");
    const ULONGLONG stopped = GetTickCount64();
    EXPECT_EQ(SendWaitingForRoom(sender, Numbered(sent), 60000), SIM_SEND_QUEUE_FULL);
    EXPECT_LT(GetTickCount64() - stopped, 1000u) << "the wait went on past the stop request";
}

} // namespace
