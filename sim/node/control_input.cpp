// The node's control lines: a --script file first, then standard input on a
// thread of its own.
#include "sim/node/control_input.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {

// ReadFile hands over chunks that need not end at a line end, so length and overlong carry an
// unfinished line from one read to the next.
DWORD WINAPI ReadStandardInput(void* context)
{
    auto& input = *static_cast<ControlInput*>(context);
    const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    std::array<char, kMaxControlLine> line{};
    std::size_t length = 0;
    bool overlong = false;
    std::array<char, 128> chunk{};
    for (;;) {
        DWORD got = 0;
        // A failed read and a read of no bytes both end the input. A last line without a newline
        // is pushed before EndTyped, because Exhausted trusts that nothing follows the ended flag.
        if (!ReadFile(handle, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) || got == 0) {
            if (length != 0 && !overlong) {
                input.PushTyped({line.data(), length});
            }
            input.EndTyped();
            return 0;
        }
        for (DWORD i = 0; i < got; ++i) {
            const char c = chunk[i];
            if (c == '\n') {
                if (overlong) {
                    std::fprintf(stderr, "error: a command line longer than %u characters was dropped\n",
                                 static_cast<unsigned>(kMaxControlLine - 1));
                } else {
                    input.PushTyped({line.data(), length});
                }
                length = 0;
                overlong = false;
            } else if (length + 1 < line.size()) {
                // A line holds at most 255 characters; one more sets overlong, and the rest is
                // skipped up to the newline.
                line[length++] = c;
            } else {
                overlong = true;
            }
        }
    }
}

} // namespace

// Made here and not with the thread, because Next takes the lock even when standard input is not
// watched.
ControlInput::ControlInput() { InitializeCriticalSection(&lock_); }

ControlInput::~ControlInput()
{
    // The reading thread may sit in ReadFile: it ends with the process.
    if (thread_ != nullptr) {
        CloseHandle(thread_);
    }
}

bool ControlInput::LoadScript(const char* path, LineBuffer& error)
{
    std::ifstream file(path);
    if (!file) {
        error.Format("--script: cannot read '%s'", path);
        return false;
    }
    std::string line;
    unsigned number = 0;
    while (std::getline(file, line)) {
        ++number;
        // The lines before the long one stay in script_ although the load fails.
        if (line.size() >= kMaxControlLine) {
            error.Format("--script: %s: line %u is longer than %u characters", path, number,
                         static_cast<unsigned>(kMaxControlLine - 1));
            return false;
        }
        script_.push_back(line);
    }
    return true;
}

void ControlInput::WatchStandardInput()
{
    // Cleared before the thread starts: input that ends at once sets the flag again, and clearing
    // it afterwards would keep Exhausted false for good.
    typedEnded_ = false;
    thread_ = CreateThread(nullptr, 0, ReadStandardInput, this, 0, nullptr);
    if (thread_ == nullptr) {
        // No thread will call EndTyped, so the end is marked here.
        typedEnded_ = true;
    }
}

void ControlInput::PushTyped(std::string_view line)
{
    for (;;) {
        EnterCriticalSection(&lock_);
        if (typedCount_ < kTypedDepth) {
            // The first free slot of the ring: with typedHead_ 62 and typedCount_ 3 it is 65 % 64
            // = 1.
            const std::size_t slot = (typedHead_ + typedCount_) % kTypedDepth;
            const std::size_t length = std::min(line.size(), kMaxControlLine);
            std::copy_n(line.begin(), length, typed_[slot].begin());
            typedLength_[slot] = length;
            ++typedCount_;
            LeaveCriticalSection(&lock_);
            return;
        }
        // Released before the sleep, or Next could not get in to free a slot.
        LeaveCriticalSection(&lock_);
        Sleep(5); // the node's loop takes lines in its own time; none is lost
    }
}

bool ControlInput::Next(std::string& line)
{
    if (scriptNext_ < script_.size()) {
        line = script_[scriptNext_++];
        return true;
    }
    EnterCriticalSection(&lock_);
    const bool got = typedCount_ != 0;
    if (got) {
        line.assign(typed_[typedHead_].data(), typedLength_[typedHead_]);
        typedHead_ = (typedHead_ + 1) % kTypedDepth;
        --typedCount_;
    }
    LeaveCriticalSection(&lock_);
    return got;
}

bool ControlInput::Exhausted()
{
    // The flag is read before the count: the last line is pushed before the flag is set, so an
    // empty ring seen after it stays empty.
    if (scriptNext_ < script_.size() || !typedEnded_) {
        return false;
    }
    EnterCriticalSection(&lock_);
    const bool empty = typedCount_ == 0;
    LeaveCriticalSection(&lock_);
    return empty;
}
