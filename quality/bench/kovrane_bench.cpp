// kovrane-bench: what KOVRANE.dll costs on top of the vendor libraries, taken
// against the stand-ins in one run. Prints a table, then one line per figure:
// "name value unit". docs/benchmarks.md explains the figures.
//
//   kovrane-bench [--quick] [--node]  measure (--quick: fewer samples, a smoke
//                                     run; --node: the node's figures only)
//   kovrane-bench --sender    the other process of the latency measurement
//   kovrane-bench --bus-echo  the other process of the bus measurement
//   kovrane-bench --tcp-relay | --tcp-echo | --node-round-trips NODE N
//                             floors and parts of the bridge's figures
//   kovrane-bench --node-floor N  the floor process of the node's cost
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quality/bench/measurements.h"

namespace {

constexpr BenchEffort kFullEffort{41, 500, 2000, 5, 50};
constexpr BenchEffort kQuickEffort{9, 200, 200, 1, 10};

void PrintUsage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: kovrane-bench [--quick] [--node]\n"
                 "  --quick      fewer samples: a smoke run of every figure\n"
                 "  --tcp-relay, --tcp-echo, --node-round-trips NODE N\n"
                 "               floors and parts of the bridge's figures (bridge_bench.py runs them)\n"
                 "  --node       only the simulated node's figures\n"
                 "  -h, --help   this text\n"
                 "  --version    the version of this program\n"
                 "Prints a table, then one line per figure: \"name value unit\" (docs/benchmarks.md).\n"
                 "examples:\n"
                 "  kovrane-bench            the full run, about a minute\n"
                 "  kovrane-bench --quick    a smoke run\n"
                 "  kovrane-bench --node     the node's figures, about two minutes\n"
                 "exit status: 0 every figure taken (missed targets are listed), 1 a figure not taken, 2 usage error\n");
}

} // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    bool nodeOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sender") == 0) {
            return RunBusSender();
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kovrane-bench %s (KOVRANE %s)\n", KOVRANE_VERSION, KOVRANE_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            PrintUsage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--bus-echo") == 0) {
            return RunBusEcho();
        }
        if (std::strcmp(argv[i], "--tcp-relay") == 0) {
            return RunTcpRelay();
        }
        if (std::strcmp(argv[i], "--tcp-echo") == 0) {
            return RunTcpEcho();
        }
        if (std::strcmp(argv[i], "--node-round-trips") == 0 && i + 2 < argc) {
            const int node = std::atoi(argv[i + 1]);
            const int samples = std::atoi(argv[i + 2]);
            if (node < 1 || node > 127 || samples < 1) {
                PrintUsage(stderr);
                return 2;
            }
            return RunNodeRoundTrips(node, samples);
        }
        if (std::strcmp(argv[i], "--node-floor") == 0 && i + 1 < argc) {
            return RunNodeFloor(std::atoi(argv[i + 1]));
        }
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--node") == 0) {
            nodeOnly = true;
        } else {
            std::fprintf(stderr, "kovrane-bench: unknown argument '%s'\n", argv[i]);
            PrintUsage(stderr);
            return 2;
        }
    }
    if (!PrepareBenchEnvironment()) {
        return 2;
    }
    const BenchEffort& effort = quick ? kQuickEffort : kFullEffort;
    FigureTable figures;
    bool measured = false;
    {
        BenchDriver driver;
        measured = nodeOnly ? MeasureNode(figures, effort)
                            : MeasureSendRatios(driver, figures, effort) &&
                                  MeasureReceiveLatency(driver, figures, effort) &&
                                  MeasureWaitLoad(driver, figures, effort) && MeasureOpenCost(driver, figures, effort) &&
                                  MeasureTraceCaptureCost(driver, figures, effort) && MeasureBus(figures, effort) &&
                                  MeasureWireTiming(figures, effort) && MeasureNode(figures, effort);
    }
    ReleaseBenchEnvironment();

    std::printf("KOVRANE.dll against the stand-ins%s\n\n", quick ? " (quick run: few samples)" : "");
    figures.PrintTable();
    std::printf("\n");
    figures.PrintLines();
    if (!measured) {
        std::fprintf(stderr, "kovrane-bench: a measurement could not be taken\n");
        return 1;
    }
    const int misses = figures.Misses();
    std::printf("\ntargets missed: %d\n", misses);
    return 0;
}
