#include "toolkit/argument_text.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>

bool ArgumentsArriveAsTyped()
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) {
        return true; // nothing to compare with: the arguments are taken as they came
    }
    bool asTyped = true;
    for (int i = 1; i < count && asTyped; ++i) {
        for (const wchar_t* c = arguments[i]; *c != L'\0'; ++c) {
            if (*c < 0x80) {
                continue;
            }
            char converted[8];
            BOOL lookAlike = FALSE;
            const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, c, 1, converted, sizeof converted,
                                                   nullptr, &lookAlike);
            if (length == 0 || lookAlike) {
                std::fprintf(stderr,
                             "error: argument %d holds the character U+%04X, which this system's code page (%u) "
                             "cannot carry: it would arrive as another character; write it in ASCII\n",
                             i, static_cast<unsigned>(*c), static_cast<unsigned>(GetACP()));
                asTyped = false;
                break;
            }
        }
    }
    LocalFree(arguments);
    return asTyped;
}
