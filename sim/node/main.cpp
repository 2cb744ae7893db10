// kovrane-node: a simulated CANopen node on the simulated CAN bus. It sends
// its boot-up message, follows NMT commands, answers SDO requests from its
// object dictionary and, when asked to, produces a heartbeat.
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "toolkit/canopen.h"
#include "toolkit/stop_request.h"
#include "toolkit/tool_options.h"
#include "sim/node/nmt_slave.h"
#include "sim/node/object_dictionary.h"
#include "sim/node/sdo_server.h"
#include "sim/frames/sim_frame.h"

namespace {

constexpr std::uint32_t kPollMs = 50; // how often the loop looks at the stop request

const char kUsage[] =
    "Usage: kovrane-node [OPTION...]\n"
    "A simulated CANopen node on the simulated CAN bus (the bus named by KOVRANE_SIM_BUS).\n"
    "It sends its boot-up message, follows NMT commands, answers SDO uploads and\n"
    "expedited downloads of the objects 1000h, 1001h, 1008h, 1017h and 1018h, and\n"
    "produces a heartbeat while 1017h is not 0.\n"
    "\n"
    "Options:\n"
    "  --node-id N       node-id, 1 to 127 (default 5)\n"
    "  --rate KBIT       bit rate of its bus port in kbit/s, 0 for any (default 125)\n"
    "  --heartbeat MS    producer heartbeat time in ms, 0 for none (default 0)\n"
    "  --duration MS     stop after MS ms\n"
    "  --ignore-stdin    do not read standard input\n"
    "  --version         the version of this program\n"
    "  -h, --help        this text\n"
    "\n"
    "It stops on Ctrl-C, when its console is closed, after --duration, or when a line\n"
    "\"quit\" or the end of standard input is read (unless --ignore-stdin). It warns when\n"
    "another node on the bus uses its node-id.\n"
    "\n"
    "Examples:\n"
    "  kovrane-node --node-id 5\n"
    "  kovrane-node --node-id 7 --rate 250 --heartbeat 1000\n";

struct NodeOptions {
    std::uint32_t nodeId = 5;
    std::uint32_t rate = 125;
    std::uint32_t heartbeatMs = 0;
    StopOptions stop;
};

struct Node {
    int port = -1;
    std::uint8_t nodeId = 0;
    std::uint16_t powerOnHeartbeatMs = 0;
    NmtState state = NmtState::Initialising;
    NodeObjects objects{};
    SdoServer sdo{};
    ULONGLONG nextHeartbeat = 0;
    bool twinReported = false; // another node with this node-id was seen
};

__attribute__((format(gnu_printf, 2, 3))) void Report(const Node& node, const char* format, ...)
{
    std::printf("node %u: ", static_cast<unsigned>(node.nodeId));
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

void Send(const Node& node, std::uint32_t id, std::span<const std::uint8_t> data)
{
    CanFrame frame{};
    frame.id = id;
    frame.dlc = static_cast<std::uint8_t>(data.size());
    std::copy(data.begin(), data.end(), frame.data.begin());
    const SimFrame sim = ToSimFrame(frame);
    if (simhub_port_send(node.port, &sim) != 1) {
        Report(node, "could not send a frame to %03X", static_cast<unsigned>(id));
    }
}

void ScheduleHeartbeat(Node& node)
{
    node.nextHeartbeat = GetTickCount64() + node.objects.heartbeatMs;
}

// Power-on and both resets: the objects take their power-on values, the
// boot-up message goes out and the node is pre-operational.
void Boot(Node& node)
{
    node.objects = InitialNodeObjects(node.nodeId, node.powerOnHeartbeatMs);
    node.sdo = {};
    const std::uint8_t bootUp = static_cast<std::uint8_t>(NmtState::Initialising);
    Send(node, kHeartbeatBase + node.nodeId, std::span(&bootUp, 1));
    node.state = NmtState::PreOperational;
    ScheduleHeartbeat(node);
    Report(node, "boot-up sent, pre-operational");
}

void ReportSdo(const Node& node, const SdoReply& reply)
{
    const unsigned index = reply.index;
    const unsigned sub = reply.subIndex;
    switch (reply.event) {
    case SdoEvent::UploadExpedited:
        Report(node, "SDO upload %04X/%02X: %u bytes, expedited", index, sub, static_cast<unsigned>(reply.size));
        break;
    case SdoEvent::UploadStarted:
        Report(node, "SDO upload %04X/%02X: %u bytes, segmented", index, sub, static_cast<unsigned>(reply.size));
        break;
    case SdoEvent::Downloaded:
        Report(node, "SDO download %04X/%02X: %u bytes written", index, sub, static_cast<unsigned>(reply.size));
        break;
    case SdoEvent::AbortSent:
        Report(node, "SDO abort %04X/%02X: %08X (%s)", index, sub, static_cast<unsigned>(reply.abortCode),
               SdoAbortText(reply.abortCode));
        break;
    case SdoEvent::AbortReceived:
        Report(node, "SDO aborted by the client %04X/%02X: %08X (%s)", index, sub,
               static_cast<unsigned>(reply.abortCode), SdoAbortText(reply.abortCode));
        break;
    case SdoEvent::None:
    case SdoEvent::UploadFinished:
        break;
    }
}

void HandleFrame(Node& node, const CanFrame& frame)
{
    const std::span<const std::uint8_t> data(frame.data.data(), FrameDataLength(frame));
    // This node's own boot-up, heartbeat or SDO answer, sent by another node:
    // two nodes share a node-id.
    if (frame.id == kHeartbeatBase + node.nodeId || frame.id == kSdoResponseBase + node.nodeId) {
        if (!node.twinReported) {
            node.twinReported = true;
            Report(node, "warning: another node on the bus uses node-id %u (it sent %03X); give each node its own id",
                   static_cast<unsigned>(node.nodeId), static_cast<unsigned>(frame.id));
        }
        return;
    }
    if (frame.id == kNmtId) {
        const NmtReaction reaction = HandleNmtCommand(node.state, node.nodeId, data);
        if (reaction == NmtReaction::StateChanged) {
            Report(node, "NMT: %s", NmtStateName(node.state));
        } else if (reaction == NmtReaction::ResetNode || reaction == NmtReaction::ResetCommunication) {
            Report(node, "NMT: reset %s", reaction == NmtReaction::ResetNode ? "node" : "communication");
            Boot(node);
        }
        return;
    }
    if (frame.id == kSdoRequestBase + node.nodeId && SdoServed(node.state)) {
        const std::uint16_t heartbeatBefore = node.objects.heartbeatMs;
        const SdoReply reply = HandleSdoRequest(node.sdo, node.objects, data);
        if (reply.answer) {
            Send(node, kSdoResponseBase + node.nodeId, reply.data);
        }
        ReportSdo(node, reply);
        if (node.objects.heartbeatMs != heartbeatBefore) {
            ScheduleHeartbeat(node);
        }
    }
}

void ProduceHeartbeat(Node& node)
{
    if (node.objects.heartbeatMs == 0 || GetTickCount64() < node.nextHeartbeat) {
        return;
    }
    const auto state = static_cast<std::uint8_t>(node.state);
    Send(node, kHeartbeatBase + node.nodeId, std::span(&state, 1));
    node.nextHeartbeat += node.objects.heartbeatMs;
    if (node.nextHeartbeat < GetTickCount64()) {
        ScheduleHeartbeat(node); // fell behind: no burst of late heartbeats
    }
}

std::uint32_t WaitBudget(const Node& node)
{
    if (node.objects.heartbeatMs == 0) {
        return kPollMs;
    }
    const ULONGLONG now = GetTickCount64();
    if (node.nextHeartbeat <= now) {
        return 0;
    }
    const ULONGLONG left = node.nextHeartbeat - now;
    return left < kPollMs ? static_cast<std::uint32_t>(left) : kPollMs;
}

ToolStart ParseOptions(int argc, char** argv, NodeOptions& options)
{
    const ToolCommand command{"kovrane-node", kUsage, &options.stop, false};
    return ParseToolOptions(argc, argv, command, [&](std::string_view arg, int& i) {
        if (arg == "--node-id") {
            return Took(TakeNumberOption(argc, argv, i, NumberBase::Decimal, kMinNodeId, kMaxNodeId, options.nodeId));
        }
        if (arg == "--rate") {
            return Took(TakeNumberOption(argc, argv, i, NumberBase::Decimal, 0, 1000, options.rate));
        }
        if (arg == "--heartbeat") {
            return Took(TakeNumberOption(argc, argv, i, NumberBase::Decimal, 0, 0xFFFF, options.heartbeatMs));
        }
        return OptionResult::notMine;
    });
}

} // namespace

int main(int argc, char** argv)
{
    NodeOptions options;
    const ToolStart parsed = ParseOptions(argc, argv, options);
    if (parsed != ToolStart::run) {
        return ExitStatusOf(parsed);
    }

    Node node;
    node.nodeId = static_cast<std::uint8_t>(options.nodeId);
    node.powerOnHeartbeatMs = static_cast<std::uint16_t>(options.heartbeatMs);
    node.port = simhub_port_open("kovrane-node");
    if (node.port < 0) {
        std::fprintf(stderr, "error: cannot attach to the simulated CAN bus\n");
        return 1;
    }
    simhub_port_set_rate(node.port, options.rate);
    // The node is woken only for what it handles: NMT, its SDO requests, and
    // the two identifiers by which it notices another node with its node-id.
    const SimFilter wanted[] = {{kNmtId, 0xFFFFFFFFu},
                                {kSdoRequestBase + node.nodeId, 0xFFFFFFFFu},
                                {kSdoResponseBase + node.nodeId, 0xFFFFFFFFu},
                                {kHeartbeatBase + node.nodeId, 0xFFFFFFFFu}};
    simhub_port_set_filters(node.port, wanted, sizeof wanted / sizeof wanted[0]);
    InstallStopRequest(options.stop.watchInput);

    const char* bus = std::getenv("KOVRANE_SIM_BUS");
    Report(node, "on bus '%s' at %u kbit/s, heartbeat %u ms", bus != nullptr ? bus : "kovrane",
           static_cast<unsigned>(options.rate), static_cast<unsigned>(options.heartbeatMs));
    Boot(node);
    Report(node, "ready");

    const ULONGLONG start = GetTickCount64();
    while (!StopRequested()) {
        if (options.stop.durationMs != 0 && GetTickCount64() - start >= options.stop.durationMs) {
            RequestStop("duration elapsed");
            break;
        }
        SimFrame frame{};
        if (simhub_port_receive(node.port, &frame, WaitBudget(node)) == 1) {
            HandleFrame(node, FromSimFrame(frame));
        }
        ProduceHeartbeat(node);
    }
    simhub_port_close(node.port);
    Report(node, "stopped (%s)", StopReason());
    StopCompleted();
    return 0;
}
