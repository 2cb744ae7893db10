// What kovrane-trace costs the driver. With the monitor switch on, every
// board-path CANSend writes one trace line (three debugger-output writes).
// While a viewer holds the shared debugger-output buffer, each write waits
// for the viewer to take the one before: the figure is the time of a traced
// send with kovrane-trace running, as a ratio to the time without it (taken
// before and after). The capture is told how many lines to expect; the lines
// it did not count are lost lines, sent as fast as the driver can trace.
// The floor is a minimal listener that takes each write and gives the buffer
// back, nothing else: the capture is measured against it as a ratio.
#include <windows.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "quality/bench/bench_clock.h"
#include "quality/bench/bench_stats.h"
#include "quality/bench/measurements.h"
#include "harness/child_process.h"
#include "harness/scratch_registry.h"

namespace {

constexpr std::uint32_t kIdentifier = 0x123;
constexpr std::array<std::uint8_t, 8> kData{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
constexpr char kBufferReady[] = "DBWIN_BUFFER_READY";

bool ViewerRunning()
{
    const HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, kBufferReady);
    if (event == nullptr) {
        return false;
    }
    CloseHandle(event);
    return true;
}

// Medians of the batches' per-call times in microseconds; counts failed sends.
std::vector<double> SendBatches(const BenchDriver& driver, int batches, int calls, int& failures)
{
    std::vector<double> perCall;
    for (int b = 0; b < batches; ++b) {
        const std::int64_t start = CounterNow();
        for (int i = 0; i < calls; ++i) {
            if (driver.Send(kIdentifier, kData.size(), kData.data()) != 1) {
                ++failures;
            }
        }
        perCall.push_back(CounterSeconds(CounterNow() - start) / calls * 1e6);
    }
    return perCall;
}

// The least a viewer of the debugger output can do: take each write and give
// the buffer back. Runs on a thread of the benchmark while it is measured.
class MinimalListener {
public:
    ~MinimalListener() { Stop(); }

    bool Start()
    {
        ready_ = CreateEventA(nullptr, FALSE, FALSE, kBufferReady);
        data_ = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY");
        mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "DBWIN_BUFFER");
        view_ = mapping_ != nullptr ? MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 4096) : nullptr;
        if (ready_ == nullptr || data_ == nullptr || view_ == nullptr) {
            return false;
        }
        thread_ = std::thread([this] {
            SetEvent(ready_);
            while (!stop_.load(std::memory_order_acquire)) {
                if (WaitForSingleObject(data_, 50) == WAIT_OBJECT_0) {
                    ++writes_;
                    SetEvent(ready_);
                }
            }
        });
        return true;
    }
    void Stop()
    {
        stop_.store(true, std::memory_order_release);
        if (thread_.joinable()) {
            thread_.join();
        }
        if (view_ != nullptr) {
            UnmapViewOfFile(view_);
            view_ = nullptr;
        }
        for (HANDLE* handle : {&mapping_, &data_, &ready_}) {
            if (*handle != nullptr) {
                CloseHandle(*handle);
                *handle = nullptr;
            }
        }
    }
    std::uint32_t Writes() const { return writes_; }

private:
    HANDLE ready_ = nullptr;
    HANDLE data_ = nullptr;
    HANDLE mapping_ = nullptr;
    void* view_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::uint32_t writes_ = 0;
};

// kovrane-trace as the capture: its summary line, on its standard error,
// says how many lines it counted.
class Capture {
public:
    // Starts kovrane-trace expecting `lines` lines; false when it does not come up.
    bool Start(std::uint32_t lines)
    {
        const std::string arguments = "--ignore-stdin --duration 120000 --count " + std::to_string(lines);
        if (!trace_.Start(CommandLine(ProgramDirectory() + "\\kovrane-trace.exe", arguments),
                          ChildStreams::errorsCaptured)) {
            return false;
        }
        for (int i = 0; i < 200 && !ViewerRunning(); ++i) {
            Sleep(50);
        }
        Sleep(200); // the mapping follows the event
        return ViewerRunning();
    }

    // Waits for the capture to count its lines; the number it counted.
    std::uint32_t Counted(DWORD waitMs)
    {
        DWORD exitCode = 0;
        trace_.Finish(waitMs, exitCode);
        const std::string text = trace_.Output();
        const char* summary = std::strstr(text.c_str(), "kovrane-trace: ");
        unsigned counted = 0;
        while (summary != nullptr && std::sscanf(summary, "kovrane-trace: %u trace lines", &counted) != 1) {
            summary = std::strstr(summary + 1, "kovrane-trace: ");
        }
        return counted;
    }

private:
    BackgroundProgram trace_;
};

} // namespace

bool MeasureTraceCaptureCost(BenchDriver& driver, FigureTable& figures, const BenchEffort& effort)
{
    if (ViewerRunning()) {
        std::fprintf(stderr, "kovrane-bench: another debugger-output viewer is running; close it for this run\n");
        return false;
    }
    EnterPath(OpenRoute::boardProfile);
    scratch_registry::SetNumber(HKEY_LOCAL_MACHINE, kHostDriverKey, "CANMonitor", 1);
    if (!driver.Load() || driver.Open(kBenchRate) != 1) {
        std::fprintf(stderr, "kovrane-bench: CANOpen with the trace on failed\n");
        return false;
    }
    const int batches = effort.sendPairs / 4 + 1;
    const int calls = effort.sendBatch / 5;
    int failures = 0;
    SendBatches(driver, 1, calls, failures); // warm up
    std::vector<double> without = SendBatches(driver, batches, calls, failures);

    std::vector<double> floor;
    {
        MinimalListener minimal;
        if (!minimal.Start()) {
            std::fprintf(stderr, "kovrane-bench: the minimal debugger-output listener did not start\n");
            driver.Close();
            return false;
        }
        SendBatches(driver, 1, calls, failures); // warm up
        floor = SendBatches(driver, batches, calls, failures);
    }

    Capture capture;
    const auto expected = static_cast<std::uint32_t>(batches * calls);
    if (!capture.Start(expected)) {
        std::fprintf(stderr, "kovrane-bench: kovrane-trace did not start\n");
        driver.Close();
        return false;
    }
    const std::int64_t start = CounterNow();
    const std::vector<double> with = SendBatches(driver, batches, calls, failures);
    const double burstSeconds = CounterSeconds(CounterNow() - start);
    const std::uint32_t counted = capture.Counted(30000);
    const std::vector<double> after = SendBatches(driver, batches, calls, failures);
    without.insert(without.end(), after.begin(), after.end());
    driver.Close();
    if (failures != 0) {
        std::fprintf(stderr, "kovrane-bench: %d traced sends failed\n", failures);
        return false;
    }
    figures.Add({"trace_send_ratio_board", Median(with) / Median(without), "ratio",
                 "a traced board-path CANSend with kovrane-trace running / without it", {}});
    figures.Add({"trace_capture_floor_ratio", Median(with) / Median(floor), "ratio",
                 "a traced board-path CANSend with kovrane-trace running / with a minimal listener", 1.2});
    figures.Add({"trace_send_us_board", Median(without), "us", "one traced board-path CANSend, no viewer (median)", {}});
    figures.Add({"trace_send_floor_us_board", Median(floor), "us",
                 "one traced board-path CANSend with a minimal listener (median)", {}});
    figures.Add({"trace_send_captured_us_board", Median(with), "us",
                 "one traced board-path CANSend with kovrane-trace running (median)", {}});
    figures.Add({"trace_lines_per_s", expected / burstSeconds, "lines/s",
                 "trace lines written back to back with the capture running", {}});
    figures.Add({"trace_lines_lost", static_cast<double>(expected > counted ? expected - counted : 0), "lines",
                 "trace lines that kovrane-trace did not count, of " + std::to_string(expected), 0.0});
    return true;
}
