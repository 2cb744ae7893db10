// The console's SDO commands in-process, in whole sessions whose driver
// exports lead straight to the SDO server of a device read from its
// description: what a download writes, how an upload prints, and how a
// refusal is reported. The value of sdo-download as it is given:
// sdo_download_value_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "field/console/console_command.h"
#include "field/console/console_input.h"
#include "field/console/console_session.h"
#include "canopen/eds_reader.h"
#include "sim/node/sdo_server.h"
#include "tests/field/console/sdo_value_bytes.h"
#include "tests/support/param_names.h"
#include "canopen/connection_set.h"
#include "canopen/nmt.h"

namespace {

using ::PrintTo;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace sdo_value_bytes;

constexpr std::uint8_t kNode = 5;
constexpr std::uint16_t kName = 0x1008;      // VISIBLE_STRING, const, "Reader test device with a long name"
constexpr std::uint16_t kHeartbeat = 0x1017; // UNSIGNED16, rw
constexpr std::uint16_t kOctets = 0x2002;    // OCTET_STRING, rw, 5 bytes
constexpr std::uint16_t kImage = 0x2003;     // DOMAIN, rw, up to 4096 bytes

// The device behind the exports: every frame sent to its SDO server is
// handled at once, and its answers wait to be received.
struct Device {
    ObjectDictionary dictionary;
    SdoServer server;
    std::deque<SdoFrameData> answers;
    std::uint64_t nowMs = 0;
};
Device* device = nullptr;

namespace device_exports {
int __cdecl Open(std::uint32_t) { return 1; }
int __cdecl Close() { return 1; }
int __cdecl SetReceiveMask(std::uint32_t) { return 1; }
int __cdecl Send(std::uint32_t id, std::uint32_t length, const std::uint8_t* data)
{
    if (id == kSdoRequestBase + kNode) {
        const SdoReply reply = HandleSdoRequest(device->server, device->dictionary, NmtState::PreOperational,
                                                std::span(data, std::min<std::uint32_t>(length, 8)), ++device->nowMs);
        device->answers.insert(device->answers.end(), reply.Frames().begin(), reply.Frames().end());
    }
    return 1;
}
int __cdecl Receive(std::uint32_t* id, std::uint32_t* length, std::uint8_t* data, std::uint32_t)
{
    if (device->answers.empty()) {
        return 0; // a timeout: the length stays as it was
    }
    *id = kSdoResponseBase + kNode;
    *length = 8;
    std::copy_n(device->answers.front().begin(), 8, data);
    device->answers.pop_front();
    return 1;
}
} // namespace device_exports

struct SessionRun {
    int status = -1;
    std::string output;
    std::string errors;
};

class ConsoleWithDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        EdsDescription description;
        EdsError error;
        ASSERT_TRUE(ReadEdsFile(KOVRANE_TEST_EDS_DIR "/reader_device.eds", description, error) &&
                    BuildObjectDictionary(description, kNode, device_.dictionary, error))
            << EdsErrorText(error);
        device = &device_;
        driver_.open = device_exports::Open;
        driver_.close = device_exports::Close;
        driver_.send = device_exports::Send;
        driver_.receive = device_exports::Receive;
        driver_.setReceiveMask = device_exports::SetReceiveMask;
    }
    void TearDown() override { device = nullptr; }

    // Runs "open 125" and the commands as one command line, keeping on
    // after a failure; the output begins after the open line.
    SessionRun Run(const std::string& commands)
    {
        const std::string line = "open 125 " + commands;
        std::vector<std::string_view> words(line.size() / 2 + 1);
        bool overflow = false;
        words.resize(SplitWords(line, words, overflow));
        const SessionOptions options;
        ConsoleSession session(driver_, options);
        SessionRun run;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        run.status = CheckCommandWords(words);
        if (run.status == kExitOk) {
            run.status = RunCommandWords(words, session, true);
        }
        session.Finish();
        run.output = ::testing::internal::GetCapturedStdout();
        run.errors = ::testing::internal::GetCapturedStderr();
        const std::size_t afterOpen = run.output.find('\n');
        run.output.erase(0, afterOpen == std::string::npos ? run.output.size() : afterOpen + 1);
        return run;
    }

    Bytes ValueOf(std::uint16_t index)
    {
        const ObjectEntry* entry = device_.dictionary.Find(index, 0);
        if (entry == nullptr) {
            return {};
        }
        const auto value = device_.dictionary.Value(*entry);
        return Bytes(value.begin(), value.end());
    }

    Device device_;
    DriverLibrary driver_;
};

struct DownloadCase {
    const char* label;
    std::uint16_t index;
    std::string pieces;
    Bytes written;
    const char* report;
};

class ConsoleDownload : public ConsoleWithDevice, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(ConsoleDownload, WritesTheWholeValue)
{
    const DownloadCase& c = GetParam();
    char command[32];
    std::snprintf(command, sizeof command, "sdo-download 5 %04X 0 ", static_cast<unsigned>(c.index));
    const SessionRun run = Run(command + c.pieces);
    EXPECT_EQ(run.status, kExitOk) << run.output << run.errors;
    EXPECT_EQ(run.output, c.report) << run.errors;
    EXPECT_EQ(ValueOf(c.index), c.written);
    EXPECT_EQ(device_.server.phase, SdoPhase::Idle) << "the transfer came to its end";
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, ConsoleDownload,
    ::testing::Values(
        DownloadCase{"Expedited", kHeartbeat, "E8 03", {0xE8, 0x03},
                     "sdo-download: node 5 object 1017/00: 2 bytes written (expedited)\n"},
        DownloadCase{"SegmentedBytes", kOctets, "11 22 33 44 55", {0x11, 0x22, 0x33, 0x44, 0x55},
                     "sdo-download: node 5 object 2002/00: 5 bytes written (segmented)\n"},
        DownloadCase{"SegmentedQuotedText", kImage, "\"Hello, wide world\"", Text("Hello, wide world"),
                     "sdo-download: node 5 object 2003/00: 17 bytes written (segmented)\n"},
        DownloadCase{"EmptyText", kImage, "\"\"", {},
                     "sdo-download: node 5 object 2003/00: 0 bytes written (segmented)\n"},
        DownloadCase{"LargestDomain", kImage, HexPiece(Counting(kMaxSdoValue)), Counting(kMaxSdoValue),
                     "sdo-download: node 5 object 2003/00: 4096 bytes written (segmented)\n"}),
    LabelOf<DownloadCase>);

struct UploadCase {
    const char* label;
    std::uint16_t index;
    Bytes value; // written into the object first, unless empty
    const char* printed;
};

class ConsoleUpload : public ConsoleWithDevice, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(ConsoleUpload, PrintsTheValueForItsKind)
{
    const UploadCase& c = GetParam();
    if (!c.value.empty()) {
        ASSERT_EQ(device_.dictionary.Write(c.index, 0, c.value, WriteOrigin::Device), 0u);
    }
    char command[32];
    std::snprintf(command, sizeof command, "sdo-upload 5 %04X 0", static_cast<unsigned>(c.index));
    const SessionRun run = Run(command);
    EXPECT_EQ(run.status, kExitOk) << run.output << run.errors;
    EXPECT_EQ(run.output, c.printed) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Values, ConsoleUpload,
    ::testing::Values(
        UploadCase{"Number", kHeartbeat, {0xE8, 0x03},
                   "sdo-upload: node 5 object 1017/00: 2 bytes (expedited)\n"
                   "  data: E8 03\n"
                   "  value: 0x03E8 (1000)\n"},
        UploadCase{"ShortTextWithItsBytes", kName, {},
                   "sdo-upload: node 5 object 1008/00: 35 bytes (segmented)\n"
                   "  data: 52 65 61 64 65 72 20 74 65 73 74 20 64 65 76 69\n"
                   "        63 65 20 77 69 74 68 20 61 20 6C 6F 6E 67 20 6E\n"
                   "        61 6D 65\n"
                   "  text: \"Reader test device with a long name\"\n"},
        UploadCase{"SixtyFourBytesStillWhole", kImage, Counting(64),
                   "sdo-upload: node 5 object 2003/00: 64 bytes (segmented)\n"
                   "  data: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"
                   "        10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F\n"
                   "        20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F\n"
                   "        30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F\n"},
        UploadCase{"LongBytesWithOffsets", kImage, Counting(67),
                   "sdo-upload: node 5 object 2003/00: 67 bytes (segmented)\n"
                   "  data: 0000: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"
                   "        0010: 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F\n"
                   "        0020: 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F\n"
                   "        0030: 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F\n"
                   "        0040: 40 41 42\n"},
        UploadCase{"LongTextAsText", kImage,
                   Text("A long text, longer than the bytes that print whole: sixty-four and then some more."),
                   "sdo-upload: node 5 object 2003/00: 83 bytes (segmented)\n"
                   "  text: \"A long text, longer than the bytes that print whole: sixty-four and then some more.\"\n"}),
    LabelOf<UploadCase>);

TEST_F(ConsoleWithDevice, ReadsBackTheLargestValueItWrote)
{
    Bytes image = Counting(kMaxSdoValue);
    image.back() = 0xA5;
    const SessionRun run = Run("sdo-download 5 2003 0 " + HexPiece(image) + " sdo-upload 5 2003 0");
    EXPECT_EQ(run.status, kExitOk) << run.errors;
    EXPECT_THAT(run.output, HasSubstr("sdo-upload: node 5 object 2003/00: 4096 bytes (segmented)\n"
                                      "  data: 0000: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"));
    EXPECT_THAT(run.output, HasSubstr("        0FF0: F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE A5\n"));
}

// A script line holds the largest value even as dotted pairs, the longest
// way to write it.
TEST_F(ConsoleWithDevice, TakesTheLargestValueFromOneScriptLine)
{
    std::string pairs = "hex:";
    for (const std::uint8_t byte : Counting(kMaxSdoValue)) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X.", static_cast<unsigned>(byte));
        pairs += pair;
    }
    pairs.pop_back();
    const std::string path = "console-sdo-script-" + std::to_string(GetCurrentProcessId()) + ".txt";
    std::FILE* script = std::fopen(path.c_str(), "w+");
    ASSERT_NE(script, nullptr);
    std::fprintf(script, "open 125\nsdo-download 5 2003 0 %s\n", pairs.c_str());
    std::rewind(script);
    const SessionOptions options;
    ConsoleSession session(driver_, options);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int status = CheckCommandScript(script, path.c_str());
    if (status == kExitOk) {
        std::rewind(script);
        status = RunCommandScript(script, path.c_str(), session, false);
    }
    session.Finish();
    const std::string output = ::testing::internal::GetCapturedStdout();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    std::fclose(script);
    std::remove(path.c_str());
    EXPECT_EQ(status, kExitOk) << errors;
    EXPECT_THAT(output, HasSubstr("4096 bytes written (segmented)"));
    EXPECT_EQ(ValueOf(kImage), Counting(kMaxSdoValue));
}

struct RefusalCase {
    const char* label;
    std::string command;
    std::uint16_t index;
    const char* error;
};

class ConsoleRefusal : public ConsoleWithDevice, public ::testing::WithParamInterface<RefusalCase> {};

// The node's refusal ends the transfer with its code; the object keeps its
// value and the next transfer goes through.
TEST_P(ConsoleRefusal, ShowsTheNodesAbortCode)
{
    const RefusalCase& c = GetParam();
    const Bytes before = ValueOf(c.index);
    const SessionRun run = Run(c.command + " sdo-upload 5 1017 0");
    EXPECT_EQ(run.status, kExitCommandFailed) << run.output;
    EXPECT_THAT(run.errors, HasSubstr(c.error));
    EXPECT_THAT(run.output, Not(HasSubstr("written")));
    EXPECT_THAT(run.output, HasSubstr("sdo-upload: node 5 object 1017/00: 2 bytes (expedited)"));
    EXPECT_EQ(ValueOf(c.index), before);
}

INSTANTIATE_TEST_SUITE_P(
    Aborts, ConsoleRefusal,
    ::testing::Values(
        RefusalCase{"ReadOnlyText", "sdo-download 5 1008 0 \"A new name\"", kName,
                    "error: sdo-download: node 5 object 1008/00: the node aborted with 06010002 (attempt to write a "
                    "read only object)"},
        RefusalCase{"TooLongForTheObject", "sdo-download 5 1017 0 E8 03 00 00 00", kHeartbeat,
                    "error: sdo-download: node 5 object 1017/00: the node aborted with 06070012"},
        RefusalCase{"NoSuchObject", "sdo-download 5 3000 0 text:anything", kHeartbeat,
                    "error: sdo-download: node 5 object 3000/00: the node aborted with 06020000 (object does not "
                    "exist in the object dictionary)"}),
    LabelOf<RefusalCase>);

} // namespace
