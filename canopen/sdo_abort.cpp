// The texts of the SDO abort codes, for reports and messages.
#include "canopen/sdo_abort.h"

#include <array>

namespace {

struct AbortText {
    std::uint32_t code;
    const char* text;
};

// The table covers every constant of the header and further codes that have none there, such as
// 0x06060000 or 0x08000024, so that a code received from another device can be named too. A
// constant added to the header needs a row here as well, or its text falls back to the unknown
// one. The array takes its length from the rows, so no count has to be kept in step.
constexpr std::array kAbortTexts{
    AbortText{0x05030000, "toggle bit not alternated"},
    AbortText{0x05040000, "SDO protocol timed out"},
    AbortText{0x05040001, "client/server command specifier not valid or unknown"},
    AbortText{0x05040002, "invalid block size"},
    AbortText{0x05040003, "invalid sequence number"},
    AbortText{0x05040004, "CRC error"},
    AbortText{0x05040005, "out of memory"},
    AbortText{0x06010000, "unsupported access to an object"},
    AbortText{0x06010001, "attempt to read a write only object"},
    AbortText{0x06010002, "attempt to write a read only object"},
    AbortText{0x06020000, "object does not exist in the object dictionary"},
    AbortText{0x06040041, "object cannot be mapped to the PDO"},
    AbortText{0x06040042, "PDO length exceeded"},
    AbortText{0x06040043, "general parameter incompatibility"},
    AbortText{0x06040047, "general internal incompatibility in the device"},
    AbortText{0x06060000, "access failed due to a hardware error"},
    AbortText{0x06070010, "data type does not match, length of service parameter does not match"},
    AbortText{0x06070012, "data type does not match, length of service parameter too high"},
    AbortText{0x06070013, "data type does not match, length of service parameter too low"},
    AbortText{0x06090011, "sub-index does not exist"},
    AbortText{0x06090030, "invalid value for parameter"},
    AbortText{0x06090031, "value of parameter written too high"},
    AbortText{0x06090032, "value of parameter written too low"},
    AbortText{0x06090036, "maximum value is less than minimum value"},
    AbortText{0x060A0023, "resource not available: SDO connection"},
    AbortText{0x08000000, "general error"},
    AbortText{0x08000020, "data cannot be transferred or stored to the application"},
    AbortText{0x08000021, "data cannot be transferred or stored because of local control"},
    AbortText{0x08000022, "data cannot be transferred or stored because of the present device state"},
    AbortText{0x08000023, "object dictionary not present"},
    AbortText{0x08000024, "no data available"},
};

} // namespace

// The result is never null and points to a string literal, so the caller may keep it but must not
// free or change it.
const char* SdoAbortText(std::uint32_t code)
{
    for (const AbortText& entry : kAbortTexts) {
        // The whole 32-bit code has to match; there is no fallback to a related general code.
        // 0x06090031 gives its own text, while 0x06090033 matches no row and ends as unknown, as
        // does 0.
        if (entry.code == code) {
            return entry.text;
        }
    }
    return "unknown abort code";
}
