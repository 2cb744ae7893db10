// Numbers as the tools take them from a user: decimal ASCII digits only for a
// decimal field, a "0x" prefix only for a hexadecimal one, and never more
// digits than the field's largest value has.
#include <gtest/gtest.h>

#include <string>

#include "toolkit/number_text.h"
#include "tests/support/param_names.h"

namespace {

using ::PrintTo;

struct NumberCase {
    const char* label;
    const char* text;
    NumberBase base;
    std::uint32_t max;
    NumberParse result;
    std::uint32_t value; // when Ok
};

constexpr NumberBase kDec = NumberBase::Decimal;
constexpr NumberBase kHex = NumberBase::Hexadecimal;
using P = NumberParse;

class NumberTextParse : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTextParse, TakesTheNumberOrSaysWhyNot)
{
    const NumberCase& row = GetParam();
    std::uint32_t value = 12345;
    EXPECT_EQ(ParseNumber(row.text, row.base, row.max, value), row.result);
    EXPECT_EQ(value, row.result == P::Ok ? row.value : 12345u) << "a refused number leaves the value alone";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NumberTextParse,
    ::testing::Values(
        NumberCase{"Port", "15", kDec, 15, P::Ok, 15},
        NumberCase{"Zero", "0", kDec, 15, P::Ok, 0},
        NumberCase{"LeadingZeroWithinTheDigitsOfTheLargest", "01", kDec, 15, P::Ok, 1},
        NumberCase{"MoreDigitsThanTheLargest", "001", kDec, 15, P::TooManyDigits, 0},
        NumberCase{"TwentyDigitsOfOne", "00000000000000000001", kDec, 15, P::TooManyDigits, 0},
        NumberCase{"TenDigitsOfTheLargestCount", "0000000001", kDec, 0xFFFFFFFF, P::Ok, 1},
        NumberCase{"ElevenDigitsOfACount", "00000000001", kDec, 0xFFFFFFFF, P::TooManyDigits, 0},
        NumberCase{"LargestCount", "4294967295", kDec, 0xFFFFFFFF, P::Ok, 0xFFFFFFFF},
        NumberCase{"AboveTheLargestCount", "4294967296", kDec, 0xFFFFFFFF, P::OutOfRange, 0},
        NumberCase{"AboveThePort", "16", kDec, 15, P::OutOfRange, 0},
        NumberCase{"FarAboveWithLeadingZeros", "0099", kDec, 15, P::OutOfRange, 0},
        NumberCase{"HexPrefixInADecimalField", "0x1", kDec, 15, P::NotANumber, 0},
        NumberCase{"HexDigitInADecimalField", "1A", kDec, 255, P::NotANumber, 0},
        NumberCase{"Sign", "+1", kDec, 15, P::NotANumber, 0},
        NumberCase{"Minus", "-1", kDec, 15, P::NotANumber, 0},
        NumberCase{"Blank", " 1", kDec, 15, P::NotANumber, 0},
        NumberCase{"TrailingBlank", "1 ", kDec, 15, P::NotANumber, 0},
        NumberCase{"Empty", "", kDec, 15, P::NotANumber, 0},
        NumberCase{"FullWidthDigitInUtf8", "\xEF\xBC\x91", kDec, 15, P::NotANumber, 0},
        NumberCase{"SuperscriptOneOfLatin1", "\xB9", kDec, 15, P::NotANumber, 0},
        NumberCase{"ArabicIndicDigitInUtf8", "\xD9\xA1", kDec, 15, P::NotANumber, 0},
        NumberCase{"Hex", "1fffffff", kHex, 0x1FFFFFFF, P::Ok, 0x1FFFFFFF},
        NumberCase{"HexWithPrefix", "0x7F", kHex, 0xFF, P::Ok, 0x7F},
        NumberCase{"HexPrefixAlone", "0x", kHex, 0xFF, P::NotANumber, 0},
        NumberCase{"HexOfEightDigits", "00000123", kHex, 0x1FFFFFFF, P::Ok, 0x123},
        NumberCase{"HexOfNineDigits", "000000123", kHex, 0x1FFFFFFF, P::TooManyDigits, 0},
        NumberCase{"ByteOfThreeDigits", "0FF", kHex, 0xFF, P::TooManyDigits, 0},
        NumberCase{"HexAbove", "100", kHex, 0xFF, P::OutOfRange, 0},
        NumberCase{"StrayCharacterAfterAnOverflow", "99999999999x", kDec, 0xFFFFFFFF, P::NotANumber, 0}),
    LabelOf<NumberCase>);

TEST(NumberText, DigitCountOfTheLargestValue)
{
    EXPECT_EQ(DigitCount(0, NumberBase::Decimal), 1u);
    EXPECT_EQ(DigitCount(15, NumberBase::Decimal), 2u);
    EXPECT_EQ(DigitCount(0xFFFFFFFF, NumberBase::Decimal), 10u);
    EXPECT_EQ(DigitCount(0xFF, NumberBase::Hexadecimal), 2u);
    EXPECT_EQ(DigitCount(0x1FFFFFFF, NumberBase::Hexadecimal), 8u);
}

} // namespace
