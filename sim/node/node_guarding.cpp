// Node guarding: the answer with its toggle bit, and the life guarding's timer.
#include "sim/node/node_guarding.h"

#include "canopen/nmt.h"

namespace {

constexpr std::uint8_t kToggleBit = 0x80;

std::uint64_t LifeTime(const NodeGuarding& guarding)
{
    return static_cast<std::uint64_t>(guarding.guardTimeMs) * guarding.lifeTimeFactor;
}

} // namespace

void ConfigureGuarding(NodeGuarding& guarding, std::uint16_t guardTimeMs, std::uint8_t lifeTimeFactor)
{
    guarding.guardTimeMs = guardTimeMs;
    guarding.lifeTimeFactor = lifeTimeFactor;
    // Disarms the life time until AnswerGuarding sets a new deadline. The toggle is left as it is,
    // so new parameters do not break its alternation.
    guarding.lifeDeadline = kNoDeadline;
    guarding.lifeLost = false;
}

std::uint8_t AnswerGuarding(NodeGuarding& guarding, NmtState state, std::uint64_t now, bool& lifeRestored)
{
    // Built before the flip: from toggle 0 the first answer is the bare state, the second the
    // state with 0x80 set.
    const auto answer = static_cast<std::uint8_t>(guarding.toggle | static_cast<std::uint8_t>(state));
    guarding.toggle ^= kToggleBit;
    lifeRestored = guarding.lifeLost;
    guarding.lifeLost = false;
    guarding.lifeDeadline = now + LifeTime(guarding);
    return answer;
}

bool LifeGuardingLost(NodeGuarding& guarding, std::uint64_t now)
{
    if (!GuardingEnabled(guarding) || guarding.lifeLost || now < guarding.lifeDeadline) {
        return false;
    }
    guarding.lifeLost = true;
    // Without this the service's NextDeadline would go on naming a moment already past. The next
    // answered request arms it again.
    guarding.lifeDeadline = kNoDeadline;
    return true;
}
