// Wire timing on the simulated bus: a frame reaches the others only once the
// wire has carried it, frames that wait at once go lowest identifier first,
// and a line that sends faster than the wire fills its transmit queue, which
// the board stand-in reports as a refused transmit.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim/hub/simhub.h"
#include "harness/child_process.h"

namespace {

constexpr uint32_t kSlowKbit = 10; // an 8-byte frame takes about 12 ms: slow enough to send four at once
constexpr uint32_t kWaitMs = 2000;

SimFrame Frame(uint32_t id, uint8_t dlc)
{
    SimFrame frame{};
    frame.id = id;
    frame.dlc = dlc;
    for (uint8_t i = 0; i < 8; ++i) {
        frame.data[i] = static_cast<uint8_t>(0x11 * (i + 1));
    }
    return frame;
}

class WireTiming : public ::testing::Test {
protected:
    void SetUp() override
    {
        simhub_bus_set_wire_timing(kSlowKbit);
        first = simhub_port_open("wire test a");
        second = simhub_port_open("wire test b");
        receiver = simhub_port_open("wire test receiver");
        ASSERT_GE(first, 0);
        ASSERT_GE(second, 0);
        ASSERT_GE(receiver, 0);
    }
    void TearDown() override
    {
        simhub_port_close(first);
        simhub_port_close(second);
        simhub_port_close(receiver);
        simhub_bus_set_wire_timing(0);
    }

    std::vector<uint32_t> Receive(size_t count)
    {
        std::vector<uint32_t> ids;
        SimFrame frame{};
        while (ids.size() < count && simhub_port_receive(receiver, &frame, kWaitMs) == 1) {
            ids.push_back(frame.id);
        }
        return ids;
    }

    int first = -1;
    int second = -1;
    int receiver = -1;
};

TEST_F(WireTiming, FramesArriveOnceSentAndLowerIdentifiersWinTheWire)
{
    const SimFrame frames[] = {Frame(0x300, 8), Frame(0x301, 8), Frame(0x100, 8), Frame(0x200, 8)};
    ASSERT_EQ(simhub_port_send(first, &frames[0]), SIM_SEND_DONE); // on the wire at once
    ASSERT_EQ(simhub_port_send(first, &frames[1]), SIM_SEND_DONE);
    ASSERT_EQ(simhub_port_send(second, &frames[2]), SIM_SEND_DONE);
    ASSERT_EQ(simhub_port_send(second, &frames[3]), SIM_SEND_DONE);
    SimFrame early{};
    EXPECT_EQ(simhub_port_receive(receiver, &early, 0), 0) << "a frame arrived before the wire carried it";
    EXPECT_EQ(simhub_port_tx_pending(first), 2u);

    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(Receive(4), (std::vector<uint32_t>{0x300, 0x100, 0x200, 0x301}));
    // Four 8-byte frames at 10 kbit/s take at least 4 * 111 bit times.
    EXPECT_GE(GetTickCount64() - start + 1, 4 * 111 * 1000 / kSlowKbit / 1000 - 12);
    EXPECT_EQ(simhub_port_tx_pending(first), 0u);
    EXPECT_EQ(simhub_port_overruns(receiver), 0u);
}

TEST_F(WireTiming, AFloodingSenderGetsAFullQueueAndLosesNothing)
{
    uint32_t accepted = 0;
    uint32_t refused = 0;
    for (uint32_t i = 0; i < SIMHUB_TX_DEPTH + 8; ++i) {
        const SimFrame frame = Frame(0x400 + i, 1);
        const int result = simhub_port_send(first, &frame);
        accepted += result == SIM_SEND_DONE ? 1 : 0;
        refused += result == SIM_SEND_QUEUE_FULL ? 1 : 0;
    }
    const SimFrame extra = Frame(0x7FF, 1);
    EXPECT_EQ(simhub_port_send(first, &extra), SIM_SEND_QUEUE_FULL) << "a full queue stays full";
    ++refused;
    EXPECT_EQ(accepted, static_cast<uint32_t>(SIMHUB_TX_DEPTH));
    EXPECT_EQ(simhub_port_tx_refused(first), refused);
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < SIMHUB_TX_DEPTH; ++i) {
        expected.push_back(0x400 + i);
    }
    EXPECT_EQ(Receive(expected.size()), expected); // every accepted frame, in order
    EXPECT_EQ(simhub_port_overruns(receiver), 0u);
}

// A receive that waits with nothing due is woken by whatever makes a frame
// due for it, and then waits for that frame's end: each change comes from
// another thread while the receive waits, far within its wait.
TEST_F(WireTiming, AWaitingReceiveIsWokenByWhatMakesAFrameDue)
{
    struct Ports {
        int first, second, receiver;
    };
    const Ports ports{first, second, receiver};
    struct Case {
        const char* name;
        std::function<void(const Ports&)> before; // on the receive's thread, before it waits
        std::function<void(const Ports&)> during; // on another thread, while it waits
        uint32_t expected;
    };
    const SimFilter only0x222{0x222, 0x7FF};
    const Case cases[] = {
        {"a frame put on an idle wire", [](const Ports&) {},
         [](const Ports& t) {
             const SimFrame frame = Frame(0x111, 8);
             simhub_port_send(t.first, &frame);
         },
         0x111},
        {"a frame behind one that the receive's filter drops",
         [&only0x222](const Ports& t) { simhub_port_set_filters(t.receiver, &only0x222, 1); },
         [](const Ports& t) {
             const SimFrame dropped = Frame(0x100, 8);
             const SimFrame wanted = Frame(0x222, 8);
             simhub_port_send(t.first, &dropped);
             simhub_port_send(t.second, &wanted);
         },
         0x222},
        {"acknowledgement on again",
         [](const Ports& t) {
             simhub_fault_ack(0);
             const SimFrame frame = Frame(0x333, 8);
             simhub_port_send(t.first, &frame);
         },
         [](const Ports&) { simhub_fault_ack(1); }, 0x333},
        {"a sender plugged in again",
         [](const Ports& t) {
             simhub_fault_unplug(t.first, 1);
             const SimFrame frame = Frame(0x444, 8);
             simhub_port_send(t.first, &frame);
         },
         [](const Ports& t) { simhub_fault_unplug(t.first, 0); }, 0x444},
        {"wire timing turned off", [](const Ports& t) { simhub_fault_ack(0);
             const SimFrame frame = Frame(0x555, 8);
             simhub_port_send(t.first, &frame); },
         [](const Ports&) {
             simhub_bus_set_wire_timing(0);
             simhub_fault_ack(1);
         },
         0x555},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simhub_bus_set_wire_timing(kSlowKbit);
        c.before(ports);
        std::thread other([&] {
            Sleep(100);
            c.during(ports);
        });
        SimFrame frame{};
        const int got = simhub_port_receive(receiver, &frame, 10000);
        other.join();
        EXPECT_EQ(got, 1);
        EXPECT_EQ(frame.id, c.expected);
        simhub_port_set_filters(receiver, nullptr, 0);
        simhub_fault_recover();
        while (simhub_port_receive(receiver, &frame, 200) == 1) {
        }
    }
}

// Sent together, the frames stop at the first one the full queue refuses:
// those before it are taken and carried in order, the count says how many.
TEST_F(WireTiming, FramesSentTogetherStopAtTheFirstThatAFullQueueRefuses)
{
    std::vector<SimFrame> frames;
    for (uint32_t i = 0; i < SIMHUB_TX_DEPTH + 8; ++i) {
        frames.push_back(Frame(0x400 + i, 1));
    }
    uint32_t sent = 0;
    EXPECT_EQ(simhub_port_send_frames(first, frames.data(), static_cast<uint32_t>(frames.size()), &sent),
              SIM_SEND_QUEUE_FULL);
    EXPECT_EQ(sent, static_cast<uint32_t>(SIMHUB_TX_DEPTH));
    EXPECT_EQ(simhub_port_tx_refused(first), 1u) << "only the frame it stopped at was refused";
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < SIMHUB_TX_DEPTH; ++i) {
        expected.push_back(0x400 + i);
    }
    EXPECT_EQ(Receive(expected.size()), expected);
}

TEST(FrameBits, CountsTheFrameWithItsStuffBitsAndInterframeSpace)
{
    struct Case {
        uint32_t id;
        uint8_t dlc;
        uint32_t min; // without stuff bits
        uint32_t max; // with one stuff bit for every four bits after the first
    };
    const Case cases[] = {{0x000, 0, 47, 47 + 8}, {0x123, 8, 111, 111 + 24}, {0x7FF, 8, 111, 111 + 24},
                          {0x12345678, 8, 131, 131 + 29}, {0x1FFFFFFF, 0, 67, 67 + 13}};
    for (const Case& c : cases) {
        const SimFrame frame = Frame(c.id, c.dlc);
        const uint32_t bits = simhub_frame_bits(&frame);
        EXPECT_GE(bits, c.min) << std::hex << c.id;
        EXPECT_LE(bits, c.max) << std::hex << c.id;
    }
    // Nineteen dominant bits in a row from the start of frame: four stuff bits at least.
    const SimFrame zeros = Frame(0x000, 0);
    EXPECT_GE(simhub_frame_bits(&zeros), 47u + 4u);
}

// The host console sends far faster than the wire carries: the board
// stand-in refuses the transmit once its queue is full, and CANSend fails.
TEST(WireTimingThroughTheDriver, TheBoardPathRefusesASendWhenTheQueueIsFull)
{
    // At 10 kbit/s the wire takes about 90 frames a second, so the queue fills
    // however slowly a loaded machine runs the console.
    simhub_bus_set_wire_timing(10);
    const int listener = simhub_port_open("wire test listener");
    simhub_port_set_rate(listener, 10);
    SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", "vcinpl.dll");
    std::string commands = "open 10";
    for (int i = 0; i < 3 * SIMHUB_TX_DEPTH; ++i) {
        commands += " send 123 11 22 33 44 55 66 77 88";
    }
    const ProgramResult result = RunProgram(CommandLine(ProgramDirectory() + "\\kovrane-host.exe",
                                                        "--dll-dir " + CommandLine(StandInDirectory(), "") + " " + commands));
    SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", nullptr);
    EXPECT_EQ(result.exitCode, 1u) << result.output;
    EXPECT_NE(result.output.find("error: send"), std::string::npos) << result.output;
    simhub_port_close(listener);
    simhub_bus_set_wire_timing(0);
}

} // namespace
