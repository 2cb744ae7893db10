// simhub.dll: the shared side of the stand-in vendor libraries.
//
// The stand-ins (vcinpl.dll, Xat11reg.dll, VCI11UN6.DLL and their variants)
// are thin DLLs with the vendor's file names and entry points. Everything that
// must outlive one load of a stand-in lives here instead: the scripts that
// tests set, the record of every call, load and open-object counters, and the
// simulated CAN bus that other processes can attach to.
//
// All functions are cdecl with C linkage. Tests, tools and the stand-ins link
// this DLL directly; KOVRANE.dll never does.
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
// Libraries that the hub tracks.
enum SimLibrary {
    SIM_LIB_CHANNEL = 0,   // vcinpl.dll
    SIM_LIB_REGISTRY = 1,  // Xat11reg.dll and its variants
    SIM_LIB_BOARD = 2,     // VCI11UN6.DLL and its variants
    SIM_LIB_COUNT = 3
};

// Vendor objects whose opening and closing the stand-ins report.
enum SimObject {
    SIM_OBJ_ENUMERATOR = 0,
    SIM_OBJ_DEVICE = 1,
    SIM_OBJ_CONTROLLER = 2,
    SIM_OBJ_CHANNEL = 3,
    SIM_OBJ_BOARD = 4,
    SIM_OBJ_COUNT = 5
};

// Forgets every script, value, blob, call record and counter of this process,
// and empties the queues of this process's ports. Library load counts that are
// still held (a stand-in currently loaded) stay as they are.
SIMHUB_API void simhub_reset(void);

// ---------------------------------------------------------------------------
// Presence and loads.
//
// A stand-in calls simhub_library_attach from DllMain(PROCESS_ATTACH) and
// fails its load (returns FALSE) when the result is 0: that is how a test makes
// a library absent although its file is on the search path. By default every
// library is present, except those whose file name is listed (separated by ';'
// or ',', case-insensitive) in the environment variable KOVRANE_SIM_ABSENT.
SIMHUB_API void simhub_set_present(int lib, int present);
SIMHUB_API int simhub_library_attach(int lib);  // 1: load goes on, 0: refuse
// The same for a stand-in whose file name differs from its library's usual
// one (VCI11UN6_NOCANCEL.DLL): KOVRANE_SIM_ABSENT is matched against
// file_name, simhub_set_present against lib. simhub_library_attach(lib) is
// this call with the library's usual file name.
SIMHUB_API int simhub_library_attach_file(int lib, const char* file_name);
SIMHUB_API void simhub_library_detach(int lib); // from DllMain(PROCESS_DETACH)
SIMHUB_API int simhub_library_loaded(int lib);  // attached and not yet detached: 0 or 1
SIMHUB_API int simhub_library_load_count(int lib);   // successful attaches since reset
SIMHUB_API int simhub_library_refused_count(int lib); // refused attaches since reset

// ---------------------------------------------------------------------------
// Open vendor objects, counted so that tests can find what was left behind.
SIMHUB_API void simhub_object_opened(int object);
SIMHUB_API void simhub_object_closed(int object);
SIMHUB_API int simhub_objects_open(int object); // opened minus closed since reset

// ---------------------------------------------------------------------------
// Call record. Every entry point of every stand-in records itself.
#define SIMHUB_MAX_ARGS 8
#define SIMHUB_MAX_PAYLOAD 32
#define SIMHUB_MAX_CALLS 4096 // older records are dropped beyond this (count keeps growing)

typedef struct SimCall {
    int lib;                          // SimLibrary
    char entry[32];                   // entry point name, e.g. "canControlOpen"
    uint32_t argc;
    uint32_t args[SIMHUB_MAX_ARGS];   // raw 32-bit stack arguments, in order
    int32_t result;                   // what the entry point returned
    int scripted;                     // 1 when a script chose the result
    uint32_t payload_size;            // bytes in payload
    uint8_t payload[SIMHUB_MAX_PAYLOAD]; // a copy of a record passed in (message, frame data, text)
} SimCall;

// Begins a record. When a script rule applies to this call, returns 1 and
// stores the scripted result in *scripted_result; the stand-in then returns
// that value without doing the call's natural work. Returns 0 otherwise.
// *index receives the record's number for simhub_call_end / simhub_call_payload;
// numbers go on across simhub_reset, so a call that began before a reset
// never touches the records made after it.
SIMHUB_API int simhub_call_begin(int lib, const char* entry, uint32_t argc, const uint32_t* args,
                                 int32_t* scripted_result, uint32_t* index);
SIMHUB_API void simhub_call_payload(uint32_t index, const void* data, uint32_t size);
SIMHUB_API void simhub_call_end(uint32_t index, int32_t result);

SIMHUB_API uint32_t simhub_call_count(void);              // records since reset
SIMHUB_API int simhub_call_get(uint32_t index, SimCall* out); // 1 when still held
SIMHUB_API uint32_t simhub_calls_named(const char* entry);     // how many calls of that entry
SIMHUB_API uint32_t simhub_calls_of(int lib);                  // how many calls into that library

// Script rules. The rule makes calls number `first` to `first + times - 1`
// (1-based, counted per entry name since reset) return `value` without their
// natural work. first = 0 means every call; times = 0 means no end. A later
// rule for the same entry takes precedence over an earlier one where they
// overlap.
SIMHUB_API void simhub_script_result(const char* entry, int32_t value, uint32_t first, uint32_t times);

// ---------------------------------------------------------------------------
// Named values and blobs that scripts the stand-ins read (keys are the
// stand-ins' own, documented in sim/standins/README.md, e.g. "vcinpl.devices").
SIMHUB_API void simhub_set_value(const char* key, int32_t value);
SIMHUB_API int32_t simhub_get_value(const char* key, int32_t fallback);
SIMHUB_API void simhub_set_blob(const char* key, const void* data, uint32_t size);
SIMHUB_API uint32_t simhub_get_blob(const char* key, void* data, uint32_t capacity); // bytes copied; 0 when unset

// ---------------------------------------------------------------------------
// Simulated CAN bus. Attachments ("ports") share a bus across processes
// through named shared memory and events. The bus is chosen by the
// environment variable KOVRANE_SIM_BUS (default "kovrane"). A frame sent on one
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

// Send, receive, set_rate and close act only on ports that this process
// opened; pending, overruns and rate answer for any port of the bus. A port
// whose process has ended is taken back by the next simhub_port_open.
SIMHUB_API int simhub_port_open(const char* owner);   // port number >= 0, or -1
SIMHUB_API void simhub_port_close(int port);
SIMHUB_API int simhub_port_send(int port, const SimFrame* frame); // 1 sent, 0 not (simhub_port_transmit says why)
// The same with the reason of a refusal: with wire timing on, a port that
// sends faster than the wire carries fills its transmit queue
// (SIMHUB_TX_DEPTH frames) and further frames are refused, not dropped.
typedef enum SimSendResult {
    SIM_SEND_FAILED = 0,     // no frame, or not a port of this process
    SIM_SEND_DONE = 1,       // on its way (delivered, or waiting for the wire)
    SIM_SEND_QUEUE_FULL = 2, // wire timing: the port's transmit queue is full
    SIM_SEND_BUS_OFF = 3     // the port's controller is bus-off (simhub_fault_bus_off)
} SimSendResult;
SIMHUB_API int simhub_port_transmit(int port, const SimFrame* frame); // a SimSendResult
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

// For the benchmark's before/after figures: 1 makes this process's bus
// operations also take the bus's named mutex and signal every receiving port,
// as the bus did before it counted its waiters. 0 (the default) is the normal
// path.
SIMHUB_API void simhub_bus_set_legacy_signalling(int on);

// The port that a stand-in library has open now (its channel or its board),
// or -1. Stand-ins register it; tests use it to reach "the hardware".
SIMHUB_API void simhub_library_port_set(int lib, int port);
SIMHUB_API int simhub_library_port(int lib);
// Puts a frame into the receive queue of a library's port, as if it came from
// the bus. While the library has no port open, the frame is held and delivered
// when it opens one. Returns 1 when queued or held.
SIMHUB_API int simhub_inject(int lib, const SimFrame* frame);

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
