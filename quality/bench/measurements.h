// The measurements of the benchmark. Each adds its figures to the table and
// returns false, with a message, when it could not be taken.
#pragma once

#include "quality/bench/bench_driver.h"
#include "quality/bench/bench_figures.h"

// How many samples each measurement takes.
struct BenchEffort {
    int sendPairs;      // pairs of batches, driver and direct
    int sendBatch;      // calls per batch
    int latencyFrames;  // frames timed per path
    int waitSeconds;    // 1-second waits on the channel path
    int openRepeats;    // CANOpen calls timed per kind
};

bool MeasureSendRatios(BenchDriver& driver, FigureTable& figures, const BenchEffort& effort);
bool MeasureReceiveLatency(BenchDriver& driver, FigureTable& figures, const BenchEffort& effort);
bool MeasureWaitLoad(BenchDriver& driver, FigureTable& figures, const BenchEffort& effort);
bool MeasureOpenCost(BenchDriver& driver, FigureTable& figures, const BenchEffort& effort);
bool MeasureTraceCaptureCost(BenchDriver& driver, FigureTable& figures, const BenchEffort& effort);
// The bus alone and its wire timing.
bool MeasureBus(FigureTable& figures, const BenchEffort& effort);
bool MeasureWireTiming(FigureTable& figures, const BenchEffort& effort);
// The simulated node with virtual devices: SDO round trips, TPDOs on SYNC,
// processor time per frame against the floor process.
bool MeasureNode(FigureTable& figures, const BenchEffort& effort);

// The other process of the latency measurement: attaches a port to the bus
// that it inherited and answers every "ready" frame with a time-stamped one.
int RunBusSender();
// The other process of the bus measurement: echoes every frame back.
int RunBusEcho();

// Floors and parts of the bridge's figures (quality/bench/bridge_bench.py):
// a TCP relay and a TCP echo (tcp_floors.cpp), and the SDO round trip to the
// simulated node on the bus alone: `samples` expedited uploads of 1000h from
// node-id `node`, on the bus that KOVRANE_SIM_BUS names; prints "p50 US p99 US".
int RunTcpRelay();
int RunTcpEcho();
int RunNodeRoundTrips(int node, int samples);
// The floor process of the node's cost: answers every SYNC with the TPDOs of
// `devices` sensors (node_floor.h).
int RunNodeFloor(int devices);
