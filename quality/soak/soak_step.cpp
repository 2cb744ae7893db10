// Soak steps: drawn from the catalog by weight, and described as text.
#include "quality/soak/soak_step.h"

#include <array>

#include "quality/soak/soak_catalog.h"
#include "quality/soak/soak_random.h"
#include "quality/soak/soak_text.h"

namespace soak {
namespace {

struct Weight {
    StepKind kind;
    std::uint32_t weight;
};

// Mostly traffic, with the world changing under it often enough that every
// open sequence and every fault is met many times in a million calls.
constexpr std::array<Weight, 12> kWeights{{
    {StepKind::send, 24},
    {StepKind::receive, 17},
    {StepKind::open, 6},
    {StepKind::close, 6},
    {StepKind::setReceiveMask, 7},
    {StepKind::presence, 3},
    {StepKind::devices, 2},
    {StepKind::variant, 3},
    {StepKind::script, 3},
    {StepKind::registry, 6},
    {StepKind::hubValue, 2},
    {StepKind::inject, 10},
}};

constexpr std::uint32_t TotalWeight()
{
    std::uint32_t total = 0;
    for (const Weight& weight : kWeights) {
        total += weight.weight;
    }
    return total;
}

template <typename T, std::size_t N>
std::uint32_t Pick(StepRandom& random, const std::array<T, N>&)
{
    return random.Below(static_cast<std::uint32_t>(N));
}

const char* LibraryName(std::uint32_t lib)
{
    switch (lib) {
    case SIM_LIB_CHANNEL:
        return "vcinpl.dll";
    case SIM_LIB_HW_REGISTRY:
        return "Xat11reg.dll";
    case SIM_LIB_BOARD:
        return "VCI11UN6.DLL";
    default:
        return "?";
    }
}

std::string DescribeRegistry(const RegistryOption& option)
{
    static constexpr std::array<const char*, 5> kKeys{"settings", "profile 0", "profile 3", "driver key",
                                                      "Software\\IXXAT\\HW"};
    const char* key = kKeys[static_cast<std::size_t>(option.key)];
    switch (option.action) {
    case RegistryAction::eraseValue:
        return Text("registry: erase %s \"%s\"", key, option.value);
    case RegistryAction::number:
        return Text("registry: %s \"%s\" = %u", key, option.value, static_cast<unsigned>(option.number));
    case RegistryAction::text:
        return Text("registry: %s \"%s\" = \"%s\"", key, option.value, option.text);
    case RegistryAction::longText:
        return Text("registry: %s \"%s\" = a text of %u characters", key, option.value,
                    static_cast<unsigned>(option.number));
    case RegistryAction::bytes:
        return Text("registry: %s \"%s\" = %u bytes", key, option.value, static_cast<unsigned>(option.number));
    case RegistryAction::createKey:
        return Text("registry: create %s", key);
    case RegistryAction::eraseKey:
        return Text("registry: erase %s", key);
    }
    return "registry: ?";
}

// A variant folder of one library, drawn evenly among that library's.
std::uint32_t VariantOfLibrary(std::uint32_t lib, StepRandom& random)
{
    static constexpr std::array<const char*, SIM_LIB_COUNT> kPrefixes{"vcinpl-no-", "xat11reg-no-", "vci11un6-no-"};
    const std::vector<std::string>& folders = VariantFolders();
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < folders.size(); ++i) {
        if (folders[i].rfind(kPrefixes[lib], 0) == 0) {
            first = count == 0 ? i : first;
            ++count;
        }
    }
    return count == 0 ? 0 : first + random.Below(count);
}

} // namespace

Step GenerateStep(std::uint64_t seed, std::uint64_t number)
{
    StepRandom random(seed, number);
    Step step;
    std::uint32_t draw = random.Below(TotalWeight());
    for (const Weight& weight : kWeights) {
        if (draw < weight.weight) {
            step.kind = weight.kind;
            break;
        }
        draw -= weight.weight;
    }
    switch (step.kind) {
    case StepKind::open:
        step.a = kRates[Pick(random, kRates)];
        break;
    case StepKind::close:
        step.a = random.Percent(30) ? 4 : 1;
        break;
    case StepKind::send:
        step.a = kIdentifiers[Pick(random, kIdentifiers)];
        step.b = random.Percent(90) ? random.Below(9) : kOversizeLengths[Pick(random, kOversizeLengths)];
        step.c = random.Percent(4) ? 1 : 0;
        break;
    case StepKind::receive:
        step.a = kIdentifiers[Pick(random, kIdentifiers)];
        step.b = kTimeouts[Pick(random, kTimeouts)];
        step.c = random.Percent(6) ? 1 + random.Below(3) : 0;
        step.d = kClockSteps[Pick(random, kClockSteps)];
        break;
    case StepKind::setReceiveMask:
        step.a = kIdentifiers[Pick(random, kIdentifiers)];
        break;
    case StepKind::presence:
        step.a = random.Below(SIM_LIB_COUNT);
        step.b = random.Percent(75) ? 1 : 0;
        break;
    case StepKind::devices:
        step.a = Pick(random, kDeviceCounts);
        break;
    case StepKind::variant:
        // No variant more often than not; otherwise each library's variants
        // equally often, whatever their number.
        step.a = random.Percent(60) ? 0 : VariantOfLibrary(random.Below(SIM_LIB_COUNT), random);
        break;
    case StepKind::script: {
        step.a = Pick(random, kScriptEntries);
        const int lib = kScriptEntries[step.a].lib;
        if (lib == SIM_LIB_CHANNEL) {
            step.b = static_cast<std::uint32_t>(kChannelResults[Pick(random, kChannelResults)]);
        } else if (lib == SIM_LIB_BOARD) {
            step.b = static_cast<std::uint32_t>(kBoardResults[Pick(random, kBoardResults)]);
        } else {
            step.b = static_cast<std::uint32_t>(kRegistryResults[Pick(random, kRegistryResults)]);
        }
        step.c = random.Below(3);
        step.d = 1 + random.Below(2);
        break;
    }
    case StepKind::registry:
        // Every other change takes a value away again, back to its default.
        step.a = Pick(random, kRegistryOptions);
        if (random.Percent(50)) {
            while (kRegistryOptions[step.a].action != RegistryAction::eraseValue &&
                   kRegistryOptions[step.a].action != RegistryAction::eraseKey) {
                step.a = (step.a + 1) % kRegistryOptions.size();
            }
        }
        break;
    case StepKind::hubValue:
        step.a = random.Percent(50) ? random.Below(kHubDefaults) : Pick(random, kHubValues);
        break;
    case StepKind::inject:
        step.a = random.Percent(50) ? SIM_LIB_CHANNEL : SIM_LIB_BOARD;
        step.b = kIdentifiers[Pick(random, kIdentifiers)];
        step.c = random.Percent(85) ? random.Below(9) : 9 + random.Below(7);
        break;
    }
    return step;
}

std::string DescribeStep(const Step& step)
{
    switch (step.kind) {
    case StepKind::open:
        return Text("CANOpen(%u)", static_cast<unsigned>(step.a));
    case StepKind::close:
        return step.a > 1 ? Text("CANClose() %u times", static_cast<unsigned>(step.a)) : std::string("CANClose()");
    case StepKind::send:
        return Text("CANSend(0x%X, %u, %s)", static_cast<unsigned>(step.a), static_cast<unsigned>(step.b),
                    step.c != 0 ? "null" : "data");
    case StepKind::receive: {
        static constexpr std::array<const char*, 4> kNull{"", ", null identifier address", ", null length address",
                                                          ", null data address"};
        return Text("CANReceive(0x%X, timeout %u ms%s), tick step %u", static_cast<unsigned>(step.a),
                    static_cast<unsigned>(step.b), kNull[step.c % kNull.size()], static_cast<unsigned>(step.d));
    }
    case StepKind::setReceiveMask:
        return Text("CANSetReceiveMask(0x%X)", static_cast<unsigned>(step.a));
    case StepKind::presence:
        return Text("%s %s", LibraryName(step.a), step.b != 0 ? "present" : "absent");
    case StepKind::devices:
        return Text("channel devices: %d", static_cast<int>(kDeviceCounts[step.a % kDeviceCounts.size()]));
    case StepKind::variant: {
        const std::string& folder = VariantFolders()[step.a % VariantFolders().size()];
        return folder.empty() ? std::string("no variant library") : "variant library " + folder;
    }
    case StepKind::script:
        return Text("script: %s returns %d for %u calls after %u more", kScriptEntries[step.a % kScriptEntries.size()].name,
                    static_cast<int>(step.b), static_cast<unsigned>(step.d), static_cast<unsigned>(step.c));
    case StepKind::registry:
        return DescribeRegistry(kRegistryOptions[step.a % kRegistryOptions.size()]);
    case StepKind::hubValue: {
        const HubValue& value = kHubValues[step.a % kHubValues.size()];
        return Text("stand-in value %s = %d", value.key, static_cast<int>(value.value));
    }
    case StepKind::inject:
        return Text("frame 0x%X with DLC %u arrives for %s", static_cast<unsigned>(step.b),
                    static_cast<unsigned>(step.c), LibraryName(step.a));
    }
    return "?";
}

} // namespace soak
