// The cost of CANOpen: a full open on each path (CANClose after each, not
// timed), and a reopen at the same rate on the board path, which makes no
// board call beyond loading the library and looking up its entry points.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "quality/bench/bench_clock.h"
#include "quality/bench/bench_stats.h"
#include "quality/bench/measurements.h"
#include "harness/scratch_registry.h"

namespace {

// Appends one sample in milliseconds to `ms` for each timed CANOpen. `path` only names the route
// in messages; the caller must already have entered it with EnterPath, before the driver is loaded
// here.
bool TimeOpens(BenchDriver& driver, OpenRoute path, bool closeBetween, int repeats, std::vector<double>& ms)
{
    if (!driver.Load()) {
        return false;
    }
    // An untimed open first, so that the first sample is a reopen too and not a full open.
    if (!closeBetween && driver.Open(kBenchRate) != 1) {
        std::fprintf(stderr, "kovrane-bench: CANOpen on the %s path failed\n", BenchPathName(path));
        return false;
    }
    for (int i = 0; i < repeats; ++i) {
        const std::int64_t start = CounterNow();
        const int opened = driver.Open(kBenchRate);
        // The clock is read before the result is checked, so a failed call leaves its time in
        // `ms`; the caller drops the samples on false. 0.0025 s is stored as 2.5.
        ms.push_back(CounterSeconds(CounterNow() - start) * 1e3);
        if (opened != 1) {
            std::fprintf(stderr, "kovrane-bench: CANOpen on the %s path failed\n", BenchPathName(path));
            return false;
        }
        if (closeBetween) {
            driver.Close();
        }
    }
    // Ends the reopen run, which has had no close until here; after a full-open run it follows the
    // loop's own last close.
    driver.Close();
    return true;
}

bool AddOpenFigure(BenchDriver& driver, OpenRoute path, bool closeBetween, const std::string& name,
                   const std::string& meaning, FigureTable& figures, const BenchEffort& effort)
{
    std::vector<double> ms;
    if (!TimeOpens(driver, path, closeBetween, effort.openRepeats, ms)) {
        return false;
    }
    figures.Add({name, Median(ms), "ms", meaning, {}});
    return true;
}

} // namespace

// Stops at the first path that fails; figures added before it stay in the table.
bool MeasureOpenCost(BenchDriver& driver, FigureTable& figures, const BenchEffort& effort)
{
    EnterPath(OpenRoute::channel);
    if (!AddOpenFigure(driver, OpenRoute::channel, true, "open_full_channel", "full CANOpen, channel path (median)",
                       figures, effort)) {
        return false;
    }
    EnterPath(OpenRoute::boardProfile);
    if (!AddOpenFigure(driver, OpenRoute::boardProfile, true, "open_full_board",
                       "full CANOpen, board path from the tool profile (median)", figures, effort)) {
        return false;
    }
    EnterPath(OpenRoute::boardRegistry);
    // The key has to exist before AddOpenFigure loads the driver and opens on this path.
    scratch_registry::CreateKey(HKEY_LOCAL_MACHINE, "Software\\IXXAT\\HW");
    if (!AddOpenFigure(driver, OpenRoute::boardRegistry, true, "open_full_board_registry",
                       "full CANOpen, board path from the hardware registry (median)", figures, effort)) {
        return false;
    }
    // The registry run changed the route, so the board profile is entered again for the reopens.
    EnterPath(OpenRoute::boardProfile);
    return AddOpenFigure(driver, OpenRoute::boardProfile, false, "open_reopen_board",
                         "CANOpen at the same rate with the board held (median)", figures, effort);
}
