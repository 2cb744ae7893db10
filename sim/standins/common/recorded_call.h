// One entry point call of a stand-in, recorded in the hub from its start to
// its result.
#pragma once

#include <windows.h>

#include <array>
#include <stdint.h>
#include <type_traits>

#include "sim/hub/simhub_scripts.h"

namespace standin {

// A stack argument as the record keeps it: 32 bits, pointers as addresses.
template <typename T>
uint32_t RawArgument(T value)
{
    if constexpr (std::is_pointer_v<T>) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    } else {
        return static_cast<uint32_t>(value);
    }
}

class RecordedCall {
public:
    template <typename... Args>
    RecordedCall(int lib, const char* entry, Args... args)
    {
        const std::array<uint32_t, sizeof...(Args) + 1> raw = {RawArgument(args)..., 0u};
        scripted_ = simhub_call_begin(lib, entry, static_cast<uint32_t>(sizeof...(Args)), raw.data(),
                                      &scriptedResult_, &number_) != 0;
    }
    RecordedCall(const RecordedCall&) = delete;
    RecordedCall& operator=(const RecordedCall&) = delete;

    // The script step of every entry point: when a script chose the result,
    // the call returns it and does none of its own work; otherwise `work`
    // gives the result. Either way it is recorded and given back for the
    // return statement.
    template <typename Work>
    int32_t Run(Work work) const
    {
        return Finish(scripted_ ? scriptedResult_ : work());
    }
    // The same for an entry point whose scripted result still takes a form or
    // has an effect of its own: `onScript` receives it and gives the result.
    template <typename Work, typename OnScript>
    int32_t Run(Work work, OnScript onScript) const
    {
        return Finish(scripted_ ? onScript(scriptedResult_) : work());
    }

    void Payload(const void* data, uint32_t size) const { simhub_call_payload(number_, data, size); }

private:
    int32_t Finish(int32_t result) const
    {
        simhub_call_end(number_, result);
        return result;
    }

    bool scripted_ = false;
    int32_t scriptedResult_ = 0;
    uint32_t number_ = 0;
};

} // namespace standin
