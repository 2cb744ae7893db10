// The simulated CAN bus: ports with bounded receive queues in named shared
// memory, a lock word in that memory over all of it, and one named auto-reset
// event per port that a sender sets when it has queued a frame for a port
// whose receive waits on it. A send that wakes nobody makes no system call.
// How frames reach the rings is in bus_delivery, the wire timing in
// wire_timing; this file holds the mapping, the ports and the exports.
#include "sim/hub/hub_internal.h"

#include <array>
#include <atomic>
#include <stdlib.h>
#include <string.h>

#include "sim/hub/bus_delivery.h"
#include "sim/hub/bus_faults.h"
#include "sim/hub/bus_lock.h"
#include "sim/hub/bus_memory.h"
#include "sim/hub/bus_name.h"
#include "sim/hub/bus_view.h"
#include "sim/hub/due_wait.h"
#include "sim/hub/frame_bits.h"
#include "sim/hub/open_refusal.h"
#include "sim/hub/process_identity.h"
#include "sim/hub/wire_timing.h"

namespace simhub {
namespace {

constexpr DWORD kReleaseWaitMs = 200; // when letting go of the hub, do not wait longer for the bus

// Bounded text building for the names of the bus objects.
class ObjectName {
public:
    explicit ObjectName(const char* busName)
    {
        Append("kovrane_simbus_");
        Append(busName);
        Append("_");
    }
    void Append(const char* text)
    {
        for (size_t i = 0; text[i] != '\0' && length_ + 1 < sizeof text_; ++i) {
            text_[length_++] = text[i];
        }
        text_[length_] = '\0';
    }
    void AppendNumber(unsigned value)
    {
        char digits[3] = {static_cast<char>('0' + (value / 10) % 10), static_cast<char>('0' + value % 10), '\0'};
        Append(digits);
    }
    const char* Text() const { return text_; }

private:
    char text_[128] = {};
    size_t length_ = 0;
};

// KOVRANE_SIM_WIRE_KBIT: the wire timing of a bus that this process creates.
uint32_t WireTimingFromEnvironment()
{
    char text[16];
    const DWORD found = GetEnvironmentVariableA("KOVRANE_SIM_WIRE_KBIT", text, sizeof text);
    if (found == 0 || found >= sizeof text) {
        return 0;
    }
    const unsigned long kbit = strtoul(text, nullptr, 10);
    return kbit <= 1000 ? static_cast<uint32_t>(kbit) : 0;
}

// KOVRANE_SIM_FILTERS=off: the benchmark's figure of a bus without
// acceptance filters (every port woken for every frame, as before them).
bool FiltersOffFromEnvironment()
{
    char text[8];
    const DWORD found = GetEnvironmentVariableA("KOVRANE_SIM_FILTERS", text, sizeof text);
    return found != 0 && found < sizeof text && lstrcmpiA(text, "off") == 0;
}

void CloseBusHandles()
{
    for (HANDLE& event : g_bus.events) {
        if (event != nullptr) {
            CloseHandle(event);
            event = nullptr;
        }
    }
    if (g_bus.shared != nullptr) {
        UnmapViewOfFile(g_bus.shared);
        g_bus.shared = nullptr;
    }
    if (g_bus.mapping != nullptr) {
        CloseHandle(g_bus.mapping);
        g_bus.mapping = nullptr;
    }
    if (g_bus.mutex != nullptr) {
        CloseHandle(g_bus.mutex);
        g_bus.mutex = nullptr;
    }
}

// Maps the bus and makes its objects, creating them when this process is the
// first on the bus. Runs once, under the hub lock.
bool OpenBus()
{
    const BusName name = ReadBusName();
    if (!name.valid) {
        RefuseBusName(name);
        return false;
    }
    const char* busName = name.text;
    CopyText(g_bus.name, busName);
    g_bus.pid = GetCurrentProcessId();
    g_bus.created = ProcessCreated(GetCurrentProcess());
    g_bus.filtersOff = FiltersOffFromEnvironment();

    ObjectName mutexName(busName);
    mutexName.Append("lock");
    g_bus.mutex = CreateMutexA(nullptr, FALSE, mutexName.Text());
    if (g_bus.mutex == nullptr) {
        RefuseBus(busName, "its lock object cannot be made");
        return false;
    }
    const DWORD taken = WaitForSingleObject(g_bus.mutex, INFINITE);
    if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) {
        CloseBusHandles();
        RefuseBus(busName, "its lock object cannot be taken");
        return false;
    }
    bool usable = false;
    ObjectName memoryName(busName);
    memoryName.Append("memory");
    g_bus.mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharedBus), memoryName.Text());
    if (g_bus.mapping != nullptr) {
        g_bus.shared = static_cast<SharedBus*>(MapViewOfFile(g_bus.mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedBus)));
    }
    if (g_bus.shared != nullptr) {
        SharedBus& bus = *g_bus.shared;
        if (bus.magic == 0) {
            memset(&bus, 0, sizeof bus);
            bus.magic = kBusMagic;
            bus.layoutSize = sizeof(SharedBus);
            bus.portCount = SIMHUB_MAX_PORTS;
            for (Wire& wire : bus.wires) {
                wire.flightPort = kNoFlight;
            }
            bus.wireKbit = WireTimingFromEnvironment();
        }
        usable = bus.magic == kBusMagic && bus.layoutSize == sizeof(SharedBus) && bus.portCount == SIMHUB_MAX_PORTS;
    }
    ReleaseMutex(g_bus.mutex);

    for (unsigned i = 0; usable && i < SIMHUB_MAX_PORTS; ++i) {
        ObjectName eventName(busName);
        eventName.Append("port");
        eventName.AppendNumber(i);
        g_bus.events[i] = CreateEventA(nullptr, FALSE, FALSE, eventName.Text());
        usable = g_bus.events[i] != nullptr;
    }
    if (!usable) {
        CloseBusHandles();
        RefuseBus(busName, "its shared memory or events cannot be made, or a program of another build made them");
    }
    return usable;
}

} // namespace

BusView g_bus;

bool OwnerAlive(const SharedPort& port)
{
    if (port.ownerPid == g_bus.pid) {
        return port.ownerCreated == g_bus.created;
    }
    return ProcessRuns(port.ownerPid, port.ownerCreated, ~0ull);
}

SharedBus* Bus()
{
    if (g_bus.ready.load(std::memory_order_acquire)) {
        return g_bus.shared;
    }
    HubLock lock;
    if (!g_bus.ready.load(std::memory_order_relaxed)) {
        if (!OpenBus()) {
            return nullptr;
        }
        g_bus.ready.store(true, std::memory_order_release);
    }
    return g_bus.shared;
}

BusGuard::BusGuard(DWORD timeoutMs)
{
    uint32_t stuck = 0;
    const LockResult result = BusLock::Acquire(g_bus.shared->lock, g_bus.pid, g_bus.created, timeoutMs, stuck);
    held_ = result == LockResult::held;
    if (result == LockResult::stuck) {
        if (g_bus.stuckHolder.exchange(stuck) != stuck) {
            char text[96];
            wsprintfA(text, "simhub: process %lu keeps the bus lock longer than %lu ms\n",
                      static_cast<unsigned long>(stuck), static_cast<unsigned long>(kLockBoundMs));
            OutputDebugStringA(text);
        }
    } else if (held_) {
        g_bus.stuckHolder.store(0, std::memory_order_relaxed);
    }
}

BusGuard::~BusGuard()
{
    if (held_) {
        BusLock::Release(g_bus.shared->lock);
    }
}

bool OwnPort(int port)
{
    if (!ValidPort(port) || !g_bus.own[port]) {
        return false;
    }
    const SharedPort& slot = g_bus.shared->ports[port];
    return slot.inUse != 0 && slot.ownerPid == g_bus.pid && slot.generation == g_bus.ownGeneration[port];
}

void CatchUpLocked(SharedBus& bus, uint64_t now, Wakes& wakes)
{
    if (WireTimed(bus)) {
        AdvanceWire(bus, now, wakes);
    }
    EmitErrorFrames(bus, now, wakes);
}

namespace {

// A frame as the bus carries it: DLC cut to 4 bits, reserved bytes 0, and
// only the flags that the caller may set (a port sends no error frame).
SimFrame Normalized(const SimFrame& frame, uint8_t allowedFlags = 0)
{
    SimFrame copy = frame;
    copy.dlc = static_cast<uint8_t>(copy.dlc & 0x0F);
    copy.flags = static_cast<uint8_t>(copy.flags & allowedFlags);
    memset(copy.reserved, 0, sizeof copy.reserved);
    return copy;
}

// When a waiting receive of a port must look again: at `due` (kNothingDue:
// when a frame comes), or when the wire of its half has carried more than
// `flights` frames (one that goes on the wire wakes it too).
struct NextLook {
    uint64_t due = kNothingDue;
    uint32_t flights = 0;
};

// Delivers the frames that the wire has carried by now and the error frames
// that are due, waiting at most timeoutMs for the bus lock; answers when a
// receive of `port` that waits must look again.
NextLook CatchUp(int port = -1, DWORD timeoutMs = INFINITE)
{
    SharedBus& bus = *g_bus.shared;
    NextLook next;
    next.flights = FlightsOnWire(bus, port);
    if (!WireTimed(bus) && !ErrorFramesDue(bus)) {
        return next;
    }
    Wakes wakes;
    {
        BusGuard guard(timeoutMs);
        if (!guard.Held()) {
            return next;
        }
        CatchUpLocked(bus, NowNs(), wakes);
        const uint64_t wire = WireDueNs(bus, port);
        const uint64_t error = ErrorFrameDueNs(bus, port);
        next.due = wire < error ? wire : error;
        next.flights = FlightsOnWire(bus, port);
    }
    wakes.Signal(g_bus.events);
    return next;
}

// A counter or setting of any port of the bus, read under the bus lock; 0 for
// a port that is not open.
uint32_t OpenPortField(int port, uint32_t SharedPort::*field)
{
    if (!ValidPort(port) || Bus() == nullptr) {
        return 0;
    }
    BusGuard guard;
    const SharedPort& slot = g_bus.shared->ports[port];
    return (guard.Held() && slot.inUse != 0) ? slot.*field : 0;
}

} // namespace

bool PushToOwnPort(int port, const SimFrame& frame)
{
    if (Bus() == nullptr) {
        return false;
    }
    bool queued = false;
    Wakes wakes;
    {
        BusGuard guard;
        if (!guard.Held() || !OwnPort(port)) {
            return false;
        }
        SharedPort& slot = g_bus.shared->ports[port];
        queued = Enqueue(slot, Normalized(frame, SIM_FRAME_ERROR));
        if (queued) {
            wakes.Queued(port, slot);
        }
    }
    wakes.Signal(g_bus.events);
    return queued;
}

void ResetOwnPortQueues()
{
    if (!g_bus.ready.load(std::memory_order_acquire)) {
        return;
    }
    BusGuard guard;
    if (!guard.Held()) {
        return;
    }
    for (int port = 0; port < SIMHUB_MAX_PORTS; ++port) {
        if (OwnPort(port)) {
            SharedPort& slot = g_bus.shared->ports[port];
            ClearQueue(slot);
            slot.overruns = 0;
            DropTransmitQueue(*g_bus.shared, port);
            slot.txRefused = 0;
            slot.txRepeats = 0;
        }
    }
}

void ReleaseOwnPorts()
{
    if (!g_bus.ready.load(std::memory_order_acquire)) {
        return;
    }
    {
        BusGuard guard(kReleaseWaitMs);
        for (int port = 0; guard.Held() && port < SIMHUB_MAX_PORTS; ++port) {
            if (OwnPort(port)) {
                SharedPort& slot = g_bus.shared->ports[port];
                DropTransmitQueue(*g_bus.shared, port);
                slot.inUse = 0;
                ++slot.generation;
                g_bus.own[port] = false;
            }
        }
    }
    g_bus.ready.store(false, std::memory_order_release);
    CloseBusHandles();
}

// Read without the bus lock, so that the library ports may ask under the hub
// lock: the generation is written with the port's opening and closing only.
uint32_t OwnPortGeneration(int port)
{
    if (!ValidPort(port) || Bus() == nullptr || !g_bus.own[port]) {
        return 0;
    }
    const uint32_t generation =
        std::atomic_ref<const uint32_t>(g_bus.shared->ports[port].generation).load(std::memory_order_acquire);
    return generation == g_bus.ownGeneration[port] ? generation : 0;
}

} // namespace simhub

using namespace simhub;

namespace {

// Under the bus lock: takes a free port for owner; -1 with the holders of all
// ports when none is free.
int TakePort(const char* owner, PortHolder (&holders)[SIMHUB_MAX_PORTS])
{
    SharedBus& bus = *g_bus.shared;
    int port = -1;
    int samePlace = -1; // a free slot that this process last held under the same owner name
    int anyFree = -1;   // the slots that keep another line's place are taken last
    for (int i = 0; i < SIMHUB_MAX_PORTS; ++i) {
        SharedPort& slot = bus.ports[i];
        if (slot.inUse != 0 && !OwnPort(i) && !OwnerAlive(slot)) {
            DropTransmitQueue(bus, i);
            slot.inUse = 0; // its process has ended
            slot.faults = 0;
            ++slot.generation;
        }
        if (slot.inUse == 0 && (slot.faults & kFaultsOfThePlace) == 0 && port < 0) {
            port = i;
        }
        if (slot.inUse == 0 && anyFree < 0) {
            anyFree = i;
        }
        if (slot.inUse == 0 && samePlace < 0 && (slot.faults & kFaultsOfThePlace) != 0 &&
            slot.ownerPid == g_bus.pid && slot.ownerCreated == g_bus.created && SameText(slot.owner, owner)) {
            samePlace = i;
        }
    }
    if (samePlace >= 0) {
        port = samePlace; // an unplugged line or one on the other half stays so when its host reopens it
    } else if (port < 0) {
        port = anyFree;
    }
    if (port < 0) {
        for (int i = 0; i < SIMHUB_MAX_PORTS; ++i) {
            holders[i].pid = bus.ports[i].ownerPid;
            CopyText(holders[i].owner, bus.ports[i].owner);
        }
        return -1;
    }
    SharedPort& slot = bus.ports[port];
    const uint32_t keptFaults = port == samePlace ? (slot.faults & kFaultsOfThePlace) : 0;
    slot.inUse = 1;
    slot.ownerPid = g_bus.pid;
    slot.ownerCreated = g_bus.created;
    ++slot.generation;
    slot.rateKbit = 0;
    ClearQueue(slot);
    slot.overruns = 0;
    DropTransmitQueue(bus, port);
    slot.txRefused = 0;
    slot.txRepeats = 0;
    slot.faults = keptFaults; // a controller opened afresh is never bus-off
    slot.errorFrames = 0;
    slot.filterCount = 0;
    CopyText(slot.owner, owner);
    g_bus.own[port] = true;
    g_bus.ownGeneration[port] = slot.generation;
    ResetEvent(g_bus.events[port]);
    return port;
}

} // namespace

SIMHUB_API int simhub_port_open(const char* owner)
{
    if (Bus() == nullptr) {
        TellOpenRefusal(); // OpenBus kept why
        return -1;
    }
    PortHolder holders[SIMHUB_MAX_PORTS];
    int port = -1;
    bool held = false;
    {
        BusGuard guard;
        held = guard.Held();
        if (held) {
            port = TakePort(owner, holders);
        }
    }
    if (port >= 0) {
        ClearOpenRefusal();
        return port;
    }
    if (held) {
        RefuseAllPortsTaken(g_bus.name, holders);
    } else {
        RefuseStuckLock(g_bus.name, g_bus.stuckHolder.load(std::memory_order_relaxed));
    }
    TellOpenRefusal();
    return -1;
}

SIMHUB_API void simhub_port_close(int port)
{
    if (Bus() == nullptr) {
        return;
    }
    bool closed = false;
    {
        BusGuard guard;
        if (guard.Held() && OwnPort(port)) {
            SharedPort& slot = g_bus.shared->ports[port];
            DropTransmitQueue(*g_bus.shared, port);
            slot.inUse = 0;
            ClearQueue(slot);
            ++slot.generation;
            g_bus.own[port] = false;
            closed = true;
        }
    }
    if (closed) {
        SetEvent(g_bus.events[port]); // a receive that waits on it gives up
    }
}

SIMHUB_API SimSendResult simhub_port_send(int port, const SimFrame* frame)
{
    if (frame == nullptr || Bus() == nullptr) {
        return SIM_SEND_FAILED;
    }
    const SimFrame copy = Normalized(*frame);
    Wakes wakes;
    SimSendResult result = SIM_SEND_DONE;
    {
        BusGuard guard;
        if (!guard.Held() || !OwnPort(port)) {
            return SIM_SEND_FAILED;
        }
        SharedBus& bus = *g_bus.shared;
        if ((bus.ports[port].faults & kFaultBusOff) != 0) {
            ++bus.ports[port].txRefused;
            result = SIM_SEND_BUS_OFF;
        } else if (!WireTimed(bus)) {
            Deliver(bus, port, copy, wakes);
        } else {
            if (!QueueForWire(bus, port, copy, NowNs(), wakes)) {
                result = SIM_SEND_QUEUE_FULL;
            }
        }
    }
    wakes.Signal(g_bus.events);
    return result;
}

SIMHUB_API SimSendResult simhub_port_send_frames(int port, const SimFrame* frames, uint32_t count, uint32_t* sent)
{
    uint32_t taken = 0;
    SimSendResult result = SIM_SEND_FAILED;
    if (frames != nullptr && Bus() != nullptr) {
        Wakes wakes;
        {
            BusGuard guard;
            if (guard.Held() && OwnPort(port)) {
                SharedBus& bus = *g_bus.shared;
                result = SIM_SEND_DONE;
                for (; taken < count; ++taken) {
                    const SimFrame copy = Normalized(frames[taken]);
                    if ((bus.ports[port].faults & kFaultBusOff) != 0) {
                        ++bus.ports[port].txRefused;
                        result = SIM_SEND_BUS_OFF;
                        break;
                    }
                    if (!WireTimed(bus)) {
                        Deliver(bus, port, copy, wakes);
                    } else if (!QueueForWire(bus, port, copy, NowNs(), wakes)) {
                        result = SIM_SEND_QUEUE_FULL;
                        break;
                    }
                }
            }
        }
        wakes.Signal(g_bus.events);
    }
    if (sent != nullptr) {
        *sent = taken;
    }
    return result;
}

SIMHUB_API int simhub_port_receive(int port, SimFrame* frame, uint32_t wait_ms)
{
    if (frame == nullptr || !ValidPort(port) || Bus() == nullptr || !g_bus.own[port]) {
        return 0;
    }
    // An empty queue is waited on without the bus lock. A receive announces
    // itself in the port's waiter count before it looks at the queue a last
    // time, and a sender looks at that count after queueing: one of the two
    // always sees the other, so a frame never waits for a sleeping reader.
    SharedPort& slot = g_bus.shared->ports[port];
    std::atomic_ref<int32_t> waiters(slot.waiters);
    const uint32_t generation = std::atomic_ref<uint32_t>(slot.generation).load(std::memory_order_acquire);
    const DWORD start = GetTickCount();
    const auto remaining = [&]() -> DWORD {
        if (wait_ms == INFINITE) {
            return INFINITE;
        }
        const DWORD elapsed = GetTickCount() - start;
        return elapsed < wait_ms ? wait_ms - elapsed : 0;
    };
    for (;;) {
        const NextLook next = CatchUp(port, remaining());
        const uint64_t due = next.due;
        if (CountOf(slot) != 0) {
            bool got = false;
            bool wakeNext = false;
            {
                BusGuard guard(remaining());
                if (!guard.Held() || !OwnPort(port) || slot.generation != generation) {
                    return 0;
                }
                got = Dequeue(slot, frame);
                wakeNext = slot.count != 0 && waiters.load(std::memory_order_seq_cst) > 0;
            }
            if (got) {
                if (wakeNext) {
                    SetEvent(g_bus.events[port]); // another receive that waits on this port may take the next one
                }
                return 1;
            }
        }
        DWORD wait = remaining();
        if (wait == 0) {
            return 0;
        }
        if (due != kNothingDue) {
            // A frame on the wire (or an error frame) is due at a known
            // moment: the receive looks again then, not on a time slice.
            const uint64_t now = NowNs();
            if (due <= now) {
                continue;
            }
            if (due - now <= kPreciseNs) {
                const uint64_t limit = wait == INFINITE ? due : now + static_cast<uint64_t>(wait) * 1000000ull;
                SleepUntil(due < limit ? due : limit);
                if (std::atomic_ref<uint32_t>(slot.generation).load(std::memory_order_acquire) != generation) {
                    return 0; // closed meanwhile
                }
                continue;
            }
            const DWORD untilDue = EventWaitMs(now, due);
            wait = untilDue < wait ? untilDue : wait;
        }
        waiters.fetch_add(1, std::memory_order_seq_cst);
        if (CountOf(slot) != 0 || FlightsOnWire(*g_bus.shared, port) != next.flights) {
            waiters.fetch_sub(1, std::memory_order_seq_cst);
            continue;
        }
        const DWORD waited = WaitForSingleObject(g_bus.events[port], wait);
        waiters.fetch_sub(1, std::memory_order_seq_cst);
        if (waited != WAIT_OBJECT_0 && due == kNothingDue && wait_ms != INFINITE) {
            return 0; // timed out: a frame queued from now on leaves the event set for the next read
        }
        if (std::atomic_ref<uint32_t>(slot.generation).load(std::memory_order_acquire) != generation) {
            return 0; // closed (and perhaps opened again) meanwhile
        }
    }
}

SIMHUB_API uint32_t simhub_port_pending(int port)
{
    if (Bus() != nullptr) {
        CatchUp();
    }
    return OpenPortField(port, &SharedPort::count);
}

SIMHUB_API void simhub_port_set_rate(int port, uint32_t kbit)
{
    if (Bus() == nullptr) {
        return;
    }
    BusGuard guard;
    if (guard.Held() && OwnPort(port)) {
        g_bus.shared->ports[port].rateKbit = kbit;
    }
}

SIMHUB_API uint32_t simhub_port_rate(int port)
{
    return OpenPortField(port, &SharedPort::rateKbit);
}

SIMHUB_API uint32_t simhub_port_overruns(int port)
{
    return OpenPortField(port, &SharedPort::overruns);
}

SIMHUB_API uint32_t simhub_port_tx_pending(int port)
{
    if (Bus() != nullptr) {
        CatchUp();
    }
    return OpenPortField(port, &SharedPort::txCount);
}

SIMHUB_API uint32_t simhub_port_tx_refused(int port)
{
    return OpenPortField(port, &SharedPort::txRefused);
}

SIMHUB_API void simhub_bus_set_wire_timing(uint32_t kbit)
{
    if (Bus() == nullptr) {
        return;
    }
    Wakes wakes;
    {
        BusGuard guard;
        if (!guard.Held()) {
            return;
        }
        SharedBus& bus = *g_bus.shared;
        if (kbit == 0) {
            AdvanceWire(bus, NowNs(), wakes);
            FlushWire(bus, wakes); // what waits for the wire goes out now, in arbitration order
        } else if (bus.wireKbit == 0) {
            StartWire(bus, NowNs());
        }
        bus.wireKbit = kbit;
        wakes.Everyone(bus); // waiting receives time their waits anew
    }
    wakes.Signal(g_bus.events);
}

SIMHUB_API uint32_t simhub_bus_wire_timing(void)
{
    if (Bus() == nullptr) {
        return 0;
    }
    BusGuard guard;
    return guard.Held() ? g_bus.shared->wireKbit : 0;
}

SIMHUB_API uint32_t simhub_frame_bits(const SimFrame* frame)
{
    return frame != nullptr ? FrameBits(Normalized(*frame)) : 0;
}

SIMHUB_API int simhub_bus_exists(void)
{
    if (g_bus.ready.load(std::memory_order_acquire)) {
        return 1;
    }
    const BusName name = ReadBusName();
    if (!name.valid) {
        return 0;
    }
    ObjectName memoryName(name.text);
    memoryName.Append("memory");
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, memoryName.Text());
    if (mapping == nullptr) {
        return 0;
    }
    CloseHandle(mapping);
    return 1;
}

SIMHUB_API int simhub_port_set_filters(int port, const SimFilter* filters, uint32_t count)
{
    if (count > SIMHUB_MAX_FILTERS || (count != 0 && filters == nullptr) || Bus() == nullptr) {
        return 0;
    }
    BusGuard guard;
    if (!guard.Held() || !OwnPort(port)) {
        return 0;
    }
    SharedPort& slot = g_bus.shared->ports[port];
    for (uint32_t i = 0; i < count; ++i) {
        slot.filters[i] = filters[i];
    }
    slot.filterCount = g_bus.filtersOff ? 0 : count;
    return 1;
}

SIMHUB_API void simhub_port_take_error_frames(int port, int on)
{
    if (Bus() == nullptr) {
        return;
    }
    BusGuard guard;
    if (guard.Held() && OwnPort(port)) {
        g_bus.shared->ports[port].errorFrames = on != 0 ? 1 : 0;
    }
}

SIMHUB_API int simhub_port_restart(int port)
{
    if (Bus() == nullptr) {
        return 0;
    }
    BusGuard guard;
    if (!guard.Held() || !OwnPort(port)) {
        return 0;
    }
    g_bus.shared->ports[port].faults &= ~kFaultBusOff;
    return 1;
}
