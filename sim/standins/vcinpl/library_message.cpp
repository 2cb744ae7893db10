// A channel's bounded queue of library messages, oldest first.
#include "sim/standins/vcinpl/library_message.h"

namespace vcinpl {

bool LibraryMessageQueue::Push(const ChannelMessage& message)
{
    if (count_ == messages_.size()) {
        ++dropped_;
        return false;
    }
    messages_[(head_ + count_) % messages_.size()] = message;
    ++count_;
    return true;
}

bool LibraryMessageQueue::Pop(ChannelMessage& message)
{
    if (count_ == 0) {
        return false;
    }
    message = messages_[head_];
    head_ = (head_ + 1) % messages_.size();
    --count_;
    return true;
}

} // namespace vcinpl
