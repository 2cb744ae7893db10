// simhub.dll's bus: the simulated CAN bus that every simulation program, the
// tools' tests and the benchmark attach to, shared across processes.
//
// simhub.dll is the shared side of the stand-in vendor libraries too: the
// scripts that tests set, the record of every call and the load and
// open-object counters are declared for the stand-ins and the tests in
// sim/hub/simhub_scripts.h. KOVRANE.dll never links the hub.
//
// All functions are cdecl with C linkage.
#pragma once

#include <stdint.h>

#ifdef SIMHUB_BUILD
#define SIMHUB_API extern "C" __declspec(dllexport)
#else
#ifdef __cplusplus
#define SIMHUB_API extern "C" __declspec(dllimport)
#else
#define SIMHUB_API __declspec(dllimport)
#endif
#endif

// ---------------------------------------------------------------------------
// Simulated CAN bus. Attachments ("ports") share a bus across processes
// through named shared memory and events. The bus is chosen by the
// environment variable KOVRANE_SIM_BUS (default "kovrane", also when it is
// set but empty), read at the first use of the bus. A frame sent on one
// port reaches every other port on the bus, never the sender. Each port's
// receive queue is bounded; a full queue counts an overrun and drops the frame,
// and never blocks the sender.
typedef struct SimFrame {
    uint32_t id;
    uint8_t dlc;        // 0 to 15 as on the wire; at most 8 data bytes are carried
    uint8_t data[8];
    uint8_t flags;      // SIM_FRAME_ERROR for an error frame; 0 for a frame that a port sent
    uint8_t reserved[2];
} SimFrame;

// SimFrame::flags. An error frame reaches only the ports that take error
// frames (simhub_port_take_error_frames); its id is 0, its dlc 0, and data[0]
// says what the error was (SIM_ERROR_...).
#define SIM_FRAME_ERROR 0x01
#define SIM_ERROR_PROTOCOL 0x01 // a frame destroyed on the wire (error frames at a rate)

#define SIMHUB_QUEUE_DEPTH 1024
#define SIMHUB_MAX_PORTS 16 // ports on one bus, over all processes
#define SIMHUB_TX_DEPTH 32  // with wire timing: frames of one port that wait for the wire
#define SIMHUB_MAX_FILTERS 16 // acceptance filters of one port

// The one rule of bus names, for the hub and every program: the hub names
// the bus's shared objects after it. A name outside the rule is refused, not
// changed: no port opens, and simhub_port_open_refusal says why.
#define SIMHUB_DEFAULT_BUS "kovrane"
#define SIMHUB_MAX_BUS_NAME 63
#define SIMHUB_BUS_NAME_RULE "1 to 63 characters, each a letter, a digit, '-', '_' or '.'"
SIMHUB_API int simhub_bus_name_valid(const char* name); // 1 when it keeps the rule
// The name of this process's bus (KOVRANE_SIM_BUS or the default), cut to
// size - 1 characters; 1 when it keeps the rule, 0 when no port can open.
SIMHUB_API int simhub_bus_name(char* name, uint32_t size);

// Send, receive, set_rate and close act only on ports that this process
// opened; pending, overruns and rate answer for any port of the bus. A port
// whose process has ended is taken back by the next simhub_port_open.
SIMHUB_API int simhub_port_open(const char* owner);   // port number >= 0, or -1
// Why the last simhub_port_open of this process gave -1, as one line for a
// program to print after "error: "; empty after an open that got a port.
// Returns the length of the whole line. The hub writes the same line to the
// debugger output ("simhub: ..."). When every port is held it names them:
//   all 16 ports of bus 'X' are taken: port 0 by kovrane-node (process 1234,
//   kovrane-node.exe), port 1 by ...
#define SIMHUB_REFUSAL_SIZE 2048 // enough for the whole line
SIMHUB_API uint32_t simhub_port_open_refusal(char* text, uint32_t size);
SIMHUB_API void simhub_port_close(int port);
// Sends a frame to the other ports of the bus. With wire timing on, a port
// that sends faster than the wire carries fills its transmit queue
// (SIMHUB_TX_DEPTH frames) and further frames are refused, not dropped.
typedef enum SimSendResult {
    SIM_SEND_FAILED = 0,     // no frame, or not a port of this process
    SIM_SEND_DONE = 1,       // on its way (delivered, or waiting for the wire)
    SIM_SEND_QUEUE_FULL = 2, // wire timing: the port's transmit queue is full
    SIM_SEND_BUS_OFF = 3     // the port's controller is bus-off (simhub_fault_bus_off)
} SimSendResult;
SIMHUB_API SimSendResult simhub_port_send(int port, const SimFrame* frame);
// Sends frames in their order under one hold of the bus, the ports that wait
// woken once at the end; stops at the first frame that is not taken. *sent:
// the frames taken. The result is that of the last frame tried.
SIMHUB_API SimSendResult simhub_port_send_frames(int port, const SimFrame* frames, uint32_t count, uint32_t* sent);
// Takes the oldest frame of the port's queue, waiting up to wait_ms for one
// (0: do not wait, 0xFFFFFFFF: wait forever). Wakes as soon as a frame arrives.
// The wait for the bus lock counts in wait_ms too.
SIMHUB_API int simhub_port_receive(int port, SimFrame* frame, uint32_t wait_ms); // 1 got one
SIMHUB_API uint32_t simhub_port_pending(int port);
// Bit rate of a port in kbit/s (0, the default, means "any"). Frames pass
// only between ports whose rates are equal or where either rate is 0.
SIMHUB_API void simhub_port_set_rate(int port, uint32_t kbit);
SIMHUB_API uint32_t simhub_port_rate(int port); // 0 also for a port that is not open
// The rate that an SJA1000-type controller at 16 MHz runs with the bus timing
// register pair bt0/bt1, rounded to whole kbit/s.
SIMHUB_API uint32_t simhub_rate_from_timing(uint8_t bt0, uint8_t bt1);
SIMHUB_API uint32_t simhub_port_overruns(int port);
SIMHUB_API uint32_t simhub_port_tx_pending(int port); // wire timing: frames waiting for the wire
SIMHUB_API uint32_t simhub_port_tx_refused(int port); // wire timing: sends refused with a full queue

// Wire timing, a setting of the whole bus (off by default, and off again when
// the last process lets go of the bus). kbit = 0 turns it off; any other
// value turns it on, and is the rate of the ports whose own rate is 0. With
// it on, a frame occupies the bus for its real length at the sending port's
// rate (simhub_frame_bits bit times) and reaches the other ports only when it
// has been sent; frames that wait at once go lowest identifier first. The
// environment variable KOVRANE_SIM_WIRE_KBIT sets it when a process creates
// the bus.
SIMHUB_API void simhub_bus_set_wire_timing(uint32_t kbit);
SIMHUB_API uint32_t simhub_bus_wire_timing(void);
// Bit times of a frame on the wire: start of frame to the CRC with stuff bits,
// the CRC delimiter, acknowledge, end of frame and the 3-bit interframe space.
// Identifiers above 0x7FF count as extended frames.
SIMHUB_API uint32_t simhub_frame_bits(const SimFrame* frame);

// ---------------------------------------------------------------------------
// Acceptance filters. A port with filters is given (and woken for) only the
// frames whose identifier matches one of them: (frame.id & mask) == (id & mask).
// It still acknowledges every frame, as a controller does. count = 0 takes
// every frame again; more than SIMHUB_MAX_FILTERS is refused (0). Own ports only.
typedef struct SimFilter {
    uint32_t id;
    uint32_t mask;
} SimFilter;
SIMHUB_API int simhub_port_set_filters(int port, const SimFilter* filters, uint32_t count); // 1 set

// ---------------------------------------------------------------------------
// Bus faults, for any open port of the bus and from any process on it (the
// bus control program, a test). Each returns 1 when done and 0, changing
// nothing, for a port that is not open or a value out of range.
//
// Bus-off: the port's controller stops sending (a send gives SIM_SEND_BUS_OFF,
// its transmit queue is dropped) and receiving, until the process that owns
// the port sets its line up again (simhub_port_restart, which the stand-ins
// call when the host initialises and starts the controller). port =
// SIMHUB_ALL_PORTS: every open port.
#define SIMHUB_ALL_PORTS (-1)
SIMHUB_API int simhub_fault_bus_off(int port);
// An unplugged port hears nothing and nobody hears it. With wire timing its
// frames wait, unacknowledged, until it is plugged in again.
SIMHUB_API int simhub_fault_unplug(int port, int unplugged); // 1 unplug, 0 plug
// Splits the bus in two halves: the ports in port_mask (bit n for port n) on
// one, the others on the other; frames and acknowledgements stay within a
// half. port_mask = 0 joins them. Ports opened later join the first half.
SIMHUB_API int simhub_fault_split(uint32_t port_mask);
// Error frames at a rate (per second, 0 to SIMHUB_MAX_ERROR_RATE; 0 stops them).
#define SIMHUB_MAX_ERROR_RATE 1000
SIMHUB_API int simhub_fault_error_frames(uint32_t per_second);
// Acknowledgement (wire timing): on (1, the default), a frame is acknowledged
// when another port of its half takes it; off (0), nobody acknowledges. An
// unacknowledged frame is sent again and again, as a controller does, and
// further frames wait behind it until the transmit queue is full.
SIMHUB_API int simhub_fault_ack(int on);
// The bus whole again: every port plugged in, one half, acknowledgement on,
// no error frames. A bus-off port stays bus-off until its line is set up again.
SIMHUB_API int simhub_fault_recover(void);
// The owner's side of bus-off: the controller was initialised and started
// again. Own ports only; 1 when the port is open.
SIMHUB_API int simhub_port_restart(int port);
// Whether error frames are queued to this port too (0 by default). Own ports only.
SIMHUB_API void simhub_port_take_error_frames(int port, int on);

// What the bus control program shows.
#define SIM_PORT_OPEN 0x01
#define SIM_PORT_BUS_OFF 0x02
#define SIM_PORT_UNPLUGGED 0x04
#define SIM_PORT_SECOND_HALF 0x08
#define SIM_PORT_FILTERED 0x10
#define SIM_PORT_DEAD 0x20 // its process has ended (or its id now names a later process):
                           // the next simhub_port_open takes the port back
typedef struct SimPortInfo {
    uint32_t state;     // SIM_PORT_... bits; 0 for a port that is not open
    uint32_t pid;       // the owner's process
    uint32_t rateKbit;
    uint32_t pending;   // frames in its receive queue
    uint32_t overruns;
    uint32_t txPending;
    uint32_t txRefused;
    uint32_t txRepeats; // sends of frames that nobody acknowledged
    char owner[28];
    uint64_t created;   // the owner process's creation time (a FILETIME, UTC)
} SimPortInfo;
SIMHUB_API int simhub_port_info(int port, SimPortInfo* info); // 1 when open
typedef struct SimBusInfo {
    uint32_t wireKbit;
    uint32_t ackOn;
    uint32_t errorRate;
    uint32_t errorFramesSent;
    uint32_t portsOpen;
    uint32_t split;       // 1 when the bus is in two halves
    uint32_t lockHolder;  // process id of a live holder that kept the lock too long at the last look, or 0
} SimBusInfo;
SIMHUB_API int simhub_bus_info(SimBusInfo* info); // 1 when the bus could be read
// 1 when the bus named by KOVRANE_SIM_BUS exists (some process attached to it)
// already; it is not made by this call.
SIMHUB_API int simhub_bus_exists(void);

// A bus log is not kept here: the bus logger tool attaches a port of its own,
// receives every frame that the other ports send and writes the log file.
