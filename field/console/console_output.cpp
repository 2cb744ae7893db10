#include "field/console/console_output.h"

#include <fcntl.h>
#include <io.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Every frame of a 4096-byte transfer with -v fits, with its line ends.
constexpr std::size_t kOutputBufferSize = 256 * 1024;
// The longest piece: a value of 4096 bytes printed as text, with its prefix.
constexpr std::size_t kPieceSize = 8 * 1024;

std::array<char, kOutputBufferSize> g_buffer;
bool g_windowsLineEnds = false; // binary standard output: the console puts the carriage returns in

} // namespace

void StartConsoleOutput()
{
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    std::setvbuf(stdout, g_buffer.data(), _IOFBF, g_buffer.size());
    g_windowsLineEnds = true;
}

void ConsolePrint(const char* format, ...)
{
    std::array<char, kPieceSize> piece;
    va_list args;
    va_start(args, format);
    const int formatted = std::vsnprintf(piece.data(), piece.size(), format, args);
    va_end(args);
    if (formatted <= 0) {
        return;
    }
    const std::size_t length =
        static_cast<std::size_t>(formatted) < piece.size() ? static_cast<std::size_t>(formatted) : piece.size() - 1;
    if (!g_windowsLineEnds) {
        std::fwrite(piece.data(), 1, length, stdout);
        return;
    }
    const char* start = piece.data();
    const char* const end = piece.data() + length;
    while (start < end) {
        const void* feed = std::memchr(start, '\n', static_cast<std::size_t>(end - start));
        const char* stop = feed != nullptr ? static_cast<const char*>(feed) : end;
        std::fwrite(start, 1, static_cast<std::size_t>(stop - start), stdout);
        if (feed == nullptr) {
            break;
        }
        std::fwrite("\r\n", 1, 2, stdout);
        start = stop + 1;
    }
}

void FlushConsoleOutput()
{
    std::fflush(stdout);
}
