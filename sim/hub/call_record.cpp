// The record of every call into a stand-in, and the script rules that choose
// results instead of the call's natural work.
#include "sim/hub/hub_internal.h"

#include <array>
#include <string.h>

namespace simhub {
namespace {

constexpr size_t kMaxRules = 256;
constexpr size_t kMaxEntries = 128; // distinct entry names counted since reset

struct ScriptRule {
    char entry[32];
    int32_t value;
    uint32_t first;
    uint32_t times;
};

struct EntryCount {
    char entry[32];
    uint32_t calls;
};

std::array<ScriptRule, kMaxRules> g_rules;
size_t g_ruleCount = 0;
std::array<EntryCount, kMaxEntries> g_entries;
size_t g_entryCount = 0;
std::array<uint32_t, SIM_LIB_COUNT> g_callsOfLibrary{};

// Records live in a ring. Every record has a number that runs on across
// resets; g_firstNumber is the number of the first record since the last one.
std::array<SimCall, SIMHUB_MAX_CALLS> g_ring;
std::array<uint32_t, SIMHUB_MAX_CALLS> g_ringNumber;
uint32_t g_nextNumber = 0;
uint32_t g_firstNumber = 0;

uint32_t RecordsSinceReset() { return g_nextNumber - g_firstNumber; }

// The record of that number when it is made since the reset and still held.
SimCall* HeldRecord(uint32_t number)
{
    const uint32_t sinceReset = number - g_firstNumber;
    const uint32_t age = g_nextNumber - number;
    if (sinceReset >= RecordsSinceReset() || age > SIMHUB_MAX_CALLS) {
        return nullptr;
    }
    const size_t slot = number % SIMHUB_MAX_CALLS;
    return g_ringNumber[slot] == number ? &g_ring[slot] : nullptr;
}

EntryCount* FindEntry(const char* entry)
{
    for (size_t i = 0; i < g_entryCount; ++i) {
        if (SameText(g_entries[i].entry, entry)) {
            return &g_entries[i];
        }
    }
    return nullptr;
}

// Counts one more call of the entry and gives the count (1-based).
uint32_t CountEntry(const char* entry)
{
    if (EntryCount* counted = FindEntry(entry)) {
        return ++counted->calls;
    }
    if (g_entryCount == kMaxEntries) {
        return 0; // not counted: only "every call" rules can apply
    }
    EntryCount& added = g_entries[g_entryCount++];
    CopyText(added.entry, entry);
    added.calls = 1;
    return 1;
}

const ScriptRule* RuleFor(const char* entry, uint32_t call)
{
    for (size_t i = g_ruleCount; i > 0; --i) {
        const ScriptRule& rule = g_rules[i - 1];
        if (!SameText(rule.entry, entry)) {
            continue;
        }
        if (rule.first == 0) {
            return &rule;
        }
        const bool started = call >= rule.first;
        const bool ended = rule.times != 0 && call - rule.first >= rule.times;
        if (call != 0 && started && !ended) {
            return &rule;
        }
    }
    return nullptr;
}

} // namespace

void ResetCalls()
{
    HubLock lock;
    g_firstNumber = g_nextNumber;
    g_ruleCount = 0;
    g_entryCount = 0;
    g_callsOfLibrary.fill(0);
}

} // namespace simhub

using namespace simhub;

SIMHUB_API int simhub_call_begin(int lib, const char* entry, uint32_t argc, const uint32_t* args,
                                 int32_t* scripted_result, uint32_t* index)
{
    const char* name = entry != nullptr ? entry : "";
    HubLock lock;
    const uint32_t number = g_nextNumber++;
    const size_t slot = number % SIMHUB_MAX_CALLS;
    g_ringNumber[slot] = number;
    SimCall& call = g_ring[slot];
    memset(&call, 0, sizeof call);
    call.lib = lib;
    CopyText(call.entry, name);
    call.argc = argc < SIMHUB_MAX_ARGS ? argc : SIMHUB_MAX_ARGS;
    for (uint32_t i = 0; i < call.argc && args != nullptr; ++i) {
        call.args[i] = args[i];
    }
    if (ValidLibrary(lib)) {
        ++g_callsOfLibrary[lib];
    }
    const ScriptRule* rule = RuleFor(name, CountEntry(name));
    if (rule != nullptr) {
        call.scripted = 1;
        call.result = rule->value;
        if (scripted_result != nullptr) {
            *scripted_result = rule->value;
        }
    }
    if (index != nullptr) {
        *index = number;
    }
    return rule != nullptr ? 1 : 0;
}

SIMHUB_API void simhub_call_payload(uint32_t index, const void* data, uint32_t size)
{
    HubLock lock;
    SimCall* call = HeldRecord(index);
    if (call == nullptr) {
        return;
    }
    const uint32_t kept = (data == nullptr) ? 0 : (size < SIMHUB_MAX_PAYLOAD ? size : SIMHUB_MAX_PAYLOAD);
    if (kept != 0) {
        memcpy(call->payload, data, kept);
    }
    call->payload_size = kept;
}

SIMHUB_API void simhub_call_end(uint32_t index, int32_t result)
{
    HubLock lock;
    SimCall* call = HeldRecord(index);
    if (call != nullptr) {
        call->result = result;
    }
}

SIMHUB_API uint32_t simhub_call_count(void)
{
    HubLock lock;
    return RecordsSinceReset();
}

SIMHUB_API int simhub_call_get(uint32_t index, SimCall* out)
{
    HubLock lock;
    const SimCall* call = index < RecordsSinceReset() ? HeldRecord(g_firstNumber + index) : nullptr;
    if (call == nullptr || out == nullptr) {
        return 0;
    }
    *out = *call;
    return 1;
}

SIMHUB_API uint32_t simhub_calls_named(const char* entry)
{
    HubLock lock;
    const EntryCount* counted = FindEntry(entry);
    return counted != nullptr ? counted->calls : 0;
}

SIMHUB_API uint32_t simhub_calls_of(int lib)
{
    if (!ValidLibrary(lib)) {
        return 0;
    }
    HubLock lock;
    return g_callsOfLibrary[lib];
}

SIMHUB_API void simhub_script_result(const char* entry, int32_t value, uint32_t first, uint32_t times)
{
    if (entry == nullptr || entry[0] == '\0') {
        return;
    }
    HubLock lock;
    if (g_ruleCount == kMaxRules) {
        // Full: the oldest rule makes room, since later rules take precedence.
        for (size_t i = 1; i < kMaxRules; ++i) {
            g_rules[i - 1] = g_rules[i];
        }
        --g_ruleCount;
    }
    ScriptRule& rule = g_rules[g_ruleCount++];
    CopyText(rule.entry, entry);
    rule.value = value;
    rule.first = first;
    rule.times = times;
}
