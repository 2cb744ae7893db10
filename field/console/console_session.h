// Runs console commands against the driver library, one export call at a
// time on the calling thread, as the host server does.
#pragma once

#include <cstdint>
#include <string_view>

#include "field/console/console_command.h"
#include "field/doctor/open_diagnosis.h"
#include "field/loader/driver_library.h"

struct SessionOptions {
    const char* interfaceName = "can0";
    bool verbose = false;               // print every frame handed to the driver or taken from it
    std::uint32_t sdoTimeoutMs = 1000;  // wait for each SDO answer
    OpenContext open;                   // what open needs to say what happened
};

class ConsoleSession {
public:
    ConsoleSession(const DriverLibrary& driver, const SessionOptions& options);

    // Prints the outcome; false when the command failed.
    bool Run(const ConsoleCommand& command);
    // Closes a line that the commands left open.
    void Finish();

private:
    bool Open(const ConsoleCommand& command);
    bool Send(const ConsoleCommand& command);
    bool Receive(const ConsoleCommand& command);
    bool Mask(const ConsoleCommand& command);
    bool Close();
    bool SdoUploadObject(const ConsoleCommand& command);
    bool SdoDownloadObject(const ConsoleCommand& command);
    // False, with a message, when no line is open.
    bool LineIsOpen(const char* command) const;

    const DriverLibrary& driver_;
    const SessionOptions& options_;
    bool lineOpen_ = false;
};

// A line of this process's debugger output. The hub of the simulated bus
// writes there why the stand-in of a vendor library got no bus port
// ("simhub: all 16 ports of bus 'X' are taken: ..."); a failed open then
// names that rather than what the doctor finds.
void NoteDebuggerLine(std::string_view line);

// The console's frame line on standard output; its errors go through
// toolkit/tool_error.h.
void PrintFrame(const CanFrame& frame, const char* interfaceName, const char* direction);
