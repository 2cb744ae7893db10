#include "toolkit/frame_text.h"

namespace {

void AppendId(LineText& line, std::uint32_t id)
{
    if (IsExtendedId(id)) {
        line.Format("%08X", static_cast<unsigned>(id));
    } else {
        line.Format("%03X", static_cast<unsigned>(id));
    }
}

} // namespace

void FormatFrameLine(LineText& line, const CanFrame& frame, const char* interfaceName, const char* direction)
{
    line.Clear();
    line.Format("%s  ", interfaceName);
    if (direction != nullptr) {
        line.Format("%s  ", direction);
    }
    AppendId(line, frame.id);
    line.Format("   [%u]", static_cast<unsigned>(frame.dlc));
    const std::uint32_t count = FrameDataLength(frame);
    for (std::uint32_t i = 0; i < count; ++i) {
        line.Format(i == 0 ? "  %02X" : " %02X", static_cast<unsigned>(frame.data[i]));
    }
}

void FormatLogLine(LineText& line, const CanFrame& frame, std::uint64_t seconds, std::uint32_t microseconds,
                   const char* interfaceName)
{
    line.Clear();
    line.Format("(%llu.%06u) %s ", static_cast<unsigned long long>(seconds), static_cast<unsigned>(microseconds),
                interfaceName);
    AppendId(line, frame.id);
    line.Append("#");
    const std::uint32_t count = FrameDataLength(frame);
    for (std::uint32_t i = 0; i < count; ++i) {
        line.Format("%02X", static_cast<unsigned>(frame.data[i]));
    }
    if (frame.dlc > kMaxFrameData) {
        line.Format("_%X", static_cast<unsigned>(frame.dlc & 0x0F));
    }
}
