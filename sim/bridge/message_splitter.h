// The socketcand stream cut into messages, without any socket: messages run
// from '<' to '>' and may come split over reads or several in one. Text
// between messages other than white space is reported once per run of it; a
// message longer than the limit, or a '<' inside one, ends the stream.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "sim/bridge/socketcand_text.h"

namespace bridge {

// What the reader of the messages wants after each one.
enum class Next {
    more,  // go on with the bytes
    pause, // stop after this message: the rest of the bytes belong to someone else
    end,   // the stream ends
};

// What the splitter tells its reader: a message's inside, or a fault.
enum class StreamFault { garbage, notClosed, tooLong };

class MessageSplitter {
public:
    // Feeds bytes; `onMessage(inside)` and `onFault(fault)` answer Next.
    // Returns how many bytes were used (all of them unless one answered
    // pause), or size + 1 when one answered end or the stream broke.
    template <typename OnMessage, typename OnFault>
    std::size_t Feed(const char* bytes, std::size_t size, OnMessage onMessage, OnFault onFault)
    {
        for (std::size_t i = 0; i < size; ++i) {
            const char c = bytes[i];
            if (!inMessage_) {
                if (c == '<') {
                    inMessage_ = true;
                    length_ = 0;
                    garbageReported_ = false;
                } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && !garbageReported_) {
                    garbageReported_ = true;
                    if (onFault(StreamFault::garbage) == Next::end) {
                        return size + 1;
                    }
                }
                continue;
            }
            if (c == '>') {
                inMessage_ = false;
                const Next next = onMessage(std::string_view(message_.data(), length_));
                if (next == Next::end) {
                    return size + 1;
                }
                if (next == Next::pause) {
                    return i + 1;
                }
                continue;
            }
            if (c == '<' || length_ == message_.size()) {
                onFault(c == '<' ? StreamFault::notClosed : StreamFault::tooLong);
                return size + 1;
            }
            message_[length_++] = c;
        }
        return size;
    }

private:
    std::array<char, kMaxClientMessage> message_{};
    std::size_t length_ = 0;
    bool inMessage_ = false;
    bool garbageReported_ = false;
};

// The answer to a fault of the stream, as the client is told it.
inline const char* FaultText(StreamFault fault)
{
    switch (fault) {
    case StreamFault::garbage:
        return "expected '<'";
    case StreamFault::notClosed:
        return "message not closed";
    case StreamFault::tooLong:
        break;
    }
    return "message too long";
}

} // namespace bridge
