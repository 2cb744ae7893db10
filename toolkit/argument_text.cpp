#include "toolkit/argument_text.h"

#include <windows.h>

#include <cstdio>

namespace {

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t'; }

// Does the code page carry the character as it is, without a look-alike?
bool CarriedAsTyped(const wchar_t* c)
{
    if (*c < 0x80) {
        return true;
    }
    char converted[8];
    BOOL lookAlike = FALSE;
    const int length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, c, 1, converted, sizeof converted, nullptr, &lookAlike);
    return length != 0 && !lookAlike;
}

} // namespace

bool ArgumentsArriveAsTyped()
{
    // The command line as it was given, read without the shell's parser (whose
    // library is slow to load): the program's own name first, then the
    // arguments, blanks outside quotes between them.
    const wchar_t* c = GetCommandLineW();
    if (c == nullptr) {
        return true;
    }
    if (*c == L'"') {
        for (++c; *c != L'\0' && *c != L'"'; ++c) {
        }
        if (*c == L'"') {
            ++c;
        }
    } else {
        while (*c != L'\0' && !IsSpace(*c)) {
            ++c;
        }
    }
    int argument = 0;
    bool inWord = false;
    bool quoted = false;
    for (; *c != L'\0'; ++c) {
        if (!quoted && IsSpace(*c)) {
            inWord = false;
            continue;
        }
        if (!inWord) {
            inWord = true;
            ++argument;
        }
        if (*c == L'"') {
            quoted = !quoted;
            continue;
        }
        if (!CarriedAsTyped(c)) {
            std::fprintf(stderr,
                         "error: argument %d holds the character U+%04X, which this system's code page (%u) cannot "
                         "carry: it would arrive as another character; write it in ASCII\n",
                         argument, static_cast<unsigned>(*c), static_cast<unsigned>(GetACP()));
            return false;
        }
    }
    return true;
}
