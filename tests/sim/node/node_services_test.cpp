// A device's services in-process, on a clock of their own: when a TPDO goes
// out for each kind of transmission type, and what raising and clearing
// errors does to the error register, the history and the EMCY frames; and
// the words of the node's control commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canopen/object_dictionary.h"
#include "sim/node/control_command.h"
#include "sim/node/emergency.h"
#include "sim/node/pdo.h"
#include "tests/support/param_names.h"

namespace {

using ::PrintTo;

// Each value selects one entry point of the TPDO code: a change of the data, a SYNC, or the
// passing of time.
enum class Step { Event, Sync, Tick };

struct TimedStep {
    // In milliseconds on the test's own clock, which RestartTpdo starts at 0; the steps of a row
    // are in ascending order.
    std::uint64_t at;
    Step step;
};

struct TpdoCase {
    const char* label;
    // Type 0 sends on the next SYNC after a change, and several changes before it give one frame.
    // Types 1 and 3 send on every first or third SYNC, changed or not: with type 3, the SYNCs at
    // 1, 2, 3 send at 3, and those at 5, 6, 7 send at 7. Types 254 and 255 send on the change
    // itself.
    std::uint8_t type;
    // The least time between two sends. With 30, the event at 0 goes out at once; those at 10 and
    // 20 are held and leave as one frame at 30. The event at 45 then waits until 60, and the one
    // at 100 finds the time already over.
    std::uint32_t inhibitMs;
    // Sends without a change when this much time has passed since the last send. With 50, the
    // timer sends at 50; the event at 60 sends and restarts it, so nothing is due at 100 and the
    // next send is at 110. 0 turns it off.
    std::uint16_t eventTimerMs;
    std::vector<TimedStep> steps;
    // A frame is dated by the step that produced it, so a row needs a step exactly when a send is
    // due, and one just before it to show that it does not come early.
    std::vector<std::uint64_t> sentAt; // the times a TPDO went out
};

class TpdoTiming : public ::testing::TestWithParam<TpdoCase> {};

TEST_P(TpdoTiming, GoesOutWhenItsTypeSays)
{
    const TpdoCase& row = GetParam();
    const ObjectDictionary dictionary; // nothing mapped: the frames carry no data
    Tpdo tpdo;
    tpdo.cobId = 0x18A;
    tpdo.type = row.type;
    tpdo.inhibitMs = row.inhibitMs;
    tpdo.eventTimerMs = row.eventTimerMs;
    // This comes after the fields are set; the event timer counts its first period from the 0
    // given here.
    RestartTpdo(tpdo, 0);
    std::vector<std::uint64_t> sent;
    for (const TimedStep& step : row.steps) {
        // A new outbox for each step, so that its frames can be dated with that step's time.
        FrameOutbox out;
        switch (step.step) {
        case Step::Event:
            TpdoEvent(tpdo, dictionary, step.at, out);
            break;
        case Step::Sync:
            TpdoSync(tpdo, dictionary, step.at, out);
            break;
        case Step::Tick:
            TpdoTick(tpdo, dictionary, step.at, out);
            break;
        }
        for (const CanFrame& frame : out.Frames()) {
            EXPECT_EQ(frame.id, 0x18Au);
            sent.push_back(step.at);
        }
    }
    EXPECT_EQ(sent, row.sentAt);
    EXPECT_EQ(tpdo.sent, row.sentAt.size());
}

constexpr auto E = Step::Event;
constexpr auto S = Step::Sync;
constexpr auto T = Step::Tick;

// In the last row the timer of 20 is shorter than the inhibit time of 40. It runs out at 20, but
// the frame has to wait until 40; it runs out again at 60 and waits until 80.
INSTANTIATE_TEST_SUITE_P(
    Types, TpdoTiming,
    ::testing::Values(
        TpdoCase{"acyclic_synchronous_on_the_sync_after_a_change", 0, 0, 0,
                 {{0, S}, {5, E}, {6, E}, {7, T}, {10, S}, {20, S}, {25, E}, {30, S}}, {10, 30}},
        TpdoCase{"every_third_sync", 3, 0, 0,
                 {{1, S}, {2, S}, {3, S}, {4, E}, {5, S}, {6, S}, {7, S}, {8, T}, {9, S}}, {3, 7}},
        TpdoCase{"every_sync", 1, 0, 0, {{1, S}, {2, S}, {3, E}, {4, S}}, {1, 2, 4}},
        TpdoCase{"event_driven_at_once_and_never_on_sync", 255, 0, 0, {{1, E}, {2, S}, {3, E}, {4, T}}, {1, 3}},
        TpdoCase{"inhibit_time_holds_the_change_back_to_its_end", 255, 30, 0,
                 {{0, E}, {10, E}, {20, E}, {29, T}, {30, T}, {31, T}, {45, E}, {60, T}, {100, E}}, {0, 30, 60, 100}},
        TpdoCase{"event_timer_sends_without_a_change_and_restarts_on_each_send", 254, 0, 50,
                 {{49, T}, {50, T}, {60, E}, {100, T}, {110, T}, {159, T}, {160, T}}, {50, 60, 110, 160}},
        TpdoCase{"event_timer_within_the_inhibit_time_waits_for_its_end", 255, 40, 20,
                 {{0, E}, {20, T}, {39, T}, {40, T}, {60, T}, {79, T}, {80, T}}, {0, 40, 80}}),
    LabelOf<TpdoCase>);

TEST(TpdoValidity, AnInvalidPdoSendsNothingOfAnyType)
{
    const ObjectDictionary dictionary;
    for (const std::uint8_t type : {0, 1, 254, 255}) {
        Tpdo tpdo;
        // The flag shares the word with the identifier, so the TPDO keeps a usable identifier and
        // is silent because of the flag alone.
        tpdo.cobId = kPdoCobIdInvalid | 0x18A;
        tpdo.type = type;
        tpdo.eventTimerMs = 10;
        RestartTpdo(tpdo, 0);
        FrameOutbox out;
        TpdoEvent(tpdo, dictionary, 1, out);
        TpdoSync(tpdo, dictionary, 2, out);
        // Time 20 is past the event timer of 10, so a valid TPDO would have a reason to send here.
        TpdoTick(tpdo, dictionary, 20, out);
        EXPECT_TRUE(out.Frames().empty()) << static_cast<int>(type);
    }
}

TEST(Emergency, RegisterFollowsTheErrorsPresentAndTheHistoryKeepsEveryOne)
{
    Emergency emcy;
    emcy.cobId = 0x8A;
    FrameOutbox out;
    const std::uint8_t extra[] = {0x01, 0x02, 0x03};
    RaiseEmergency(emcy, 0x5000, extra, out);
    RaiseEmergency(emcy, 0x4210, {}, out);
    ASSERT_EQ(out.Frames().size(), 2u);
    // The frame holds the code, lowest byte first, then the error register, then up to five extra
    // bytes, with zeros for those not given.
    EXPECT_EQ(out.Frames()[0].data, (std::array<std::uint8_t, 8>{0x00, 0x50, 0x01, 0x01, 0x02, 0x03, 0, 0}));
    EXPECT_EQ(out.Frames()[1].data[2], 0x09); // generic and temperature
    EXPECT_EQ(emcy.historyCount, 2);
    EXPECT_EQ(emcy.history[0], 0x4210u);      // newest first
    // The code is in the low 16 bits, the first extra byte in bits 16 to 23 and the second in bits
    // 24 to 31. The third byte, 0x03, is not kept.
    EXPECT_EQ(emcy.history[1], 0x02015000u);  // with the first two extra bytes

    // The outbox collects frames until it is cleared, so the counts below start from zero.
    out.Clear();
    ClearEmergency(emcy, 0x4210, out);
    EXPECT_TRUE(out.Frames().empty()); // another error is still present
    // 0x4210 had added the temperature bit 0x08; the generic bit stays because 0x5000 is still
    // present.
    EXPECT_EQ(emcy.errorRegister, 0x01);
    ClearEmergency(emcy, 0x4210, out); // not present: nothing
    ClearEmergency(emcy, 0x5000, out);
    ASSERT_EQ(out.Frames().size(), 1u);
    // Clearing the last error sends one frame of zeros, which tells that no error is left.
    EXPECT_EQ(out.Frames()[0].data, (std::array<std::uint8_t, 8>{}));
    EXPECT_EQ(emcy.historyCount, 2); // the history stays until 1003h sub-index 0 is written

    // Ten more errors are more than the history holds. The newest is at index 0, so its eight
    // places end with 0x1003, and the older entries, 0x5000 and 0x4210 among them, have dropped
    // out.
    for (std::uint16_t code = 0x1001; code <= 0x100A; ++code) {
        RaiseEmergency(emcy, code, {}, out);
    }
    EXPECT_EQ(emcy.historyCount, kErrorHistoryDepth);
    EXPECT_EQ(emcy.history[0], 0x100Au);
    EXPECT_EQ(emcy.history[kErrorHistoryDepth - 1], 0x1003u);

    emcy.cobId |= kCobIdInvalid; // 1014h bit 31: the register changes, nothing is sent
    out.Clear();
    RaiseEmergency(emcy, 0xFF00, {}, out);
    EXPECT_TRUE(out.Frames().empty());
    // The mask is needed because the ten errors raised above are still present and have bits of
    // their own in the register.
    EXPECT_EQ(emcy.errorRegister & 0x80, 0x80);
}

struct ControlLine {
    const char* label;
    const char* line;
    ControlVerb verb;      // when accepted
    // Null means that the line has to be accepted. The text is searched for within the message, so
    // the words around it may change.
    const char* error;     // when refused: part of the message
};

class ControlCommandTest : public ::testing::TestWithParam<ControlLine> {};

TEST_P(ControlCommandTest, ParsesOrSaysWhatIsWrong)
{
    const ControlLine& row = GetParam();
    ControlCommand command;
    LineBuffer error;
    const bool parsed = ParseControlCommand(row.line, command, error);
    if (row.error == nullptr) {
        EXPECT_TRUE(parsed) << error.CStr();
        EXPECT_EQ(command.verb, row.verb);
    } else {
        EXPECT_FALSE(parsed);
        EXPECT_NE(std::string(error.CStr()).find(row.error), std::string::npos) << error.CStr();
    }
}

// Index, code and bytes are hexadecimal, so 10000 is one more than 16 bits hold, while the device
// number is decimal. An EMCY frame has 8 bytes, of which code and register take 3, so at most 5
// are left for the command. Blank lines and comments are accepted with the verb None.
INSTANTIATE_TEST_SUITE_P(
    Lines, ControlCommandTest,
    ::testing::Values(
        ControlLine{"blank", "   ", ControlVerb::None, nullptr},
        ControlLine{"comment", "# set 6000 1 1", ControlVerb::None, nullptr},
        ControlLine{"set_a_text", "set 2000 4 channel B  ", ControlVerb::Set, nullptr},
        ControlLine{"emcy_five_bytes", "emcy 4210 1 2 3 4 5 # hot", ControlVerb::Emcy, nullptr},
        ControlLine{"clear_one", "clear-emcy 8130", ControlVerb::ClearEmcy, nullptr},
        ControlLine{"device", "device 127", ControlVerb::Device, nullptr},
        ControlLine{"set_without_value", "set 6000 1", ControlVerb::Set, "set: VALUE is missing"},
        ControlLine{"set_index_too_big", "set 10000 0 1", ControlVerb::Set, "INDEX '10000' is out of range"},
        ControlLine{"emcy_six_bytes", "emcy 4210 1 2 3 4 5 6", ControlVerb::Emcy, "at most 5 bytes"},
        ControlLine{"emcy_byte_not_hex", "emcy 4210 zz", ControlVerb::Emcy, "BYTE 'zz' is not a hexadecimal"},
        ControlLine{"silent_neither", "silent maybe", ControlVerb::Silent, "say on or off"},
        ControlLine{"device_zero", "device 0", ControlVerb::Device, "out of range (1 to 127)"},
        ControlLine{"status_with_more", "status now", ControlVerb::Status, "unexpected 'now'"},
        ControlLine{"unknown", "reboot", ControlVerb::None, "unknown command 'reboot'"}),
    LabelOf<ControlLine>);

TEST(ControlCommand, KeepsTheValueAndTheBytes)
{
    ControlCommand command;
    LineBuffer error;
    ASSERT_TRUE(ParseControlCommand("set 2000 04 a label   # the comment is not part of it", command, error));
    EXPECT_EQ(command.index, 0x2000);
    EXPECT_EQ(command.subIndex, 4);
    // Spaces within the value are kept; those before the comment are cut off.
    EXPECT_EQ(command.value, "a label");
    ASSERT_TRUE(ParseControlCommand("emcy ff01 0A 0b", command, error));
    EXPECT_EQ(command.code, 0xFF01);
    ASSERT_EQ(command.byteCount, 2);
    EXPECT_EQ(command.bytes[0], 0x0A);
    EXPECT_EQ(command.bytes[1], 0x0B);
}

} // namespace
