// Bad input from every side: null addresses and impossible lengths from the
// host, bit rates and timeouts at their edges, registry values of the wrong
// type, size or termination, and vendor libraries that answer with garbage
// handles and counts. Each gives the result of the driver's rules, nothing
// crashes, and nothing is written beyond the caller's variables: the output
// areas of CANReceive sit between guard bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"
#include "harness/fake_clock.h"
#include "harness/scratch_registry.h"
#include "harness/win32_observers.h"

namespace {

// Used where the bit rate is not the subject of a test; BitRateTest opens with its own rates
// instead.
constexpr std::uint32_t kRate = 125;
// The identifier that the receives here ask for, apart from the garbage case that asks for
// identifier 0.
constexpr std::uint32_t kFrameId = 0x2A5;
// Guard, data and filler values differ, so a failed comparison tells what happened: 0xA5 belongs
// to a guard, 0x5C is data nobody wrote, and 0xFF is what the board path puts in unused data
// bytes.
constexpr std::uint8_t kGuardByte = 0xA5;
constexpr std::uint8_t kDataSentinel = 0x5C;
// A data length code is one byte wide in these tests, so a length output that still holds this
// value was not written.
constexpr std::uint32_t kLengthSentinel = 0xDEADBEEF;

// The two ways through the driver. The channel is what an open uses when nothing is made absent;
// the board is reached by taking the channel library away, see EnterPath.
enum class Path { channel, board };

// Goes into the generated test names as well as the failure messages, so the texts must stay
// within letters, digits and underscores, which is what GoogleTest accepts in a name.
const char* PathName(Path path)
{
    return path == Path::channel ? "channel" : "board";
}

// Frames are injected per library, so a frame meant for the board path must go to the board
// library or the open line will not see it.
int LibraryOf(Path path)
{
    return path == Path::channel ? SIM_LIB_CHANNEL : SIM_LIB_BOARD;
}

// The three output areas of CANReceive, each between guard bytes.
struct GuardedOutputs {
    // Sixteen bytes on either side of an output catch a write that runs past its end or starts too
    // early. A copy of 15 data bytes, for instance, would change the first 7 bytes of afterData.
    std::array<std::uint8_t, 16> beforeIdentifier;
    // Input and output at once: it holds the wanted identifier before the call, and the driver
    // compares received frames with it.
    std::uint32_t identifier;
    std::array<std::uint8_t, 16> afterIdentifier;
    std::uint32_t length;
    std::array<std::uint8_t, 16> afterLength;
    std::array<std::uint8_t, 8> data;
    std::array<std::uint8_t, 16> afterData;

    // Takes the identifier to wait for, since CANReceive reads that variable before it writes it.
    explicit GuardedOutputs(std::uint32_t wanted)
    {
        // Paints the whole object first, guards included. The three outputs get their own start
        // values afterwards; in the other order this call would wipe them out.
        std::memset(this, kGuardByte, sizeof *this);
        identifier = wanted;
        length = kLengthSentinel;
        data.fill(kDataSentinel);
    }

    // False as soon as one of the 64 guard bytes has changed. It says nothing about the outputs
    // themselves, which the tests compare separately.
    bool GuardsIntact() const
    {
        // The list holds pointers, so the loop reads the guards in place. They can share one list
        // because the four arrays have the same type.
        for (const auto* guard : {&beforeIdentifier, &afterIdentifier, &afterLength, &afterData}) {
            for (const std::uint8_t byte : *guard) {
                if (byte != kGuardByte) {
                    return false;
                }
            }
        }
        return true;
    }
};
// The sum is 80 bytes. The two 32-bit outputs fall on offsets 16 and 36, both multiples of 4, so
// no padding is needed. A padding byte would be painted but not compared, and a stray write there
// would go unnoticed; a new member must keep this true.
static_assert(sizeof(GuardedOutputs) == 16 + 4 + 16 + 4 + 16 + 8 + 16, "no gaps between the guards");

// Common ground of the parameterised suites below: choosing a path, opening the line, injecting,
// receiving into guarded memory and checking what is left after Close.
class BadInputTest : public DriverTest {
protected:
    // The base tear-down runs before the library names are handled. Loaded modules belong to the
    // whole process, and tests here compare GetModuleHandleA results, so a module left by one test
    // would show in the next. The NOCANCEL name is listed because registry cases load that library
    // through "VCIDLL".
    void TearDown() override
    {
        DriverTest::TearDown();
        FreeLeftLoads({"vcinpl.dll", "Xat11reg.dll", "VCI11UN6.DLL", "VCI11UN6_NOCANCEL.DLL"});
    }

    // The board path here is the tool profile's: no channel library and no
    // hardware-registry library.
    static void EnterPath(Path path)
    {
        // Must run before CANOpen, which picks the path. The channel needs no change. Without the
        // registry library the board settings come from the profile keys, which is what
        // RegistryValueTest depends on.
        if (path == Path::board) {
            simhub_set_present(SIM_LIB_CHANNEL, 0);
            simhub_set_present(SIM_LIB_REGISTRY, 0);
        }
    }

    // Returns void because ASSERT_EQ needs that. A failed assertion leaves only this helper, and
    // the test body goes on after it.
    void OpenLine(Path path)
    {
        EnterPath(path);
        ASSERT_EQ(Open(kRate), 1);
    }

    // The result is asserted so that a frame that did not reach the simulated library is reported
    // here and not as a failed receive. The tests inject only after the line has been opened.
    static void Inject(Path path, const SimFrame& frame) { ASSERT_EQ(simhub_inject(LibraryOf(path), &frame), 1); }

    // Hands the driver the three guarded outputs. The object can be used for a second call as long
    // as the first left the identifier alone.
    int Receive(GuardedOutputs& out, std::uint32_t timeoutMs)
    {
        return api.receive(&out.identifier, &out.length, out.data.data(), timeoutMs);
    }

    // For use after Close. It goes through the object kinds and the libraries with EXPECT, so one
    // run lists everything that is still open or loaded.
    static void ExpectNothingLeft()
    {
        for (int object = 0; object < SIM_OBJ_COUNT; ++object) {
            EXPECT_EQ(simhub_objects_open(object), 0) << "object kind " << object;
        }
        for (int lib = 0; lib < SIM_LIB_COUNT; ++lib) {
            EXPECT_EQ(simhub_library_loaded(lib), 0) << "library " << lib;
        }
    }
};

// ---------------------------------------------------------------------------
// Null addresses: 0 at once, no vendor call, and the waiting frame is still
// there for the next well-formed call.

struct NullAddresses {
    Path path;
    // For this and the next two members, true means that null is passed in place of the address
    // and false that the guarded output is passed.
    bool identifier;
    bool length;
    bool data;
};

// GoogleTest prints a parameter through this operator when a case fails; without it the message
// would show the raw bytes of the struct. The same holds for the other parameter types below.
std::ostream& operator<<(std::ostream& out, const NullAddresses& nulls)
{
    return out << PathName(nulls.path) << " null id " << nulls.identifier << " length " << nulls.length << " data "
               << nulls.data;
}

// Four cases for each path: every address null on its own, then the three together, which makes
// eight. The single ones show that each address is checked, not just the first.
std::vector<NullAddresses> NullAddressCases()
{
    std::vector<NullAddresses> cases;
    for (const Path path : {Path::channel, Path::board}) {
        cases.push_back({path, true, false, false});
        cases.push_back({path, false, true, false});
        cases.push_back({path, false, false, true});
        cases.push_back({path, true, true, true});
    }
    return cases;
}

class NullReceiveAddressTest : public BadInputTest, public ::testing::WithParamInterface<NullAddresses> {};

// Refuses a call with a null address, then repeats it well formed to prove that the refused call
// did not consume the frame.
TEST_P(NullReceiveAddressTest, GivesZeroAndCallsNothing)
{
    const NullAddresses& nulls = GetParam();
    OpenLine(nulls.path);
    Inject(nulls.path, MakeFrame(kFrameId, {1, 2, 3}));

    GuardedOutputs out(kFrameId);
    // Counted after the open and the injection, so the later comparison covers the refused receive
    // alone.
    const std::uint32_t calls = simhub_call_count();
    EXPECT_EQ(api.receive(nulls.identifier ? nullptr : &out.identifier, nulls.length ? nullptr : &out.length,
                          nulls.data ? nullptr : out.data.data(), 5),
              0);
    EXPECT_EQ(simhub_call_count(), calls);
    // Holds in the cases with a valid length address too: one null address is enough to keep the
    // driver from writing the others.
    EXPECT_EQ(out.length, kLengthSentinel);
    EXPECT_TRUE(out.GuardsIntact());

    // The same object serves again because its identifier still holds kFrameId. The frame injected
    // before the refused call arrives now, with its 3 bytes.
    ASSERT_EQ(Receive(out, 5), 1);
    EXPECT_EQ(out.length, 3u);
    EXPECT_TRUE(out.GuardsIntact());
    EXPECT_EQ(Close(), 1);
}

INSTANTIATE_TEST_SUITE_P(EachAddress, NullReceiveAddressTest, ::testing::ValuesIn(NullAddressCases()),
                         [](const ::testing::TestParamInfo<NullAddresses>& row) {
                             // Appends one part per null address, so the case with three nulls on
                             // the channel becomes channel_id_length_data. GoogleTest needs the
                             // names within a suite to differ.
                             return std::string(PathName(row.param.path)) + (row.param.identifier ? "_id" : "") +
                                    (row.param.length ? "_length" : "") + (row.param.data ? "_data" : "");
                         });

class NullSendDataTest : public BadInputTest, public ::testing::WithParamInterface<Path> {};

// A null data address matters only when there are bytes to read: length 3 is refused before the
// vendor library is called, length 0 is sent.
TEST_P(NullSendDataTest, RefusedWithBytesAndSentWithoutThem)
{
    OpenLine(GetParam());
    const std::uint32_t calls = simhub_call_count();
    EXPECT_EQ(api.send(0x100, 3, nullptr), 0);
    EXPECT_EQ(simhub_call_count(), calls);

    // No bytes: nothing to read, the frame goes out with length 0.
    EXPECT_EQ(api.send(0x100, 0, nullptr), 1);
    // Exactly one vendor call more than before both sends: the refused one added nothing, and the
    // empty frame went out in a single call.
    EXPECT_EQ(simhub_call_count(), calls + 1);
    EXPECT_EQ(Close(), 1);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, NullSendDataTest, ::testing::Values(Path::channel, Path::board),
                         [](const ::testing::TestParamInfo<Path>& row) { return std::string(PathName(row.param)); });

// ---------------------------------------------------------------------------
// Send lengths above 8: 0, nothing handed on and nothing traced.

struct SendLength {
    Path path;
    std::uint32_t length;
};

std::ostream& operator<<(std::ostream& out, const SendLength& send)
{
    return out << PathName(send.path) << " length " << send.length;
}

class SendLengthTest : public BadInputTest, public ::testing::WithParamInterface<SendLength> {};

TEST_P(SendLengthTest, IsRefusedUntouched)
{
    const SendLength& send = GetParam();
    // Tracing is switched on before the open so that the empty trace below has a meaning. With
    // tracing off it would be empty for an accepted send as well.
    scratch_registry::SetNumber(HKEY_LOCAL_MACHINE, kDriverKey, "CANMonitor", 1);
    OpenLine(send.path);
    // Drops what the open may have traced; from here on the output and the call count belong to
    // the send.
    debug_output::Clear();
    const std::uint32_t calls = simhub_call_count();

    // Only 8 bytes exist. A driver that used the length before checking it would read past this
    // array, by one byte for 9 and by almost 4 GB for 0xFFFFFFFF.
    std::array<std::uint8_t, 8> data{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(api.send(0x100, send.length, data.data()), 0);
    EXPECT_EQ(simhub_call_count(), calls);
    EXPECT_TRUE(debug_output::Writes().empty());
    EXPECT_EQ(Close(), 1);
    ExpectNothingLeft();
}

// 9 is the first length that is too long, 255 the largest that fits one byte. 0xFFFFFFFF is -1
// when taken as signed and would slip through a signed comparison with 8.
INSTANTIATE_TEST_SUITE_P(Lengths, SendLengthTest,
                         ::testing::Values(SendLength{Path::channel, 9}, SendLength{Path::channel, 255},
                                           SendLength{Path::channel, 0xFFFFFFFF}, SendLength{Path::board, 9},
                                           SendLength{Path::board, 255}, SendLength{Path::board, 0xFFFFFFFF}),
                         [](const ::testing::TestParamInfo<SendLength>& row) {
                             return std::string(PathName(row.param.path)) + "_" + std::to_string(row.param.length);
                         });

// ---------------------------------------------------------------------------
// Bit rates outside the tables: the channel path refuses them without trying
// the board; the board path takes any rate with the 500 kbit/s pair.

struct BitRate {
    Path path;
    std::uint32_t rate;
};

std::ostream& operator<<(std::ostream& out, const BitRate& rate)
{
    return out << PathName(rate.path) << " " << rate.rate << " kbit/s";
}

class BitRateTest : public BadInputTest, public ::testing::WithParamInterface<BitRate> {};

// The two paths have different rules for an unknown rate, so the test branches on the path. Close
// must give 1 in both branches, also after the refused open.
TEST_P(BitRateTest, GivesTheRuleResultAndLeavesNothingAfterClose)
{
    const BitRate& rate = GetParam();
    EnterPath(rate.path);
    if (rate.path == Path::channel) {
        // The refusal comes before the controller is initialised, and the board library is not
        // even loaded, so an unknown rate does not start the fallback to the board.
        EXPECT_EQ(Open(rate.rate), 0);
        EXPECT_EQ(simhub_calls_named("canControlInitialize"), 0u);
        EXPECT_EQ(simhub_library_load_count(SIM_LIB_BOARD), 0);
    } else {
        EXPECT_EQ(Open(rate.rate), 1);
        const std::vector<SimCall> init = CallsNamed("VCI_InitCan");
        ASSERT_EQ(init.size(), 1u);
        // The third and fourth arguments carry the pair of timing bytes. They are the same for
        // rates as far apart as 0 and 0xFFFFFFFF.
        EXPECT_EQ(init[0].args[2], 0x00u);
        EXPECT_EQ(init[0].args[3], 0x1Cu);
        // The same rate again: the held board answers.
        EXPECT_EQ(Open(rate.rate), 1);
        // Still one call after two opens, so the second open did not set the board up again.
        EXPECT_EQ(simhub_calls_named("VCI_PrepareBoard"), 1u);
    }
    EXPECT_EQ(Close(), 1);
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    EdgeRates, BitRateTest,
    ::testing::Values(BitRate{Path::channel, 0}, BitRate{Path::channel, 1}, BitRate{Path::channel, 83},
                      BitRate{Path::channel, 0xFFFFFFFF}, BitRate{Path::board, 0}, BitRate{Path::board, 1},
                      BitRate{Path::board, 83}, BitRate{Path::board, 0xFFFFFFFF}),
    [](const ::testing::TestParamInfo<BitRate>& row) {
        return std::string(PathName(row.param.path)) + "_" + std::to_string(row.param.rate);
    });

// ---------------------------------------------------------------------------
// Timeouts at both ends with a frame waiting: the frame is delivered.

struct Timeout {
    Path path;
    std::uint32_t timeoutMs;
};

std::ostream& operator<<(std::ostream& out, const Timeout& timeout)
{
    return out << PathName(timeout.path) << " timeout " << timeout.timeoutMs;
}

class TimeoutTest : public BadInputTest, public ::testing::WithParamInterface<Timeout> {};

// Two frames with other identifiers wait ahead of the wanted one. The driver has to pass over both
// and go on reading, so the timeout rule is applied in the middle of a wait and not only at its
// start.
TEST_P(TimeoutTest, DeliversTheWaitingFrame)
{
    const Timeout& timeout = GetParam();
    OpenLine(timeout.path);
    // The clock is set to suit the timeout. With 0, any step forward could end the wait, so the
    // tick must not move.
    if (timeout.timeoutMs == 0) {
        fake_clock::Reset(5000, 0); // the tick stands: the wait goes on while it does
    } else {
        // The first step takes the tick from 0xFFFFFF00 past zero to 0x3FFFFF00. The unsigned
        // difference is 0x40000000, well below the timeout of 0xFFFFFFFF; a comparison of the
        // plain tick values would go wrong here.
        fake_clock::Reset(0xFFFFFF00, 0x40000000); // huge steps across the wrap never exceed the timeout
    }
    Inject(timeout.path, MakeFrame(0x100, {9}));
    Inject(timeout.path, MakeFrame(0x101, {9}));
    Inject(timeout.path, MakeFrame(kFrameId, {0xC1, 0xC2}));

    GuardedOutputs out(kFrameId);
    ASSERT_EQ(Receive(out, timeout.timeoutMs), 1);
    EXPECT_EQ(out.identifier, kFrameId);
    EXPECT_EQ(out.length, 2u);
    // The skipped frames carry a 9, so these two bytes prove that the data comes from the wanted
    // frame.
    EXPECT_EQ(out.data[0], 0xC1);
    EXPECT_EQ(out.data[1], 0xC2);
    EXPECT_TRUE(out.GuardsIntact());
    EXPECT_EQ(Close(), 1);
}

INSTANTIATE_TEST_SUITE_P(BothEnds, TimeoutTest,
                         ::testing::Values(Timeout{Path::channel, 0}, Timeout{Path::channel, 0xFFFFFFFF},
                                           Timeout{Path::board, 0}, Timeout{Path::board, 0xFFFFFFFF}),
                         [](const ::testing::TestParamInfo<Timeout>& row) {
                             return std::string(PathName(row.param.path)) + "_" +
                                    std::to_string(row.param.timeoutMs);
                         });

// ---------------------------------------------------------------------------
// Data length codes above 8: the length output takes the code as received,
// the data area exactly 8 bytes.

struct ReceivedDlc {
    Path path;
    std::uint8_t dlc;
};

std::ostream& operator<<(std::ostream& out, const ReceivedDlc& dlc)
{
    return out << PathName(dlc.path) << " DLC " << static_cast<int>(dlc.dlc);
}

class ReceivedDlcTest : public BadInputTest, public ::testing::WithParamInterface<ReceivedDlc> {};

// Length and data follow separate rules. With DLC 15 the length output becomes 15 while 8 bytes
// are copied, and the guard behind the data must stay whole.
TEST_P(ReceivedDlcTest, FillsAtMostTheEightDataBytes)
{
    const ReceivedDlc& dlc = GetParam();
    OpenLine(dlc.path);
    // Sets the code apart from the bytes, since a code such as 15 cannot follow from a list of 8
    // bytes.
    Inject(dlc.path, MakeFrameWithDlc(kFrameId, dlc.dlc, {1, 2, 3, 4, 5, 6, 7, 8}));

    GuardedOutputs out(kFrameId);
    ASSERT_EQ(Receive(out, 5), 1);
    EXPECT_EQ(out.length, dlc.dlc);
    for (std::size_t i = 0; i < out.data.size(); ++i) {
        // The injected bytes count from 1, so byte i must be i + 1. In the cases below the code is
        // 0 or at least 8: either the whole area is filler or sentinel, or the whole area is frame
        // data.
        if (i < dlc.dlc) {
            EXPECT_EQ(out.data[i], i + 1) << "byte " << i;
        } else {
            // The board fills the rest with 0xFF; the channel leaves it.
            EXPECT_EQ(out.data[i], dlc.path == Path::board ? 0xFF : kDataSentinel) << "byte " << i;
        }
    }
    EXPECT_TRUE(out.GuardsIntact());
    EXPECT_EQ(Close(), 1);
}

INSTANTIATE_TEST_SUITE_P(Codes, ReceivedDlcTest,
                         ::testing::Values(ReceivedDlc{Path::channel, 0}, ReceivedDlc{Path::channel, 8},
                                           ReceivedDlc{Path::channel, 9}, ReceivedDlc{Path::channel, 15},
                                           ReceivedDlc{Path::board, 0}, ReceivedDlc{Path::board, 8},
                                           ReceivedDlc{Path::board, 12}, ReceivedDlc{Path::board, 15}),
                         [](const ::testing::TestParamInfo<ReceivedDlc>& row) {
                             return std::string(PathName(row.param.path)) + "_" + std::to_string(row.param.dlc);
                         });

// ---------------------------------------------------------------------------
// Registry values of the wrong type or size, unterminated and over-long
// texts. The type is never looked at; a number must be exactly 4 bytes, a
// text must fit its buffer with its terminator, and whatever does not fit
// leaves the default.

const std::string kSettings = kSettingsKey;
// The profile in use when "HardwareProfile" is absent or does not fit; nothing_odd expects its
// board type.
const std::string kProfile0 = kProfilesPrefix + "0";
const std::string kProfile3 = kProfilesPrefix + "3";
// 79 characters and the terminator fill the 80-byte buffer exactly, so this is the longest name
// that is taken. The cases add one more "P" to cross the limit.
const std::string kLongProfileName(79, 'P');

// The three profiles have different board types, and none is 1, the default for a missing number.
// The first argument of VCI_PrepareBoard therefore tells which profile was read.
constexpr std::uint32_t kProfile0BoardType = 5;
constexpr std::uint32_t kProfile3BoardType = 3;
constexpr std::uint32_t kLongProfileBoardType = 79;
// Expected when the profile gives no usable location. The case with board type 8 is an exception
// and expects location 0.
constexpr std::uint32_t kDefaultLocation = 0xD000;
constexpr std::uint32_t kDefaultIrq = 11;

// Which library the open must have loaded: VCI11UN6.DLL, the one named in the registry, or none
// because the name taken from the registry cannot be loaded.
enum class BoardLibrary { usual, noCancel, none };

struct RegistryCase {
    const char* name;
    // Runs after the valid profiles are written and before CANOpen, so it may replace one of their
    // values.
    std::function<void()> write;
    int openResult;
    // This and the next two are the expected first three arguments of VCI_PrepareBoard. They are
    // not looked at when the library is none.
    std::uint32_t boardType;
    std::uint32_t location;
    std::uint32_t irq;
    BoardLibrary library;
    // True when a send must leave a trace in the debug output.
    bool monitor;
};

std::ostream& operator<<(std::ostream& out, const RegistryCase& registry)
{
    return out << registry.name;
}

// Stores the bytes as given, with no terminator added and no check against the type. That is how
// the cases get unterminated texts and values whose type and size disagree.
void Bytes(HKEY root, const std::string& key, const char* value, const std::string& bytes, DWORD type)
{
    scratch_registry::SetBytes(root, key, value, bytes.data(), static_cast<DWORD>(bytes.size()), type);
}

void ProfileBytes(const char* value, const std::string& bytes, DWORD type)
{
    Bytes(HKEY_CURRENT_USER, kProfile0, value, bytes, type);
}

void DriverBytes(const char* value, const std::string& bytes, DWORD type)
{
    Bytes(HKEY_LOCAL_MACHINE, kDriverKey, value, bytes, type);
}

// Lowest byte first, as a REG_DWORD lies in memory: 0x105 becomes 05 01 00 00. The brace form
// keeps the zero bytes, so the result is always 4 characters long.
std::string Le32(std::uint32_t value)
{
    return std::string{static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 24)};
}

const std::string kNoCancel = "VCI11UN6_NOCANCEL.DLL";

// Each row changes one value and lists the complete expected outcome, so a row also shows that the
// other settings stay as they were.
std::vector<RegistryCase> RegistryCases()
{
    using U = BoardLibrary;
    const std::uint32_t t0 = kProfile0BoardType;
    const std::uint32_t loc = kDefaultLocation;
    const std::uint32_t irq = kDefaultIrq;
    // Bytes are used as they come. The text "100" with its terminator is 31 30 30 00 and reads as
    // the number 0x00303031. The number 3 stored as profile name is the text "\x03", which names
    // no profile, so the board type falls to 1. A library name of 254 characters still fits with
    // its terminator and is tried, so the open fails; 255 bytes without one do not fit, and the
    // usual library is loaded.
    return {
        {"nothing_odd", [] {}, 1, t0, loc, irq, U::usual, false},
        // "HardwareProfile", read with 80 bytes.
        {"profile_as_dword", [] { Bytes(HKEY_CURRENT_USER, kSettings, "HardwareProfile", Le32(3), REG_DWORD); }, 1, 1,
         loc, irq, U::usual, false},
        {"profile_unterminated_short",
         [] { Bytes(HKEY_CURRENT_USER, kSettings, "HardwareProfile", "3", REG_BINARY); }, 1, kProfile3BoardType, loc,
         irq, U::usual, false},
        {"profile_79_characters",
         [] { scratch_registry::SetText(HKEY_CURRENT_USER, kSettings, "HardwareProfile", kLongProfileName); }, 1,
         kLongProfileBoardType, loc, irq, U::usual, false},
        {"profile_80_characters",
         [] { scratch_registry::SetText(HKEY_CURRENT_USER, kSettings, "HardwareProfile", kLongProfileName + "P"); },
         1, t0, loc, irq, U::usual, false},
        {"profile_80_bytes_unterminated",
         [] { Bytes(HKEY_CURRENT_USER, kSettings, "HardwareProfile", kLongProfileName + "P", REG_BINARY); }, 1, t0,
         loc, irq, U::usual, false},
        // Numbers, read with 4 bytes.
        {"boardtype_as_text", [] { ProfileBytes("Boardtype", std::string("8\0", 2), REG_SZ); }, 1, 1, loc, irq,
         U::usual, false},
        {"boardtype_four_bytes_of_text", [] { ProfileBytes("Boardtype", std::string("100\0", 4), REG_SZ); }, 1,
         0x00303031, loc, irq, U::usual, false},
        {"boardtype_as_binary", [] { ProfileBytes("Boardtype", Le32(8), REG_BINARY); }, 1, 8, 0, irq, U::usual,
         false},
        {"boardtype_as_qword", [] { ProfileBytes("Boardtype", Le32(8) + Le32(0), REG_QWORD); }, 1, 1, loc, irq,
         U::usual, false},
        {"location_two_bytes", [] { ProfileBytes("Location", std::string("\x00\x01", 2), REG_BINARY); }, 1, t0, loc,
         irq, U::usual, false},
        {"irq_one_byte", [] { ProfileBytes("IRQ", std::string("\x05", 1), REG_BINARY); }, 1, t0, loc, irq, U::usual,
         false},
        {"irq_as_binary", [] { ProfileBytes("IRQ", Le32(0x105), REG_BINARY); }, 1, t0, loc, 0x105, U::usual, false},
        // "VCIDLL", read with 255 bytes.
        {"library_text", [] { scratch_registry::SetText(HKEY_LOCAL_MACHINE, kDriverKey, "VCIDLL", kNoCancel); }, 1,
         t0, loc, irq, U::noCancel, false},
        {"library_unterminated", [] { DriverBytes("VCIDLL", kNoCancel, REG_BINARY); }, 1, t0, loc, irq, U::noCancel,
         false},
        {"library_255_bytes_unterminated", [] { DriverBytes("VCIDLL", std::string(255, 'L'), REG_BINARY); }, 1, t0,
         loc, irq, U::usual, false},
        {"library_300_characters",
         [] { scratch_registry::SetText(HKEY_LOCAL_MACHINE, kDriverKey, "VCIDLL", std::string(300, 'L')); }, 1, t0,
         loc, irq, U::usual, false},
        {"library_254_characters_naming_nothing",
         [] { scratch_registry::SetText(HKEY_LOCAL_MACHINE, kDriverKey, "VCIDLL", std::string(250, 'L') + ".DLL"); },
         0, t0, loc, irq, U::none, false},
        {"library_as_dword", [] { DriverBytes("VCIDLL", std::string("ABC\0", 4), REG_DWORD); }, 0, t0, loc, irq,
         U::none, false},
        // "CANMonitor", read with 4 bytes.
        {"monitor_as_text", [] { DriverBytes("CANMonitor", std::string("1\0", 2), REG_SZ); }, 1, t0, loc, irq,
         U::usual, false},
        {"monitor_as_binary", [] { DriverBytes("CANMonitor", Le32(1), REG_BINARY); }, 1, t0, loc, irq, U::usual,
         true},
        {"monitor_as_qword", [] { DriverBytes("CANMonitor", Le32(1) + Le32(0), REG_QWORD); }, 1, t0, loc, irq,
         U::usual, false},
    };
}

class RegistryValueTest : public BadInputTest, public ::testing::WithParamInterface<RegistryCase> {};

TEST_P(RegistryValueTest, GivesTheValueOrTheDefault)
{
    const RegistryCase& registry = GetParam();
    // Valid profiles for the three names that the cases can select; the row's own write follows
    // and may overwrite profile 0.
    scratch_registry::SetNumber(HKEY_CURRENT_USER, kProfile0, "Boardtype", kProfile0BoardType);
    scratch_registry::SetNumber(HKEY_CURRENT_USER, kProfile3, "Boardtype", kProfile3BoardType);
    scratch_registry::SetNumber(HKEY_CURRENT_USER, kProfilesPrefix + kLongProfileName, "Boardtype",
                                kLongProfileBoardType);
    registry.write();
    EnterPath(Path::board);

    EXPECT_EQ(Open(kRate), registry.openResult);
    // No message box may appear, not even in the rows where the open fails.
    EXPECT_TRUE(message_boxes::Shown().empty());
    const std::vector<SimCall> prepare = CallsNamed("VCI_PrepareBoard");
    if (registry.library == BoardLibrary::none) {
        EXPECT_TRUE(prepare.empty());
        EXPECT_EQ(simhub_library_loaded(SIM_LIB_BOARD), 0);
    } else {
        ASSERT_EQ(prepare.size(), 1u);
        EXPECT_EQ(prepare[0].args[0], registry.boardType);
        // The expected values are cut to the width in which they are passed on: 16 bits for the
        // location and 8 for the interrupt, so 0x105 arrives as 0x05.
        EXPECT_EQ(prepare[0].args[1], registry.location & 0xFFFF);
        EXPECT_EQ(prepare[0].args[2], registry.irq & 0xFF);
        // Together the two checks demand that the expected library is loaded and the other one is
        // not, so a second library loaded on the way would be noticed.
        EXPECT_EQ(GetModuleHandleA(kNoCancel.c_str()) != nullptr, registry.library == BoardLibrary::noCancel);
        EXPECT_EQ(GetModuleHandleA("VCI11UN6.DLL") != nullptr, registry.library == BoardLibrary::usual);

        // Removes the output of the open, leaving only what the one send below writes.
        debug_output::Clear();
        EXPECT_EQ(Send(0x100, {1}), 1);
        EXPECT_EQ(debug_output::Writes().empty(), !registry.monitor);
    }
    EXPECT_EQ(Close(), 1);
}

INSTANTIATE_TEST_SUITE_P(Values, RegistryValueTest, ::testing::ValuesIn(RegistryCases()),
                         [](const ::testing::TestParamInfo<RegistryCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// Vendor libraries that answer with garbage: handles that are no board's,
// counts that mean nothing, success without the work, records full to the
// brim. The driver gives its rule's result and writes only its outputs.

class GarbageResultTest;

// Uses the test class by reference while that class takes this struct as its parameter; the
// forward declaration above breaks the circle.
struct GarbageCase {
    const char* name;
    Path path;
    std::function<void()> script; // before CANOpen
    int openResult;
    std::function<void(GarbageResultTest&)> afterOpen; // checks on the open line; may be empty
};

std::ostream& operator<<(std::ostream& out, const GarbageCase& garbage)
{
    return out << garbage.name;
}

class GarbageResultTest : public BadInputTest, public ::testing::WithParamInterface<GarbageCase> {
public:
    // Receive is protected in the base. This public way in lets ExpectReceive and the lambdas of
    // the cases, which are no members, use it.
    int ReceiveInto(GuardedOutputs& out, std::uint32_t timeoutMs) { return Receive(out, timeoutMs); }
};

// A receive after the script, with or without a frame waiting.
void ExpectReceive(GarbageResultTest& test, Path path, bool frameWaiting, std::uint32_t wanted, int result,
                   std::uint32_t length, std::array<std::uint8_t, 8> data)
{
    // Without a waiting frame, anything the receive delivers can only come from the scripted
    // answer.
    if (frameWaiting) {
        const SimFrame frame = MakeFrame(kFrameId, {0x11, 0x22, 0x33});
        ASSERT_EQ(simhub_inject(LibraryOf(path), &frame), 1);
    }
    GuardedOutputs out(wanted);
    EXPECT_EQ(test.ReceiveInto(out, 3), result);
    // The identifier must be the wanted one after success and failure alike. With result 0 the
    // callers also pass the sentinels as expected length and data.
    EXPECT_EQ(out.identifier, wanted);
    EXPECT_EQ(out.length, length);
    EXPECT_EQ(out.data, data);
    EXPECT_TRUE(out.GuardsIntact());
}

// The expected data area when the driver must not have written a single byte of it.
std::array<std::uint8_t, 8> Sentinels()
{
    std::array<std::uint8_t, 8> data;
    data.fill(kDataSentinel);
    return data;
}

std::vector<GarbageCase> GarbageCases()
{
    // The 3 bytes of the injected frame with the board's 0xFF filler behind them; allFF is the
    // same picture for a frame with DLC 0.
    const std::array<std::uint8_t, 8> frameData{0x11, 0x22, 0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::array<std::uint8_t, 8> allFF{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Faults of the set-up are scripted before the open. Faults of a read are scripted in
    // afterOpen, so that the open itself succeeds and the answer meets the receive.
    return {
        // Board handles that no board has: the set-up fails on them.
        {"prepare_gives_a_foreign_handle", Path::board, [] { simhub_script_result("VCI_PrepareBoard", 0x7FFF, 0, 0); },
         0, {}},
        {"prepare_gives_handle_0_without_a_board", Path::board,
         [] { simhub_script_result("VCI_PrepareBoard", 0, 0, 0); }, 0, {}},
        {"queue_handles_at_their_limit", Path::board,
         [] {
             simhub_set_value("board.tx_queue", 0xFFFF);
             simhub_set_value("board.rx_queue", 0xFFFF);
         },
         1,
         [](GarbageResultTest& test) {
             // The handle must arrive as 0xFFFF, not widened with its sign to 0xFFFFFFFF. at(0)
             // throws if the call was never made, which fails the test.
             EXPECT_EQ(CallsNamed("VCI_AssignRxQueObj").at(0).args[1], 0xFFFFu);
             ExpectReceive(test, Path::board, true, kFrameId, 1, 3, {0x11, 0x22, 0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
         }},
        // Counts: the driver reads one object whatever the count says.
        {"read_count_far_too_high", Path::board, [] {}, 1,
         [frameData](GarbageResultTest& test) {
             simhub_script_result("VCI_ReadQueObj", 1000, 0, 0);
             ExpectReceive(test, Path::board, true, kFrameId, 1, 3, frameData);
         }},
        {"read_count_without_a_frame", Path::board, [] {}, 1,
         [allFF](GarbageResultTest& test) {
             // The object still holds the wanted identifier and DLC 0.
             simhub_script_result("VCI_ReadQueObj", 7, 0, 0);
             ExpectReceive(test, Path::board, false, kFrameId, 1, 0, allFF);
         }},
        {"read_count_most_negative", Path::board, [] {}, 1,
         [](GarbageResultTest& test) {
             // As a signed count this is the lowest value there is. It is treated as nothing read,
             // so the receive gives 0 and writes nothing although a frame waits.
             simhub_script_result("VCI_ReadQueObj", static_cast<std::int32_t>(0x80000000u), 0, 0);
             ExpectReceive(test, Path::board, true, kFrameId, 0, kLengthSentinel, Sentinels());
         }},
        // Success without the work: the zeroed message matches identifier 0 only.
        {"read_success_without_a_message_for_id_0", Path::channel, [] {}, 1,
         [](GarbageResultTest& test) {
             simhub_script_result("canChannelReadMessage", 0, 0, 0);
             // The wanted identifier 0 equals that of the zeroed message, so it counts as a frame
             // with length 0. The channel path does not fill unused bytes, hence the sentinels.
             ExpectReceive(test, Path::channel, false, 0, 1, 0, Sentinels());
         }},
        {"read_success_without_a_message", Path::channel, [] {}, 1,
         [](GarbageResultTest& test) {
             simhub_script_result("canChannelReadMessage", 0, 0, 0);
             // The same empty message does not match 0x2A5, so it is passed over and the receive
             // ends with 0.
             ExpectReceive(test, Path::channel, true, kFrameId, 0, kLengthSentinel, Sentinels());
         }},
        // Handles that were never written.
        {"enumerator_open_without_a_handle", Path::channel,
         [] { simhub_script_result("vciEnumDeviceOpen", 0, 0, 0); }, 1,
         [](GarbageResultTest&) { EXPECT_EQ(simhub_calls_named("VCI_PrepareBoard") +
                                           simhub_calls_named("VCI2_PrepareBoard"),
                                       1u) << "no device enumerated: the board opens"; }},
        {"device_open_without_a_handle", Path::channel, [] { simhub_script_result("vciDeviceOpen", 0, 0, 0); }, 0,
         {}},
        {"channel_open_without_a_handle", Path::channel, [] { simhub_script_result("canChannelOpen", 0, 0, 0); }, 0,
         {}},
        // The hardware registry: an entry number at its limit, a record full to
        // its last byte with a board type of all ones.
        {"registry_entry_and_record_at_their_limits", Path::board,
         [] {
             // EnterPath has just made this library absent; it is brought back because this case
             // needs the board settings to come from it.
             simhub_set_present(SIM_LIB_REGISTRY, 1);
             scratch_registry::CreateKey(HKEY_LOCAL_MACHINE, kHardwareRegistryKey);
             simhub_set_value("xat.default_entry", -1);
             std::array<std::uint8_t, 616> record;
             record.fill('T');
             // Puts 0xFF into bytes 2 to 5, the board type. The rest stays filled with 'T', so no
             // text in the record finds a terminator.
             for (int i = 0; i < 4; ++i) {
                 record[2 + i] = 0xFF;
             }
             simhub_set_blob("xat.config", record.data(), static_cast<std::uint32_t>(record.size()));
         },
         1,
         [](GarbageResultTest&) {
             // With the hardware registry in use the board is prepared through the VCI2 call. The
             // entry number -1 and the board type both appear as 0xFFFFFFFF.
             const std::vector<SimCall> prepare = CallsNamed("VCI2_PrepareBoard");
             ASSERT_EQ(prepare.size(), 1u);
             EXPECT_EQ(prepare[0].args[0], 0xFFFFFFFFu);
             EXPECT_EQ(prepare[0].args[1], 0xFFFFFFFFu);
             EXPECT_EQ(prepare[0].args[3], 254u); // the text cut inside its buffer
         }},
    };
}

TEST_P(GarbageResultTest, GivesTheRuleResultAndWritesOnlyItsOutputs)
{
    const GarbageCase& garbage = GetParam();
    EnterPath(garbage.path);
    // Comes after EnterPath, so a script can undo its choice of libraries, and before the open
    // that has to live with the scripted answers.
    garbage.script();
    EXPECT_EQ(Open(kRate), garbage.openResult);
    // Rows without checks leave the function empty, and calling an empty std::function throws.
    if (garbage.afterOpen) {
        garbage.afterOpen(*this);
    }
    // Close gives 1 even where the open failed, and afterwards none of the libraries may remain
    // loaded.
    EXPECT_EQ(Close(), 1);
    for (int lib = 0; lib < SIM_LIB_COUNT; ++lib) {
        EXPECT_EQ(simhub_library_loaded(lib), 0) << "library " << lib;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, GarbageResultTest, ::testing::ValuesIn(GarbageCases()),
                         [](const ::testing::TestParamInfo<GarbageCase>& row) { return std::string(row.param.name); });

} // namespace
