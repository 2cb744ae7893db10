// The heartbeat producer's timer and the consumer's watched nodes.
#include "sim/node/heartbeat.h"

#include <algorithm>

// Computes deadlines from the time the caller passes in and reads no clock itself. The producer
// holds its next due time, or none for a period of 0. ConfigureConsumer fills the entries that the
// other consumer functions walk; ConsumerHeard then arms an entry, ConsumerTimedOut marks it lost
// and disarms it, and the next heartbeat arms it again.
void StartHeartbeat(HeartbeatProducer& producer, std::uint16_t periodMs, std::uint64_t now)
{
    producer.periodMs = periodMs;
    producer.next = periodMs == 0 ? kNoDeadline : now + periodMs;
}

bool HeartbeatDue(HeartbeatProducer& producer, std::uint64_t now)
{
    if (producer.periodMs == 0 || now < producer.next) {
        return false;
    }
    // Counts from the due time, not from now, so small delays do not add up. With period 100 and
    // due time 1000, a call at 1030 schedules 1100; one at 1250 finds 1100 past and schedules
    // 1350.
    producer.next += producer.periodMs;
    if (producer.next <= now) {
        producer.next = now + producer.periodMs;
    }
    return true;
}

void ConfigureConsumer(HeartbeatConsumer& consumer, const std::uint32_t* entries, std::uint8_t entryCount)
{
    consumer = {};
    for (std::uint8_t i = 0; i < std::min<std::uint32_t>(entryCount, kMaxConsumerEntries); ++i) {
        // An entry of 000503E8h is node 5 with 1000 ms.
        const auto nodeId = static_cast<std::uint8_t>(entries[i] >> 16);
        const auto timeMs = static_cast<std::uint16_t>(entries[i]);
        if (nodeId == 0 || nodeId > 127 || timeMs == 0) {
            continue;
        }
        consumer.nodes[consumer.count++] = WatchedNode{nodeId, timeMs, kNoDeadline, false};
    }
}

// Arms each entry with this node-id, as one may be listed twice; if several were lost, the last is
// returned.
const WatchedNode* ConsumerHeard(HeartbeatConsumer& consumer, std::uint8_t nodeId, std::uint64_t now)
{
    const WatchedNode* back = nullptr;
    for (std::uint8_t i = 0; i < consumer.count; ++i) {
        WatchedNode& node = consumer.nodes[i];
        if (node.nodeId == nodeId) {
            node.deadline = now + node.timeMs;
            if (node.lost) {
                node.lost = false;
                back = &node;
            }
        }
    }
    return back;
}

// Hands out one node per call, so the caller repeats it until it gets null.
const WatchedNode* ConsumerTimedOut(HeartbeatConsumer& consumer, std::uint64_t now)
{
    for (std::uint8_t i = 0; i < consumer.count; ++i) {
        WatchedNode& node = consumer.nodes[i];
        if (!node.lost && node.deadline != kNoDeadline && now >= node.deadline) {
            node.lost = true;
            node.deadline = kNoDeadline; // watched again from its next heartbeat
            return &node;
        }
    }
    return nullptr;
}

bool ConsumerLostAny(const HeartbeatConsumer& consumer)
{
    return std::any_of(consumer.nodes.begin(), consumer.nodes.begin() + consumer.count,
                       [](const WatchedNode& node) { return node.lost; });
}

std::uint64_t ConsumerDeadline(const HeartbeatConsumer& consumer)
{
    std::uint64_t soonest = kNoDeadline;
    for (std::uint8_t i = 0; i < consumer.count; ++i) {
        soonest = std::min(soonest, consumer.nodes[i].deadline);
    }
    return soonest;
}
