// The bus's faults as a host meets them through KOVRANE.dll, set with
// kovrane-busctl while a console session runs, on both paths; the control
// program's refusals; error frames in the bus logger's load lines and at a
// bridge client.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "field/loader/driver_library.h"
#include "harness/child_process.h"
#include "sim/hub/simhub_scripts.h"
#include "tests/sim/hub/two_ports.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr DWORD kStepMs = 10000;
constexpr uint32_t kQuietMs = 200;

ProgramResult RunBusctl(const std::string& arguments)
{
    return RunProgram(CommandLine(StandInDirectory() + "\\kovrane-busctl.exe", arguments));
}

SimFrame Frame(uint32_t id, uint8_t first)
{
    SimFrame frame{};
    frame.id = id;
    frame.dlc = 1;
    frame.data[0] = first;
    return frame;
}

// The port of the bus that a library of another process opened, by its owner's name.
int PortOwnedBy(const char* owner)
{
    for (int port = 0; port < SIMHUB_MAX_PORTS; ++port) {
        SimPortInfo info{};
        if (simhub_port_info(port, &info) == 1 && std::string(info.owner) == owner) {
            return port;
        }
    }
    return -1;
}

struct PathCase {
    const char* name;
    const char* absent;     // KOVRANE_SIM_ABSENT for the host
    const char* portOwner;  // who owns the host's port on the bus
    bool maskRestartsLine;  // CANSetReceiveMask sets the controller up again (board path)
};

void PrintTo(const PathCase& path, std::ostream* out) { *out << path.name; }

const PathCase kPaths[] = {
    {"channel", "", "vcinpl.dll", false},
    {"board", "vcinpl.dll", "VCI11UN6.DLL", true},
};

// One console session, driven a command at a time, against a peer port of
// this test at the same rate.
class HostSession : public ::testing::TestWithParam<PathCase> {
protected:
    void SetUp() override
    {
        peer = simhub_port_open("fault test peer");
        ASSERT_GE(peer, 0);
        simhub_port_set_rate(peer, 125);
        SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", GetParam().absent);
        const bool started = host.Start(CommandLine(ProgramDirectory() + "\\kovrane-host.exe",
                                                    "--keep-going -v --dll-dir " + CommandLine(StandInDirectory(), "")));
        SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", nullptr);
        ASSERT_TRUE(started);
    }
    void TearDown() override
    {
        simhub_fault_recover();
        simhub_bus_set_wire_timing(0);
        host.CloseInput();
        DWORD exitCode = 0;
        host.Finish(kStepMs, exitCode);
        simhub_port_close(peer);
    }

    // Writes a command and waits for its answer, which must hold `expected`;
    // returns the answer (what the session wrote since the command).
    std::string Step(const std::string& command, const std::string& expected)
    {
        const size_t before = host.Output().size();
        host.WriteLine(command);
        const DWORD start = GetTickCount();
        std::string answer;
        while (GetTickCount() - start < kStepMs) {
            answer = host.Output().substr(before);
            if (answer.find(expected) != std::string::npos) {
                return answer;
            }
            Sleep(5);
        }
        ADD_FAILURE() << "'" << command << "' did not answer '" << expected << "':\n" << host.Output();
        return answer;
    }

    // The host's CANSend: whether it took the frame. A receive of an
    // identifier that nobody sends follows it, so that its answer ends the step.
    bool HostSends(uint32_t id, int byte)
    {
        char command[64];
        std::snprintf(command, sizeof command, "send %X %X\nreceive 7FF 0", static_cast<unsigned>(id), byte & 0xFF);
        return Step(command, "identifier 7FF within 0 ms").find("error: send") == std::string::npos;
    }
    // The host sends a frame (CANSend gives `taken`); it reaches the peer or not.
    void SendReaches(bool reaches, const char* why, bool taken = true)
    {
        SCOPED_TRACE(why);
        EXPECT_EQ(HostSends(0x123, ++sent), taken);
        SimFrame frame{};
        EXPECT_EQ(simhub_port_receive(peer, &frame, kQuietMs), reaches ? 1 : 0);
    }
    // The peer answers, and the host's CANReceive takes it or times out.
    void ReceiveGets(bool gets, const char* why)
    {
        SCOPED_TRACE(why);
        const SimFrame answer = Frame(0x581, static_cast<uint8_t>(++sent));
        simhub_port_send(peer, &answer);
        Step("receive 581 300", gets ? "RX" : "error: receive");
        SimFrame stale{};
        while (simhub_port_receive(peer, &stale, 0) == 1) {
        }
    }
    void Reopen()
    {
        Step("close", "close: line closed");
        Step("open 125", "open: line open");
    }
    int HostPort()
    {
        const int port = PortOwnedBy(GetParam().portOwner);
        EXPECT_GE(port, 0) << GetParam().portOwner;
        return port;
    }

    BackgroundProgram host;
    int peer = -1;
    int sent = 0;
};

TEST_P(HostSession, MeetsEveryFaultAndRecoversFromBusOffByReopening)
{
    Step("open 125", "open: line open at 125 kbit/s");
    const std::string hostPort = std::to_string(HostPort());
    SendReaches(true, "a sound bus");
    ReceiveGets(true, "a sound bus");

    simhub_port_take_error_frames(peer, 1);
    ASSERT_EQ(RunBusctl("error-frames 200").exitCode, 0u);
    Sleep(50);
    EXPECT_GT(simhub_port_pending(peer), 0u) << "no error frames on the bus";
    ReceiveGets(true, "error frames");
    // On the channel path they are error messages with identifier 0 in the receive queue: no frame.
    Step("receive 0 300", "error: receive: no frame with identifier 0 within 300 ms");
    ASSERT_EQ(RunBusctl("error-frames 0").exitCode, 0u);
    simhub_port_take_error_frames(peer, 0);
    SimFrame errorFrame{};
    while (simhub_port_receive(peer, &errorFrame, 0) == 1) {
    }

    for (const char* fault : {"unplug", "split"}) {
        SCOPED_TRACE(fault);
        ASSERT_EQ(RunBusctl(std::string(fault) + " " + hostPort).exitCode, 0u);
        SendReaches(false, "cut off"); // CANSend gives 1: without wire timing the frame goes out unheard
        ReceiveGets(false, "cut off");
        Reopen();
        EXPECT_EQ(std::to_string(HostPort()), hostPort) << "the reopened line is not in the same place";
        SendReaches(false, "cut off after reopening");
        ASSERT_EQ(RunBusctl(std::string(fault) == "unplug" ? "plug " + hostPort : "join").exitCode, 0u);
        SendReaches(true, "joined again");
        ReceiveGets(true, "joined again");
    }

    // No acknowledgement: the first frame is repeated, the queue fills, CANSend gives 0.
    simhub_bus_set_wire_timing(125);
    ASSERT_EQ(RunBusctl("ack off").exitCode, 0u);
    for (int i = 0; i < SIMHUB_TX_DEPTH; ++i) {
        ASSERT_TRUE(HostSends(0x124, i)) << i;
    }
    EXPECT_FALSE(HostSends(0x124, SIMHUB_TX_DEPTH)) << "CANSend took a frame into a full transmit queue";
    SimFrame frame{};
    EXPECT_EQ(simhub_port_receive(peer, &frame, 0), 0) << "an unacknowledged frame arrived";
    ASSERT_EQ(RunBusctl("ack on").exitCode, 0u);
    int arrived = 0;
    while (simhub_port_receive(peer, &frame, 1000) == 1) {
        ++arrived;
    }
    EXPECT_EQ(arrived, SIMHUB_TX_DEPTH) << "the waiting frames did not go out once acknowledged";
    simhub_bus_set_wire_timing(0);
    SendReaches(true, "acknowledged again");

    // Bus-off of the host's controller: nothing goes either way until the line is set up again.
    ASSERT_EQ(RunBusctl("bus-off " + hostPort).exitCode, 0u);
    SendReaches(false, "bus-off", false);
    ReceiveGets(false, "bus-off");
    Step("mask 581", "mask: receiving identifier 581");
    if (GetParam().maskRestartsLine) {
        SendReaches(true, "the mask change reset and started the board's line");
        ASSERT_EQ(RunBusctl("bus-off " + hostPort).exitCode, 0u);
    } else {
        SendReaches(false, "a mask change leaves the channel's controller alone", false);
    }
    Reopen();
    SendReaches(true, "reopened after bus-off");
    ReceiveGets(true, "reopened after bus-off");

    // Bus-off of the whole bus: the peer too, until it restarts.
    ASSERT_EQ(RunBusctl("bus-off all").exitCode, 0u);
    SendReaches(false, "the whole bus bus-off", false);
    const SimFrame fromPeer = Frame(0x581, 0);
    EXPECT_EQ(simhub_port_send(peer, &fromPeer), SIM_SEND_BUS_OFF);
    ASSERT_EQ(simhub_port_restart(peer), 1);
    Reopen();
    SendReaches(true, "the whole bus back after reopening");
    ReceiveGets(true, "the whole bus back after reopening");

    host.CloseInput();
    DWORD exitCode = 0;
    ASSERT_TRUE(host.WaitForExit(kStepMs, exitCode));
    EXPECT_EQ(exitCode, 1u) << "the failed commands must show in the exit status";
}

INSTANTIATE_TEST_SUITE_P(Paths, HostSession, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<PathCase>& row) { return std::string(row.param.name); });

// The node is woken only for what its devices act on: a flood of other
// identifiers never reaches its queue, and it still answers its SDO requests.
TEST(NodeFilters, AFloodOfOtherIdentifiersNeverReachesTheNodeAndItStillAnswers)
{
    BackgroundProgram node;
    ASSERT_TRUE(node.Start(CommandLine(StandInDirectory() + "\\kovrane-node.exe", "--node-id 5 --ignore-stdin")));
    ASSERT_TRUE(node.WaitForOutput("ready")) << node.Output();
    const int nodePort = PortOwnedBy("kovrane-node");
    ASSERT_GE(nodePort, 0);
    SimPortInfo info{};
    ASSERT_EQ(simhub_port_info(nodePort, &info), 1);
    EXPECT_EQ(info.state & SIM_PORT_FILTERED, static_cast<uint32_t>(SIM_PORT_FILTERED));
    EXPECT_THAT(RunBusctl("status").output, HasSubstr("filtered"));

    const int flooder = simhub_port_open("filter test flooder");
    ASSERT_GE(flooder, 0);
    for (int i = 0; i < 3 * SIMHUB_QUEUE_DEPTH; ++i) {
        const SimFrame other = Frame(0x100 + (i & 0xFF), static_cast<uint8_t>(i));
        simhub_port_send(flooder, &other);
    }
    ASSERT_EQ(simhub_port_info(nodePort, &info), 1);
    EXPECT_EQ(info.overruns, 0u) << "frames for no device filled the node's queue";
    EXPECT_EQ(info.pending, 0u);

    SimFrame request = Frame(0x605, 0x40); // upload 1000h/00
    request.dlc = 8;
    request.data[1] = 0x00;
    request.data[2] = 0x10;
    ASSERT_EQ(simhub_port_send(flooder, &request), SIM_SEND_DONE);
    SimFrame answer{};
    bool answered = false;
    while (!answered && simhub_port_receive(flooder, &answer, kStepMs) == 1) {
        answered = answer.id == 0x585;
    }
    EXPECT_TRUE(answered) << node.Output();
    simhub_port_close(flooder);
}

// The stand-ins' script key: the N-th send finds the controller bus-off, as a
// line that goes bus-off in the middle of a transfer. KOVRANE.dll in this
// process, so that each export's result shows.
struct ScriptedPath {
    const char* name;
    bool channel;
    const char* key;
};

void PrintTo(const ScriptedPath& path, std::ostream* out) { *out << path.name; }

class ScriptedBusOff : public ::testing::TestWithParam<ScriptedPath> {
protected:
    void SetUp() override
    {
        simhub_reset();
        simhub_set_present(SIM_LIB_CHANNEL, GetParam().channel ? 1 : 0);
        simhub_set_value(GetParam().key, 3);
        SetDllDirectoryA(StandInDirectory().c_str());
        LineBuffer error;
        ASSERT_TRUE(LoadDriverLibrary((ProgramDirectory() + "\\KOVRANE.dll").c_str(), driver, error)) << error.CStr();
        peer = simhub_port_open("scripted bus-off peer");
        ASSERT_GE(peer, 0);
        simhub_port_set_rate(peer, 125);
    }
    void TearDown() override
    {
        if (driver.module != nullptr) {
            driver.close();
            FreeDriverLibrary(driver);
        }
        simhub_port_close(peer);
        SetDllDirectoryA(nullptr);
        simhub_reset();
    }
    int Send(uint8_t byte) { return driver.send(0x123, 1, &byte); }
    bool PeerGot()
    {
        SimFrame frame{};
        return simhub_port_receive(peer, &frame, kQuietMs) == 1;
    }
    int ReceiveAnswer()
    {
        const SimFrame answer = Frame(0x581, 7);
        simhub_port_send(peer, &answer);
        uint32_t id = 0x581;
        uint32_t length = 0;
        uint8_t data[8] = {};
        return driver.receive(&id, &length, data, kQuietMs);
    }

    DriverLibrary driver;
    int peer = -1;
};

TEST_P(ScriptedBusOff, TheThirdSendFindsTheLineBusOffUntilTheHostOpensItAgain)
{
    ASSERT_EQ(driver.open(125), 1);
    EXPECT_EQ(Send(1), 1);
    EXPECT_EQ(Send(2), 1);
    EXPECT_TRUE(PeerGot() && PeerGot());
    EXPECT_EQ(Send(3), 0) << "the send that met bus-off";
    EXPECT_EQ(Send(4), 0);
    EXPECT_FALSE(PeerGot());
    EXPECT_EQ(ReceiveAnswer(), 0) << "a bus-off line received";
    EXPECT_EQ(driver.close(), 1);
    ASSERT_EQ(driver.open(125), 1);
    EXPECT_EQ(Send(5), 1);
    EXPECT_TRUE(PeerGot());
    EXPECT_EQ(ReceiveAnswer(), 1);
}

const ScriptedPath kScriptedPaths[] = {
    {"channel", true, "vcinpl.bus_off_at_send"},
    {"board", false, "board.bus_off_at_send"},
};
INSTANTIATE_TEST_SUITE_P(Paths, ScriptedBusOff, ::testing::ValuesIn(kScriptedPaths),
                         [](const ::testing::TestParamInfo<ScriptedPath>& row) { return std::string(row.param.name); });

// The control program on a bus with two ports of this test.
class Busctl : public BusPorts {
protected:
    Busctl() : BusPorts("busctl test") {}

    // The status line of a port, without its counters.
    std::string PortLine(int port)
    {
        const ProgramResult status = RunBusctl("status");
        EXPECT_EQ(status.exitCode, 0u) << status.output;
        char start[8];
        std::snprintf(start, sizeof start, "\n%4d  ", port);
        const size_t at = status.output.find(start);
        return at == std::string::npos ? "" : status.output.substr(at + 1, status.output.find('\n', at + 1) - at - 1);
    }
};

TEST_F(Busctl, StatusShowsEachFaultOfAPortAndTheSoundStateAgainAfterIt)
{
    const std::string port = std::to_string(a);
    EXPECT_THAT(PortLine(a), HasSubstr("on-bus"));
    EXPECT_THAT(PortLine(a), HasSubstr("busctl test a"));
    struct Row {
        std::string command;
        const char* shown;
        std::string undo;
    };
    const Row rows[] = {{"unplug " + port, "unplugged", "plug " + port},
                        {"split " + port, "half-2", "join"},
                        {"bus-off " + port, "bus-off", ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        const ProgramResult done = RunBusctl(row.command);
        EXPECT_EQ(done.exitCode, 0u) << done.output;
        EXPECT_THAT(PortLine(a), HasSubstr(row.shown));
        EXPECT_THAT(PortLine(b), Not(HasSubstr(row.shown)));
        if (!row.undo.empty()) {
            EXPECT_EQ(RunBusctl(row.undo).exitCode, 0u);
            EXPECT_THAT(PortLine(a), HasSubstr("on-bus"));
        }
    }
    EXPECT_EQ(RunBusctl("recover").exitCode, 0u);
    EXPECT_THAT(PortLine(a), HasSubstr("bus-off")) << "recover must leave bus-off to the port's owner";
    simhub_port_restart(a);
    EXPECT_THAT(PortLine(a), HasSubstr("on-bus"));

    EXPECT_THAT(RunBusctl("status").output, HasSubstr("port(s) open, whole,"));
    ASSERT_EQ(RunBusctl("split " + std::to_string(b)).exitCode, 0u);
    EXPECT_THAT(RunBusctl("status").output, HasSubstr("port(s) open, split,"));
    ASSERT_EQ(RunBusctl("join").exitCode, 0u);
    ASSERT_EQ(RunBusctl("error-frames 25").exitCode, 0u);
    ASSERT_EQ(RunBusctl("ack off").exitCode, 0u);
    const ProgramResult status = RunBusctl("status");
    EXPECT_THAT(status.output, HasSubstr("acknowledgement off, error frames 25/s"));
}

TEST_F(Busctl, RefusesBadPortsRatesAndBusNamesAndChangesNothing)
{
    int notOpen = SIMHUB_MAX_PORTS - 1;
    SimPortInfo info{};
    while (notOpen >= 0 && simhub_port_info(notOpen, &info) == 1) {
        --notOpen;
    }
    ASSERT_GE(notOpen, 0);
    const std::string closed = std::to_string(notOpen);
    struct Row {
        std::string arguments;
        DWORD exitCode;
        const char* message;
    };
    const Row rows[] = {
        {"", 2, "no command given"},
        {"bus-off", 2, "bus-off needs an argument"},
        {"bus-off 16", 2, "'16' is not a port (a decimal number from 0 to 15, of at most 2 digits)"},
        {"unplug -1", 2, "'-1' is not a port"},
        {"plug x", 2, "'x' is not a port"},
        {"plug 0x1", 2, "'0x1' is not a port (a decimal number"},
        {"plug 00000000000000000001", 2, "'00000000000000000001' is not a port"},
        {"plug 001", 2, "'001' is not a port"},
        {"plug \" 1\"", 2, "' 1' is not a port"},
        {"split 0,,1", 2, "is not a port"},
        {"split " + std::to_string(a) + ",", 2, "ends in a comma"},
        {"error-frames 1001", 2, "not a rate of error frames (a decimal number from 0 to 1000 per second)"},
        {"error-frames fast", 2, "not a rate of error frames"},
        {"error-frames 0x10", 2, "'0x10' is not a rate of error frames"},
        {"error-frames 00010", 2, "'00010' is not a rate of error frames"},
        {"ack maybe", 2, "ack takes on or off"},
        {"reboot", 2, "reboot"},
        {"join now", 2, "now"},
        {"unplug " + closed, 1, "is not open on the bus"},
        {"split " + std::to_string(a) + "," + closed, 1, "is not open on the bus"},
        {"bus-off " + closed, 1, "is not open on the bus"},
        {"--bus \"two words\" status", 2,
         "--bus: 'two words' is not a bus name: a bus name is 1 to 63 characters, each a letter, a digit, '-', "
         "'_' or '.'"},
        {"--bus " + std::string(64, 'n') + " status", 2, "is not a bus name: a bus name is 1 to 63 characters"},
        {"--bus \"\" status", 2, "--bus: '' is not a bus name"},
        {"--bus bus/1 status", 2, "'bus/1' is not a bus name"},
        {"--bus", 2, "option --bus needs a value"},
        {"--bus nobody-here status", 1, "there is no simulated CAN bus named 'nobody-here'"},
    };
    const std::string before = RunBusctl("status").output;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        const ProgramResult result = RunBusctl(row.arguments);
        EXPECT_EQ(result.exitCode, row.exitCode) << result.output;
        EXPECT_THAT(result.output, HasSubstr(row.message));
    }
    EXPECT_EQ(RunBusctl("status").output, before) << "a refused command changed the bus";
}

// A port whose process was killed stays in the slot until another open takes
// it back; status tells it as dead by its process, and a live port as alive.
TEST_F(Busctl, StatusTellsAPortOfAKilledProcessAsDead)
{
    BackgroundProgram node;
    ASSERT_TRUE(node.Start(CommandLine(StandInDirectory() + "\\kovrane-node.exe",
                                       "--node-id 9 --ignore-stdin --duration 60000")));
    ASSERT_TRUE(node.WaitForOutput("node: ready")) << node.Output();
    int nodePort = -1;
    SimPortInfo info{};
    for (int port = 0; port < SIMHUB_MAX_PORTS && nodePort < 0; ++port) {
        if (simhub_port_info(port, &info) == 1 && std::string(info.owner) == "kovrane-node") {
            nodePort = port;
        }
    }
    ASSERT_GE(nodePort, 0);
    EXPECT_EQ(info.state & SIM_PORT_DEAD, 0u);
    EXPECT_NE(info.created, 0u);
    EXPECT_THAT(PortLine(nodePort), HasSubstr("on-bus"));
    EXPECT_THAT(PortLine(nodePort), Not(HasSubstr("dead")));
    const uint32_t pid = info.pid;

    DWORD exitCode = 0;
    node.Finish(0, exitCode); // killed: its port is never closed
    ASSERT_EQ(exitCode, BackgroundProgram::kEndedExitCode);
    ASSERT_EQ(simhub_port_info(nodePort, &info), 1);
    EXPECT_NE(info.state & SIM_PORT_DEAD, 0u);
    EXPECT_THAT(PortLine(nodePort), HasSubstr("dead"));
    EXPECT_THAT(PortLine(a), Not(HasSubstr("dead")));
    const ProgramResult status = RunBusctl("status");
    EXPECT_THAT(status.output, HasSubstr("port " + std::to_string(nodePort) + " is dead: its process " +
                                         std::to_string(pid) + " (kovrane-node, started "))
        << status.output;

    const int taker = simhub_port_open("dead port taker");
    ASSERT_GE(taker, 0);
    EXPECT_THAT(RunBusctl("status").output, Not(HasSubstr("is dead"))) << "the next open takes a dead port back";
    simhub_port_close(taker);
}

TEST(BusLoggerErrorFrames, CountsThemInTheLoadLinesAndTheSummaryButLogsNoFrameForThem)
{
    BackgroundProgram logger;
    ASSERT_TRUE(logger.Start(CommandLine(StandInDirectory() + "\\kovrane-buslog.exe",
                                         "--rate 125 --stats --ignore-stdin --duration 2500 --output -")));
    ASSERT_TRUE(logger.WaitForOutput("logging bus")) << logger.Output();
    const int sender = simhub_port_open("error frame test sender");
    ASSERT_GE(sender, 0);
    const SimFrame frame = Frame(0x181, 1);
    ASSERT_EQ(simhub_port_send(sender, &frame), SIM_SEND_DONE);
    ASSERT_EQ(simhub_fault_error_frames(100), 1);
    Sleep(1500);
    ASSERT_EQ(simhub_fault_error_frames(0), 1);
    DWORD exitCode = 1;
    ASSERT_TRUE(logger.WaitForExit(kStepMs, exitCode));
    simhub_port_close(sender);
    const std::string output = logger.Output();
    EXPECT_EQ(exitCode, 0u) << output;
    EXPECT_THAT(output, HasSubstr("1 frames logged, 0 lost")) << "error frames were logged as frames";
    unsigned errors = 0;
    const size_t summary = output.find("busiest second");
    ASSERT_NE(summary, std::string::npos) << output;
    ASSERT_EQ(std::sscanf(output.c_str() + output.find(", ", summary), ", %u error frames", &errors), 1) << output;
    EXPECT_NEAR(errors, 150u, 40u) << output;
    unsigned busiestErrors = 0; // "can0@125000      0        0   0%    99 error frames"
    for (size_t at = output.find("can0@125000"); at != std::string::npos; at = output.find("can0@125000", at + 1)) {
        unsigned frames = 0, bits = 0, load = 0, second = 0;
        if (std::sscanf(output.c_str() + at, "can0@125000 %u %u %u%% %u error frames", &frames, &bits, &load,
                        &second) == 4 &&
            second > busiestErrors) {
            busiestErrors = second;
        }
    }
    EXPECT_NEAR(busiestErrors, 100u, 30u) << output;
}

// A bridge client in raw mode: error frames come as "< error ... >".
TEST(BridgeErrorFrames, ReachAClientAsProtocolErrors)
{
    BackgroundProgram bridge;
    ASSERT_TRUE(bridge.Start(CommandLine(StandInDirectory() + "\\kovrane-bridge.exe",
                                         "--listen 127.0.0.1:0 --ignore-stdin --duration 20000")));
    ASSERT_TRUE(bridge.WaitForOutput("listening on 127.0.0.1:")) << bridge.Output();
    const std::string out = bridge.Output();
    const unsigned tcpPort = static_cast<unsigned>(std::stoul(out.substr(out.find("127.0.0.1:") + 10)));

    WSADATA wsa{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(tcpPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    DWORD timeout = 5000;
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    std::string received;
    const auto readUntil = [&](const std::string& text) {
        char buffer[512];
        const DWORD start = GetTickCount();
        while (received.find(text) == std::string::npos && GetTickCount() - start < kStepMs) {
            const int got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            received.append(buffer, static_cast<size_t>(got));
        }
        return received.find(text) != std::string::npos;
    };
    const auto say = [&](const char* text) { send(client, text, static_cast<int>(strlen(text)), 0); };
    EXPECT_TRUE(readUntil("< hi >"));
    char bus[128] = "kovrane";
    GetEnvironmentVariableA("KOVRANE_SIM_BUS", bus, sizeof bus);
    say(("< open " + std::string(bus) + " >").c_str());
    EXPECT_TRUE(readUntil("< ok >"));
    say("< rawmode >");
    received.clear();
    EXPECT_TRUE(readUntil("< ok >"));
    Sleep(300); // the bridge settles into raw mode
    ASSERT_EQ(simhub_fault_error_frames(20), 1);
    EXPECT_TRUE(readUntil("< error 008 ")) << received;
    ASSERT_EQ(simhub_fault_error_frames(0), 1);
    EXPECT_THAT(received, ::testing::ContainsRegex("< error 008 \\d+\\.\\d\\d\\d\\d\\d\\d >"));
    closesocket(client);
    WSACleanup();
}

} // namespace
