// One step of a soak run: an export call, or a change of the world around the
// driver (library presence, variant libraries, scripted vendor results, the
// registry, values the stand-ins read, frames arriving). A step is drawn from
// the run's seed and its own number alone.
#pragma once

#include <cstdint>
#include <string>

namespace soak {

enum class StepKind : std::uint8_t {
    // Export calls.
    open,           // a: bit rate
    close,          // a: how many CANClose calls in a row (1, or 4 to empty the slot)
    send,           // a: identifier, b: length, c: 1 for a null data address
    receive,        // a: identifier, b: timeout, c: which address is null (0 none, 1 id, 2 length, 3 data), d: clock step
    setReceiveMask, // a: identifier
    // The world.
    presence,       // a: library, b: present
    devices,        // a: index into kDeviceCounts
    variant,        // a: index into VariantFolders()
    script,         // a: index into kScriptEntries, b: result, c: calls skipped first, d: calls that fail
    registry,       // a: index into kRegistryOptions
    hubValue,       // a: index into kHubValues
    inject,         // a: library, b: identifier, c: data length code
};

struct Step {
    StepKind kind = StepKind::close;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
    std::uint32_t d = 0;
};

constexpr bool IsExportCall(StepKind kind)
{
    return kind == StepKind::open || kind == StepKind::close || kind == StepKind::send ||
           kind == StepKind::receive || kind == StepKind::setReceiveMask;
}

Step GenerateStep(std::uint64_t seed, std::uint64_t number);
std::string DescribeStep(const Step& step);

} // namespace soak
