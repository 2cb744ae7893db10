// The simulated bus failing as a real one does, seen from its ports: bus-off,
// unplugged ports and a split bus cut a port off until the fault is undone;
// with wire timing a frame that nobody acknowledges is repeated and fills the
// sender's queue; error frames come at their rate to the ports that take them;
// acceptance filters keep a port's queue to what it wants; and the bus lock
// neither trusts a reused process id nor spins on a holder that keeps it.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "harness/child_process.h"
#include "sim/hub/bus_memory.h"
#include "sim/hub/simhub.h"
#include "tests/sim/hub/two_ports.h"

namespace {

constexpr uint32_t kWaitMs = 2000;
constexpr uint32_t kQuietMs = 150; // long enough for a frame that would come to come

SimFrame Frame(uint32_t id, uint8_t first = 0)
{
    SimFrame frame{};
    frame.id = id;
    frame.dlc = 1;
    frame.data[0] = first;
    return frame;
}

// Every frame that arrives within the wait, ids only.
std::vector<uint32_t> Drain(int port, uint32_t waitMs = kQuietMs)
{
    std::vector<uint32_t> ids;
    SimFrame frame{};
    while (simhub_port_receive(port, &frame, waitMs) == 1) {
        ids.push_back(frame.id);
    }
    return ids;
}

class TwoPorts : public BusPorts {
protected:
    TwoPorts() : BusPorts("fault test") {}

    // Does a frame get from one port to the other, each way?
    bool Reaches(int from, int to)
    {
        const SimFrame frame = Frame(0x100 + static_cast<uint32_t>(from));
        simhub_port_send(from, &frame);
        return Drain(to) == std::vector<uint32_t>{frame.id};
    }
};

struct PortFault {
    const char* name;
    int (*apply)(int port);
    int sendResult;    // what a send of the faulty port gives
    bool recoverLifts; // simhub_fault_recover ends it (bus-off waits for the owner)
    int (*undo)(int port);
};

const PortFault kPortFaults[] = {
    {"bus-off", [](int port) { return simhub_fault_bus_off(port); }, SIM_SEND_BUS_OFF, false,
     [](int port) { return simhub_port_restart(port); }},
    {"unplugged", [](int port) { return simhub_fault_unplug(port, 1); }, SIM_SEND_DONE, true,
     [](int port) { return simhub_fault_unplug(port, 0); }},
    {"split off", [](int port) { return simhub_fault_split(1u << port); }, SIM_SEND_DONE, true,
     [](int) { return simhub_fault_split(0); }},
};

TEST_F(TwoPorts, EachFaultCutsThePortOffBothWaysUntilItIsUndone)
{
    for (const PortFault& fault : kPortFaults) {
        SCOPED_TRACE(fault.name);
        ASSERT_TRUE(Reaches(a, b) && Reaches(b, a));
        ASSERT_EQ(fault.apply(a), 1);
        const SimFrame frame = Frame(0x200);
        EXPECT_EQ(simhub_port_send(a, &frame), fault.sendResult);
        EXPECT_EQ(Drain(b), std::vector<uint32_t>{}) << "the others heard the port";
        EXPECT_FALSE(Reaches(b, a)) << "the port heard the others";

        ASSERT_EQ(simhub_fault_recover(), 1);
        EXPECT_EQ(Reaches(a, b), fault.recoverLifts);
        ASSERT_EQ(fault.undo(a), 1);
        EXPECT_TRUE(Reaches(a, b));
        EXPECT_TRUE(Reaches(b, a));
    }
}

// Unplugged and split off are faults of the place on the bus: the line that
// its host closes and opens again comes back there; bus-off is the
// controller's, and a reopened controller is sound.
TEST_F(TwoPorts, AReopenedLineKeepsItsPlaceOnTheBusButNotItsBusOff)
{
    struct Row {
        const char* name;
        int (*apply)(int port);
        bool cutOffAfterReopen;
    };
    const Row rows[] = {{"unplugged", [](int port) { return simhub_fault_unplug(port, 1); }, true},
                        {"split off", [](int port) { return simhub_fault_split(1u << port); }, true},
                        {"bus-off", [](int port) { return simhub_fault_bus_off(port); }, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int place = a;
        ASSERT_EQ(row.apply(a), 1);
        simhub_port_close(a);
        const int stranger = simhub_port_open("fault test stranger");
        ASSERT_GE(stranger, 0);
        a = simhub_port_open("fault test a");
        ASSERT_GE(a, 0);
        if (row.cutOffAfterReopen) {
            EXPECT_EQ(a, place);
            EXPECT_FALSE(Reaches(a, b));
        } else {
            EXPECT_TRUE(Reaches(a, b));
        }
        EXPECT_TRUE(Reaches(stranger, b)) << "a port of another owner took the fault over";
        simhub_port_close(stranger);
        ASSERT_EQ(simhub_fault_recover(), 1);
        ASSERT_TRUE(Reaches(a, b));
    }
}

TEST_F(TwoPorts, BusOffOfTheWholeBusTakesEveryOpenPortButNotOneOpenedLater)
{
    ASSERT_EQ(simhub_fault_bus_off(SIMHUB_ALL_PORTS), 1);
    const SimFrame frame = Frame(0x300);
    EXPECT_EQ(simhub_port_send(a, &frame), SIM_SEND_BUS_OFF);
    EXPECT_EQ(simhub_port_send(b, &frame), SIM_SEND_BUS_OFF);
    uint32_t sent = 99;
    EXPECT_EQ(simhub_port_send_frames(b, &frame, 1, &sent), SIM_SEND_BUS_OFF);
    EXPECT_EQ(sent, 0u);
    const int later = simhub_port_open("fault test later");
    ASSERT_GE(later, 0);
    EXPECT_EQ(simhub_port_send(later, &frame), SIM_SEND_DONE);
    SimPortInfo info{};
    ASSERT_EQ(simhub_port_info(a, &info), 1);
    EXPECT_EQ(info.state & SIM_PORT_BUS_OFF, static_cast<uint32_t>(SIM_PORT_BUS_OFF));
    EXPECT_EQ(info.txRefused, 1u);
    simhub_port_close(later);
}

TEST_F(TwoPorts, AFaultForAPortThatIsNotOpenOrAValueOutOfRangeChangesNothing)
{
    int notOpen = -1;
    for (int port = SIMHUB_MAX_PORTS - 1; port >= 0 && notOpen < 0; --port) {
        SimPortInfo info{};
        notOpen = simhub_port_info(port, &info) == 0 ? port : -1;
    }
    ASSERT_GE(notOpen, 0);
    EXPECT_EQ(simhub_fault_bus_off(notOpen), 0);
    EXPECT_EQ(simhub_fault_bus_off(SIMHUB_MAX_PORTS), 0);
    EXPECT_EQ(simhub_fault_bus_off(-2), 0);
    EXPECT_EQ(simhub_fault_unplug(notOpen, 1), 0);
    EXPECT_EQ(simhub_fault_split((1u << a) | (1u << notOpen)), 0);
    EXPECT_EQ(simhub_fault_error_frames(SIMHUB_MAX_ERROR_RATE + 1), 0);
    SimBusInfo bus{};
    ASSERT_EQ(simhub_bus_info(&bus), 1);
    EXPECT_EQ(bus.split, 0u) << "a refused split split some ports";
    EXPECT_EQ(bus.errorRate, 0u);
    EXPECT_TRUE(Reaches(a, b));
    EXPECT_TRUE(Reaches(b, a));
}

// With wire timing, the wire decides: the sender's frames stay at the head of
// its queue while nobody acknowledges them.
class NoAcknowledgement : public ::testing::Test {
protected:
    void SetUp() override
    {
        simhub_bus_set_wire_timing(1000);
        sender = simhub_port_open("ack test sender");
        ASSERT_GE(sender, 0);
    }
    void TearDown() override
    {
        simhub_fault_recover();
        simhub_port_close(sender);
        if (listener >= 0) {
            simhub_port_close(listener);
        }
        simhub_bus_set_wire_timing(0);
    }

    // Sends more frames than the transmit queue holds; how many were taken.
    uint32_t Flood()
    {
        uint32_t accepted = 0;
        for (uint32_t i = 0; i < SIMHUB_TX_DEPTH + 8; ++i) {
            const SimFrame frame = Frame(0x400 + i);
            accepted += simhub_port_send(sender, &frame) == SIM_SEND_DONE ? 1 : 0;
        }
        return accepted;
    }

    static std::vector<uint32_t> Expected()
    {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < SIMHUB_TX_DEPTH; ++i) {
            ids.push_back(0x400 + i);
        }
        return ids;
    }

    int sender = -1;
    int listener = -1;
};

TEST_F(NoAcknowledgement, ALoneSenderRepeatsItsFrameAndFillsItsQueueUntilSomeoneListens)
{
    EXPECT_EQ(Flood(), static_cast<uint32_t>(SIMHUB_TX_DEPTH));
    Sleep(50);
    EXPECT_EQ(simhub_port_tx_pending(sender), static_cast<uint32_t>(SIMHUB_TX_DEPTH));
    SimPortInfo info{};
    ASSERT_EQ(simhub_port_info(sender, &info), 1);
    EXPECT_GT(info.txRepeats, 10u) << "the first frame was not sent again and again";
    EXPECT_EQ(info.txRefused, 8u);

    listener = simhub_port_open("ack test listener");
    ASSERT_GE(listener, 0);
    EXPECT_EQ(Drain(listener, 500), Expected()) << "the frames were not kept, or not in order";
    EXPECT_EQ(simhub_port_tx_pending(sender), 0u);
}

TEST_F(NoAcknowledgement, WithAcknowledgementOffAListenerHearsNothingUntilItIsOnAgain)
{
    listener = simhub_port_open("ack test listener");
    ASSERT_GE(listener, 0);
    ASSERT_EQ(simhub_fault_ack(0), 1);
    EXPECT_EQ(Flood(), static_cast<uint32_t>(SIMHUB_TX_DEPTH));
    EXPECT_EQ(Drain(listener), std::vector<uint32_t>{});
    ASSERT_EQ(simhub_fault_ack(1), 1);
    EXPECT_EQ(Drain(listener, 500), Expected());
}

TEST_F(NoAcknowledgement, AListenerWhoseFilterDropsTheFrameStillAcknowledgesIt)
{
    listener = simhub_port_open("ack test listener");
    ASSERT_GE(listener, 0);
    const SimFilter other{0x7E5, 0xFFFFFFFFu};
    ASSERT_EQ(simhub_port_set_filters(listener, &other, 1), 1);
    EXPECT_GE(Flood(), static_cast<uint32_t>(SIMHUB_TX_DEPTH)); // acknowledged frames make room as it floods
    const DWORD start = GetTickCount();
    while (simhub_port_tx_pending(sender) != 0 && GetTickCount() - start < kWaitMs) {
        Sleep(5);
    }
    EXPECT_EQ(simhub_port_tx_pending(sender), 0u);
    EXPECT_EQ(simhub_port_pending(listener), 0u);
}

TEST_F(NoAcknowledgement, AnUnpluggedSendersFramesWaitAndGoOutWhenItIsPluggedIn)
{
    listener = simhub_port_open("ack test listener");
    ASSERT_GE(listener, 0);
    ASSERT_EQ(simhub_fault_unplug(sender, 1), 1);
    EXPECT_EQ(Flood(), static_cast<uint32_t>(SIMHUB_TX_DEPTH));
    EXPECT_EQ(Drain(listener), std::vector<uint32_t>{});
    ASSERT_EQ(simhub_fault_unplug(sender, 0), 1);
    EXPECT_EQ(Drain(listener, 500), Expected());
}

TEST_F(NoAcknowledgement, WireTimingTurnedOffSendsWhatWaitsToThoseWhoHearIt)
{
    listener = simhub_port_open("ack test listener");
    ASSERT_GE(listener, 0);
    ASSERT_EQ(simhub_fault_ack(0), 1);
    EXPECT_EQ(Flood(), static_cast<uint32_t>(SIMHUB_TX_DEPTH));
    simhub_bus_set_wire_timing(0);
    EXPECT_EQ(simhub_port_tx_pending(sender), 0u);
    EXPECT_EQ(Drain(listener), Expected());
}

// Each half of a split bus has a wire of its own: at 10 kbit/s an 8-byte
// frame takes about 12 ms, and two frames sent at once on the two halves
// arrive together, where one wire would carry them one after the other.
TEST(SplitWire, EachHalfCarriesItsOwnFrameAtTheSameTime)
{
    simhub_bus_set_wire_timing(10);
    int ports[4];
    for (int& port : ports) {
        port = simhub_port_open("split wire test");
        ASSERT_GE(port, 0);
    }
    ASSERT_EQ(simhub_fault_split((1u << ports[2]) | (1u << ports[3])), 1);
    SimFrame frame = Frame(0x300);
    frame.dlc = 8;
    ASSERT_EQ(simhub_port_send(ports[0], &frame), SIM_SEND_DONE);
    frame.id = 0x100; // would win a shared wire at once, had the first frame not been on it
    ASSERT_EQ(simhub_port_send(ports[2], &frame), SIM_SEND_DONE);
    SimFrame got{};
    ASSERT_EQ(simhub_port_receive(ports[1], &got, kWaitMs), 1);
    EXPECT_EQ(got.id, 0x300u);
    EXPECT_EQ(simhub_port_receive(ports[3], &got, 3), 1) << "the second half waited for the first half's wire";
    EXPECT_EQ(got.id, 0x100u);
    EXPECT_EQ(simhub_port_pending(ports[0]) + simhub_port_pending(ports[2]), 0u) << "a frame crossed the split";

    ASSERT_EQ(simhub_fault_split(0), 1);
    frame.id = 0x101;
    ASSERT_EQ(simhub_port_send(ports[2], &frame), SIM_SEND_DONE);
    std::vector<uint32_t> heard;
    for (int i : {0, 1, 3}) {
        if (simhub_port_receive(ports[i], &got, kWaitMs) == 1) {
            heard.push_back(got.id);
        }
    }
    EXPECT_EQ(heard, (std::vector<uint32_t>{0x101, 0x101, 0x101})) << "the joined bus is not one bus";
    for (int port : ports) {
        simhub_port_close(port);
    }
    simhub_bus_set_wire_timing(0);
}

TEST_F(TwoPorts, ErrorFramesComeAtTheirRateOnlyToPortsThatTakeThem)
{
    constexpr uint32_t kRate = 200;
    constexpr uint32_t kSpanMs = 500;
    simhub_port_take_error_frames(b, 1);
    ASSERT_EQ(simhub_fault_error_frames(kRate), 1);
    uint32_t errors = 0;
    uint32_t frames = 0;
    const DWORD start = GetTickCount();
    SimFrame frame{};
    while (GetTickCount() - start < kSpanMs) {
        if (simhub_port_receive(b, &frame, 10) == 1) {
            ((frame.flags & SIM_FRAME_ERROR) != 0 ? errors : frames) += 1;
            EXPECT_EQ(frame.id, 0u);
        }
    }
    ASSERT_EQ(simhub_fault_error_frames(0), 1);
    for (uint32_t id : Drain(b, 20)) {
        errors += id == 0 ? 1 : 0; // the last ones, queued before the rate went to 0
    }
    EXPECT_NEAR(errors, kRate * kSpanMs / 1000, kRate * kSpanMs / 1000 / 4);
    EXPECT_EQ(frames, 0u);
    EXPECT_EQ(simhub_port_pending(a), 0u) << "a port that takes no error frames got some";
    EXPECT_TRUE(Reaches(a, b)) << "ordinary frames stopped";
    Sleep(50);
    EXPECT_EQ(Drain(b, 20), std::vector<uint32_t>{}) << "error frames went on at rate 0";
    SimBusInfo bus{};
    ASSERT_EQ(simhub_bus_info(&bus), 1);
    EXPECT_GE(bus.errorFramesSent, errors);
}

TEST_F(TwoPorts, AFilteredPortQueuesOnlyTheIdentifiersItWants)
{
    const SimFilter wanted[] = {{0x000, 0xFFFFFFFFu}, {0x605, 0xFFFFFFFFu}, {0x180, 0x780}};
    ASSERT_EQ(simhub_port_set_filters(b, wanted, 3), 1);
    for (uint32_t id : {0x000u, 0x123u, 0x605u, 0x606u, 0x185u, 0x1FFu, 0x200u}) {
        const SimFrame frame = Frame(id);
        ASSERT_EQ(simhub_port_send(a, &frame), SIM_SEND_DONE);
    }
    EXPECT_EQ(Drain(b, 20), (std::vector<uint32_t>{0x000, 0x605, 0x185, 0x1FF}));
    for (int i = 0; i < SIMHUB_QUEUE_DEPTH + 10; ++i) {
        const SimFrame frame = Frame(0x123);
        simhub_port_send(a, &frame);
    }
    EXPECT_EQ(simhub_port_overruns(b), 0u) << "frames that the filter drops filled the queue";

    std::vector<SimFilter> tooMany(SIMHUB_MAX_FILTERS + 1, SimFilter{0x100, 0xFFFFFFFFu});
    EXPECT_EQ(simhub_port_set_filters(b, tooMany.data(), static_cast<uint32_t>(tooMany.size())), 0);
    EXPECT_EQ(simhub_port_set_filters(a, nullptr, 1), 0);
    ASSERT_EQ(simhub_port_set_filters(b, nullptr, 0), 1);
    EXPECT_TRUE(Reaches(a, b)) << "no filters take every frame again";
}

// The lock word of the shared bus, reached as a stuck or stale holder would
// leave it.
class BusLockHolder : public TwoPorts {
protected:
    void SetUp() override
    {
        TwoPorts::SetUp();
        char bus[128] = "kovrane";
        GetEnvironmentVariableA("KOVRANE_SIM_BUS", bus, sizeof bus);
        const std::string name = std::string("kovrane_simbus_") + bus + "_memory";
        mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
        ASSERT_NE(mapping, nullptr);
        shared = static_cast<simhub::SharedBus*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        ASSERT_NE(shared, nullptr);
        FILETIME created{}, exited{}, kernel{}, user{};
        ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user));
        ownCreated = (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    }
    void TearDown() override
    {
        if (shared != nullptr) {
            Hold(0, 0);
            UnmapViewOfFile(shared);
        }
        if (mapping != nullptr) {
            CloseHandle(mapping);
        }
        TwoPorts::TearDown();
    }
    // The lock word as a holder with this process id and creation time leaves it.
    void Hold(uint32_t pid, uint64_t created)
    {
        std::atomic_ref<uint32_t>(shared->lock.holderCreated).store(static_cast<uint32_t>(created));
        std::atomic_ref<uint32_t>(shared->lock.holder).store(pid);
    }

    HANDLE mapping = nullptr;
    simhub::SharedBus* shared = nullptr;
    uint64_t ownCreated = 0;
};

TEST_F(BusLockHolder, AHolderWhoseProcessIdNowNamesAnotherProcessIsTakenOver)
{
    Hold(GetCurrentProcessId(), ownCreated + 0x100);
    const DWORD start = GetTickCount();
    const SimFrame frame = Frame(0x123);
    EXPECT_EQ(simhub_port_send(a, &frame), SIM_SEND_DONE);
    EXPECT_LT(GetTickCount() - start, 1000u);
    EXPECT_EQ(Drain(b), std::vector<uint32_t>{0x123});
}

TEST_F(BusLockHolder, ALiveHolderIsReportedAndEveryWaitEndsInItsTime)
{
    SimFrame frame = Frame(0x122);
    ASSERT_EQ(simhub_port_send(a, &frame), SIM_SEND_DONE); // a receive must take the lock to take it
    Hold(GetCurrentProcessId(), ownCreated);
    DWORD start = GetTickCount();
    EXPECT_EQ(simhub_port_receive(b, &frame, 300), 0);
    const DWORD receiveMs = GetTickCount() - start;
    EXPECT_GE(receiveMs + 20, 300u);
    EXPECT_LT(receiveMs, 1000u) << "the receive waited for the lock beyond its timeout";

    start = GetTickCount();
    frame = Frame(0x124);
    EXPECT_EQ(simhub_port_send(a, &frame), SIM_SEND_FAILED);
    EXPECT_LT(GetTickCount() - start, 5000u);
    SimBusInfo bus{};
    simhub_bus_info(&bus);
    EXPECT_EQ(bus.lockHolder, GetCurrentProcessId());
    const ProgramResult status = RunProgram(CommandLine(StandInDirectory() + "\\kovrane-busctl.exe", "status"));
    EXPECT_EQ(status.exitCode, 1u) << status.output;
    EXPECT_NE(status.output.find("process " + std::to_string(GetCurrentProcessId()) + " keeps the lock"),
              std::string::npos)
        << status.output;

    Hold(0, 0);
    EXPECT_EQ(Drain(b), std::vector<uint32_t>{0x122});
    EXPECT_TRUE(Reaches(a, b));
    ASSERT_EQ(simhub_bus_info(&bus), 1);
    EXPECT_EQ(bus.lockHolder, 0u) << "the report stayed after the holder let go";
}

} // namespace
