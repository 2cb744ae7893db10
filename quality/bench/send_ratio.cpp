// CANSend through KOVRANE.dll against a direct call of the stand-in's entry
// point with the same frame and the same arguments. Batches of the two
// alternate, which of them goes first alternates too, and the ratio of each
// pair is taken, so that drifts of the machine cancel; the figure is the
// median of the pairs' ratios.
#include <windows.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "quality/bench/bench_clock.h"
#include "quality/bench/bench_stats.h"
#include "quality/bench/measurements.h"
#include "sim/hub/simhub_scripts.h"

namespace {

constexpr std::uint32_t kIdentifier = 0x123;
constexpr std::array<std::uint8_t, 8> kData{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
constexpr double kRatioLimit = 1.05;

// The two send entry points as the benchmark declares them.
using PostMessageFn = std::int32_t(WINAPI*)(std::uint32_t channel, const std::uint8_t* message);
using TransmitObjFn = std::int32_t(WINAPI*)(std::int16_t board, std::uint16_t queue, std::uint32_t identifier,
                                            std::uint32_t length, const std::uint8_t* data);

// The direct call: the entry point that the driver calls, with what the
// driver passed to it in one CANSend.
struct DirectSend {
    PostMessageFn post = nullptr;
    std::uint32_t channel = 0;
    std::array<std::uint8_t, 20> message{};
    TransmitObjFn transmit = nullptr;
    std::int16_t board = 0;
    std::uint16_t queue = 0;
};

bool LearnDirectSend(const BenchDriver& driver, OpenRoute path, DirectSend& direct)
{
    const std::uint32_t mark = simhub_call_count();
    if (driver.Send(kIdentifier, kData.size(), kData.data()) != 1) {
        std::fprintf(stderr, "kovrane-bench: CANSend on the %s path failed\n", BenchPathName(path));
        return false;
    }
    SimCall call{};
    if (path == OpenRoute::channel) {
        const HMODULE library = GetModuleHandleA("vcinpl.dll");
        direct.post = std::bit_cast<PostMessageFn>(GetProcAddress(library, "canChannelPostMessage"));
        if (direct.post == nullptr || !FindLastCall("canChannelPostMessage", call, mark) ||
            call.payload_size != direct.message.size()) {
            std::fprintf(stderr, "kovrane-bench: the channel library's post was not seen\n");
            return false;
        }
        direct.channel = call.args[0];
        std::memcpy(direct.message.data(), call.payload, direct.message.size());
        return true;
    }
    const HMODULE library = GetModuleHandleA("VCI11UN6.DLL");
    direct.transmit = std::bit_cast<TransmitObjFn>(GetProcAddress(library, "VCI_TransmitObj"));
    if (direct.transmit == nullptr || !FindLastCall("VCI_TransmitObj", call, mark)) {
        std::fprintf(stderr, "kovrane-bench: the board library's transmit was not seen\n");
        return false;
    }
    direct.board = static_cast<std::int16_t>(call.args[0]);
    direct.queue = static_cast<std::uint16_t>(call.args[1]);
    return true;
}

// Seconds for `calls` sends; counts the sends that did not succeed.
template <typename Send>
double Batch(int calls, Send send, int& failures)
{
    const std::int64_t start = CounterNow();
    for (int i = 0; i < calls; ++i) {
        if (!send()) {
            ++failures;
        }
    }
    return CounterSeconds(CounterNow() - start);
}

bool MeasurePath(BenchDriver& driver, OpenRoute path, FigureTable& figures, const BenchEffort& effort)
{
    if (!OpenBenchLine(driver, path)) {
        return false;
    }
    DirectSend direct;
    if (!LearnDirectSend(driver, path, direct)) {
        return false;
    }
    const auto throughDriver = [&] { return driver.Send(kIdentifier, kData.size(), kData.data()) == 1; };
    const auto directCall = [&] {
        if (direct.post != nullptr) {
            return direct.post(direct.channel, direct.message.data()) == 0;
        }
        return direct.transmit(direct.board, direct.queue, kIdentifier, kData.size(), kData.data()) == 1;
    };

    int failures = 0;
    Batch(effort.sendBatch, throughDriver, failures); // warm both up
    Batch(effort.sendBatch, directCall, failures);
    std::vector<double> ratios;
    std::vector<double> driverCall;
    std::vector<double> directCallTime;
    std::vector<double> addedNs;
    for (int pair = 0; pair < effort.sendPairs; ++pair) {
        double viaDriver = 0.0;
        double viaDirect = 0.0;
        if (pair % 2 == 0) {
            viaDriver = Batch(effort.sendBatch, throughDriver, failures);
            viaDirect = Batch(effort.sendBatch, directCall, failures);
        } else {
            viaDirect = Batch(effort.sendBatch, directCall, failures);
            viaDriver = Batch(effort.sendBatch, throughDriver, failures);
        }
        ratios.push_back(viaDriver / viaDirect);
        driverCall.push_back(viaDriver / effort.sendBatch * 1e6);
        directCallTime.push_back(viaDirect / effort.sendBatch * 1e6);
        addedNs.push_back((viaDriver - viaDirect) / effort.sendBatch * 1e9);
    }
    driver.Close();
    if (failures != 0) {
        std::fprintf(stderr, "kovrane-bench: %d sends on the %s path failed\n", failures, BenchPathName(path));
        return false;
    }

    const std::string name = BenchPathName(path);
    figures.Add({"send_ratio_" + name, Median(ratios), "ratio",
                 "CANSend through KOVRANE.dll / direct call of the stand-in, " + name + " path", kRatioLimit});
    figures.Add({"send_driver_us_" + name, Median(driverCall), "us", "one CANSend through KOVRANE.dll (median)", {}});
    figures.Add({"send_direct_us_" + name, Median(directCallTime), "us",
                 "one direct call of the stand-in's send (median)", {}});
    figures.Add({"send_added_ns_" + name, Median(addedNs), "ns",
                 "what the driver adds to one send (median over the pairs)", {}});
    return true;
}

} // namespace

bool MeasureSendRatios(BenchDriver& driver, FigureTable& figures, const BenchEffort& effort)
{
    return MeasurePath(driver, OpenRoute::channel, figures, effort) &&
           MeasurePath(driver, OpenRoute::boardProfile, figures, effort);
}
