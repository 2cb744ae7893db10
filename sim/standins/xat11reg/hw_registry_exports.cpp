// The entry points of the hardware-registry stand-in that do something: the
// version pair, the default hardware entry and its configuration record.
#include <windows.h>

#include <string.h>

#include "sim/standins/xat11reg/hw_entry_config.h"
#include "sim/standins/common/recorded_call.h"
#include "sim/hub/simhub_scripts.h"

using standin::RecordedCall;
using namespace xat11reg;

#define XAT_ENTRY extern "C" int32_t WINAPI

namespace {

constexpr uint32_t kDefaultBoardType = 0x20;
constexpr char kDefaultInfoText[] = "Simulated board";
constexpr char kProductVersion[] = "01,01,0,0";
static_assert(sizeof kDefaultInfoText <= sizeof(HwEntryConfig::infoText));

size_t BoundedLength(const char* text, size_t limit)
{
    size_t length = 0;
    while (length < limit && text[length] != '\0') {
        ++length;
    }
    return length;
}

// The version check's payload: the file name, a NUL and the version text,
// as much of both as fits.
void RecordVersionPayload(const RecordedCall& call, const char* file, const char* version)
{
    uint8_t payload[SIMHUB_MAX_PAYLOAD] = {};
    size_t used = 0;
    if (file != nullptr) {
        const size_t length = BoundedLength(file, sizeof payload - 1);
        memcpy(payload, file, length);
        used = length;
    }
    payload[used++] = 0;
    if (version != nullptr && used < sizeof payload) {
        const size_t length = BoundedLength(version, sizeof payload - used);
        memcpy(payload + used, version, length);
        used += length;
    }
    call.Payload(payload, static_cast<uint32_t>(used));
}

void FillDefaultConfig(HwEntryConfig& config)
{
    memset(&config, 0, sizeof config);
    const uint32_t boardType = static_cast<uint32_t>(simhub_get_value("xat.board_type", kDefaultBoardType));
    for (size_t i = 0; i < sizeof config.boardType; ++i) {
        config.boardType[i] = static_cast<uint8_t>(boardType >> (8 * i));
    }
    memcpy(config.infoText, kDefaultInfoText, sizeof kDefaultInfoText);
}

} // namespace

XAT_ENTRY XAT_GetProductVersion(char* text, uint32_t size)
{
    RecordedCall call(SIM_LIB_HW_REGISTRY, "XAT_GetProductVersion", text, size);
    return call.Run([&]() -> int32_t {
        if (text == nullptr || size < sizeof kProductVersion) {
            return kErrorInvalidArgument;
        }
        memcpy(text, kProductVersion, sizeof kProductVersion);
        return kOk;
    });
}

XAT_ENTRY XAT_CheckProductVersion(const char* file, const char* version)
{
    RecordedCall call(SIM_LIB_HW_REGISTRY, "XAT_CheckProductVersion", file, version);
    RecordVersionPayload(call, file, version);
    return call.Run([&]() -> int32_t {
        return simhub_get_value("xat.version_result", kOk);
    });
}

XAT_ENTRY XAT_GetDefaultHwEntry(uint32_t* entry)
{
    RecordedCall call(SIM_LIB_HW_REGISTRY, "XAT_GetDefaultHwEntry", entry);
    return call.Run([&]() -> int32_t {
        if (entry == nullptr) {
            return kErrorInvalidArgument;
        }
        *entry = static_cast<uint32_t>(simhub_get_value("xat.default_entry", 1));
        return kOk;
    });
}

XAT_ENTRY XAT_GetConfig(uint32_t entry, HwEntryConfig* config)
{
    RecordedCall call(SIM_LIB_HW_REGISTRY, "XAT_GetConfig", entry, config);
    return call.Run([&]() -> int32_t {
        if (config == nullptr) {
            return kErrorInvalidArgument;
        }
        HwEntryConfig filled;
        memset(&filled, 0, sizeof filled);
        if (simhub_get_blob("xat.config", &filled, sizeof filled) == 0) {
            FillDefaultConfig(filled);
        }
        memcpy(config, &filled, sizeof filled);
        return kOk;
    });
}
