// Reading the stand-ins' call record from the hub, and building frames for the
// simulated bus.
#include "harness/hub_record.h"

#include <algorithm>
#include <cstring>

namespace {

template <typename Keep>
std::vector<SimCall> CallsWhere(Keep keep)
{
    std::vector<SimCall> calls;
    const std::uint32_t count = simhub_call_count();
    for (std::uint32_t i = 0; i < count; ++i) {
        SimCall call{};
        if (simhub_call_get(i, &call) && keep(call)) {
            calls.push_back(call);
        }
    }
    return calls;
}

} // namespace

std::vector<SimCall> CallsOf(int lib)
{
    return CallsWhere([lib](const SimCall& call) { return call.lib == lib; });
}

std::vector<std::string> CallNamesOf(int lib)
{
    std::vector<std::string> names;
    for (const SimCall& call : CallsOf(lib)) {
        names.emplace_back(call.entry);
    }
    return names;
}

std::vector<SimCall> CallsNamed(const char* entry)
{
    return CallsWhere([entry](const SimCall& call) { return std::strcmp(call.entry, entry) == 0; });
}

bool FindCall(const char* entry, SimCall& out, std::uint32_t from)
{
    const std::uint32_t count = simhub_call_count();
    for (std::uint32_t i = from; i < count; ++i) {
        if (simhub_call_get(i, &out) && std::strcmp(out.entry, entry) == 0) {
            return true;
        }
    }
    return false;
}

bool FindLastCall(const char* entry, SimCall& out, std::uint32_t from)
{
    bool found = false;
    const std::uint32_t count = simhub_call_count();
    for (std::uint32_t i = from; i < count; ++i) {
        SimCall call{};
        if (simhub_call_get(i, &call) && std::strcmp(call.entry, entry) == 0) {
            out = call;
            found = true;
        }
    }
    return found;
}

SimFrame MakeFrameWithDlc(std::uint32_t identifier, std::uint8_t dlc, std::vector<std::uint8_t> data)
{
    SimFrame frame{};
    frame.id = identifier;
    frame.dlc = dlc;
    std::copy_n(data.begin(), std::min<std::size_t>(data.size(), sizeof frame.data), frame.data);
    return frame;
}

SimFrame MakeFrame(std::uint32_t identifier, std::vector<std::uint8_t> data)
{
    // The length is taken before the data is handed on: the order in which
    // arguments are evaluated is not fixed.
    const auto dlc = static_cast<std::uint8_t>(data.size());
    return MakeFrameWithDlc(identifier, dlc, std::move(data));
}
