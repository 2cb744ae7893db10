// What the soak tool knows the driver must do, observed from outside: the use
// count of the library slot and the two path flags, followed through the
// loads, frees and vendor calls that each step shows; and the invariants that
// it checks after every step.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "quality/soak/soak_step.h"
#include "quality/soak/soak_world.h"
#include "sim/hub/simhub_scripts.h"

namespace soak {

struct Failure {
    std::uint64_t step = 0;
    std::string kind; // a short name of the invariant, e.g. "use-count"
    std::string message;
};

// How often the run met what it is meant to meet.
struct Coverage {
    std::uint64_t opens = 0;         // CANOpen calls
    std::uint64_t opened = 0;        // CANOpen with result 1
    std::uint64_t channelOpens = 0;  // CANOpen that ran a channel attempt
    std::uint64_t boardOpens = 0;    // CANOpen that reached the board path
    std::uint64_t registryOpens = 0; // ... and acquired the hardware-registry library
    std::uint64_t delivered = 0;     // CANReceive with result 1
    std::uint64_t libraryMessages = 0; // channel messages of a type other than data read by CANReceive
    std::uint64_t stoppedWaits = 0;  // CANReceive on a loaded board library whose line does not run
    std::uint64_t sent = 0;          // CANSend with result 1
    std::uint64_t scriptedCalls = 0; // vendor calls that a script answered
    std::uint64_t boxes = 0;         // error boxes
    std::uint64_t traceWrites = 0;   // debugger-output writes
};

class SoakModel {
public:
    explicit SoakModel(bool plantedFault);

    // Checks the step just made: `callsBefore` is the call record's count
    // before it. False, with the failure filled in, when an invariant broke.
    bool Check(std::uint64_t number, const Step& step, const ExportOutcome& outcome, std::uint32_t callsBefore,
               Failure& failure);

    const Coverage& Seen() const { return seen_; }

private:
    struct Observed; // what the call record of one step shows

    bool Fail(Failure& failure, const char* kind, const std::string& message);
    bool CheckCallsAndLoads(const Step& step, std::uint32_t callsBefore, Observed& observed, Failure& failure);
    bool CheckOpen(const Step& step, const ExportOutcome& outcome, const Observed& observed, Failure& failure);
    bool CheckSameRateAnswer(const Step& step, const Observed& observed, Failure& failure);
    bool CheckClose(std::uint32_t closes, const ExportOutcome& outcome, const Observed& observed, Failure& failure);
    bool CheckLineCall(const Step& step, const ExportOutcome& outcome, const Observed& observed, Failure& failure);
    bool CheckHolds(Failure& failure);
    bool CheckObjectsLeft(Failure& failure);
    bool CheckThreadSlots(Failure& failure);

    bool plantedFault_;
    Coverage seen_;
    unsigned long firstFreeTlsSlot_; // when the run began

    // The model.
    int uses_ = 0;               // the slot's use count of the channel library
    bool channelActive_ = false; // the branch that the other exports take
    bool registryMode_ = false;  // the next CANOpen skips the channel attempt
    bool channelOpen_ = false;   // a channel attempt opened a channel that no CANClose has closed since

    // The line that the last CANOpen answered 1 for takes CANSend: set by
    // that answer unless a scripted vendor result made the line's set-up
    // untrustworthy; cleared by a CANClose, a CANOpen that gave 0 and a
    // failed receive-mask change.
    bool lineClaimed_ = false;

    // The board line as the call record shows it. Set up: prepared, set up
    // and started completely by a CANOpen at boardRate_, in the board library
    // still loaded, and neither closed nor given up since. Runs: set up, and
    // not stopped since by a receive-mask change that failed at or after
    // VCI_ResetCan (one that went through starts it again). Only a running
    // line answers CANOpen at its rate with 1 without a board call, and only
    // a running line is polled.
    bool boardSetUp_ = false;
    bool boardRuns_ = false;
    std::uint32_t boardRate_ = 0;
    bool boardScripted_ = false;    // a script answered part of that set-up
    bool boardLacksCancel_ = false; // the board library loaded last has no VCI_CancelBoard
    std::array<bool, SIM_LIB_COUNT> lacksSend_{}; // the library loaded last has no send entry point

    // What the driver holds, from its own loads and frees.
    std::array<int, SIM_LIB_COUNT> holds_{};

    // Objects left with a vendor library on purpose (a vendor library that
    // refused a close or a cancel, a board library without VCI_CancelBoard,
    // one dropped by a later CANOpen) are taken as the new baseline once the
    // library is gone; anything else above the baseline is a leak.
    std::array<int, SIM_OBJ_COUNT> objectBaseline_{};
    bool channelObjectsExplained_ = false;
    bool boardObjectsExplained_ = false;
};

} // namespace soak
