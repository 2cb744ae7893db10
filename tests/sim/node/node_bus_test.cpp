// The simulated node as a separate process on the simulated bus, driven from
// a port of this test process: boot-up, NMT, heartbeat and SDO frames both
// ways, and no frame ever comes back to the port that sent it.
#include <gtest/gtest.h>

#include <string>

#include "canopen/connection_set.h"
#include "canopen/nmt.h"
#include "canopen/object_dictionary.h"
#include "canopen/sdo_abort.h"
#include "canopen/sdo_command.h"
#include "field/console/sdo_client.h"
#include "harness/child_process.h"
#include "sim/node/built_in_dictionary.h"
#include "tests/sim/node/port_link.h"

namespace {

// SetUp writes the 7 into the node's options as text, so the two have to change together. With
// another value here the tests would wait on kHeartbeatBase + kNode for frames that no node sends.
constexpr std::uint8_t kNode = 7; // as the node is started

std::string NodeCommand(const std::string& options)
{
    return CommandLine(StandInDirectory() + "\\kovrane-node.exe", options);
}

// Each test gets a fresh node process and a port of its own. Frames go out through link(), which
// also records what it takes from the port, and TearDown ends the process through its standard
// input and checks how it stopped.
class NodeOnBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The port is opened before the process starts, so that the node's boot-up frame is queued
        // for it; tests read that frame first.
        port = simhub_port_open("node_bus_test");
        ASSERT_GE(port, 0);
        link_ = PortLink(port);
        simhub_port_set_rate(port, 125);
        ASSERT_TRUE(node.Start(NodeCommand("--node-id 7 --rate 125")));
        // Waiting for this word keeps a test from sending commands to a node that is still
        // starting.
        ASSERT_TRUE(node.WaitForOutput("ready")) << node.Output();
    }

    void TearDown() override
    {
        node.WriteLine("quit");
        // The start value 1 makes the check below fail unless WaitForExit stores a 0.
        DWORD exitCode = 1;
        EXPECT_TRUE(node.WaitForExit(5000, exitCode)) << node.Output();
        EXPECT_EQ(exitCode, 0u);
        // The reason is checked too, because the end of the input also stops the node with exit
        // code 0, as StopsAtTheEndOfItsInput shows.
        EXPECT_NE(node.Output().find("stopped (quit command)"), std::string::npos) << node.Output();
        simhub_port_close(port);
    }

    void SendNmt(NmtCommand command, std::uint8_t target = kNode)
    {
        // Target 0 addresses all nodes. A failing ASSERT leaves this helper but not the test that
        // called it.
        ASSERT_TRUE(link().Send(CanFrame{kNmtId, 2, {static_cast<std::uint8_t>(command), target}}));
    }

    // The next boot-up or heartbeat frame of the node.
    CanFrame NextStateFrame(std::uint32_t timeoutMs = 2000)
    {
        CanFrame frame{};
        // An ASSERT cannot be used in a function that returns a value. After a timeout the frame
        // is still all zeros, so its state byte looks like a boot-up and this EXPECT alone tells
        // the difference.
        EXPECT_TRUE(link().Receive(kHeartbeatBase + kNode, frame, timeoutMs));
        return frame;
    }

    // The next state the node reports other than `old`: a heartbeat of the old
    // state may have been on its way when the state changed.
    std::uint8_t NextStateOtherThan(NmtState old)
    {
        CanFrame frame = NextStateFrame();
        // At most 20 further frames are read, so a node that never changes its state ends the
        // loop, and the old state returned then fails the caller's comparison. A timeout leaves a
        // zero state byte, which ends the loop as well.
        for (int i = 0; i < 20 && frame.data[0] == static_cast<std::uint8_t>(old); ++i) {
            frame = NextStateFrame();
        }
        return frame.data[0];
    }

    PortLink& link() { return link_; }

    int port = -1;
    BackgroundProgram node;

private:
    // Port -1 is a placeholder until SetUp has opened the real one.
    PortLink link_{-1};
};

TEST_F(NodeOnBus, BootsAndBootsAgainOnReset)
{
    const CanFrame bootUp = NextStateFrame();
    EXPECT_EQ(bootUp.dlc, 1);
    EXPECT_EQ(bootUp.data[0], 0x00);
    // No heartbeat time is set in this test, so the next frame on that identifier has to be the
    // boot-up after the reset.
    for (const NmtCommand reset : {NmtCommand::ResetCommunication, NmtCommand::ResetNode}) {
        SendNmt(reset, 0);
        const CanFrame again = NextStateFrame();
        EXPECT_EQ(again.dlc, 1);
        EXPECT_EQ(again.data[0], 0x00);
    }
}

TEST_F(NodeOnBus, AnswersSdoUploadsAndNeverHearsItself)
{
    std::array<std::uint8_t, 64> value{};
    const SdoUploadResult name = SdoUpload(link(), kNode, 0x1008, 0, value, 2000);
    ASSERT_EQ(name.outcome, SdoOutcome::Done) << name.detail;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.data()), name.size), kDeviceName);

    const SdoUploadResult serial = SdoUpload(link(), kNode, 0x1018, 4, value, 2000);
    ASSERT_EQ(serial.outcome, SdoOutcome::Done);
    EXPECT_EQ(ReadLe32(value.data()), kNode);

    const SdoUploadResult unknown = SdoUpload(link(), kNode, 0x6000, 1, value, 2000);
    EXPECT_EQ(unknown.outcome, SdoOutcome::ServerAbort);
    EXPECT_EQ(unknown.abortCode, kAbortNoObject);

    // PortLink also records the frames it skips while it waits for another identifier. A request
    // that came back to its sender would therefore show up here as kSdoRequestBase + kNode.
    for (const CanFrame& frame : link().received) {
        EXPECT_TRUE(frame.id == kSdoResponseBase + kNode || frame.id == kHeartbeatBase + kNode)
            << "unexpected frame " << std::hex << frame.id;
    }
    // The loop above sees what Receive has taken; this covers frames still waiting in the port's
    // queue.
    EXPECT_EQ(simhub_port_pending(port), 0u);
}

TEST_F(NodeOnBus, StoppedNodeKeepsItsHeartbeatButServesNoSdo)
{
    NextStateFrame(); // boot-up
    // 1017h = 40 ms by an expedited download.
    ASSERT_TRUE(link().Send(CanFrame{kSdoRequestBase + kNode, 8, {0x2B, 0x17, 0x10, 0x00, 40, 0, 0, 0}}));
    CanFrame answer{};
    ASSERT_TRUE(link().Receive(kSdoResponseBase + kNode, answer, 2000));
    EXPECT_EQ(answer.data[0], 0x60);
    EXPECT_EQ(NextStateFrame().data[0], static_cast<std::uint8_t>(NmtState::PreOperational));

    SendNmt(NmtCommand::Stop);
    EXPECT_EQ(NextStateOtherThan(NmtState::PreOperational), static_cast<std::uint8_t>(NmtState::Stopped));
    std::array<std::uint8_t, 8> value{};
    // The stopped node sends no answer, so the code is the client's own, set once its 300 ms are
    // over.
    EXPECT_EQ(SdoUpload(link(), kNode, 0x1000, 0, value, 300).abortCode, kAbortTimeout);

    SendNmt(NmtCommand::Start);
    EXPECT_EQ(SdoUpload(link(), kNode, 0x1000, 0, value, 2000).outcome, SdoOutcome::Done);
    // Heartbeats of the stopped state may still be queued here, so they are skipped rather than
    // compared.
    EXPECT_EQ(NextStateOtherThan(NmtState::Stopped), static_cast<std::uint8_t>(NmtState::Operational));
}

TEST(NodeProgram, StopsAtTheEndOfItsInput)
{
    BackgroundProgram node;
    ASSERT_TRUE(node.Start(NodeCommand("--node-id 9")));
    ASSERT_TRUE(node.WaitForOutput("ready")) << node.Output();
    node.CloseInput();
    DWORD exitCode = 1;
    ASSERT_TRUE(node.WaitForExit(5000, exitCode)) << node.Output();
    EXPECT_EQ(exitCode, 0u);
    EXPECT_NE(node.Output().find("stopped (end of input)"), std::string::npos) << node.Output();
}

TEST(NodeProgram, RefusesBadOptions)
{
    // The numbers lie just outside their ranges: node identifiers run from 1 to 127, and 65536 is
    // one more than 16 bits hold.
    for (const char* options : {"--node-id 0", "--node-id 128", "--rate fast", "--heartbeat 65536", "--colour"}) {
        const ProgramResult result = RunProgram(NodeCommand(options));
        ASSERT_TRUE(result.started);
        EXPECT_EQ(result.exitCode, 2u) << options;
        EXPECT_NE(result.output.find("error: "), std::string::npos) << options << ": " << result.output;
    }
}

TEST(Bus, FullQueueCountsOverrunsAndKeepsTheOldestFrames)
{
    const int sender = simhub_port_open("sender");
    const int receiver = simhub_port_open("receiver");
    ASSERT_GE(sender, 0);
    ASSERT_GE(receiver, 0);
    constexpr std::uint32_t kExtra = 6;
    // The identifier serves as a sequence number. Nobody reads the receiver meanwhile, so frames 0
    // to SIMHUB_QUEUE_DEPTH - 1 fill its queue and the last 6 are dropped and counted as overruns.
    for (std::uint32_t id = 0; id < SIMHUB_QUEUE_DEPTH + kExtra; ++id) {
        SimFrame frame{};
        frame.id = id;
        frame.dlc = 0;
        ASSERT_EQ(simhub_port_send(sender, &frame), SIM_SEND_DONE); // a full queue never blocks the sender
    }
    EXPECT_EQ(simhub_port_overruns(receiver), kExtra);
    EXPECT_EQ(simhub_port_overruns(sender), 0u);
    // The sender's own frames are not queued for it, so it has neither overruns nor pending
    // frames.
    EXPECT_EQ(simhub_port_pending(sender), 0u);
    SimFrame frame{};
    for (std::uint32_t id = 0; id < SIMHUB_QUEUE_DEPTH; ++id) {
        ASSERT_EQ(simhub_port_receive(receiver, &frame, 0), 1);
        ASSERT_EQ(frame.id, id);
    }
    EXPECT_EQ(simhub_port_receive(receiver, &frame, 0), 0);
    simhub_port_close(sender);
    simhub_port_close(receiver);
}

} // namespace
