// The bus's fast path: a send that wakes nobody makes no system call, so these
// check what that must not cost: a waiting receive is woken at once by every
// frame, and a stream between two ports arrives whole and in order.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "sim/hub/simhub.h"
#include "tests/sim/hub/two_ports.h"

namespace {

constexpr uint32_t kLongWaitMs = 5000; // a lost wake-up would show as a wait this long

SimFrame Numbered(uint32_t number)
{
    SimFrame frame{};
    frame.id = 0x100;
    frame.dlc = 4;
    for (int i = 0; i < 4; ++i) {
        frame.data[i] = static_cast<uint8_t>(number >> (8 * i));
    }
    return frame;
}

uint32_t NumberOf(const SimFrame& frame)
{
    return frame.data[0] | frame.data[1] << 8 | frame.data[2] << 16 | static_cast<uint32_t>(frame.data[3]) << 24;
}

class BusWakeup : public BusPorts {
protected:
    BusWakeup() : BusPorts("wakeup test") {}
};

// Ping-pong between two threads, each waiting in a receive while the other
// sends: every exchange must come well inside the long wait.
TEST_F(BusWakeup, AWaitingReceiveIsWokenByEveryFrame)
{
    constexpr uint32_t kExchanges = 2000;
    std::atomic<uint32_t> echoed{0};
    std::thread echo([&] {
        SimFrame frame{};
        while (echoed.load() < kExchanges && simhub_port_receive(b, &frame, kLongWaitMs) == 1) {
            simhub_port_send(b, &frame);
            echoed.fetch_add(1);
        }
    });
    uint32_t slowest = 0;
    for (uint32_t i = 0; i < kExchanges; ++i) {
        const SimFrame ping = Numbered(i);
        ASSERT_EQ(simhub_port_send(a, &ping), SIM_SEND_DONE);
        const ULONGLONG start = GetTickCount64();
        SimFrame pong{};
        ASSERT_EQ(simhub_port_receive(a, &pong, kLongWaitMs), 1) << "exchange " << i;
        ASSERT_EQ(NumberOf(pong), i);
        const auto took = static_cast<uint32_t>(GetTickCount64() - start);
        slowest = took > slowest ? took : slowest;
    }
    echo.join();
    EXPECT_LT(slowest, kLongWaitMs / 2) << "a receive waited out its time although a frame had come";
}

// Frames sent together, many times over, to a receive that waits for each
// batch: each batch wakes it once it is all queued, and every frame arrives
// in order.
TEST_F(BusWakeup, FramesSentTogetherWakeAWaitingReceiveAndArriveInOrder)
{
    constexpr uint32_t kBatches = 200;
    constexpr uint32_t kBatch = 50;
    static_assert(kBatch <= SIMHUB_QUEUE_DEPTH);
    std::atomic<uint32_t> received{0};
    std::atomic<bool> inOrder{true};
    std::thread receiver([&] {
        SimFrame frame{};
        while (received.load() < kBatches * kBatch && simhub_port_receive(b, &frame, kLongWaitMs) == 1) {
            if (NumberOf(frame) != received.load()) {
                inOrder.store(false);
            }
            received.fetch_add(1);
        }
    });
    SimFrame frames[kBatch]{};
    for (uint32_t batch = 0; batch < kBatches; ++batch) {
        for (uint32_t i = 0; i < kBatch; ++i) {
            frames[i] = Numbered(batch * kBatch + i);
        }
        uint32_t sent = 0;
        ASSERT_EQ(simhub_port_send_frames(a, frames, kBatch, &sent), SIM_SEND_DONE);
        ASSERT_EQ(sent, kBatch);
        const ULONGLONG start = GetTickCount64();
        while (received.load() < (batch + 1) * kBatch && GetTickCount64() - start < kLongWaitMs) {
            Sleep(0);
        }
        ASSERT_EQ(received.load(), (batch + 1) * kBatch) << "batch " << batch << " did not arrive in time";
    }
    receiver.join();
    EXPECT_TRUE(inOrder.load());
    EXPECT_EQ(simhub_port_overruns(b), 0u);
}

// A stream far longer than a queue, with the receiver sometimes behind and
// sometimes waiting: every frame arrives once, in order, and none overruns
// while the sender keeps within the queue's depth.
TEST_F(BusWakeup, AStreamArrivesWholeAndInOrder)
{
    constexpr uint32_t kFrames = 200000;
    constexpr uint32_t kAhead = SIMHUB_QUEUE_DEPTH / 2;
    std::atomic<uint32_t> received{0};
    std::atomic<bool> inOrder{true};
    std::thread receiver([&] {
        SimFrame frame{};
        while (received.load() < kFrames && simhub_port_receive(b, &frame, kLongWaitMs) == 1) {
            if (NumberOf(frame) != received.load()) {
                inOrder.store(false);
            }
            received.fetch_add(1);
        }
    });
    const ULONGLONG start = GetTickCount64();
    for (uint32_t i = 0; i < kFrames && GetTickCount64() - start < 60000;) {
        if (i - received.load() < kAhead) {
            const SimFrame frame = Numbered(i++);
            simhub_port_send(a, &frame);
        } else {
            SwitchToThread();
        }
    }
    receiver.join();
    EXPECT_EQ(received.load(), kFrames);
    EXPECT_TRUE(inOrder.load());
    EXPECT_EQ(simhub_port_overruns(b), 0u);
}

} // namespace
