// The Windows errors of a library load, by number, with the meaning a field
// engineer reads.
#include "field/loader/windows_error_text.h"

#include <array>
#include <cstdio>

namespace {

struct KnownError {
    DWORD error;
    const char* meaning;
};

// The errors a library load ends in, in the words a field engineer needs.
constexpr std::array kLoadErrors{
    KnownError{ERROR_ACCESS_DENIED, "access is denied: the file cannot be read, or a folder stands in its place"},
    KnownError{ERROR_MOD_NOT_FOUND, "a library it needs is not found"},
    KnownError{ERROR_PROC_NOT_FOUND, "an entry point it needs is missing in a library it uses"},
    KnownError{ERROR_INVALID_ORDINAL, "an ordinal it imports is missing in a library it uses"},
    KnownError{ERROR_BAD_EXE_FORMAT, "it is not a valid library for this system (wrong machine type or damaged)"},
    KnownError{ERROR_NOACCESS, "its start-up read or wrote memory it may not touch"},
    KnownError{ERROR_FILE_INVALID, "the file is empty or no longer valid"},
    KnownError{ERROR_DLL_INIT_FAILED, "its start-up code refused to load"},
    KnownError{kErrorInvalidImageHash, "its digital signature is missing or does not match"},
};

} // namespace

std::string WindowsErrorText(DWORD error)
{
    std::array<char, 320> text{};
    for (const KnownError& known : kLoadErrors) {
        if (known.error == error) {
            std::snprintf(text.data(), text.size(), "%lu (%s)", static_cast<unsigned long>(error), known.meaning);
            return text.data();
        }
    }
    std::array<char, 256> message{};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                  message.data(), static_cast<DWORD>(message.size()), nullptr);
    while (length > 0 && (message[length - 1] == '\r' || message[length - 1] == '\n' || message[length - 1] == ' ' ||
                          message[length - 1] == '.')) {
        message[--length] = '\0';
    }
    if (length == 0) {
        std::snprintf(text.data(), text.size(), "%lu", static_cast<unsigned long>(error));
    } else {
        std::snprintf(text.data(), text.size(), "%lu (%s)", static_cast<unsigned long>(error), message.data());
    }
    return text.data();
}
