// Heartbeat of a simulated device: the producer (1017h, in ms) and the
// consumer (1016h: one entry per watched node, node-id in bits 16-23 and the
// time in ms in bits 0-15). A watched node is looked after from its first
// heartbeat on; when none came within its time, it is lost until it is heard
// again.
#pragma once

#include <array>
#include <cstdint>

#include "sim/node/deadline.h"

inline constexpr std::uint32_t kMaxConsumerEntries = 127; // sub-indices 1 to 127 of 1016h

struct HeartbeatProducer {
    std::uint16_t periodMs = 0; // 0: no heartbeat
    std::uint64_t next = kNoDeadline;
};

void StartHeartbeat(HeartbeatProducer& producer, std::uint16_t periodMs, std::uint64_t now);
// True when a heartbeat is due now; schedules the next one (a producer that
// fell behind does not send a burst of late heartbeats).
bool HeartbeatDue(HeartbeatProducer& producer, std::uint64_t now);

struct WatchedNode {
    std::uint8_t nodeId = 0;
    std::uint16_t timeMs = 0;
    std::uint64_t deadline = kNoDeadline; // kNoDeadline until the first heartbeat
    bool lost = false;
};

struct HeartbeatConsumer {
    std::array<WatchedNode, kMaxConsumerEntries> nodes{};
    std::uint8_t count = 0;
};

// Sets the consumer up from the entries of 1016h; entries with node-id 0 or
// time 0 are unused. Watching starts over.
void ConfigureConsumer(HeartbeatConsumer& consumer, const std::uint32_t* entries, std::uint8_t entryCount);

// A heartbeat or boot-up of nodeId. Returns the entry of a node that was lost
// and is back, for the report.
const WatchedNode* ConsumerHeard(HeartbeatConsumer& consumer, std::uint8_t nodeId, std::uint64_t now);
// The next watched node whose time ran out by now (each is reported once
// until it is heard again), or nothing.
const WatchedNode* ConsumerTimedOut(HeartbeatConsumer& consumer, std::uint64_t now);
bool ConsumerLostAny(const HeartbeatConsumer& consumer);
std::uint64_t ConsumerDeadline(const HeartbeatConsumer& consumer);
