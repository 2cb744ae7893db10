// The soak's model of the driver: the rules checked after every step from what
// the step showed.
#include "quality/soak/soak_model.h"

#include <windows.h>

#include <cstring>

#include "quality/soak/driver_watch.h"
#include "quality/soak/soak_text.h"

namespace soak {
namespace {

constexpr std::array<const char*, SIM_LIB_COUNT> kLibraryNames{"vcinpl.dll", "Xat11reg.dll", "the board library"};
constexpr std::array<int, 4> kChannelObjects{SIM_OBJ_ENUMERATOR, SIM_OBJ_DEVICE, SIM_OBJ_CONTROLLER, SIM_OBJ_CHANNEL};

bool Named(const SimCall& call, const char* entry)
{
    return std::strcmp(call.entry, entry) == 0;
}

bool IsChannelClose(const SimCall& call)
{
    return Named(call, "vciEnumDeviceClose") || Named(call, "vciDeviceClose") || Named(call, "canControlClose") ||
           Named(call, "canChannelClose");
}

// A frame handed to the library that it took: the board library's 1, the
// channel library's 0.
bool TookTheFrame(const SimCall& call)
{
    return (Named(call, "VCI_TransmitObj") && call.result == 1) ||
           (Named(call, "canChannelPostMessage") && call.result == 0);
}

bool IsSend(const SimCall& call)
{
    return Named(call, "VCI_TransmitObj") || Named(call, "canChannelPostMessage");
}

bool ChangesTheBoard(const SimCall& call)
{
    return Named(call, "VCI_CancelBoard") || Named(call, "VCI_PrepareBoard") || Named(call, "VCI2_PrepareBoard");
}

} // namespace

// Thread-local storage slots that a library may take and give back while it
// is loaded; more than this still taken after its unload is a leak.
constexpr unsigned long kTlsSlack = 32;

unsigned long FirstFreeTlsSlot()
{
    const DWORD slot = TlsAlloc();
    if (slot != TLS_OUT_OF_INDEXES) {
        TlsFree(slot);
    }
    return slot;
}

struct SoakModel::Observed {
    std::array<std::uint32_t, SIM_LIB_COUNT> calls{};
    std::array<int, SIM_LIB_COUNT> loads{};
    std::array<int, SIM_LIB_COUNT> frees{};
    bool enumNextSeen = false;
    std::int32_t enumNextResult = 0;
    bool registryAccepted = false;
    bool anyScripted = false;     // a script answered one of the step's vendor calls
    bool lineStarted = false;     // VCI_StartCan returned 1
    bool frameTaken = false;      // a send call that the library took, or one that a script answered
    std::uint32_t channelReads = 0; // canChannelReadMessage calls
    std::uint32_t boardReads = 0;   // VCI_ReadQueObj calls
    bool resetCalled = false;       // VCI_ResetCan was called, whatever it gave
    bool boardUnloaded = false;   // a free dropped the last load of a board library
    // The message of the last canChannelReadMessage that read one, as its
    // record holds it: type (bits 0-7 of info) and data length code.
    bool messageRead = false;
    std::uint32_t messageType = 0;
    std::uint32_t messageDlc = 0;
};

namespace {

// The 32-bit little-endian field at `offset` of a recorded payload.
std::uint32_t PayloadWord(const SimCall& call, std::uint32_t offset)
{
    std::uint32_t value = 0;
    if (call.payload_size >= offset + sizeof value) {
        std::memcpy(&value, call.payload + offset, sizeof value);
    }
    return value;
}

constexpr std::uint32_t kMessageInfoOffset = 8;

} // namespace

SoakModel::SoakModel(bool plantedFault) : plantedFault_(plantedFault), firstFreeTlsSlot_(FirstFreeTlsSlot()) {}

bool SoakModel::Fail(Failure& failure, const char* kind, const std::string& message)
{
    failure.kind = kind;
    failure.message = message;
    return false;
}

bool SoakModel::Check(std::uint64_t number, const Step& step, const ExportOutcome& outcome, std::uint32_t callsBefore,
                      Failure& failure)
{
    failure.step = number;
    Observed observed;
    if (!CheckCallsAndLoads(step, callsBefore, observed, failure)) {
        return false;
    }
    seen_.boxes += static_cast<std::uint64_t>(driver_watch::MessageBoxes());
    seen_.traceWrites += static_cast<std::uint64_t>(driver_watch::DebugWrites());

    const bool loadsOrFrees = !driver_watch::Events().empty();
    switch (step.kind) {
    case StepKind::open:
        ++seen_.opens;
        if (outcome.result == 1) {
            ++seen_.opened;
        }
        if (!CheckOpen(step, outcome, observed, failure)) {
            return false;
        }
        break;
    case StepKind::close:
        if (!CheckClose(step.a, outcome, observed, failure)) {
            return false;
        }
        break;
    case StepKind::send:
    case StepKind::receive:
    case StepKind::setReceiveMask:
        if (loadsOrFrees) {
            return Fail(failure, "loads", DescribeStep(step) + " loaded or freed a library");
        }
        if (!CheckLineCall(step, outcome, observed, failure)) {
            return false;
        }
        break;
    default:
        if (loadsOrFrees || simhub_call_count() != callsBefore) {
            return Fail(failure, "world", "a change of the world called into a vendor library");
        }
        break;
    }
    if (!CheckHolds(failure) || !CheckObjectsLeft(failure) || !CheckThreadSlots(failure)) {
        return false;
    }
    if (plantedFault_ && step.kind == StepKind::send && !channelActive_ && holds_[SIM_LIB_BOARD] > 0 &&
        driver_watch::DebugWrites() > 0) {
        return Fail(failure, "planted", "a CANSend on the board path wrote a trace line (the planted self-check fault)");
    }
    return true;
}

// Every vendor call of the step against the loads that the driver held when
// it was made; then the step's loads and frees.
bool SoakModel::CheckCallsAndLoads(const Step& step, std::uint32_t callsBefore, Observed& observed, Failure& failure)
{
    const std::vector<driver_watch::LoadEvent>& events = driver_watch::Events();
    std::size_t next = 0;
    const auto apply = [&](const driver_watch::LoadEvent& event) {
        holds_[event.lib] += event.delta;
        if (event.delta > 0) {
            ++observed.loads[event.lib];
        } else {
            ++observed.frees[event.lib];
        }
        if (event.lib == SIM_LIB_BOARD && (event.lacksCancel || (event.unloaded && step.kind == StepKind::open))) {
            boardObjectsExplained_ = true;
        }
        if (event.delta > 0) {
            lacksSend_[event.lib] = event.lacksSend;
            if (event.lib == SIM_LIB_BOARD) {
                boardLacksCancel_ = event.lacksCancel;
            }
        }
        if (event.lib == SIM_LIB_BOARD && event.unloaded) {
            observed.boardUnloaded = true;
        }
        if (holds_[event.lib] < 0) {
            return Fail(failure, "loads", std::string("the driver freed ") + kLibraryNames[event.lib] +
                                              " more often than it loaded it");
        }
        return true;
    };

    const std::uint32_t callsAfter = simhub_call_count();
    if (callsAfter - callsBefore > SIMHUB_MAX_CALLS) {
        return Fail(failure, "record", "one step made more vendor calls than the call record holds");
    }
    for (std::uint32_t i = callsBefore; i < callsAfter; ++i) {
        while (next < events.size() && events[next].callPosition <= i) {
            if (!apply(events[next++])) {
                return false;
            }
        }
        SimCall call{};
        if (simhub_call_get(i, &call) == 0 || call.lib < 0 || call.lib >= SIM_LIB_COUNT) {
            return Fail(failure, "record", "a vendor call of this step is missing from the call record");
        }
        if (holds_[call.lib] <= 0) {
            return Fail(failure, "call-while-not-loaded",
                        Text("%s was called while the driver held no load of %s", call.entry, kLibraryNames[call.lib]));
        }
        ++observed.calls[call.lib];
        if (call.scripted != 0) {
            ++seen_.scriptedCalls;
            if (IsChannelClose(call)) {
                channelObjectsExplained_ = true;
            }
            if (ChangesTheBoard(call)) {
                boardObjectsExplained_ = true;
            }
        }
        observed.anyScripted = observed.anyScripted || call.scripted != 0;
        observed.lineStarted = observed.lineStarted || (Named(call, "VCI_StartCan") && call.result == 1);
        observed.frameTaken = observed.frameTaken || (IsSend(call) && (TookTheFrame(call) || call.scripted != 0));
        if (Named(call, "canChannelReadMessage")) {
            ++observed.channelReads;
            if (call.result == 0) {
                // A scripted read leaves the message as the driver cleared it.
                const std::uint32_t info = call.scripted == 0 ? PayloadWord(call, kMessageInfoOffset) : 0;
                observed.messageRead = true;
                observed.messageType = info & 0xFFu;
                observed.messageDlc = (info >> 16) & 0x0Fu;
                if (observed.messageType != 0) {
                    ++seen_.libraryMessages;
                }
            }
        }
        if (Named(call, "VCI_ReadQueObj")) {
            ++observed.boardReads;
        }
        if (Named(call, "VCI_ResetCan")) {
            observed.resetCalled = true;
        }
        if (Named(call, "vciEnumDeviceNext")) {
            observed.enumNextSeen = true;
            observed.enumNextResult = call.result;
        }
        if (Named(call, "XAT_CheckProductVersion") && call.result == 0) {
            observed.registryAccepted = true;
        }
    }
    while (next < events.size()) {
        if (!apply(events[next++])) {
            return false;
        }
    }
    return true;
}

// CANOpen: the channel attempt takes one use, loading the library only when
// the slot is free; no device drops it again and runs the board path; the
// board path sets registryMode exactly when it acquired Xat11reg.dll.
bool SoakModel::CheckOpen(const Step& step, const ExportOutcome& outcome, const Observed& observed,
                          Failure& failure)
{
    const bool opened = outcome.result == 1;
    if (observed.boardUnloaded) {
        boardSetUp_ = false; // a board never outlives the load that holds it
        boardRuns_ = false;
    }
    const bool skipChannel = registryMode_;
    const int usesBefore = uses_;
    if (skipChannel && (observed.loads[SIM_LIB_CHANNEL] > 0 || observed.calls[SIM_LIB_CHANNEL] > 0)) {
        return Fail(failure, "registry-mode",
                    "a CANOpen after one that acquired the hardware-registry library tried the channel library");
    }
    if (usesBefore > 0 && observed.loads[SIM_LIB_CHANNEL] > 0) {
        return Fail(failure, "use-count", Text("vcinpl.dll was loaded again while the slot held %d uses", usesBefore));
    }
    if (observed.loads[SIM_LIB_CHANNEL] > 1) {
        return Fail(failure, "use-count", "one CANOpen loaded vcinpl.dll twice");
    }

    bool attempt = false;
    if (!skipChannel && (usesBefore > 0 || observed.loads[SIM_LIB_CHANNEL] > 0)) {
        attempt = true;
        ++uses_;
        channelActive_ = true;
        ++seen_.channelOpens;
    }
    bool boardPath = !attempt;
    if (attempt && observed.enumNextSeen && observed.enumNextResult != 0) {
        // No device: the attempt closed the line that was still open, every
        // use goes, and the same call runs the board path.
        uses_ = 0;
        channelOpen_ = false;
        channelActive_ = false;
        boardPath = true;
    }
    if (!boardPath) {
        if (opened) {
            channelOpen_ = true;
        }
        lineClaimed_ = opened && !observed.anyScripted;
        // Ended on the channel branch: a board held from an earlier board-path
        // open is out of reach of every later call, so it must be gone.
        boardSetUp_ = false;
        boardRuns_ = false;
        if (holds_[SIM_LIB_BOARD] != 0) {
            return Fail(failure, "board-left",
                        Text("CANOpen(%u) ended on the channel branch with the board library still held",
                             static_cast<unsigned>(step.a)));
        }
        return true;
    }
    ++seen_.boardOpens;
    if (channelActive_ && (observed.loads[SIM_LIB_HW_REGISTRY] > 0 || observed.calls[SIM_LIB_HW_REGISTRY] > 0)) {
        return Fail(failure, "configuration", "the board path read the hardware registry while channelActive was set");
    }
    channelActive_ = false; // the exports reach the line that the board path opens
    registryMode_ = observed.registryAccepted;
    if (registryMode_) {
        ++seen_.registryOpens;
    }

    if (observed.calls[SIM_LIB_BOARD] > 0) {
        // The held board was set up anew (or given up): it runs only when the
        // whole set-up went through.
        boardSetUp_ = opened && observed.lineStarted;
        boardRuns_ = boardSetUp_;
        boardRate_ = step.a;
        boardScripted_ = observed.anyScripted;
        lineClaimed_ = boardRuns_ && !boardScripted_;
        return true;
    }
    if (!opened) {
        lineClaimed_ = false;
        return true;
    }
    return CheckSameRateAnswer(step, observed, failure);
}

// A CANOpen on the board path that answered 1 without a board call: the held
// board's line runs at this rate, also with a board library that has no
// VCI_CancelBoard.
bool SoakModel::CheckSameRateAnswer(const Step& step, const Observed& observed, Failure& failure)
{
    if (!(boardRuns_ && boardRate_ == step.a)) {
        return Fail(failure, "same-rate",
                    boardRuns_ ? Text("CANOpen(%u) answered 1 by a board whose line runs at %u kbit/s",
                                      static_cast<unsigned>(step.a), static_cast<unsigned>(boardRate_))
                               : Text("CANOpen(%u) answered 1 by a held board whose line does not run (%s)",
                                      static_cast<unsigned>(step.a),
                                      observed.loads[SIM_LIB_BOARD] > 0 ? "never started in this load"
                                                                        : "no board library load"));
    }
    lineClaimed_ = boardRuns_ && !boardScripted_;
    return true;
}

// CANClose: always 1, never loads; on the channel branch each close drops a
// use while the slot holds one; the board branch leaves no board library
// behind. No close changes the branch.
bool SoakModel::CheckClose(std::uint32_t closes, const ExportOutcome& outcome, const Observed& observed,
                           Failure& failure)
{
    if (outcome.result != 1) {
        return Fail(failure, "result", "CANClose gave something other than 1");
    }
    for (const int loads : observed.loads) {
        if (loads != 0) {
            return Fail(failure, "loads", "CANClose loaded a library");
        }
    }
    lineClaimed_ = false;
    if (channelActive_) {
        if (uses_ > 0) {
            channelOpen_ = false;
        }
        uses_ = uses_ > static_cast<int>(closes) ? uses_ - static_cast<int>(closes) : 0;
        return true;
    }
    boardSetUp_ = false;
    boardRuns_ = false;
    if (holds_[SIM_LIB_BOARD] != 0) {
        return Fail(failure, "loads", "CANClose on the board branch left the board library loaded");
    }
    return true;
}

// CANSend, CANReceive, CANSetReceiveMask: bad input and a closed line give 0
// and call nothing; the outputs of CANReceive are written only when it
// delivers, and never beyond their areas.
bool SoakModel::CheckLineCall(const Step& step, const ExportOutcome& outcome, const Observed& observed,
                              Failure& failure)
{
    const bool lineLoaded = channelActive_ ? uses_ > 0 : holds_[SIM_LIB_BOARD] > 0;
    const std::uint32_t calls = observed.calls[0] + observed.calls[1] + observed.calls[2];
    if (outcome.result != 0 && outcome.result != 1) {
        return Fail(failure, "result", Text("%s gave %d", DescribeStep(step).c_str(), outcome.result));
    }
    if (outcome.badInput || !lineLoaded) {
        if (outcome.result != 0 || calls != 0) {
            return Fail(failure, "guard",
                        Text("%s gave %d and made %u vendor calls with %s", DescribeStep(step).c_str(), outcome.result,
                             static_cast<unsigned>(calls), outcome.badInput ? "bad input" : "no line loaded"));
        }
    }
    if (step.kind == StepKind::setReceiveMask && channelActive_ && lineLoaded &&
        (outcome.result != 1 || calls != 0)) {
        return Fail(failure, "result", "CANSetReceiveMask on the channel branch must give 1 and call nothing");
    }
    if (step.kind == StepKind::receive && !channelActive_ && lineLoaded && !outcome.badInput && !boardRuns_) {
        ++seen_.stoppedWaits;
    }
    if (step.kind == StepKind::receive && !channelActive_ && observed.boardReads > 0 && !boardRuns_) {
        return Fail(failure, "poll-dead-board",
                    Text("%s polled VCI_ReadQueObj %u times while the board's line does not run",
                         DescribeStep(step).c_str(), static_cast<unsigned>(observed.boardReads)));
    }
    if (step.kind == StepKind::setReceiveMask && !channelActive_ && observed.resetCalled) {
        // From VCI_ResetCan on, only a change that goes through leaves the
        // line running, and only on a board whose set-up had completed.
        boardRuns_ = outcome.result == 1 && boardSetUp_;
    }
    if (step.kind == StepKind::setReceiveMask && outcome.result == 0) {
        lineClaimed_ = false;
    }
    const bool canSend = !lacksSend_[channelActive_ ? SIM_LIB_CHANNEL : SIM_LIB_BOARD];
    if (step.kind == StepKind::send && lineClaimed_ && canSend && !outcome.badInput && !observed.frameTaken) {
        return Fail(failure, "line-works",
                    Text("%s after a CANOpen that answered 1 gave %d and %s", DescribeStep(step).c_str(),
                         outcome.result,
                         calls == 0 ? "made no vendor call" : "the library did not take the frame"));
    }
    if (step.kind == StepKind::receive && observed.channelReads > 0 && !(channelActive_ && channelOpen_)) {
        return Fail(failure, "poll-closed-channel",
                    Text("%s polled canChannelReadMessage %u times while no channel was open",
                         DescribeStep(step).c_str(), static_cast<unsigned>(observed.channelReads)));
    }
    if (step.kind == StepKind::send && outcome.result == 1) {
        ++seen_.sent;
    }
    if (step.kind == StepKind::receive) {
        const GuardedOutputs& out = outcome.outputs;
        if (!out.GuardsIntact()) {
            return Fail(failure, "guard-bytes", "CANReceive wrote beyond one of its output areas");
        }
        if (outcome.result == 0 && !out.OutputsUntouched(outcome.wanted)) {
            return Fail(failure, "result", "a CANReceive that delivered nothing changed its outputs");
        }
        if (outcome.result == 1 && channelActive_ && observed.messageRead &&
            (observed.messageType != 0 || observed.messageDlc != out.length)) {
            return Fail(failure, "non-data-message",
                        Text("CANReceive delivered a message of type %u with data length code %u as a frame",
                             static_cast<unsigned>(observed.messageType), static_cast<unsigned>(observed.messageDlc)));
        }
        if (outcome.result == 1) {
            ++seen_.delivered;
            if (out.identifier != outcome.wanted || out.length > 15) {
                return Fail(failure, "result",
                            Text("CANReceive delivered identifier 0x%X length %u for 0x%X",
                                 static_cast<unsigned>(out.identifier), static_cast<unsigned>(out.length),
                                 static_cast<unsigned>(outcome.wanted)));
            }
        }
    }
    return true;
}

// After every step: the hardware-registry library is never held between
// calls, the board library at most once, the channel library exactly while
// the slot has uses, and the stand-ins agree.
bool SoakModel::CheckHolds(Failure& failure)
{
    if (holds_[SIM_LIB_HW_REGISTRY] != 0) {
        return Fail(failure, "loads", "Xat11reg.dll is still held after the call returned");
    }
    if (holds_[SIM_LIB_BOARD] > 1) {
        return Fail(failure, "loads", Text("the board library is held %d times", holds_[SIM_LIB_BOARD]));
    }
    if (holds_[SIM_LIB_CHANNEL] != (uses_ > 0 ? 1 : 0)) {
        return Fail(failure, "use-count",
                    Text("vcinpl.dll is held %d times while the slot has %d uses", holds_[SIM_LIB_CHANNEL], uses_));
    }
    for (int lib = 0; lib < SIM_LIB_COUNT; ++lib) {
        if (simhub_library_loaded(lib) != (holds_[lib] > 0 ? 1 : 0)) {
            return Fail(failure, "loads",
                        Text("the stand-in of %s is %s while the driver holds it %d times", kLibraryNames[lib],
                             simhub_library_loaded(lib) != 0 ? "loaded" : "not loaded", holds_[lib]));
        }
    }
    return true;
}

// Once a vendor library is gone, none of its objects may be left open beyond
// what was left on purpose.
bool SoakModel::CheckObjectsLeft(Failure& failure)
{
    if (holds_[SIM_LIB_CHANNEL] == 0) {
        for (const int object : kChannelObjects) {
            const int open = simhub_objects_open(object);
            if (channelObjectsExplained_) {
                objectBaseline_[object] = open;
            } else if (open != objectBaseline_[object]) {
                return Fail(failure, "objects-left",
                            Text("vcinpl.dll is unloaded with %d objects of kind %d open (%d expected)", open, object,
                                 objectBaseline_[object]));
            }
        }
        channelObjectsExplained_ = false;
    }
    if (holds_[SIM_LIB_BOARD] == 0) {
        const int open = simhub_objects_open(SIM_OBJ_BOARD);
        if (boardObjectsExplained_) {
            objectBaseline_[SIM_OBJ_BOARD] = open;
        } else if (open != objectBaseline_[SIM_OBJ_BOARD]) {
            return Fail(failure, "objects-left",
                        Text("the board library is unloaded with %d boards prepared (%d expected)", open,
                             objectBaseline_[SIM_OBJ_BOARD]));
        }
        boardObjectsExplained_ = false;
    }
    return true;
}

// A library that the driver loads and frees again must give back what it took
// of the process: its thread-local storage slots above all, of which a process
// has about a thousand.
bool SoakModel::CheckThreadSlots(Failure& failure)
{
    bool unloaded = false;
    for (const driver_watch::LoadEvent& event : driver_watch::Events()) {
        unloaded = unloaded || event.unloaded;
    }
    if (!unloaded) {
        return true;
    }
    const unsigned long slot = FirstFreeTlsSlot();
    if (slot == TLS_OUT_OF_INDEXES || slot > firstFreeTlsSlot_ + kTlsSlack) {
        return Fail(failure, "tls-slots",
                    Text("the process holds %lu more thread-local storage slots than when the run began: a library "
                         "that the driver loads and frees does not give its slots back",
                         slot == TLS_OUT_OF_INDEXES ? 1088ul : slot - firstFreeTlsSlot_));
    }
    return true;
}

} // namespace soak
