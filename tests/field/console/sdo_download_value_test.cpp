// The value of the console's sdo-download as it is given: data bytes,
// hex:PAIRS, text:WORD and quoted text, each in its order, up to the largest
// value, and each way it is refused with its message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "field/console/console_command.h"
#include "tests/field/console/sdo_value_bytes.h"
#include "tests/support/param_names.h"

namespace {

using ::PrintTo;
using ::testing::HasSubstr;
using namespace sdo_value_bytes;

constexpr std::uint16_t kImage = 0x2003; // the object that the command lines write

struct ValueCase {
    const char* label;
    std::string line;
    Bytes value;         // when accepted
    const char* error;   // when refused: part of the message
    std::size_t commands = 1;
};

class DownloadValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(DownloadValueTest, IsReadFromItsPieces)
{
    const ValueCase& c = GetParam();
    std::array<std::string_view, 64> words{};
    bool overflow = false;
    const std::size_t count = SplitWords(c.line, words, overflow);
    ASSERT_FALSE(overflow);
    std::size_t commands = 0;
    ConsoleCommand command;
    LineBuffer error;
    bool parsed = false;
    VisitCommands(std::span<const std::string_view>(words.data(), count), [&](auto commandWords) {
        if (commands++ == 0) {
            parsed = ParseCommand(commandWords, command, error);
        }
        return true;
    });
    EXPECT_EQ(commands, c.commands);
    if (c.error == nullptr) {
        ASSERT_TRUE(parsed) << error.CStr();
        EXPECT_EQ(command.kind, CommandKind::SdoDownload);
        EXPECT_EQ(command.index, kImage);
        EXPECT_EQ(Bytes(command.value.begin(), command.value.begin() + command.valueSize), c.value);
    } else {
        EXPECT_FALSE(parsed);
        EXPECT_THAT(error.CStr(), HasSubstr(c.error));
    }
}

const std::string kCommand = "sdo-download 5 2003 0 ";

INSTANTIATE_TEST_SUITE_P(
    Pieces, DownloadValueTest,
    ::testing::Values(
        ValueCase{"BytesBeyondExpedited", kCommand + "11 22 33 44 0x55", {0x11, 0x22, 0x33, 0x44, 0x55}, nullptr},
        ValueCase{"HexPairsWithDots", kCommand + "hex:DEAD.beef.01", {0xDE, 0xAD, 0xBE, 0xEF, 0x01}, nullptr},
        ValueCase{"TextWord", kCommand + "text:Hello", Text("Hello"), nullptr},
        ValueCase{"QuotedTextKeepsBlanksAndHashes", kCommand + "\"a  b\t# c\"", Text("a  b\t# c"), nullptr},
        ValueCase{"QuotedTextEscapes", kCommand + R"("say \"hi\" \\ C:\dir")", Text(R"(say "hi" \ C:\dir)"),
                  nullptr},
        ValueCase{"PiecesInTheirOrder", kCommand + "\"ab\" 00 hex:0102 text:cd", {'a', 'b', 0, 1, 2, 'c', 'd'},
                  nullptr},
        ValueCase{"EmptyText", kCommand + "\"\"", {}, nullptr},
        ValueCase{"ACommandNameInsideTheQuotes", kCommand + "\"x close\" close", Text("x close"), nullptr, 2},
        ValueCase{"LargestValue", kCommand + HexPiece(Counting(kMaxSdoValue)), Counting(kMaxSdoValue), nullptr},
        ValueCase{"OneByteBeyondTheLargest", kCommand + HexPiece(Counting(kMaxSdoValue)) + " 00", {},
                  "sdo-download: the value is longer than 4096 bytes"},
        ValueCase{"HexBeyondTheLargest", kCommand + HexPiece(Counting(kMaxSdoValue + 1)), {},
                  "sdo-download: the value is longer than 4096 bytes"},
        ValueCase{"TextBeyondTheLargest", kCommand + HexPiece(Counting(kMaxSdoValue - 1)) + " text:ab", {},
                  "sdo-download: the value is longer than 4096 bytes"},
        ValueCase{"QuotedBeyondTheLargest", kCommand + HexPiece(Counting(kMaxSdoValue - 1)) + " \"ab\"", {},
                  "sdo-download: the value is longer than 4096 bytes"},
        ValueCase{"NoClosingQuote", kCommand + "\"open 125", {}, "sdo-download: text \"open 125 has no closing quote"},
        ValueCase{"AfterTheClosingQuote", kCommand + "\"ab\"cd", {},
                  "sdo-download: text \"ab\"cd goes on after its closing quote"},
        ValueCase{"OddHexDigits", kCommand + "hex:123", {},
                  "sdo-download: data '123' is not pairs of hexadecimal digits (as in hex:48656C6C6F)"},
        ValueCase{"AWordThatIsNoByte", kCommand + "hello", {},
                  "sdo-download: data byte 'hello' is not a hexadecimal number (text: \"TEXT\" or text:WORD; many "
                  "bytes: hex:PAIRS)"},
        ValueCase{"AByteOutOfRange", kCommand + "100", {}, "sdo-download: data byte 100 is out of range (0 to FF)"}),
    LabelOf<ValueCase>);

} // namespace
