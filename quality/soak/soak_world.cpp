// The world around the driver in a soak run: presence, variants, scripts,
// registry, and the export calls.
#include "quality/soak/soak_world.h"

#include <windows.h>

#include <cstring>

#include "quality/soak/driver_watch.h"
#include "quality/soak/soak_catalog.h"
#include "sim/hub/simhub_scripts.h"
#include "harness/build_folders.h"
#include "harness/scratch_registry.h"

namespace soak {
namespace {

std::string KeyPath(RegistryKey key)
{
    switch (key) {
    case RegistryKey::settings:
        return kToolSettingsKey;
    case RegistryKey::profile0:
        return kToolProfilesPrefix + "0";
    case RegistryKey::profile3:
        return kToolProfilesPrefix + "3";
    case RegistryKey::driver:
        return kHostDriverKey;
    case RegistryKey::hardware:
        return kHwRegistrySignKey;
    }
    return {};
}

HKEY RootOf(RegistryKey key)
{
    return key == RegistryKey::driver || key == RegistryKey::hardware ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

void EraseValue(HKEY root, const std::string& path, const char* value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, value);
        RegCloseKey(key);
    }
}

void ApplyRegistry(const RegistryOption& option)
{
    const HKEY root = RootOf(option.key);
    const std::string path = KeyPath(option.key);
    switch (option.action) {
    case RegistryAction::eraseValue:
        EraseValue(root, path, option.value);
        break;
    case RegistryAction::number:
        scratch_registry::SetNumber(root, path, option.value, option.number);
        break;
    case RegistryAction::text:
        scratch_registry::SetText(root, path, option.value, option.text);
        break;
    case RegistryAction::longText:
        scratch_registry::SetText(root, path, option.value, std::string(option.number, 'L'));
        break;
    case RegistryAction::bytes: {
        std::array<std::uint8_t, 8> bytes{1};
        scratch_registry::SetBytes(root, path, option.value, bytes.data(), option.number, REG_BINARY);
        break;
    }
    case RegistryAction::createKey:
        scratch_registry::CreateKey(root, path);
        break;
    case RegistryAction::eraseKey:
        RegDeleteKeyA(root, path.c_str());
        break;
    }
}

} // namespace

bool PrepareWorld(std::string& error)
{
    const std::string standIns = StandInDirectory();
    if (GetFileAttributesA((standIns + "\\vcinpl.dll").c_str()) == INVALID_FILE_ATTRIBUTES) {
        error = "the stand-ins are not in " + standIns + "; build first";
        return false;
    }
    PutInFrontOfSearchPath(standIns);
    UseOwnBus("kovrane-soak");
    scratch_registry::Install();
    simhub_reset();
    return driver_watch::LoadDriver(error);
}

void ReleaseWorld()
{
    scratch_registry::Remove();
}

void ApplyWorldStep(const Step& step)
{
    switch (step.kind) {
    case StepKind::presence:
        simhub_set_present(static_cast<int>(step.a), static_cast<int>(step.b));
        break;
    case StepKind::devices:
        simhub_set_value("vcinpl.devices", kDeviceCounts[step.a % kDeviceCounts.size()]);
        break;
    case StepKind::variant: {
        const std::string& folder = VariantFolders()[step.a % VariantFolders().size()];
        SetDllDirectoryA(folder.empty() ? nullptr : VariantDirectory(folder).c_str());
        break;
    }
    case StepKind::script: {
        const char* entry = kScriptEntries[step.a % kScriptEntries.size()].name;
        simhub_script_result(entry, static_cast<std::int32_t>(step.b), simhub_calls_named(entry) + 1 + step.c, step.d);
        break;
    }
    case StepKind::registry:
        ApplyRegistry(kRegistryOptions[step.a % kRegistryOptions.size()]);
        break;
    case StepKind::hubValue: {
        const HubValue& value = kHubValues[step.a % kHubValues.size()];
        simhub_set_value(value.key, value.value);
        break;
    }
    case StepKind::inject: {
        SimFrame frame{};
        frame.id = step.b;
        frame.dlc = static_cast<std::uint8_t>(step.c);
        for (std::uint8_t i = 0; i < sizeof frame.data; ++i) {
            frame.data[i] = static_cast<std::uint8_t>(0xA0 + i);
        }
        simhub_inject(static_cast<int>(step.a), &frame);
        break;
    }
    default:
        break;
    }
}

ExportOutcome CallExport(const Step& step)
{
    const DriverExports& api = driver_watch::Api();
    ExportOutcome outcome;
    switch (step.kind) {
    case StepKind::open:
        outcome.result = api.open(step.a);
        break;
    case StepKind::close:
        outcome.result = 1;
        for (std::uint32_t i = 0; i < step.a; ++i) {
            outcome.result = api.close() == 1 ? outcome.result : 0;
        }
        break;
    case StepKind::send: {
        const std::array<std::uint8_t, 8> data{1, 2, 3, 4, 5, 6, 7, 8};
        const std::uint8_t* address = step.c != 0 ? nullptr : data.data();
        outcome.badInput = step.b > data.size() || (step.b > 0 && address == nullptr);
        outcome.result = api.send(step.a, step.b, address);
        break;
    }
    case StepKind::receive: {
        driver_watch::SetClockStep(step.d);
        outcome.wanted = step.a;
        outcome.outputs.Reset(step.a);
        GuardedOutputs& out = outcome.outputs;
        outcome.badInput = step.c != 0;
        outcome.result = api.receive(step.c == 1 ? nullptr : &out.identifier, step.c == 2 ? nullptr : &out.length,
                                     step.c == 3 ? nullptr : out.data.data(), step.b);
        break;
    }
    case StepKind::setReceiveMask:
        outcome.result = api.setReceiveMask(step.a);
        break;
    default:
        break;
    }
    return outcome;
}

} // namespace soak
