// simhub.dll's scripts and call records, for the stand-ins of the vendor
// libraries and for the tests that drive them.
//
// The stand-ins (vcinpl.dll, Xat11reg.dll, VCI11UN6.DLL and their variants)
// are thin DLLs with the vendor's file names and entry points. Everything that
// must outlive one load of a stand-in lives in the hub instead: the scripts
// that tests set, the record of every call, load and open-object counters, and
// the port that each library has open on the bus (sim/hub/simhub.h).
#pragma once

#include <stdint.h>

#include "sim/hub/simhub.h"

// ---------------------------------------------------------------------------
// Libraries that the hub tracks.
enum SimLibrary {
    SIM_LIB_CHANNEL = 0,     // vcinpl.dll
    SIM_LIB_HW_REGISTRY = 1, // Xat11reg.dll (the hardware registry) and its variants
    SIM_LIB_BOARD = 2,       // VCI11UN6.DLL and its variants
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
// Library ports.
//
// The port that a stand-in library has open now (its channel or its board),
// or -1. Stand-ins register it; tests use it to reach "the hardware".
SIMHUB_API void simhub_library_port_set(int lib, int port);
SIMHUB_API int simhub_library_port(int lib);
// Puts a frame into the receive queue of a library's port, as if it came from
// the bus. While the library has no port open, the frame is held and delivered
// when it opens one. Returns 1 when queued or held.
SIMHUB_API int simhub_inject(int lib, const SimFrame* frame);
