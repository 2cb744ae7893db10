// The driver's trace lines joined from their three writes per process, and
// parsed into frames.
#include "field/trace/trace_line.h"

#include "core/frame_trace.h"

namespace {

struct Label {
    std::string_view text;
    TraceKind kind;
};

constexpr std::array<Label, 4> kLabels{{
    {kTraceSendLabel, TraceKind::Send},
    {kTraceWaitStartLabel, TraceKind::WaitStart},
    {kTraceWaitEndLabel, TraceKind::WaitEnd},
    {kTraceReceiveLabel, TraceKind::Receive},
}};

// Upper-case digits only: 'A' gives 10, while 'a' gives -1 and makes the line invalid.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

// On false, line may already hold a kind or tick, so it counts only after true. Following the
// label, "(1234)  01 A0" gives tick 1234, the bytes 01 and A0, and dlc 2.
bool ParseTraceLine(std::string_view text, TraceLine& line)
{
    line = {};
    while (!text.empty() && text.front() == '\t') {
        text.remove_prefix(1);
    }
    const Label* found = nullptr;
    for (const Label& label : kLabels) {
        if (text.starts_with(label.text)) {
            found = &label;
        }
    }
    if (found == nullptr) {
        return false;
    }
    line.kind = found->kind;
    text.remove_prefix(found->text.size());
    // "(tick) " and then " XX" per byte.
    if (text.empty() || text.front() != '(') {
        return false;
    }
    std::size_t pos = 1;
    std::uint64_t tick = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        tick = tick * 10 + static_cast<unsigned>(text[pos] - '0');
        // Checked after each digit, so the 64-bit sum cannot overflow however long the number is:
        // 4294967295 passes and 4294967296 is refused.
        if (tick > 0xFFFFFFFFu) {
            return false;
        }
        ++pos;
    }
    if (pos == 1 || text.substr(pos, 2) != ") ") {
        return false;
    }
    line.tick = static_cast<std::uint32_t>(tick);
    pos += 2;
    while (pos < text.size()) {
        if (pos + 3 > text.size() || text[pos] != ' ') {
            return false;
        }
        const int high = HexDigit(text[pos + 1]);
        const int low = HexDigit(text[pos + 2]);
        if (high < 0 || low < 0) {
            return false;
        }
        // Bytes beyond kMaxFrameData are checked and counted but not stored, so byteCount keeps
        // the full number while dlc is capped below.
        if (line.byteCount < kMaxFrameData) {
            line.frame.data[line.byteCount] = static_cast<std::uint8_t>(high << 4 | low);
        }
        ++line.byteCount;
        pos += 3;
    }
    line.frame.dlc = static_cast<std::uint8_t>(line.byteCount < kMaxFrameData ? line.byteCount : kMaxFrameData);
    return true;
}

// A lastUse of 0 marks a free slot, so its pid is not compared. Being the lowest value, it also
// makes free slots go first, before any writer loses its place. The reference is good until
// another process takes the slot.
TraceLineJoiner::Writer& TraceLineJoiner::Find(DWORD pid)
{
    Writer* oldest = &writers_[0];
    for (Writer& writer : writers_) {
        if (writer.pid == pid && writer.lastUse != 0) {
            writer.lastUse = ++uses_;
            return writer;
        }
        if (writer.lastUse < oldest->lastUse) {
            oldest = &writer;
        }
    }
    // A writer not seen yet takes the slot used longest ago; a line that
    // writer had begun is lost.
    *oldest = {};
    oldest->pid = pid;
    oldest->lastUse = ++uses_;
    return *oldest;
}
